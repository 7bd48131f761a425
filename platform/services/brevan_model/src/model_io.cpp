/*
 * Serializes BRep and Section models through ModelFileWriter and reads them back through
 * ModelFileReader and the matching builder. A model is written as its name; one section per
 * component kind, each entry a uuid, an optional name and the component mesh; the model
 * boundaries; a list of relations; and the unique vertices. read_model reads the sections in the
 * same order, so every component exists before a relation or unique vertex names it by uuid. Block
 * sections and block relations appear only for BRep, chosen with if constexpr.
 */
#include <velta/model/model_io.h>

#include <tuple>
#include <type_traits>

#include <velta/model/brep_builder.h>
#include <velta/model/section_builder.h>

namespace velta {
namespace internal {
namespace {

using RelationEntry = std::tuple<char, uuid, uuid>;

// Adds one entry per lower component, each tagged with the relation kind and the upper component's
// uuid.
template <typename Range>
void add_relations(std::vector<RelationEntry>& entries, char kind, const Range& lowers,
                   const uuid& upper) {
  for (const auto& lower : lowers) entries.emplace_back(kind, lower.id(), upper);
}

// Every relationship of the model: boundaries, internals, then model-boundary items, in the
// order of the upper components.
template <typename Model>
std::vector<RelationEntry> relations(const Model& model) {
  std::vector<RelationEntry> entries;
  for (const auto& line : model.lines())
    add_relations(entries, 'b', model.boundaries(line), line.id());
  for (const auto& surface : model.surfaces()) {
    add_relations(entries, 'b', model.boundaries(surface), surface.id());
    add_relations(entries, 'i', model.internal_corners(surface), surface.id());
    add_relations(entries, 'i', model.internal_lines(surface), surface.id());
  }
  // Only a BRep has blocks, so Section files carry no block relations.
  if constexpr (std::is_same_v<Model, BRep>) {
    for (const auto& block : model.blocks()) {
      add_relations(entries, 'b', model.boundaries(block), block.id());
      add_relations(entries, 'i', model.internal_corners(block), block.id());
      add_relations(entries, 'i', model.internal_lines(block), block.id());
      add_relations(entries, 'i', model.internal_surfaces(block), block.id());
    }
  }
  // 'm' entries pair each item with the model boundary that holds it.
  for (const auto& boundary : model.model_boundaries()) {
    add_relations(entries, 'm', model.model_boundary_items(boundary), boundary.id());
  }
  return entries;
}

// Each component gets a line with its uuid and optional name, then its mesh in the layout of the
// ModelFileWriter::mesh overload for that mesh type.
template <typename Range>
void write_components(ModelFileWriter& writer, std::string_view section, const Range& range) {
  writer.count(section, range.size());
  for (const auto& component : range) {
    writer.id(component.id());
    writer.optional_text(component.name());
    writer.end_line();
    writer.mesh(component.get_mesh());
  }
}

// The section order here must match read_model exactly.
template <typename Model>
void write_model(ModelFileWriter& writer, const Model& model) {
  writer.keyword("name");
  writer.optional_text(model.name());
  writer.end_line();
  write_components(writer, "corners", model.corners());
  write_components(writer, "lines", model.lines());
  write_components(writer, "surfaces", model.surfaces());
  if constexpr (std::is_same_v<Model, BRep>) {
    write_components(writer, "blocks", model.blocks());
  }
  writer.count("model_boundaries", model.nb_model_boundaries());
  for (const auto& boundary : model.model_boundaries()) {
    writer.id(boundary.id());
    writer.optional_text(boundary.name());
    writer.end_line();
  }
  // Each relation is one line: kind letter, lower uuid, upper uuid, e.g. "b", then a corner uuid,
  // then a line uuid.
  const auto entries = relations(model);
  writer.count("relations", entries.size());
  for (const auto& [kind, lower, upper] : entries) {
    writer.keyword(std::string_view(&kind, 1));
    writer.id(lower);
    writer.id(upper);
    writer.end_line();
  }
  // Each unique vertex line holds the number of mesh vertices it joins, then a component uuid and
  // vertex index per mesh vertex; the reader reads that leading number with an empty keyword.
  writer.count("unique_vertices", model.nb_unique_vertices());
  for (index_t uv = 0; uv < model.nb_unique_vertices(); ++uv) {
    const auto& vertices = model.component_mesh_vertices(uv);
    writer.number(static_cast<std::uint64_t>(vertices.size()));
    for (const auto& cmv : vertices) {
      writer.id(cmv.component_id.id());
      writer.number(std::uint64_t{cmv.vertex});
    }
    writer.end_line();
  }
}

// Reads one component section: `add(id)` creates a component, `set_name(id, name)` names it
// and `mesh(id)` is its mesh, read in place.
template <typename Add, typename SetName, typename Mesh>
void read_components(ModelFileReader& reader, std::string_view section, Add add, SetName set_name,
                     Mesh mesh) {
  // uuid, name flag and a mesh of at least 8 tokens.
  const auto nb = reader.count(section, 10);
  for (index_t c = 0; c < nb; ++c) {
    const auto id = reader.id("a component uuid");
    const auto name = reader.optional_text("a component name");
    // The component must exist before it is named or its mesh is read in place.
    reader.checked([&] { add(id); });
    if (name) set_name(id, *name);
    reader.mesh(mesh(id));
  }
}

// Number of vertices of the component's mesh, the bound of the vertex indices naming it.
template <typename Model>
index_t nb_mesh_vertices(const Model& model, const ComponentType& type, const uuid& id) {
  // Returns 0 for any other type, so index() with bound 0 rejects every vertex index for such a
  // component.
  if (type == corner_type()) return model.corner(id).get_mesh().nb_vertices();
  if (type == line_type()) return model.line(id).get_mesh().nb_vertices();
  if (type == surface_type()) return model.surface(id).get_mesh().nb_vertices();
  if constexpr (std::is_same_v<Model, BRep>) {
    if (type == block_type()) return model.block(id).get_mesh().nb_vertices();
  }
  return 0;
}

// Dispatches on the kind letter and the component types. A 'b' relation whose lower component is a
// corner or a line is added without checking the upper type. An 'm' relation adds a surface for a
// BRep and a line for a Section. In a BRep, "i" with a corner under a block falls through to the
// block branch. Any other combination fails.
template <typename Model, typename Builder>
void add_relation(ModelFileReader& reader, Builder& builder, const std::string& kind,
                  const uuid& lower, const ComponentType& l, const uuid& upper,
                  const ComponentType& u) {
  if (kind == "m") {
    if constexpr (std::is_same_v<Model, BRep>) {
      builder.add_surface_in_model_boundary(lower, upper);
    } else {
      builder.add_line_in_model_boundary(lower, upper);
    }
  } else if (kind == "b" && l == corner_type()) {
    builder.add_corner_line_boundary_relationship(lower, upper);
  } else if (kind == "b" && l == line_type()) {
    builder.add_line_surface_boundary_relationship(lower, upper);
  } else if (kind == "i" && l == corner_type() && u == surface_type()) {
    builder.add_corner_surface_internal_relationship(lower, upper);
  } else if (kind == "i" && l == line_type() && u == surface_type()) {
    builder.add_line_surface_internal_relationship(lower, upper);
  } else {
    if constexpr (std::is_same_v<Model, BRep>) {
      if (kind == "b" && l == surface_type()) {
        builder.add_surface_block_boundary_relationship(lower, upper);
        return;
      } else if (kind == "i" && l == corner_type()) {
        builder.add_corner_block_internal_relationship(lower, upper);
        return;
      } else if (kind == "i" && l == line_type()) {
        builder.add_line_block_internal_relationship(lower, upper);
        return;
      } else if (kind == "i" && l == surface_type()) {
        builder.add_surface_block_internal_relationship(lower, upper);
        return;
      }
    }
    reader.fail("unknown relation '", kind.substr(0, 10), "'.");
  }
}

// Relations and unique vertices look up component types through the model, so all component
// sections must be read first.
template <typename Model, typename Builder>
void read_model(ModelFileReader& reader, Model& model) {
  Builder builder(model);
  reader.keyword("name");
  if (const auto name = reader.optional_text("the model name")) builder.set_name(*name);
  read_components(
      reader, "corners", [&](const uuid& id) { builder.add_corner(id); },
      [&](const uuid& id, std::string_view name) { builder.set_corner_name(id, name); },
      [&](const uuid& id) -> auto& { return builder.corner_mesh(id); });
  read_components(
      reader, "lines", [&](const uuid& id) { builder.add_line(id); },
      [&](const uuid& id, std::string_view name) { builder.set_line_name(id, name); },
      [&](const uuid& id) -> auto& { return builder.line_mesh(id); });
  read_components(
      reader, "surfaces", [&](const uuid& id) { builder.add_surface(id); },
      [&](const uuid& id, std::string_view name) { builder.set_surface_name(id, name); },
      [&](const uuid& id) -> auto& { return builder.surface_mesh(id); });
  if constexpr (std::is_same_v<Model, BRep>) {
    read_components(
        reader, "blocks", [&](const uuid& id) { builder.add_block(id); },
        [&](const uuid& id, std::string_view name) { builder.set_block_name(id, name); },
        [&](const uuid& id) -> auto& { return builder.block_mesh(id); });
  }
  // Each boundary takes a uuid and a name flag, so the count is checked at two tokens per item.
  const auto nb_boundaries = reader.count("model_boundaries", 2);
  for (index_t b = 0; b < nb_boundaries; ++b) {
    const auto id = reader.id("a model boundary uuid");
    const auto name = reader.optional_text("a model boundary name");
    reader.checked([&] { builder.add_model_boundary(id); });
    if (name) builder.set_model_boundary_name(id, *name);
  }
  const auto nb_relations = reader.count("relations", 3);
  for (index_t r = 0; r < nb_relations; ++r) {
    const std::string kind(reader.token("a relation kind"));
    const auto lower = reader.id("a related uuid");
    const auto upper = reader.id("a related uuid");
    const auto lower_type = model.component_type(lower);
    const auto upper_type = model.component_type(upper);
    // A uuid with no component fails here, before the builder sees it.
    if (!lower_type || !upper_type) reader.fail("a relation names a missing component.");
    reader.checked([&] {
      add_relation<Model>(reader, builder, kind, lower, *lower_type, upper, *upper_type);
    });
  }
  // The unique vertices are created up front, so uv stays between 0 and nb_unique-1 in
  // set_unique_vertex.
  const auto nb_unique = reader.count("unique_vertices", 1);
  builder.create_unique_vertices(nb_unique);
  for (index_t uv = 0; uv < nb_unique; ++uv) {
    const auto nb = reader.count("", 2);
    for (index_t k = 0; k < nb; ++k) {
      const auto component = reader.id("a component uuid");
      const auto type = model.component_type(component);
      if (!type) reader.fail("a unique vertex names a missing component.");
      // The index is bounded by that component's vertex count; the meshes were read earlier, so
      // this count is already known.
      const auto vertex = reader.index("a mesh vertex", nb_mesh_vertices(model, *type, component));
      reader.checked([&] {
        builder.set_unique_vertex({ComponentID(*type, component), vertex}, uv);
      });
    }
  }
}

} // namespace

// These wrappers pick the builder type that goes with each model.
void write_model_file_parts(ModelFileWriter& writer, const BRep& model) {
  write_model(writer, model);
}
void read_model_file_parts(ModelFileReader& reader, BRep& model) {
  read_model<BRep, BRepBuilder>(reader, model);
}
void write_model_file_parts(ModelFileWriter& writer, const Section& model) {
  write_model(writer, model);
}
void read_model_file_parts(ModelFileReader& reader, Section& model) {
  read_model<Section, SectionBuilder>(reader, model);
}

} // namespace internal

VELTA_MODEL_FILE_FUNCTIONS(BRep, brep)
VELTA_MODEL_FILE_FUNCTIONS(Section, section)

} // namespace velta
