/*
 * Estimates the gradient of a double vertex attribute at each vertex of a solid or surface mesh,
 * by least squares over the vertex's element neighbours. The results go into a vector attribute
 * named after the function with "_gradient" appended. compute_gradient validates the attributes
 * and the listed vertices, and also treats non-finite values as missing. It then gathers each
 * valid vertex's distinct valid neighbours through two callbacks and passes them to fit_gradient.
 * fit_gradient solves the normal equations through an eigen decomposition limited to the largest
 * `rank` directions. Vertices without a usable fit get an all-NaN vector and are returned
 * alongside the attribute name.
 */
#include <velta/mesh/scalar_function_gradient.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <typeinfo>

#include <velta/basic/attribute.h>
#include <velta/basic/brevan_exception.h>
#include <velta/geometry/symmetric_eigen.h>

namespace velta {
namespace internal {
namespace {

// Relative size under which an eigenvalue of the neighbour scatter matrix counts as zero.
constexpr double DEGENERATE_RATIO = 1e-10;

// The mesh gradient's own convergence settings.
constexpr SymmetricEigenOptions EIGEN_OPTIONS{50, 1e-30};

// Least-squares gradient at `vertex` from its neighbours; nothing when they do not span
// `rank` directions.
template <index_t dimension, typename Mesh>
std::optional<Vector<dimension>>
fit_gradient(const Mesh& mesh, index_t vertex, const std::vector<index_t>& neighbours,
             const ReadOnlyAttribute<double>& values, index_t rank) {
  // scatter sums d·dᵀ and rhs sums d·Δf. Solving scatter·g = rhs minimises Σ(d·g − Δf)² over the
  // neighbours.
  SquareMatrix<dimension> scatter{};
  std::array<double, dimension> rhs{};
  const double value = values.value(vertex);
  for (const auto neighbour : neighbours) {
    const Vector<dimension> d{mesh.point(vertex), mesh.point(neighbour)};
    const double difference = values.value(neighbour) - value;
    for (index_t i = 0; i < dimension; ++i) {
      rhs[i] += d.value(i) * difference;
      for (index_t j = 0; j < dimension; ++j) scatter[i][j] += d.value(i) * d.value(j);
    }
  }
  auto eigen = symmetric_eigen<dimension>(scatter, EIGEN_OPTIONS);
  // After sorting, the first `rank` entries are the largest eigenvalues, and eigenvalues[0] sets
  // the scale for the degeneracy test.
  sort_by_decreasing_value(eigen);
  const auto& eigenvalues = eigen.values;
  const auto& eigenvectors = eigen.vectors;
  // Rejects a non-positive or NaN largest eigenvalue, as with no neighbours or all-zero offsets.
  // It also rejects a rank-th eigenvalue below 1e-10 of the largest, meaning the neighbours lack
  // `rank` independent directions.
  if (!(eigenvalues[0] > 0.) || eigenvalues[rank - 1] <= DEGENERATE_RATIO * eigenvalues[0]) {
    return std::nullopt;
  }
  Vector<dimension> gradient;
  // Computes g = Σ (v_k·rhs / λ_k) v_k over the top `rank` eigenpairs, where eigenvectors[i][k] is
  // component i of eigenvector k. Example: offsets d=(1,0) with Δf=2 and d=(0,1) with Δf=3 give an
  // identity scatter, rhs=(2,3) and gradient (2,3).
  for (index_t k = 0; k < rank; ++k) {
    double projection = 0.;
    for (index_t i = 0; i < dimension; ++i) projection += eigenvectors[i][k] * rhs[i];
    const double coefficient = projection / eigenvalues[k];
    for (index_t i = 0; i < dimension; ++i) {
      gradient.set_value(i, gradient.value(i) + coefficient * eigenvectors[i][k]);
    }
  }
  return gradient;
}

// Shared by solids and surfaces: `elements_around(v)` gives the elements of v and
// `element_vertices(e)` their vertices.
template <index_t dimension, typename Mesh, typename ElementsAround, typename ElementVertices>
std::pair<std::string, std::vector<index_t>>
compute_gradient(const Mesh& mesh, std::string_view scalar_function_name,
                 absl::Span<const index_t> vertices_without_value, index_t rank,
                 const char* operation, const ElementsAround& elements_around,
                 const ElementVertices& element_vertices) {
  auto& manager = mesh.vertex_attribute_manager();
  // Every check comes before find_or_create_attribute, so a throw leaves no new gradient attribute
  // behind.
  if (!manager.attribute_exists(scalar_function_name)) {
    throw BrevanDataException("[", operation, "] The scalar attribute '", scalar_function_name,
                              "' does not exist.");
  }
  if (manager.attribute_type(scalar_function_name) != typeid(double).name()) {
    throw BrevanDataException("[", operation, "] The attribute '", scalar_function_name,
                              "' does not hold double values.");
  }
  std::string gradient_name = concatenate(scalar_function_name, "_gradient");
  // An existing gradient attribute of the right vector type is reused, and all its entries are
  // overwritten below.
  if (manager.attribute_exists(gradient_name) &&
      manager.attribute_type(gradient_name) != typeid(Vector<dimension>).name()) {
    throw BrevanDataException("[", operation, "] The attribute '", gradient_name,
                              "' exists and does not hold vectors of dimension ", dimension, ".");
  }
  const index_t nb_vertices = mesh.nb_vertices();
  std::vector<bool> has_value(nb_vertices, true);
  // Out-of-range indices throw; a vertex listed more than once is harmless.
  for (const auto vertex : vertices_without_value) {
    if (vertex >= nb_vertices) {
      throw BrevanDataException("[", operation, "] Vertex ", vertex, " does not exist (",
                                nb_vertices, " vertices).");
    }
    has_value[vertex] = false;
  }
  const auto values = manager.template find_attribute<double>(scalar_function_name);
  for (index_t vertex = 0; vertex < nb_vertices; ++vertex) {
    // NaN or infinite values are excluded like listed vertices, both as fit centres and as
    // neighbours.
    if (!std::isfinite(values->value(vertex))) has_value[vertex] = false;
  }
  // The all-NaN vector is the default for new entries and the marker for vertices without a
  // gradient.
  Vector<dimension> missing;
  for (index_t axis = 0; axis < dimension; ++axis) {
    missing.set_value(axis, std::numeric_limits<double>::quiet_NaN());
  }
  auto gradients = manager.template find_or_create_attribute<VariableAttribute, Vector<dimension>>(
      gradient_name, missing);

  std::vector<index_t> without_gradient;
  std::vector<index_t> neighbours;
  for (index_t vertex = 0; vertex < nb_vertices; ++vertex) {
    std::optional<Vector<dimension>> gradient;
    if (has_value[vertex]) {
      neighbours.clear();
      for (const auto element : elements_around(vertex)) {
        for (const auto neighbour : element_vertices(element)) {
          // Vertices shared by several elements appear repeatedly; sort and unique keep one copy,
          // so each neighbour weighs once.
          if (neighbour != vertex && has_value[neighbour]) neighbours.push_back(neighbour);
        }
      }
      std::sort(neighbours.begin(), neighbours.end());
      neighbours.erase(std::unique(neighbours.begin(), neighbours.end()), neighbours.end());
      gradient = fit_gradient<dimension>(mesh, vertex, neighbours, *values, rank);
    }
    if (gradient) {
      gradients->set_value(vertex, *gradient);
    } else {
      gradients->set_value(vertex, missing);
      without_gradient.push_back(vertex);
    }
  }
  // without_gradient lists, in increasing order, every vertex whose stored gradient is the NaN
  // vector.
  return {std::move(gradient_name), std::move(without_gradient)};
}

} // namespace

std::pair<std::string, std::vector<index_t>>
compute_solid_scalar_function_gradient(const SolidMesh<3>& mesh,
                                       std::string_view scalar_function_name,
                                       absl::Span<const index_t> vertices_without_value) {
  // Solid neighbours must span all three directions.
  return compute_gradient<3>(
      mesh, scalar_function_name, vertices_without_value, 3,
      "compute_solid_scalar_function_gradient",
      [&mesh](index_t vertex) { return mesh.polyhedra_around_vertex(vertex); },
      [&mesh](index_t polyhedron) {
        std::vector<index_t> vertices;
        for (local_index_t v = 0; v < mesh.nb_polyhedron_vertices(polyhedron); ++v) {
          vertices.push_back(mesh.polyhedron_vertex(polyhedron, v));
        }
        return vertices;
      });
}

template <index_t dimension>
std::pair<std::string, std::vector<index_t>>
compute_surface_scalar_function_gradient(const SurfaceMesh<dimension>& mesh,
                                         std::string_view scalar_function_name,
                                         absl::Span<const index_t> vertices_without_value) {
  // Surfaces use rank 2 even in 3D, so the fit ignores the eigen direction with the smallest
  // eigenvalue.
  return compute_gradient<dimension>(
      mesh, scalar_function_name, vertices_without_value, 2,
      "compute_surface_scalar_function_gradient",
      [&mesh](index_t vertex) { return mesh.polygons_around_vertex(vertex); },
      [&mesh](index_t polygon) {
        std::vector<index_t> vertices;
        for (local_index_t v = 0; v < mesh.nb_polygon_vertices(polygon); ++v) {
          vertices.push_back(mesh.polygon_vertex(polygon, v));
        }
        return vertices;
      });
}

template BREVAN_MESH_EXPORT std::pair<std::string, std::vector<index_t>>
compute_surface_scalar_function_gradient<2>(const SurfaceMesh<2>&, std::string_view,
                                            absl::Span<const index_t>);
template BREVAN_MESH_EXPORT std::pair<std::string, std::vector<index_t>>
compute_surface_scalar_function_gradient<3>(const SurfaceMesh<3>&, std::string_view,
                                            absl::Span<const index_t>);

} // namespace internal
} // namespace velta
