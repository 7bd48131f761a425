#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <velta/geosciences/structural_model.h>

#include "geology_data.h"

namespace velta {

struct StructuralModel::Geology : internal::GeologyData<3> {
  Geology() = default;
  explicit Geology(internal::GeologyData<3>&& data) : internal::GeologyData<3>(std::move(data)) {}
};

namespace internal {

// A listener that makes the geology forget every component a builder removes from the
// model. It holds the geology weakly: a model moved elsewhere keeps a working listener, and
// one that outlives its geology does nothing.
template <typename Geology>
std::function<void(const uuid&)> removal_listener(const std::shared_ptr<Geology>& geology) {
  std::weak_ptr<Geology> weak = geology;
  return [weak](const uuid& id) {
    if (auto held = weak.lock()) held->component_removed(id);
  };
}

// The model components of these uuids, in order.
template <typename Model, typename Component>
ComponentRange<Component> members_of(const Model& model, const std::vector<uuid>& ids,
                                     const Component& (Model::*get)(const uuid&) const,
                                     bool (Model::*has)(const uuid&) const) {
  std::vector<const Component*> result;
  for (const auto& id : ids) {
    if ((model.*has)(id)) result.push_back(&(model.*get)(id));
  }
  return ComponentRange<Component>(std::move(result));
}

} // namespace internal
using internal::members_of;
using internal::removal_listener;

} // namespace velta
