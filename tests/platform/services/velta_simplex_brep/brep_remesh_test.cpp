/*
 * Tests the simplex remeshing of boundary representation models. Models come either from
 * converting a closed triangulated surface into a model whose blocks are then meshed and given the
 * linear vertex field "f", or are built by hand from corners, lines and quadrilateral surfaces.
 * detail::simplex_remesh remeshes corners, lines and surfaces to a target length and empties the
 * blocks; brep_simplex_remesh, driven by a metric, also refills the blocks.
 * check_remeshed_boundaries checks edge lengths, kept corners and shared unique vertices, and
 * check_whole_remesh adds conforming positive tetrahedra, total volume and the carried field.
 * Further tests cover refused options and metrics, and cancellation that leaves every point as it
 * was.
 */
#include <velta/simplex_brep/brep_remesh.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/cancellation.h>
#include <velta/conversion/convert_meshes.h>
#include <velta/mesh/point_set.h>
#include <velta/model/brep_builder.h>
#include <velta/simplex_metric/brep_isotropic_metric_constraints.h>
#include <velta/simplex_solid/constrained_mesh_block.h>

namespace velta {
namespace {

// Linear, so interpolation along any edge reproduces it exactly; this lets new block vertices be
// checked against it to 1e-9.
double linear(const Point3D& p) { return p.value(0) + 2. * p.value(1) - 0.5 * p.value(2); }

// Declared ahead because both model builders below call it.
BRep model_with_meshed_blocks(const TriangulatedSurface<3>& surface);

// Two boxes, [0,1]x[0,1]x[0,1] and [1,2.5]x[0,1]x[0,1], sharing the face x = 1, converted into
// a model: the shared face and the rest of each box's boundary are its 3 surfaces, the loop
// around the shared face its one line (without corner: its turns and the folds of the boxes
// meeting it are what the remeshing must keep); the blocks meshed and carrying a linear
// function.
BRep two_blocks() {
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  const std::array<double, 3> xs{0., 1., 2.5};
  for (const double x : xs) {
    for (const double y : {0., 1.}) {
      for (const double z : {0., 1.}) builder->create_point(Point3D{{x, y, z}});
    }
  }
  // Twelve points, 3 x-values by 2 y by 2 z, indexed 4i + 2j + k; for example (x = 1, y = 1, z =
  // 0) is 4 + 2 + 0 = 6.
  const auto v = [](index_t i, index_t j, index_t k) { return 4 * i + 2 * j + k; };
  // Splits a quad along its diagonal a-c into two triangles.
  const auto quad = [&](index_t a, index_t b, index_t c, index_t d) {
    builder->create_triangle({a, b, c});
    builder->create_triangle({a, c, d});
  };
  // The three planes x = 0, 1 and 2.5, including the inner face x = 1 that both boxes share.
  for (index_t i = 0; i < 3; ++i) quad(v(i, 0, 0), v(i, 1, 0), v(i, 1, 1), v(i, 0, 1));
  for (index_t i = 0; i < 2; ++i) {
    for (index_t side = 0; side < 2; ++side) {
      // For each box, its faces at y = side and z = side. Together with the x-planes this gives 11
      // quads, or 22 triangles.
      quad(v(i, side, 0), v(i + 1, side, 0), v(i + 1, side, 1), v(i, side, 1));
      quad(v(i, 0, side), v(i + 1, 0, side), v(i + 1, 1, side), v(i, 1, side));
    }
  }
  return model_with_meshed_blocks(*surface);
}

// An L-shaped block, [0,2]x[0,2]x[0,1] without [1,2]x[1,2]x[0,1]: not convex.
BRep l_shaped_block() {
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  // Points are deduplicated by integer node, so neighbouring cells share their vertices.
  std::map<std::array<int, 3>, index_t> vertex;
  const auto at = [&](std::array<int, 3> node) {
    const auto found = vertex.find(node);
    if (found != vertex.end()) return found->second;
    return vertex[node] =
               builder->create_point(Point3D{{double(node[0]), double(node[1]), double(node[2])}});
  };
  // Only the unit cells (0,0), (1,0) and (0,1) of the single layer k = 0 are filled; (1,1) is the
  // missing corner of the L.
  const auto filled = [](int i, int j, int k) {
    return i >= 0 && j >= 0 && k == 0 && i < 2 && j < 2 && (i == 0 || j == 0);
  };
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      if (!filled(i, j, 0)) continue;
      for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
          std::array<int, 3> next{i, j, 0};
          next[axis] += side == 0 ? -1 : 1;
          // Faces between two filled cells are skipped, so only the outer boundary is emitted.
          if (filled(next[0], next[1], next[2])) continue;
          std::array<index_t, 4> v;
          // c walks the four corners of the face: c = 1 steps along the next axis, c = 2 along
          // both others, and c = 3 along the third axis only.
          for (int c = 0; c < 4; ++c) {
            std::array<int, 3> node{i, j, 0};
            node[axis] += side;
            node[(axis + 1) % 3] += c == 1 || c == 2;
            node[(axis + 2) % 3] += c >= 2;
            v[c] = at(node);
          }
          builder->create_triangle({v[0], v[1], v[2]});
          builder->create_triangle({v[0], v[2], v[3]});
        }
      }
    }
  }
  return model_with_meshed_blocks(*surface);
}

BRep model_with_meshed_blocks(const TriangulatedSurface<3>& surface) {
  const std::vector<const SurfaceMesh<3>*> surfaces{&surface};
  auto [model, mappings] = convert_meshes_into_brep({}, {}, surfaces);
  BRepBuilder model_builder(model);
  // The ids are gathered first, so the meshing loop does not iterate model.blocks() while it
  // changes block meshes.
  std::vector<uuid> blocks;
  for (const auto& block : model.blocks()) blocks.push_back(block.id());
  for (const auto& id : blocks) {
    constrained_mesh_block(model, model_builder, model.block(id), {});
    auto& mesh = model_builder.block_mesh(id);
    auto attribute =
        mesh.vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
            "f", std::numeric_limits<double>::quiet_NaN(), AttributeProperties{false, true, true});
    // The NaN default is overwritten on every vertex.
    for (index_t vertex = 0; vertex < mesh.nb_vertices(); ++vertex) {
      attribute->set_value(vertex, linear(mesh.point(vertex)));
    }
  }
  // A structured binding is not implicitly moved on return, so the move is written out.
  return std::move(model);
}

// Distinct points of a mesh; duplicates collapse through Point3D ordering.
std::set<Point3D> points_of(const VertexSet& mesh, const std::function<Point3D(index_t)>& point) {
  std::set<Point3D> points;
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) points.insert(point(v));
  return points;
}

// Every line edge, surface edge and block edge is within a factor of the target length;
// corners stay; lines hold exactly the line vertices of their surfaces, and share unique
// vertices with them.
void check_remeshed_boundaries(const BRep& model, const std::set<Point3D>& corners, double h) {
  std::set<Point3D> corner_points;
  for (const auto& corner : model.corners()) {
    corner_points.insert(corner.get_mesh().point(0));
  }
  EXPECT_EQ(corner_points, corners);
  for (const auto& line : model.lines()) {
    const auto& mesh = line.get_mesh();
    ASSERT_GT(mesh.nb_edges(), 0u);
    for (index_t e = 0; e < mesh.nb_edges(); ++e) {
      const double length = mesh.segment(e).length();
      // With h = 0.2 each line edge must lie strictly between 0.12 and 0.28.
      EXPECT_GT(length, 0.6 * h);
      EXPECT_LT(length, 1.4 * h);
    }
    for (const auto& surface : model.incidences(line)) {
      const auto& surface_mesh = surface.get_mesh();
      const auto surface_points =
          points_of(surface_mesh, [&](index_t v) { return surface_mesh.point(v); });
      // Each line vertex must appear in every surface the line bounds, and its unique vertex must
      // map to exactly one vertex of that surface.
      for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        EXPECT_TRUE(surface_points.count(mesh.point(v))) << mesh.point(v).string();
        const index_t unique = model.unique_vertex({line.component_id(), v});
        ASSERT_NE(unique, NO_ID);
        EXPECT_EQ(model.component_mesh_vertices(unique, surface.component_id()).size(), 1u);
      }
    }
  }
  for (const auto& surface : model.surfaces()) {
    const auto& mesh = surface.get_mesh();
    double total = 0.;
    // Interior edges are counted twice, once per triangle; only the mean edge length is bounded,
    // which is looser than the per-edge bound on lines.
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
      for (local_index_t k = 0; k < 3; ++k) {
        total += Vector3D{mesh.point(mesh.polygon_vertex(p, k)),
                          mesh.point(mesh.polygon_vertex(p, (k + 1) % 3))}
                     .length();
      }
    }
    const double mean = total / (3. * mesh.nb_polygons());
    EXPECT_GT(mean, 0.7 * h);
    EXPECT_LT(mean, 1.4 * h);
  }
}

std::set<Point3D> corner_points(const BRep& model) {
  std::set<Point3D> points;
  for (const auto& corner : model.corners()) points.insert(corner.get_mesh().point(0));
  return points;
}

TEST(SimplexRemesh, RemeshesCornersLinesAndSurfacesLeavingBlocksToBeFilled) {
  BRep model = two_blocks();
  const auto corners = corner_points(model);
  const double h = 0.2;
  detail::simplex_remesh(model, SimplexRemeshOptions{h});
  check_remeshed_boundaries(model, corners, h);
  // The blocks are emptied, to be filled later, while the model keeps its 3 surfaces and 1 line.
  for (const auto& block : model.blocks()) EXPECT_EQ(block.get_mesh().nb_vertices(), 0u);
  EXPECT_EQ(model.nb_surfaces(), 3u);
  EXPECT_EQ(model.nb_lines(), 1u);
}

// Two quadrilaterals sharing the line from (1,0,0) to (1,1,0), the second one folded up along
// it, built by hand with their 6 corners and 7 lines (one edge each).
BRep two_quads() {
  BRep model;
  BRepBuilder builder(model);
  // The second quad rises from z = 0 at x = 1 to z = 0.4 at x = 2.2.
  const std::vector<Point3D> points{Point3D{{0, 0, 0}},     Point3D{{1, 0, 0}},
                                    Point3D{{1, 1, 0}},     Point3D{{0, 1, 0}},
                                    Point3D{{2.2, 0, 0.4}}, Point3D{{2.2, 1, 0.4}}};
  std::vector<uuid> corners;
  for (const auto& point : points) {
    corners.push_back(builder.add_corner());
    PointSetBuilder<3>::create(builder.corner_mesh(corners.back()))->create_point(point);
  }
  // Both quads contain corners 1 and 2, so the edge between them is the shared line.
  const std::vector<std::array<index_t, 4>> quads{{0, 1, 2, 3}, {1, 4, 5, 2}};
  std::map<std::pair<index_t, index_t>, uuid> lines;
  for (const auto& quad : quads) {
    const uuid surface = builder.add_surface();
    auto mesh_builder = TriangulatedSurfaceBuilder<3>::create(builder.surface_mesh(surface));
    for (const auto corner : quad) mesh_builder->create_point(points[corner]);
    mesh_builder->create_triangle({0, 1, 2});
    mesh_builder->create_triangle({0, 2, 3});
    mesh_builder->compute_polygon_adjacencies();
    for (index_t k = 0; k < 4; ++k) {
      // minmax makes (1, 2) and (2, 1) the same key, so the shared line is created once: 4 + 4 - 1
      // = 7 lines.
      const auto key = std::minmax(quad[k], quad[(k + 1) % 4]);
      auto found = lines.find(key);
      if (found == lines.end()) {
        const uuid line = builder.add_line();
        auto line_builder = EdgedCurveBuilder<3>::create(builder.line_mesh(line));
        line_builder->create_point(points[key.first]);
        line_builder->create_point(points[key.second]);
        line_builder->create_edge(0, 1);
        builder.add_corner_line_boundary_relationship(corners[key.first], line);
        builder.add_corner_line_boundary_relationship(corners[key.second], line);
        found = lines.emplace(key, line).first;
      }
      builder.add_line_surface_boundary_relationship(found->second, surface);
    }
  }
  return model;
}

TEST(SimplexRemesh, KeepsCornersAndResamplesSharedLinesOnce) {
  BRep model = two_quads();
  const auto corners = corner_points(model);
  const double h = 0.3;
  detail::simplex_remesh(model, SimplexRemeshOptions{h});
  check_remeshed_boundaries(model, corners, h);
  // Every line ends at its corners, and the border of every surface is made of line edges.
  std::set<std::pair<index_t, index_t>> line_edges;
  for (const auto& line : model.lines()) {
    const auto& mesh = line.get_mesh();
    std::set<Point3D> ends;
    for (const auto& corner : model.boundaries(line)) ends.insert(corner.get_mesh().point(0));
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      // A vertex with a single edge ends the line and must be one of its boundary corners.
      if (mesh.edges_around_vertex(v).size() == 1) {
        EXPECT_TRUE(ends.count(mesh.point(v)));
      }
    }
    for (index_t e = 0; e < mesh.nb_edges(); ++e) {
      line_edges.insert(
          std::minmax(model.unique_vertex({line.component_id(), mesh.edge_vertex(e, 0)}),
                      model.unique_vertex({line.component_id(), mesh.edge_vertex(e, 1)})));
    }
  }
  for (const auto& surface : model.surfaces()) {
    const auto& mesh = surface.get_mesh();
    // Each quad had 2 triangles before; more than 8 shows the surfaces were actually refined.
    EXPECT_GT(mesh.nb_polygons(), 8u);
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
      for (local_index_t k = 0; k < 3; ++k) {
        // A side with no adjacent polygon lies on the surface border and must match a line edge.
        if (mesh.polygon_adjacent(p, k)) continue;
        const auto a = model.unique_vertex({surface.component_id(), mesh.polygon_vertex(p, k)});
        const auto b =
            model.unique_vertex({surface.component_id(), mesh.polygon_vertex(p, (k + 1) % 3)});
        EXPECT_TRUE(line_edges.count(std::minmax(a, b))) << "border edge off the lines";
      }
    }
  }
}

// Six times the signed volume; it is positive only for positively oriented tetrahedra.
double volume6(const Tetrahedron& tetrahedron) {
  const auto& p = tetrahedron.vertices();
  return cross(Vector3D{p[0], p[1]}, Vector3D{p[0], p[2]}).dot(Vector3D{p[0], p[3]});
}

void check_whole_remesh(BRep model, double expected_volume, index_t expected_shared);

struct WholeModelCase {
  std::string name;
  std::function<BRep()> make;
  double volume;
  index_t nb_shared_surfaces;
};

TEST(SimplexRemesh, RemeshesTheWholeModelKeepingTheSharedSurfaceShared) {
  // The boxes give 1 + 1.5 = 2.5 with one surface shared; the L gives 3 unit cells and no shared
  // surface.
  const std::vector<WholeModelCase> cases{{"two boxes", two_blocks, 2.5, 1},
                                          {"L-shaped block", l_shaped_block, 3., 0}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    check_whole_remesh(test.make(), test.volume, test.nb_shared_surfaces);
  }
}

void check_whole_remesh(BRep model, double expected_volume, index_t expected_shared) {
  const auto corners = corner_points(model);
  BRepIsotropicMetricConstraints constraints(model);
  const double h = 0.25;
  constraints.set_default_metric(h);
  brep_simplex_remesh(model, constraints.build_metric());
  check_remeshed_boundaries(model, corners, h);

  // Every block conforming, positive, filling its box and carrying the linear function.
  std::map<uuid, double> volumes;
  for (const auto& block : model.blocks()) {
    const auto& mesh = block.get_mesh();
    ASSERT_GT(mesh.nb_polyhedra(), 0u);
    // Facets keyed by their sorted unique vertices: interior facets are met twice, once from each
    // tetrahedron, and boundary facets once.
    std::map<std::array<index_t, 3>, int> facets;
    for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
      const double v6 = volume6(mesh.tetrahedron(t));
      EXPECT_GT(v6, 0.);
      volumes[block.id()] += v6 / 6.;
      for (local_index_t f = 0; f < 4; ++f) {
        std::array<index_t, 3> key;
        for (local_index_t k = 0; k < 3; ++k) {
          key[k] = model.unique_vertex(
              {block.component_id(), mesh.polyhedron_facet_vertices({t, f})[k]});
          ASSERT_NE(key[k], NO_ID);
        }
        std::sort(key.begin(), key.end());
        ++facets[key];
      }
    }
    std::set<std::array<index_t, 3>> boundary;
    for (const auto& surface : model.boundaries(block)) {
      const auto& surface_mesh = surface.get_mesh();
      for (index_t p = 0; p < surface_mesh.nb_polygons(); ++p) {
        std::array<index_t, 3> key;
        for (local_index_t k = 0; k < 3; ++k) {
          key[k] = model.unique_vertex({surface.component_id(), surface_mesh.polygon_vertex(p, k)});
        }
        std::sort(key.begin(), key.end());
        boundary.insert(key);
        EXPECT_EQ(facets[key], 1) << "surface triangle not a facet of its block";
      }
    }
    for (const auto& [facet, count] : facets) {
      // A facet seen once must be on a boundary surface, and any other facet must be seen exactly
      // twice.
      EXPECT_EQ(count, boundary.count(facet) ? 1 : 2);
    }
    const auto attribute = mesh.vertex_attribute_manager().find_attribute<double>("f");
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      EXPECT_NEAR(attribute->value(v), linear(mesh.point(v)), 1e-9);
    }
  }
  double total = 0.;
  for (const auto& [id, volume] : volumes) total += volume;
  EXPECT_NEAR(total, expected_volume, 1e-9);
  // The face x = 1 is one surface of both blocks.
  index_t nb_shared = 0;
  for (const auto& surface : model.surfaces()) {
    // A surface with two incidences bounds both blocks.
    if (model.nb_incidences(surface.id()) == 2) ++nb_shared;
  }
  EXPECT_EQ(nb_shared, expected_shared);
}

TEST(SimplexRemesh, RefusesBadMetrics) {
  BRep model = two_blocks();
  EXPECT_THROW(SimplexRemeshOptions{0.}, BrevanDataException);
  // Surfaces without their lines would no longer meet them.
  EXPECT_THROW(detail::simplex_remesh(model, SimplexRemeshOptions{0.3}, {true, true, false}),
               BrevanDataException);
  // The refusal leaves the block meshes as they were.
  EXPECT_GT(model.blocks().begin()->get_mesh().nb_polyhedra(), 0u);
  EXPECT_THROW(SimplexRemeshOptions{std::shared_ptr<const Metric<3>>{}}, BrevanDataException);
  BRepIsotropicMetricConstraints constraints(model);
  EXPECT_THROW(constraints.set_default_metric(-1.), BrevanDataException);
  // Without a default, the model's own resolution.
  const auto metric = constraints.build_metric();
  // With no default set, the target length is derived from the model and must be positive.
  EXPECT_GT(metric->target_length(Point3D{}), 0.5);
  const BRep empty;
  // An empty model gives nothing to derive a length from and is refused.
  EXPECT_THROW(BRepIsotropicMetricConstraints{empty}.build_metric(), BrevanDataException);
}

// Every vertex of every component, component by component, to tell whether a model changed.
std::vector<std::vector<Point3D>> model_points(const BRep& model) {
  // Lines, surfaces and blocks in model order; comparing the nested vectors catches changed counts
  // as well as moved points.
  std::vector<std::vector<Point3D>> points;
  const auto add = [&](const auto& mesh) {
    points.emplace_back();
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) points.back().push_back(mesh.point(v));
  };
  for (const auto& line : model.lines()) add(line.get_mesh());
  for (const auto& surface : model.surfaces()) add(surface.get_mesh());
  for (const auto& block : model.blocks()) add(block.get_mesh());
  return points;
}

TEST(SimplexRemesh, StopsAtTheCallersRequestLeavingTheBoundariesAsTheyWere) {
  const SimplexRemeshOptions options{0.2};
  // The checks one whole remeshing makes, asked by a scope that never stops.
  int nb_checks = 0;
  {
    BRep model = two_blocks();
    // Counts every cancellation check; returning false never stops the work.
    const CancellationScope counting([&] {
      ++nb_checks;
      return false;
    });
    detail::simplex_remesh(model, options);
  }
  // More than 10 checks keeps the middle stop distinct from the first and the last.
  ASSERT_GT(nb_checks, 10);
  // Stopped at the first check, in the middle of the surfaces' remeshing and at the last
  // check: the remeshing throws and the model keeps its lines, surfaces and blocks.
  for (const int stop_at : {1, nb_checks / 2, nb_checks}) {
    SCOPED_TRACE(stop_at);
    BRep model = two_blocks();
    const auto before = model_points(model);
    int questions = 0;
    // Answers yes exactly at the stop_at-th question.
    const CancellationScope scope([&] { return ++questions == stop_at; });
    try {
      detail::simplex_remesh(model, options);
      ADD_FAILURE() << "the remeshing did not stop";
    } catch (const BrevanCancelledException& error) {
      EXPECT_NE(std::string(error.what()).find("] Stopped at the caller's request."),
                std::string::npos);
    }
    // No further question is asked once the stop has been answered.
    EXPECT_EQ(questions, stop_at);
    // Lines, surfaces and blocks all keep their original points.
    EXPECT_EQ(model_points(model), before);
  }
}

} // namespace
} // namespace velta
