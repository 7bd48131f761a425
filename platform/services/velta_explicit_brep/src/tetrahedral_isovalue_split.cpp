/*
 * Splits tetrahedral solids and triangulated surfaces along isovalues of their double vertex
 * attributes, so that isosurfaces, and isolines on surfaces, are made of element facets and edges.
 * split_meshes first checks all input and derives each pair's tolerance from the attribute's range
 * over all meshes. Then, for each mesh, load copies it into a WorkingMesh, one PassSplitter per
 * pair cuts that copy in the given order, store writes the new vertices and pieces back, and
 * describe_cut reads element sides and the isosurface from the result. Crossing points are built
 * from ends ordered by position, and pieces depend only on their faces' corners, so meshes sharing
 * faces are cut conformingly.
 */
#include <velta/explicit_brep/tetrahedral_isovalue_split.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/cancellation.h>

namespace velta {
namespace {

// Facet f is opposite local vertex f; its corners turn counter-clockwise seen from outside a
// positively oriented tetrahedron (the solid mesh's own convention).
constexpr std::array<std::array<local_index_t, 3>, 4> OUTWARD_FACETS{
    {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}}};

// Triple product of the edges leaving a; load uses its sign to find negatively oriented
// tetrahedra.
double signed_volume6(const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& d) {
  return Vector3D{a, b}.dot(cross(Vector3D{a, c}, Vector3D{a, d}));
}

// The type is compared through typeid's name, so attributes of any other value type are skipped by
// every scan here.
bool is_double_attribute(const AttributeManager& manager, std::string_view name) {
  return manager.attribute_exists(name) &&
         manager.attribute_type(name) == std::string_view{typeid(double).name()};
}

// A small polygon: a tetrahedron facet clipped to one side holds at most 4 corners, and so does
// the isosurface piece inside a tetrahedron.
struct SmallPolygon {
  // Corners in order; only the first `size` entries are meaningful.
  std::array<index_t, 4> vertices{};
  local_index_t size{0};

  void push(index_t vertex) { vertices[size++] = vertex; }
  bool contains(index_t vertex) const {
    return std::find(vertices.begin(), vertices.begin() + size, vertex) != vertices.begin() + size;
  }
};

// One mesh as plain arrays while it is being split: the mesh itself changes only once every
// pass has succeeded. Elements are tetrahedra (4 corners) or triangles (3).
template <typename Mesh, index_t nb_corners>
struct WorkingMesh {
  static constexpr index_t NB_CORNERS = nb_corners;
  using Element = std::array<index_t, nb_corners>;

  Mesh* mesh{nullptr};
  // Initial vertices first, then one point appended per crossing created by any pass.
  std::vector<Point3D> points;
  std::vector<std::string> attribute_names; // every double vertex attribute
  // Each attribute's vector grows together with `points`, so vertex indices stay aligned across
  // them.
  std::vector<std::vector<double>> values;  // per attribute, per vertex
  // Tetrahedra are kept positively oriented (two corners swapped where the initial one is
  // negative), so that the pieces can be oriented from the facet convention alone.
  std::vector<Element> elements;
  // Per element, the index of the initial element it is, or was cut from.
  std::vector<index_t> initial;
  std::vector<bool> untouched; // still the initial element, never split
  // Indexed by initial tetrahedron, not by current element.
  std::vector<bool> initial_swapped;
  index_t nb_initial_vertices{0};
  // origins[i] describes vertex nb_initial_vertices + i, because each created point pushes exactly
  // one origin.
  std::vector<SplitVertexOrigin> origins;

  // Returns attribute_names.size() when the name is missing. split_meshes has already checked that
  // every mesh holds each split attribute.
  index_t attribute_slot(std::string_view name) const {
    return static_cast<index_t>(std::find(attribute_names.begin(), attribute_names.end(), name) -
                                attribute_names.begin());
  }

  // The global order of vertices: by position, so that two solids sharing a face agree on it.
  bool before(index_t a, index_t b) const {
    // Equal points fall back to the index, which keeps the order strict.
    if (points[a] != points[b]) return points[a] < points[b];
    return a < b;
  }
};

using WorkingSolid = WorkingMesh<TetrahedralSolid<3>, 4>;
using WorkingSurface = WorkingMesh<TriangulatedSurface<3>, 3>;

// One cut: an attribute with one isovalue and the absolute tolerance derived in split_meshes.
struct PairToSplit {
  std::string attribute_name;
  double isovalue;
  double tolerance;
};

template <typename Working>
class PassSplitter {
  using Element = typename Working::Element;

public:
  // Each vertex is signed against the isovalue: 0 within the tolerance, otherwise +1 or -1. With
  // isovalue 2 and tolerance 0.1, 2.05 gives 0, 2.5 gives +1 and 1.8 gives -1. A vertex signed 0
  // counts as lying on the isosurface, so no crossing is created on an edge that ends at it.
  PassSplitter(Working& working, const PairToSplit& pair)
      : working_(working), slot_(working.attribute_slot(pair.attribute_name)),
        isovalue_(pair.isovalue) {
    const auto& values = working.values[slot_];
    signs_.resize(values.size());
    for (index_t vertex = 0; vertex < values.size(); ++vertex) {
      const double difference = values[vertex] - isovalue_;
      signs_[vertex] = std::abs(difference) <= pair.tolerance ? 0 : (difference > 0. ? 1 : -1);
    }
  }

  // Rebuilds the element lists in one sweep. Elements without corners strictly on both sides are
  // kept whole, including those touching the isosurface only at corners. Each other element is
  // replaced by its above pieces and then its below pieces. Element order is preserved, so whole
  // elements stay in initial order.
  void run() {
    std::vector<Element> elements;
    std::vector<index_t> initial;
    std::vector<bool> untouched;
    elements.reserve(working_.elements.size());
    initial.reserve(working_.elements.size());
    untouched.reserve(working_.elements.size());
    for (index_t element = 0; element < working_.elements.size(); ++element) {
      // Cancellation is polled every 4096 elements; the mesh itself is written only by store,
      // after every pass.
      if (element % 4096 == 0) check_cancellation("split_meshes_along_isovalues");
      const auto& corners = working_.elements[element];
      bool above = false;
      bool below = false;
      for (const auto corner : corners) {
        above |= signs_[corner] > 0;
        below |= signs_[corner] < 0;
      }
      if (!(above && below)) {
        elements.push_back(corners);
        initial.push_back(working_.initial[element]);
        untouched.push_back(working_.untouched[element]);
        continue;
      }
      const Element copy = corners; // the working vectors grow below
      for (const int side : {1, -1}) {
        if constexpr (Working::NB_CORNERS == 4) {
          split_piece(copy, side, elements);
        } else {
          split_triangle(copy, side, elements);
        }
      }
      // These resizes fill only the entries added for this element's pieces, copying its initial
      // index and marking them as split.
      initial.resize(elements.size(), working_.initial[element]);
      untouched.resize(elements.size(), false);
    }
    working_.elements = std::move(elements);
    working_.initial = std::move(initial);
    working_.untouched = std::move(untouched);
  }

private:
  // The vertex where the isosurface crosses the edge, created once per edge. It is computed
  // from the ends taken in the global order, so that every solid holding this edge gets the
  // very same point.
  index_t crossing_vertex(index_t u, index_t w) {
    // The smaller index fills the high 32 bits and the larger the low ones, so (u, w) and (w, u)
    // share an entry. The map belongs to one pass only.
    const auto key = (static_cast<std::uint64_t>(std::min(u, w)) << 32) | std::max(u, w);
    const auto found = crossings_.find(key);
    if (found != crossings_.end()) return found->second;
    const index_t a = working_.before(u, w) ? u : w;
    const index_t b = a == u ? w : u;
    const double value_a = working_.values[slot_][a];
    const double value_b = working_.values[slot_][b];
    // The ends have nonzero opposite signs, so their values differ and the parameter lies strictly
    // between 0 and 1. For example, values 1 and 3 with isovalue 2 give 0.5, the midpoint.
    const double parameter = (isovalue_ - value_a) / (value_b - value_a);
    const index_t created = static_cast<index_t>(working_.points.size());
    working_.points.push_back(working_.points[a] +
                              (working_.points[b] - working_.points[a]) * parameter);
    for (index_t slot = 0; slot < working_.values.size(); ++slot) {
      auto& values = working_.values[slot];
      // The split attribute gets exactly the isovalue, not a rounded interpolation. The other
      // attributes are interpolated linearly, so later passes can cut the new vertices by them.
      values.push_back(slot == slot_ ? isovalue_ : values[a] + (values[b] - values[a]) * parameter);
    }
    // A new vertex lies on the isosurface for the rest of this pass, so the clipping keeps it on
    // both sides.
    signs_.push_back(0);
    // The ends are stored in global order, with the parameter measured from the first.
    working_.origins.push_back(SplitVertexOrigin{{a, b}, parameter});
    crossings_.emplace(key, created);
    return created;
  }

  // The triangle clipped to one side, fanned from its smallest vertex: the very triangles a
  // tetrahedron having this triangle as a facet makes of it, so that surfaces lying on block
  // boundaries stay made of block facets.
  void split_triangle(const Element& corners, int side, std::vector<Element>& output) {
    // A corner is kept when sign × side ≥ 0, and a crossing is inserted on every edge whose ends
    // have strictly opposite signs. Signs (+1, -1, 0) on side +1 give corner 0, the crossing on
    // edge 0-1, then corner 2. Keeping the cyclic order keeps the triangle's orientation.
    SmallPolygon clipped;
    for (local_index_t edge = 0; edge < 3; ++edge) {
      const index_t from = corners[edge];
      const index_t to = corners[(edge + 1) % 3];
      const int from_sign = signs_[from] * side;
      const int to_sign = signs_[to] * side;
      if (from_sign >= 0) clipped.push(from);
      if (from_sign * to_sign < 0) clipped.push(crossing_vertex(from, to));
    }
    // Fewer than 3 corners means this side holds no area of the triangle.
    if (clipped.size < 3) return;
    local_index_t first = 0;
    for (local_index_t corner = 1; corner < clipped.size; ++corner) {
      if (working_.before(clipped.vertices[corner], clipped.vertices[first])) first = corner;
    }
    // A polygon of n corners yields n - 2 triangles.
    for (local_index_t k = 1; k + 1 < clipped.size; ++k) {
      output.push_back({clipped.vertices[first], clipped.vertices[(first + k) % clipped.size],
                        clipped.vertices[(first + k + 1) % clipped.size]});
    }
  }

  // Cuts the convex piece of the tetrahedron on one side into tetrahedra. Its faces are the
  // tetrahedron's facets clipped to that side and the isosurface polygon; the cone from the
  // piece's smallest vertex over the faces not containing it, each face fanned from its own
  // smallest vertex, depends on each face's corners only, so neighbours agree on shared faces.
  void split_piece(const Element& corners, int side, std::vector<Element>& output) {
    // The four clipped facets plus possibly the isosurface polygon: at most 5 faces.
    std::array<SmallPolygon, 5> faces;
    index_t nb_faces = 0;
    for (const auto& facet : OUTWARD_FACETS) {
      SmallPolygon clipped;
      for (local_index_t edge = 0; edge < 3; ++edge) {
        const index_t from = corners[facet[edge]];
        const index_t to = corners[facet[(edge + 1) % 3]];
        const int from_sign = signs_[from] * side;
        const int to_sign = signs_[to] * side;
        if (from_sign >= 0) clipped.push(from);
        if (from_sign * to_sign < 0) clipped.push(crossing_vertex(from, to));
      }
      // A facet left with 2 corners or fewer only touches this side along an edge or at a point,
      // and bounds nothing.
      if (clipped.size >= 3) faces[nb_faces++] = clipped;
    }
    // The isosurface polygon runs backwards along every piece edge joining two of its
    // vertices: each such edge is shared by one clipped facet and the isosurface polygon.
    std::array<std::pair<index_t, index_t>, 4> cut_edges;
    local_index_t nb_cut_edges = 0;
    for (index_t face = 0; face < nb_faces; ++face) {
      const auto& polygon = faces[face];
      for (local_index_t corner = 0; corner < polygon.size; ++corner) {
        const index_t from = polygon.vertices[corner];
        const index_t to = polygon.vertices[(corner + 1) % polygon.size];
        // An edge with both ends signed 0 lies on the isosurface; at most 4 such edges are kept.
        if (signs_[from] == 0 && signs_[to] == 0 && nb_cut_edges < cut_edges.size()) {
          cut_edges[nb_cut_edges++] = {to, from};
        }
      }
    }
    // With fewer than 3 such edges the piece has no isosurface face. Otherwise the edges are
    // chained, each followed by the one starting at its end, until the chain comes back to its
    // first vertex.
    if (nb_cut_edges >= 3) {
      SmallPolygon cut;
      index_t current = cut_edges[0].first;
      for (local_index_t step = 0; step < nb_cut_edges; ++step) {
        cut.push(current);
        const auto next = std::find_if(cut_edges.begin(), cut_edges.begin() + nb_cut_edges,
                                       [current](const auto& e) { return e.first == current; });
        if (next == cut_edges.begin() + nb_cut_edges) break;
        current = next->second;
        if (current == cut.vertices[0]) break;
      }
      faces[nb_faces++] = cut;
    }
    // The apex is the piece's smallest vertex in the global order. A face shared with a neighbour
    // is fanned the same way from both sides, whatever apex each side picks.
    index_t apex = NO_ID;
    for (index_t face = 0; face < nb_faces; ++face) {
      for (local_index_t corner = 0; corner < faces[face].size; ++corner) {
        const index_t vertex = faces[face].vertices[corner];
        if (apex == NO_ID || working_.before(vertex, apex)) apex = vertex;
      }
    }
    for (index_t face = 0; face < nb_faces; ++face) {
      const auto& polygon = faces[face];
      // A face through the apex would give flat tetrahedra, so it is skipped; each other face
      // becomes the base of a cone.
      if (polygon.contains(apex)) continue;
      local_index_t first = 0;
      for (local_index_t corner = 1; corner < polygon.size; ++corner) {
        if (working_.before(polygon.vertices[corner], polygon.vertices[first])) first = corner;
      }
      const index_t origin = polygon.vertices[first];
      // Writing the face as (origin, c, b) makes OUTWARD_FACETS[3] = {0, 2, 1} of the new
      // tetrahedron read (origin, b, c), the face's outward turn. The apex therefore lies inside
      // and the piece is positively oriented.
      for (local_index_t k = 1; k + 1 < polygon.size; ++k) {
        const index_t b = polygon.vertices[(first + k) % polygon.size];
        const index_t c = polygon.vertices[(first + k + 1) % polygon.size];
        // (origin, b, c) turns counter-clockwise seen from outside the piece.
        output.push_back({origin, c, b, apex});
      }
    }
  }

  Working& working_;
  index_t slot_;
  double isovalue_;
  // One sign per vertex of the working copy, with a 0 appended for each crossing created in this
  // pass.
  std::vector<signed char> signs_;
  absl::flat_hash_map<std::uint64_t, index_t> crossings_;
};

template <typename Working, typename Mesh>
void load_vertices(Working& working, Mesh& mesh) {
  // Every double attribute is copied over all vertices, used or not, so crossings can interpolate
  // each of them and store can write them back under the same names.
  working.mesh = &mesh;
  working.nb_initial_vertices = mesh.nb_vertices();
  working.points.reserve(mesh.nb_vertices());
  for (index_t vertex = 0; vertex < mesh.nb_vertices(); ++vertex) {
    working.points.push_back(mesh.point(vertex));
  }
  auto& manager = mesh.vertex_attribute_manager();
  for (const auto name : manager.attribute_names()) {
    if (!is_double_attribute(manager, name)) continue;
    working.attribute_names.emplace_back(name);
    const auto attribute = manager.template find_attribute<double>(name);
    std::vector<double> values(mesh.nb_vertices());
    for (index_t vertex = 0; vertex < mesh.nb_vertices(); ++vertex) {
      values[vertex] = attribute->value(vertex);
    }
    working.values.push_back(std::move(values));
  }
}

// New vertices with their attribute values.
template <typename Working, typename Builder>
void store_vertices(const Working& working, Builder& builder) {
  // Only points past nb_initial_vertices are new. The loop below writes working.points[vertex] at
  // the builder's indices, so created vertices must start at that index.
  const index_t nb_new = static_cast<index_t>(working.points.size()) - working.nb_initial_vertices;
  if (nb_new == 0) return;
  const index_t first = builder.create_vertices(nb_new);
  for (index_t vertex = first; vertex < working.points.size(); ++vertex) {
    builder.set_point(vertex, working.points[vertex]);
  }
  auto& manager = working.mesh->vertex_attribute_manager();
  // Only the created vertices get values; the values of initial vertices are not rewritten.
  for (index_t slot = 0; slot < working.attribute_names.size(); ++slot) {
    const auto attribute = manager.template find_or_create_attribute<VariableAttribute, double>(
        working.attribute_names[slot], std::numeric_limits<double>::quiet_NaN());
    for (index_t vertex = first; vertex < working.points.size(); ++vertex) {
      attribute->set_value(vertex, working.values[slot][vertex]);
    }
  }
}

// Whole elements in their initial order (they were never reordered), then the pieces; the
// working copy is put in that order. Returns, per initial element, whether it was split.
template <typename Working>
std::vector<bool> order_elements(Working& working, index_t nb_initial) {
  // An initial element counts as split unless an untouched element still carries its index.
  std::vector<bool> split(nb_initial, true);
  for (index_t element = 0; element < working.elements.size(); ++element) {
    if (working.untouched[element]) split[working.initial[element]] = false;
  }
  std::vector<typename Working::Element> elements;
  std::vector<index_t> initial;
  elements.reserve(working.elements.size());
  initial.reserve(working.elements.size());
  // The first pass keeps whole elements and the second the pieces. store deletes the split
  // elements and then creates the pieces in this order, so working indices are meant to match mesh
  // indices; describe_cut relies on this when it reads the mesh's adjacencies.
  for (const bool pieces : {false, true}) {
    for (index_t element = 0; element < working.elements.size(); ++element) {
      if (working.untouched[element] == pieces) continue;
      elements.push_back(working.elements[element]);
      initial.push_back(working.initial[element]);
    }
  }
  working.elements = std::move(elements);
  working.initial = std::move(initial);
  return split;
}

// Side of every element: that of its corners off the isosurface, else of their mean value.
template <typename Working>
std::vector<IsovalueSide> element_sides(const Working& working, const PairToSplit& pair) {
  const auto& values = working.values[working.attribute_slot(pair.attribute_name)];
  std::vector<IsovalueSide> sides(working.elements.size());
  for (index_t element = 0; element < working.elements.size(); ++element) {
    // A corner beyond the tolerance decides the side (the last such corner seen). If none is, the
    // sign of the summed differences decides, with ties going above. With isovalue 2 and tolerance
    // 0.1, corners 2.05, 1.97, 2.0, 2.0 sum to +0.02, which gives above.
    int side = 0;
    double sum = 0.;
    for (const auto corner : working.elements[element]) {
      const double difference = values[corner] - pair.isovalue;
      if (std::abs(difference) > pair.tolerance) side = difference > 0. ? 1 : -1;
      sum += difference;
    }
    if (side == 0) side = sum >= 0. ? 1 : -1;
    sides[element] = side > 0 ? IsovalueSide::above : IsovalueSide::below;
  }
  return sides;
}

WorkingSolid load(TetrahedralSolid<3>& solid) {
  // Negatively oriented tetrahedra get corners 2 and 3 swapped in the working copy, recorded per
  // initial tetrahedron. Flat ones (volume 0) are left unchanged.
  WorkingSolid working;
  load_vertices(working, solid);
  const index_t nb_tetrahedra = solid.nb_polyhedra();
  working.elements.resize(nb_tetrahedra);
  working.initial.resize(nb_tetrahedra);
  working.untouched.assign(nb_tetrahedra, true);
  working.initial_swapped.assign(nb_tetrahedra, false);
  for (index_t tetrahedron = 0; tetrahedron < nb_tetrahedra; ++tetrahedron) {
    auto& corners = working.elements[tetrahedron];
    for (local_index_t corner = 0; corner < 4; ++corner) {
      corners[corner] = solid.polyhedron_vertex(tetrahedron, corner);
    }
    working.initial[tetrahedron] = tetrahedron;
    if (signed_volume6(working.points[corners[0]], working.points[corners[1]],
                       working.points[corners[2]], working.points[corners[3]]) < 0.) {
      std::swap(corners[2], corners[3]);
      working.initial_swapped[tetrahedron] = true;
    }
  }
  return working;
}

WorkingSurface load(TriangulatedSurface<3>& surface) {
  WorkingSurface working;
  load_vertices(working, surface);
  const index_t nb_triangles = surface.nb_polygons();
  working.elements.resize(nb_triangles);
  working.initial.resize(nb_triangles);
  working.untouched.assign(nb_triangles, true);
  for (index_t triangle = 0; triangle < nb_triangles; ++triangle) {
    for (local_index_t corner = 0; corner < 3; ++corner) {
      working.elements[triangle][corner] = surface.polygon_vertex(triangle, corner);
    }
    working.initial[triangle] = triangle;
  }
  return working;
}

// Writes the split back: new vertices with their attribute values, split tetrahedra replaced by
// their pieces (whole ones keep their index order and attributes).
void store(WorkingSolid& working) {
  auto& solid = *working.mesh;
  // Pieces of a tetrahedron swapped in load get corners 2 and 3 swapped back, so they carry the
  // initial tetrahedron's orientation sign.
  auto builder = TetrahedralSolidBuilder<3>::create(solid);
  store_vertices(working, *builder);
  const auto split = order_elements(working, solid.nb_polyhedra());
  if (std::find(split.begin(), split.end(), true) != split.end()) {
    builder->delete_polyhedra(split);
    for (index_t tetrahedron = 0; tetrahedron < working.elements.size(); ++tetrahedron) {
      if (!split[working.initial[tetrahedron]]) continue;
      auto corners = working.elements[tetrahedron];
      if (working.initial_swapped[working.initial[tetrahedron]]) std::swap(corners[2], corners[3]);
      builder->create_tetrahedron(corners);
    }
  }
  // Adjacencies are recomputed in every case; describe_cut reads them right after.
  builder->compute_polyhedron_adjacencies();
}

void store(WorkingSurface& working) {
  auto& surface = *working.mesh;
  auto builder = TriangulatedSurfaceBuilder<3>::create(surface);
  store_vertices(working, *builder);
  const auto split = order_elements(working, surface.nb_polygons());
  if (std::find(split.begin(), split.end(), true) != split.end()) {
    builder->delete_polygons(split);
    for (index_t triangle = 0; triangle < working.elements.size(); ++triangle) {
      if (split[working.initial[triangle]]) builder->create_triangle(working.elements[triangle]);
    }
  }
  builder->compute_polygon_adjacencies();
}

// Isosurface triangles are the facets between a below tetrahedron and an above neighbour. Each is
// listed once, from the below side, with the outward order of the working copy, so its normal
// points towards the above side.
IsovalueCut describe_cut(const WorkingSolid& working, const PairToSplit& pair) {
  IsovalueCut cut;
  cut.attribute_name = pair.attribute_name;
  cut.isovalue = pair.isovalue;
  cut.tolerance = pair.tolerance;
  const auto& tetrahedra = working.elements;
  cut.tetrahedron_sides = element_sides(working, pair);
  const auto& solid = *working.mesh;
  for (index_t tetrahedron = 0; tetrahedron < tetrahedra.size(); ++tetrahedron) {
    if (cut.tetrahedron_sides[tetrahedron] != IsovalueSide::below) continue;
    for (local_index_t facet = 0; facet < 4; ++facet) {
      const auto adjacent = solid.polyhedron_adjacent(PolyhedronFacet{tetrahedron, facet});
      if (!adjacent || cut.tetrahedron_sides[*adjacent] != IsovalueSide::above) continue;
      // Outward from the positively oriented working copy, so towards the side above; its
      // corners 2 and 3 are the solid's 3 and 2 where the solid's tetrahedron is negative.
      const bool swapped = working.initial_swapped[working.initial[tetrahedron]];
      // Swapping corners 2 and 3 also swaps the facets opposite them: mesh facet 2 is working
      // facet 3 (5 - 2) and the reverse, while facets 0 and 1 keep their number.
      const local_index_t working_facet = swapped && facet >= 2 ? 5 - facet : facet;
      const auto& corners = tetrahedra[tetrahedron];
      const auto& local = OUTWARD_FACETS[working_facet];
      std::array<index_t, 3> triangle{corners[local[0]], corners[local[1]], corners[local[2]]};
      cut.isosurface_triangles.push_back(triangle);
    }
  }
  return cut;
}

// Isoline edges are the edges between a below and an above triangle, taken from the below triangle
// in its corner order; edge e runs from corner e to corner e + 1.
SurfaceIsovalueCut describe_cut(const WorkingSurface& working, const PairToSplit& pair) {
  SurfaceIsovalueCut cut;
  cut.attribute_name = pair.attribute_name;
  cut.isovalue = pair.isovalue;
  cut.tolerance = pair.tolerance;
  cut.triangle_sides = element_sides(working, pair);
  const auto& surface = *working.mesh;
  for (index_t triangle = 0; triangle < working.elements.size(); ++triangle) {
    if (cut.triangle_sides[triangle] != IsovalueSide::below) continue;
    for (local_index_t edge = 0; edge < 3; ++edge) {
      const auto adjacent = surface.polygon_adjacent(triangle, edge);
      if (!adjacent || cut.triangle_sides[*adjacent] != IsovalueSide::above) continue;
      cut.isoline_edges.push_back(
          {working.elements[triangle][edge], working.elements[triangle][(edge + 1) % 3]});
    }
  }
  return cut;
}

// Bad input is refused before anything changes.
template <typename Mesh>
void check_meshes(const char* function, const char* kind, absl::Span<Mesh* const> meshes) {
  // Each mesh is compared with every earlier one, so a duplicate is reported at its second
  // position.
  for (index_t mesh = 0; mesh < meshes.size(); ++mesh) {
    if (meshes[mesh] == nullptr) {
      throw BrevanDataException("[", function, "] ", kind, " ", mesh, " is null.");
    }
    for (index_t other = 0; other < mesh; ++other) {
      if (meshes[other] == meshes[mesh]) {
        throw BrevanDataException("[", function, "] ", kind, " ", mesh, " is given twice (also as ",
                                  kind, " ", other, ").");
      }
    }
  }
}

// Checks the attribute on every mesh and widens [lowest, highest] to its values.
template <typename Mesh>
void scan_values(const char* function, const char* kind, absl::Span<Mesh* const> meshes,
                 const std::string& name, double& lowest, double& highest) {
  // Only vertices used by an element are checked and counted, so an isolated vertex's value
  // neither fails the check nor widens the range.
  for (index_t index = 0; index < meshes.size(); ++index) {
    const auto& mesh = *meshes[index];
    const auto& manager = mesh.vertex_attribute_manager();
    if (!is_double_attribute(manager, name)) {
      throw BrevanDataException("[", function, "] ", kind, " ", index,
                                " has no double vertex attribute named \"", name, "\".");
    }
    const auto attribute = manager.template find_attribute<double>(name);
    std::vector<bool> used(mesh.nb_vertices(), false);
    if constexpr (std::is_base_of_v<SolidMesh<3>, Mesh>) {
      for (index_t element = 0; element < mesh.nb_polyhedra(); ++element) {
        for (local_index_t corner = 0; corner < 4; ++corner) {
          used[mesh.polyhedron_vertex(element, corner)] = true;
        }
      }
    } else {
      for (index_t element = 0; element < mesh.nb_polygons(); ++element) {
        for (local_index_t corner = 0; corner < 3; ++corner) {
          used[mesh.polygon_vertex(element, corner)] = true;
        }
      }
    }
    for (index_t vertex = 0; vertex < mesh.nb_vertices(); ++vertex) {
      if (!used[vertex]) continue;
      const double value = attribute->value(vertex);
      if (!std::isfinite(value)) {
        throw BrevanDataException("[", function, "] Vertex ", vertex, " of ", kind, " ", index,
                                  " has no finite value of \"", name, "\" (", value, ").");
      }
      lowest = std::min(lowest, value);
      highest = std::max(highest, value);
    }
  }
}

// All passes run on the working copy before store, in the pairs' order, each cutting the pieces
// left by the previous ones. Cuts are described after store because describe_cut reads the
// adjacencies that store recomputes.
template <typename Result, typename Working, typename Mesh>
Result split_one(Mesh& mesh, const std::vector<PairToSplit>& pairs) {
  auto working = load(mesh);
  for (const auto& pair : pairs) {
    PassSplitter<Working>{working, pair}.run();
  }
  store(working);
  Result result;
  result.nb_initial_vertices = working.nb_initial_vertices;
  for (const auto& pair : pairs) {
    result.cuts.push_back(describe_cut(working, pair));
  }
  result.new_vertices = std::move(working.origins);
  if constexpr (Working::NB_CORNERS == 4) {
    result.initial_tetrahedra = std::move(working.initial);
  } else {
    result.initial_triangles = std::move(working.initial);
  }
  return result;
}

IsovalueSplits split_meshes(const char* function, absl::Span<TetrahedralSolid<3>* const> solids,
                            absl::Span<TriangulatedSurface<3>* const> surfaces,
                            absl::Span<const AttributeIsovalues> isovalues,
                            const IsovalueSplitOptions& options) {
  // Everything is checked before any mesh changes: the tolerance, the meshes, the attributes and
  // the isovalues. Splitting starts only once every pair is built.
  if (!std::isfinite(options.relative_tolerance) || options.relative_tolerance < 0.) {
    throw BrevanDataException("[", function, "] The relative tolerance (",
                              options.relative_tolerance, ") should be finite and not negative.");
  }
  check_meshes(function, "solid", solids);
  check_meshes(function, "surface", surfaces);
  std::vector<PairToSplit> pairs;
  for (const auto& entry : isovalues) {
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -lowest;
    scan_values(function, "solid", solids, entry.attribute_name, lowest, highest);
    scan_values(function, "surface", surfaces, entry.attribute_name, lowest, highest);
    // The range covers the used vertices of every mesh. Values from 10 to 30 with a relative
    // tolerance of 1e-6 give 2e-5. With no mesh the range stays empty and counts as 0. Using one
    // absolute tolerance everywhere gives equal values the same sign on every mesh.
    const double range = highest >= lowest ? highest - lowest : 0.;
    for (const double isovalue : entry.isovalues) {
      if (!std::isfinite(isovalue)) {
        throw BrevanDataException("[", function, "] The isovalue ", isovalue, " of \"",
                                  entry.attribute_name, "\" is not finite.");
      }
      pairs.push_back({entry.attribute_name, isovalue, options.relative_tolerance * range});
    }
  }
  IsovalueSplits splits;
  for (auto* solid : solids) {
    splits.solids.push_back(split_one<TetrahedralIsovalueSplit, WorkingSolid>(*solid, pairs));
  }
  for (auto* surface : surfaces) {
    splits.surfaces.push_back(split_one<SurfaceIsovalueSplit, WorkingSurface>(*surface, pairs));
  }
  return splits;
}

} // namespace

namespace detail {

IsovalueSplits split_meshes_along_isovalues(absl::Span<TetrahedralSolid<3>* const> solids,
                                            absl::Span<TriangulatedSurface<3>* const> surfaces,
                                            absl::Span<const AttributeIsovalues> isovalues,
                                            const IsovalueSplitOptions& options) {
  // Each entry point passes its own name, which prefixes the messages of any exception thrown
  // during the checks.
  return split_meshes("split_meshes_along_isovalues", solids, surfaces, isovalues, options);
}

std::vector<TetrahedralIsovalueSplit>
split_tetrahedral_solids_along_isovalues(absl::Span<TetrahedralSolid<3>* const> solids,
                                         absl::Span<const AttributeIsovalues> isovalues,
                                         const IsovalueSplitOptions& options) {
  return split_meshes("split_tetrahedral_solids_along_isovalues", solids, {}, isovalues, options)
      .solids;
}

TetrahedralIsovalueSplit
split_tetrahedral_solid_along_isovalues(TetrahedralSolid<3>& solid,
                                        absl::Span<const AttributeIsovalues> isovalues,
                                        const IsovalueSplitOptions& options) {
  // A one-element array sends the single solid through the same checks; its only result is moved
  // out.
  TetrahedralSolid<3>* const solids[] = {&solid};
  return std::move(
      split_meshes("split_tetrahedral_solid_along_isovalues", solids, {}, isovalues, options)
          .solids.front());
}

std::unique_ptr<TriangulatedSurface<3>>
isosurface_from_cut(const TetrahedralSolid<3>& solid, const IsovalueCut& cut,
                    std::vector<index_t>* surface_to_solid) {
  // The solid vertices used by the triangles, sorted and without duplicates, become the surface
  // vertices in that order. Surface vertex i is therefore solid vertex used[i], which both the
  // attribute copy and surface_to_solid rely on. Any index beyond the solid's vertices is refused
  // before anything is built.
  std::vector<index_t> used;
  for (const auto& triangle : cut.isosurface_triangles) {
    for (const auto vertex : triangle) {
      if (vertex >= solid.nb_vertices()) {
        throw BrevanDataException("[isosurface_from_cut] Vertex ", vertex,
                                  " of the isosurface is not a vertex of the solid.");
      }
      used.push_back(vertex);
    }
  }
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  auto surface = TriangulatedSurface<3>::create();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  absl::flat_hash_map<index_t, index_t> solid_to_surface;
  for (const auto vertex : used) {
    solid_to_surface.emplace(vertex, builder->create_point(solid.point(vertex)));
  }
  for (const auto& triangle : cut.isosurface_triangles) {
    builder->create_triangle({solid_to_surface.at(triangle[0]), solid_to_surface.at(triangle[1]),
                              solid_to_surface.at(triangle[2])});
  }
  builder->compute_polygon_adjacencies();
  const auto& manager = solid.vertex_attribute_manager();
  // Every double attribute is copied with its default value and properties, reading each surface
  // vertex's value from used[vertex].
  for (const auto name : manager.attribute_names()) {
    if (!is_double_attribute(manager, name)) continue;
    const auto from = manager.find_attribute<double>(name);
    const auto to = surface->vertex_attribute_manager().find_or_create_attribute<VariableAttribute>(
        name, from->default_value(), from->properties());
    for (index_t vertex = 0; vertex < used.size(); ++vertex) {
      to->set_value(vertex, from->value(used[vertex]));
    }
  }
  if (surface_to_solid != nullptr) *surface_to_solid = std::move(used);
  return surface;
}

} // namespace detail
} // namespace velta
