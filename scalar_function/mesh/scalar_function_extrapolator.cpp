/*
 * Fills missing scalar values and gradients on a mesh by spreading them from complete elements,
 * whose vertices all have both, into adjacent incomplete ones, one shared side at a time.
 * MeshTopology gives solid and surface meshes the same view of elements, vertices and sides, so
 * one Impl serves both. The Impl constructor validates the attributes and vertex lists, sets
 * per-vertex flags and queues the sides leading out of complete elements. extrapolate() then
 * drains that queue breadth first and fills each target element from its complete source with
 * inverse-distance weights. It rescans the mesh whenever the queue runs dry.
 */
#include "mesh/scalar_function_extrapolator.h"

#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <typeinfo>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>

namespace velta {
namespace detail {
namespace {

// Vertices closer than this to a source vertex copy it instead of being averaged: their
// inverse-distance weight would swamp the others anyway.
constexpr double COINCIDENT_DISTANCE = 1e-6;

// How the extrapolation walks a mesh: its elements, their vertices and their sides.
template <typename Mesh>
struct MeshTopology;

// A solid Side is a polyhedron facet, built as {polyhedron, facet}.
template <>
struct MeshTopology<SolidMesh<3>> {
  using Side = PolyhedronFacet;
  static index_t nb_elements(const SolidMesh<3>& mesh) { return mesh.nb_polyhedra(); }
  static local_index_t nb_vertices(const SolidMesh<3>& mesh, index_t element) {
    return mesh.nb_polyhedron_vertices(element);
  }
  static index_t vertex(const SolidMesh<3>& mesh, index_t element, local_index_t local) {
    return mesh.polyhedron_vertex(element, local);
  }
  static local_index_t nb_sides(const SolidMesh<3>& mesh, index_t element) {
    return mesh.nb_polyhedron_facets(element);
  }
  static index_t element(const Side& side) { return side.polyhedron_id; }
  static local_index_t side_index(const Side& side) { return side.facet_id; }
  // adjacent gives the element across a side, and adjacent_side gives that neighbour's own side
  // facing back; both are empty when nothing is across.
  static std::optional<index_t> adjacent(const SolidMesh<3>& mesh, const Side& side) {
    return mesh.polyhedron_adjacent(side);
  }
  static std::optional<Side> adjacent_side(const SolidMesh<3>& mesh, const Side& side) {
    return mesh.polyhedron_adjacent_facet(side);
  }
};

// The same view for polygons and their edges, in any surface dimension.
template <index_t dimension>
struct MeshTopology<SurfaceMesh<dimension>> {
  using Side = PolygonEdge;
  using Mesh = SurfaceMesh<dimension>;
  static index_t nb_elements(const Mesh& mesh) { return mesh.nb_polygons(); }
  static local_index_t nb_vertices(const Mesh& mesh, index_t element) {
    return mesh.nb_polygon_vertices(element);
  }
  static index_t vertex(const Mesh& mesh, index_t element, local_index_t local) {
    return mesh.polygon_vertex(element, local);
  }
  static local_index_t nb_sides(const Mesh& mesh, index_t element) {
    return mesh.nb_polygon_edges(element);
  }
  static index_t element(const Side& side) { return side.polygon_id; }
  static local_index_t side_index(const Side& side) { return side.edge_id; }
  static std::optional<index_t> adjacent(const Mesh& mesh, const Side& side) {
    return mesh.polygon_adjacent(side);
  }
  static std::optional<Side> adjacent_side(const Mesh& mesh, const Side& side) {
    return mesh.polygon_adjacent_edge(side);
  }
};

} // namespace

template <typename Mesh>
struct ScalarFunctionExtrapolator<Mesh>::Impl {
  static constexpr index_t dim = Mesh::dim;
  using Topology = MeshTopology<Mesh>;
  using Side = typename Topology::Side;

  Impl(const Mesh& input_mesh, const ScalarFunctionExtrapolationInfo& info) : mesh(input_mesh) {
    // All checks run before any attribute or flag is touched, so a thrown exception leaves the
    // mesh as it was.
    auto& manager = mesh.vertex_attribute_manager();
    if (!manager.attribute_exists(info.scalar_function_name)) {
      throw BrevanDataException(
          "[extrapolate_mesh_scalar_function] Cannot extrapolate scalar function values: "
          "attribute '",
          info.scalar_function_name, "' does not exist.");
    }
    // Types are compared as strings, the manager's stored name against typeid(...).name().
    if (manager.attribute_type(info.scalar_function_name) != typeid(double).name()) {
      throw BrevanDataException("[extrapolate_mesh_scalar_function] The attribute linked to given "
                                "name '",
                                info.scalar_function_name, "' is not scalar.");
    }
    if (!manager.attribute_exists(info.gradient_name)) {
      throw BrevanDataException("[extrapolate_mesh_scalar_function] Cannot use scalar function "
                                "gradient values: gradient attribute '",
                                info.gradient_name, "' does not exist.");
    }
    if (manager.attribute_type(info.gradient_name) != typeid(Vector<dim>).name()) {
      throw BrevanDataException("[extrapolate_mesh_scalar_function] The attribute linked to given "
                                "name '",
                                info.gradient_name, "' is not a velta::Vector<Mesh::dim>.");
    }
    // Flags are bit sets indexed by vertex: an unknown vertex would write past them.
    const index_t nb_vertices = mesh.nb_vertices();
    for (const auto* list : {&info.vertices_without_value, &info.vertices_without_gradient}) {
      for (const auto vertex : *list) {
        if (vertex >= nb_vertices) {
          throw BrevanDataException("[extrapolate_mesh_scalar_function] Vertex ", vertex,
                                    " does not exist (", nb_vertices, " vertices).");
        }
      }
    }
    values = manager.template find_or_create_attribute<VariableAttribute, double>(
        info.scalar_function_name, std::numeric_limits<double>::quiet_NaN());
    gradients = manager.template find_or_create_attribute<VariableAttribute, Vector<dim>>(
        info.gradient_name, Vector<dim>{});
    // Every vertex counts as known unless listed; a vertex listed twice is simply cleared twice.
    has_value.assign(nb_vertices, true);
    has_gradient.assign(nb_vertices, true);
    for (const auto vertex : info.vertices_without_value) has_value[vertex] = false;
    for (const auto vertex : info.vertices_without_gradient) has_gradient[vertex] = false;
    // Seeds the queue from every complete element. No side is skipped, since no element was
    // entered through one.
    for (index_t element = 0; element < Topology::nb_elements(mesh); ++element) {
      if (is_complete(element)) push_sides_of_incomplete_neighbours(element, std::nullopt);
    }
  }

  // Only complete elements can serve as sources.
  bool is_complete(index_t element) const {
    for (local_index_t v = 0; v < Topology::nb_vertices(mesh, element); ++v) {
      const index_t vertex = Topology::vertex(mesh, element, v);
      if (!has_value[vertex] || !has_gradient[vertex]) return false;
    }
    return true;
  }

  // Queues, for every side of the element but `skipped`, the side of the neighbour across
  // it when that neighbour is incomplete.
  void push_sides_of_incomplete_neighbours(index_t element, std::optional<local_index_t> skipped) {
    for (local_index_t s = 0; s < Topology::nb_sides(mesh, element); ++s) {
      // The skipped side faces the source, which is complete and would not be queued anyway.
      if (skipped == s) continue;
      const auto across = Topology::adjacent_side(mesh, Side{element, s});
      // The neighbour's own side is queued, so popping it later yields the neighbour as target and
      // this element as source. A side can be queued more than once; later pops find nothing left
      // to fill.
      if (across && !is_complete(Topology::element(*across))) queue.push_back(*across);
    }
  }

  // Sides of incomplete elements facing a complete one; false when there is none.
  bool refill() {
    // Filling a target also fills vertices it shares with other elements. This can make those
    // elements complete without their sides ever being queued, and this full scan finds the
    // incomplete elements next to them.
    for (index_t element = 0; element < Topology::nb_elements(mesh); ++element) {
      if (is_complete(element)) continue;
      for (local_index_t s = 0; s < Topology::nb_sides(mesh, element); ++s) {
        const auto neighbour = Topology::adjacent(mesh, Side{element, s});
        if (neighbour && is_complete(*neighbour)) queue.push_back(Side{element, s});
      }
    }
    return !queue.empty();
  }

  // Each missing gradient becomes the 1/distance-weighted mean of the source vertices' gradients;
  // vertices already known are left alone.
  void fill_gradients(index_t target, index_t source) {
    for (local_index_t tv = 0; tv < Topology::nb_vertices(mesh, target); ++tv) {
      const index_t vertex = Topology::vertex(mesh, target, tv);
      if (has_gradient[vertex]) continue;
      const auto& point = mesh.point(vertex);
      Vector<dim> sum;
      double weights = 0.;
      for (local_index_t sv = 0; sv < Topology::nb_vertices(mesh, source); ++sv) {
        const index_t from = Topology::vertex(mesh, source, sv);
        const double distance = Vector<dim>{mesh.point(from), point}.length();
        // A coincident source vertex replaces the whole sum, even after others were added, and
        // ends the loop.
        if (distance < COINCIDENT_DISTANCE) {
          sum = gradients->value(from);
          weights = 1.;
          break;
        }
        sum = sum + gradients->value(from) / distance;
        weights += 1. / distance;
      }
      gradients->set_value(vertex, sum / weights);
      has_gradient[vertex] = true;
    }
  }

  // Runs after fill_gradients but reads only source gradients, known from the start.
  void fill_values(index_t target, index_t source) {
    for (local_index_t tv = 0; tv < Topology::nb_vertices(mesh, target); ++tv) {
      const index_t vertex = Topology::vertex(mesh, target, tv);
      if (has_value[vertex]) continue;
      const auto& point = mesh.point(vertex);
      double sum = 0.;
      double weights = 0.;
      for (local_index_t sv = 0; sv < Topology::nb_vertices(mesh, source); ++sv) {
        const index_t from = Topology::vertex(mesh, source, sv);
        const Vector<dim> displacement{mesh.point(from), point};
        const double distance = displacement.length();
        if (distance < COINCIDENT_DISTANCE) {
          sum = values->value(from);
          weights = 1.;
          break;
        }
        // Each source vertex predicts the value by a first-order step, value + gradient·(point −
        // from), and the predictions are weighted by 1/distance. With zero gradients, values 10 at
        // distance 1 and 4 at distance 2 give (10 + 2) / (1 + 0.5) = 8.
        sum += (values->value(from) + gradients->value(from).dot(displacement)) / distance;
        weights += 1. / distance;
      }
      values->set_value(vertex, sum / weights);
      has_value[vertex] = true;
    }
  }

  // The inner loop drains the queue. The outer loop stops when no incomplete element touches a
  // complete one, so elements with no path to known data stay unfilled.
  void extrapolate() {
    do {
      while (!queue.empty()) {
        const Side side = queue.front();
        queue.pop_front();
        // The popped side belongs to the incomplete target, and the element across it is the
        // complete source.
        const index_t target = Topology::element(side);
        const auto source = Topology::adjacent(mesh, side);
        if (!source) {
          throw BrevanException(
              "[ScalarFunctionExtrapolator::extrapolate] Should have found an element adjacent to ",
              side.string());
        }
        // After both fills every target vertex has a value and a gradient, so the target is
        // complete and is never queued again.
        fill_gradients(target, *source);
        fill_values(target, *source);
        push_sides_of_incomplete_neighbours(target, Topology::side_index(side));
      }
    } while (refill());
  }

  // Held by reference: the mesh must outlive the extrapolator.
  const Mesh& mesh;
  std::shared_ptr<VariableAttribute<double>> values;
  std::shared_ptr<VariableAttribute<Vector<dim>>> gradients;
  std::vector<bool> has_value;
  std::vector<bool> has_gradient;
  std::deque<Side> queue;
};

template <typename Mesh>
ScalarFunctionExtrapolator<Mesh>::ScalarFunctionExtrapolator(
    const Mesh& mesh, const ScalarFunctionExtrapolationInfo& info)
    : impl_(std::make_unique<Impl>(mesh, info)) {}
// Defaulted here, where Impl is complete, because unique_ptr<Impl> needs the full type to delete
// it.
template <typename Mesh>
ScalarFunctionExtrapolator<Mesh>::~ScalarFunctionExtrapolator() = default;
// A moved-from extrapolator holds no Impl, so extrapolate() must not be called on it.
template <typename Mesh>
ScalarFunctionExtrapolator<Mesh>::ScalarFunctionExtrapolator(
    ScalarFunctionExtrapolator&&) noexcept = default;
template <typename Mesh>
ScalarFunctionExtrapolator<Mesh>&
ScalarFunctionExtrapolator<Mesh>::operator=(ScalarFunctionExtrapolator&&) noexcept = default;

template <typename Mesh>
void ScalarFunctionExtrapolator<Mesh>::extrapolate() {
  impl_->extrapolate();
}

// The member definitions live only in this file, so only these three mesh types can be used.
template class ScalarFunctionExtrapolator<SolidMesh<3>>;
template class ScalarFunctionExtrapolator<SurfaceMesh<2>>;
template class ScalarFunctionExtrapolator<SurfaceMesh<3>>;

} // namespace detail
} // namespace velta
