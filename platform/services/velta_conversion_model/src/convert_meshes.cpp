/*
 * Writes the components that build_model_topology finds from standalone meshes into a BRep or a
 * Section and records where each came from. ModelWriter, with types picked per dimension by
 * ModelTypes, writes corners, lines, surfaces, blocks (3D only) and the model boundary in that
 * order. Each step relates components through the uuids the earlier steps stored, indexed like the
 * topology's lists. All unique vertices are created in one batch, so topology vertex i becomes
 * unique vertex offset + i. Vertices that no component used are deleted at the end.
 */
#include <velta/conversion/convert_meshes.h>

#include <algorithm>
#include <vector>

#include <velta/conversion/model_topology.h>
#include <velta/model/brep_builder.h>
#include <velta/model/section_builder.h>

namespace velta {
namespace {

// Picks the model, builder and mapping types: BRep for 3D, Section for 2D.
template <index_t dimension>
struct ModelTypes;

template <>
struct ModelTypes<3> {
  using Model = BRep;
  using Builder = BRepBuilder;
  using Mappings = BRepMappings;
};

template <>
struct ModelTypes<2> {
  using Model = Section;
  using Builder = SectionBuilder;
  using Mappings = SectionMappings;
};

/// Writes a model topology into a model through its builder, and records where each
/// component came from.
template <index_t dimension>
class ModelWriter {
  using Model = typename ModelTypes<dimension>::Model;
  using Builder = typename ModelTypes<dimension>::Builder;
  using Mappings = typename ModelTypes<dimension>::Mappings;
  using Kind = internal::InputMeshVertex::Kind;

public:
  // builder_ is built on model_, which works because model_ is declared before builder_ and is
  // therefore constructed first.
  ModelWriter(const internal::ModelTopology<dimension>& topology,
              absl::Span<const PointSet<dimension>* const> point_sets,
              absl::Span<const EdgedCurve<dimension>* const> curves,
              absl::Span<const SurfaceMesh<dimension>* const> surfaces)
      : topology_(topology), point_sets_(point_sets), curves_(curves), surfaces_(surfaces),
        builder_(model_) {}

  std::tuple<Model, Mappings> write() {
    // Every input mesh is first recorded as mapping to nothing, so an input that yields no
    // component still appears in the mappings.
    for (const auto* point_set : point_sets_) {
      mappings_.mapping(corner_type()).map_to_nothing(point_set->id());
    }
    for (const auto* curve : curves_) mappings_.mapping(line_type()).map_to_nothing(curve->id());
    for (const auto* surface : surfaces_) {
      mappings_.mapping(surface_type()).map_to_nothing(surface->id());
    }
    // Topology vertex i becomes unique vertex first + i.
    const auto first =
        builder_.create_unique_vertices(static_cast<index_t>(topology_.vertices.size()));
    unique_offset_ = first;
    tied_.assign(topology_.vertices.size(), false);
    write_corners();
    write_lines();
    write_surfaces();
    if constexpr (dimension == 3) write_blocks();
    write_model_boundary();
    // Input vertices on no component (a lone curve vertex, the corner of a dropped flat
    // polygon) would leave unique vertices without any component vertex.
    if (std::find(tied_.begin(), tied_.end(), false) != tied_.end()) {
      // Only runs when some topology vertex was never handed to a component through unique().
      builder_.delete_isolated_vertices();
    }
    return {std::move(model_), std::move(mappings_)};
  }

private:
  // Marks the topology vertex as used by a component and returns its unique vertex.
  index_t unique(index_t vertex) {
    tied_[vertex] = true;
    return unique_offset_ + vertex;
  }

  /// Maps the component to every input mesh of that kind that has a vertex among `vertices`.
  void map_origins(const std::vector<index_t>& vertices, Kind kind, const ComponentType& type,
                   const uuid& component) {
    for (const auto vertex : vertices) {
      for (const auto& origin : topology_.vertex_origins[vertex]) {
        if (origin.kind != kind) continue;
        // The uuid of the input mesh is taken from the list matching the origin's kind.
        const auto& input = kind == Kind::point_set ? point_sets_[origin.mesh]->id()
                            : kind == Kind::curve   ? curves_[origin.mesh]->id()
                                                    : surfaces_[origin.mesh]->id();
        mappings_.mapping(type).map(input, component);
      }
    }
  }

  void write_corners() {
    for (const auto& corner : topology_.corners) {
      const auto id = builder_.add_corner();
      corners_.push_back(id);
      auto& mesh = builder_.corner_mesh(id);
      // Each corner mesh holds one point, tied to the corner's unique vertex.
      const auto vertex =
          PointSetBuilder<dimension>::create(mesh)->create_point(topology_.vertices[corner.vertex]);
      builder_.set_unique_vertex({ComponentID{corner_type(), id}, vertex}, unique(corner.vertex));
      map_origins({corner.vertex}, Kind::point_set, corner_type(), id);
    }
  }

  void write_lines() {
    for (const auto& line : topology_.lines) {
      const auto id = builder_.add_line();
      lines_.push_back(id);
      auto& mesh = builder_.line_mesh(id);
      auto mesh_builder = EdgedCurveBuilder<dimension>::create(mesh);
      // A closed line repeats its first vertex at the end; dropping it and adding a closing edge
      // gives, for [4, 9, 6, 4], three points and edges 0-1, 1-2, 2-0.
      const auto nb_points = line.closed ? line.vertices.size() - 1 : line.vertices.size();
      for (std::size_t k = 0; k < nb_points; ++k) {
        const auto vertex = mesh_builder->create_point(topology_.vertices[line.vertices[k]]);
        // Links each new point to the one created just before it.
        if (k > 0) mesh_builder->create_edge(vertex - 1, vertex);
      }
      if (line.closed) mesh_builder->create_edge(static_cast<index_t>(nb_points - 1), 0);
      for (std::size_t k = 0; k < nb_points; ++k) {
        builder_.set_unique_vertex({ComponentID{line_type(), id}, static_cast<index_t>(k)},
                                   unique(line.vertices[k]));
      }
      // One or two corner relationships, or none for a closed line without a corner.
      for (const auto corner : line.corners) {
        builder_.add_corner_line_boundary_relationship(corners_[corner], id);
      }
      // A line comes from a curve when one of its edges does: both ends then have a vertex
      // of that curve.
      map_line_origins(line, id);
    }
  }

  void map_line_origins(const typename internal::ModelTopology<dimension>::Line& line,
                        const uuid& id) {
    // Walks every consecutive pair of line vertices, including the repeated closing pair of a
    // closed line, and maps the curve when both ends come from one curve joined by one of its
    // edges.
    for (std::size_t k = 0; k + 1 < line.vertices.size(); ++k) {
      for (const auto& a : topology_.vertex_origins[line.vertices[k]]) {
        if (a.kind != Kind::curve) continue;
        for (const auto& b : topology_.vertex_origins[line.vertices[k + 1]]) {
          if (b.kind != Kind::curve || b.mesh != a.mesh) continue;
          const auto& curve = *curves_[a.mesh];
          for (const auto edge : curve.edges_around_vertex(a.vertex)) {
            const auto other = curve.edge_vertex(edge, 0) == a.vertex ? curve.edge_vertex(edge, 1)
                                                                      : curve.edge_vertex(edge, 0);
            if (other == b.vertex) mappings_.mapping(line_type()).map(curve.id(), id);
          }
        }
      }
    }
  }

  void write_surfaces() {
    for (const auto& surface : topology_.surfaces) {
      const auto id = builder_.add_surface();
      surfaces_ids_.push_back(id);
      auto& mesh = builder_.surface_mesh(id);
      auto mesh_builder = TriangulatedSurfaceBuilder<dimension>::create(mesh);
      // local maps a topology vertex to this surface's mesh vertex, created on first use so shared
      // vertices appear once; used lists the topology vertices in creation order, so surface
      // vertex v is used[v].
      std::vector<index_t> local(topology_.vertices.size(), NO_ID);
      std::vector<index_t> used;
      for (const auto& triangle : surface.triangles) {
        std::array<index_t, 3> corners;
        for (int i = 0; i < 3; ++i) {
          auto& vertex = local[triangle[i]];
          if (vertex == NO_ID) {
            vertex = mesh_builder->create_point(topology_.vertices[triangle[i]]);
            used.push_back(triangle[i]);
          }
          corners[i] = vertex;
        }
        mesh_builder->create_triangle(corners);
      }
      // Adjacencies are computed once every triangle exists.
      mesh_builder->compute_polygon_adjacencies();
      const ComponentID component{surface_type(), id};
      for (index_t v = 0; v < used.size(); ++v) {
        builder_.set_unique_vertex({component, v}, unique(used[v]));
      }
      if (surface.input_surface) {
        const auto& input = *surfaces_[*surface.input_surface];
        mappings_.mapping(surface_type()).map(input.id(), id);
        // Input vertices merged into a surface vertex hand it their attribute values.
        std::vector<index_t> input_to_surface(input.nb_vertices(), NO_ID);
        for (index_t v = 0; v < used.size(); ++v) {
          for (const auto& origin : topology_.vertex_origins[used[v]]) {
            if (origin.kind == Kind::surface && origin.mesh == *surface.input_surface) {
              input_to_surface[origin.vertex] = v;
            }
          }
        }
        mesh.vertex_attribute_manager().import(input.vertex_attribute_manager(), input_to_surface);
      }
      // Only Section mappings carry the mesh-vertex mapping.
      if constexpr (dimension == 2) map_mesh_vertices(surface, mesh.id(), used);
      for (const auto line : surface.boundary_lines) {
        builder_.add_line_surface_boundary_relationship(lines_[line], id);
      }
      for (const auto line : surface.internal_lines) {
        builder_.add_line_surface_internal_relationship(lines_[line], id);
      }
      for (const auto corner : surface.internal_corners) {
        builder_.add_corner_surface_internal_relationship(corners_[corner], id);
      }
    }
  }

  /// Section surfaces: each input vertex maps to the surface vertex made from it, from the
  /// input surface the region was cut from, or from any input for a region of curves.
  void map_mesh_vertices(const typename internal::ModelTopology<dimension>::Surface& surface,
                         const uuid& mesh, const std::vector<index_t>& used) {
    for (index_t v = 0; v < used.size(); ++v) {
      for (const auto& origin : topology_.vertex_origins[used[v]]) {
        // A region cut from an input surface takes only that surface's vertices; a region bounded
        // by curves takes every origin.
        if (surface.input_surface &&
            (origin.kind != Kind::surface || origin.mesh != *surface.input_surface)) {
          continue;
        }
        const auto& input = origin.kind == Kind::point_set ? point_sets_[origin.mesh]->id()
                            : origin.kind == Kind::curve   ? curves_[origin.mesh]->id()
                                                           : surfaces_[origin.mesh]->id();
        mappings_.mesh_vertices().map(MeshVertex{input, origin.vertex}, MeshVertex{mesh, v});
      }
    }
  }

  // Block uuids are not kept, because no later step relates anything to a block.
  void write_blocks() {
    if constexpr (dimension == 3) {
      for (const auto& block : topology_.blocks) {
        const auto id = builder_.add_block();
        for (const auto surface : block.boundary_surfaces) {
          builder_.add_surface_block_boundary_relationship(surfaces_ids_[surface], id);
        }
        for (const auto surface : block.internal_surfaces) {
          builder_.add_surface_block_internal_relationship(surfaces_ids_[surface], id);
        }
        for (const auto line : block.internal_lines) {
          builder_.add_line_block_internal_relationship(lines_[line], id);
        }
        for (const auto corner : block.internal_corners) {
          builder_.add_corner_block_internal_relationship(corners_[corner], id);
        }
      }
    }
  }

  void write_model_boundary() {
    // No model boundary is made when nothing faces the outside.
    if (topology_.outer_boundary.empty()) return;
    const auto boundary = builder_.add_model_boundary();
    for (const auto item : topology_.outer_boundary) {
      if constexpr (dimension == 3) {
        builder_.add_surface_in_model_boundary(surfaces_ids_[item], boundary);
      } else {
        builder_.add_line_in_model_boundary(lines_[item], boundary);
      }
    }
  }

  // Held by reference: the topology must outlive the writer, as the locals in the two public
  // functions do.
  const internal::ModelTopology<dimension>& topology_;
  absl::Span<const PointSet<dimension>* const> point_sets_;
  absl::Span<const EdgedCurve<dimension>* const> curves_;
  absl::Span<const SurfaceMesh<dimension>* const> surfaces_;
  Model model_;
  Builder builder_;
  Mappings mappings_;
  index_t unique_offset_{0};
  // One flag per topology vertex, set by unique().
  std::vector<bool> tied_;
  // Uuids indexed like the topology's corners, lines and surfaces, for the relationships written
  // later.
  std::vector<uuid> corners_;
  std::vector<uuid> lines_;
  std::vector<uuid> surfaces_ids_;
};

} // namespace

std::tuple<BRep, BRepMappings>
convert_meshes_into_brep(absl::Span<const PointSet<3>* const> point_sets,
                         absl::Span<const EdgedCurve<3>* const> curves,
                         absl::Span<const SurfaceMesh<3>* const> surfaces) {
  // The caller's name is passed so that errors from the topology start with it.
  const auto topology =
      internal::build_model_topology<3>(point_sets, curves, surfaces, "convert_meshes_into_brep");
  return ModelWriter<3>{topology, point_sets, curves, surfaces}.write();
}

std::tuple<Section, SectionMappings>
convert_meshes_into_section(absl::Span<const PointSet<2>* const> point_sets,
                            absl::Span<const EdgedCurve<2>* const> curves,
                            absl::Span<const SurfaceMesh<2>* const> surfaces) {
  const auto topology = internal::build_model_topology<2>(point_sets, curves, surfaces,
                                                          "convert_meshes_into_section");
  return ModelWriter<2>{topology, point_sets, curves, surfaces}.write();
}

} // namespace velta
