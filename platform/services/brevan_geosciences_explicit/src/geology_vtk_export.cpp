/*
 * Lists, for a model component's uuid, the geological items that contain it, as VtmItem entries of
 * type label, item id and display name, for internal::save_vtm. Faults and horizons are looked up
 * for interfaces, and fault blocks and units for regions. An optional suffix function is appended
 * to horizon names only.
 */
#include <velta/geosciences_explicit/geology_vtk_export.h>

namespace velta {
namespace internal {
namespace {

// Each item becomes one entry labelled with the type, and an unnamed item shows its uuid string as
// its name.
template <typename Range>
void add_items(std::vector<VtmItem>& result, std::string_view type, const Range& items) {
  for (const auto& item : items) {
    result.push_back(
        {std::string(type), item.id(), std::string(item.name().value_or(item.id().string()))});
  }
}

} // namespace

VtmItems geological_items(const StructuralModel& model,
                          std::function<std::string(const Horizon3D&)> horizon_suffix) {
  // The callable keeps a reference to the model, so it must only be used while the model lives;
  // the suffix function is copied into it.
  return [&model, horizon_suffix](const uuid& id) {
    std::vector<VtmItem> result;
    add_items(result, "Fault", model.surface_faults(id));
    // Horizons start at this index, so only they get the suffix: with two faults and one horizon,
    // before is 2 and only result[2] changes.
    const auto before = result.size();
    add_items(result, "Horizon", model.surface_horizons(id));
    if (horizon_suffix) {
      for (auto i = before; i < result.size(); ++i) {
        result[i].name += horizon_suffix(model.horizon(result[i].id));
      }
    }
    add_items(result, "FaultBlock", model.block_fault_blocks(id));
    add_items(result, "StratigraphicUnit", model.block_stratigraphic_units(id));
    return result;
  };
}

VtmItems geological_items(const CrossSection& model,
                          std::function<std::string(const Horizon2D&)> horizon_suffix) {
  return [&model, horizon_suffix](const uuid& id) {
    std::vector<VtmItem> result;
    add_items(result, "Fault", model.line_faults(id));
    const auto before = result.size();
    add_items(result, "Horizon", model.line_horizons(id));
    if (horizon_suffix) {
      for (auto i = before; i < result.size(); ++i) {
        result[i].name += horizon_suffix(model.horizon(result[i].id));
      }
    }
    add_items(result, "FaultBlock", model.surface_fault_blocks(id));
    add_items(result, "StratigraphicUnit", model.surface_stratigraphic_units(id));
    return result;
  };
}

} // namespace internal

// Passes the model as its BRep and builds the item lister from the model alone, so the header's
// default suffix argument applies.
void save_vtm(const StructuralModel& model, std::string_view filename) {
  internal::save_vtm(static_cast<const BRep&>(model), filename, internal::geological_items(model));
}

void save_vtm(const CrossSection& model, std::string_view filename) {
  internal::save_vtm(static_cast<const Section&>(model), filename,
                     internal::geological_items(model));
}

} // namespace velta
