/*
 * Reads curves and triangulated surfaces from GOCAD ASCII, OBJ and a plain x-y text format into
 * meshes, and saves 2D curves by placing them in 3D first. GocadObjectReader walks a GOCAD file
 * line by line, skipping brace blocks and keeping the coordinate-system sign of Z, and builds
 * vertices through one callback. It passes every other record, with a lookup from file ids to mesh
 * vertices, to a second callback that adds triangles or segments. The OBJ and text readers parse
 * their lines directly. Every reader reports bad input with the file line and fails when it read
 * no element.
 */
#include <velta/implicit/scalar_function/io/mesh_files.h>

#include <array>
#include <functional>
#include <map>
#include <vector>

#include <velta/basic/brevan_exception.h>
#include <velta/mesh/edged_curve.h>
#include <velta/mesh/triangulated_surface.h>

#include "io/text_reading.h"

namespace velta {
namespace {

using internal::LineReader;

/// Reads the records common to GOCAD ASCII objects of one type (header blocks, the
/// coordinate-system block, vertices and atoms) and hands every other record of an
/// object to `element`, with the vertex ids of the current object resolved by `vertex`.
class GocadObjectReader {
public:
  using VertexOfId = std::function<index_t(long long)>;

  GocadObjectReader(const char* function, const std::string& path, std::string_view type)
      : reader_(function, path), type_(type) {}

  LineReader& reader() { return reader_; }

  /// `create_vertex` makes a mesh vertex of a point (Z upwards); `element` sees the
  /// keyword and words of any other record inside an object.
  void read(const std::function<index_t(const Point3D&)>& create_vertex,
            const std::function<void(std::string_view, const std::vector<std::string_view>&,
                                     const VertexOfId&)>& element) {
    // File ids map to mesh vertex indices, and ATOM records add more ids for an existing vertex,
    // so two ids may share one index. The map is cleared at every GOCAD header while the mesh
    // keeps growing, so several objects in one file end up in one mesh.
    std::map<long long, index_t> vertex_of_id;
    bool in_object = false;
    bool in_block = false;
    bool in_crs = false;
    // -1 after 'ZPOSITIVE Depth', so depths become negative elevations; reset to 1 at each header.
    double z_sign = 1.;
    // An id with no vertex in the current object makes the read fail with the current line.
    const VertexOfId vertex = [&](long long id) {
      const auto found = vertex_of_id.find(id);
      if (found == vertex_of_id.end()) {
        reader_.fail("unknown vertex id " + std::to_string(id) + ".");
      }
      return found->second;
    };
    while (reader_.next()) {
      const auto words = reader_.words();
      // Lines starting with '#' are comments.
      if (words.empty() || words[0].front() == '#') continue;
      const std::string_view keyword = words[0];
      // Inside a '{' block every line is skipped until one containing '}', whatever its keyword.
      if (in_block) {
        if (reader_.line().find('}') != std::string::npos) in_block = false;
        continue;
      }
      // Inside the coordinate-system block only ZPOSITIVE is read; everything else up to the
      // block's END keyword is ignored.
      if (in_crs) {
        if (keyword == "END_ORIGINAL_COORDINATE_SYSTEM") in_crs = false;
        if (keyword == "ZPOSITIVE" && words.size() > 1) z_sign = words[1] == "Depth" ? -1. : 1.;
        continue;
      }
      // A header of another type, such as 'GOCAD PLine' while reading TSurf, fails instead of
      // being skipped.
      if (keyword == "GOCAD") {
        if (words.size() < 2 || words[1] != type_) {
          reader_.fail("only GOCAD " + std::string(type_) + " objects are read, not " +
                       internal::shown_token(reader_.line()) + ".");
        }
        in_object = true;
        vertex_of_id.clear();
        z_sign = 1.;
        continue;
      }
      // Any record before the first header or after an END fails.
      if (!in_object) reader_.fail("expected a 'GOCAD " + std::string(type_) + "' header.");
      // A line holding both braces, such as 'HEADER {name:fault}', is a whole block on one line
      // and leaves in_block false.
      if (reader_.line().find('{') != std::string::npos) {
        in_block = reader_.line().find('}') == std::string::npos;
        continue;
      }
      if (keyword == "GOCAD_ORIGINAL_COORDINATE_SYSTEM") {
        in_crs = true;
      } else if (keyword == "ZPOSITIVE") {
        // Any word other than 'Depth' means elevation.
        reader_.expect_at_least(words, 2, "'ZPOSITIVE Elevation' or 'ZPOSITIVE Depth'");
        z_sign = words[1] == "Depth" ? -1. : 1.;
      } else if (keyword == "VRTX" || keyword == "PVRTX") {
        reader_.expect_at_least(words, 5, "an id and three coordinates");
        const long long id = reader_.to_integer(words[1]);
        const Point3D point{{reader_.to_double(words[2]), reader_.to_double(words[3]),
                             z_sign * reader_.to_double(words[4])}};
        if (!vertex_of_id.emplace(id, create_vertex(point)).second) {
          reader_.fail("vertex id " + std::to_string(id) + " is used twice.");
        }
      } else if (keyword == "ATOM" || keyword == "PATOM") {
        reader_.expect_at_least(words, 3, "an id and the id of the vertex it repeats");
        const long long id = reader_.to_integer(words[1]);
        const long long target = reader_.to_integer(words[2]);
        const auto found = vertex_of_id.find(target);
        if (found == vertex_of_id.end()) {
          reader_.fail("ATOM " + std::to_string(id) + " refers to unknown vertex " +
                       std::to_string(target) + ".");
        }
        if (!vertex_of_id.emplace(id, found->second).second) {
          reader_.fail("vertex id " + std::to_string(id) + " is used twice.");
        }
      } else if (keyword == "END") {
        in_object = false;
      } else {
        // Every other keyword inside an object goes to element, which may ignore it.
        element(keyword, words, vertex);
      }
    }
    // Objects end with END: a file cut short must not pass for a smaller object.
    if (in_block || in_crs || in_object) {
      reader_.fail(std::string("the file ends inside ") +
                   (in_block ? "a '{' block"
                    : in_crs ? "the coordinate system block"
                             : "") +
                   (in_block || in_crs ? " of " : "") + "a GOCAD " + std::string(type_) +
                   " object, before its END (truncated file?).");
    }
  }

private:
  LineReader reader_;
  std::string_view type_;
};

// True when no two of the three indices are equal; it rejects triangles with a repeated vertex
// after ids are resolved, so an ATOM and its target count as equal.
bool all_distinct(const std::array<index_t, 3>& corners) {
  return corners[0] != corners[1] && corners[1] != corners[2] && corners[0] != corners[2];
}

/// Index given by an OBJ reference ("7", "-1", "7/2/3") into `nb` vertices read so far.
index_t obj_index(const LineReader& reader, std::string_view word, index_t nb) {
  // Only the part before the first '/' counts. Positive references are 1-based and negative ones
  // count back from the end: with 5 vertices, "2" gives 1 and "-1" gives 4. A reference of 0, or
  // one past the vertices read so far, fails.
  const auto slash = word.find('/');
  const long long given = reader.to_integer(word.substr(0, slash));
  const long long index = given < 0 ? static_cast<long long>(nb) + given : given - 1;
  if (given == 0 || index < 0 || index >= static_cast<long long>(nb)) {
    reader.fail("vertex reference " + internal::shown_token(word) + " does not name one of the " +
                std::to_string(nb) + " vertices read so far.");
  }
  return static_cast<index_t>(index);
}

// Keeps the first dimension coordinates, so in 2D the z coordinate is dropped.
template <index_t dimension>
Point<dimension> from_3d(const Point3D& point) {
  Point<dimension> result;
  for (index_t axis = 0; axis < dimension; ++axis) result.set_value(axis, point.value(axis));
  return result;
}

/// The 2D curve in 3D, each point placed by `placement`.
std::unique_ptr<EdgedCurve<3>> placed_curve(const EdgedCurve<2>& curve,
                                            const PlanePlacement& placement) {
  auto placed = EdgedCurve<3>::create();
  auto builder = EdgedCurveBuilder<3>::create(*placed);
  for (index_t vertex = 0; vertex < curve.nb_vertices(); ++vertex) {
    builder->create_point(placement.place(curve.point(vertex)));
  }
  for (index_t edge = 0; edge < curve.nb_edges(); ++edge) {
    builder->create_edge(curve.edge_vertex(edge, 0), curve.edge_vertex(edge, 1));
  }
  return placed;
}

} // namespace

// Triangle corners are file ids resolved through the current object's map, so ATOM ids work in
// TRGL records. Adjacencies are computed once all triangles exist, and the builder is released
// before the surface is returned.
std::unique_ptr<TriangulatedSurface<3>> read_gocad_tsurf(const std::string& path) {
  GocadObjectReader gocad("read_gocad_tsurf", path, "TSurf");
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  auto& reader = gocad.reader();
  gocad.read([&](const Point3D& point) { return builder->create_point(point); },
             [&](std::string_view keyword, const std::vector<std::string_view>& words,
                 const GocadObjectReader::VertexOfId& vertex) {
               if (keyword != "TRGL") return; // TFACE, BSTONE, BORDER, NAME...
               reader.expect_at_least(words, 4, "three vertex ids");
               std::array<index_t, 3> corners{};
               for (int corner = 0; corner < 3; ++corner) {
                 corners[corner] = vertex(reader.to_integer(words[corner + 1]));
               }
               if (!all_distinct(corners)) reader.fail("triangle repeats a vertex.");
               builder->create_triangle(corners);
             });
  if (surface->nb_polygons() == 0) reader.fail_file("holds no triangle.");
  builder->compute_polygon_adjacencies();
  builder.reset();
  return surface;
}

// Segments join two resolved vertex ids; in 2D the z of every vertex is dropped.
template <index_t dimension>
std::unique_ptr<EdgedCurve<dimension>> read_gocad_pline(const std::string& path) {
  GocadObjectReader gocad("read_gocad_pline", path, "PLine");
  auto curve = EdgedCurve<dimension>::create();
  auto builder = EdgedCurveBuilder<dimension>::create(*curve);
  auto& reader = gocad.reader();
  gocad.read([&](const Point3D& point) { return builder->create_point(from_3d<dimension>(point)); },
             [&](std::string_view keyword, const std::vector<std::string_view>& words,
                 const GocadObjectReader::VertexOfId& vertex) {
               if (keyword != "SEG") return; // ILINE, BSTONE, NAME...
               reader.expect_at_least(words, 3, "two vertex ids");
               const index_t from = vertex(reader.to_integer(words[1]));
               const index_t to = vertex(reader.to_integer(words[2]));
               if (from == to) reader.fail("segment repeats a vertex.");
               builder->create_edge(from, to);
             });
  if (curve->nb_edges() == 0) reader.fail_file("holds no segment.");
  builder.reset();
  return curve;
}

// Each vertex is placed in 3D by placement, and the 3D overload writes the result under the given
// name.
void save_pline(const EdgedCurve<2>& curve, const std::string& path, std::string_view name,
                const PlanePlacement& placement) {
  save_pline(*placed_curve(curve, placement), path, name);
}

// Only 'v' and 'f' records are read; other records are ignored, and so are the texture and normal
// parts of face references.
std::unique_ptr<TriangulatedSurface<3>> read_obj_surface(const std::string& path) {
  LineReader reader("read_obj_surface", path);
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  while (reader.next()) {
    const auto words = reader.words();
    if (words.empty()) continue;
    if (words[0] == "v") {
      reader.expect_at_least(words, 4, "'v x y z'");
      builder->create_point(Point3D{
          {reader.to_double(words[1]), reader.to_double(words[2]), reader.to_double(words[3])}});
    } else if (words[0] == "f") {
      reader.expect_at_least(words, 4, "at least three vertices");
      std::vector<index_t> corners;
      for (std::size_t i = 1; i < words.size(); ++i) {
        // References resolve against the vertices read so far, so a face that names a later vertex
        // fails.
        corners.push_back(obj_index(reader, words[i], surface->nb_vertices()));
      }
      // A face with n corners becomes a fan of n - 2 triangles from its first corner: 'f 1 2 3 4'
      // gives (0,1,2) and (0,2,3). Any fan triangle that repeats a vertex fails.
      for (std::size_t i = 1; i + 1 < corners.size(); ++i) {
        const std::array<index_t, 3> triangle{corners[0], corners[i], corners[i + 1]};
        if (!all_distinct(triangle)) reader.fail("face repeats a vertex.");
        builder->create_triangle(triangle);
      }
    }
  }
  if (surface->nb_polygons() == 0) reader.fail_file("holds no face.");
  builder->compute_polygon_adjacencies();
  builder.reset();
  return surface;
}

// A 'v' record may omit z, which is then 0, and in 2D any z is dropped. Only 'v' and 'l' records
// are read.
template <index_t dimension>
std::unique_ptr<EdgedCurve<dimension>> read_obj_curve(const std::string& path) {
  LineReader reader("read_obj_curve", path);
  auto curve = EdgedCurve<dimension>::create();
  auto builder = EdgedCurveBuilder<dimension>::create(*curve);
  while (reader.next()) {
    const auto words = reader.words();
    if (words.empty()) continue;
    if (words[0] == "v") {
      reader.expect_at_least(words, 3, "'v x y [z]'");
      Point3D point{{reader.to_double(words[1]), reader.to_double(words[2]), 0.}};
      if (words.size() > 3) point.set_value(2, reader.to_double(words[3]));
      builder->create_point(from_3d<dimension>(point));
    } else if (words[0] == "l") {
      // Consecutive references become edges, so 'l 1 2 3' gives edges (0,1) and (1,2). Only a
      // vertex repeated right after itself fails.
      reader.expect_at_least(words, 3, "at least two vertices");
      index_t previous = obj_index(reader, words[1], curve->nb_vertices());
      for (std::size_t i = 2; i < words.size(); ++i) {
        const index_t vertex = obj_index(reader, words[i], curve->nb_vertices());
        if (vertex == previous) reader.fail("line repeats a vertex.");
        builder->create_edge(previous, vertex);
        previous = vertex;
      }
    }
  }
  if (curve->nb_edges() == 0) reader.fail_file("holds no line.");
  builder.reset();
  return curve;
}

void save_obj(const EdgedCurve<2>& curve, const std::string& path,
              const PlanePlacement& placement) {
  save_obj(*placed_curve(curve, placement), path);
}

// Each non-comment line 'x y' is a point joined by an edge to the previous point of the current
// polyline. A blank line starts a new polyline, and 'closed' adds the edge from the last point to
// the first and starts a new one too. The lines '0 0', '1 0', '1 1', 'closed' make a triangle of
// three edges.
std::unique_ptr<EdgedCurve<2>> read_curve_text(const std::string& path) {
  LineReader reader("read_curve_text", path);
  auto curve = EdgedCurve<2>::create();
  auto builder = EdgedCurveBuilder<2>::create(*curve);
  std::vector<index_t> polyline; // vertices of the current polyline
  while (reader.next()) {
    const auto words = reader.words();
    if (words.empty()) {
      polyline.clear();
      continue;
    }
    if (words[0].front() == '#') continue;
    if (words[0] == "closed") {
      // With fewer than 3 vertices, closing would join a vertex to itself or duplicate the only
      // edge.
      if (polyline.size() < 3) reader.fail("'closed' needs a polyline of at least 3 vertices.");
      builder->create_edge(polyline.back(), polyline.front());
      polyline.clear();
      continue;
    }
    if (words.size() != 2) reader.fail("expected 'x y', a blank line or 'closed'.");
    const Point2D point{{reader.to_double(words[0]), reader.to_double(words[1])}};
    const index_t vertex = builder->create_point(point);
    if (!polyline.empty()) builder->create_edge(polyline.back(), vertex);
    polyline.push_back(vertex);
  }
  // A file of lone points, each followed by a blank line, has vertices but no edge and fails.
  if (curve->nb_edges() == 0) reader.fail_file("holds no edge.");
  builder.reset();
  return curve;
}

// Exported instantiations of the curve readers for 2D and 3D.
template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT std::unique_ptr<EdgedCurve<2>>
read_gocad_pline<2>(const std::string&);
template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT std::unique_ptr<EdgedCurve<3>>
read_gocad_pline<3>(const std::string&);
template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT std::unique_ptr<EdgedCurve<2>>
read_obj_curve<2>(const std::string&);
template VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT std::unique_ptr<EdgedCurve<3>>
read_obj_curve<3>(const std::string&);

} // namespace velta
