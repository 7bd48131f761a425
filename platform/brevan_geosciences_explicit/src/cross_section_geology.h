/*
 * Gives CrossSection its private geology as the two-dimensional geology data, built empty or from
 * moved-in data, as clone does.
 */
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <velta/geosciences/cross_section.h>

#include "geology_data.h"
#include "structural_model_geology.h"

namespace velta {

struct CrossSection::Geology : internal::GeologyData<2> {
  Geology() = default;
  explicit Geology(internal::GeologyData<2>&& data) : internal::GeologyData<2>(std::move(data)) {}
};

} // namespace velta
