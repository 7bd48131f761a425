/*
 * Turns a structural model and a horizons stack into an implicit structural model by inserting
 * each horizon as an isosurface of a scalar function carried by the block meshes. Settings are
 * stored until build. build repairs and checks the stack, gives units lacking a function the
 * function of the horizon under them, and shifts each function's values so that all functions form
 * one monotone scale along the stack. A clone of the model then receives the isosurfaces. Its
 * blocks go to units by the side of each horizon they lie on, faults and fault blocks follow
 * through the insertion mappings, and new surfaces join horizons. ShiftedValues puts the input
 * values back if any step fails.
 */
#include <velta/implicit/workflows/implicit_model/implicit_model_from_structural_model.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/strings/str_cat.h>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/brevan_exception.h>
#include <velta/explicit_brep/brep_volumic_inserter.h>
#include <velta/model/model_mesh_queries.h>

#include "implicit_model/horizon_checks.h"
#include "implicit_model/model_cleanup.h"
#include "implicit_model/ordered_table.h"

namespace velta {
namespace {

// Workflow name in every check message this stage throws.
constexpr const char* BUILD = "ImplicitModelFromStructuralModel::build";

using HorizonEntry = std::pair<std::string, double>;

std::string item_name(const ModelComponent& item) {
  const auto name = item.name();
  return name ? std::string(*name) : item.id().string();
}

// The attribute values changed by the function stacking, to put them back on failure.
class ShiftedValues {
public:
  ShiftedValues() = default;
  ShiftedValues(const ShiftedValues&) = delete;
  ShiftedValues& operator=(const ShiftedValues&) = delete;

  // Creates the attribute filled with NaN when absent; a NaN value stays NaN after the offset.
  void shift(const TetrahedralSolid<3>& mesh, const std::string& function, double offset) {
    auto values = mesh.vertex_attribute_manager().find_or_create_attribute<VariableAttribute>(
        function, std::numeric_limits<double>::quiet_NaN());
    std::vector<double> saved(mesh.nb_vertices());
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      saved[v] = values->value(v);
      values->set_value(v, saved[v] + offset);
    }
    saved_.emplace_back(std::move(values), std::move(saved));
  }

  void restore() {
    // Writes back every saved value, per attribute, in the order the shifts were made.
    for (auto& [values, saved] : saved_) {
      for (index_t v = 0; v < saved.size(); ++v) values->set_value(v, saved[v]);
    }
    saved_.clear();
  }

  // Drops the saved values, so the shifted values stay on the input meshes.
  void keep() { saved_.clear(); }

private:
  // One entry per shift call: the attribute and its per-vertex values before the offset.
  std::vector<std::pair<std::shared_ptr<VariableAttribute<double>>, std::vector<double>>> saved_;
};

} // namespace

struct ImplicitModelFromStructuralModel::Impl {
  Impl(const StructuralModel& input, HorizonsStack<3>&& horizons_stack)
      : model(input), stack(std::move(horizons_stack)) {}

  // Every public method calls this first: after build the stack belongs to the result and this
  // object holds a moved-from stack.
  void check_not_built(const char* function) const {
    if (built) {
      throw BrevanException(absl::StrCat("[ImplicitModelFromStructuralModel::", function,
                                         "] The model has already been built: the horizons "
                                         "stack belongs to it."));
    }
  }

  // The functions in bottom-to-top order of first use, giving units without a function of
  // their own the function of the horizon under them.
  std::vector<std::string> scalar_function_names() {
    std::vector<std::string> functions;
    // Throws at the first horizon without settings, so afterwards every horizon has one. E.g. H1
    // on f, H2 on g, H3 on f gives {f, g}.
    for (const auto& horizon : stack.bottom_to_top_horizons()) {
      const auto* entry = horizons.find(horizon.id());
      if (entry == nullptr) {
        throw BrevanDataException(absl::StrCat(
            "[ImplicitModelFromStructuralModel::scalar_function_names] No implicit function was "
            "defined for Horizon '",
            item_name(horizon), "' with uuid ", horizon.id().string()));
      }
      const auto& function = entry->first;
      // The unit above exists because check_stack_shape has already run.
      units.insert(stack.above(horizon.id()).value(), function);
      if (std::find(functions.begin(), functions.end(), function) == functions.end()) {
        functions.push_back(function);
      }
    }
    const uuid bottom = stack.bottom_horizon().value();
    // functions is not empty, since the shape check requires at least one horizon.
    units.insert(stack.under(bottom).value(), functions.front());
    return functions;
  }

  const StructuralModel& model;
  HorizonsStack<3> stack;
  internal::OrderedTable<HorizonEntry> horizons;
  internal::OrderedTable<std::string> units;
  bool built = false;
};

ImplicitModelFromStructuralModel::ImplicitModelFromStructuralModel(const StructuralModel& model,
                                                                   HorizonsStack<3>&& stack)
    : impl_(std::make_unique<Impl>(model, std::move(stack))) {}

ImplicitModelFromStructuralModel::~ImplicitModelFromStructuralModel() = default;
ImplicitModelFromStructuralModel::ImplicitModelFromStructuralModel(
    ImplicitModelFromStructuralModel&&) noexcept = default;
ImplicitModelFromStructuralModel&
ImplicitModelFromStructuralModel::operator=(ImplicitModelFromStructuralModel&&) noexcept = default;

void ImplicitModelFromStructuralModel::set_horizon_scalar_function_and_isovalue(
    const Horizon<3>& horizon, std::string_view function_name, double isovalue) {
  impl_->check_not_built("set_horizon_scalar_function_and_isovalue");
  if (!impl_->stack.has_horizon(horizon.id())) {
    throw BrevanDataException(absl::StrCat(
        "[ImplicitModelFromStructuralModel::set_horizon_scalar_function_and_isovalue] Horizon '",
        item_name(horizon), "' with uuid ", horizon.id().string(),
        " is not in the horizons stack."));
  }
  if (!std::isfinite(isovalue)) {
    throw BrevanDataException(absl::StrCat(
        "[ImplicitModelFromStructuralModel::set_horizon_scalar_function_and_isovalue] The "
        "isovalue of Horizon '",
        item_name(horizon), "' is not finite."));
  }
  impl_->horizons.insert(horizon.id(), HorizonEntry{std::string(function_name), isovalue});
}

void ImplicitModelFromStructuralModel::set_stratigraphic_unit_scalar_function(
    const StratigraphicUnit<3>& unit, std::string_view function_name) {
  impl_->check_not_built("set_stratigraphic_unit_scalar_function");
  if (!impl_->stack.has_stratigraphic_unit(unit.id())) {
    throw BrevanDataException(absl::StrCat(
        "[ImplicitModelFromStructuralModel::set_stratigraphic_unit_scalar_function] "
        "StratigraphicUnit '",
        item_name(unit), "' with uuid ", unit.id().string(), " is not in the horizons stack."));
  }
  impl_->units.insert(unit.id(), std::string(function_name));
}

const HorizonsStack<3>& ImplicitModelFromStructuralModel::horizons_stack() const {
  impl_->check_not_built("horizons_stack");
  return impl_->stack;
}

std::tuple<ImplicitStructuralModel, BRepMappings> ImplicitModelFromStructuralModel::build() {
  auto& impl = *impl_;
  impl.check_not_built("build");
  const StructuralModel& input = impl.model;
  auto& stack = impl.stack;
  {
    HorizonsStackBuilder<3> stack_builder(stack);
    detail::repair_horizon_stack_if_possible(stack, stack_builder);
  }
  internal::check_stack_shape(BUILD, stack);
  // Runs before check_horizons, so the check sees the unit functions filled in here.
  const auto functions = impl.scalar_function_names();
  std::vector<const SolidMesh<3>*> meshes;
  for (const auto& block : input.blocks()) meshes.push_back(&block.get_mesh());
  const auto checked = internal::check_horizons(BUILD, stack, impl.horizons, impl.units, meshes);
  const auto& ranges = checked.ranges;
  const bool increasing = checked.increasing;

  // Stacking: each function's range starts where the previous one's ends, in the direction
  // of the stack, so that the implicit value runs monotonically through it.
  absl::flat_hash_map<std::string, double> offsets;
  // The lowest function keeps its values; each next one is offset to start where the previous
  // ends.
  offsets.emplace(functions.front(), 0.);
  for (index_t k = 1; k < functions.size(); ++k) {
    const auto& previous = ranges.at(functions[k - 1]);
    const auto& current = ranges.at(functions[k]);
    const double previous_offset = offsets.at(functions[k - 1]);
    // E.g. increasing, f on [0, 10] and g on [-5, 5]: g gets 0 + 10 - (-5) = 15 and spans [10,
    // 20]; decreasing, g gets 0 + 0 - 5 = -5 and spans [-10, 0].
    offsets.emplace(functions[k], increasing ? previous_offset + previous.max - current.min
                                             : previous_offset + previous.min - current.max);
  }
  absl::flat_hash_map<uuid, HorizonEntry> shifted;
  for (const auto& horizon : stack.horizons()) {
    const auto* entry = impl.horizons.find(horizon.id());
    // scalar_function_names has thrown for any horizon without settings, so the default entry is
    // not reached.
    HorizonEntry value = entry != nullptr ? *entry : HorizonEntry{};
    value.second += offsets.at(value.first);
    shifted.emplace(horizon.id(), std::move(value));
  }

  ShiftedValues shift;
  // Covers every step from the first shift on, so any failure restores the input values before
  // rethrowing.
  try {
    for (const auto& block : input.blocks()) {
      const auto& mesh = block.get_mesh();
      for (const auto& function : functions) {
        const double offset = offsets.at(function);
        // The lowest function, offset 0, and meshes that do not carry a function are left alone.
        if (offset == 0. || !mesh.vertex_attribute_manager().attribute_exists(function)) continue;
        mesh.vertex_attribute_manager().find_attribute<double>(function);
        shift.shift(mesh, function, offset);
      }
    }

    // The insertion edits a clone; the input model changes only by the shifted attribute values.
    BRep explicit_model = static_cast<const BRep&>(input).clone();
    BRepVolumicInserter inserter(explicit_model);
    for (const auto& id : impl.horizons.keys()) {
      const auto& entry = shifted.at(id);
      // Each horizon adds one isovalue on its function, already on the shared stacked scale.
      inserter.add_scalar_isovalues(entry.first, {entry.second});
    }
    BRepMappings mappings = inserter.build();
    internal::tidy_inserted_model(explicit_model, mappings, BUILD);

    ImplicitStructuralModel result{StructuralModel{std::move(explicit_model)}};
    ImplicitStructuralModelBuilder builder(result);
    const auto& block_mapping = mappings.at("Block");
    const auto& surface_mapping = mappings.at("Surface");

    // Unit distribution. Blocks that the insertion left whole are placed too: they belong to
    // a unit as much as the pieces of a split block do.
    internal::OrderedTable<std::vector<uuid>> distribution;
    // Each input block maps to its pieces, or to itself when the insertion left it whole.
    for (const auto& input_block : block_mapping.inputs()) {
      const auto& new_blocks = block_mapping.in2out(input_block);
      absl::flat_hash_set<uuid> assigned;
      // Walks the horizons bottom to top; a piece goes to the unit under the first horizon it lies
      // strictly below.
      auto horizon = stack.bottom_horizon();
      while (horizon) {
        const auto& [function, isovalue] = shifted.at(*horizon);
        const uuid unit = stack.under(*horizon).value();
        const double tolerance = ranges.at(function).tolerance();
        for (const auto& new_block : new_blocks) {
          // A side of 0 or 1 means on or above the horizon, so the piece waits for a higher one.
          if (assigned.contains(new_block) ||
              internal::block_side(result.block(new_block).get_mesh(), function, isovalue,
                                   tolerance, increasing) >= 0) {
            continue;
          }
          distribution.find_or_insert(unit).push_back(new_block);
          assigned.insert(new_block);
        }
        const auto unit_above = stack.above(*horizon);
        // The next horizon is the one above the unit above; it is nullopt past the top.
        horizon = unit_above ? stack.above(*unit_above) : std::nullopt;
      }
      // Pieces below no horizon lie above them all. E.g. isovalues 10 and 20, increasing: a piece
      // on [12, 18] goes under the second horizon, and one on [22, 30] goes to the top unit.
      const uuid top_unit = stack.above(stack.top_horizon().value()).value();
      for (const auto& new_block : new_blocks) {
        if (!assigned.contains(new_block))
          distribution.find_or_insert(top_unit).push_back(new_block);
      }
    }

    // The stack now belongs to the result; the flag makes later calls throw even if a step below
    // fails.
    builder.set_horizons_stack(std::move(stack));
    impl.built = true;
    const auto& result_stack = result.horizons_stack();

    for (const auto& fault : input.faults()) {
      const uuid id;
      for (const auto& surface : input.fault_items(fault)) {
        // Each fault surface must have been mapped by the insertion, or the build fails and
        // restores.
        if (!surface_mapping.has_mapping_input(surface.id())) {
          throw BrevanException("[create_faults] Could not find a mapping between initial model "
                                "fault surface and surface in model with explicited erosions.");
        }
        // The fault is created on its first surface, so a fault without surfaces is not carried
        // over.
        if (!result.has_fault(id)) {
          builder.add_fault(id);
          if (const auto name = fault.name()) builder.set_fault_name(id, *name);
          builder.set_fault_type(id, fault.fault_type());
        }
        for (const auto& new_surface : surface_mapping.in2out(surface.id())) {
          builder.add_surface_in_fault(new_surface, id);
        }
      }
    }
    for (const auto& fault_block : input.fault_blocks()) {
      const uuid id;
      for (const auto& block : input.fault_block_items(fault_block)) {
        // Each fault-block block must have been mapped too.
        if (!block_mapping.has_mapping_input(block.id())) {
          throw BrevanException("[create_faults] Could not find a mapping between initial model "
                                "fault block and block in model with explicited erosions.");
        }
        if (!result.has_fault_block(id)) {
          builder.add_fault_block(id);
          if (const auto name = fault_block.name()) builder.set_fault_block_name(id, *name);
        }
        for (const auto& new_block : block_mapping.in2out(block.id())) {
          builder.add_block_in_fault_block(new_block, id);
        }
      }
    }

    // Only units that received a block are added to the model.
    for (const auto& unit_id : distribution.keys()) {
      const auto& unit = result_stack.stratigraphic_unit(unit_id);
      builder.add_stratigraphic_unit(unit_id);
      if (const auto name = unit.name()) builder.set_stratigraphic_unit_name(unit_id, *name);
      // Every unit in the distribution has a function, since scalar_function_names gave one to
      // each unit.
      const auto& function = impl.units.at(unit_id);
      for (const auto& block_id : *distribution.find(unit_id)) {
        builder.add_block_in_stratigraphic_unit(block_id, unit_id);
        const auto& mesh = result.block(block_id).get_mesh();
        // The unit function's values, already shifted, become the implicit values of the block's
        // vertices.
        const auto values = mesh.vertex_attribute_manager().find_attribute<double>(function);
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
          builder.set_implicit_value(block_id, v, values->value(v));
        }
      }
    }

    for (const auto& horizon : result_stack.horizons()) {
      builder.add_horizon(horizon.id(), horizon.contact_type());
      if (const auto name = horizon.name()) builder.set_horizon_name(horizon.id(), *name);
      // A horizon's implicit value is its shifted isovalue, on the same scale as the block values.
      builder.set_horizon_implicit_value(horizon.id(), shifted.at(horizon.id()).second);
    }

    // Surfaces made by the insertion join the horizon whose isovalue the implicit values of a
    // neighbouring block hold on them, or else the horizon between the units on both sides.
    std::vector<uuid> inserted;
    for (const auto& surface : result.surfaces()) {
      // No mapping output means the surface did not come from an input surface; empty surfaces are
      // skipped.
      if (!surface_mapping.has_mapping_output(surface.id()) &&
          surface.get_mesh().nb_polygons() > 0) {
        inserted.push_back(surface.id());
      }
    }
    for (const auto& surface_id : inserted) {
      const auto& surface = result.surface(surface_id);
      const auto facets = detail::block_component_mesh_polygons(
          result, polygon_unique_vertices(result, surface, 0));
      // Only surfaces between exactly two blocks are considered, judged from the vertices of the
      // first polygon.
      if (facets.size() != 2) continue;
      std::vector<uuid> candidates;
      for (const auto& [block_id, block_facets] : facets) {
        const auto& block = result.block(block_id);
        const auto vertices = block.get_mesh().polyhedron_facet_vertices(block_facets.front());
        const double value = result.implicit_value(block, vertices.front());
        bool constant = true;
        for (const index_t v : vertices)
          constant = constant && result.implicit_value(block, v) == value;
        // Only one facet per side is checked; a facet whose values differ cannot lie on an
        // isovalue.
        if (!constant) continue;
        for (const auto& horizon_id : impl.horizons.keys()) {
          // Values are compared exactly, so a horizon matches only when the facet holds its
          // shifted isovalue unchanged.
          if (!shifted.contains(horizon_id) || shifted.at(horizon_id).second != value) continue;
          // Both sides must name the same horizon.
          if (!candidates.empty() && candidates.back() != horizon_id) {
            throw BrevanException(
                "[ImplicitStructuralModelHorizonExpliciter::rebuild_geological_info_on_inserted_"
                "horizons] Found an explicited surface part of two different horizons.");
          }
          candidates.push_back(horizon_id);
          break;
        }
      }
      if (!candidates.empty()) {
        builder.add_surface_in_horizon(surface_id, candidates.front());
        continue;
      }
      const auto units0 = result.block_stratigraphic_units(facets[0].first);
      const auto units1 = result.block_stratigraphic_units(facets[1].first);
      // Without a unit on each side there is no horizon to infer, and the surface stays
      // unassigned.
      if (units0.begin() == units0.end() || units1.begin() == units1.end()) continue;
      const uuid u0 = units0.begin()->id();
      const uuid u1 = units1.begin()->id();
      const auto above0 = result_stack.above(u0);
      const auto above1 = result_stack.above(u1);
      // Uses the first unit of each block: if the unit above u0's horizon is u1, the surface is
      // that horizon, or the reverse.
      if (above0 && above0 == result_stack.under(u1)) {
        builder.add_surface_in_horizon(surface_id, *above0);
      } else if (above1 && above1 == result_stack.under(u0)) {
        builder.add_surface_in_horizon(surface_id, *above1);
      }
    }

    internal::name_components_after_items(result);
    // Success: the shifted values stay on the input meshes.
    shift.keep();
    return {std::move(result), std::move(mappings)};
  } catch (...) {
    // Puts back the input values changed before the failure.
    shift.restore();
    throw;
  }
}

} // namespace velta
