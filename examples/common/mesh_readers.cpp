/*
 * Reads mesh files line by line into surfaces and curves. Each public reader creates an empty mesh
 * and a builder on it, and feeds points and triangles or edges through the builder as records
 * arrive. It then requires at least one triangle or edge and releases the builder before returning
 * the mesh. LineReader holds the current line and its 1-based number, so every parse error it
 * raises reads "'path' line N: ...". Vertex references are checked only against vertices already
 * created, so a record must come after the vertices it uses.
 */
#include "common/mesh_readers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace velta::examples {
namespace {

/// Reads a text file line by line and formats errors with the file and line.
class LineReader {
public:
  explicit LineReader(const std::string& path) : path_(path), file_(path) {
    if (!file_) throw std::runtime_error("Cannot open '" + path + "'.");
  }

  bool next() {
    if (!std::getline(file_, line_)) return false;
    // Without this, a CRLF file would leave '\r' glued to the last word, because words() splits
    // only on spaces and tabs, and numbers there would fail to parse.
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    ++number_;
    return true;
  }
  const std::string& line() const { return line_; }
  std::size_t number() const { return number_; }

  [[noreturn]] void fail(const std::string& message) const {
    throw std::runtime_error("'" + path_ + "' line " + std::to_string(number_) + ": " + message);
  }

  /// Blank-separated words of the current line.
  std::vector<std::string_view> words() const {
    // Runs of blanks produce no empty words, so a blank or whitespace-only line yields an empty
    // vector.
    std::vector<std::string_view> result;
    std::string_view rest(line_);
    while (true) {
      const auto start = rest.find_first_not_of(" \t");
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      // For the last word find_first_of gives npos, and the min clamps it so that word runs to the
      // end of the line.
      const auto end = std::min(rest.find_first_of(" \t"), rest.size());
      result.push_back(rest.substr(0, end));
      rest.remove_prefix(end);
    }
    return result;
  }

  // The whole word must parse, so "1,5" and "2m" are rejected, and infinities and NaN are refused
  // as well.
  double to_double(std::string_view word) const {
    double value = 0.;
    const auto [stop, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc{} || stop != word.data() + word.size() || !std::isfinite(value)) {
      fail("'" + std::string(word) + "' is not a finite number.");
    }
    return value;
  }

  // An out-of-range value makes from_chars report an error, so ids too large for long long fail
  // here instead of wrapping.
  long long to_integer(std::string_view word) const {
    long long value = 0;
    const auto [stop, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc{} || stop != word.data() + word.size()) {
      fail("'" + std::string(word) + "' is not an integer.");
    }
    return value;
  }

  // Only a minimum: extra words, such as PVRTX property values, pass and are ignored by the
  // callers.
  void expect_at_least(const std::vector<std::string_view>& words, std::size_t count,
                       const char* what) const {
    if (words.size() < count) fail(std::string("expected ") + what + ".");
  }

private:
  std::string path_;
  std::ifstream file_;
  std::string line_;
  std::size_t number_{0};
};

// Rejects triangles that would be degenerate by index.
bool all_distinct(const std::array<index_t, 3>& corners) {
  return corners[0] != corners[1] && corners[1] != corners[2] && corners[0] != corners[2];
}

/// Index given by an OBJ reference ("7", "-1", "7/2/3") into `nb` vertices read so far.
index_t obj_index(const LineReader& reader, std::string_view word, index_t nb) {
  // Only the text before the first '/' is read. With nb = 10: "7/2/3" gives 6, "-1" gives 9 (the
  // last vertex so far), "0" fails, "11" gives 10 and fails, and "-11" gives -1 and fails.
  const auto slash = word.find('/');
  const long long given = reader.to_integer(word.substr(0, slash));
  const long long index = given < 0 ? static_cast<long long>(nb) + given : given - 1;
  if (given == 0 || index < 0 || index >= static_cast<long long>(nb)) {
    reader.fail("vertex reference " + std::string(word) + " does not name one of the " +
                std::to_string(nb) + " vertices read so far.");
  }
  return static_cast<index_t>(index);
}

} // namespace

std::unique_ptr<TriangulatedSurface<3>> read_gocad_tsurf(const std::string& path) {
  LineReader reader(path);
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  // Cleared at each GOCAD header, so an id may reappear in a later object and map to a different
  // builder vertex.
  std::map<long long, index_t> vertex_of_id; // ids of the current object
  bool in_object = false;
  bool in_block = false; // inside a "{ ... }" header block
  bool in_crs = false;   // inside the coordinate-system block
  double z_sign = 1.;
  while (reader.next()) {
    const auto words = reader.words();
    if (words.empty() || words[0].front() == '#') continue;
    const std::string_view keyword = words[0];
    // Every line is dropped until one containing '}', whatever keyword it carries.
    if (in_block) {
      if (reader.line().find('}') != std::string::npos) in_block = false;
      continue;
    }
    // Only the closing keyword and ZPOSITIVE are read here; a ZPOSITIVE inside this block sets the
    // sign for the vertices that follow.
    if (in_crs) {
      if (keyword == "END_ORIGINAL_COORDINATE_SYSTEM") in_crs = false;
      if (keyword == "ZPOSITIVE" && words.size() > 1) z_sign = words[1] == "Depth" ? -1. : 1.;
      continue;
    }
    // Each object starts with a Z sign of +1, so a Depth setting in one object does not carry into
    // the next.
    if (keyword == "GOCAD") {
      if (words.size() < 2 || words[1] != "TSurf") {
        reader.fail("only GOCAD TSurf objects are read, not '" + reader.line() + "'.");
      }
      in_object = true;
      vertex_of_id.clear();
      z_sign = 1.;
      continue;
    }
    // Also fires after END until the next header, so stray records between objects are errors.
    if (!in_object) reader.fail("expected a 'GOCAD TSurf' header.");
    // Checked before the keyword dispatch, so any line with '{' opens a block; when '}' is on the
    // same line nothing beyond that line is skipped.
    if (reader.line().find('{') != std::string::npos) {
      in_block = reader.line().find('}') == std::string::npos;
      continue;
    }
    if (keyword == "GOCAD_ORIGINAL_COORDINATE_SYSTEM") {
      in_crs = true;
    } else if (keyword == "ZPOSITIVE") {
      reader.expect_at_least(words, 2, "'ZPOSITIVE Elevation' or 'ZPOSITIVE Depth'");
      z_sign = words[1] == "Depth" ? -1. : 1.;
    } else if (keyword == "VRTX" || keyword == "PVRTX") {
      reader.expect_at_least(words, 5, "an id and three coordinates");
      const long long id = reader.to_integer(words[1]);
      // With "ZPOSITIVE Depth", "VRTX 1 10 20 500" gives the point (10, 20, -500).
      const Point3D point{{reader.to_double(words[2]), reader.to_double(words[3]),
                           z_sign * reader.to_double(words[4])}};
      // The point is created before the duplicate test, but the throw abandons the whole surface
      // anyway.
      if (!vertex_of_id.emplace(id, builder->create_point(point)).second) {
        reader.fail("vertex id " + std::to_string(id) + " is used twice.");
      }
    } else if (keyword == "ATOM" || keyword == "PATOM") {
      reader.expect_at_least(words, 3, "an id and the id of the vertex it repeats");
      const long long id = reader.to_integer(words[1]);
      const long long target = reader.to_integer(words[2]);
      const auto found = vertex_of_id.find(target);
      if (found == vertex_of_id.end()) {
        reader.fail("ATOM " + std::to_string(id) + " refers to unknown vertex " +
                    std::to_string(target) + ".");
      }
      // The alias maps to the existing builder vertex, so triangles using either id share that
      // vertex.
      if (!vertex_of_id.emplace(id, found->second).second) {
        reader.fail("vertex id " + std::to_string(id) + " is used twice.");
      }
    } else if (keyword == "TRGL") {
      reader.expect_at_least(words, 4, "three vertex ids");
      std::array<index_t, 3> corners{};
      for (int corner = 0; corner < 3; ++corner) {
        const long long id = reader.to_integer(words[corner + 1]);
        const auto found = vertex_of_id.find(id);
        if (found == vertex_of_id.end()) {
          reader.fail("triangle uses unknown vertex id " + std::to_string(id) + ".");
        }
        corners[corner] = found->second;
      }
      // Distinctness is checked on builder vertices, so a triangle naming a vertex and one of its
      // ATOM aliases counts as repeating it.
      if (!all_distinct(corners)) reader.fail("triangle repeats a vertex.");
      builder->create_triangle(corners);
    } else if (keyword == "END") {
      // The id map is kept until the next GOCAD header clears it.
      in_object = false;
    }
    // TFACE, BSTONE, BORDER, GEOLOGICAL_*, NAME... carry nothing the surface needs.
  }
  // Only triangles are required; vertices that no triangle uses are kept.
  if (surface->nb_polygons() == 0) {
    throw std::runtime_error("'" + path + "' holds no triangle.");
  }
  // Adjacencies are computed once, after the last triangle. The builder refers to the surface, so
  // it is destroyed here while the surface it refers to still exists.
  builder->compute_polygon_adjacencies();
  builder.reset();
  return surface;
}

std::unique_ptr<EdgedCurve<2>> read_curve_text(const std::string& path) {
  LineReader reader(path);
  auto curve = EdgedCurve<2>::create();
  auto builder = EdgedCurveBuilder<2>::create(*curve);
  std::vector<index_t> polyline; // vertices of the current polyline
  while (reader.next()) {
    const auto words = reader.words();
    // Earlier vertices stay in the curve; only the joining to later points stops. Repeated blank
    // lines do nothing more.
    if (words.empty()) {
      polyline.clear();
      continue;
    }
    if (words[0].front() == '#') continue;
    if (words[0] == "closed") {
      // At least three vertices are needed so the closing edge is not a copy of the single edge of
      // a two-vertex polyline; clearing afterwards makes the next point start a new polyline even
      // without a blank line.
      if (polyline.size() < 3) reader.fail("'closed' needs a polyline of at least 3 vertices.");
      builder->create_edge(polyline.back(), polyline.front());
      polyline.clear();
      continue;
    }
    // Exactly two words, so "x y z" or a trailing note after the coordinates is an error.
    if (words.size() != 2) reader.fail("expected 'x y', a blank line or 'closed'.");
    const Point2D point{{reader.to_double(words[0]), reader.to_double(words[1])}};
    const index_t vertex = builder->create_point(point);
    if (!polyline.empty()) builder->create_edge(polyline.back(), vertex);
    polyline.push_back(vertex);
  }
  // A file made only of single-vertex polylines has vertices but no edge, and fails here.
  if (curve->nb_edges() == 0) throw std::runtime_error("'" + path + "' holds no edge.");
  builder.reset();
  return curve;
}

std::unique_ptr<TriangulatedSurface<3>> read_obj_surface(const std::string& path) {
  LineReader reader(path);
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  while (reader.next()) {
    const auto words = reader.words();
    if (words.empty()) continue;
    // Extra words after x y z are accepted and ignored.
    if (words[0] == "v") {
      reader.expect_at_least(words, 4, "'v x y z'");
      builder->create_point(Point3D{
          {reader.to_double(words[1]), reader.to_double(words[2]), reader.to_double(words[3])}});
    } else if (words[0] == "f") {
      reader.expect_at_least(words, 4, "at least three vertices");
      std::vector<index_t> corners;
      for (std::size_t i = 1; i < words.size(); ++i) {
        // The count is taken at this face, so "-1" means the last vertex read before this line.
        corners.push_back(obj_index(reader, words[i], surface->nb_vertices()));
      }
      // Fan from the first corner: "f a b c d e" gives (a,b,c), (a,c,d) and (a,d,e), that is n−2
      // triangles for n corners.
      for (std::size_t i = 1; i + 1 < corners.size(); ++i) {
        const std::array<index_t, 3> triangle{corners[0], corners[i], corners[i + 1]};
        if (!all_distinct(triangle)) reader.fail("face repeats a vertex.");
        builder->create_triangle(triangle);
      }
    }
  }
  // Records other than v and f (vt, vn, g, '#' comments) fall through the dispatch untouched.
  if (surface->nb_polygons() == 0) throw std::runtime_error("'" + path + "' holds no face.");
  builder->compute_polygon_adjacencies();
  builder.reset();
  return surface;
}

std::unique_ptr<EdgedCurve<2>> read_obj_curve_2d(const std::string& path) {
  LineReader reader(path);
  auto curve = EdgedCurve<2>::create();
  auto builder = EdgedCurveBuilder<2>::create(*curve);
  while (reader.next()) {
    const auto words = reader.words();
    if (words.empty()) continue;
    if (words[0] == "v") {
      // A third coordinate is allowed and ignored.
      reader.expect_at_least(words, 3, "'v x y [z]'");
      builder->create_point(Point2D{{reader.to_double(words[1]), reader.to_double(words[2])}});
    } else if (words[0] == "l") {
      reader.expect_at_least(words, 3, "at least two vertices");
      // A line of k references gives k−1 edges. Only consecutive repeats are refused, so "l 1 2 3
      // 1" closes a loop.
      index_t previous = obj_index(reader, words[1], curve->nb_vertices());
      for (std::size_t i = 2; i < words.size(); ++i) {
        const index_t vertex = obj_index(reader, words[i], curve->nb_vertices());
        if (vertex == previous) reader.fail("line repeats a vertex.");
        builder->create_edge(previous, vertex);
        previous = vertex;
      }
    }
  }
  // Vertices without any "l" record leave the curve without edges and make this throw.
  if (curve->nb_edges() == 0) throw std::runtime_error("'" + path + "' holds no line.");
  builder.reset();
  return curve;
}

} // namespace velta::examples
