#pragma once

#include <memory>
#include <string>
#include <vector>

#include <velta/mesh/edged_curve.h>
#include <velta/mesh/point_set.h>
#include <velta/mesh/triangulated_surface.h>

namespace velta::surfaces_cli {

// Readers of the data files, chosen by extension (case-insensitive). Each throws
// BrevanDataException naming the file and, for malformed content, the line.

/// Closed curves: GOCAD PLine (.pl), OBJ polylines (.obj), or CSV (.csv) with columns X, Y, Z
/// and optionally Curve: the rows of one Curve value, in file order, make one closed loop (the
/// whole file is one loop without that column). Vertices without edges are left out.
std::unique_ptr<EdgedCurve<3>> read_closed_curves(const std::string& path);

/// Open curves: GOCAD PLine (.pl) or OBJ polylines (.obj).
std::unique_ptr<EdgedCurve<3>> read_curves(const std::string& path);

/// Points read from a file, split into those kept and those held back.
struct PointsRead {
  std::unique_ptr<PointSet<3>> kept;
  std::vector<Point3D> held_back;
};

/// Points: CSV (.csv, columns X, Y, Z), or the vertices of a GOCAD TSurf (.ts) or OBJ
/// (.obj) surface. With `keep_fraction` below 1, a CSV file with a Cutoff column keeps the
/// rows whose Cutoff is below it; any other file keeps that share of its points, evenly
/// spread through the file. BrevanDataException when no point is kept.
PointsRead read_points(const std::string& path, double keep_fraction = 1.);

/// Whether the file holds curves (.pl) rather than points.
bool is_curve_file(const std::string& path);

} // namespace velta::surfaces_cli
