/*
 * Saves and loads BRep and Section models as token files. write_model and read_model walk the same
 * fixed order: name, component sections with their meshes, model boundaries, relations, then
 * unique vertices, so a change to one side must be mirrored in the other. Writing reads the model
 * through its public queries and turns each relation into a kind letter ('b', 'i' or 'm') followed
 * by the lower and upper ids. Reading replays everything through a builder, so the builder's own
 * checks apply, and checked turns their BrevanDataException into a reader failure. The order
 * matters because relations and vertex links name components that must already exist, and vertex
 * indices are bounded by meshes read earlier.
 */
#include <velta/model/model_io.h>

#include <ostream>
#include <tuple>

#include <velta/basic/atomic_file.h>
#include <velta/model/brep_builder.h>
#include <velta/model/section_builder.h>

namespace velta {
namespace internal {
namespace {

using RelationEntry = std::tuple<char, uuid, uuid>;

// Appends one entry per component in lowers, each paired with the same upper id; an empty range
// adds nothing.
template <typename Range>
void add_relations(std::vector<RelationEntry>& entries, char kind, const Range& lowers,
                   const uuid& upper) {
  for (const auto& lower : lowers) entries.emplace_back(kind, lower.id(), upper);
}

// Each relation is collected once, from its upper side, so corners, which are never uppers of
// these relations, get no loop. For example, a line bounded by corners c1 and c2 yields ('b', c1,
// line) and ('b', c2, line).
std::vector<RelationEntry> relations(const BRep& model) {
  std::vector<RelationEntry> entries;
  for (const auto& line : model.lines())
    add_relations(entries, 'b', model.boundaries(line), line.id());
  for (const auto& surface : model.surfaces()) {
    add_relations(entries, 'b', model.boundaries(surface), surface.id());
    add_relations(entries, 'i', model.internal_corners(surface), surface.id());
    add_relations(entries, 'i', model.internal_lines(surface), surface.id());
  }
  for (const auto& block : model.blocks()) {
    add_relations(entries, 'b', model.boundaries(block), block.id());
    add_relations(entries, 'i', model.internal_corners(block), block.id());
    add_relations(entries, 'i', model.internal_lines(block), block.id());
    add_relations(entries, 'i', model.internal_surfaces(block), block.id());
  }
  for (const auto& boundary : model.model_boundaries()) {
    add_relations(entries, 'm', model.model_boundary_items(boundary), boundary.id());
  }
  return entries;
}

// Follows the same walk for a Section, which has no blocks and whose model-boundary items are
// lines.
std::vector<RelationEntry> relations(const Section& model) {
  std::vector<RelationEntry> entries;
  for (const auto& line : model.lines())
    add_relations(entries, 'b', model.boundaries(line), line.id());
  for (const auto& surface : model.surfaces()) {
    add_relations(entries, 'b', model.boundaries(surface), surface.id());
    add_relations(entries, 'i', model.internal_corners(surface), surface.id());
    add_relations(entries, 'i', model.internal_lines(surface), surface.id());
  }
  for (const auto& boundary : model.model_boundaries()) {
    add_relations(entries, 'm', model.model_boundary_items(boundary), boundary.id());
  }
  return entries;
}

// Writes a count, then for each component its id and optional name on one line followed by its
// mesh; read_components reads entries back in exactly this shape.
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

// Model boundaries are written with id and name only, since they carry no mesh. Each unique vertex
// takes one line: the number of linked mesh vertices, then a (component uuid, vertex index) pair
// for each. The component type is not written, because the reader recovers it from the uuid.
template <typename Model>
void write_common(ModelFileWriter& writer, const Model& model) {
  writer.count("model_boundaries", model.nb_model_boundaries());
  for (const auto& boundary : model.model_boundaries()) {
    writer.id(boundary.id());
    writer.optional_text(boundary.name());
    writer.end_line();
  }
  const auto entries = relations(model);
  writer.count("relations", entries.size());
  for (const auto& [kind, lower, upper] : entries) {
    // A view of length one over the kind character, so the letter is written as a one-character
    // keyword.
    writer.keyword(std::string_view(&kind, 1));
    writer.id(lower);
    writer.id(upper);
    writer.end_line();
  }
  writer.count("unique_vertices", model.nb_unique_vertices());
  for (index_t uv = 0; uv < model.nb_unique_vertices(); ++uv) {
    const auto& vertices = model.component_mesh_vertices(uv);
    writer.number(static_cast<std::uint64_t>(vertices.size()));
    for (const auto& cmv : vertices) {
      writer.id(cmv.component_id.id());
      // Brace initialization rejects narrowing, so an index type that cannot fit std::uint64_t
      // would not compile here.
      writer.number(std::uint64_t{cmv.vertex});
    }
    writer.end_line();
  }
}

// Runs a builder call, turning its refusal into a file error with the line.
template <typename Call>
void checked(ModelFileReader& reader, Call call) {
  // Only BrevanDataException is translated; any other exception passes through unchanged.
  try {
    call();
  } catch (const BrevanDataException& error) {
    reader.fail(error.what());
  }
}

// For each component, the id and name are read first and the add is checked, so a duplicate or
// refused id becomes a file error that names the line. add, mesh and set_name are member-function
// pointers applied to builder.
template <typename Builder, typename AddFn, typename MeshFn, typename NameFn>
void read_components(ModelFileReader& reader, std::string_view section, Builder& builder, AddFn add,
                     MeshFn mesh, NameFn set_name) {
  // uuid, name flag and a mesh of at least 8 tokens.
  const auto nb = reader.count(section, 10);
  for (index_t c = 0; c < nb; ++c) {
    const auto id = reader.id("a component uuid");
    const auto name = reader.optional_text("a component name");
    // Runs before set_name and the mesh access, because both need the component to exist.
    checked(reader, [&] { (builder.*add)(id); });
    if (name) (builder.*set_name)(id, *name);
    // The reader fills the mesh through the reference the builder returns, with no separate update
    // call.
    reader.mesh((builder.*mesh)(id));
  }
}

// Number of vertices of the component's mesh, the bound of the vertex indices naming it.
template <typename Model>
index_t nb_mesh_vertices(const Model& model, const ComponentType& type, const uuid& id) {
  // Any other type, such as a model boundary, falls through to 0, which leaves no valid vertex
  // index for it.
  if (type == corner_type()) return model.corner(id).get_mesh().nb_vertices();
  if (type == line_type()) return model.line(id).get_mesh().nb_vertices();
  if (type == surface_type()) return model.surface(id).get_mesh().nb_vertices();
  // Blocks exist only in BRep; if constexpr keeps model.block out of the Section instantiation,
  // which has no such member.
  if constexpr (std::is_same_v<Model, BRep>) {
    if (type == block_type()) return model.block(id).get_mesh().nb_vertices();
  }
  return 0;
}

template <typename Model, typename Builder>
void read_common(ModelFileReader& reader, Model& model, Builder& builder) {
  // Following the token counts used for components, a boundary entry is a uuid and a name flag,
  // giving 2 tokens, and a relation entry is a kind and two ids, giving 3.
  const auto nb_boundaries = reader.count("model_boundaries", 2);
  for (index_t b = 0; b < nb_boundaries; ++b) {
    const auto id = reader.id("a model boundary uuid");
    const auto name = reader.optional_text("a model boundary name");
    checked(reader, [&] { builder.add_model_boundary(id); });
    if (name) builder.set_model_boundary_name(id, *name);
  }
  const auto nb_relations = reader.count("relations", 3);
  for (index_t r = 0; r < nb_relations; ++r) {
    const std::string kind(reader.token("a relation kind"));
    const auto lower = reader.id("a related uuid");
    const auto upper = reader.id("a related uuid");
    // The types come from the topology, so both ends must have been added in the sections read
    // above.
    const auto lower_type = model.component_type(lower);
    const auto upper_type = model.component_type(upper);
    // The dereferences below need this call not to return when a type is missing.
    if (!lower_type || !upper_type) reader.fail("a relation names a missing component.");
    const auto& l = *lower_type;
    const auto& u = *upper_type;
    // Dispatch mostly tests the lower type and leaves the upper end to the builder call's own
    // checks, except for 'i', where the upper type separates surface embedding from block
    // embedding. For example, 'i' with a corner lower and a block upper fails the corner-surface
    // test and reaches add_corner_block_internal_relationship.
    checked(reader, [&] {
      if (kind == "m") {
        // BRep model boundaries group surfaces, while Section model boundaries group lines.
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
          } else if (kind == "i" && l == corner_type()) {
            builder.add_corner_block_internal_relationship(lower, upper);
          } else if (kind == "i" && l == line_type()) {
            builder.add_line_block_internal_relationship(lower, upper);
          } else if (kind == "i" && l == surface_type()) {
            builder.add_surface_block_internal_relationship(lower, upper);
          } else {
            // Only the first 10 characters of an unknown kind are echoed in the message.
            reader.fail("unknown relation '", kind.substr(0, 10), "'.");
          }
        } else {
          reader.fail("unknown relation '", kind.substr(0, 10), "'.");
        }
      }
    });
  }
  // Each unique-vertex line starts with its own count, so at least 1 token is needed per vertex.
  const auto nb_unique = reader.count("unique_vertices", 1);
  // All unique vertices are created before any link is set, so index uv already exists when
  // set_unique_vertex is called.
  builder.create_unique_vertices(nb_unique);
  for (index_t uv = 0; uv < nb_unique; ++uv) {
    // Each pair after the count is a uuid and a vertex index, giving 2 tokens.
    const auto nb = reader.count("", 2);
    for (index_t k = 0; k < nb; ++k) {
      const auto component = reader.id("a component uuid");
      const auto type = model.component_type(component);
      if (!type) reader.fail("a unique vertex names a missing component.");
      // The index is bounded by the component's current mesh size, which is why meshes are read in
      // the component sections first; a surface with 4 mesh vertices accepts 0 to 3.
      const auto vertex = reader.index("a mesh vertex", nb_mesh_vertices(model, *type, component));
      checked(reader, [&] {
        builder.set_unique_vertex({ComponentID(*type, component), vertex}, uv);
      });
    }
  }
}

} // namespace

// This order must match read_model for BRep: the name line, then corners, lines, surfaces and
// blocks, then the common part.
void write_model(ModelFileWriter& writer, const BRep& model) {
  writer.keyword("name");
  writer.optional_text(model.name());
  writer.end_line();
  write_components(writer, "corners", model.corners());
  write_components(writer, "lines", model.lines());
  write_components(writer, "surfaces", model.surfaces());
  write_components(writer, "blocks", model.blocks());
  write_common(writer, model);
}

// Section files have no blocks section.
void write_model(ModelFileWriter& writer, const Section& model) {
  writer.keyword("name");
  writer.optional_text(model.name());
  writer.end_line();
  write_components(writer, "corners", model.corners());
  write_components(writer, "lines", model.lines());
  write_components(writer, "surfaces", model.surfaces());
  write_common(writer, model);
}

// Mirrors write_model; the builder edits model directly as each entry is read.
void read_model(ModelFileReader& reader, BRep& model) {
  BRepBuilder builder(model);
  reader.keyword("name");
  if (const auto name = reader.optional_text("the model name")) builder.set_name(*name);
  using B = BRepBuilder;
  // The static_cast selects the add_corner(const uuid&) overload, because the name alone also
  // refers to the id-less add_corner().
  read_components(reader, "corners", builder, static_cast<void (B::*)(const uuid&)>(&B::add_corner),
                  &B::corner_mesh, &B::set_corner_name);
  read_components(reader, "lines", builder, static_cast<void (B::*)(const uuid&)>(&B::add_line),
                  &B::line_mesh, &B::set_line_name);
  read_components(reader, "surfaces", builder,
                  static_cast<void (B::*)(const uuid&)>(&B::add_surface), &B::surface_mesh,
                  &B::set_surface_name);
  read_components(reader, "blocks", builder, static_cast<void (B::*)(const uuid&)>(&B::add_block),
                  &B::block_mesh, &B::set_block_name);
  read_common(reader, model, builder);
}

// Mirrors the Section writer, with a SectionBuilder and no blocks.
void read_model(ModelFileReader& reader, Section& model) {
  SectionBuilder builder(model);
  reader.keyword("name");
  if (const auto name = reader.optional_text("the model name")) builder.set_name(*name);
  using B = SectionBuilder;
  read_components(reader, "corners", builder, static_cast<void (B::*)(const uuid&)>(&B::add_corner),
                  &B::corner_mesh, &B::set_corner_name);
  read_components(reader, "lines", builder, static_cast<void (B::*)(const uuid&)>(&B::add_line),
                  &B::line_mesh, &B::set_line_name);
  read_components(reader, "surfaces", builder,
                  static_cast<void (B::*)(const uuid&)>(&B::add_surface), &B::surface_mesh,
                  &B::set_surface_name);
  read_common(reader, model, builder);
}

} // namespace internal

// The whole file, including the header, the model and the closing "end" line, is produced inside
// the callback given to write_file_atomically.
void save_brep(const BRep& model, std::string_view filename) {
  write_file_atomically(std::string(filename), [&model](std::ostream& stream) {
    internal::ModelFileWriter writer(stream);
    internal::write_model_header(writer, "brep");
    internal::write_model(writer, model);
    writer.keyword("end");
    writer.end_line();
  });
}

// Reads the header, then the model into a fresh BRep, and calls reader.finish before the model is
// returned to the caller.
BRep load_brep(std::string_view filename) {
  internal::ModelFileReader reader(filename, "load_brep");
  internal::read_model_header(reader, "brep");
  BRep model;
  internal::read_model(reader, model);
  reader.finish();
  return model;
}

// Same layout as save_brep, with a "section" header.
void save_section(const Section& model, std::string_view filename) {
  write_file_atomically(std::string(filename), [&model](std::ostream& stream) {
    internal::ModelFileWriter writer(stream);
    internal::write_model_header(writer, "section");
    internal::write_model(writer, model);
    writer.keyword("end");
    writer.end_line();
  });
}

// Same sequence as load_brep, with a "section" header.
Section load_section(std::string_view filename) {
  internal::ModelFileReader reader(filename, "load_section");
  internal::read_model_header(reader, "section");
  Section model;
  internal::read_model(reader, model);
  reader.finish();
  return model;
}

} // namespace velta
