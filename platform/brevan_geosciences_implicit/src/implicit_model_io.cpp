/*
 * Saves and loads implicit models, implicit sections, stratigraphic models and stratigraphic
 * sections in one text layout: header with a kind string, model, geology, implicit part, then the
 * keyword end. write_implicit and read_implicit mirror each other in writing and reading stack
 * horizons, stack units, above-relations and horizon isovalues, each block led by a named count.
 * Loading builds a separate stack and installs it through the model's builder. It turns builder
 * BrevanDataExceptions into reader.fail calls. Both sides must keep the same order of sections.
 */
#include <velta/geosciences/implicit_model_io.h>

#include <ostream>

#include <velta/basic/atomic_file.h>
#include <velta/geosciences/geology_io.h>
#include <velta/model/model_io.h>

namespace velta {
namespace {

using internal::ModelFileReader;
using internal::ModelFileWriter;

// Works for any model that exposes horizons_stack, horizons and horizon_implicit_value.
template <typename Model>
void write_implicit(ModelFileWriter& writer, const Model& model) {
  const auto& stack = model.horizons_stack();
  // One line per stack horizon: uuid, optional name, and contact type as an unsigned integer.
  writer.count("stack_horizons", stack.nb_horizons());
  for (const auto& horizon : stack.horizons()) {
    writer.id(horizon.id());
    writer.optional_text(horizon.name());
    writer.number(static_cast<std::uint64_t>(horizon.contact_type()));
    writer.end_line();
  }
  writer.count("stack_stratigraphic_units", stack.nb_stratigraphic_units());
  for (const auto& unit : stack.stratigraphic_units()) {
    writer.id(unit.id());
    writer.optional_text(unit.name());
    writer.end_line();
  }
  // Records each item that has something directly above it as a pair (upper, lower). For a horizon
  // H above a unit U, U gives (H, U). The topmost item gives none, so with only H and U there is
  // one relation.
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
  // Isovalues are collected from the model's horizons, not the stack's, and horizons without a
  // value are left out, so the count can be less than nb_horizons.
  std::vector<std::pair<uuid, double>> values;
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

// Passes builder errors to the reader, so they are reported the same way as errors in the file's
// syntax.
template <typename Call>
void checked(ModelFileReader& reader, Call call) {
  try {
    call();
  } catch (const BrevanDataException& error) {
    reader.fail(error.what());
  }
}

template <index_t dimension, typename Model, typename Builder>
void read_implicit(ModelFileReader& reader, Model& model, Builder& builder) {
  // The stack is built locally and only handed to the model after every relation is read.
  HorizonsStack<dimension> stack;
  HorizonsStackBuilder<dimension> stack_builder(stack);
  const auto nb_horizons = reader.count("stack_horizons", 3);
  for (index_t h = 0; h < nb_horizons; ++h) {
    const auto id = reader.id("a horizon uuid");
    const auto name = reader.optional_text("a horizon name");
    const auto type = reader.index("a contact type", 4);
    // Only the add is guarded. The name and contact type are then set on the same uuid.
    checked(reader, [&] { stack_builder.add_horizon(id); });
    if (name) stack_builder.set_horizon_name(id, *name);
    stack_builder.set_horizon_contact_type(
        id, static_cast<typename Horizon<dimension>::CONTACT_TYPE>(type));
  }
  const auto nb_units = reader.count("stack_stratigraphic_units", 2);
  for (index_t u = 0; u < nb_units; ++u) {
    const auto id = reader.id("a unit uuid");
    const auto name = reader.optional_text("a unit name");
    checked(reader, [&] { stack_builder.add_stratigraphic_unit(id); });
    if (name) stack_builder.set_stratigraphic_unit_name(id, *name);
  }
  const auto nb_relations = reader.count("stack_relations", 2);
  for (index_t r = 0; r < nb_relations; ++r) {
    const auto upper = reader.id("a stack item");
    const auto lower = reader.id("a stack item");
    // Reads the pair in the order write_implicit wrote it: upper first, then lower.
    checked(reader, [&] { stack_builder.set_above(upper, lower); });
  }
  // Isovalues are read after the stack is installed, and are checked by the builder against the
  // model's horizons.
  builder.set_horizons_stack(std::move(stack));
  const auto nb_values = reader.count("horizon_values", 2);
  for (index_t v = 0; v < nb_values; ++v) {
    const auto horizon = reader.id("a horizon uuid");
    const auto value = reader.finite_real("a horizon value");
    checked(reader, [&] { builder.set_horizon_implicit_value(horizon, value); });
  }
  (void)model;
}

// Sections are written in the order that load reads them; the writer works on the stream that
// write_file_atomically passes in.
template <typename Model>
void save(const Model& model, std::string_view filename, std::string_view kind) {
  write_file_atomically(std::string(filename), [&](std::ostream& stream) {
    ModelFileWriter writer(stream);
    internal::write_model_header(writer, kind);
    internal::write_model(writer, model);
    internal::write_geology(writer, model);
    write_implicit(writer, model);
    writer.keyword("end");
    writer.end_line();
  });
}

// The builder is created only after the model and geology are read, so set_horizon_implicit_value
// can find the loaded horizons. reader.finish runs last, after the implicit part.
template <typename Model, typename Builder, index_t dimension>
Model load(std::string_view filename, std::string_view kind, const char* operation) {
  ModelFileReader reader(filename, operation);
  internal::read_model_header(reader, kind);
  Model model;
  internal::read_model(reader, model);
  internal::read_geology(reader, model);
  Builder builder(model);
  read_implicit<dimension>(reader, model, builder);
  reader.finish();
  return model;
}

} // namespace

// The kind string written in the header is the one load passes to read_model_header.
void save_implicit_structural_model(const ImplicitStructuralModel& model,
                                    std::string_view filename) {
  save(model, filename, "implicit_structural_model");
}
ImplicitStructuralModel load_implicit_structural_model(std::string_view filename) {
  return load<ImplicitStructuralModel, ImplicitStructuralModelBuilder, 3>(
      filename, "implicit_structural_model", "load_implicit_structural_model");
}
void save_implicit_cross_section(const ImplicitCrossSection& model, std::string_view filename) {
  save(model, filename, "implicit_cross_section");
}
ImplicitCrossSection load_implicit_cross_section(std::string_view filename) {
  return load<ImplicitCrossSection, ImplicitCrossSectionBuilder, 2>(
      filename, "implicit_cross_section", "load_implicit_cross_section");
}
// Stratigraphic models use the same layout under their own kind string, with a 3D stack.
void save_stratigraphic_model(const StratigraphicModel& model, std::string_view filename) {
  save(model, filename, "stratigraphic_model");
}
StratigraphicModel load_stratigraphic_model(std::string_view filename) {
  return load<StratigraphicModel, StratigraphicModelBuilder, 3>(filename, "stratigraphic_model",
                                                                "load_stratigraphic_model");
}
void save_stratigraphic_section(const StratigraphicSection& model, std::string_view filename) {
  save(model, filename, "stratigraphic_section");
}
StratigraphicSection load_stratigraphic_section(std::string_view filename) {
  return load<StratigraphicSection, StratigraphicSectionBuilder, 2>(
      filename, "stratigraphic_section", "load_stratigraphic_section");
}

} // namespace velta
