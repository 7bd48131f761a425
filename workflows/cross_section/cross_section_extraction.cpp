/*
 * Cuts a 3D implicit structural model by a plane and rebuilds the cut as a 2D implicit cross
 * section, returned with a mapping from model components and items to their section counterparts.
 * The plane is checked first. A cloned BRep then gets a signed-distance attribute, and the zero
 * isovalue of that attribute is inserted with the background BRep tools, which refines the block
 * meshes along the plane. Each piece of each block's cut is projected to 2D by dropping one axis
 * and converted into a section. VertexCorrespondence ties section vertices back to unique vertices
 * of the clone, so each section corner, line and surface is matched to the model component it lies
 * on; faults, horizons, fault blocks, units, the horizons stack and names are then carried across
 * through those matches.
 */
#include <velta/implicit/workflows/cross_section/cross_section_extraction.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <absl/strings/str_cat.h>

#include <velta/background_brep/background_brep.h>
#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/strings.h>
#include <velta/conversion/convert_meshes.h>
#include <velta/geometry/distance.h>
#include <velta/geosciences_explicit/cross_section_builder.h>
#include <velta/mesh/polygon_orientation.h>
#include <velta/mesh/triangulated_surface.h>
#include <velta/model/brep_builder.h>
#include <velta/model/model_mesh_queries.h>

#include "common/component_naming.h"

namespace velta {

// Fills both directions at once and ignores an (in, out) pair that is already present, so neither
// list holds duplicates as long as both maps are only filled here.
void UuidCorrespondence::map(const uuid& in, const uuid& out) {
  auto& outs = in2out[in];
  if (std::find(outs.begin(), outs.end(), out) != outs.end()) return;
  outs.push_back(out);
  out2in[out].push_back(in);
}

namespace {

using internal::name_after_item;

constexpr std::string_view EXTRACTION_ATTRIBUTE = "velta_section_extraction_attribute";
constexpr std::string_view LOCATION_3D_ATTRIBUTE = "velta_3d_stratigraphic_location";
constexpr std::string_view GEOLOGY_FUNCTION =
    "[extract_implicit_cross_section_with_geology_from_axis] ";

// Index of the largest absolute normal component; ties keep the lower index because the comparison
// is strict. For a normal of (0.6, 0.6, 0.5) this gives 0, and for (0, 0, 1) it gives 2, so x and
// y are kept.
index_t projection_axis(const Vector<3>& normal) {
  index_t axis = 0;
  for (index_t a = 1; a < 3; ++a) {
    if (std::abs(normal.value(a)) > std::abs(normal.value(axis))) axis = a;
  }
  return axis;
}

// to_2d lists, for each unique vertex of the clone, every 2D piece vertex at it (a vertex shared
// by two pieces has two entries); to_3d goes back from a 2D piece vertex to its unique vertices.
struct VertexCorrespondence {
  absl::flat_hash_map<index_t, std::vector<MeshVertex>> to_2d;
  absl::flat_hash_map<MeshVertex, std::vector<index_t>> to_3d;
};

// The 2D surface of one piece of the plane inside a block, its vertices tied to the clone's
// unique vertices.
std::unique_ptr<TriangulatedSurface<2>>
piece_surface(const BRep& clone, const Block3D& block,
              const std::vector<std::array<index_t, 3>>& facets, index_t axis,
              VertexCorrespondence& correspondence) {
  const auto& mesh = block.get_mesh();
  auto surface3d = TriangulatedSurface<3>::create();
  auto builder3d = TriangulatedSurfaceBuilder<3>::create(*surface3d);
  // block_to_surface stays NO_ID until a block vertex is first met, so a vertex shared by several
  // facets is created once; surface_to_block is the reverse, indexed in creation order.
  std::vector<index_t> block_to_surface(mesh.nb_vertices(), NO_ID);
  std::vector<index_t> surface_to_block;
  for (const auto& facet : facets) {
    std::array<index_t, 3> triangle{};
    for (int i = 0; i < 3; ++i) {
      auto& vertex = block_to_surface[facet[i]];
      if (vertex == NO_ID) {
        vertex = builder3d->create_point(mesh.point(facet[i]));
        surface_to_block.push_back(facet[i]);
      }
      triangle[i] = vertex;
    }
    builder3d->create_triangle(triangle);
  }
  // Brings the block's vertex attributes onto the new vertices through block_to_surface.
  surface3d->vertex_attribute_manager().import(mesh.vertex_attribute_manager(), block_to_surface);
  builder3d->compute_polygon_adjacencies();
  // Gives the triangles one orientation before they are copied into 2D.
  repair_polygon_orientations(*surface3d);

  auto surface2d = TriangulatedSurface<2>::create();
  auto builder2d = TriangulatedSurfaceBuilder<2>::create(*surface2d);
  // 2D vertices are created in the same order as the 3D ones, so index v means the same vertex in
  // both surfaces and surface_to_block still applies to the 2D one.
  for (index_t v = 0; v < surface3d->nb_vertices(); ++v) {
    const auto& point = surface3d->point(v);
    std::array<double, 2> coordinates{};
    // Keeps the two coordinates other than axis, in order: with axis 1, a point (x, y, z) becomes
    // (x, z).
    for (index_t a = 0, c = 0; a < 3; ++a) {
      if (a != axis) coordinates[c++] = point.value(a);
    }
    builder2d->create_point(Point<2>{coordinates});
  }
  for (index_t p = 0; p < surface3d->nb_polygons(); ++p) {
    builder2d->create_triangle({surface3d->polygon_vertex(p, 0), surface3d->polygon_vertex(p, 1),
                                surface3d->polygon_vertex(p, 2)});
  }
  // A plain copy is enough here because the vertex indices match one to one.
  surface2d->vertex_attribute_manager().copy(surface3d->vertex_attribute_manager());
  builder2d->compute_polygon_adjacencies();
  // Dropping an axis can mirror the triangles, so orientation is repaired again in 2D.
  repair_polygon_orientations(*surface2d);

  // Records the tie between each piece vertex and the clone's unique vertex in both directions,
  // skipping pairs already stored.
  for (index_t v = 0; v < surface_to_block.size(); ++v) {
    const auto unique = clone.unique_vertex({block.component_id(), surface_to_block[v]});
    const MeshVertex mesh_vertex{surface2d->id(), v};
    auto& to_2d = correspondence.to_2d[unique];
    if (std::find(to_2d.begin(), to_2d.end(), mesh_vertex) == to_2d.end()) {
      to_2d.push_back(mesh_vertex);
    }
    auto& to_3d = correspondence.to_3d[mesh_vertex];
    if (std::find(to_3d.begin(), to_3d.end(), unique) == to_3d.end()) to_3d.push_back(unique);
  }
  return surface2d;
}

// Finds the clone unique vertex a section vertex came from. It goes through the section's unique
// vertex to its first surface mesh vertex, and maps that back through the conversion mappings to
// the piece vertex it was made from when there is such a mapping. It then reads to_3d. It throws
// when the vertex lies on no section surface.
index_t trace_to_3d(const Section& section, const SectionMappings& mappings,
                    const VertexCorrespondence& correspondence, const ComponentID& component,
                    index_t vertex) {
  const auto unique = section.unique_vertex({component, vertex});
  for (const auto& cmv : section.component_mesh_vertices(unique)) {
    if (cmv.component_id.type() != surface_type()) continue;
    MeshVertex mesh_vertex{section.surface(cmv.component_id.id()).get_mesh().id(), cmv.vertex};
    // When conversion changed the vertex, out2in gives the input piece vertex, and only the first
    // one is used.
    if (mappings.mesh_vertices().has_mapping_output(mesh_vertex)) {
      mesh_vertex = mappings.mesh_vertices().out2in(mesh_vertex).front();
    }
    return correspondence.to_3d.at(mesh_vertex).front();
  }
  throw BrevanException(GEOLOGY_FUNCTION, "A section vertex lies on no surface.");
}

// For each 3D item, a 2D item is created only when one of its components has a section
// counterpart. It is created on the first such component, so items the plane misses leave nothing
// behind. Example: a fault with surfaces A and B, where A maps to lines L1 and L2 and B maps to
// nothing, gives one 2D fault holding L1 and L2.
template <typename Items, typename Components, typename Add, typename AddComponent, typename Name>
void carry_items(const Items& items, const Components& components_of,
                 const UuidCorrespondence& components_2d, UuidCorrespondence& items_2d,
                 const Add& add, const AddComponent& add_component, const Name& set_name) {
  for (const auto& item : items) {
    // A default-constructed uuid serves as the new item's id.
    const uuid fresh;
    bool created = false;
    for (const auto& component : components_of(item)) {
      const auto found = components_2d.in2out.find(component.id());
      if (found == components_2d.in2out.end() || found->second.empty()) continue;
      if (!created) {
        add(fresh);
        if (const auto name = item.name()) set_name(fresh, *name);
        items_2d.map(item.id(), fresh);
        created = true;
      }
      for (const auto& id_2d : found->second) add_component(id_2d, fresh);
    }
  }
}

void carry_stack(const ImplicitStructuralModel& model,
                 const StructuralModelToCrossSectionMapping& mapping,
                 ImplicitCrossSection& section) {
  const auto& stack3d = model.horizons_stack();
  // Looks in the horizon mapping first and the unit mapping second, and returns the first output
  // found.
  const auto counterpart = [&](const uuid& id) -> std::optional<uuid> {
    for (const auto* items : {&mapping.horizons, &mapping.stratigraphic_units}) {
      const auto found = items->in2out.find(id);
      if (found != items->in2out.end() && !found->second.empty()) return found->second.front();
    }
    return std::nullopt;
  };
  HorizonsStack<2> stack2d;
  HorizonsStackBuilder<2> stack_builder{stack2d};
  std::vector<uuid> present;
  for (const auto& horizon : stack3d.horizons()) {
    const auto id = counterpart(horizon.id());
    if (!id) continue;
    stack_builder.add_horizon(*id);
    if (const auto name = horizon.name()) stack_builder.set_horizon_name(*id, *name);
    present.push_back(horizon.id());
  }
  for (const auto& unit : stack3d.stratigraphic_units()) {
    const auto id = counterpart(unit.id());
    if (!id) continue;
    stack_builder.add_stratigraphic_unit(*id);
    if (const auto name = unit.name()) stack_builder.set_stratigraphic_unit_name(*id, *name);
    present.push_back(unit.id());
  }
  // Items the plane misses drop out of the stack; their neighbours are joined across them.
  for (const auto& lower : present) {
    auto upper = stack3d.above(lower);
    while (upper && !counterpart(*upper)) upper = stack3d.above(*upper);
    if (upper) stack_builder.set_above(*counterpart(*upper), *counterpart(lower));
  }
  ImplicitCrossSectionBuilder builder{section};
  builder.set_horizons_stack(std::move(stack2d));
  // Implicit values are set only for horizons that have both a value in the model and a
  // counterpart in the section.
  for (const auto& horizon : model.horizons()) {
    const auto value = model.horizon_implicit_value(horizon);
    const auto id = counterpart(horizon.id());
    if (value && id) builder.set_horizon_implicit_value(*id, *value);
  }
}

// Section lines and surfaces take the names of their horizons, faults and units, and the
// other lines that of the model surface they come from.
void name_section_components(const ImplicitStructuralModel& model,
                             const StructuralModelToCrossSectionMapping& mapping,
                             ImplicitCrossSection& section) {
  CrossSectionBuilder builder{section};
  const auto line_name = [&builder](const uuid& id, std::string_view name) {
    builder.set_line_name(id, name);
  };
  // Item names go first, so the fallback below only reaches lines still unnamed after these
  // passes.
  for (const auto& horizon : section.horizons()) {
    name_after_item(horizon.name(), section.horizon_items(horizon), line_name);
  }
  for (const auto& fault : section.faults()) {
    name_after_item(fault.name(), section.fault_items(fault), line_name);
  }
  for (const auto& unit : section.stratigraphic_units()) {
    name_after_item(
        unit.name(), section.stratigraphic_unit_items(unit),
        [&builder](const uuid& id, std::string_view name) { builder.set_surface_name(id, name); });
  }
  // An unnamed line takes the name of the first model surface mapped to it through
  // surface_to_lines, and is skipped when none is mapped or that surface has no name.
  for (const auto& line : section.lines()) {
    if (line.name()) continue;
    const auto found = mapping.surface_to_lines.out2in.find(line.id());
    if (found == mapping.surface_to_lines.out2in.end() || found->second.empty()) continue;
    const auto name = model.surface(found->second.front()).name();
    if (name) builder.set_line_name(line.id(), *name);
  }
}

// Refuses a plane that misses the inside of the model: a section of nothing, or of a face
// along which the model has no thickness to cut.
void check_plane_crosses(const ImplicitStructuralModel& model, const Plane& plane) {
  constexpr std::string_view FUNCTION = "[extract_implicit_cross_section_from_plane] ";
  // Extreme signed distances of every block vertex to the plane; with no vertex, lowest stays +inf
  // and highest -inf, which the next test catches.
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -lowest;
  for (const auto& block : model.blocks()) {
    const auto& mesh = block.get_mesh();
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      const double distance = point_plane_signed_distance(mesh.point(v), plane);
      lowest = std::min(lowest, distance);
      highest = std::max(highest, distance);
    }
  }
  if (lowest > highest) {
    throw BrevanDataException(FUNCTION, "The model has no block vertex: there is nothing to cut.");
  }
  const auto box = model.bounding_box();
  // 1e-9 times the bounding-box diagonal, and never under 1e-9: a diagonal of 1000 gives 1e-6.
  const double tolerance = 1e-9 * std::max(1., Vector<3>{box.min(), box.max()}.length());
  const auto plane_text = [&plane] {
    return absl::StrCat("The plane through [", plane.origin().string(), "] with normal [",
                        plane.normal().string(), "]");
  };
  // Every block lies strictly on one side, beyond the tolerance.
  if (lowest > tolerance || highest < -tolerance) {
    throw BrevanDataException(FUNCTION, plane_text(),
                              " does not meet the model: its blocks lie between ", lowest, " and ",
                              highest, " from it.");
  }
  // All vertices sit on one side, with the near side within the tolerance. Example: lowest -5 and
  // highest 1e-12 with a tolerance of 1e-6 means the plane only grazes a face.
  if (lowest >= -tolerance || highest <= tolerance) {
    throw BrevanDataException(
        FUNCTION, plane_text(), " only touches the border of the model (its blocks lie between ",
        lowest, " and ", highest, " from it): there is no inside to cut along it.");
  }
}

} // namespace

std::tuple<ImplicitCrossSection, StructuralModelToCrossSectionMapping>
extract_implicit_cross_section_from_axis(const ImplicitStructuralModel& model, unsigned char axis,
                                         double coordinate) {
  if (axis > 2) {
    throw BrevanDataException(
        "[extract_implicit_cross_section_from_axis] Give an axis direction between 0 and 2.");
  }
  if (!std::isfinite(coordinate)) {
    throw BrevanDataException("[extract_implicit_cross_section_from_axis] The coordinate ",
                              coordinate, " along axis ", static_cast<int>(axis),
                              " is not finite.");
  }
  // Builds the plane through the point at coordinate along axis with unit normal along that axis;
  // the other components keep their default-constructed values.
  Point<3> origin;
  origin.set_value(axis, coordinate);
  Vector<3> normal;
  normal.set_value(axis, 1.);
  return extract_implicit_cross_section_from_plane(model, Plane{normal, origin});
}

std::tuple<ImplicitCrossSection, StructuralModelToCrossSectionMapping>
extract_implicit_cross_section_from_plane(const ImplicitStructuralModel& model,
                                          const Plane& plane) {
  // Runs before any cloning, so a plane that misses the model costs nothing.
  check_plane_crosses(model, plane);
  // The cut, on a copy: the model's meshes are refined along the plane.
  BRep clone = static_cast<const BRep&>(model).clone();
  BRepBuilder clone_builder{clone};
  // Block ids are gathered first, and each mesh is then reached for writing through the builder by
  // id.
  std::vector<uuid> block_ids;
  for (const auto& block : clone.blocks()) block_ids.push_back(block.id());
  for (const auto& id : block_ids) {
    auto& mesh = clone_builder.block_mesh(id);
    // Each vertex stores its signed distance to the plane, so the zero isovalue inserted below is
    // the plane itself.
    auto distances =
        mesh.vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
            EXTRACTION_ATTRIBUTE, -1., {false, true, true});
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      distances->set_value(v, point_plane_signed_distance(mesh.point(v), plane));
    }
  }
  internal::BackgroundBRep background{clone};
  internal::BackgroundBRepBuilder background_builder{background};
  internal::BackgroundBRepModifier modifier{background, background_builder, clone_builder};
  internal::BackgroundBRepInserter inserter{modifier};
  // The records are keyed by block id, and each lists the mesh_id of a piece of that block's cut.
  const auto records = inserter.insert_scalar_function_isovalues(EXTRACTION_ATTRIBUTE, {0.});
  modifier.clean();
  // Removed before the pieces are built, because piece_surface imports block vertex attributes and
  // would otherwise carry this working value into the section.
  for (const auto& id : block_ids) {
    clone_builder.block_mesh(id).vertex_attribute_manager().delete_attribute(EXTRACTION_ATTRIBUTE);
  }

  // Every piece of a block's cut, in record order, becomes a section surface.
  const auto axis = projection_axis(plane.normal());
  VertexCorrespondence correspondence;
  std::vector<std::unique_ptr<TriangulatedSurface<2>>> surfaces;
  for (const auto& block : clone.blocks()) {
    // A block with no record is not cut by the plane.
    const auto found = records.find(block.id());
    if (found == records.end()) continue;
    // Several records can name one piece, so pieces are deduplicated while keeping
    // first-appearance order.
    std::vector<uuid> pieces;
    for (const auto& record : found->second) {
      if (std::find(pieces.begin(), pieces.end(), record.mesh_id) == pieces.end()) {
        pieces.push_back(record.mesh_id);
      }
    }
    for (const auto& piece : pieces) {
      surfaces.push_back(piece_surface(clone, block, background.piece_facets(block.id(), piece),
                                       axis, correspondence));
    }
  }
  // The pointers borrow from surfaces, which owns the meshes and must outlive the conversion.
  std::vector<const SurfaceMesh<2>*> surface_pointers;
  for (const auto& surface : surfaces) surface_pointers.push_back(surface.get());
  auto [section, section_mappings] = convert_meshes_into_section({}, {}, surface_pointers);

  StructuralModelToCrossSectionMapping mapping;
  const auto trace = [&](const ComponentID& component, index_t vertex) {
    return trace_to_3d(section, section_mappings, correspondence, component, vertex);
  };
  // A corner matches a model corner when the clone has one at its vertex, and otherwise a model
  // line; a model line crossing the plane gives a corner.
  for (const auto& corner : section.corners()) {
    const auto unique = trace(corner.component_id(), 0);
    const auto& vertices = clone.component_mesh_vertices(unique);
    const auto on = [&](const ComponentType& type) {
      return std::find_if(vertices.begin(), vertices.end(), [&](const ComponentMeshVertex& cmv) {
        return cmv.component_id.type() == type;
      });
    };
    if (const auto it = on(corner_type()); it != vertices.end()) {
      mapping.corner_to_corners.map(it->component_id.id(), corner.id());
    } else if (const auto it2 = on(line_type()); it2 != vertices.end()) {
      mapping.line_to_corners.map(it2->component_id.id(), corner.id());
    } else {
      throw BrevanException(GEOLOGY_FUNCTION,
                            "There were no lines in the input Model on an output corner)");
    }
  }
  // A line is matched through the two ends of its first edge: first to a model line holding that
  // edge, otherwise to the single model surface holding it, which is the plane's cut through that
  // surface. Any other count of surfaces throws.
  for (const auto& line : section.lines()) {
    const auto& mesh = line.get_mesh();
    const std::array<index_t, 2> ends{trace(line.component_id(), mesh.edge_vertex(0, 0)),
                                      trace(line.component_id(), mesh.edge_vertex(0, 1))};
    const auto lines = detail::line_component_mesh_edges(clone, ends);
    if (!lines.empty()) {
      mapping.line_to_lines.map(lines.front().first, line.id());
      continue;
    }
    const auto surfaces_3d = detail::surface_component_mesh_edges(clone, ends);
    if (surfaces_3d.size() != 1) {
      throw BrevanException(GEOLOGY_FUNCTION, "There were ", surfaces_3d.size(),
                            " surfaces in the input Model on an output line.");
    }
    mapping.surface_to_lines.map(surfaces_3d.front().first, line.id());
  }
  // A surface is matched through the three vertices of its first triangle: first to a model
  // surface lying in the plane, otherwise to the single block holding the triangle. Any other
  // count of blocks throws.
  for (const auto& surface : section.surfaces()) {
    const auto& mesh = surface.get_mesh();
    std::array<index_t, 3> corners{};
    for (local_index_t i = 0; i < 3; ++i) {
      corners[i] = trace(surface.component_id(), mesh.polygon_vertex(0, i));
    }
    const auto surfaces_3d = detail::surface_component_mesh_polygons(clone, corners);
    if (!surfaces_3d.empty()) {
      mapping.surface_to_surfaces.map(surfaces_3d.front().first, surface.id());
      continue;
    }
    const auto blocks = detail::block_component_mesh_polygons(clone, corners);
    if (blocks.size() != 1) {
      throw BrevanException(GEOLOGY_FUNCTION, "There were ", blocks.size(),
                            " blocks in the input Model on an output surface.");
    }
    mapping.block_to_surfaces.map(blocks.front().first, surface.id());
  }

  ImplicitCrossSection result{CrossSection{std::move(section)}};
  {
    CrossSectionBuilder builder{result};
    // Faults and horizons are carried through the surface-to-line matches, while fault blocks and
    // units are carried through the block-to-surface matches.
    carry_items(
        model.faults(), [&](const Fault3D& fault) { return model.fault_items(fault); },
        mapping.surface_to_lines, mapping.faults, [&](const uuid& id) { builder.add_fault(id); },
        [&](const uuid& line, const uuid& item) { builder.add_line_in_fault(line, item); },
        [&](const uuid& id, std::string_view name) { builder.set_fault_name(id, name); });
    carry_items(
        model.horizons(), [&](const Horizon3D& horizon) { return model.horizon_items(horizon); },
        mapping.surface_to_lines, mapping.horizons,
        [&](const uuid& id) { builder.add_horizon(id); },
        [&](const uuid& line, const uuid& item) { builder.add_line_in_horizon(line, item); },
        [&](const uuid& id, std::string_view name) { builder.set_horizon_name(id, name); });
    carry_items(
        model.fault_blocks(),
        [&](const FaultBlock3D& item) { return model.fault_block_items(item); },
        mapping.block_to_surfaces, mapping.fault_blocks,
        [&](const uuid& id) { builder.add_fault_block(id); },
        [&](const uuid& surface, const uuid& item) {
          builder.add_surface_in_fault_block(surface, item);
        },
        [&](const uuid& id, std::string_view name) { builder.set_fault_block_name(id, name); });
    carry_items(
        model.stratigraphic_units(),
        [&](const StratigraphicUnit3D& item) { return model.stratigraphic_unit_items(item); },
        mapping.block_to_surfaces, mapping.stratigraphic_units,
        [&](const uuid& id) { builder.add_stratigraphic_unit(id); },
        [&](const uuid& surface, const uuid& item) {
          builder.add_surface_in_stratigraphic_unit(surface, item);
        },
        [&](const uuid& id, std::string_view name) {
          builder.set_stratigraphic_unit_name(id, name);
        });
  }
  // Needs mapping.horizons and mapping.stratigraphic_units, which are filled by the calls above.
  carry_stack(model, mapping, result);
  // Comes last because it reads the item names set during the transfer.
  name_section_components(model, mapping, result);
  return {std::move(result), std::move(mapping)};
}

std::tuple<StratigraphicSection, StructuralModelToCrossSectionMapping>
extract_stratigraphic_section_from_axis(const StratigraphicModel& model, unsigned char axis,
                                        double coordinate) {
  auto [section, mapping] = extract_implicit_cross_section_from_axis(model, axis, coordinate);
  // Picks which coordinate of the 2D stratigraphic location becomes the section's 1D location: the
  // second when cutting across axis 0, the first otherwise.
  const index_t component = axis == 0 ? 1 : 0;
  for (const auto& surface : section.surfaces()) {
    auto& manager = surface.get_mesh().vertex_attribute_manager();
    // The 2D location is copied under LOCATION_3D_ATTRIBUTE before the original is deleted, so it
    // survives alongside the new 1D attribute.
    const auto location =
        manager.find_attribute<Point<2>>(StratigraphicModel::STRATIGRAPHIC_LOCATION_ATTRIBUTE_NAME);
    auto copied = manager.find_or_create_attribute<VariableAttribute, Point<2>>(
        LOCATION_3D_ATTRIBUTE, Point<2>{}, {false, true, true});
    const auto nb_vertices = surface.get_mesh().nb_vertices();
    for (index_t v = 0; v < nb_vertices; ++v) copied->set_value(v, location->value(v));
    manager.delete_attribute(StratigraphicModel::STRATIGRAPHIC_LOCATION_ATTRIBUTE_NAME);
    auto section_location = manager.find_or_create_attribute<VariableAttribute, Point<1>>(
        StratigraphicSection::STRATIGRAPHIC_LOCATION_ATTRIBUTE_NAME, Point<1>{},
        {false, true, true});
    for (index_t v = 0; v < nb_vertices; ++v) {
      // With axis 0, a location of (3.5, -2) gives a section location of -2.
      section_location->set_value(v, Point<1>{{copied->value(v).value(component)}});
    }
  }
  return {StratigraphicSection{std::move(section)}, std::move(mapping)};
}

} // namespace velta
