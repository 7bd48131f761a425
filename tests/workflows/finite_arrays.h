// Checks that a model holds what a viewer can show: no empty block, no NaN in a vertex or
// cell array of its meshes.
#pragma once

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include <velta/basic/attribute_manager.h>
#include <velta/model/brep.h>

namespace velta {
namespace testing {

// The first non-finite value of a double or vector attribute, as "name[element]".
inline std::string first_non_finite(const AttributeManager& manager) {
  for (const auto name : manager.attribute_names()) {
    const auto generic = manager.find_generic_attribute(name);
    if (const auto values = std::dynamic_pointer_cast<ReadOnlyAttribute<double>>(generic)) {
      for (index_t e = 0; e < manager.nb_elements(); ++e) {
        if (!std::isfinite(values->value(e)))
          return std::string(name) + "[" + std::to_string(e) + "]";
      }
    }
    if (const auto values = std::dynamic_pointer_cast<ReadOnlyAttribute<Vector3D>>(generic)) {
      for (index_t e = 0; e < manager.nb_elements(); ++e) {
        if (!std::isfinite(values->value(e).length2())) {
          return std::string(name) + "[" + std::to_string(e) + "]";
        }
      }
    }
  }
  return {};
}

inline void expect_viewable(const BRep& model) {
  for (const auto& block : model.blocks()) {
    const auto& mesh = block.get_mesh();
    EXPECT_GT(mesh.nb_polyhedra(), 0u) << "empty block " << block.id().string();
    EXPECT_EQ(first_non_finite(mesh.vertex_attribute_manager()), "") << "block vertices";
    EXPECT_EQ(first_non_finite(mesh.polyhedron_attribute_manager()), "") << "block cells";
  }
  for (const auto& surface : model.surfaces()) {
    EXPECT_GT(surface.get_mesh().nb_polygons(), 0u) << "empty surface";
    EXPECT_EQ(first_non_finite(surface.get_mesh().vertex_attribute_manager()), "")
        << "surface vertices";
  }
}

} // namespace testing
} // namespace velta
