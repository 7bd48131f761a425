/*
 * Turns a regular lattice of scalar samples on a vertical section into RGB pictures.
 * render_section resamples the lattice bilinearly into a viridis colour map that runs from the
 * smallest to the largest non-NaN sample. It then overlays isoline segments from marching_squares,
 * mapped to pixels through a Frame, then red data dots, and optionally a plain colour bar.
 * render_annotated_section calls render_section with that bar turned off and copies the result
 * into a larger canvas. It adds a frame, axis ticks chosen by nice_ticks and labelled by
 * tick_text, a numbered colour bar and a legend. fit_section_line gives the section line from
 * horizontal positions.
 */
#include "common/section_picture.h"

#include <cstdio>

#include "common/bitmap_font.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace velta::examples {
namespace {

/// Where the isovalue crosses the edge from a to b (positions and values), if it does.
bool crossing(const Point2D& a, double va, const Point2D& b, double vb, double isovalue,
              Point2D& result) {
  // Corners on the same side give no crossing; a value equal to the isovalue counts as above.
  // Passing this test also means va != vb, so the division cannot be by zero. Example: va = 1, vb
  // = 3, isovalue 2 gives t = 0.5, the midpoint.
  if ((va >= isovalue) == (vb >= isovalue)) return false;
  const double t = (isovalue - va) / (vb - va);
  result = a + (b - a) * t;
  return true;
}

/// Maps (u, v) to pixel coordinates of the section area.
struct Frame {
  // Pixel y grows downwards, so y() measures from v_top, the v of the top row. Example: v_top = 0
  // and pixels_per_v = 2 put v = -10 at y = 20. Pixel k spans [k, k + 1) in these coordinates.
  double u0, v_top, pixels_per_u, pixels_per_v;
  double x(double u) const { return (u - u0) * pixels_per_u; }
  double y(double v) const { return (v_top - v) * pixels_per_v; }
};

// Paints the 2 x 2 block of pixels whose centres (k + 0.5) are nearest the point. For x = 3.2 that
// is columns 2 and 3; for x = 3.7 it is columns 3 and 4. This is what makes lines two pixels wide.
void draw_thick_point(RgbImage& image, double x, double y, Rgb colour) {
  const int left = static_cast<int>(std::floor(x - 0.5));
  const int top = static_cast<int>(std::floor(y - 0.5));
  for (int dy = 0; dy <= 1; ++dy) {
    for (int dx = 0; dx <= 1; ++dx) image.set(left + dx, top + dy, colour);
  }
}

// Stamps points at most half a pixel apart, both ends included. A 10-pixel line takes 20 steps and
// 21 points. A zero-length line still takes one step, so its single point is drawn.
void draw_line(RgbImage& image, double x0, double y0, double x1, double y1, Rgb colour) {
  const double length = std::hypot(x1 - x0, y1 - y0);
  const int steps = std::max(1, static_cast<int>(std::ceil(length * 2.)));
  for (int step = 0; step <= steps; ++step) {
    const double t = static_cast<double>(step) / steps;
    draw_thick_point(image, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, colour);
  }
}

// A 3 x 3 block centred on the rounded position; pixels outside the picture are dropped by set.
void draw_dot(RgbImage& image, double x, double y) {
  const int cx = static_cast<int>(std::lround(x));
  const int cy = static_cast<int>(std::lround(y));
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) image.set(cx + dx, cy + dy, POINT_RED);
  }
}

} // namespace

// The normal is the direction turned a quarter turn anticlockwise. Example: direction (1, 0) and a
// point 2 above the origin give normal (0, 1) and offset 2.
double SectionLine::offset(const Point2D& horizontal) const {
  const Vector2D normal{{-direction.value(1), direction.value(0)}};
  return normal.dot(Vector2D{origin, horizontal});
}

// u is the absolute abscissa direction . x, not a distance from origin, hence the subtraction of
// u(origin). Example: direction (0, 1), origin (5, 3), position(10) = (5, 10). This relies on
// direction having unit length.
Point2D SectionLine::position(double u) const { return origin + direction * (u - this->u(origin)); }

SectionLine fit_section_line(const std::vector<Point2D>& horizontal_positions) {
  if (horizontal_positions.size() < 2) {
    throw std::invalid_argument("fit_section_line: at least two positions are needed.");
  }
  // Fewer than two positions were rejected above; identical positions are caught after the sums.
  Point2D centroid;
  for (const auto& point : horizontal_positions) centroid += point;
  centroid /= static_cast<double>(horizontal_positions.size());
  double sxx = 0.;
  double sxy = 0.;
  double syy = 0.;
  for (const auto& point : horizontal_positions) {
    const double dx = point.value(0) - centroid.value(0);
    const double dy = point.value(1) - centroid.value(1);
    sxx += dx * dx;
    sxy += dx * dy;
    syy += dy * dy;
  }
  // All positions equal leaves no spread and so no axis to take.
  if (sxx + syy == 0.) {
    throw std::invalid_argument("fit_section_line: the positions are all the same.");
  }
  // Principal axis of the 2 x 2 covariance matrix.
  const double angle = 0.5 * std::atan2(2. * sxy, sxx - syy);
  // Major axis of the scatter. Example: points along y = x give sxx = syy = sxy, so atan2(2 sxy,
  // 0) = pi / 2 and the angle is pi / 4. atan2 keeps the angle in (-pi/2, pi/2], so the cosine is
  // never negative here.
  Vector2D direction{{std::cos(angle), std::sin(angle)}};
  const double largest = std::abs(direction.value(0)) >= std::abs(direction.value(1))
                             ? direction.value(0)
                             : direction.value(1);
  // Makes the sign deterministic. Example: an angle of -60 degrees gives (0.5, -0.866); the larger
  // component is negative, so the direction flips to (-0.5, 0.866).
  if (largest < 0.) direction = direction * -1.;
  return {centroid, direction};
}

std::vector<ContourSegment> marching_squares(const SectionSamples& samples,
                                             const std::vector<double>& isovalues) {
  std::vector<ContourSegment> segments;
  // With fewer than two samples along either axis there is no lattice square, so the result is
  // empty.
  if (samples.nb_u < 2 || samples.nb_v < 2) return segments;
  for (std::size_t j = 0; j + 1 < samples.nb_v; ++j) {
    for (std::size_t i = 0; i + 1 < samples.nb_u; ++i) {
      // Corners counter-clockwise from the lower left: a, b, c, d.
      const std::array<double, 4> values{samples.at(i, j), samples.at(i + 1, j),
                                         samples.at(i + 1, j + 1), samples.at(i, j + 1)};
      // Any NaN corner skips the whole square for every isovalue.
      if (std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); })) {
        continue;
      }
      // (u, v) is the lower-left corner a of square (i, j).
      const double u = samples.u0 + samples.du * static_cast<double>(i);
      const double v = samples.v0 + samples.dv * static_cast<double>(j);
      const std::array<Point2D, 4> corners{Point2D{{u, v}}, Point2D{{u + samples.du, v}},
                                           Point2D{{u + samples.du, v + samples.dv}},
                                           Point2D{{u, v + samples.dv}}};
      // Each isovalue is handled on its own, so one square can give segments for several
      // isovalues.
      for (const double isovalue : isovalues) {
        // Crossings on edges ab, bc, cd, da.
        std::array<Point2D, 4> points;
        std::array<bool, 4> crossed{};
        int nb = 0;
        // Edge k joins corner k to corner (k + 1) % 4, and its crossing is stored in points[k].
        // Going round a closed square, sides change an even number of times, so nb is 0, 2 or 4; 0
        // gives nothing.
        for (int edge = 0; edge < 4; ++edge) {
          crossed[edge] = crossing(corners[edge], values[edge], corners[(edge + 1) % 4],
                                   values[(edge + 1) % 4], isovalue, points[edge]);
          nb += crossed[edge] ? 1 : 0;
        }
        // The two crossings are joined in edge order.
        if (nb == 2) {
          std::array<Point2D, 2> ends;
          int k = 0;
          for (int edge = 0; edge < 4; ++edge) {
            if (crossed[edge]) ends[k++] = points[edge];
          }
          segments.push_back({ends[0], ends[1], isovalue});
        } else if (nb == 4) {
          // Saddle: a and c lie on one side and b and d on the other. The mean of the four corners
          // decides which pair connects through the middle. Example: a = c = 1, b = d = 0 and
          // isovalue 0.5 give a centre of 0.5, which is on a's side, so the first branch runs.
          const double centre = (values[0] + values[1] + values[2] + values[3]) / 4.;
          if ((centre >= isovalue) == (values[0] >= isovalue)) {
            // a and c join through the centre: b and d are cut off.
            segments.push_back({points[0], points[1], isovalue});
            segments.push_back({points[2], points[3], isovalue});
          } else {
            // Here b and d join through the centre, so the segments cut off a (edges da, ab) and c
            // (edges bc, cd).
            segments.push_back({points[3], points[0], isovalue});
            segments.push_back({points[1], points[2], isovalue});
          }
        }
      }
    }
  }
  return segments;
}

Rgb viridis(double t) {
  static constexpr std::array<std::array<double, 3>, 9> stops{{{68, 1, 84},
                                                               {71, 44, 122},
                                                               {59, 81, 139},
                                                               {44, 113, 142},
                                                               {33, 144, 141},
                                                               {39, 173, 129},
                                                               {92, 200, 99},
                                                               {170, 220, 50},
                                                               {253, 231, 37}}};
  // The negated test also sends NaN to 0.
  if (!(t > 0.)) t = 0.;
  if (t > 1.) t = 1.;
  // Nine evenly spaced stops, so position runs from 0 to 8.
  const double position = t * static_cast<double>(stops.size() - 1);
  // low is capped at 7, so t = 1 uses the last pair with f = 1 instead of reading past the table.
  // Example: t = 0.3 gives position 2.4, low 2, f 0.4 and red 59 + (44 - 59) * 0.4 = 53.
  const auto low = std::min(static_cast<std::size_t>(position), stops.size() - 2);
  const double f = position - static_cast<double>(low);
  Rgb colour{};
  for (int c = 0; c < 3; ++c) {
    colour[c] = static_cast<std::uint8_t>(
        std::lround(stops[low][c] + (stops[low + 1][c] - stops[low][c]) * f));
  }
  return colour;
}

RgbImage render_section(const SectionSamples& samples, const SectionPictureOptions& options) {
  // The size check keeps at() inside values for every (i, j) read below.
  if (samples.nb_u < 2 || samples.nb_v < 2 || !(samples.du > 0.) || !(samples.dv > 0.) ||
      samples.values.size() != samples.nb_u * samples.nb_v) {
    throw std::invalid_argument("render_section: at least 2 x 2 samples with positive steps "
                                "are needed.");
  }
  if (options.width < 2 || !(options.vertical_exaggeration > 0.)) {
    throw std::invalid_argument("render_section: bad picture width or exaggeration.");
  }
  // NaN samples take no part in the range. A constant field gives range 1, so every value maps to
  // t = 0.
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (const double value : samples.values) {
    if (std::isnan(value)) continue;
    low = std::min(low, value);
    high = std::max(high, value);
  }
  const double range = high > low ? high - low : 1.;
  const double u_length = samples.u_max() - samples.u0;
  const double v_length = samples.v_max() - samples.v0;
  const int width = options.width;
  // Example: width 1000, u length 2000, v length 500 and exaggeration 2 give height 500. Never
  // less than 2.
  const int height = std::max(2, static_cast<int>(std::lround(
                                     width * v_length * options.vertical_exaggeration / u_length)));
  // 20 pixels of gap, a 20-pixel bar, then 20 pixels of margin.
  const int bar_width = options.colour_bar ? 60 : 0;
  RgbImage image(width + bar_width, height);
  const Frame frame{samples.u0, samples.v_max(), width / u_length, height / v_length};

  for (int y = 0; y < height; ++y) {
    // Each pixel is coloured by the field at its centre.
    const double v = samples.v_max() - (y + 0.5) / frame.pixels_per_v;
    const double fj =
        std::clamp((v - samples.v0) / samples.dv, 0., static_cast<double>(samples.nb_v - 1));
    // Fractional sample indices are clamped to the lattice. j is capped at nb_v - 2 so that j + 1
    // exists; the top row then gets j = nb_v - 2 and tj = 1.
    const auto j = std::min(static_cast<std::size_t>(fj), samples.nb_v - 2);
    const double tj = fj - static_cast<double>(j);
    for (int x = 0; x < width; ++x) {
      const double u = samples.u0 + (x + 0.5) / frame.pixels_per_u;
      const double fi =
          std::clamp((u - samples.u0) / samples.du, 0., static_cast<double>(samples.nb_u - 1));
      const auto i = std::min(static_cast<std::size_t>(fi), samples.nb_u - 2);
      const double ti = fi - static_cast<double>(i);
      // Bilinear blend of the four surrounding samples. A NaN among them makes the result NaN even
      // with a zero weight, so that pixel turns grey.
      const double value = (samples.at(i, j) * (1. - ti) + samples.at(i + 1, j) * ti) * (1. - tj) +
                           (samples.at(i, j + 1) * (1. - ti) + samples.at(i + 1, j + 1) * ti) * tj;
      image.set(x, y, std::isnan(value) ? NO_VALUE_GREY : viridis((value - low) / range));
    }
  }
  // Isolines are drawn over the colour fill and dots over the isolines, so the order of these
  // loops sets what stays visible.
  for (const auto& segment : marching_squares(samples, options.isovalues)) {
    draw_line(image, frame.x(segment.from.value(0)), frame.y(segment.from.value(1)),
              frame.x(segment.to.value(0)), frame.y(segment.to.value(1)), CONTOUR_DARK);
  }
  for (const auto& point : options.points) {
    draw_dot(image, frame.x(point.value(0)), frame.y(point.value(1)));
  }
  if (options.colour_bar) {
    const int left = width + 20;
    for (int y = 0; y < height; ++y) {
      // The top of the bar shows the high end of the map.
      const Rgb colour = viridis(1. - (y + 0.5) / height);
      for (int x = left; x < left + 20; ++x) image.set(x, y, colour);
    }
    for (const double isovalue : options.isovalues) {
      // Isovalues outside the sample range have no place on the bar.
      if (isovalue < low || isovalue > high) continue;
      const int y = static_cast<int>(std::lround((high - isovalue) / range * (height - 1)));
      for (int x = left - 4; x < left + 24; ++x) image.set(x, y, CONTOUR_DARK);
    }
  }
  return image;
}

namespace {

constexpr Rgb TEXT_DARK{20, 20, 20};
constexpr int TEXT_SCALE = 2;

/// "1500", "-10500", "0.25": the shortest text that tells ticks of that step apart.
std::string tick_text(double value, double step) {
  // Snaps rounding residue to zero, so -1e-17 does not print as "-0.00".
  if (std::abs(value) < step * 1e-9) value = 0.;
  int decimals = 0;
  // Counts the fewest decimals that make the step whole, within 1e-6, with at most 6. Example:
  // step 0.25 fails at 0 and 1 decimals and passes at 2 (25), so ticks print with "%.2f".
  while (decimals < 6 && std::abs(step * std::pow(10., decimals) -
                                  std::round(step * std::pow(10., decimals))) > 1e-6) {
    ++decimals;
  }
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

// Fills the half-open box [x0, x1) x [y0, y1).
void fill_rectangle(RgbImage& image, int x0, int y0, int x1, int y1, Rgb colour) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) image.set(x, y, colour);
  }
}

} // namespace

std::vector<double> nice_ticks(double low, double high, int target) {
  std::vector<double> ticks;
  // Returns nothing when the range is empty, reversed or NaN, or when no ticks are asked for.
  if (!(high > low) || target < 1) return ticks;
  // Example: low 0, high 2000 and target 6 give a raw step of 333 and power 100. Factor 1 gives 20
  // ticks (miss 14), 2 gives 10 (miss 4), 5 gives 4 (miss 2) and 10 gives 2 (miss 4). The step is
  // therefore 500.
  const double power = std::pow(10., std::floor(std::log10((high - low) / target)));
  double step = power;
  double best = std::numeric_limits<double>::infinity();
  for (const double factor : {1., 2., 5., 10.}) {
    const double miss = std::abs((high - low) / (factor * power) - target);
    if (miss < best) {
      best = miss;
      step = factor * power;
    }
  }
  // Whole multiples of the step, so that the numbers come out round.
  const auto first = static_cast<long long>(std::ceil(low / step - 1e-9));
  // The 1e-9 slack keeps ends that land on a multiple, such as 2000 / 500, from being lost to
  // rounding.
  const auto last = static_cast<long long>(std::floor(high / step + 1e-9));
  // Adding 0. turns a -0 tick into +0.
  for (long long k = first; k <= last; ++k) ticks.push_back(static_cast<double>(k) * step + 0.);
  return ticks;
}

RgbImage render_annotated_section(const SectionSamples& samples,
                                  const SectionPictureOptions& options,
                                  const SectionAnnotations& annotations) {
  // The plain bar is turned off because a numbered bar is drawn beside the frame instead.
  SectionPictureOptions plain = options;
  plain.colour_bar = false;
  const RgbImage plot = render_section(samples, plain);
  const int width = plot.width();
  const int height = plot.height();
  const int line_height = (GLYPH_HEIGHT + 4) * TEXT_SCALE;
  const int bar_left = ANNOTATION_LEFT + width + 40;
  const int bar_width = 24;
  // The right margin leaves room for the bar and its widest expected tick label.
  const int right = 40 + bar_width + 12 + text_width("-000000.00", TEXT_SCALE);
  const int bottom = 4 * line_height + 20;
  RgbImage image(ANNOTATION_LEFT + width + right, ANNOTATION_TOP + height + bottom);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      image.set(ANNOTATION_LEFT + x, ANNOTATION_TOP + y, plot.get(x, y));
  }
  // Frame and title.
  for (int x = ANNOTATION_LEFT - 1; x <= ANNOTATION_LEFT + width; ++x) {
    image.set(x, ANNOTATION_TOP - 1, TEXT_DARK);
    image.set(x, ANNOTATION_TOP + height, TEXT_DARK);
  }
  for (int y = ANNOTATION_TOP - 1; y <= ANNOTATION_TOP + height; ++y) {
    image.set(ANNOTATION_LEFT - 1, y, TEXT_DARK);
    image.set(ANNOTATION_LEFT + width, y, TEXT_DARK);
  }
  draw_text(image, ANNOTATION_LEFT, 6, annotations.title, TEXT_DARK, TEXT_SCALE);
  draw_text(image, 4, ANNOTATION_TOP - line_height, annotations.v_axis, TEXT_DARK, TEXT_SCALE);

  // Horizontal axis: metres from the section's start.
  const double u_length = samples.u_max() - samples.u0;
  // About one tick per 150 pixels, at least 2. Ticks start at 0, so labels count distance from u0
  // rather than absolute u.
  const auto u_ticks = nice_ticks(0., u_length, std::max(2, width / 150));
  // The tick spacing sets how many decimals the labels get.
  const double u_step = u_ticks.size() > 1 ? u_ticks[1] - u_ticks[0] : 1.;
  for (const double tick : u_ticks) {
    // Maps the tick onto pixels 0 to width - 1.
    const int x = ANNOTATION_LEFT + static_cast<int>(std::lround(tick / u_length * (width - 1)));
    for (int y = ANNOTATION_TOP + height; y < ANNOTATION_TOP + height + 6; ++y) {
      image.set(x, y, TEXT_DARK);
    }
    const auto text = tick_text(tick, u_step);
    draw_text(image, x - text_width(text, TEXT_SCALE) / 2, ANNOTATION_TOP + height + 10, text,
              TEXT_DARK, TEXT_SCALE);
  }
  draw_text(image, ANNOTATION_LEFT, ANNOTATION_TOP + height + 10 + line_height, annotations.u_axis,
            TEXT_DARK, TEXT_SCALE);

  // Vertical axis: Z as it is.
  const auto v_ticks = nice_ticks(samples.v0, samples.v_max(), std::max(2, height / 80));
  const double v_step = v_ticks.size() > 1 ? v_ticks[1] - v_ticks[0] : 1.;
  for (const double tick : v_ticks) {
    const int y = ANNOTATION_TOP +
                  static_cast<int>(std::lround((samples.v_max() - tick) /
                                               (samples.v_max() - samples.v0) * (height - 1)));
    for (int x = ANNOTATION_LEFT - 7; x < ANNOTATION_LEFT; ++x) image.set(x, y, TEXT_DARK);
    const auto text = tick_text(tick, v_step);
    draw_text(image, ANNOTATION_LEFT - 10 - text_width(text, TEXT_SCALE),
              y - GLYPH_HEIGHT * TEXT_SCALE / 2, text, TEXT_DARK, TEXT_SCALE);
  }

  // Colour bar: the same map and range as the section.
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  bool has_nan = false;
  for (const double value : samples.values) {
    if (std::isnan(value)) {
      has_nan = true;
      continue;
    }
    low = std::min(low, value);
    high = std::max(high, value);
  }
  const double range = high > low ? high - low : 1.;
  for (int y = 0; y < height; ++y) {
    const Rgb colour = viridis(1. - (y + 0.5) / height);
    fill_rectangle(image, bar_left, ANNOTATION_TOP + y, bar_left + bar_width,
                   ANNOTATION_TOP + y + 1, colour);
  }
  draw_text(image, bar_left - 20, ANNOTATION_TOP - line_height, annotations.colour_bar, TEXT_DARK,
            TEXT_SCALE);
  // Maps a value onto the bar, with high at the top row and low at the bottom row.
  const auto bar_y = [&](double value) {
    return ANNOTATION_TOP + static_cast<int>(std::lround((high - value) / range * (height - 1)));
  };
  const auto value_ticks = nice_ticks(low, high, 5);
  const double value_step = value_ticks.size() > 1 ? value_ticks[1] - value_ticks[0] : 1.;
  for (const double tick : value_ticks) {
    const int y = bar_y(tick);
    for (int x = bar_left + bar_width; x < bar_left + bar_width + 6; ++x)
      image.set(x, y, TEXT_DARK);
    draw_text(image, bar_left + bar_width + 10, y - GLYPH_HEIGHT * TEXT_SCALE / 2,
              tick_text(tick, value_step), TEXT_DARK, TEXT_SCALE);
  }
  // Each mark is two pixels thick. Names pair with isovalues by index.
  for (std::size_t i = 0; i < options.isovalues.size(); ++i) {
    const double isovalue = options.isovalues[i];
    if (isovalue < low || isovalue > high) continue;
    const int y = bar_y(isovalue);
    for (int x = bar_left - 4; x < bar_left + bar_width; ++x) {
      image.set(x, y, CONTOUR_DARK);
      image.set(x, y + 1, CONTOUR_DARK);
    }
    if (i < annotations.isovalue_names.size()) {
      const auto& name = annotations.isovalue_names[i];
      draw_text(image, bar_left - 8 - text_width(name, TEXT_SCALE),
                y - GLYPH_HEIGHT * TEXT_SCALE / 2, name, TEXT_DARK, TEXT_SCALE);
    }
  }

  // Legend.
  int y = ANNOTATION_TOP + height + 10 + 2 * line_height;
  // Legend rows stack downwards, and each row appears only when its element is in the picture.
  const int text_left = ANNOTATION_LEFT + 40;
  const int middle = GLYPH_HEIGHT * TEXT_SCALE / 2;
  if (!options.isovalues.empty()) {
    fill_rectangle(image, ANNOTATION_LEFT, y + middle - 1, ANNOTATION_LEFT + 28, y + middle + 1,
                   CONTOUR_DARK);
    draw_text(image, text_left, y, annotations.lines_legend, TEXT_DARK, TEXT_SCALE);
    y += line_height;
  }
  if (!options.points.empty()) {
    fill_rectangle(image, ANNOTATION_LEFT + 11, y + middle - 2, ANNOTATION_LEFT + 16,
                   y + middle + 3, POINT_RED);
    draw_text(image, text_left, y, annotations.points_legend, TEXT_DARK, TEXT_SCALE);
    y += line_height;
  }
  if (has_nan) {
    fill_rectangle(image, ANNOTATION_LEFT + 6, y, ANNOTATION_LEFT + 22, y + 2 * middle,
                   NO_VALUE_GREY);
    draw_text(image, text_left, y, "No value: outside the computed domain", TEXT_DARK, TEXT_SCALE);
  }
  return image;
}

} // namespace velta::examples
