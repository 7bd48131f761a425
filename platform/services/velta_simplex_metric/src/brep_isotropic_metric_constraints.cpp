/*
 * Keeps an optional default edge length for a model and turns it into a constant 3D metric.
 * set_default_metric checks and stores the length; build_metric uses it or, when unset, averages
 * edge lengths over the surface triangles, falling back to line edges, and throws when nothing was
 * measured.
 */
#include <velta/simplex_metric/brep_isotropic_metric_constraints.h>

#include <cmath>
#include <optional>

#include <velta/basic/brevan_exception.h>

namespace velta {

struct BRepIsotropicMetricConstraints::Impl {
  const BRep* model;
  // Stays empty until set_default_metric succeeds; a rejected size leaves it as it was.
  std::optional<double> default_size;
};

BRepIsotropicMetricConstraints::BRepIsotropicMetricConstraints(const BRep& model)
    : impl_(std::make_unique<Impl>(Impl{&model, std::nullopt})) {}
BRepIsotropicMetricConstraints::~BRepIsotropicMetricConstraints() = default;
BRepIsotropicMetricConstraints::BRepIsotropicMetricConstraints(
    BRepIsotropicMetricConstraints&&) noexcept = default;
BRepIsotropicMetricConstraints&
BRepIsotropicMetricConstraints::operator=(BRepIsotropicMetricConstraints&&) noexcept = default;

void BRepIsotropicMetricConstraints::set_default_metric(double size) {
  if (!std::isfinite(size) || size <= 0.) {
    throw BrevanDataException("[BRepIsotropicMetricConstraints::set_default_metric] The size (",
                              size, ") should be positive and finite.");
  }
  impl_->default_size = size;
}

std::unique_ptr<Metric<3>> BRepIsotropicMetricConstraints::build_metric() const {
  if (impl_->default_size) return std::make_unique<ConstantMetric<3>>(*impl_->default_size);
  double total = 0.;
  index_t nb_edges = 0;
  for (const auto& surface : impl_->model->surfaces()) {
    const auto& mesh = surface.get_mesh();
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
      // Each polygon is read as a triangle: edge e joins vertex e to vertex (e + 1) % 3, so e = 2
      // closes back to vertex 0. An edge shared by two triangles is counted twice.
      for (local_index_t e = 0; e < 3; ++e) {
        total += Vector3D{mesh.point(mesh.polygon_vertex(p, e)),
                          mesh.point(mesh.polygon_vertex(p, (e + 1) % 3))}
                     .length();
        ++nb_edges;
      }
    }
  }
  if (nb_edges == 0) {
    for (const auto& line : impl_->model->lines()) {
      const auto& mesh = line.get_mesh();
      for (index_t e = 0; e < mesh.nb_edges(); ++e) {
        total += Vector3D{mesh.point(mesh.edge_vertex(e, 0)), mesh.point(mesh.edge_vertex(e, 1))}
                     .length();
        ++nb_edges;
      }
    }
  }
  // The second test also rejects models whose edges all have zero length, which would give a zero
  // size.
  if (nb_edges == 0 || !(total > 0.)) {
    throw BrevanDataException("[BRepIsotropicMetricConstraints::build_metric] No default size "
                              "was set and the model has no edge to take one from.");
  }
  // For example, edges of lengths 1, 2 and 3 give a size of 2.
  return std::make_unique<ConstantMetric<3>>(total / nb_edges);
}

} // namespace velta
