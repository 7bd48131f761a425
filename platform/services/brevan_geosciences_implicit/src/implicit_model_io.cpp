/*
 * Reads and writes the implicit parts of the native model files. After the geological parts,
 * write_implicit emits the stack's horizons, units and links, then the horizon isovalues, in the
 * order read_implicit expects. read_implicit rebuilds the stack in a fresh HorizonsStack, installs
 * it through the model builder, then sets the isovalues. The internal part functions chain the
 * geological and implicit sections, and the macros at the end bind them to each file kind.
 */
#include <velta/geosciences_implicit/implicit_model_io.h>

#include <velta/geosciences_explicit/geology_io.h>
#include <velta/model/model_io.h>

namespace velta {
namespace {

using internal::ModelFileReader;
using internal::ModelFileWriter;

template <typename Model>
void write_implicit(ModelFileWriter& writer, const Model& model) {
  const auto& stack = model.horizons_stack();
  writer.count("stack_horizons", stack.nb_horizons());
  for (const auto& horizon : stack.horizons()) {
    writer.id(horizon.id());
    writer.optional_text(horizon.name());
    // The contact type is written as its integer value and cast back when read.
    writer.number(static_cast<std::uint64_t>(horizon.contact_type()));
    writer.end_line();
  }
  writer.count("stack_stratigraphic_units", stack.nb_stratigraphic_units());
  for (const auto& unit : stack.stratigraphic_units()) {
    writer.id(unit.id());
    writer.optional_text(unit.name());
    writer.end_line();
  }
  // Each link is written once, from its lower item, since an item has at most one item directly
  // above; links come out in store order.
  std::vector<std::pair<uuid, uuid>> relations;
  const auto add_relation = [&](const uuid& lower) {
    if (const auto upper = stack.above(lower)) relations.emplace_back(*upper, lower);
  };
  for (const auto& horizon : stack.horizons()) add_relation(horizon.id());
  for (const auto& unit : stack.stratigraphic_units()) add_relation(unit.id());
  writer.count("stack_relations", relations.size());
  for (const auto& [upper, lower] : relations) {
    writer.id(upper);
    writer.id(lower);
    writer.end_line();
  }
  std::vector<std::pair<uuid, double>> values;
  // Isovalues are listed for the model's horizons that have one, not for the stack's horizons.
  for (const auto& horizon : model.horizons()) {
    if (const auto value = model.horizon_implicit_value(horizon)) {
      values.emplace_back(horizon.id(), *value);
    }
  }
  writer.count("horizon_values", values.size());
  for (const auto& [horizon, value] : values) {
    writer.id(horizon);
    writer.number(value);
    writer.end_line();
  }
}

// Horizons and units are read before the links because set_above requires both items to exist; for
// the same reason, names are set after each add.
template <index_t dimension>
void read_implicit(ModelFileReader& reader, ImplicitGeologicalModelBuilder<dimension>& builder) {
  HorizonsStack<dimension> stack;
  HorizonsStackBuilder<dimension> stack_builder(stack);
  const auto nb_horizons = reader.count("stack_horizons", 3);
  for (index_t h = 0; h < nb_horizons; ++h) {
    const auto id = reader.id("a horizon uuid");
    const auto name = reader.optional_text("a horizon name");
    const auto type = reader.index("a contact type", 4);
    reader.checked([&] { stack_builder.add_horizon(id); });
    if (name) stack_builder.set_horizon_name(id, *name);
    stack_builder.set_horizon_contact_type(
        id, static_cast<typename Horizon<dimension>::CONTACT_TYPE>(type));
  }
  const auto nb_units = reader.count("stack_stratigraphic_units", 2);
  for (index_t u = 0; u < nb_units; ++u) {
    const auto id = reader.id("a unit uuid");
    const auto name = reader.optional_text("a unit name");
    reader.checked([&] { stack_builder.add_stratigraphic_unit(id); });
    if (name) stack_builder.set_stratigraphic_unit_name(id, *name);
  }
  const auto nb_relations = reader.count("stack_relations", 2);
  for (index_t r = 0; r < nb_relations; ++r) {
    const auto upper = reader.id("a stack item");
    const auto lower = reader.id("a stack item");
    // Links are replayed in file order with set_above, so a later link to the same item replaces
    // an earlier one.
    reader.checked([&] { stack_builder.set_above(upper, lower); });
  }
  builder.set_horizons_stack(std::move(stack));
  const auto nb_values = reader.count("horizon_values", 2);
  for (index_t v = 0; v < nb_values; ++v) {
    const auto horizon = reader.id("a horizon uuid");
    const auto value = reader.finite_real("a horizon value");
    // A uuid unknown to the model makes the builder throw inside reader.checked.
    reader.checked([&] { builder.set_horizon_implicit_value(horizon, value); });
  }
}

} // namespace

namespace internal {
// What an implicit model file holds between the header and "end": the parts of its
// geological model, then the stack and the horizon isovalues (see save_model_file).
template <index_t dimension>
void write_model_file_parts(ModelFileWriter& writer,
                            const ImplicitGeologicalModel<dimension>& model) {
  using Geological = typename ImplicitGeologicalModel<dimension>::Geological;
  // The cast picks the geological overload, so the geological sections come first, in the order
  // they are read back.
  write_model_file_parts(writer, static_cast<const Geological&>(model));
  write_implicit(writer, model);
}
template <index_t dimension>
void read_model_file_parts(ModelFileReader& reader, ImplicitGeologicalModel<dimension>& model) {
  using Geological = typename ImplicitGeologicalModel<dimension>::Geological;
  // The geological parts are read first, so the model's horizons exist when
  // set_horizon_implicit_value checks them.
  read_model_file_parts(reader, static_cast<Geological&>(model));
  ImplicitGeologicalModelBuilder<dimension> builder(model);
  read_implicit<dimension>(reader, builder);
}
} // namespace internal

// One save and load pair per file kind, named as declared in implicit_model_io.h.
VELTA_MODEL_FILE_FUNCTIONS(ImplicitStructuralModel, implicit_structural_model)
VELTA_MODEL_FILE_FUNCTIONS(ImplicitCrossSection, implicit_cross_section)
VELTA_MODEL_FILE_FUNCTIONS(StratigraphicModel, stratigraphic_model)
VELTA_MODEL_FILE_FUNCTIONS(StratigraphicSection, stratigraphic_section)

} // namespace velta
