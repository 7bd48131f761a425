/*
 * Saves and loads structural models and cross sections as a header, the model itself, four geology
 * sections and an end keyword. Writing goes through write_file_atomically, so a failed save leaves
 * any earlier file in place. Reading builds the model first and the geology afterwards through the
 * model's builder, because every member must name a component that already exists. The sections
 * are written and read in one fixed order: faults, horizons, fault blocks, stratigraphic units.
 */
#include <velta/geosciences/geology_io.h>

#include <ostream>

#include <velta/basic/atomic_file.h>
#include <velta/geosciences/cross_section_builder.h>
#include <velta/geosciences/structural_model_builder.h>
#include <velta/model/model_io.h>

namespace velta {
namespace internal {
namespace {

// Each item is one line: uuid, optional name, whatever `extra` writes, member count, then the
// member uuids. For example, a fault of type 2 with surfaces A and B gives its uuid, its name, 2,
// then 2, A and B.
template <typename Range, typename Members, typename Extra>
void write_items(ModelFileWriter& writer, std::string_view section, const Range& items,
                 Members members, Extra extra) {
  writer.count(section, items.size());
  for (const auto& item : items) {
    writer.id(item.id());
    writer.optional_text(item.name());
    extra(item);
    const auto components = members(item);
    writer.number(static_cast<std::uint64_t>(components.size()));
    for (const auto& component : components) writer.id(component.id());
    writer.end_line();
  }
}

template <typename Model>
void write_geology_of(ModelFileWriter& writer, const Model& model) {
  // Fault blocks and stratigraphic units carry no type, so nothing is written between the name and
  // the member count; read_items matches this with with_type false.
  const auto none = [](const auto&) {};
  write_items(
      writer, "faults", model.faults(), [&](const auto& item) { return model.fault_items(item); },
      [&](const auto& item) { writer.number(static_cast<std::uint64_t>(item.fault_type())); });
  write_items(
      writer, "horizons", model.horizons(),
      [&](const auto& item) { return model.horizon_items(item); },
      [&](const auto& item) { writer.number(static_cast<std::uint64_t>(item.contact_type())); });
  write_items(
      writer, "fault_blocks", model.fault_blocks(),
      [&](const auto& item) { return model.fault_block_items(item); }, none);
  write_items(
      writer, "stratigraphic_units", model.stratigraphic_units(),
      [&](const auto& item) { return model.stratigraphic_unit_items(item); }, none);
}

// A builder's BrevanDataException is handed to the reader's fail with its message, so refusals
// during loading are reported through the reader.
template <typename Call>
void checked(ModelFileReader& reader, Call call) {
  try {
    call();
  } catch (const BrevanDataException& error) {
    reader.fail(error.what());
  }
}

// Reads one item section; `add(id, extra)` creates the item, `add_member(component, id)`
// puts a component in it.
template <typename Builder, typename Add, typename AddMember>
void read_items(ModelFileReader& reader, std::string_view section, bool with_type, Builder& builder,
                Add add, AddMember add_member) {
  const auto nb = reader.count(section, 3);
  for (index_t i = 0; i < nb; ++i) {
    const auto id = reader.id("an item uuid");
    const auto name = reader.optional_text("an item name");
    // The type is read only for the sections that wrote one; other items take 0, which their add
    // ignores.
    const index_t type = with_type ? reader.index("an item type", 6) : 0;
    // The item is created before its name and members are set, because naming and linking both
    // refuse an unknown item uuid.
    checked(reader, [&] { add(id, type); });
    // The name is set only when the file carries one.
    if (name) builder.set_component_name_of_item(id, *name);
    const auto nb_members = reader.count("", 1);
    for (index_t m = 0; m < nb_members; ++m) {
      const auto component = reader.id("an item component");
      // Members are added in file order, which is the order they were written in, so each item's
      // member order survives a save and a load.
      checked(reader, [&] { add_member(component, id); });
    }
  }
}

// Gives read_items one way to name any item.
template <typename Builder, typename Model>
struct NamingBuilder {
  Builder& builder;
  const Model& model;
  // Picks the setter by the kind the uuid is already registered as. A uuid found in none of the
  // first three kinds goes to the stratigraphic unit setter.
  void set_component_name_of_item(const uuid& id, std::string_view name) {
    if (model.has_fault(id))
      builder.set_fault_name(id, name);
    else if (model.has_horizon(id))
      builder.set_horizon_name(id, name);
    else if (model.has_fault_block(id))
      builder.set_fault_block_name(id, name);
    else
      builder.set_stratigraphic_unit_name(id, name);
  }
};

} // namespace

void write_geology(ModelFileWriter& writer, const StructuralModel& model) {
  write_geology_of(writer, model);
}
void write_geology(ModelFileWriter& writer, const CrossSection& model) {
  write_geology_of(writer, model);
}

void read_geology(ModelFileReader& reader, StructuralModel& model) {
  StructuralModelBuilder builder(model);
  NamingBuilder<StructuralModelBuilder, StructuralModel> naming{builder, model};
  read_items(
      reader, "faults", true, naming,
      [&](const uuid& id, index_t type) {
        // Fault types above 5 are reported through reader.fail before the fault is added.
        if (type > 5) reader.fail("unknown fault type ", type, ".");
        builder.add_fault(id);
        builder.set_fault_type(id, static_cast<Fault3D::FAULT_TYPE>(type));
      },
      [&](const uuid& c, const uuid& id) { builder.add_surface_in_fault(c, id); });
  read_items(
      reader, "horizons", true, naming,
      [&](const uuid& id, index_t type) {
        // Contact types are accepted from 0 to 3.
        if (type > 3) reader.fail("unknown contact type ", type, ".");
        builder.add_horizon(id, static_cast<Horizon3D::CONTACT_TYPE>(type));
      },
      [&](const uuid& c, const uuid& id) { builder.add_surface_in_horizon(c, id); });
  read_items(
      reader, "fault_blocks", false, naming,
      [&](const uuid& id, index_t) { builder.add_fault_block(id); },
      [&](const uuid& c, const uuid& id) { builder.add_block_in_fault_block(c, id); });
  read_items(
      reader, "stratigraphic_units", false, naming,
      [&](const uuid& id, index_t) { builder.add_stratigraphic_unit(id); },
      [&](const uuid& c, const uuid& id) { builder.add_block_in_stratigraphic_unit(c, id); });
}

// Same sequence as for structural models, with lines in faults and horizons, and surfaces in fault
// blocks and stratigraphic units.
void read_geology(ModelFileReader& reader, CrossSection& model) {
  CrossSectionBuilder builder(model);
  NamingBuilder<CrossSectionBuilder, CrossSection> naming{builder, model};
  read_items(
      reader, "faults", true, naming,
      [&](const uuid& id, index_t type) {
        if (type > 5) reader.fail("unknown fault type ", type, ".");
        builder.add_fault(id);
        builder.set_fault_type(id, static_cast<Fault2D::FAULT_TYPE>(type));
      },
      [&](const uuid& c, const uuid& id) { builder.add_line_in_fault(c, id); });
  read_items(
      reader, "horizons", true, naming,
      [&](const uuid& id, index_t type) {
        if (type > 3) reader.fail("unknown contact type ", type, ".");
        builder.add_horizon(id, static_cast<Horizon2D::CONTACT_TYPE>(type));
      },
      [&](const uuid& c, const uuid& id) { builder.add_line_in_horizon(c, id); });
  read_items(
      reader, "fault_blocks", false, naming,
      [&](const uuid& id, index_t) { builder.add_fault_block(id); },
      [&](const uuid& c, const uuid& id) { builder.add_surface_in_fault_block(c, id); });
  read_items(
      reader, "stratigraphic_units", false, naming,
      [&](const uuid& id, index_t) { builder.add_stratigraphic_unit(id); },
      [&](const uuid& c, const uuid& id) { builder.add_surface_in_stratigraphic_unit(c, id); });
}

} // namespace internal

// The whole file is produced inside the callback, so an exception while writing leaves the target
// file untouched.
void save_structural_model(const StructuralModel& model, std::string_view filename) {
  write_file_atomically(std::string(filename), [&model](std::ostream& stream) {
    internal::ModelFileWriter writer(stream);
    internal::write_model_header(writer, "structural_model");
    internal::write_model(writer, model);
    internal::write_geology(writer, model);
    writer.keyword("end");
    writer.end_line();
  });
}

// read_model runs before read_geology so that members can refer to components; finish is called
// last.
StructuralModel load_structural_model(std::string_view filename) {
  internal::ModelFileReader reader(filename, "load_structural_model");
  internal::read_model_header(reader, "structural_model");
  StructuralModel model;
  internal::read_model(reader, model);
  internal::read_geology(reader, model);
  reader.finish();
  return model;
}

void save_cross_section(const CrossSection& model, std::string_view filename) {
  write_file_atomically(std::string(filename), [&model](std::ostream& stream) {
    internal::ModelFileWriter writer(stream);
    internal::write_model_header(writer, "cross_section");
    internal::write_model(writer, model);
    internal::write_geology(writer, model);
    writer.keyword("end");
    writer.end_line();
  });
}

CrossSection load_cross_section(std::string_view filename) {
  internal::ModelFileReader reader(filename, "load_cross_section");
  internal::read_model_header(reader, "cross_section");
  CrossSection model;
  internal::read_model(reader, model);
  internal::read_geology(reader, model);
  reader.finish();
  return model;
}

} // namespace velta
