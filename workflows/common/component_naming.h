// Names of the components that make up a geological item (a horizon, a fault, a unit).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <velta/basic/common.h>
#include <velta/basic/strings.h>

namespace velta {
namespace internal {

/// Names the unnamed components of one item after it, with their rank when it has several
/// ("horizon A", or "horizon A 1", "horizon A 2"); `set_name(id, name)` writes the name.
template <typename Components, typename SetName>
void name_after_item(const std::optional<std::string_view>& item_name, const Components& components,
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

} // namespace internal
} // namespace velta
