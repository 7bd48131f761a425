/*
 * Splits tetrahedral solids along isovalues of double vertex attributes, so that each chosen level
 * becomes a set of tetrahedron facets. All inputs are checked first. Each solid is then loaded
 * into a WorkingSolid of plain arrays, with its tetrahedra reoriented to positive volume, and one
 * PassSplitter per attribute-isovalue pair cuts every tetrahedron that straddles the level into
 * convex pieces, each filled by a cone from its smallest vertex. store writes the new vertices and
 * pieces back through one builder, and describe_cut then labels each final tetrahedron above or
 * below and lists the facets between them. The order of vertices by position is what lets solids
 * that share a face choose the same crossing positions and diagonals.
 */
#include <velta/explicit_brep/tetrahedral_isovalue_split.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <typeinfo>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include <velta/basic/attribute_manager.h>
#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

constexpr char SPLIT_FUNCTION[] = "split_tetrahedral_solids_along_isovalues";

// Facet f is opposite local vertex f; its corners turn counter-clockwise seen from outside a
// positively oriented tetrahedron (the solid mesh's own convention).
constexpr std::array<std::array<local_index_t, 3>, 4> OUTWARD_FACETS{
    {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}}};

using Tetrahedron4 = std::array<index_t, 4>;

// The triple product (b - a)·((a→c) × (a→d)), positive for a positively oriented tetrahedron. E.g.
// a at the origin with b, c, d on the unit axes gives 1, six times the volume 1/6.
double signed_volume6(const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& d) {
  return Vector3D{a, b}.dot(cross(Vector3D{a, c}, Vector3D{a, d}));
}

// Matches the stored type name against typeid(double).name(), so only attributes of exactly double
// type count.
bool is_double_attribute(const AttributeManager& manager, std::string_view name) {
  return manager.attribute_exists(name) &&
         manager.attribute_type(name) == std::string_view{typeid(double).name()};
}

// A small polygon: a tetrahedron facet clipped to one side holds at most 4 corners, and so does
// the isosurface piece inside a tetrahedron.
struct SmallPolygon {
  // Only the first size entries are meaningful.
  std::array<index_t, 4> vertices{};
  local_index_t size{0};

  // Callers push at most four vertices, the array's capacity.
  void push(index_t vertex) { vertices[size++] = vertex; }
  bool contains(index_t vertex) const {
    return std::find(vertices.begin(), vertices.begin() + size, vertex) != vertices.begin() + size;
  }
};

// One solid as plain arrays while it is being split: the solid itself changes only once every
// pass has succeeded.
struct WorkingSolid {
  // Not owned; the solid is written only by store.
  TetrahedralSolid<3>* solid{nullptr};
  std::vector<Point3D> points;
  std::vector<std::string> attribute_names; // every double vertex attribute
  std::vector<std::vector<double>> values;  // per attribute, per vertex
  // Positively oriented copies (two corners swapped where the initial one is negative), so that
  // the pieces can be oriented from the facet convention alone.
  std::vector<Tetrahedron4> tetrahedra;
  // For each working tetrahedron, the index of the solid tetrahedron it came from.
  std::vector<index_t> initial;
  std::vector<bool> untouched; // still the initial tetrahedron, never split
  // Indexed by initial tetrahedron: whether corners 2 and 3 were swapped; store and describe_cut
  // use it to swap back.
  std::vector<bool> initial_swapped;
  // Vertices below this index belong to the solid; the passes created the rest, in origins order.
  index_t nb_initial_vertices{0};
  // One entry per created vertex: origins[k] describes vertex nb_initial_vertices + k by its two
  // end vertices, in global order, and the parameter between them.
  std::vector<SplitVertexOrigin> origins;

  // Returns the name's position in attribute_names, or the size when the name is absent; the names
  // that callers pass were checked to be double attributes of every solid.
  index_t attribute_slot(std::string_view name) const {
    return static_cast<index_t>(std::find(attribute_names.begin(), attribute_names.end(), name) -
                                attribute_names.begin());
  }

  // The global order of vertices: by position, so that two solids sharing a face agree on it.
  bool before(index_t a, index_t b) const {
    // Compares by position using Point's own operator<, and by index only for coincident points,
    // so the order is strict.
    if (points[a] != points[b]) return points[a] < points[b];
    return a < b;
  }
};

// One attribute-isovalue pair with its absolute tolerance, which is the relative tolerance times
// the attribute's range.
struct PairToSplit {
  std::string attribute_name;
  double isovalue;
  double tolerance;
};

class PassSplitter {
public:
  // Gives each vertex a sign: 0 within tolerance of the isovalue, otherwise +1 or -1. E.g.
  // isovalue 2 and tolerance 0.1: 2.05 gives 0, 2.5 gives +1, 1.8 gives -1.
  PassSplitter(WorkingSolid& working, const PairToSplit& pair)
      : working_(working), slot_(working.attribute_slot(pair.attribute_name)),
        isovalue_(pair.isovalue) {
    const auto& values = working.values[slot_];
    signs_.resize(values.size());
    for (index_t vertex = 0; vertex < values.size(); ++vertex) {
      const double difference = values[vertex] - isovalue_;
      signs_[vertex] = std::abs(difference) <= pair.tolerance ? 0 : (difference > 0. ? 1 : -1);
    }
  }

  // Rebuilds the three per-tetrahedron arrays. A tetrahedron keeps its entry unless it has corners
  // strictly on both sides; then its above piece and its below piece, in that order, replace it.
  void run() {
    std::vector<Tetrahedron4> tetrahedra;
    std::vector<index_t> initial;
    std::vector<bool> untouched;
    tetrahedra.reserve(working_.tetrahedra.size());
    initial.reserve(working_.tetrahedra.size());
    untouched.reserve(working_.tetrahedra.size());
    for (index_t tetrahedron = 0; tetrahedron < working_.tetrahedra.size(); ++tetrahedron) {
      const auto& corners = working_.tetrahedra[tetrahedron];
      bool above = false;
      bool below = false;
      for (const auto corner : corners) {
        above |= signs_[corner] > 0;
        below |= signs_[corner] < 0;
      }
      // Corners on the level have sign 0 and are not counted, so a tetrahedron touching the level
      // only at a vertex, edge or face stays whole.
      if (!(above && below)) {
        tetrahedra.push_back(corners);
        initial.push_back(working_.initial[tetrahedron]);
        untouched.push_back(working_.untouched[tetrahedron]);
        continue;
      }
      const Tetrahedron4 copy = corners; // the working vectors grow below
      split_piece(copy, 1, tetrahedra);
      split_piece(copy, -1, tetrahedra);
      // Every piece of a tetrahedron inherits its initial index and is marked as split.
      initial.resize(tetrahedra.size(), working_.initial[tetrahedron]);
      untouched.resize(tetrahedra.size(), false);
    }
    working_.tetrahedra = std::move(tetrahedra);
    working_.initial = std::move(initial);
    working_.untouched = std::move(untouched);
  }

private:
  // The vertex where the isosurface crosses the edge, created once per edge. It is computed
  // from the ends taken in the global order, so that every solid holding this edge gets the
  // very same point.
  index_t crossing_vertex(index_t u, index_t w) {
    // The key puts the smaller index in the high 32 bits and the larger in the low bits, so (u, w)
    // and (w, u) share one entry.
    const auto key = (static_cast<std::uint64_t>(std::min(u, w)) << 32) | std::max(u, w);
    const auto found = crossings_.find(key);
    if (found != crossings_.end()) return found->second;
    // Only edges whose ends have strictly opposite signs reach this point, so value_b - value_a is
    // non-zero and the parameter lies strictly between 0 and 1. E.g. values 1 and 3 with isovalue
    // 2 give the midpoint, 0.5.
    const index_t a = working_.before(u, w) ? u : w;
    const index_t b = a == u ? w : u;
    const double value_a = working_.values[slot_][a];
    const double value_b = working_.values[slot_][b];
    const double parameter = (isovalue_ - value_a) / (value_b - value_a);
    // New vertices are numbered after all existing ones, in creation order.
    const index_t created = static_cast<index_t>(working_.points.size());
    working_.points.push_back(working_.points[a] +
                              (working_.points[b] - working_.points[a]) * parameter);
    for (index_t slot = 0; slot < working_.values.size(); ++slot) {
      auto& values = working_.values[slot];
      // The cut attribute gets exactly the isovalue; every other attribute is interpolated
      // linearly with the same parameter.
      values.push_back(slot == slot_ ? isovalue_ : values[a] + (values[b] - values[a]) * parameter);
    }
    // The crossing lies on the level, so later clipping in this pass treats it as sign 0.
    signs_.push_back(0);
    working_.origins.push_back(SplitVertexOrigin{{a, b}, parameter});
    // The map belongs to this splitter alone, so each pair builds its own set of crossings.
    crossings_.emplace(key, created);
    return created;
  }

  // Cuts the convex piece of the tetrahedron on one side into tetrahedra. Its faces are the
  // tetrahedron's facets clipped to that side and the isosurface polygon; the cone from the
  // piece's smallest vertex over the faces not containing it, each face fanned from its own
  // smallest vertex, depends on each face's corners only, so neighbours agree on shared faces.
  void split_piece(const Tetrahedron4& corners, int side, std::vector<Tetrahedron4>& output) {
    // At most five faces: the four clipped facets plus the isosurface polygon.
    std::array<SmallPolygon, 5> faces;
    index_t nb_faces = 0;
    for (const auto& facet : OUTWARD_FACETS) {
      SmallPolygon clipped;
      // Keeps corners on this side or on the level, and inserts a crossing where an edge changes
      // strict sign. E.g. corner signs (+, -, 0) with side +1 give corner 0, the crossing on edge
      // 0-1, then corner 2.
      for (local_index_t edge = 0; edge < 3; ++edge) {
        const index_t from = corners[facet[edge]];
        const index_t to = corners[facet[(edge + 1) % 3]];
        const int from_sign = signs_[from] * side;
        const int to_sign = signs_[to] * side;
        if (from_sign >= 0) clipped.push(from);
        if (from_sign * to_sign < 0) clipped.push(crossing_vertex(from, to));
      }
      // Fewer than three corners means the facet meets this side only at a vertex or an edge, so
      // it bounds nothing.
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
        // The cap of four matches the array; only edges between two level vertices are collected.
        if (signs_[from] == 0 && signs_[to] == 0 && nb_cut_edges < cut_edges.size()) {
          cut_edges[nb_cut_edges++] = {to, from};
        }
      }
    }
    // The polygon is traced by following each edge to the edge that starts at its end, stopping on
    // a dead end or on the return to the first vertex; fewer than three edges give no face.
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
    // The apex is the piece's smallest vertex in global order; faces through it would give flat
    // tetrahedra, so only the other faces are coned.
    index_t apex = NO_ID;
    for (index_t face = 0; face < nb_faces; ++face) {
      for (local_index_t corner = 0; corner < faces[face].size; ++corner) {
        const index_t vertex = faces[face].vertices[corner];
        if (apex == NO_ID || working_.before(vertex, apex)) apex = vertex;
      }
    }
    for (index_t face = 0; face < nb_faces; ++face) {
      const auto& polygon = faces[face];
      if (polygon.contains(apex)) continue;
      // Each face is fanned from its own smallest vertex, so a neighbouring piece sharing the face
      // picks the same diagonals. E.g. quad (p, q, r, s) with r smallest gives triangles (r, s, p)
      // and (r, p, q).
      local_index_t first = 0;
      for (local_index_t corner = 1; corner < polygon.size; ++corner) {
        if (working_.before(polygon.vertices[corner], polygon.vertices[first])) first = corner;
      }
      const index_t origin = polygon.vertices[first];
      // Emitting (origin, c, b, apex) reverses the outward turn of the face, so the apex, which
      // lies inside, makes every piece positively oriented.
      for (local_index_t k = 1; k + 1 < polygon.size; ++k) {
        const index_t b = polygon.vertices[(first + k) % polygon.size];
        const index_t c = polygon.vertices[(first + k + 1) % polygon.size];
        // (origin, b, c) turns counter-clockwise seen from outside the piece.
        output.push_back({origin, c, b, apex});
      }
    }
  }

  WorkingSolid& working_;
  index_t slot_;
  double isovalue_;
  // One sign per vertex, extended with 0 for each crossing, so its indices stay aligned with
  // working_.points.
  std::vector<signed char> signs_;
  // Maps an edge key to its crossing vertex, for this pass only.
  absl::flat_hash_map<std::uint64_t, index_t> crossings_;
};

// Copies the points, every double vertex attribute and the tetrahedra, and records each
// tetrahedron as its own initial one and as untouched.
WorkingSolid load(TetrahedralSolid<3>& solid) {
  WorkingSolid working;
  working.solid = &solid;
  working.nb_initial_vertices = solid.nb_vertices();
  working.points.reserve(solid.nb_vertices());
  for (index_t vertex = 0; vertex < solid.nb_vertices(); ++vertex) {
    working.points.push_back(solid.point(vertex));
  }
  auto& manager = solid.vertex_attribute_manager();
  for (const auto name : manager.attribute_names()) {
    if (!is_double_attribute(manager, name)) continue;
    working.attribute_names.emplace_back(name);
    const auto attribute = manager.find_attribute<double>(name);
    std::vector<double> values(solid.nb_vertices());
    for (index_t vertex = 0; vertex < solid.nb_vertices(); ++vertex) {
      values[vertex] = attribute->value(vertex);
    }
    working.values.push_back(std::move(values));
  }
  const index_t nb_tetrahedra = solid.nb_polyhedra();
  working.tetrahedra.resize(nb_tetrahedra);
  working.initial.resize(nb_tetrahedra);
  working.untouched.assign(nb_tetrahedra, true);
  working.initial_swapped.assign(nb_tetrahedra, false);
  for (index_t tetrahedron = 0; tetrahedron < nb_tetrahedra; ++tetrahedron) {
    auto& corners = working.tetrahedra[tetrahedron];
    for (local_index_t corner = 0; corner < 4; ++corner) {
      corners[corner] = solid.polyhedron_vertex(tetrahedron, corner);
    }
    working.initial[tetrahedron] = tetrahedron;
    if (signed_volume6(working.points[corners[0]], working.points[corners[1]],
                       working.points[corners[2]], working.points[corners[3]]) < 0.) {
      // Swapping two corners negates the volume, so every tetrahedron becomes positive; flat ones,
      // with zero volume, keep their order.
      std::swap(corners[2], corners[3]);
      working.initial_swapped[tetrahedron] = true;
    }
  }
  return working;
}

// Writes the split back: new vertices with their attribute values, split tetrahedra replaced by
// their pieces (whole ones keep their index order and attributes). Returns the initial
// tetrahedron of every final one and puts the working copy in the same order.
std::vector<index_t> store(WorkingSolid& working) {
  auto& solid = *working.solid;
  auto builder = TetrahedralSolidBuilder<3>::create(solid);
  // Vertices past nb_initial_vertices are exactly those the passes created, listed in origins.
  const index_t nb_new = static_cast<index_t>(working.points.size()) - working.nb_initial_vertices;
  if (nb_new > 0) {
    const index_t first = builder->create_vertices(nb_new);
    for (index_t vertex = first; vertex < working.points.size(); ++vertex) {
      builder->set_point(vertex, working.points[vertex]);
    }
    auto& manager = solid.vertex_attribute_manager();
    for (index_t slot = 0; slot < working.attribute_names.size(); ++slot) {
      // The attributes were loaded from this solid, so they are found here and only the new
      // vertices are filled.
      const auto attribute = manager.find_or_create_attribute<VariableAttribute, double>(
          working.attribute_names[slot], std::numeric_limits<double>::quiet_NaN());
      for (index_t vertex = first; vertex < working.points.size(); ++vertex) {
        attribute->set_value(vertex, working.values[slot][vertex]);
      }
    }
  }
  const index_t nb_initial = solid.nb_polyhedra();
  // An initial tetrahedron counts as split unless a working tetrahedron is still that whole
  // tetrahedron; a split one survives only as pieces, and all of them are marked as not untouched.
  std::vector<bool> split(nb_initial, true);
  for (index_t tetrahedron = 0; tetrahedron < working.tetrahedra.size(); ++tetrahedron) {
    if (working.untouched[tetrahedron]) split[working.initial[tetrahedron]] = false;
  }
  // Final order: whole tetrahedra in initial order (they were never reordered), then pieces.
  std::vector<Tetrahedron4> tetrahedra;
  std::vector<index_t> initial;
  tetrahedra.reserve(working.tetrahedra.size());
  initial.reserve(working.tetrahedra.size());
  // Two sweeps, each in working order: whole tetrahedra first, then pieces.
  for (const bool pieces : {false, true}) {
    for (index_t tetrahedron = 0; tetrahedron < working.tetrahedra.size(); ++tetrahedron) {
      if (working.untouched[tetrahedron] == pieces) continue;
      tetrahedra.push_back(working.tetrahedra[tetrahedron]);
      initial.push_back(working.initial[tetrahedron]);
    }
  }
  const bool any_split = std::find(split.begin(), split.end(), true) != split.end();
  if (any_split) {
    builder->delete_polyhedra(split);
    for (index_t tetrahedron = 0; tetrahedron < tetrahedra.size(); ++tetrahedron) {
      // Whole tetrahedra already exist in the solid, so only pieces are created, with corners
      // swapped back wherever their initial tetrahedron was negative, to match the solid's
      // orientation.
      if (!split[initial[tetrahedron]]) continue;
      auto corners = tetrahedra[tetrahedron];
      if (working.initial_swapped[initial[tetrahedron]]) std::swap(corners[2], corners[3]);
      builder->create_tetrahedron(corners);
    }
  }
  // Adjacencies are recomputed even when nothing was split, because describe_cut reads them.
  builder->compute_polyhedron_adjacencies();
  working.tetrahedra = std::move(tetrahedra);
  // Copied rather than moved, because the same list is also returned.
  working.initial = initial;
  return initial;
}

// A corner beyond tolerance sets the side, and the last such corner wins. When every corner is
// within tolerance, the sign of the summed differences decides, with zero counting as above. E.g.
// isovalue 0, tolerance 0.1, corners 0.05, -0.02, 0, 0.01: the sum 0.04 gives above.
IsovalueCut describe_cut(const WorkingSolid& working, const PairToSplit& pair) {
  IsovalueCut cut;
  cut.attribute_name = pair.attribute_name;
  cut.isovalue = pair.isovalue;
  cut.tolerance = pair.tolerance;
  const auto& values = working.values[working.attribute_slot(pair.attribute_name)];
  const auto& tetrahedra = working.tetrahedra;
  cut.tetrahedron_sides.resize(tetrahedra.size());
  for (index_t tetrahedron = 0; tetrahedron < tetrahedra.size(); ++tetrahedron) {
    int side = 0;
    double sum = 0.;
    for (const auto corner : tetrahedra[tetrahedron]) {
      const double difference = values[corner] - pair.isovalue;
      if (std::abs(difference) > pair.tolerance) side = difference > 0. ? 1 : -1;
      sum += difference;
    }
    if (side == 0) side = sum >= 0. ? 1 : -1;
    cut.tetrahedron_sides[tetrahedron] = side > 0 ? IsovalueSide::above : IsovalueSide::below;
  }
  const auto& solid = *working.solid;
  // Isosurface triangles are the facets from a below tetrahedron to an above neighbour, each taken
  // once from the below side; facets with no neighbour are skipped.
  for (index_t tetrahedron = 0; tetrahedron < tetrahedra.size(); ++tetrahedron) {
    if (cut.tetrahedron_sides[tetrahedron] != IsovalueSide::below) continue;
    for (local_index_t facet = 0; facet < 4; ++facet) {
      const auto adjacent = solid.polyhedron_adjacent(PolyhedronFacet{tetrahedron, facet});
      if (!adjacent || cut.tetrahedron_sides[*adjacent] != IsovalueSide::above) continue;
      // Outward from the positively oriented working copy, so towards the side above; its
      // corners 2 and 3 are the solid's 3 and 2 where the solid's tetrahedron is negative.
      const bool swapped = working.initial_swapped[working.initial[tetrahedron]];
      // Working corners 2 and 3 are the solid's corners 3 and 2, so the facets opposite them swap
      // numbers through 5 - facet, while facets 0 and 1 keep theirs.
      const local_index_t working_facet = swapped && facet >= 2 ? 5 - facet : facet;
      const auto& corners = tetrahedra[tetrahedron];
      const auto& local = OUTWARD_FACETS[working_facet];
      std::array<index_t, 3> triangle{corners[local[0]], corners[local[1]], corners[local[2]]};
      cut.isosurface_triangles.push_back(triangle);
    }
  }
  return cut;
}

} // namespace

namespace detail {

std::vector<TetrahedralIsovalueSplit>
split_tetrahedral_solids_along_isovalues(absl::Span<TetrahedralSolid<3>* const> solids,
                                         absl::Span<const AttributeIsovalues> isovalues,
                                         const IsovalueSplitOptions& options) {
  // Every check runs before the first solid is loaded, so invalid input throws before any solid
  // changes.
  if (!std::isfinite(options.relative_tolerance) || options.relative_tolerance < 0.) {
    throw BrevanDataException("[", SPLIT_FUNCTION, "] The relative tolerance (",
                              options.relative_tolerance, ") should be finite and not negative.");
  }
  for (index_t solid = 0; solid < solids.size(); ++solid) {
    if (solids[solid] == nullptr) {
      throw BrevanDataException("[", SPLIT_FUNCTION, "] Solid ", solid, " is null.");
    }
    // Compares each solid with every earlier one, so a repeated pointer is reported at its second
    // position.
    for (index_t other = 0; other < solid; ++other) {
      if (solids[other] == solids[solid]) {
        throw BrevanDataException("[", SPLIT_FUNCTION, "] Solid ", solid,
                                  " is given twice (also as solid ", other, ").");
      }
    }
  }
  std::vector<PairToSplit> pairs;
  for (const auto& entry : isovalues) {
    // The range is gathered over every tetrahedron corner of every solid, so one tolerance applies
    // to all of them. E.g. values spanning [2, 12] with relative tolerance 1e-3 give a tolerance
    // of 0.01.
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -lowest;
    for (index_t solid = 0; solid < solids.size(); ++solid) {
      const auto& mesh = *solids[solid];
      const auto& manager = mesh.vertex_attribute_manager();
      if (!is_double_attribute(manager, entry.attribute_name)) {
        throw BrevanDataException("[", SPLIT_FUNCTION, "] Solid ", solid,
                                  " has no double vertex attribute named \"", entry.attribute_name,
                                  "\".");
      }
      const auto attribute = manager.find_attribute<double>(entry.attribute_name);
      for (index_t tetrahedron = 0; tetrahedron < mesh.nb_polyhedra(); ++tetrahedron) {
        for (local_index_t corner = 0; corner < 4; ++corner) {
          const index_t vertex = mesh.polyhedron_vertex(tetrahedron, corner);
          const double value = attribute->value(vertex);
          if (!std::isfinite(value)) {
            throw BrevanDataException("[", SPLIT_FUNCTION, "] Vertex ", vertex, " of solid ", solid,
                                      " has no finite value of \"", entry.attribute_name, "\" (",
                                      value, ").");
          }
          lowest = std::min(lowest, value);
          highest = std::max(highest, value);
        }
      }
    }
    // With no tetrahedra, lowest stays above highest, and the range falls back to 0.
    const double range = highest >= lowest ? highest - lowest : 0.;
    for (const double isovalue : entry.isovalues) {
      if (!std::isfinite(isovalue)) {
        throw BrevanDataException("[", SPLIT_FUNCTION, "] The isovalue ", isovalue, " of \"",
                                  entry.attribute_name, "\" is not finite.");
      }
      pairs.push_back({entry.attribute_name, isovalue, options.relative_tolerance * range});
    }
  }

  std::vector<TetrahedralIsovalueSplit> results;
  results.reserve(solids.size());
  // Every pair runs on each solid in input order, so later passes cut the pieces left by earlier
  // ones.
  for (auto* solid : solids) {
    auto working = load(*solid);
    for (const auto& pair : pairs) {
      PassSplitter{working, pair}.run();
    }
    TetrahedralIsovalueSplit result;
    result.nb_initial_vertices = working.nb_initial_vertices;
    // store must run before describe_cut, because it puts the working tetrahedra in final order
    // and recomputes adjacencies.
    result.initial_tetrahedra = store(working);
    for (const auto& pair : pairs) {
      result.cuts.push_back(describe_cut(working, pair));
    }
    result.new_vertices = std::move(working.origins);
    results.push_back(std::move(result));
  }
  return results;
}

TetrahedralIsovalueSplit
split_tetrahedral_solid_along_isovalues(TetrahedralSolid<3>& solid,
                                        absl::Span<const AttributeIsovalues> isovalues,
                                        const IsovalueSplitOptions& options) {
  // A one-element array wraps the solid, and front() is its only result.
  TetrahedralSolid<3>* const solids[] = {&solid};
  return std::move(split_tetrahedral_solids_along_isovalues(solids, isovalues, options).front());
}

std::unique_ptr<TriangulatedSurface<3>>
isosurface_from_cut(const TetrahedralSolid<3>& solid, const IsovalueCut& cut,
                    std::vector<index_t>* surface_to_solid) {
  // Gathers the isovalue's vertices, each checked to be a solid vertex, then sorts them and
  // removes duplicates, so each vertex gets one surface point.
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
  for (const auto name : manager.attribute_names()) {
    if (!is_double_attribute(manager, name)) continue;
    const auto from = manager.find_attribute<double>(name);
    // The copied attribute keeps the solid attribute's default value and properties, and each
    // value is set at the position of its vertex in used.
    const auto to = surface->vertex_attribute_manager().find_or_create_attribute<VariableAttribute>(
        name, from->default_value(), from->properties());
    for (index_t vertex = 0; vertex < used.size(); ++vertex) {
      to->set_value(vertex, from->value(used[vertex]));
    }
  }
  // The mapping written out is used, in the same order in which the surface points were created.
  if (surface_to_solid != nullptr) *surface_to_solid = std::move(used);
  return surface;
}

} // namespace detail
} // namespace velta
