// The Claudius data set made a geological model: the field computed from the four horizons
// and the dips becomes a tetrahedral solid carrying it, the solid is cut by the fault and
// the faces of the box, the horizons D (bottom) to A (top) are inserted at their values and
// the blocks between them become the stratigraphic units, in an ImplicitStructuralModel.
// Writes to the output directory:
//   implicit_model.vtm (and the folder implicit_model/)
//                        the model: blocks carrying the implicit value and the cell arrays
//                        "stratigraphic_unit" (0 = below D ... 4 = above A) and
//                        "fault_block", horizon and fault surfaces, lines, corners;
//   implicit_model_sections.png
//                        two vertical sections coloured by unit, across the fault and along
//                        the survey, the fault in black and the horizons in dark grey;
//   section_implicit_crossline.vtm, section_implicit_across_fault.vtm (and their folders)
//                        the 2D models cut from the model by two vertical planes, one
//                        through the crossline picks ([ABCD]Section.csv), one across the
//                        fault's mean strike through its centre;
//   section_implicit_crossline.png, section_implicit_across_fault.png
//                        those sections filled by unit, their horizon and fault lines and
//                        the picks within 50 m of the plane, axes in metres;
// and prints the time of every stage, what each section reached, the volume of every unit
// and, for every horizon, its area and the vertical distance from its picks.
//
// Usage: velta-claudius-implicit-model [--data DIR] [--output DIR] [--keep FRACTION]
//                                      [--steps N] [--no-fault]
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/logger.h>
#include <velta/geosciences_implicit/implicit_structural_model.h>
#include <velta/geosciences_implicit/implicit_vtk_export.h>
#include <velta/implicit/scalar_function/computer/scalar_function_computer.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/data/orientation_data.h>
#include <velta/implicit/scalar_function/field/scalar_field.h>
#include <velta/implicit/scalar_function/grid/cut_grid.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/implicit/scalar_function/io/constraint_files.h>
#include <velta/implicit/scalar_function/io/mesh_files.h>
#include <velta/implicit/workflows/common/brep_from_computation_grid.h>
#include <velta/implicit/workflows/cross_section/cross_section_extraction.h>
#include <velta/implicit/workflows/implicit_model/implicit_model_from_solid.h>
#include <velta/implicit/workflows/implicit_model/implicit_model_from_structural_model.h>
#include <velta/implicit/workflows/implicit_workflows_library.h>

#include <velta/mesh/mesh_copy.h>

#include "common/bitmap_font.h"
#include "common/claudius_data.h"
#include "common/command_line.h"
#include "common/png_writer.h"
#include "common/section_picture.h"

namespace {

using velta::index_t;
using velta::Point3D;
namespace fs = std::filesystem;
namespace ex = velta::examples;

// Bottom to top: the Strati values grow downwards, D is the deepest horizon.
const char* const HORIZONS[] = {"D", "C", "B", "A"};
// Index u in this table is the unit index used everywhere: the "stratigraphic_unit" cell array,
// UNIT_COLOURS[u], the uuid in Stack::units, and the name section_unit compares strings against.
// Renaming an entry therefore changes how section surfaces are coloured.
const char* const UNITS[] = {"below D", "D to C", "C to B", "B to A", "above A"};
// The attribute name the field is stored under (field_options.attribute_name) and the name each
// horizon's scalar function is looked up by in both model workflows. The two uses must stay equal.
constexpr const char* FUNCTION = "claudius_strati";

// Program name handed to the command-line parser and to run_example.
constexpr std::string_view PROGRAM = "velta-claudius-implicit-model";
// Printed by the common command-line parser together with PROGRAM.
constexpr std::string_view USAGE =
    "usage: velta-claudius-implicit-model [--data DIR] [--output DIR] "
    "[--keep FRACTION] [--steps N] [--no-fault]\n";

// Wall-clock timer for the stages of run. Each done call reports the time since the previous call,
// or since construction for the first call. total sums those intervals.
class Stages {
public:
  // The stage name is left-aligned in 10 columns and the seconds are shown with one decimal. The
  // stream is put back to defaultfloat with precision 6 afterwards, so later tables are not
  // printed in fixed format.
  void done(const std::string& stage, const std::string& what) {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - last_).count();
    total_ += seconds;
    last_ = now;
    std::cout << std::left << std::setw(10) << stage << std::right << std::fixed
              << std::setprecision(1) << std::setw(7) << seconds << " s  " << what
              << std::defaultfloat << std::setprecision(6) << "\n";
  }
  // Equals the time from construction to the last done call, because every interval is added
  // exactly once.
  double total() const { return total_; }

private:
  // Set when the object is built, so the first stage also counts everything run did between
  // creating Stages and the first done call.
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  double total_ = 0.;
};

using HorizonPicks = ex::HorizonPoints<3>;

// Signed volume (b−a)·((c−a)×(d−a))/6, whose sign follows the vertex order. For a=(0,0,0),
// b=(1,0,0), c=(0,1,0), d=(0,0,1) it gives 1/6. sample_section divides by it for its inside test.
// run sums these signed values per unit.
double tetrahedron_volume(const velta::TetrahedralSolid<3>& mesh, index_t t) {
  const auto& a = mesh.point(mesh.polyhedron_vertex(t, 0));
  return velta::Vector3D{a, mesh.point(mesh.polyhedron_vertex(t, 1))}.dot(
             velta::cross(velta::Vector3D{a, mesh.point(mesh.polyhedron_vertex(t, 2))},
                          velta::Vector3D{a, mesh.point(mesh.polyhedron_vertex(t, 3))})) /
         6.;
}

// The horizons stack D..A with the units around them, and the uuids bottom to top.
struct Stack {
  // Receives the units and horizons from HorizonsStackBuilder. run moves it into a model workflow,
  // after which only the uuid copies below are used.
  velta::HorizonsStack<3> stack;
  // horizons[h] is named HORIZONS[h], so index 0 is D.
  std::vector<velta::uuid> horizons;
  // units[u] is named UNITS[u], so index 0 is "below D".
  std::vector<velta::uuid> units;
};

// Adds all five units first, then the four horizons. Each horizon h is placed above unit h and
// under unit h+1. For example, B (h = 2) sits above "C to B" and under "B to A".
Stack make_stack() {
  Stack result;
  velta::HorizonsStackBuilder<3> builder(result.stack);
  for (const char* name : UNITS) {
    result.units.push_back(builder.add_stratigraphic_unit());
    builder.set_stratigraphic_unit_name(result.units.back(), name);
  }
  // Four horizons and five units, so units[h + 1] stays in range for every h.
  for (index_t h = 0; h < 4; ++h) {
    result.horizons.push_back(builder.add_horizon());
    builder.set_horizon_name(result.horizons.back(), HORIZONS[h]);
    builder.set_horizon_above(result.horizons.back(), result.units[h]);
    builder.set_horizon_under(result.horizons.back(), result.units[h + 1]);
  }
  // Returned by value. run copies the uuid vectors before the stack itself is moved into a
  // workflow.
  return result;
}

// Index (bottom to top) of every block's unit and of its fault block, as cell arrays.
struct BlockLabels {
  // Unit index per block uuid: −1 when the block has no unit. It is units.size() (5) when the
  // block's first unit uuid is not in the list, because std::find then returns end.
  absl::flat_hash_map<velta::uuid, int> unit;
  // Fault-block index per block uuid: its position in model.fault_blocks() iteration order, or 0
  // when the block belongs to none.
  absl::flat_hash_map<velta::uuid, int> fault_block;
};

// For every block, takes the first unit and the first fault block the model lists for it and turns
// them into integer indices. These are kept in the returned maps for sample_section. They are also
// written as per-tetrahedron double arrays on the block mesh, so they only reach
// implicit_model.vtm if this runs before save_vtm.
BlockLabels label_blocks(const velta::ImplicitStructuralModel& model,
                         const std::vector<velta::uuid>& units) {
  BlockLabels labels;
  for (const auto& block : model.blocks()) {
    int unit = -1;
    const auto unit_range = model.block_stratigraphic_units(block.id());
    if (unit_range.begin() != unit_range.end()) {
      unit = static_cast<int>(std::find(units.begin(), units.end(), unit_range.begin()->id()) -
                              units.begin());
    }
    // Stays 0 when the model has no fault blocks, as on the --no-fault path, where
    // add_fault_blocks is never called. Every block then shares fault block 0.
    int fault_block = 0;
    const auto fault_blocks = model.block_fault_blocks(block.id());
    if (fault_blocks.begin() != fault_blocks.end()) {
      index_t index = 0;
      // Linear scan of all fault blocks for each block. The index is counted in iteration order,
      // so it matches the order add_fault_blocks created them in only if the model iterates them
      // that way.
      for (const auto& item : model.fault_blocks()) {
        if (item.id() == fault_blocks.begin()->id()) fault_block = static_cast<int>(index);
        ++index;
      }
    }
    labels.unit[block.id()] = unit;
    labels.fault_block[block.id()] = fault_block;
    // The attributes are created with −1 as default. The loop below then overwrites every existing
    // tetrahedron.
    auto& cells = block.get_mesh().polyhedron_attribute_manager();
    auto unit_cells =
        cells.find_or_create_attribute<velta::VariableAttribute, double>("stratigraphic_unit", -1.);
    auto fault_block_cells =
        cells.find_or_create_attribute<velta::VariableAttribute, double>("fault_block", -1.);
    // All tetrahedra of a block get the same value, since units and fault blocks are assigned per
    // block.
    for (index_t t = 0; t < block.get_mesh().nb_polyhedra(); ++t) {
      unit_cells->set_value(t, unit);
      fault_block_cells->set_value(t, fault_block);
    }
  }
  return labels;
}

// Vertical distance from each pick to the horizon's surfaces (the nearest of the surface
// heights above or below it), through a bucket grid of the triangles' horizontal extent.
struct Fit {
  // Every pick passed in, whether or not it lies over the horizon.
  index_t nb_picks = 0;
  // Picks whose XY position falls inside at least one horizon triangle. Only these enter mean, std
  // and max.
  index_t nb_covered = 0;
  // Mean absolute vertical distance over covered picks; 0 when none is covered.
  double mean = 0.;
  // Population standard deviation of the same distances.
  double std = 0.;
  // Largest distance; stays 0 when no pick is covered.
  double max = 0.;
};

// Copies every triangle of the horizon's surfaces together with their common XY bounding box. It
// then buckets them on an n×n grid so each pick only tests the triangles overlapping its own cell.
// For each covered pick, the height of every containing triangle is interpolated at the pick's XY,
// and the smallest |z − pick z| is kept. That way a horizon repeated across the fault is measured
// against its closest sheet.
Fit vertical_fit(const velta::ImplicitStructuralModel& model, const velta::Horizon3D& horizon,
                 const std::vector<Point3D>& picks) {
  struct Triangle {
    std::array<Point3D, 3> p;
  };
  std::vector<Triangle> triangles;
  // Min bounds start at the largest double and max bounds at the lowest, so the first vertex sets
  // both.
  double x0 = std::numeric_limits<double>::max(), y0 = x0;
  double x1 = std::numeric_limits<double>::lowest(), y1 = x1;
  for (const auto& surface : model.horizon_items(horizon)) {
    const auto& mesh = surface.get_mesh();
    for (index_t t = 0; t < mesh.nb_polygons(); ++t) {
      Triangle triangle;
      // Reads the first three vertices of each polygon as a triangle.
      for (index_t i = 0; i < 3; ++i) {
        triangle.p[i] = mesh.point(mesh.polygon_vertex(t, i));
        x0 = std::min(x0, triangle.p[i].value(0));
        x1 = std::max(x1, triangle.p[i].value(0));
        y0 = std::min(y0, triangle.p[i].value(1));
        y1 = std::max(y1, triangle.p[i].value(1));
      }
      triangles.push_back(triangle);
    }
  }
  Fit fit;
  fit.nb_picks = static_cast<index_t>(picks.size());
  // No surfaces, or only empty ones: nb_picks is filled in but every other field stays 0.
  if (triangles.empty()) return fit;
  // n² ≈ triangles/4, which gives about four triangles per bucket on average. For example, 10 000
  // triangles give n = 50, that is 2500 buckets. n is at least 1.
  const int n = std::max(1, static_cast<int>(std::sqrt(double(triangles.size()) / 4.)));
  // The 1e-9 keeps the step non-zero when every triangle has the same x or the same y.
  const double dx = (x1 - x0) / n + 1e-9, dy = (y1 - y0) / n + 1e-9;
  std::vector<std::vector<index_t>> buckets(static_cast<std::size_t>(n) * n);
  // Clamps into [0, n−1]. A value equal to the upper bound therefore lands in the last cell
  // instead of one past it.
  const auto cell = [&](double value, double origin, double step) {
    return std::clamp(static_cast<int>((value - origin) / step), 0, n - 1);
  };
  // A triangle goes into every bucket its XY box overlaps. Any pick inside it therefore finds it
  // in the pick's own bucket.
  for (index_t t = 0; t < triangles.size(); ++t) {
    const auto& p = triangles[t].p;
    const auto [xa, xb] = std::minmax({p[0].value(0), p[1].value(0), p[2].value(0)});
    const auto [ya, yb] = std::minmax({p[0].value(1), p[1].value(1), p[2].value(1)});
    for (int j = cell(ya, y0, dy); j <= cell(yb, y0, dy); ++j) {
      for (int i = cell(xa, x0, dx); i <= cell(xb, x0, dx); ++i) buckets[j * n + i].push_back(t);
    }
  }
  double sum = 0., sum2 = 0.;
  for (const auto& pick : picks) {
    const double x = pick.value(0), y = pick.value(1);
    // Picks outside the XY extent of all triangles cannot be covered and are skipped early.
    if (x < x0 || x > x1 || y < y0 || y > y1) continue;
    double best = std::numeric_limits<double>::max();
    for (const index_t t : buckets[cell(y, y0, dy) * n + cell(x, x0, dx)]) {
      const auto& p = triangles[t].p;
      // Solves (x, y) − p0 = s·(p1 − p0) + r·(p2 − p0) in XY by Cramer's rule. det is twice the
      // signed XY area.
      const double ax = p[1].value(0) - p[0].value(0), ay = p[1].value(1) - p[0].value(1);
      const double bx = p[2].value(0) - p[0].value(0), by = p[2].value(1) - p[0].value(1);
      const double det = ax * by - ay * bx;
      // Triangles that are vertical, or nearly so, in plan view have no single height at an XY
      // point and are skipped.
      if (std::abs(det) < 1e-12) continue;
      const double px = x - p[0].value(0), py = y - p[0].value(1);
      const double s = (px * by - py * bx) / det, r = (ax * py - ay * px) / det;
      // The 1e-9 margin accepts points on edges and vertices, so a pick on a shared edge is tested
      // against both triangles, which give the same height there.
      if (s < -1e-9 || r < -1e-9 || s + r > 1. + 1e-9) continue;
      // Linear interpolation of z with the same weights s and r.
      const double z =
          p[0].value(2) + s * (p[1].value(2) - p[0].value(2)) + r * (p[2].value(2) - p[0].value(2));
      best = std::min(best, std::abs(z - pick.value(2)));
    }
    // No triangle in the bucket contains the pick, so it counts as not covered.
    if (best == std::numeric_limits<double>::max()) continue;
    ++fit.nb_covered;
    sum += best;
    sum2 += best * best;
    fit.max = std::max(fit.max, best);
  }
  if (fit.nb_covered > 0) {
    fit.mean = sum / fit.nb_covered;
    // E[d²] − mean²; clamped at 0 because rounding can make it slightly negative when all
    // distances are equal.
    fit.std = std::sqrt(std::max(0., sum2 / fit.nb_covered - fit.mean * fit.mean));
  }
  return fit;
}

// A vertical section of the model: the unit and fault block of the tetrahedron holding each
// pixel.
struct SectionPixels {
  // Pixel columns; u0..u1 is spread over them.
  int width = 0;
  // Pixel rows. Row 0 is at z1, the top.
  int height = 0;
  // Along-line extent (u0, u1) and vertical extent (z0, z1) in metres that the pixel grid covers.
  double u0 = 0., u1 = 0., z0 = 0., z1 = 0.;
  std::vector<int> unit;        // -1 outside the model
  std::vector<int> fault_block; // -1 outside the model
  // Where the model's fault surfaces cross the section, in pixels.
  std::vector<std::array<double, 4>> fault_segments;
};

// Rasterises the vertical plane over `line`. Only tetrahedra whose vertices lie on both sides of
// the plane, or touch it, are considered. Each pixel centre within the tetrahedron's (u, z) range
// is tested for being inside it, and inside pixels take the block's labels. Then every fault
// triangle crossing the plane adds a segment in pixel coordinates for draw_section to stroke.
SectionPixels sample_section(const velta::ImplicitStructuralModel& model, const BlockLabels& labels,
                             const ex::SectionLine& line, double u0, double u1, double z0,
                             double z1, int width) {
  SectionPixels pixels;
  pixels.width = width;
  // Keeps metres per pixel equal on both axes. For example, width 900 over 9000 m along and 2000 m
  // of depth gives 200 rows. At least 2 rows are kept.
  pixels.height = std::max(2, static_cast<int>(width * (z1 - z0) / (u1 - u0)));
  pixels.u0 = u0;
  pixels.u1 = u1;
  pixels.z0 = z0;
  pixels.z1 = z1;
  pixels.unit.assign(static_cast<std::size_t>(pixels.width) * pixels.height, -1);
  // Same size and the same −1 fill as `unit`.
  pixels.fault_block = pixels.unit;
  const double du = (u1 - u0) / pixels.width, dz = (z1 - z0) / pixels.height;
  for (const auto& block : model.blocks()) {
    const auto& mesh = block.get_mesh();
    const int unit = labels.unit.at(block.id());
    const int fault_block = labels.fault_block.at(block.id());
    for (index_t t = 0; t < mesh.nb_polyhedra(); ++t) {
      std::array<Point3D, 4> p;
      // The sign of line.offset tells which side of the plane a point lies on. The min/max below
      // show whether the tetrahedron straddles it.
      double offset_min = std::numeric_limits<double>::max(), offset_max = -offset_min;
      double ua = offset_min, ub = -offset_min, za = offset_min, zb = -offset_min;
      for (index_t i = 0; i < 4; ++i) {
        p[i] = mesh.point(mesh.polyhedron_vertex(t, i));
        const velta::Point2D horizontal{{p[i].value(0), p[i].value(1)}};
        const double offset = line.offset(horizontal);
        offset_min = std::min(offset_min, offset);
        offset_max = std::max(offset_max, offset);
        ua = std::min(ua, line.u(horizontal));
        ub = std::max(ub, line.u(horizontal));
        za = std::min(za, p[i].value(2));
        zb = std::max(zb, p[i].value(2));
      }
      // Tetrahedra entirely on one side cannot contain a pixel of the section. An offset of
      // exactly 0 counts as touching.
      if (offset_min > 0. || offset_max < 0.) continue;
      const double volume6 = 6. * tetrahedron_volume(mesh, t);
      // Six times the signed volume divides the inside test below, so flat tetrahedra are skipped.
      if (std::abs(volume6) < 1e-12) continue;
      // The pixel centre of column i is at u0 + (i + 0.5)·du, so the first centre at or beyond ua
      // has i ≥ (ua − u0)/du − 0.5. The upper bound is rounded up and both are clamped to the
      // image.
      const int i0 = std::max(0, static_cast<int>(std::floor((ua - u0) / du - 0.5)));
      const int i1 = std::min(pixels.width - 1, static_cast<int>(std::ceil((ub - u0) / du)));
      const int j0 = std::max(0, static_cast<int>(std::floor((za - z0) / dz - 0.5)));
      const int j1 = std::min(pixels.height - 1, static_cast<int>(std::ceil((zb - z0) / dz)));
      for (int j = j0; j <= j1; ++j) {
        for (int i = i0; i <= i1; ++i) {
          // q is the pixel centre on the plane at the row's height.
          const auto horizontal = line.position(u0 + (i + 0.5) * du);
          const Point3D q{{horizontal.value(0), horizontal.value(1), z0 + (j + 0.5) * dz}};
          bool inside = true;
          // Replacing vertex k by q and dividing that volume by the full one gives q's barycentric
          // weight for vertex k. q is inside, or on a face, when all four weights are ≥ −1e-9.
          // Dividing by the signed volume makes the test hold for either vertex order.
          for (index_t k = 0; k < 4 && inside; ++k) {
            auto corners = p;
            corners[k] = q;
            const velta::Vector3D ab{corners[0], corners[1]};
            const velta::Vector3D ac{corners[0], corners[2]};
            const velta::Vector3D ad{corners[0], corners[3]};
            inside = ab.dot(velta::cross(ac, ad)) / volume6 >= -1e-9;
          }
          if (!inside) continue;
          // j counts up from z0, but rows are stored top-down, so row height−1−j. For example, j =
          // 0 goes to the last row.
          const std::size_t pixel = static_cast<std::size_t>(pixels.height - 1 - j) * width + i;
          // Pixels on faces shared by several tetrahedra or blocks keep the labels of the last one
          // visited.
          pixels.unit[pixel] = unit;
          pixels.fault_block[pixel] = fault_block;
        }
      }
    }
  }
  for (const auto& fault : model.faults()) {
    for (const auto& surface : model.fault_items(fault)) {
      const auto& mesh = surface.get_mesh();
      for (index_t t = 0; t < mesh.nb_polygons(); ++t) {
        std::vector<std::array<double, 2>> crossings;
        // For each edge whose endpoint offsets have opposite signs, w = da/(da − db) locates the
        // crossing. For example, da = 2 and db = −6 give w = 0.25. The point then becomes pixel
        // coordinates with x counted from u0 and y from the top.
        for (index_t e = 0; e < 3; ++e) {
          const auto& a = mesh.point(mesh.polygon_vertex(t, e));
          const auto& b = mesh.point(mesh.polygon_vertex(t, (e + 1) % 3));
          const double da = line.offset(velta::Point2D{{a.value(0), a.value(1)}});
          const double db = line.offset(velta::Point2D{{b.value(0), b.value(1)}});
          if ((da < 0.) == (db < 0.) || da == db) continue;
          const double w = da / (da - db);
          const double x = a.value(0) + w * (b.value(0) - a.value(0));
          const double y = a.value(1) + w * (b.value(1) - a.value(1));
          const double z = a.value(2) + w * (b.value(2) - a.value(2));
          crossings.push_back(
              {(line.u(velta::Point2D{{x, y}}) - u0) / du, pixels.height - (z - z0) / dz});
        }
        // Only a triangle yielding exactly two crossings becomes a segment; any other count is not
        // drawn.
        if (crossings.size() == 2) {
          pixels.fault_segments.push_back(
              {crossings[0][0], crossings[0][1], crossings[1][0], crossings[1][1]});
        }
      }
    }
  }
  return pixels;
}

// One colour per unit index, in UNITS order.
const ex::Rgb UNIT_COLOURS[] = {
    {141, 160, 203}, {102, 194, 165}, {252, 141, 98}, {231, 138, 195}, {166, 216, 84}};

// Fault blocks with odd index get each channel scaled to 80% (200 becomes 160), so neighbouring
// blocks with consecutive indices differ in shade.
ex::Rgb shade(const ex::Rgb& colour, int fault_block) {
  if (fault_block % 2 == 0) return colour;
  return {static_cast<std::uint8_t>(colour[0] * 0.8), static_cast<std::uint8_t>(colour[1] * 0.8),
          static_cast<std::uint8_t>(colour[2] * 0.8)};
}

// The units' swatches and names, the top unit first, from (x, y) down; returns the y
// below them.
int draw_unit_legend(ex::RgbImage& image, int x, int y, const ex::Rgb& dark) {
  // Starts at unit 4, "above A", so the legend reads from top unit to bottom unit.
  for (int unit = 4; unit >= 0; --unit) {
    for (int dy = 0; dy < 12; ++dy) {
      for (int dx = 0; dx < 20; ++dx) image.set(x + dx, y + dy, UNIT_COLOURS[unit]);
    }
    ex::draw_text(image, x + 26, y + 2, UNITS[unit], dark, 1);
    // 20 px per row: a 12 px swatch and the gap below it.
    y += 20;
  }
  return y;
}

// Copies the pixel grid into the image at (left, top), with pixels outside the model in light
// grey. A pixel turns black when its right or lower neighbour is in another fault block, and grey
// when that neighbour is in another unit. Fault segments are then stroked in black, and the
// distance and height labels are added.
void draw_section(ex::RgbImage& image, int left, int top, const SectionPixels& pixels,
                  const std::string& title) {
  const ex::Rgb dark{15, 15, 15};
  ex::draw_text(image, left, top - 22, title, dark, 2);
  for (int y = 0; y < pixels.height; ++y) {
    for (int x = 0; x < pixels.width; ++x) {
      const std::size_t pixel = static_cast<std::size_t>(y) * pixels.width + x;
      const int unit = pixels.unit[pixel];
      if (unit < 0) {
        image.set(left + x, top + y, {235, 235, 235});
        continue;
      }
      // unit % 5 keeps an unlisted unit index (5 from label_blocks) inside the colour table.
      ex::Rgb colour = shade(UNIT_COLOURS[unit % 5], pixels.fault_block[pixel]);
      // Borders: between fault blocks the fault (black), between units a horizon (grey).
      for (const auto& [nx, ny] : {std::pair{x + 1, y}, std::pair{x, y + 1}}) {
        // Only the right and lower neighbours are checked, so each border is one pixel wide and
        // lies on the upper-left side of the contact.
        if (nx >= pixels.width || ny >= pixels.height) continue;
        const std::size_t next = static_cast<std::size_t>(ny) * pixels.width + nx;
        // Contacts with the outside of the model get no border.
        if (pixels.unit[next] < 0) continue;
        if (pixels.fault_block[next] != pixels.fault_block[pixel]) {
          colour = {0, 0, 0};
        } else if (pixels.unit[next] != unit && colour != ex::Rgb{0, 0, 0}) {
          colour = {70, 70, 70};
        }
      }
      image.set(left + x, top + y, colour);
    }
  }
  for (const auto& segment : pixels.fault_segments) {
    const double length = std::hypot(segment[2] - segment[0], segment[3] - segment[1]);
    // Two samples per pixel of length, so the stroke has no gaps.
    const int steps = std::max(1, static_cast<int>(2. * length));
    for (int k = 0; k <= steps; ++k) {
      const double x = segment[0] + (segment[2] - segment[0]) * k / steps;
      const double y = segment[1] + (segment[3] - segment[1]) * k / steps;
      // Each sample stamps a 2×2 square made of its pixel and the pixels to its left and above,
      // clipped to the section.
      for (int dx = -1; dx <= 0; ++dx) {
        for (int dy = -1; dy <= 0; ++dy) {
          const int px = static_cast<int>(x) + dx, py = static_cast<int>(y) + dy;
          if (px >= 0 && py >= 0 && px < pixels.width && py < pixels.height) {
            image.set(left + px, top + py, {0, 0, 0});
          }
        }
      }
    }
  }
  // Truncates toward zero; the labels show whole metres.
  const auto label = [](double value) { return std::to_string(static_cast<long>(value)); };
  ex::draw_text(image, left, top + pixels.height + 6,
                "0 m  (distance along the section)  " + label(pixels.u1 - pixels.u0) + " m", dark,
                1);
  // Row 0 is z1, so the top label shows z1 and the bottom one z0.
  ex::draw_text(image, left - 70, top, "z " + label(pixels.z1), dark, 1);
  ex::draw_text(image, left - 70, top + pixels.height - 8, "z " + label(pixels.z0), dark, 1);
}

// The horizontal frame of the fault: the centre of its vertices and its mean horizontal
// normal (triangle normals turned to the same side before summing).
struct FaultFrame {
  // Mean XY of all fault vertices; (0, 0) for an empty surface.
  velta::Point2D centre;
  // Unit horizontal normal of the fault. It stays (1, 0) when the summed horizontal normals cancel
  // or are zero, for example for a horizontal fault.
  velta::Vector2D across{{1., 0.}};
  // Mean height of the fault vertices.
  double z{0.};
};

// Averages the vertices for the centre. It also sums the unnormalised triangle normals, so larger
// triangles weigh more. Each normal is flipped so that n.x + 0.001·n.y is non-negative, so
// triangles oriented either way add up instead of cancelling. For example, (1,0,0) and (−1,0,0)
// both count as (1,0,0), summing to (2,0), which gives across (1,0).
FaultFrame fault_frame(const velta::TriangulatedSurface<3>& fault) {
  FaultFrame frame;
  double cx = 0., cy = 0., cz = 0., nx = 0., ny = 0.;
  for (index_t v = 0; v < fault.nb_vertices(); ++v) {
    cx += fault.point(v).value(0);
    cy += fault.point(v).value(1);
    cz += fault.point(v).value(2);
  }
  for (index_t t = 0; t < fault.nb_polygons(); ++t) {
    const auto& a = fault.point(fault.polygon_vertex(t, 0));
    const auto normal = velta::cross(velta::Vector3D{a, fault.point(fault.polygon_vertex(t, 1))},
                                     velta::Vector3D{a, fault.point(fault.polygon_vertex(t, 2))});
    const double sign = (normal.value(0) + 1e-3 * normal.value(1)) < 0. ? -1. : 1.;
    nx += sign * normal.value(0);
    ny += sign * normal.value(1);
  }
  // At least 1 so an empty surface does not divide by zero.
  const double nb = std::max<double>(1., fault.nb_vertices());
  frame.centre = velta::Point2D{{cx / nb, cy / nb}};
  frame.z = cz / nb;
  const double length = std::hypot(nx, ny);
  if (length > 0.) frame.across = velta::Vector2D{{nx / length, ny / length}};
  return frame;
}

// Draws two sections of the same model one above the other with a legend on the right. The first
// runs along the fault's horizontal normal, or along X without a fault. The second runs along Y.
// Both pass through `centre`, which is the fault's centre when a fault is given and the box centre
// otherwise.
void write_picture(const velta::ImplicitStructuralModel& model, const BlockLabels& labels,
                   const velta::TriangulatedSurface<3>* fault, const fs::path& path) {
  const auto box = model.bounding_box();
  const double z0 = box.min().value(2), z1 = box.max().value(2);
  // Across the fault (along its mean horizontal normal, through its centre), and along Y
  // through the box centre.
  velta::Point2D centre{{0.5 * (box.min().value(0) + box.max().value(0)),
                         0.5 * (box.min().value(1) + box.max().value(1))}};
  velta::Vector2D across{{1., 0.}};
  if (fault != nullptr && fault->nb_polygons() > 0) {
    const auto frame = fault_frame(*fault);
    centre = frame.centre;
    across = frame.across;
  }
  // Both lines share `centre`. With a fault, the Y section therefore passes through the fault's
  // centre, not the box centre.
  const ex::SectionLine lines[] = {{centre, across}, {centre, velta::Vector2D{{0., 1.}}}};
  const std::string titles[] = {"Section across the fault", "Section along Y"};
  // Every section is 900 px wide. The 90 px left margin holds the z labels, and 200 extra px on
  // the right hold the legend.
  const int width = 900, left = 90;
  std::vector<SectionPixels> sections;
  // 40 px for the first title. Each section adds its own height plus 60 px for its axis label and
  // the next title.
  int height = 40;
  for (const auto& line : lines) {
    // The section's extent: where its line crosses the box.
    double u0 = std::numeric_limits<double>::max(), u1 = -u0;
    // Samples 2001 points from −1 to +1 box diagonals around the origin and keeps the u of those
    // inside the box in XY. The extent is thus exact to a thousandth of the diagonal: 10 m for a
    // 10 km diagonal.
    for (int k = 0; k <= 2000; ++k) {
      const double t = -1. + k / 1000.;
      const double diagonal = std::hypot(box.max().value(0) - box.min().value(0),
                                         box.max().value(1) - box.min().value(1));
      // u is measured relative to line.u(line.origin), so the samples centre on the origin
      // whatever u the line gives it.
      const double u = line.u(line.origin) + t * diagonal;
      const auto at = line.position(u);
      if (at.value(0) < box.min().value(0) || at.value(0) > box.max().value(0) ||
          at.value(1) < box.min().value(1) || at.value(1) > box.max().value(1)) {
        continue;
      }
      u0 = std::min(u0, u);
      u1 = std::max(u1, u);
    }
    // Same width for both sections. Heights differ with each section's u extent, since scale is
    // kept equal on both axes.
    sections.push_back(sample_section(model, labels, line, u0, u1, z0, z1, width));
    height += sections.back().height + 60;
  }
  ex::RgbImage image(left + width + 200, height + 20);
  int top = 40;
  for (index_t s = 0; s < sections.size(); ++s) {
    draw_section(image, left, top, sections[s], titles[s]);
    top += sections[s].height + 60;
  }
  // Legend: units bottom to top, the fault, the horizons.
  const ex::Rgb dark{15, 15, 15};
  int y = 40;
  const int x = left + width + 20;
  // The legend starts level with the first section. The unit swatches are followed by the fault
  // and horizon line samples.
  y = draw_unit_legend(image, x, y, dark);
  for (int dx = 0; dx < 20; ++dx) image.set(x + dx, y + 5, {0, 0, 0});
  ex::draw_text(image, x + 26, y + 2, "fault", dark, 1);
  y += 20;
  for (int dx = 0; dx < 20; ++dx) image.set(x + dx, y + 5, {70, 70, 70});
  ex::draw_text(image, x + 26, y + 2, "horizon", dark, 1);
  y += 20;
  // Split over two lines to fit the 200 px legend column.
  ex::draw_text(image, x, y + 2, "darker: other", dark, 1);
  ex::draw_text(image, x, y + 12, "fault block", dark, 1);
  ex::save_png(path.string(), image);
}

// Picks closer to a section plane than this are drawn on it.
constexpr double PICK_DISTANCE = 50.;

// Draws a segment `width` pixels wide.
void draw_segment(ex::RgbImage& image, double x0, double y0, double x1, double y1, int width,
                  const ex::Rgb& colour) {
  // Two samples per pixel of length. At each sample, a width×width square is stamped, offset by
  // width/2 so it centres on the point: for width 3 that is offsets −1..1, for width 2 offsets
  // −1..0.
  const int steps = std::max(1, static_cast<int>(2. * std::hypot(x1 - x0, y1 - y0)));
  for (int k = 0; k <= steps; ++k) {
    const double x = x0 + (x1 - x0) * k / steps;
    const double y = y0 + (y1 - y0) * k / steps;
    for (int dx = 0; dx < width; ++dx) {
      for (int dy = 0; dy < width; ++dy) {
        image.set(static_cast<int>(std::floor(x)) + dx - width / 2,
                  static_cast<int>(std::floor(y)) + dy - width / 2, colour);
      }
    }
  }
}

// The unit index (in UNITS) of a section surface, -1 when it has none.
int section_unit(const velta::ImplicitCrossSection& section, const velta::uuid& surface) {
  // Matches by unit name against UNITS, so the section's unit names must equal those strings. The
  // first matching unit wins. A unit without a name, or with an unlisted name, leaves −1.
  for (const auto& unit : section.surface_stratigraphic_units(surface)) {
    const auto name = unit.name();
    for (int u = 0; u < 5; ++u) {
      if (name && *name == UNITS[u]) return u;
    }
  }
  return -1;
}

// Index of the surface's first fault block in the section's own fault_blocks() order, or 0 when it
// has none. The shading parity therefore follows the section's ordering, not label_blocks'
// numbering.
int section_fault_block(const velta::ImplicitCrossSection& section, const velta::uuid& surface) {
  for (const auto& block : section.surface_fault_blocks(surface)) {
    int index = 0;
    for (const auto& item : section.fault_blocks()) {
      if (item.id() == block.id()) return index;
      ++index;
    }
  }
  return 0;
}

// The section drawn for a geologist: its surfaces filled by unit (darker in every other fault
// block), horizon and fault lines over them, the picks near the plane as dots, axes in
// metres, a title and a legend. The section's 2D coordinates are the plane's horizontal
// coordinate kept (`u_name`) and Z.
void draw_cross_section(const velta::ImplicitCrossSection& section,
                        const velta::ImplicitStructuralModel& model, const velta::Plane& plane,
                        const std::vector<Point3D>& picks, const std::string& title,
                        const std::string& u_name, const fs::path& path) {
  double u0 = std::numeric_limits<double>::max(), u1 = -u0, v0 = u0, v1 = -u0;
  for (const auto& surface : section.surfaces()) {
    const auto& mesh = surface.get_mesh();
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      u0 = std::min(u0, mesh.point(v).value(0));
      u1 = std::max(u1, mesh.point(v).value(0));
      v0 = std::min(v0, mesh.point(v).value(1));
      v1 = std::max(v1, mesh.point(v).value(1));
    }
  }
  // Written as negations so that a section with no vertices (bounds still ±max), or one with zero
  // width or height, prints a note and writes no file.
  if (!(u1 > u0) || !(v1 > v0)) {
    std::cout << "  nothing to draw for " << path.string() << "\n";
    return;
  }
  const int width = 1000;
  // Same metres-to-pixel scale on both axes. For example, 8000 m across 1000 px is 0.125 px/m, so
  // 2000 m of depth gives 250 rows.
  const double scale = width / (u1 - u0);
  const int height = static_cast<int>(std::ceil((v1 - v0) * scale));
  const int left = 110, top = 50, legend = 190;
  ex::RgbImage image(left + width + legend, top + height + 70);
  const auto px = [&](double u) { return left + (u - u0) * scale; };
  // Flips v so the highest Z is at the top of the image.
  const auto py = [&](double v) { return top + (v1 - v) * scale; };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.set(left + x, top + y, {235, 235, 235});
  }

  // Surfaces: every triangle filled pixel by pixel (centres inside, edges included).
  for (const auto& surface : section.surfaces()) {
    // Surfaces whose unit cannot be matched are filled in light grey (200).
    const int unit = section_unit(section, surface.id());
    const ex::Rgb colour =
        unit < 0 ? ex::Rgb{200, 200, 200}
                 : shade(UNIT_COLOURS[unit], section_fault_block(section, surface.id()));
    const auto& mesh = surface.get_mesh();
    for (index_t t = 0; t < mesh.nb_polygons(); ++t) {
      std::array<std::array<double, 2>, 3> corner;
      for (int k = 0; k < 3; ++k) {
        const auto& p = mesh.point(mesh.polygon_vertex(t, static_cast<velta::local_index_t>(k)));
        corner[k] = {px(p.value(0)), py(p.value(1))};
      }
      // Twice the signed area in pixel space. Its sign follows the triangle's orientation after
      // the y flip.
      const double area = (corner[1][0] - corner[0][0]) * (corner[2][1] - corner[0][1]) -
                          (corner[2][0] - corner[0][0]) * (corner[1][1] - corner[0][1]);
      // Degenerate triangles are skipped; the inside test below needs a non-zero area.
      if (area == 0.) continue;
      const int xmin =
          static_cast<int>(std::floor(std::min({corner[0][0], corner[1][0], corner[2][0]})));
      const int xmax =
          static_cast<int>(std::ceil(std::max({corner[0][0], corner[1][0], corner[2][0]})));
      const int ymin =
          static_cast<int>(std::floor(std::min({corner[0][1], corner[1][1], corner[2][1]})));
      const int ymax =
          static_cast<int>(std::ceil(std::max({corner[0][1], corner[1][1], corner[2][1]})));
      for (int y = ymin; y <= ymax; ++y) {
        for (int x = xmin; x <= xmax; ++x) {
          const double cx = x + 0.5, cy = y + 0.5;
          bool inside = true;
          for (int k = 0; k < 3 && inside; ++k) {
            const auto& a = corner[k];
            const auto& b = corner[(k + 1) % 3];
            const double side = (b[0] - a[0]) * (cy - a[1]) - (cx - a[0]) * (b[1] - a[1]);
            // Multiplying each edge's side value by the area makes the test work for both
            // orientations. The relative tolerance keeps pixels on edges, so adjacent triangles
            // leave no gaps. Later surfaces overwrite shared pixels.
            inside = side * area >= -1e-9 * std::abs(area);
          }
          // Clipped to the section rectangle so fills never spill into the margins.
          if (inside && x >= left && x < left + width && y >= top && y < top + height) {
            image.set(x, y, colour);
          }
        }
      }
    }
  }

  // Lines: horizons dark grey, faults black over them.
  const ex::Rgb horizon_grey{70, 70, 70}, black{0, 0, 0}, dark{15, 15, 15};
  // First pass draws horizons, second pass draws faults, so fault lines end on top.
  for (const bool faults : {false, true}) {
    for (const auto& line : section.lines()) {
      const auto in_faults = section.line_faults(line.id());
      const auto in_horizons = section.line_horizons(line.id());
      const bool is_fault = in_faults.begin() != in_faults.end();
      const bool is_horizon = in_horizons.begin() != in_horizons.end();
      // The horizon pass skips lines that belong to a fault or to no horizon, such as section
      // boundaries. A line that is both fault and horizon is drawn only in the fault pass.
      if (faults ? !is_fault : (is_fault || !is_horizon)) continue;
      const auto& mesh = line.get_mesh();
      for (index_t e = 0; e < mesh.nb_edges(); ++e) {
        const auto& a = mesh.point(mesh.edge_vertex(e, 0));
        const auto& b = mesh.point(mesh.edge_vertex(e, 1));
        draw_segment(image, px(a.value(0)), py(a.value(1)), px(b.value(0)), py(b.value(1)),
                     faults ? 3 : 2, faults ? black : horizon_grey);
      }
    }
  }

  // The section's coordinates are the 3D ones without the normal's largest axis.
  const auto& normal = plane.normal();
  // Picks the axis with the largest |normal| component, keeping the lower index on ties. For along
  // = (0,1), the normal (−1,0,0) drops X and keeps Y. For along = (1,0), it drops Y and keeps X.
  // This tie rule matches the u_name choice in write_sections.
  index_t dropped = 0;
  for (index_t a = 1; a < 3; ++a) {
    if (std::abs(normal.value(a)) > std::abs(normal.value(dropped))) dropped = a;
  }
  // The other horizontal axis. When Z is dropped, X is kept.
  const index_t kept = dropped == 0 ? 1 : 0;

  // A fault ending inside a block bounds no piece of the cut, so the section has no line for
  // it: its trace is drawn from the model's fault triangles, dashed, to show where it runs.
  index_t nb_dashes = 0;
  for (const auto& fault : model.faults()) {
    for (const auto& surface : model.fault_items(fault)) {
      const auto& mesh = surface.get_mesh();
      for (index_t t = 0; t < mesh.nb_polygons(); ++t) {
        std::vector<Point3D> crossings;
        for (velta::local_index_t k = 0; k < 3; ++k) {
          const auto& a = mesh.point(mesh.polygon_vertex(t, k));
          const auto& b =
              mesh.point(mesh.polygon_vertex(t, static_cast<velta::local_index_t>((k + 1) % 3)));
          // Signed distance to the plane, scaled by the normal's length. A vertex exactly on the
          // plane counts as the non-negative side.
          const double da = normal.dot(velta::Vector3D{a}) - plane.plane_constant();
          const double db = normal.dot(velta::Vector3D{b}) - plane.plane_constant();
          if ((da < 0.) == (db < 0.)) continue;
          // Linear interpolation along the edge to where the signed value is zero.
          crossings.push_back(a + (b - a) * (da / (da - db)));
        }
        if (crossings.size() != 2) continue;
        const auto& a = crossings[0];
        const auto& b = crossings[1];
        // Midpoint of the piece in section coordinates, which picks its dash band.
        const double mid_u = 0.5 * (a.value(kept) + b.value(kept));
        const double mid_v = 0.5 * (a.value(2) + b.value(2));
        // Dashes: the triangles' pieces in every other 12 px band.
        if (static_cast<long>(std::floor((px(mid_u) + py(mid_v)) / 12.)) % 2 != 0) continue;
        draw_segment(image, px(a.value(kept)), py(a.value(2)), px(b.value(kept)), py(b.value(2)), 2,
                     black);
        ++nb_dashes;
      }
    }
  }
  index_t nb_near = 0;
  for (const auto& pick : picks) {
    // Only picks within PICK_DISTANCE of the plane, measured as |normal·p − constant|, are drawn
    // and counted for the legend.
    if (std::abs(normal.dot(velta::Vector3D{pick}) - plane.plane_constant()) > PICK_DISTANCE) {
      continue;
    }
    ++nb_near;
    // The pick is projected by dropping the same axis as the section, so it lands in the section's
    // (u, Z) coordinates.
    const int x = static_cast<int>(px(pick.value(kept))), y = static_cast<int>(py(pick.value(2)));
    for (int dx = -2; dx <= 2; ++dx) {
      for (int dy = -2; dy <= 2; ++dy) {
        if (x + dx >= left && x + dx < left + width && y + dy >= top && y + dy < top + height) {
          // A 5×5 dot: a one-pixel dark rim around a 3×3 red centre, clipped to the section
          // rectangle.
          image.set(x + dx, y + dy, std::abs(dx) == 2 || std::abs(dy) == 2 ? dark : ex::POINT_RED);
        }
      }
    }
  }

  // Frame, axes and title.
  for (int x = -1; x <= width; ++x) {
    image.set(left + x, top - 1, dark);
    image.set(left + x, top + height, dark);
  }
  for (int y = -1; y <= height; ++y) {
    image.set(left - 1, top + y, dark);
    image.set(left + width, top + y, dark);
  }
  // Rounds to the nearest metre, unlike the truncating labels of draw_section.
  const auto number = [](double value) { return std::to_string(std::lround(value)); };
  // Tick marks hang 6 px below the frame, with each label centred under its tick.
  for (const double u : ex::nice_ticks(u0, u1, 6)) {
    const int x = static_cast<int>(px(u));
    for (int k = 0; k < 6; ++k) image.set(x, top + height + k, dark);
    const auto text = number(u);
    ex::draw_text(image, x - ex::text_width(text, 1) / 2, top + height + 9, text, dark, 1);
  }
  // Vertical ticks extend 6 px left of the frame, with labels right-aligned 10 px from it.
  for (const double v : ex::nice_ticks(v0, v1, 5)) {
    const int y = static_cast<int>(py(v));
    for (int k = 0; k < 6; ++k) image.set(left - 1 - k, y, dark);
    const auto text = number(v);
    ex::draw_text(image, left - 10 - ex::text_width(text, 1), y - 3, text, dark, 1);
  }
  const std::string u_axis = u_name + ", metres";
  ex::draw_text(image, left + (width - ex::text_width(u_axis, 1)) / 2, top + height + 26, u_axis,
                dark, 1);
  ex::draw_text(image, 4, top + height / 2, "Z, metres", dark, 1);
  ex::draw_text(image, left, 16, title, dark, 2);

  // Legend: units top to bottom as they lie, the lines and the dots.
  int y = top;
  const int x = left + width + 16;
  // The legend starts level with the section's top edge.
  y = draw_unit_legend(image, x, y, dark);
  draw_segment(image, x, y + 6, x + 20, y + 6, 3, black);
  ex::draw_text(image, x + 26, y + 2, "fault", dark, 1);
  y += 20;
  draw_segment(image, x, y + 6, x + 20, y + 6, 2, horizon_grey);
  ex::draw_text(image, x + 26, y + 2, "horizon", dark, 1);
  y += 20;
  // Shown only when dashes were drawn. It takes 32 px because its text spans two lines.
  if (nb_dashes > 0) {
    draw_segment(image, x, y + 6, x + 6, y + 6, 2, black);
    draw_segment(image, x + 13, y + 6, x + 19, y + 6, 2, black);
    ex::draw_text(image, x + 26, y + 2, "fault inside", dark, 1);
    ex::draw_text(image, x + 26, y + 12, "a unit", dark, 1);
    y += 32;
  }
  for (int dx = -2; dx <= 2; ++dx) {
    for (int dy = -2; dy <= 2; ++dy) {
      image.set(x + 10 + dx, y + 6 + dy,
                std::abs(dx) == 2 || std::abs(dy) == 2 ? dark : ex::POINT_RED);
    }
  }
  ex::draw_text(image, x + 26, y + 2, "pick within", dark, 1);
  ex::draw_text(image, x + 26, y + 12,
                number(PICK_DISTANCE) + " m (" + std::to_string(nb_near) + ")", dark, 1);
  y += 32;
  ex::draw_text(image, x, y + 2, "darker: other", dark, 1);
  ex::draw_text(image, x, y + 12, "fault block", dark, 1);
  ex::save_png(path.string(), image);
}

// Two vertical sections of the model through the extraction workflow: along the crossline of
// the section picks and across the fault. Each one is saved as section_<name>.vtm and drawn
// as section_<name>.png.
std::vector<fs::path> write_sections(const velta::ImplicitStructuralModel& model,
                                     const velta::TriangulatedSurface<3>* fault,
                                     const std::vector<Point3D>& crossline_picks,
                                     const std::vector<Point3D>& all_picks,
                                     const fs::path& output_dir) {
  struct Cut {
    std::string name;
    std::string title;
    velta::Point2D origin;
    velta::Vector2D along;
  };
  const auto box = model.bounding_box();
  // Only fixes the plane's point. The normal has no Z component, so any height gives the same
  // plane.
  const double z_middle = 0.5 * (box.min().value(2) + box.max().value(2));
  std::vector<Cut> cuts;
  std::vector<velta::Point2D> horizontal;
  for (const auto& pick : crossline_picks) {
    horizontal.push_back(velta::Point2D{{pick.value(0), pick.value(1)}});
  }
  // Uses only the XY of the crossline picks.
  const auto crossline = ex::fit_section_line(horizontal);
  cuts.push_back({"implicit_crossline", "Section along the crossline of the section picks",
                  crossline.origin, crossline.direction});
  if (fault != nullptr && fault->nb_polygons() > 0) {
    const auto frame = fault_frame(*fault);
    cuts.push_back(
        {"implicit_across_fault", "Section across the fault", frame.centre, frame.across});
  }
  std::vector<fs::path> written;
  std::cout << "\nSection                surfaces  lines  units  horizons  faults  seconds\n";
  for (const auto& cut : cuts) {
    const auto start = std::chrono::steady_clock::now();
    // The plane holds the vertical and the section's direction.
    const velta::Plane plane{velta::Vector3D{{-cut.along.value(1), cut.along.value(0), 0.}},
                             Point3D{{cut.origin.value(0), cut.origin.value(1), z_middle}}};
    const auto extracted = velta::extract_implicit_cross_section_from_plane(model, plane);
    // Only the first element of the extraction result is used.
    const auto& section = std::get<0>(extracted);
    const auto vtm = output_dir / ("section_" + cut.name + ".vtm");
    velta::save_vtm(section, vtm.string());
    const auto png = output_dir / ("section_" + cut.name + ".png");
    // Picks the same axis draw_cross_section keeps: equal components give "Y", as its strict
    // comparison keeps Y in that case.
    const bool along_y = std::abs(cut.along.value(1)) >= std::abs(cut.along.value(0));
    draw_cross_section(section, model, plane, all_picks, cut.title, along_y ? "Y" : "X", png);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << std::left << std::setw(22) << cut.name << std::right << std::setw(9)
              << section.nb_surfaces() << std::setw(7) << section.nb_lines() << std::setw(7)
              << section.nb_stratigraphic_units() << std::setw(10) << section.nb_horizons()
              << std::setw(8) << section.nb_faults() << std::fixed << std::setprecision(2)
              << std::setw(9) << seconds << std::defaultfloat << std::setprecision(6) << "\n";
    written.push_back(vtm);
    written.push_back(png);
  }
  return written;
}

// Fault blocks: the blocks joined across surfaces that are in no fault.
void add_fault_blocks(velta::ImplicitStructuralModel& model) {
  std::vector<velta::uuid> blocks;
  absl::flat_hash_map<velta::uuid, index_t> index;
  for (const auto& block : model.blocks()) {
    index.emplace(block.id(), static_cast<index_t>(blocks.size()));
    blocks.push_back(block.id());
  }
  std::vector<index_t> parent(blocks.size());
  for (index_t b = 0; b < parent.size(); ++b) parent[b] = b;
  const auto find = [&parent](index_t b) {
    while (parent[b] != b) b = parent[b] = parent[parent[b]];
    return b;
  };
  for (const auto& surface : model.surfaces()) {
    const auto faults = model.surface_faults(surface.id());
    if (faults.begin() != faults.end()) continue;
    std::vector<index_t> incident;
    for (const auto& block : model.incidences(surface)) incident.push_back(index.at(block.id()));
    // Attaches every incident block's root to the first block's root. Blocks already in the same
    // set are left unchanged.
    for (index_t i = 1; i < incident.size(); ++i) parent[find(incident[i])] = find(incident[0]);
  }
  velta::ImplicitStructuralModelBuilder builder(model);
  absl::flat_hash_map<index_t, velta::uuid> fault_block_of_root;
  for (index_t b = 0; b < blocks.size(); ++b) {
    // The first block reaching a root creates that root's fault block; later blocks of the set
    // reuse it.
    const auto [it, created] = fault_block_of_root.try_emplace(find(b));
    if (created) {
      it->second = builder.add_fault_block();
      // size() counts the entry just added, so names start at 1.
      builder.set_fault_block_name(it->second,
                                   "fault block " + std::to_string(fault_block_of_root.size()));
    }
    builder.add_block_in_fault_block(blocks[b], it->second);
  }
}

// Runs the stages in order. It reads the horizon picks and dips into the constraints (each horizon
// gets its value), reads the fault unless disabled, and computes the field on the Claudius box. It
// then meshes a tetrahedral solid with the horizon isovalues and builds the implicit model,
// through the solid workflow with a fault or from the structural model without. Finally it labels
// and saves the model, draws the pictures, extracts the sections, and prints unit volumes and
// horizon fits.
void run(const ex::CommonOptions& options) {
  fs::create_directories(options.output_dir);
  // Both libraries are initialised before any field or workflow call.
  velta::ImplicitScalarFunctionLibrary::initialize();
  velta::ImplicitWorkflowsLibrary::initialize();
  Stages stages;

  velta::DataConstraintsManager<3> constraints;
  std::vector<HorizonPicks> picks;
  // The same column selection is reused for the Section.csv files read later.
  const velta::CsvColumns value_columns = ex::pick_columns(options.keep_fraction);
  // Pushed in HORIZONS order, so picks[h] pairs with horizon_ids[h] and its value is the isovalue
  // of HORIZONS[h].
  for (const char* name : HORIZONS) {
    picks.push_back(ex::add_value_points(
        name, ex::read_picks(options.data_dir / (std::string(name) + "Points.csv"), value_columns),
        constraints));
  }
  ex::add_dips_as_orientation_data(constraints, ex::read_dips(options.data_dir));
  std::unique_ptr<velta::TriangulatedSurface<3>> fault;
  // Without --no-fault, Fault.ts is read. Otherwise `fault` stays null, and that null pointer
  // selects the no-fault branch in every later step.
  if (options.fault) fault = velta::read_gocad_tsurf((options.data_dir / "Fault.ts").string());

  const velta::BoundingBox<3> box = ex::claudius_box();
  velta::ScalarFieldOptions field_options;
  field_options.attribute_name = FUNCTION;
  // Caps the number of multigrid refinement steps at the --steps value.
  field_options.parameters.max_nb_multi_grid_steps = static_cast<unsigned char>(options.steps);
  // Cut cells keep every cell active, so that the solid covers the box, with the field
  // jumping across the fault.
  std::vector<const velta::TriangulatedSurface<3>*> faults;
  if (fault) {
    faults.push_back(fault.get());
    field_options.discontinuity_mode = velta::DiscontinuityMode::cut_cells;
  }
  // The result is stored under FUNCTION. The two horizon workflows below read it by that name.
  const auto field = velta::compute_scalar_field(box, constraints, faults, {}, field_options);
  const auto& grid = field.grid();
  stages.done("field", std::to_string(grid.nb_cells()) + " grid cells, " +
                           std::to_string(options.steps) + " refinements");

  std::vector<double> isovalues;
  // The isovalues are in D..A order, the horizons' own values.
  for (const auto& horizon : picks) isovalues.push_back(horizon.value);
  velta::StructuralModel input(velta::internal::brep_from_computation_grid(box, grid, isovalues));
  // Reports only the first block's tetrahedra. The solid workflow below also takes its mesh from
  // that first block.
  stages.done("solid", std::to_string(input.blocks().begin()->get_mesh().nb_polyhedra()) +
                           " tetrahedra carrying the field");

  auto stack = make_stack();
  // Copied before stack.stack is moved into a workflow. The horizons are then looked up through
  // workflow.horizons_stack() by these uuids.
  const auto horizon_ids = stack.horizons;
  const auto unit_ids = stack.units;
  velta::ImplicitStructuralModel model;
  if (fault) {
    // The block mesh is the solid; the box faces bound it, the fault cuts it.
    velta::ImplicitModelFromSolid workflow(velta::clone_mesh(input.blocks().begin()->get_mesh()),
                                           std::move(stack.stack));
    for (const auto& surface : input.surfaces()) {
      workflow.add_model_boundary_surface(surface.get_mesh());
    }
    workflow.add_fault_surface(*fault);
    // Each horizon is bound to the field FUNCTION at its own pick value.
    for (index_t h = 0; h < 4; ++h) {
      workflow.set_horizon_scalar_function_and_isovalue(
          workflow.horizons_stack().horizon(horizon_ids[h]), FUNCTION, picks[h].value);
    }
    model = workflow.build();
    // Fault blocks are added only on this path. Without a fault, label_blocks finds none and
    // labels every block 0.
    add_fault_blocks(model);
  } else {
    velta::ImplicitModelFromStructuralModel workflow(input, std::move(stack.stack));
    for (index_t h = 0; h < 4; ++h) {
      workflow.set_horizon_scalar_function_and_isovalue(
          workflow.horizons_stack().horizon(horizon_ids[h]), FUNCTION, picks[h].value);
    }
    // Only the model is kept from the build result.
    model = std::move(std::get<0>(workflow.build()));
  }
  index_t nb_tetrahedra = 0;
  // Total tetrahedra over all blocks, for the report.
  for (const auto& block : model.blocks()) nb_tetrahedra += block.get_mesh().nb_polyhedra();
  stages.done("model", std::to_string(model.nb_blocks()) + " blocks in " +
                           std::to_string(model.nb_stratigraphic_units()) + " units and " +
                           std::to_string(model.nb_fault_blocks()) + " fault blocks, " +
                           std::to_string(model.nb_surfaces()) + " surfaces, " +
                           std::to_string(nb_tetrahedra) + " tetrahedra");

  // Must run before save_vtm, because it adds the "stratigraphic_unit" and "fault_block" cell
  // arrays that the file should contain.
  const auto labels = label_blocks(model, unit_ids);
  const auto vtm = options.output_dir / "implicit_model.vtm";
  velta::save_vtm(model, vtm.string());
  const auto png = options.output_dir / "implicit_model_sections.png";
  write_picture(model, labels, fault.get(), png);
  stages.done("files", vtm.string() + ", " + png.string());

  // The crossline picks give the first section's plane; every pick may show on a section.
  std::vector<Point3D> crossline_picks;
  std::vector<Point3D> all_picks;
  // Section.csv files are read with the same columns as the Points.csv files. Only positions are
  // kept, in D..A order.
  for (const char* name : HORIZONS) {
    const auto path = options.data_dir / (std::string(name) + "Section.csv");
    for (const auto& point : velta::read_value_points<3>(path.string(), value_columns)) {
      crossline_picks.push_back(point.position);
    }
  }
  // all_picks holds every horizon pick followed by the crossline picks. Any of them near a plane
  // is drawn on that section.
  for (const auto& horizon : picks) {
    all_picks.insert(all_picks.end(), horizon.points.begin(), horizon.points.end());
  }
  all_picks.insert(all_picks.end(), crossline_picks.begin(), crossline_picks.end());
  const auto section_files =
      write_sections(model, fault.get(), crossline_picks, all_picks, options.output_dir);
  std::string section_names;
  for (const auto& file : section_files) {
    // Joins file names with ", ", with no separator before the first.
    section_names += (section_names.empty() ? "" : ", ") + file.filename().string();
  }
  stages.done("sections", section_names);

  std::cout << "\nUnit          volume (km3)  blocks\n";
  // u-- > 0 counts from 4 down to 0, so the table lists "above A" first.
  for (index_t u = 5; u-- > 0;) {
    double volume = 0.;
    index_t nb_blocks = 0;
    // A unit of the stack may be absent from the model. It is then printed with volume 0 and 0
    // blocks.
    if (model.has_stratigraphic_unit(unit_ids[u])) {
      for (const auto& block :
           model.stratigraphic_unit_items(model.stratigraphic_unit(unit_ids[u]))) {
        for (index_t t = 0; t < block.get_mesh().nb_polyhedra(); ++t) {
          // Sums signed tetrahedron volumes. The ×1e-9 below turns cubic metres into km³.
          volume += tetrahedron_volume(block.get_mesh(), t);
        }
        ++nb_blocks;
      }
    }
    std::cout << std::left << std::setw(12) << UNITS[u] << std::right << std::fixed
              << std::setprecision(3) << std::setw(14) << volume * 1e-9 << std::setw(8) << nb_blocks
              << std::defaultfloat << std::setprecision(6) << "\n";
  }
  std::cout << "\nHorizon  value  area (km2)  surfaces  picks  covered  vertical distance to "
               "picks: mean   std   max (m)\n";
  // Counts from 3 down to 0, so A is printed first.
  for (index_t h = 4; h-- > 0;) {
    const auto& horizon = model.horizon(horizon_ids[h]);
    double area = 0.;
    index_t nb_surfaces = 0;
    for (const auto& surface : model.horizon_items(horizon)) {
      const auto& mesh = surface.get_mesh();
      for (index_t t = 0; t < mesh.nb_polygons(); ++t) {
        const auto& a = mesh.point(mesh.polygon_vertex(t, 0));
        // Half the cross product length is the triangle's area. The ×1e-6 below turns square
        // metres into km².
        area += 0.5 * velta::cross(velta::Vector3D{a, mesh.point(mesh.polygon_vertex(t, 1))},
                                   velta::Vector3D{a, mesh.point(mesh.polygon_vertex(t, 2))})
                          .length();
      }
      ++nb_surfaces;
    }
    // Measured against the horizon's own Points.csv picks, not the crossline picks.
    const auto fit = vertical_fit(model, horizon, picks[h].points);
    std::cout << std::left << std::setw(7) << picks[h].name << std::right << std::setw(7)
              << picks[h].value << std::fixed << std::setprecision(2) << std::setw(12)
              << area * 1e-6 << std::setw(10) << nb_surfaces << std::setw(7) << fit.nb_picks
              << std::setw(9) << fit.nb_covered << std::setw(34) << fit.mean << std::setw(6)
              << fit.std << std::setw(7) << fit.max << std::defaultfloat << std::setprecision(6)
              << "\n";
  }
  std::cout << "\nTotal " << std::fixed << std::setprecision(1) << stages.total() << " s\n";
}

} // namespace

// Parses the arguments, with 2 given to CommonOptions. It passes the options and `run` to
// run_example and returns its result as the exit status.
int main(int argc, char** argv) {
  // Two refinements: the model is meshed on every cell of the last grid.
  return ex::run_example(
      PROGRAM, ex::parse_common_command_line(argc, argv, PROGRAM, USAGE, ex::CommonOptions(2)),
      run);
}
