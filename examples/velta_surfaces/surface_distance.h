#pragma once

#include <string>
#include <vector>

#include <velta/mesh/triangulated_surface.h>

namespace velta::surfaces_cli {

/// Distance from every point to the nearest triangle of the surface (+infinity when the
/// surface has none).
std::vector<double> distances_to_surface(const TriangulatedSurface<3>& surface,
                                         const std::vector<Point3D>& points);

/// Mean, standard deviation and largest of the distances, as "mean 1.2, std 0.8, max 4.1".
std::string distance_summary(const std::vector<double>& distances);

} // namespace velta::surfaces_cli
