/*
 * Gives Section a private implementation that is exactly the shared two-dimensional model
 * implementation.
 */
#pragma once

#include <velta/model/section.h>

#include "model_impl.h"

namespace velta {

struct Section::Impl : internal::ModelImpl<2> {
  Impl() = default;
  explicit Impl(internal::ModelImpl<2>&& base) : internal::ModelImpl<2>(std::move(base)) {}
};

} // namespace velta
