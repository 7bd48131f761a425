/*
 * distances_to_surface puts a bounding box around each triangle and builds an AABB tree over those
 * boxes. For each point it asks the tree for the nearest element, using the exact
 * point-to-triangle distance. distance_summary reduces the resulting list to a one-line mean,
 * standard deviation and maximum.
 */
#include "velta_surfaces/surface_distance.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <velta/background_surface/aabb_tree.h>
#include <velta/background_surface/geometric_queries.h>
#include <velta/geometry/basic_objects.h>

namespace velta::surfaces_cli {

std::vector<double> distances_to_surface(const TriangulatedSurface<3>& surface,
                                         const std::vector<Point3D>& points) {
  std::vector<BoundingBox<3>> boxes;
  std::vector<Triangle<3>> triangles;
  // Boxes and triangles are pushed in the same order, so the tree's element index t selects
  // triangles[t] in the callback.
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    triangles.emplace_back(surface.point(surface.polygon_vertex(t, 0)),
                           surface.point(surface.polygon_vertex(t, 1)),
                           surface.point(surface.polygon_vertex(t, 2)));
    BoundingBox<3> box;
    for (local_index_t corner = 0; corner < 3; ++corner) {
      box.add_point(surface.point(surface.polygon_vertex(t, corner)));
    }
    boxes.push_back(box);
  }
  const AABBTree<3> tree(boxes);
  std::vector<double> distances;
  distances.reserve(points.size());
  for (const auto& point : points) {
    distances.push_back(
        std::get<1>(tree.closest_element(point, [&triangles](const Point3D& query, index_t t) {
          return point_triangle_distance(query, triangles[t]);
        })));
  }
  return distances;
}

std::string distance_summary(const std::vector<double>& distances) {
  if (distances.empty()) return "no point";
  // Starting the maximum at 0 is enough because distances are never negative.
  double sum = 0., sum2 = 0., largest = 0.;
  for (const double d : distances) {
    sum += d;
    sum2 += d * d;
    largest = std::max(largest, d);
  }
  const double n = static_cast<double>(distances.size());
  const double mean = sum / n;
  std::ostringstream text;
  // Population variance as mean of squares minus squared mean, clamped at 0 because rounding can
  // make it slightly negative; distances 1 and 3 give mean 2, 10/2 − 4 = 1, std 1.
  text << "mean " << mean << ", std " << std::sqrt(std::max(0., sum2 / n - mean * mean)) << ", max "
       << largest << " (" << distances.size() << " points)";
  return text.str();
}

} // namespace velta::surfaces_cli
