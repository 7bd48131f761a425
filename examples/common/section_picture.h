#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <velta/geometry/point.h>

#include "common/png_writer.h"

namespace velta::examples {

/// Samples of a scalar field on a regular lattice of a plane section, with coordinates
/// (u, v) in the plane (v upwards in pictures): nb_u x nb_v samples, u varying fastest;
/// sample (i, j) lies at (u0 + i du, v0 + j dv). NaN marks samples where the field is not
/// defined.
struct SectionSamples {
  /// Number of samples along u and along v.
  std::size_t nb_u{0}, nb_v{0};
  /// Position of sample (0, 0).
  double u0{0.}, v0{0.};
  /// Steps between samples along u and along v.
  double du{1.}, dv{1.};
  std::vector<double> values;

  double at(std::size_t i, std::size_t j) const { return values[j * nb_u + i]; }
  double u_max() const { return u0 + du * static_cast<double>(nb_u - 1); }
  double v_max() const { return v0 + dv * static_cast<double>(nb_v - 1); }
};

/// A vertical section plane seen from above: the line through `origin` along the unit
/// horizontal `direction`. Along the section, u = direction . (x, y) (so u is Y itself for
/// a line along +Y) and v is Z.
struct SectionLine {
  Point2D origin;
  Vector2D direction{{1., 0.}};

  double u(const Point2D& horizontal) const { return direction.dot(Vector2D{horizontal}); }
  /// Signed horizontal distance from the plane (positive to the left of the direction).
  double offset(const Point2D& horizontal) const;
  /// The horizontal position at abscissa u on the line.
  Point2D position(double u) const;
};

/// The least-squares line through the horizontal positions (principal axis of their
/// spread), through their centroid; its direction has a positive largest component.
/// Throws std::invalid_argument for fewer than two distinct positions.
SectionLine fit_section_line(const std::vector<Point2D>& horizontal_positions);

/// A piece of an isoline, in (u, v) coordinates.
struct ContourSegment {
  Point2D from;
  Point2D to;
  double isovalue{0.};
};

/// Isolines of the samples by marching squares: in every lattice square whose four
/// corners have values, the isovalue crosses an edge where one end is >= the isovalue
/// and the other below, at the linearly interpolated position; saddle squares are split
/// according to the mean of the four corners. Squares with a NaN corner give nothing.
std::vector<ContourSegment> marching_squares(const SectionSamples& samples,
                                             const std::vector<double>& isovalues);

/// A perceptually uniform colour map close to matplotlib's viridis; t is clamped to [0, 1].
Rgb viridis(double t);

struct SectionPictureOptions {
  /// Width in pixels of the section itself; the height follows the (u, v) aspect ratio
  /// times the vertical exaggeration.
  int width{1000};
  double vertical_exaggeration{1.};
  /// Isolines, drawn dark and two pixels wide.
  std::vector<double> isovalues;
  /// Data points drawn as red 3 x 3 pixel dots over the isolines, in (u, v).
  std::vector<Point2D> points;
  /// A colour bar on the right, with a dark tick at every isovalue.
  bool colour_bar{true};
};

/// Colours of the picture elements.
inline constexpr Rgb NO_VALUE_GREY{160, 160, 160};
inline constexpr Rgb CONTOUR_DARK{15, 15, 15};
inline constexpr Rgb POINT_RED{220, 30, 30};

/// Renders the section: the field as a colour map (viridis from the smallest to the
/// largest sample value, bilinear between samples, grey where a surrounding sample is
/// NaN), its isolines and the data points. Throws std::invalid_argument for fewer than
/// 2 x 2 samples or non-positive steps.
RgbImage render_section(const SectionSamples& samples, const SectionPictureOptions& options);

/// What an annotated picture tells its reader.
struct SectionAnnotations {
  std::string title;
  /// The horizontal axis counts metres from the section's start (its smallest u).
  std::string u_axis{"Distance along the section from its start, metres"};
  std::string v_axis{"Z, metres (up)"};
  std::string colour_bar{"Field value"};
  /// Names written beside the isovalue marks of the colour bar, in the order of the
  /// picture options' isovalues (missing names leave the mark unnamed).
  std::vector<std::string> isovalue_names;
  std::string lines_legend{"Isolines of the computed field"};
  std::string points_legend{"Data points"};
};

/// Extra room around the section in an annotated picture, in pixels.
inline constexpr int ANNOTATION_LEFT = 100;
inline constexpr int ANNOTATION_TOP = 50;

/// render_section (without its plain colour bar) framed for a reader: axes with ticks and
/// numbers in metres, a title, a colour bar with numbered ticks, the isovalues marked and
/// named and its label, and a legend of the lines, the dots and the grey of samples without
/// a value. The section's pixel (x, y) is at (ANNOTATION_LEFT + x, ANNOTATION_TOP + y).
RgbImage render_annotated_section(const SectionSamples& samples,
                                  const SectionPictureOptions& options,
                                  const SectionAnnotations& annotations);

/// Tick positions for an axis from `low` to `high`: multiples of 1, 2 or 5 times a power of
/// ten, about `target` of them.
std::vector<double> nice_ticks(double low, double high, int target);

} // namespace velta::examples
