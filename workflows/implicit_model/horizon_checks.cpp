/*
 * Validates a horizons stack and its horizon functions before an implicit model workflow uses
 * them, refusing bad input with a BrevanDataException that names the workflow. check_stack_shape
 * checks that the stack is one chain with a unit on each side of every horizon. check_horizons
 * then lists the horizons from bottom to top and measures, over the given meshes, each function's
 * range and correlation with elevation. It checks that isovalues run one way along the stack and
 * agree with elevation, warns about horizons outside their range, and refuses horizons that cross.
 * block_side places one block relative to an isovalue.
 */
#include "implicit_model/horizon_checks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <absl/container/flat_hash_set.h>
#include <absl/strings/str_cat.h>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>

namespace velta {
namespace internal {
namespace {

// A clear trend of a function with elevation: below it, a stack running against the trend is
// not taken as upside down (steep or folded layers).
constexpr double CLEAR_TREND = 0.5;

// Falls back to the uuid string for an unnamed item.
std::string item_name(const ModelComponent& item) {
  const auto name = item.name();
  return name ? std::string(*name) : item.id().string();
}

// Returns null when the attribute is missing or is not stored as double, since the cast fails
// then; callers skip null.
std::shared_ptr<ReadOnlyAttribute<double>> double_values(const SolidMesh<3>& mesh,
                                                         const std::string& function) {
  const auto& manager = mesh.vertex_attribute_manager();
  if (!manager.attribute_exists(function)) return nullptr;
  return std::dynamic_pointer_cast<ReadOnlyAttribute<double>>(
      manager.find_generic_attribute(function));
}

// Running moments of (value, elevation), updated one vertex at a time so that large
// coordinates do not swamp the variances.
struct Moments {
  double nb = 0.;
  double mean_value = 0.;
  double mean_z = 0.;
  double value2 = 0.;
  double z2 = 0.;
  double value_z = 0.;
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();

  // A one-pass (Welford) update: the means move by the deviation over the count, and the sums take
  // old times new deviations. Example: (1, z 0) then (3, z 2) gives means 2 and 1, value2 2, z2 2,
  // value_z 2, so the correlation is 1.
  void add(double value, double z) {
    min = std::min(min, value);
    max = std::max(max, value);
    nb += 1.;
    const double dv = value - mean_value;
    const double dz = z - mean_z;
    mean_value += dv / nb;
    mean_z += dz / nb;
    value2 += dv * (value - mean_value);
    z2 += dz * (z - mean_z);
    value_z += dv * (z - mean_z);
  }

  double correlation() const {
    // 0 when either spread is zero or NaN; the negated tests also catch NaN.
    if (!(value2 > 0.) || !(z2 > 0.)) return 0.;
    return value_z / std::sqrt(value2 * z2);
  }
};

struct Horizon {
  uuid id;
  std::string name;
  std::string function;
  double isovalue;
};

// Builds a message of the form "[workflow] reason".
[[noreturn]] void refuse(std::string_view workflow, const std::string& reason) {
  throw BrevanDataException("[", workflow, "] ", reason);
}

std::string described(const Horizon& horizon) {
  return absl::StrCat("Horizon '", horizon.name, "' (isovalue ", horizon.isovalue, " of function '",
                      horizon.function, "')");
}

// The horizons from the bottom of the stack, each with its function and isovalue.
std::vector<Horizon> stack_horizons(std::string_view workflow, const HorizonsStack<3>& stack,
                                    const HorizonSettings& horizons) {
  // The shape is checked first, so bottom_to_top_horizons covers the whole stack.
  check_stack_shape(workflow, stack);
  std::vector<Horizon> result;
  for (const auto& horizon : stack.bottom_to_top_horizons()) {
    // entry holds the horizon's function name (first) and its isovalue (second).
    const auto* entry = horizons.find(horizon.id());
    if (entry == nullptr) {
      refuse(workflow, absl::StrCat("No implicit function was defined for Horizon '",
                                    item_name(horizon), "' with uuid ", horizon.id().string()));
    }
    if (!std::isfinite(entry->second)) {
      refuse(workflow, absl::StrCat("The isovalue of Horizon '", item_name(horizon),
                                    "' is not finite (", entry->second, ")."));
    }
    result.push_back({horizon.id(), item_name(horizon), entry->first, entry->second});
  }
  return result;
}

} // namespace

void check_stack_shape(std::string_view workflow, const HorizonsStack<3>& stack) {
  if (stack.nb_horizons() == 0) {
    refuse(workflow, "The horizons stack has no horizon: there is no surface to insert and no "
                     "boundary between units.");
  }
  index_t nb_chained = 0;
  // Every horizon on the chain needs a unit both under and above it.
  for (const auto& horizon : stack.bottom_to_top_horizons()) {
    ++nb_chained;
    for (const bool above : {false, true}) {
      const auto unit = above ? stack.above(horizon.id()) : stack.under(horizon.id());
      if (!unit || !stack.has_stratigraphic_unit(*unit)) {
        refuse(workflow, absl::StrCat("Horizon '", item_name(horizon),
                                      "' has no stratigraphic unit ", above ? "above" : "under",
                                      " it in the horizons stack: the blocks on that side "
                                      "would have no unit."));
      }
    }
  }
  // Horizons that cannot be reached from the bottom are not counted: 3 of 4 reached means one is
  // off the chain.
  if (nb_chained != stack.nb_horizons()) {
    refuse(workflow, absl::StrCat("The horizons stack is not one chain from bottom to top: ",
                                  nb_chained, " of its ", stack.nb_horizons(),
                                  " horizons lie above its bottom horizon, the others are "
                                  "placed nowhere."));
  }
}

// Relative to the value spread, so a range of [0, 200] gives 2e-7. A constant function falls back
// to its magnitude, never under 1e-12: a constant 5000 gives 5e-9.
double FunctionRange::tolerance() const {
  const double spread = max - min;
  if (spread > 0.) return 1e-9 * spread;
  return 1e-12 * std::max(1., std::abs(max));
}

CheckedHorizons check_horizons(std::string_view workflow, const HorizonsStack<3>& stack,
                               const HorizonSettings& horizons,
                               const OrderedTable<std::string>& units,
                               const std::vector<const SolidMesh<3>*>& meshes, bool warn) {
  const auto chain = stack_horizons(workflow, stack, horizons);
  CheckedHorizons result;
  for (const auto& horizon : chain) {
    // The horizon functions are listed without duplicates, in stack order.
    if (std::find(result.functions.begin(), result.functions.end(), horizon.function) ==
        result.functions.end()) {
      result.functions.push_back(horizon.function);
    }
  }

  // Ranges and elevation trends of the horizon functions; the unit functions need only exist.
  std::vector<std::string> all_functions = result.functions;
  // Unit functions are added here only so their existence is checked.
  for (const auto& unit : units.keys()) {
    if (std::find(all_functions.begin(), all_functions.end(), units.at(unit)) ==
        all_functions.end()) {
      all_functions.push_back(units.at(unit));
    }
  }
  absl::flat_hash_map<std::string, Moments> moments;
  for (const auto* mesh : meshes) {
    for (const auto& function : all_functions) {
      const auto values = double_values(*mesh, function);
      if (!values) continue;
      auto& moment = moments[function];
      for (index_t v = 0; v < mesh->nb_vertices(); ++v) {
        const double value = values->value(v);
        // Non-finite values are skipped; elevation is the third coordinate.
        if (std::isfinite(value)) moment.add(value, mesh->point(v).value(2));
      }
    }
  }
  for (const auto& function : all_functions) {
    const auto found = moments.find(function);
    // Refused when no mesh holds a finite value of the function.
    if (found == moments.end() || found->second.nb == 0.) {
      refuse(workflow,
             absl::StrCat("No block of the model carries a value of the scalar "
                          "function '",
                          function, "': its range, and so its place in the stack, is unknown."));
    }
    // Unit-only functions need no range.
    if (std::find(result.functions.begin(), result.functions.end(), function) ==
        result.functions.end()) {
      continue;
    }
    const auto& moment = found->second;
    result.ranges.emplace(function, FunctionRange{moment.min, moment.max, moment.correlation()});
  }

  // Order along the stack of the horizons sharing a function.
  std::optional<std::pair<const Horizon*, const Horizon*>> witness;
  for (const auto& function : result.functions) {
    const Horizon* previous = nullptr;
    for (const auto& horizon : chain) {
      if (horizon.function != function) continue;
      if (previous != nullptr) {
        const double tolerance = result.ranges.at(function).tolerance();
        if (std::abs(horizon.isovalue - previous->isovalue) <= tolerance) {
          refuse(workflow, absl::StrCat(described(*previous), " and ", described(horizon),
                                        " above it hold the same isovalue: two horizons of one "
                                        "function must differ along the stack."));
        }
        const bool increasing = horizon.isovalue > previous->isovalue;
        if (!witness) {
          witness.emplace(previous, &horizon);
          result.increasing = increasing;
        } else if (increasing != result.increasing) {
          refuse(workflow,
                 absl::StrCat("The isovalues do not run one way along the horizons stack: ",
                              described(*witness->first), " lies under ",
                              described(*witness->second), ", but ", described(*previous),
                              " lies under ", described(horizon),
                              ". Give the horizons of each function in stack order, with "
                              "isovalues all increasing or all decreasing upwards."));
        }
      }
      previous = &horizon;
    }
  }
  if (!witness) {
    // One horizon per function: the first function's trend with elevation says the direction.
    result.increasing = !(result.ranges.at(result.functions.front()).elevation_correlation < 0.);
  } else {
    for (const auto& function : result.functions) {
      const double correlation = result.ranges.at(function).elevation_correlation;
      // Only functions with a clear trend (magnitude of at least 0.5) whose sign disagrees with
      // the stack direction are refused.
      if (std::abs(correlation) < CLEAR_TREND || (correlation > 0.) == result.increasing) {
        continue;
      }
      refuse(workflow,
             absl::StrCat(
                 "The horizons stack runs against the elevation: ", described(*witness->first),
                 " lies under ", described(*witness->second), " in the stack, so that values ",
                 result.increasing ? "increase" : "decrease", " upwards, but function '", function,
                 "' ", correlation > 0. ? "increases" : "decreases",
                 " with elevation over the model (correlation ", correlation,
                 "). Is the stack given upside down?"));
    }
  }

  // Horizons outside their function's range meet no block.
  for (const auto& horizon : chain) {
    const auto& range = result.ranges.at(horizon.function);
    const double tolerance = range.tolerance();
    // With warn off, this loop reports nothing.
    if (!warn ||
        (horizon.isovalue >= range.min - tolerance && horizon.isovalue <= range.max + tolerance)) {
      continue;
    }
    Logger::warn("[", workflow, "] ", described(horizon), " lies outside the range [", range.min,
                 ", ", range.max,
                 "] of its function over the model: the horizon is not in the model, every "
                 "block lies on one side of it.");
  }

  // Crossing horizons: a vertex under a horizon and above a higher one.
  for (const auto* mesh : meshes) {
    std::vector<std::shared_ptr<ReadOnlyAttribute<double>>> values;
    std::vector<double> tolerances;
    for (const auto& horizon : chain) {
      values.push_back(double_values(*mesh, horizon.function));
      tolerances.push_back(result.ranges.at(horizon.function).tolerance());
    }
    // Makes height positive above a horizon in the stack's direction.
    const double sign = result.increasing ? 1. : -1.;
    for (index_t v = 0; v < mesh->nb_vertices(); ++v) {
      std::optional<index_t> under;
      // h rises up the stack, and under keeps the lowest horizon the vertex is clearly below.
      // Example, increasing: a value of -1 for a horizon at 0 followed by 12 for a higher one at
      // 10 is a crossing.
      for (index_t h = 0; h < chain.size(); ++h) {
        if (!values[h]) continue;
        const double value = values[h]->value(v);
        if (!std::isfinite(value)) continue;
        const double height = sign * (value - chain[h].isovalue);
        if (height < -tolerances[h]) {
          if (!under) under = h;
        } else if (height > tolerances[h] && under) {
          refuse(workflow, absl::StrCat(described(chain[*under]), " and ", described(chain[h]),
                                        " cross: at point [", mesh->point(v).string(),
                                        "] the model lies under the first and above the second, "
                                        "which is higher in the stack."));
        }
      }
    }
  }
  return result;
}

// Uses the value farthest from the isovalue: for isovalue 10 and values from 8 to 11, farthest is
// -2. It returns 0 when that value is within tolerance or NaN, 1 when the block lies up the stack
// and -1 when it lies down, so with increasing values the result there is -1.
int block_side(const SolidMesh<3>& mesh, const std::string& function, double isovalue,
               double tolerance, bool increasing) {
  const auto values = mesh.vertex_attribute_manager().find_attribute<double>(function);
  double farthest = 0.;
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    const double difference = values->value(v) - isovalue;
    if (std::abs(difference) > std::abs(farthest)) farthest = difference;
  }
  if (!(std::abs(farthest) > tolerance)) return 0;
  return (farthest > 0.) == increasing ? 1 : -1;
}

} // namespace internal
} // namespace velta
