#pragma once

#include <vector>

#include <velta/basic/uuid.h>

namespace velta {

// The uuids of the components (or items) of a range, in the range's order.
template <typename Range>
std::vector<uuid> ids(const Range& range) {
  std::vector<uuid> result;
  for (const auto& component : range) result.push_back(component.id());
  return result;
}

} // namespace velta
