/*
 * Shared fixture for the BRep tests: builds the model described below, with every component mesh
 * vertex linked to one of five unique vertices. It keeps the uuids so tests can compare them with
 * ids of a loaded or changed model. add_line reads uv_, so uv_ must be set before any line is
 * built.
 */
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include <velta/model/brep.h>
#include <velta/model/brep_builder.h>

#include "platform/services/brevan_model/component_ids.h"

namespace velta {

// Two tetrahedral blocks glued on the triangle abc (surface S) with apexes d (block B0) and
// e (block B1). The three edges of abc are lines, its corners are corners; a line L3 lies
// inside B0 along cd; S belongs to a model boundary.
class BRepTest : public ::testing::Test {
protected:
  BRepTest() {
    BRepBuilder builder(model_);
    // The returned index is the first of five, so uv_ + i is the unique vertex of point i.
    uv_ = builder.create_unique_vertices(5); // a, b, c, d, e
    const std::vector<Point3D> points{Point3D{{0., 0., 0.}}, Point3D{{1., 0., 0.}},
                                      Point3D{{0., 1., 0.}}, Point3D{{0., 0., 1.}},
                                      Point3D{{0., 0., -1.}}};
    for (index_t c = 0; c < 3; ++c) {
      corners_.push_back(builder.add_corner());
      PointSetBuilder3D::create(builder.corner_mesh(corners_[c]))->create_point(points[c]);
      builder.set_unique_vertex({ComponentID(corner_type(), corners_[c]), 0}, uv_ + c);
    }
    for (index_t l = 0; l < 3; ++l) {
      // Line l runs from point l to point (l + 1) % 3, giving ab, bc and ca, and is bounded by the
      // corners at its two ends.
      lines_.push_back(add_line(builder, l, (l + 1) % 3, points));
      builder.add_corner_line_boundary_relationship(corners_[l], lines_[l]);
      builder.add_corner_line_boundary_relationship(corners_[(l + 1) % 3], lines_[l]);
    }
    // The internal line cd is given no corner relations.
    internal_line_ = add_line(builder, 2, 3, points);

    surface_ = builder.add_surface();
    {
      auto mesh = TriangulatedSurfaceBuilder3D::create(builder.surface_mesh(surface_));
      for (index_t v = 0; v < 3; ++v) {
        mesh->create_point(points[v]);
        builder.set_unique_vertex({ComponentID(surface_type(), surface_), v}, uv_ + v);
      }
      mesh->create_triangle({0, 1, 2});
    }
    for (const auto& line : lines_) builder.add_line_surface_boundary_relationship(line, surface_);

    // Apex 3 (d) makes B0 and apex 4 (e) makes B1, in that order in blocks_.
    for (index_t apex : {3u, 4u}) {
      const auto block = builder.add_block();
      blocks_.push_back(block);
      auto mesh = TetrahedralSolidBuilder3D::create(builder.block_mesh(block));
      for (index_t v : {0u, 1u, 2u, apex}) {
        const auto created = mesh->create_point(points[v]);
        // The returned local index is linked, and the tetrahedron below refers to the four points
        // by creation order.
        builder.set_unique_vertex({ComponentID(block_type(), block), created}, uv_ + v);
      }
      mesh->create_tetrahedron({0, 1, 2, 3});
      builder.add_surface_block_boundary_relationship(surface_, block);
    }
    // L3 lies along cd, inside B0 only.
    builder.add_line_block_internal_relationship(internal_line_, blocks_[0]);
    boundary_ = builder.add_model_boundary();
    builder.add_surface_in_model_boundary(surface_, boundary_);
  }

  // Builds a two-point, one-edge line from point from to point to, linking its vertices 0 and 1 to
  // the unique vertices of those points.
  uuid add_line(BRepBuilder& builder, index_t from, index_t to,
                const std::vector<Point3D>& points) {
    const auto line = builder.add_line();
    auto mesh = EdgedCurveBuilder3D::create(builder.line_mesh(line));
    mesh->create_point(points[from]);
    mesh->create_point(points[to]);
    mesh->create_edge(0, 1);
    builder.set_unique_vertex({ComponentID(line_type(), line), 0}, uv_ + from);
    builder.set_unique_vertex({ComponentID(line_type(), line), 1}, uv_ + to);
    return line;
  }

  BRep model_;
  index_t uv_{0};
  std::vector<uuid> corners_;
  std::vector<uuid> lines_;
  uuid internal_line_;
  uuid surface_;
  std::vector<uuid> blocks_;
  uuid boundary_;
};

} // namespace velta
