#include <velta/implicit_explicitation/split_block_mesh_on_grid.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/attribute_manager.h>
#include <velta/implicit_explicitation/computation_grid_explicitation.h>
#include <velta/mesh/grid_scalar_function.h>
#include <velta/model/brep_builder.h>

#include "workflows/box_models.h"

namespace velta {
namespace {

// The unit cube in 4 x 4 x 4 cells carrying `field` at its vertices as "f".
LightRegularGrid3D grid_of(const testing::Field& field) {
  LightRegularGrid3D grid{Point3D{{0., 0., 0.}}, {4, 4, 4}, {0.25, 0.25, 0.25}};
  auto values =
      grid.grid_vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>("f",
                                                                                               0.);
  for (index_t v = 0; v < grid.nb_grid_vertices(); ++v) {
    values->set_value(v, field(grid.grid_point(grid.vertex_indices(v))));
  }
  return grid;
}

bool on_border(const Point3D& point) {
  for (index_t axis = 0; axis < 3; ++axis) {
    if (point.value(axis) == 0. || point.value(axis) == 1.) return true;
  }
  return false;
}

struct Case {
  std::string name;
  testing::Field grid_field;
  std::vector<double> isovalues;
  bool splits;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SplitBlockMeshOnGrid : public ::testing::TestWithParam<Case> {};

// A 2 x 2 x 2 block (one interior vertex) whose vertices take the grid function's values
// (their "f" starts as NaN), split along the grid function's isovalues; "y" is a second
// field, linear, which the new vertices must get by interpolation.
TEST_P(SplitBlockMeshOnGrid, NewVerticesFollowTheGridFunctionInsideTheBlock) {
  const auto& param = GetParam();
  const auto nan = std::numeric_limits<double>::quiet_NaN();
  BRep model = testing::box_model(2, {{"f", [nan](const Point3D&) { return nan; }},
                                      {"y", [](const Point3D& p) { return p.value(1); }}});
  const auto grid = grid_of(param.grid_field);
  const auto function = GridScalarFunction<3>::find(grid, "f");
  const auto& block = *model.blocks().begin();
  BRepBuilder builder(model);
  auto& mesh = builder.block_mesh(block.id());
  auto f =
      mesh.vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>("f", nan);
  const auto y = mesh.vertex_attribute_manager().find_attribute<double>("y");
  const index_t nb_vertices = mesh.nb_vertices();
  const index_t nb_border = [&] {
    index_t nb = 0;
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) nb += on_border(mesh.point(v)) ? 1 : 0;
    return nb;
  }();

  const index_t nb_split = detail::split_block_mesh_from_isovalues_on_grid(
      model, block, mesh, *f, grid, "f", param.isovalues);

  EXPECT_EQ(nb_split > 0, param.splits);
  ASSERT_EQ(mesh.nb_vertices(), nb_vertices + nb_split);
  double volume = 0.;
  for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
    const double v = testing::tetrahedron_volume(mesh, t);
    EXPECT_GT(v, 0.) << "tetrahedron " << t;
    volume += v;
  }
  EXPECT_NEAR(volume, 1., 1e-12);
  index_t nb_border_after = 0;
  std::set<index_t> uniques;
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    const auto& point = mesh.point(v);
    nb_border_after += on_border(point) ? 1 : 0;
    if (v < nb_vertices) {
      // Values filled from the grid.
      EXPECT_DOUBLE_EQ(f->value(v), internal::grid_function_value(grid, function, point));
      continue;
    }
    // A new vertex holds an isovalue exactly, lies where the grid function takes it and
    // has the other fields interpolated along its edge.
    EXPECT_NE(std::find(param.isovalues.begin(), param.isovalues.end(), f->value(v)),
              param.isovalues.end());
    EXPECT_NEAR(internal::grid_function_value(grid, function, point), f->value(v), 1e-9);
    EXPECT_NEAR(y->value(v), point.value(1), 1e-12);
    const index_t unique = model.unique_vertex({block.component_id(), v});
    EXPECT_NE(unique, NO_ID);
    EXPECT_TRUE(uniques.insert(unique).second) << "two new vertices share a unique vertex";
  }
  EXPECT_EQ(nb_border_after, nb_border) << "a border edge was split";
}

INSTANTIATE_TEST_SUITE_P(
    Functions, SplitBlockMeshOnGrid,
    ::testing::Values(
        // Linear on the grid: the linear crossing along every edge is the grid's.
        Case{
            "linear", [](const Point3D& p) { return p.value(0) + 0.5 * p.value(2); }, {0.6}, false},
        // Cubic along x: between x = 0.5 and 1 the grid crosses 0.5 far from the chord.
        Case{"cubic", [](const Point3D& p) { return std::pow(p.value(0), 3); }, {0.5}, true},
        // Isovalues no edge straddles.
        Case{"cubic_outside",
             [](const Point3D& p) { return std::pow(p.value(0), 3); },
             {-1., 2.},
             false}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
} // namespace velta
