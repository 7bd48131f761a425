/*
 * Reads the input files of velta-surfaces into meshes, choosing the reader from the lower-cased
 * file extension. Curve files go through read_gocad_pline or read_obj_curve and lose their
 * isolated vertices, while CSV curves are built here with one closed loop per Curve value. Points
 * come from the X, Y and Z columns of a CSV file or from the vertices of a surface file. They are
 * then split into a kept point set and a held-back list, either by a Cutoff column or by an even
 * share. Every failure is a BrevanDataException that names the reading function and the file, and
 * for CSV rows also the line.
 */
#include "velta_surfaces/inputs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <vector>

#include <velta/basic/brevan_exception.h>
#include <velta/implicit/scalar_function/io/csv_table.h>
#include <velta/implicit/scalar_function/io/mesh_files.h>

namespace velta::surfaces_cli {
namespace {

// Lower-casing means "Hills.PL" and "hills.pl" both give ".pl". A path without an extension gives
// an empty string, which matches no type.
std::string extension(const std::string& path) {
  std::string result = std::filesystem::path(path).extension().string();
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

[[noreturn]] void unknown_type(const char* function, const std::string& path,
                               const char* expected) {
  throw BrevanDataException("[", function, "] '", path, "': unknown file type (expected ", expected,
                            ").");
}

// Builds one point from the three columns and rejects any coordinate that is NaN or infinite,
// giving the CSV line and the column name in the message.
Point3D csv_point(const CsvTable& table, std::size_t row, const std::array<std::size_t, 3>& xyz,
                  const char* function) {
  Point3D point;
  for (index_t axis = 0; axis < 3; ++axis) {
    const double value = table.value(row, xyz[axis]);
    if (!std::isfinite(value)) {
      throw BrevanDataException("[", function, "] '", table.path(), "' line ", table.line(row),
                                ": column '", table.column_names()[xyz[axis]],
                                "' is not a finite number.");
    }
    point.set_value(axis, value);
  }
  return point;
}

std::array<std::size_t, 3> xyz_columns(const CsvTable& table) {
  return {table.column("X"), table.column("Y"), table.column("Z")};
}

std::unique_ptr<EdgedCurve<3>> csv_loops(const std::string& path) {
  constexpr const char* FUNCTION = "read_closed_curves";
  const CsvTable table = CsvTable::read(path);
  const auto xyz = xyz_columns(table);
  // Without a Curve column every row gets id 0, so the whole file becomes one loop.
  const bool has_ids = table.has_column("Curve");
  // Rows grouped by curve id, in file order within each loop.
  std::map<double, std::vector<std::size_t>> loops;
  for (std::size_t row = 0; row < table.nb_rows(); ++row) {
    const double id = has_ids ? table.value(row, table.column("Curve")) : 0.;
    if (!std::isfinite(id)) {
      throw BrevanDataException("[", FUNCTION, "] '", path, "' line ", table.line(row),
                                ": column 'Curve' is not a finite number.");
    }
    // std::map orders the loops by increasing id, so loops are built in id order rather than in
    // the order their ids first appear. Rows of one id scattered through the file still join one
    // loop.
    loops[id].push_back(row);
  }
  auto curve = EdgedCurve<3>::create();
  auto builder = EdgedCurveBuilder<3>::create(*curve);
  for (const auto& [id, rows] : loops) {
    // A loop with fewer than 3 rows is rejected, and the message gives the line of its first row.
    if (rows.size() < 3) {
      throw BrevanDataException("[", FUNCTION, "] '", path, "' line ", table.line(rows.front()),
                                ": curve ", id, " has ", rows.size(),
                                " points; a closed curve needs at least 3.");
    }
    // Each loop's vertices are appended after those of earlier loops, and first is the index of
    // the loop's first vertex.
    const index_t first = curve->nb_vertices();
    for (const std::size_t row : rows) builder->create_point(csv_point(table, row, xyz, FUNCTION));
    for (index_t i = 0; i < rows.size(); ++i) {
      // The modulo closes the loop: with 4 rows and first = 10, the edges are 10-11, 11-12, 12-13
      // and 13-10.
      builder->create_edge(first + i, first + (i + 1) % rows.size());
    }
  }
  return curve;
}

// Deletes the vertices that no edge uses, and prints the count on stderr only when some were
// removed.
void drop_isolated_vertices(EdgedCurve<3>& curve, const std::string& path) {
  const index_t before = curve.nb_vertices();
  EdgedCurveBuilder<3>::create(curve)->delete_isolated_vertices();
  if (curve.nb_vertices() < before) {
    std::cerr << "note: '" << path << "': " << before - curve.nb_vertices()
              << " vertices without edge left out\n";
  }
}

std::unique_ptr<EdgedCurve<3>> curve_file(const std::string& path, const char* function,
                                          const char* expected) {
  const std::string type = extension(path);
  std::unique_ptr<EdgedCurve<3>> curve;
  if (type == ".pl") {
    curve = read_gocad_pline<3>(path);
  } else if (type == ".obj") {
    curve = read_obj_curve<3>(path);
  } else {
    // unknown_type never returns, so curve is set whenever execution gets past this branch.
    unknown_type(function, path, expected);
  }
  drop_isolated_vertices(*curve, path);
  // A file that held only isolated vertices has no edges left at this point and is rejected.
  if (curve->nb_edges() == 0) {
    throw BrevanDataException("[", function, "] '", path, "': no curve edge in the file.");
  }
  return curve;
}

} // namespace

// Only .pl counts as a curve file here; .obj does not, even though read_curves accepts it.
bool is_curve_file(const std::string& path) { return extension(path) == ".pl"; }

std::unique_ptr<EdgedCurve<3>> read_curves(const std::string& path) {
  return curve_file(path, "read_curves", ".pl or .obj");
}

std::unique_ptr<EdgedCurve<3>> read_closed_curves(const std::string& path) {
  if (extension(path) == ".csv") return csv_loops(path);
  return curve_file(path, "read_closed_curves", ".pl, .obj or .csv");
}

PointsRead read_points(const std::string& path, double keep_fraction) {
  constexpr const char* FUNCTION = "read_points";
  const std::string type = extension(path);
  std::vector<Point3D> points;
  std::vector<bool> kept;
  if (type == ".csv") {
    const CsvTable table = CsvTable::read(path);
    const auto xyz = xyz_columns(table);
    // Selection by Cutoff applies only when the fraction is below 1 and the column exists, and a
    // row is kept when its Cutoff is strictly below the fraction.
    const bool by_cutoff = keep_fraction < 1. && table.has_column("Cutoff");
    for (std::size_t row = 0; row < table.nb_rows(); ++row) {
      points.push_back(csv_point(table, row, xyz, FUNCTION));
      if (by_cutoff) kept.push_back(table.value(row, table.column("Cutoff")) < keep_fraction);
    }
  } else if (type == ".ts" || type == ".obj") {
    const auto surface = type == ".ts" ? read_gocad_tsurf(path) : read_obj_surface(path);
    for (index_t v = 0; v < surface->nb_vertices(); ++v) points.push_back(surface->point(v));
  } else {
    unknown_type(FUNCTION, path, ".csv, .ts or .obj");
  }
  // kept is still empty here when no Cutoff selection was made, or when the CSV file had no rows.
  if (kept.empty()) {
    // Every k-th point, k from the fraction, keeps the share evenly through the file.
    double next_kept = 0.;
    for (std::size_t i = 0; i < points.size(); ++i) {
      kept.push_back(static_cast<double>(i) >= next_kept);
      if (kept.back()) next_kept += 1. / keep_fraction;
    }
  }
  // Both parts keep the file order of the points.
  PointsRead result{PointSet<3>::create(), {}};
  auto builder = PointSetBuilder<3>::create(*result.kept);
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (kept[i]) {
      builder->create_point(points[i]);
    } else {
      result.held_back.push_back(points[i]);
    }
  }
  // The message tells an empty file apart from a file whose points were all held back.
  if (result.kept->nb_vertices() == 0) {
    throw BrevanDataException("[", FUNCTION, "] '", path, "': no point read",
                              points.empty() ? "." : " (none kept).");
  }
  return result;
}

} // namespace velta::surfaces_cli
