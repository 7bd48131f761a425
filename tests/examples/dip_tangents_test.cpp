/*
 * Checks that tangents_of_normal returns two unit vectors orthogonal to each other and to the
 * normal, within 1e-12, for near-vertical, oblique, horizontal and non-unit normals.
 */
#include <gtest/gtest.h>

#include "common/dip_tangents.h"

namespace {

TEST(TangentsOfNormal, AreUnitAndOrthogonal) {
  for (const auto& normal : {velta::Vector3D{{0., 0., -1.}}, velta::Vector3D{{-0.07, 0.04, -0.99}},
                             velta::Vector3D{{1., 2., 0.}}, velta::Vector3D{{0., 3., 0.}}}) {
    const auto [first, second] = velta::examples::tangents_of_normal(normal);
    EXPECT_NEAR(first.length(), 1., 1e-12);
    EXPECT_NEAR(second.length(), 1., 1e-12);
    EXPECT_NEAR(first.dot(normal), 0., 1e-12);
    EXPECT_NEAR(second.dot(normal), 0., 1e-12);
    EXPECT_NEAR(first.dot(second), 0., 1e-12);
  }
}

} // namespace
