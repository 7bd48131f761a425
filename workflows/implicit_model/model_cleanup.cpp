#include "implicit_model/model_cleanup.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <velta/basic/strings.h>

#include <velta/basic/logger.h>
#include <velta/geosciences/implicit_structural_model.h>
#include <velta/model/brep_builder.h>

namespace velta {
namespace internal {
namespace {

// Names the unnamed components of one item.
template <typename Components, typename SetName>
void name_items(const std::optional<std::string_view>& item_name, const Components& components,
                const SetName& set_name) {
  if (!item_name) return;
  index_t nb = 0;
  for ([[maybe_unused]] const auto& component : components) ++nb;
  index_t rank = 0;
  for (const auto& component : components) {
    ++rank;
    if (component.name()) continue;
    set_name(component.id(),
             nb == 1 ? std::string(*item_name) : concatenate(*item_name, " ", rank));
  }
}

} // namespace

index_t remove_empty_blocks(BRep& model, BRepMappings& mappings, std::string_view workflow) {
  std::vector<uuid> empty;
  for (const auto& block : model.blocks()) {
    if (block.get_mesh().nb_polyhedra() == 0) empty.push_back(block.id());
  }
  if (empty.empty()) return 0;
  BRepBuilder builder(model);
  for (const auto& id : empty) builder.remove_block(id);
  if (mappings.has_mapping_type(ComponentType("Block"))) {
    auto& mapping = mappings.mapping(ComponentType("Block"));
    const auto inputs = mapping.inputs();
    for (const auto& input : inputs) {
      std::vector<uuid> kept;
      bool changed = false;
      for (const auto& output : mapping.in2out(input)) {
        if (std::find(empty.begin(), empty.end(), output) != empty.end()) {
          changed = true;
        } else {
          kept.push_back(output);
        }
      }
      if (!changed) continue;
      mapping.erase_input(input);
      if (kept.empty()) mapping.map_to_nothing(input);
      for (const auto& output : kept) mapping.map(input, output);
    }
  }
  Logger::warn("[", workflow, "] ", empty.size(),
               " regions bounded by the inserted surfaces hold no tetrahedron: they are left "
               "out of the model.");
  return static_cast<index_t>(empty.size());
}

void name_components_after_items(ImplicitStructuralModel& model) {
  ImplicitStructuralModelBuilder builder(model);
  const auto surface_name = [&builder](const uuid& id, std::string_view name) {
    builder.set_surface_name(id, name);
  };
  for (const auto& horizon : model.horizons()) {
    name_items(horizon.name(), model.horizon_items(horizon), surface_name);
  }
  for (const auto& fault : model.faults()) {
    name_items(fault.name(), model.fault_items(fault), surface_name);
  }
  for (const auto& boundary : model.model_boundaries()) {
    name_items(boundary.name(), model.model_boundary_items(boundary), surface_name);
  }
  for (const auto& unit : model.stratigraphic_units()) {
    name_items(
        unit.name(), model.stratigraphic_unit_items(unit),
        [&builder](const uuid& id, std::string_view name) { builder.set_block_name(id, name); });
  }
}

} // namespace internal
} // namespace velta
