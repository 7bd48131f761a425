/*
 * Builds an implicit structural model from a tetrahedral solid in two stages. Surfaces given as
 * model boundaries or faults are recorded and handed to a solid modeler, which cuts the solid into
 * a boundary representation, while horizon and unit settings are only stored until build. build
 * checks the horizons on the solid's own values and cuts the solid. It then groups the cut pieces
 * of each fault surface into numbered faults and passes the cut model, the stack and the stored
 * settings to ImplicitModelFromStructuralModel. Boundary surfaces are finally regrouped from the
 * pieces both stages made of them. After build every public call throws, because the stack has
 * been moved into the result.
 */
#include <velta/implicit/workflows/implicit_model/implicit_model_from_solid.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <absl/strings/str_cat.h>

#include <velta/basic/brevan_exception.h>
#include <velta/explicit_brep/brep_solid_modeler.h>
#include <velta/implicit/workflows/implicit_model/fault_vertices_repair.h>
#include <velta/implicit/workflows/implicit_model/implicit_model_from_structural_model.h>

#include "implicit_model/horizon_checks.h"
#include "implicit_model/model_cleanup.h"
#include "implicit_model/ordered_table.h"

namespace velta {

namespace {

// Prefix of this workflow's data-error messages, and the workflow name passed to the horizon
// checks.
constexpr const char* WORKFLOW = "ImplicitModelFromSolid";

std::string item_name(const ModelComponent& item) {
  const auto name = item.name();
  return name ? std::string(*name) : item.id().string();
}

// The solid, refused when null before the modeler takes it.
std::unique_ptr<TetrahedralSolid<3>> checked(std::unique_ptr<TetrahedralSolid<3>>&& solid) {
  // Throwing here, inside the member initializer, stops construction before the modeler is made
  // from a null solid.
  if (!solid) {
    throw BrevanDataException("[", WORKFLOW,
                              "::ImplicitModelFromSolid] The solid is a null "
                              "pointer.");
  }
  return std::move(solid);
}

} // namespace

struct ImplicitModelFromSolid::Impl {
  // `solid` is declared before `modeler`, so it takes the raw pointer before checked moves the
  // solid into the modeler; swapping those two members would read a moved-from pointer.
  Impl(std::unique_ptr<TetrahedralSolid<3>>&& input, HorizonsStack<3>&& horizons_stack)
      : solid(input.get()), modeler(checked(std::move(input))), stack(std::move(horizons_stack)) {}

  // Every public method calls this first: after build the stack has moved out and the modeler has
  // run, so further edits or reads would act on moved-from state.
  void check_not_built(const char* function) const {
    if (built) {
      throw BrevanException(absl::StrCat("[ImplicitModelFromSolid::", function,
                                         "] The model has already been built: the solid and the "
                                         "horizons stack belong to it."));
    }
  }

  // Every function that reaches blocks as a unit function: those of the unit table, then
  // those units take by default from the horizon under them (the bottom unit from the bottom
  // horizon). Functions named only by horizons elsewhere serve the insertion alone.
  std::vector<std::string> unit_functions() const {
    std::vector<std::string> functions;
    // Keeps first-use order and drops duplicates, so each function is repaired once.
    const auto add = [&functions](const std::string& function) {
      if (std::find(functions.begin(), functions.end(), function) == functions.end()) {
        functions.push_back(function);
      }
    };
    for (const auto& unit : units.keys()) add(units.at(unit));
    std::optional<std::string> first;
    for (const auto& horizon : stack.bottom_to_top_horizons()) {
      const auto* entry = horizons.find(horizon.id());
      // A horizon without settings gives nothing, and does not set `first` either.
      if (entry == nullptr) continue;
      if (!first) first = entry->first;
      const auto unit = stack.above(horizon.id());
      // A unit with its own function keeps it; e.g. with H1 on f, H2 on g and an empty unit table,
      // the units above H1 and H2 add f and g, and the bottom unit adds f again, which is dropped
      // as a duplicate.
      if (unit && units.find(*unit) == nullptr) add(entry->first);
    }
    const auto bottom = stack.bottom_horizon();
    if (first && bottom) {
      const auto unit = stack.under(*bottom);
      if (unit && units.find(*unit) == nullptr) add(*first);
    }
    return functions;
  }

  // Owned by the modeler, read by the checks before the cut.
  const TetrahedralSolid<3>* solid;
  BRepSolidModeler modeler;
  HorizonsStack<3> stack;
  // Input surface ids in call order, mapped through the cut at build to number the boundaries and
  // faults.
  std::vector<uuid> boundary_surfaces;
  std::vector<uuid> fault_surfaces;
  internal::OrderedTable<std::pair<std::string, double>> horizons;
  internal::OrderedTable<std::string> units;
  bool built = false;
};

ImplicitModelFromSolid::ImplicitModelFromSolid(std::unique_ptr<TetrahedralSolid<3>>&& solid,
                                               HorizonsStack<3>&& stack)
    : impl_(std::make_unique<Impl>(std::move(solid), std::move(stack))) {}

ImplicitModelFromSolid::~ImplicitModelFromSolid() = default;
ImplicitModelFromSolid::ImplicitModelFromSolid(ImplicitModelFromSolid&&) noexcept = default;
ImplicitModelFromSolid&
ImplicitModelFromSolid::operator=(ImplicitModelFromSolid&&) noexcept = default;

void ImplicitModelFromSolid::add_model_boundary_surface(const TriangulatedSurface<3>& surface) {
  impl_->check_not_built("add_model_boundary_surface");
  impl_->modeler.add_triangulated_surface(surface);
  // The surface both cuts the solid and, through this id, is found again after the cut and the
  // horizon insertion.
  impl_->boundary_surfaces.push_back(surface.id());
}

void ImplicitModelFromSolid::add_fault_surface(const TriangulatedSurface<3>& surface) {
  impl_->check_not_built("add_fault_surface");
  impl_->modeler.add_triangulated_surface(surface);
  // Each recorded fault surface becomes its own fault, named "fault N" in call order at build.
  impl_->fault_surfaces.push_back(surface.id());
}

void ImplicitModelFromSolid::set_horizon_scalar_function_and_isovalue(
    const Horizon<3>& horizon, std::string_view function_name, double isovalue) {
  impl_->check_not_built("set_horizon_scalar_function_and_isovalue");
  if (!impl_->stack.has_horizon(horizon.id())) {
    throw BrevanDataException(
        "[", WORKFLOW, "::set_horizon_scalar_function_and_isovalue] Horizon '", item_name(horizon),
        "' with uuid ", horizon.id().string(), " is not in the horizons stack.");
  }
  // Rejected at once, so that a NaN or infinite isovalue never reaches the checks or the
  // insertion.
  if (!std::isfinite(isovalue)) {
    throw BrevanDataException("[", WORKFLOW,
                              "::set_horizon_scalar_function_and_isovalue] The isovalue of "
                              "Horizon '",
                              item_name(horizon), "' is not finite.");
  }
  impl_->horizons.insert(horizon.id(), {std::string(function_name), isovalue});
}

void ImplicitModelFromSolid::set_stratigraphic_unit_scalar_function(
    const StratigraphicUnit<3>& unit, std::string_view function_name) {
  impl_->check_not_built("set_stratigraphic_unit_scalar_function");
  if (!impl_->stack.has_stratigraphic_unit(unit.id())) {
    throw BrevanDataException(
        "[", WORKFLOW, "::set_stratigraphic_unit_scalar_function] StratigraphicUnit '",
        item_name(unit), "' with uuid ", unit.id().string(), " is not in the horizons stack.");
  }
  impl_->units.insert(unit.id(), std::string(function_name));
}

const HorizonsStack<3>& ImplicitModelFromSolid::horizons_stack() const {
  // The stack is readable only until build moves it into the structural-model stage.
  impl_->check_not_built("horizons_stack");
  return impl_->stack;
}

ImplicitStructuralModel ImplicitModelFromSolid::build() {
  auto& impl = *impl_;
  impl.check_not_built("build");
  // The checks the structural-model stage makes, on the solid's values before the cut.
  {
    HorizonsStackBuilder<3> stack_builder(impl.stack);
    // The repair runs before the shape check, so a stack it can fix passes that check.
    detail::repair_horizon_stack_if_possible(impl.stack, stack_builder);
  }
  const std::string function = std::string(WORKFLOW) + "::build";
  internal::check_stack_shape(function, impl.stack);
  // The structural-model stage warns about horizons outside the model.
  internal::check_horizons(function, impl.stack, impl.horizons, impl.units, {impl.solid}, false);
  // Set before the modeler runs: from here on the state gets used or moved, so even a failure
  // below forbids a second build.
  impl.built = true;
  auto [brep, cut_mappings] = impl.modeler.build();
  StructuralModel model(std::move(brep));
  // Maps each input surface id to the surfaces the cut made of it.
  const auto& surface_mapping = cut_mappings.at("Surface");
  {
    StructuralModelBuilder builder(model);
    // Numbers faults from 1 in the order add_fault_surface was called.
    index_t nb_faults = 0;
    for (const auto& fault_surface : impl.fault_surfaces) {
      const uuid fault = builder.add_fault();
      builder.set_fault_name(fault, "fault " + std::to_string(++nb_faults));
      for (const auto& surface : surface_mapping.in2out(fault_surface)) {
        builder.add_surface_in_fault(surface, fault);
      }
    }
  }
  // Only unit functions are repaired, since they give the blocks their implicit values; computed
  // before the stack moves out below.
  internal::repair_fault_vertices_scalar_functions(model, impl.unit_functions());

  // The stack moves here, so the settings are forwarded through implicit_model's own stack, which
  // answers for the same ids.
  ImplicitModelFromStructuralModel implicit_model(model, std::move(impl.stack));
  const auto& stack = implicit_model.horizons_stack();
  for (const auto& id : impl.horizons.keys()) {
    const auto& [function, isovalue] = impl.horizons.at(id);
    implicit_model.set_horizon_scalar_function_and_isovalue(stack.horizon(id), function, isovalue);
  }
  for (const auto& id : impl.units.keys()) {
    implicit_model.set_stratigraphic_unit_scalar_function(stack.stratigraphic_unit(id),
                                                          impl.units.at(id));
  }
  auto [result, mappings] = implicit_model.build();

  // The boundary surfaces as the solid modeler cut them, then as the horizons split them.
  ImplicitStructuralModelBuilder builder(result);
  // Maps each cut surface to the pieces the horizon insertion split it into.
  const auto& inserted_mapping = mappings.at("Surface");
  index_t rank = 0;
  for (const auto& boundary_surface : impl.boundary_surfaces) {
    const uuid boundary = builder.add_model_boundary();
    builder.set_model_boundary_name(boundary, "boundary " + std::to_string(++rank));
    for (const auto& surface : surface_mapping.in2out(boundary_surface)) {
      // A cut surface absent from the insertion mapping contributes no piece.
      if (!inserted_mapping.has_mapping_input(surface)) continue;
      for (const auto& piece : inserted_mapping.in2out(surface)) {
        // Skips a piece already in this boundary, so that each piece is added once.
        if (!result.is_model_boundary_item(piece, boundary)) {
          builder.add_surface_in_model_boundary(piece, boundary);
        }
      }
    }
  }
  internal::name_components_after_items(result);
  return std::move(result);
}

} // namespace velta
