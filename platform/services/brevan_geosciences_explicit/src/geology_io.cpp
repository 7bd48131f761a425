/*
 * Writes and reads the geology part of structural model and cross-section files, after the base
 * model parts. Four sections come in a fixed order: faults, horizons, fault_blocks,
 * stratigraphic_units. Each item is written as its id, an optional name, a type number for faults
 * and horizons only, and then its component count and ids. Reading follows the same order and
 * rebuilds the items through the dimension's builder, so the builder's uuid and membership checks
 * apply to file data too.
 */
#include <velta/geosciences_explicit/geology_io.h>

#include <type_traits>

#include <velta/geosciences_explicit/cross_section_builder.h>
#include <velta/geosciences_explicit/structural_model_builder.h>
#include <velta/model/model_io.h>

namespace velta {
namespace internal {
namespace {

// Writes a counted section with one line per item: id, optional name, whatever extra writes (a
// type number or nothing), then the component count and ids. read_items expects exactly this field
// order.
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

template <index_t dimension>
void write_geology(ModelFileWriter& writer, const GeologicalModel<dimension>& model) {
  // Fault blocks and units write no type, which matches with_type being false when they are read.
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

// Reads one item section; `add(id, type)` creates the item (of that fault or contact type
// when `with_type`), `set_name(id, name)` names it and `add_member(component, id)` puts a
// component in it.
template <typename Add, typename SetName, typename AddMember>
void read_items(ModelFileReader& reader, std::string_view section, bool with_type, Add add,
                SetName set_name, AddMember add_member) {
  const auto nb = reader.count(section, 3);
  for (index_t i = 0; i < nb; ++i) {
    const auto id = reader.id("an item uuid");
    const auto name = reader.optional_text("an item name");
    // Without a type field nothing is read and 0 is passed on; the fault block and unit adders
    // ignore it.
    const index_t type = with_type ? reader.index("an item type", 6) : 0;
    // The item is created before it is named and before its members are read, since both of those
    // steps need it to exist.
    reader.checked([&] { add(id, type); });
    if (name) set_name(id, *name);
    const auto nb_members = reader.count("", 1);
    for (index_t m = 0; m < nb_members; ++m) {
      const auto component = reader.id("an item component");
      // Each listed component is joined to the item through the dimension's member function, which
      // checks that both exist.
      reader.checked([&] { add_member(component, id); });
    }
  }
}

// Reads the geology with `builder`; the member functions put a component in an item of each
// kind (their names tell the components of the dimension).
template <index_t dimension, typename Builder>
void read_geology(ModelFileReader& reader, Builder& builder,
                  void (Builder::*add_in_fault)(const uuid&, const uuid&),
                  void (Builder::*add_in_horizon)(const uuid&, const uuid&),
                  void (Builder::*add_in_fault_block)(const uuid&, const uuid&),
                  void (Builder::*add_in_unit)(const uuid&, const uuid&)) {
  using FaultType = typename Fault<dimension>::FAULT_TYPE;
  using ContactType = typename Horizon<dimension>::CONTACT_TYPE;
  // Sections are read in the same order write_geology writes them.
  read_items(
      reader, "faults", true,
      [&](const uuid& id, index_t type) {
        // Fault types 0 to 5 pass this check, and contact types 0 to 3 pass the one below; the
        // number is then cast to the enum.
        if (type > 5) reader.fail("unknown fault type ", type, ".");
        // A fault is created and then typed in two calls, whereas a horizon takes its type in one
        // add_horizon overload.
        builder.add_fault(id);
        builder.set_fault_type(id, static_cast<FaultType>(type));
      },
      [&](const uuid& id, std::string_view name) { builder.set_fault_name(id, name); },
      [&](const uuid& c, const uuid& id) { (builder.*add_in_fault)(c, id); });
  read_items(
      reader, "horizons", true,
      [&](const uuid& id, index_t type) {
        if (type > 3) reader.fail("unknown contact type ", type, ".");
        builder.add_horizon(id, static_cast<ContactType>(type));
      },
      [&](const uuid& id, std::string_view name) { builder.set_horizon_name(id, name); },
      [&](const uuid& c, const uuid& id) { (builder.*add_in_horizon)(c, id); });
  read_items(
      reader, "fault_blocks", false, [&](const uuid& id, index_t) { builder.add_fault_block(id); },
      [&](const uuid& id, std::string_view name) { builder.set_fault_block_name(id, name); },
      [&](const uuid& c, const uuid& id) { (builder.*add_in_fault_block)(c, id); });
  read_items(
      reader, "stratigraphic_units", false,
      [&](const uuid& id, index_t) { builder.add_stratigraphic_unit(id); },
      [&](const uuid& id, std::string_view name) { builder.set_stratigraphic_unit_name(id, name); },
      [&](const uuid& c, const uuid& id) { (builder.*add_in_unit)(c, id); });
}

template <index_t dimension>
void write_geological_model(ModelFileWriter& writer, const GeologicalModel<dimension>& model) {
  using Model = typename GeologicalModel<dimension>::Model;
  // Base model parts come first, so when a file is read, the components exist before the geology
  // refers to them.
  write_model_file_parts(writer, static_cast<const Model&>(model));
  write_geology(writer, model);
}

template <typename Builder, typename Geological>
void read_geological_model(ModelFileReader& reader, Geological& model) {
  read_model_file_parts(reader, static_cast<typename Geological::Model&>(model));
  // The builder is made only after the base parts are read, and it adds items straight into the
  // model's geology.
  Builder builder(model);
  // A structural model joins surfaces and blocks to its items; any other model, a cross section,
  // joins lines and surfaces.
  if constexpr (std::is_same_v<Geological, StructuralModel>) {
    read_geology<3>(reader, builder, &Builder::add_surface_in_fault,
                    &Builder::add_surface_in_horizon, &Builder::add_block_in_fault_block,
                    &Builder::add_block_in_stratigraphic_unit);
  } else {
    read_geology<2>(reader, builder, &Builder::add_line_in_fault, &Builder::add_line_in_horizon,
                    &Builder::add_surface_in_fault_block,
                    &Builder::add_surface_in_stratigraphic_unit);
  }
}

} // namespace

// One write and one read overload per model type, each delegating to the shared templates.
void write_model_file_parts(ModelFileWriter& writer, const StructuralModel& model) {
  write_geological_model(writer, model);
}
void read_model_file_parts(ModelFileReader& reader, StructuralModel& model) {
  read_geological_model<StructuralModelBuilder>(reader, model);
}
void write_model_file_parts(ModelFileWriter& writer, const CrossSection& model) {
  write_geological_model(writer, model);
}
void read_model_file_parts(ModelFileReader& reader, CrossSection& model) {
  read_geological_model<CrossSectionBuilder>(reader, model);
}

} // namespace internal

VELTA_MODEL_FILE_FUNCTIONS(StructuralModel, structural_model)
VELTA_MODEL_FILE_FUNCTIONS(CrossSection, cross_section)

} // namespace velta
