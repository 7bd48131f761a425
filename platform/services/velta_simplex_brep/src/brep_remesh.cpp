/*
 * Remeshes every line and surface of a BRep towards a metric's target edge lengths, then rebuilds
 * the blocks that had tetrahedra. detail::simplex_remesh first gathers the corner positions: model
 * corners, sharp turns of lines, and the ends of sharp surface folds that touch a line. It
 * resamples each line with line_chain and resampled_line, and passes each surface, with its line
 * and fold edges, to remesh_triangulated_surface. Only once every new mesh exists does it swap
 * them into the model and re-tie vertices by exact position with tie_vertices. brep_simplex_remesh
 * clones the block meshes first, refills each block afterwards and carries double vertex
 * attributes across with interpolate_attributes and barycentric.
 */
#include <velta/simplex_brep/brep_remesh.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <velta/background_surface/aabb_tree.h>
#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/basic/cancellation.h>
#include <velta/mesh/mesh_copy.h>
#include <velta/model/brep_builder.h>
#include <velta/simplex_solid/constrained_mesh_block.h>

#include "line_resampling.h"

namespace velta {
namespace {

// Prefix of every error message thrown by the line and model steps in this file.
constexpr char REMESH_FUNCTION[] = "simplex_remesh";

using PointPair = std::pair<Point3D, Point3D>;

// Puts an edge's two end points in a fixed order, so the edge is recognised by position whichever
// way its mesh stores it, even across meshes of different components.
PointPair ordered(const Point3D& a, const Point3D& b) {
  return a < b ? PointPair{a, b} : PointPair{b, a};
}

// The vertices of a line mesh in chain order, oriented as surfaces orient it; a closed line
// repeats its first vertex last and starts at its corner (at its smallest vertex without one).
std::vector<index_t> line_chain(const Line3D& line,
                                const absl::flat_hash_set<Point3D>& corner_points) {
  const auto& mesh = line.get_mesh();
  // Neighbour lists of every vertex; a vertex used by no edge keeps an empty list and is ignored
  // from then on.
  std::vector<std::vector<index_t>> around(mesh.nb_vertices());
  for (index_t e = 0; e < mesh.nb_edges(); ++e) {
    around[mesh.edge_vertex(e, 0)].push_back(mesh.edge_vertex(e, 1));
    around[mesh.edge_vertex(e, 1)].push_back(mesh.edge_vertex(e, 0));
  }
  index_t start = NO_ID;
  index_t nb_used = 0;
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    if (around[v].empty()) continue;
    ++nb_used;
    // A vertex with more than two neighbours, or listing the same neighbour twice (a repeated edge
    // or a self edge), cannot sit on one simple chain.
    if (around[v].size() > 2 || around[v][0] == (around[v].size() == 2 ? around[v][1] : NO_ID)) {
      throw BrevanDataException("[", REMESH_FUNCTION, "] The mesh of line ", line.id().string(),
                                " is not one chain of edges.");
    }
    // The first end of an open chain, in index order, is where the walk starts; finding no end
    // means the line is closed.
    if (around[v].size() == 1 && start == NO_ID) start = v;
  }
  if (nb_used == 0) return {};
  const bool closed = start == NO_ID;
  // A closed line starts at the first vertex, in index order, that lies on a corner; with no such
  // vertex it starts at the vertex with the smallest position.
  if (closed) {
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      if (around[v].empty()) continue;
      if (corner_points.contains(mesh.point(v))) {
        start = v;
        break;
      }
      if (start == NO_ID || mesh.point(v) < mesh.point(start)) start = v;
    }
  }
  std::vector<index_t> chain{start};
  index_t previous = NO_ID;
  index_t current = start;
  while (true) {
    index_t next = NO_ID;
    // Steps to the neighbour the walk did not come from.
    for (const auto neighbour : around[current]) {
      if (neighbour != previous) {
        next = neighbour;
        break;
      }
    }
    if (closed && chain.size() == 1) {
      // Leave the anchor towards its smaller neighbour, as a surface walks a loop.
      next = mesh.point(around[start][0]) < mesh.point(around[start][1]) ? around[start][0]
                                                                         : around[start][1];
    }
    // next is NO_ID only at the far end of an open chain.
    if (next == NO_ID) break;
    chain.push_back(next);
    if (next == start) break;
    previous = current;
    current = next;
  }
  // The walk reaches every used vertex only when the edges form one connected chain. For example,
  // two disjoint edges give nb_used 4 but an open walk of 2 vertices, so this throws.
  if (chain.size() != nb_used + (closed ? 1 : 0)) {
    throw BrevanDataException("[", REMESH_FUNCTION, "] The mesh of line ", line.id().string(),
                              " is not one chain of edges.");
  }
  std::vector<Point3D> points;
  for (const auto v : chain) points.push_back(mesh.point(v));
  // Reversing gives the chain the orientation chain_runs_backwards defines, the same rule the
  // surface remesher applies to its line chains.
  if (internal::chain_runs_backwards(points, closed)) std::reverse(chain.begin(), chain.end());
  return chain;
}

// Target edge length for the edge from a to b, read from the metric at the edge's midpoint: for a
// = (0,0,0) and b = (2,0,0) the metric is asked at (1,0,0). A zero, negative or non-finite answer
// throws.
double target_length(const Metric<3>& metric, const Point3D& a, const Point3D& b) {
  const auto middle = (a + b) * 0.5;
  const double length = metric.target_length(middle);
  if (!std::isfinite(length) || length <= 0.) {
    throw BrevanDataException("[", REMESH_FUNCTION, "] The metric asks for edges of length ",
                              length, " at ", middle.string(),
                              ": it should be positive and finite.");
  }
  return length;
}

// The line resampled exactly as the surfaces holding it resample it: piece by piece between
// the corners on it, each piece oriented from its smaller end.
std::unique_ptr<EdgedCurve<3>> resampled_line(const Line3D& line,
                                              const absl::flat_hash_set<Point3D>& corner_points,
                                              const Metric<3>& metric) {
  const auto chain = line_chain(line, corner_points);
  auto result = EdgedCurve<3>::create();
  // A line with no edges yields an empty curve.
  if (chain.empty()) return result;
  const auto& mesh = line.get_mesh();
  // line_chain repeats the first vertex last only for a closed line.
  const bool closed = chain.front() == chain.back();
  // line_points collects every vertex of the new line in chain order. Each piece then adds its
  // interior points and its closing end.
  std::vector<Point3D> line_points{mesh.point(chain.front())};
  index_t begin = 0;
  for (index_t k = 1; k < chain.size(); ++k) {
    const bool last = k + 1 == chain.size();
    // Pieces end at corner positions and at the chain's last vertex; any other vertex stays inside
    // the current piece.
    if (!last && !corner_points.contains(mesh.point(chain[k]))) continue;
    std::vector<Point3D> piece;
    for (index_t i = begin; i <= k; ++i) piece.push_back(mesh.point(chain[i]));
    // Only a loop with no corner after its anchor forms one closed piece; a loop with corners is
    // cut into open pieces.
    const bool piece_closed = closed && begin == 0 && last;
    // Each piece is resampled in its own canonical direction, and its samples are then put back in
    // chain order. This way the same piece gives the same points whichever way the whole line
    // runs.
    const bool backwards = internal::chain_runs_backwards(piece, piece_closed);
    if (backwards) std::reverse(piece.begin(), piece.end());
    std::vector<double> lengths;
    auto samples = internal::resample_chain(
        piece, piece_closed,
        [&](const Point3D& a, const Point3D& b) { return target_length(metric, a, b); }, lengths);
    if (backwards) std::reverse(samples.begin(), samples.end());
    // lengths.back() is the piece's total length; resample_chain returns no samples for a piece of
    // zero length.
    if (lengths.back() > 0.) {
      for (const auto& sample : samples) line_points.push_back(sample.point);
    } else {
      // A piece without length: nothing to resample, keep it as it is.
      for (index_t i = begin + 1; i < k; ++i) line_points.push_back(mesh.point(chain[i]));
    }
    // The last vertex of a closed chain equals its first, which is already in line_points; the
    // closing edge made below links back to it instead.
    if (!last || !closed) line_points.push_back(mesh.point(chain[k]));
    begin = k;
  }
  auto builder = EdgedCurveBuilder<3>::create(*result);
  for (const auto& point : line_points) builder->create_point(point);
  // Consecutive points form the polyline: four points give edges 0-1, 1-2 and 2-3, and a closed
  // line adds 3-0.
  for (index_t k = 0; k + 1 < line_points.size(); ++k) builder->create_edge(k, k + 1);
  if (closed) builder->create_edge(static_cast<index_t>(line_points.size() - 1), 0);
  return result;
}

// Ties every vertex of the component's mesh to the unique vertex at its place, made when none
// is there yet.
template <typename Mesh>
void tie_vertices(BRepBuilder& builder, const ComponentID& component, const Mesh& mesh,
                  absl::flat_hash_map<Point3D, index_t>& unique_of_point) {
  // Positions are compared exactly, so a line vertex and a surface vertex are tied together only
  // when their coordinates are identical.
  for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
    auto found = unique_of_point.find(mesh.point(v));
    if (found == unique_of_point.end()) {
      // A position met for the first time gets a new unique vertex, which later components at that
      // position reuse.
      found = unique_of_point.emplace(mesh.point(v), builder.create_unique_vertex()).first;
    }
    builder.set_unique_vertex({component, v}, found->second);
  }
}

// Barycentric coordinates of the point in the tetrahedron, clamped to it and normalised (a point
// just outside takes the values of the nearest place inside).
std::array<double, 4> barycentric(const Tetrahedron& tetrahedron, const Point3D& point) {
  const auto& v = tetrahedron.vertices();
  const auto volume = [](const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& d) {
    return cross(Vector3D{a, b}, Vector3D{a, c}).dot(Vector3D{a, d});
  };
  // Weight i is the signed volume with the point in place of vertex i. Divided by the whole
  // volume, these are barycentric coordinates: the point at v[0] gives {1, 0, 0, 0}.
  std::array<double, 4> weights{volume(point, v[1], v[2], v[3]), volume(v[0], point, v[2], v[3]),
                                volume(v[0], v[1], point, v[3]), volume(v[0], v[1], v[2], point)};
  const double total = volume(v[0], v[1], v[2], v[3]);
  double sum = 0.;
  for (auto& weight : weights) {
    // A negative weight (the point lies beyond the opposite face) drops to zero. A flat
    // tetrahedron of zero volume gives a quarter to each vertex.
    weight = total != 0. ? std::max(0., weight / total) : 0.25;
    sum += weight;
  }
  // Written as !(sum > 0) so that a NaN sum also falls back to equal weights.
  if (!(sum > 0.)) return {0.25, 0.25, 0.25, 0.25};
  for (auto& weight : weights) weight /= sum;
  return weights;
}

// Carries the old block mesh's vertex attributes onto the new one.
void interpolate_attributes(const TetrahedralSolid<3>& old_mesh, TetrahedralSolid<3>& new_mesh) {
  const auto& old_attributes = old_mesh.vertex_attribute_manager();
  auto& new_attributes = new_mesh.vertex_attribute_manager();
  // Creates every attribute with its type, default and properties, values left at the default.
  new_attributes.import(old_attributes, std::vector<index_t>(old_mesh.nb_vertices(), NO_ID));
  // Pairs each old double attribute with its counterpart on the new mesh. Only double attributes,
  // matched by their type name, are interpolated; all others keep their default on every new
  // vertex.
  std::vector<std::pair<std::shared_ptr<const ReadOnlyAttribute<double>>,
                        std::shared_ptr<VariableAttribute<double>>>>
      doubles;
  for (const auto name : old_attributes.attribute_names()) {
    if (old_attributes.attribute_type(name) != typeid(double).name()) continue;
    const auto from = old_attributes.find_attribute<double>(name);
    doubles.emplace_back(from, new_attributes.find_or_create_attribute<VariableAttribute, double>(
                                   name, from->default_value(), from->properties()));
  }
  // Without double attributes there is nothing to compute, and without old tetrahedra there is
  // nothing to interpolate from.
  if (doubles.empty() || old_mesh.nb_polyhedra() == 0) return;
  const auto tree = create_aabb_tree(old_mesh);
  for (index_t v = 0; v < new_mesh.nb_vertices(); ++v) {
    // Each new vertex takes the nearest old tetrahedron; a vertex outside the old mesh gets
    // clamped weights from that tetrahedron.
    const auto [tetrahedron, distance] = closest_tetrahedron(tree, old_mesh, new_mesh.point(v));
    // When no tetrahedron is found, the vertex keeps the default values.
    if (tetrahedron == NO_ID) continue;
    const auto weights = barycentric(old_mesh.tetrahedron(tetrahedron), new_mesh.point(v));
    for (auto& [from, to] : doubles) {
      double value = 0.;
      for (local_index_t k = 0; k < 4; ++k) {
        // Linear interpolation of the four corner values: weights {0.5, 0.5, 0, 0} over values 2
        // and 4 give 3.
        value += weights[k] * from->value(old_mesh.polyhedron_vertex(tetrahedron, k));
      }
      to->set_value(v, value);
    }
  }
}

} // namespace

// A null metric is refused here, so options built through these constructors hold a metric.
SimplexRemeshOptions::SimplexRemeshOptions(std::shared_ptr<const Metric<3>> given)
    : metric(std::move(given)) {
  if (!metric) {
    throw BrevanDataException("[SimplexRemeshOptions::SimplexRemeshOptions] The metric is null.");
  }
}

// The unique metric becomes shared and then goes through the null check of the constructor above.
SimplexRemeshOptions::SimplexRemeshOptions(std::unique_ptr<Metric<3>> given)
    : SimplexRemeshOptions(std::shared_ptr<const Metric<3>>(std::move(given))) {}

// A single target length everywhere; ConstantMetric throws when it is not positive and finite.
SimplexRemeshOptions::SimplexRemeshOptions(double constant_length)
    : metric(std::make_shared<ConstantMetric<3>>(constant_length)) {}

namespace detail {

void simplex_remesh(BRep& model, const SimplexRemeshOptions& options,
                    const SimplexRemeshInternalOptions& internal) {
  // Every target length below comes from this metric.
  if (!options.metric) {
    throw BrevanDataException("[", REMESH_FUNCTION, "] The options hold no metric.");
  }
  // Line and surface remeshing must be both on or both off; both off leaves the model untouched.
  if (internal.remesh_lines != internal.remesh_surfaces) {
    throw BrevanDataException("[", REMESH_FUNCTION,
                              "] Lines and surfaces are remeshed together: "
                              "remeshing one without the other would tear them apart.");
  }
  if (!internal.remesh_lines) return;
  const Metric<3>& metric = *options.metric;
  // corner_points holds the positions that every line and surface resampling must keep as piece
  // ends, starting with every corner vertex of the model.
  absl::flat_hash_set<Point3D> corner_points;
  for (const auto& corner : model.corners()) {
    const auto& mesh = corner.get_mesh();
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) corner_points.insert(mesh.point(v));
  }
  // Sharp turns of lines and sharp folds of surfaces are kept too. Where a fold meets a line,
  // the line gets a corner for every surface holding it, so that they all resample it alike.
  const double sharp_cosine =
      std::cos(options.feature_angle_degrees * 3.14159265358979323846 / 180.);
  // line_points holds every position on a line, used later to tell which fold ends touch a line.
  absl::flat_hash_set<Point3D> line_points;
  for (const auto& line : model.lines()) {
    const auto& mesh = line.get_mesh();
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      line_points.insert(mesh.point(v));
      const auto edges = mesh.edges_around_vertex(v);
      // Only a vertex between two edges can be a turn.
      if (edges.size() != 2) continue;
      const auto other = [&](index_t e) {
        return mesh.edge_vertex(e, 0) == v ? mesh.edge_vertex(e, 1) : mesh.edge_vertex(e, 0);
      };
      const Vector3D in{mesh.point(other(edges[0])), mesh.point(v)};
      const Vector3D out{mesh.point(v), mesh.point(other(edges[1]))};
      const double norms = in.length() * out.length();
      // A turn is sharp when the angle between the incoming and outgoing directions exceeds the
      // feature angle. At 30 degrees the cosine is about 0.866: a right-angle turn (dot 0) becomes
      // a corner, a straight run does not. Edges of zero length are skipped.
      if (norms > 0. && in.dot(out) < sharp_cosine * norms) corner_points.insert(mesh.point(v));
    }
  }
  // Everything is computed before the model changes, so that a failure leaves it as it was.
  absl::flat_hash_set<PointPair> line_edges;
  // line_edges stores every line edge as an ordered position pair, so a surface edge can be
  // recognised as a line edge even though the two meshes index their vertices differently.
  for (const auto& line : model.lines()) {
    const auto& mesh = line.get_mesh();
    for (index_t e = 0; e < mesh.nb_edges(); ++e) {
      line_edges.insert(
          ordered(mesh.point(mesh.edge_vertex(e, 0)), mesh.point(mesh.edge_vertex(e, 1))));
    }
  }
  absl::flat_hash_map<uuid, std::vector<std::array<index_t, 2>>> sharp_edges;
  for (const auto& surface : model.surfaces()) {
    const auto& mesh = surface.get_mesh();
    // Triangles around each surface edge, keyed by the edge's vertex indices in increasing order.
    absl::flat_hash_map<std::pair<index_t, index_t>, std::vector<index_t>> edge_triangles;
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
      for (local_index_t e = 0; e < 3; ++e) {
        const index_t a = mesh.polygon_vertex(p, e);
        const index_t b = mesh.polygon_vertex(p, (e + 1) % 3);
        edge_triangles[{std::min(a, b), std::max(a, b)}].push_back(p);
      }
    }
    const auto normal = [&](index_t p) {
      const auto& a = mesh.point(mesh.polygon_vertex(p, 0));
      return cross(Vector3D{a, mesh.point(mesh.polygon_vertex(p, 1))},
                   Vector3D{a, mesh.point(mesh.polygon_vertex(p, 2))});
    };
    for (const auto& [edge, around] : edge_triangles) {
      // Border edges, non-manifold edges and line edges are never counted as folds.
      if (around.size() != 2) continue;
      if (line_edges.contains(ordered(mesh.point(edge.first), mesh.point(edge.second)))) continue;
      const auto n0 = normal(around[0]);
      const auto n1 = normal(around[1]);
      const double norms = n0.length() * n1.length();
      // A fold is sharp when its two triangle normals differ by more than the feature angle;
      // degenerate triangles (zero normal) are skipped.
      if (!(norms > 0.) || n0.dot(n1) >= sharp_cosine * norms) continue;
      sharp_edges[surface.id()].push_back({edge.first, edge.second});
      // Where a sharp fold ends on a line, that end becomes a corner for every line and surface,
      // so all of them cut the line at the same point.
      for (const index_t v : {edge.first, edge.second}) {
        if (line_points.contains(mesh.point(v))) corner_points.insert(mesh.point(v));
      }
    }
  }
  // new_lines pairs each line id with its resampled mesh.
  std::vector<std::pair<uuid, std::unique_ptr<EdgedCurve<3>>>> new_lines;
  // The model changes only once every new mesh is made: a stop before leaves it as it was.
  for (const auto& line : model.lines()) {
    check_cancellation(REMESH_FUNCTION);
    new_lines.emplace_back(line.id(), resampled_line(line, corner_points, metric));
  }
  std::vector<std::pair<uuid, std::unique_ptr<TriangulatedSurface<3>>>> new_surfaces;
  // The surface remesher gets a feature angle of 180 so it detects no folds of its own: every line
  // and fold edge is passed in, found above with one angle for all surfaces.
  SurfaceRemeshOptions surface_options;
  surface_options.nb_iterations = options.nb_surface_iterations;
  surface_options.feature_angle_degrees = 180.;
  for (const auto& surface : model.surfaces()) {
    check_cancellation(REMESH_FUNCTION);
    const auto& mesh = surface.get_mesh();
    // A surface with no triangles keeps its current mesh.
    if (mesh.nb_polygons() == 0) continue;
    // Surface edges that are line edges, keyed by increasing vertex indices, so each edge counts
    // once even though two triangles share it.
    absl::flat_hash_set<std::pair<index_t, index_t>> features;
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
      for (local_index_t e = 0; e < 3; ++e) {
        const index_t a = mesh.polygon_vertex(p, e);
        const index_t b = mesh.polygon_vertex(p, (e + 1) % 3);
        if (line_edges.contains(ordered(mesh.point(a), mesh.point(b)))) {
          features.emplace(std::min(a, b), std::max(a, b));
        }
      }
    }
    std::vector<std::array<index_t, 2>> feature_edges;
    for (const auto& [a, b] : features) feature_edges.push_back({a, b});
    const auto sharp = sharp_edges.find(surface.id());
    if (sharp != sharp_edges.end()) {
      feature_edges.insert(feature_edges.end(), sharp->second.begin(), sharp->second.end());
    }
    // Sorting gives the remesher the same edge order on every run, whatever the hash set's
    // iteration order.
    std::sort(feature_edges.begin(), feature_edges.end());
    std::vector<index_t> corners;
    // The remesher keeps the surface vertices at corner positions and cuts its line chains there.
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
      if (corner_points.contains(mesh.point(v))) corners.push_back(v);
    }
    auto remeshed =
        remesh_triangulated_surface(mesh, metric, feature_edges, corners, surface_options);
    if (remeshed.nb_line_vertices_left > 0) {
      // The surface would hold line vertices that its lines no longer have.
      throw BrevanException("[", REMESH_FUNCTION, "] The remeshing of surface ",
                            surface.id().string(), " could not remove ",
                            remeshed.nb_line_vertices_left, " old vertices of its lines.");
    }
    new_surfaces.emplace_back(surface.id(), std::move(remeshed.surface));
  }

  check_cancellation(REMESH_FUNCTION);
  // From here the model changes: new line and surface meshes replace the old ones, and every block
  // is left with an empty mesh.
  BRepBuilder builder(model);
  for (auto& [id, mesh] : new_lines) builder.update_line_mesh(id, std::move(mesh));
  for (auto& [id, mesh] : new_surfaces) builder.update_surface_mesh(id, std::move(mesh));
  std::vector<uuid> blocks;
  for (const auto& block : model.blocks()) blocks.push_back(block.id());
  for (const auto& id : blocks) builder.update_block_mesh(id, TetrahedralSolid<3>::create());
  builder.delete_isolated_vertices();

  absl::flat_hash_map<Point3D, index_t> unique_of_point;
  // Unique vertices still used by some component are reused by position. When two share a
  // position, the lower index wins, because emplace keeps the first entry.
  for (index_t u = 0; u < model.nb_unique_vertices(); ++u) {
    if (!model.component_mesh_vertices(u).empty()) {
      unique_of_point.emplace(model.unique_vertex_point(u), u);
    }
  }
  // Every corner, line and surface vertex is tied to the unique vertex at its position, so a point
  // shared by a line and its surfaces maps to one unique vertex.
  for (const auto& corner : model.corners()) {
    tie_vertices(builder, corner.component_id(), corner.get_mesh(), unique_of_point);
  }
  for (const auto& line : model.lines()) {
    tie_vertices(builder, line.component_id(), line.get_mesh(), unique_of_point);
  }
  for (const auto& surface : model.surfaces()) {
    tie_vertices(builder, surface.component_id(), surface.get_mesh(), unique_of_point);
  }
}

} // namespace detail

void brep_simplex_remesh(BRep& model, const SimplexRemeshOptions& options) {
  // Blocks with tetrahedra are cloned before remeshing empties them, and the clones are the source
  // for attribute interpolation. Blocks without tetrahedra are not refilled.
  std::vector<std::pair<uuid, std::unique_ptr<TetrahedralSolid<3>>>> old_blocks;
  for (const auto& block : model.blocks()) {
    if (block.get_mesh().nb_polyhedra() > 0) {
      old_blocks.emplace_back(block.id(), clone_mesh(block.get_mesh()));
    }
  }
  detail::simplex_remesh(model, options);
  BRepBuilder builder(model);
  for (const auto& [id, old_mesh] : old_blocks) {
    check_cancellation("brep_simplex_remesh");
    // Each previously meshed block is refilled by constrained_mesh_block, then its double
    // attributes are carried over from the clone.
    constrained_mesh_block(model, builder, model.block(id), {});
    interpolate_attributes(*old_mesh, builder.block_mesh(id));
  }
}

} // namespace velta
