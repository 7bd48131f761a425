/*
 * Defines BRep::Impl as ModelImpl<3> plus a constructor that takes a moved base model.
 */
#pragma once

#include <velta/model/brep.h>

#include "model_impl.h"

namespace velta {

struct BRep::Impl : internal::ModelImpl<3> {
  Impl() = default;
  explicit Impl(internal::ModelImpl<3>&& base) : internal::ModelImpl<3>(std::move(base)) {}
};

} // namespace velta
