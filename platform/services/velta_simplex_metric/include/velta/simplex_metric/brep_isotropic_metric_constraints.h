#pragma once

#include <memory>

#include <velta/model/brep.h>
#include <velta/simplex_brep/metric.h>
#include <velta/simplex_metric/velta_simplex_metric_export.h>

namespace velta {

/// Collects the wanted edge lengths of a remeshing of a model and builds the isotropic metric
/// that `brep_simplex_remesh` follows. For now one default length holds everywhere.
class VELTA_SIMPLEX_METRIC_EXPORT BRepIsotropicMetricConstraints {
public:
  /// Constraints on `model`, which must outlive this object.
  explicit BRepIsotropicMetricConstraints(const BRep& model);
  ~BRepIsotropicMetricConstraints();
  BRepIsotropicMetricConstraints(BRepIsotropicMetricConstraints&&) noexcept;
  BRepIsotropicMetricConstraints& operator=(BRepIsotropicMetricConstraints&&) noexcept;
  BRepIsotropicMetricConstraints(const BRepIsotropicMetricConstraints&) = delete;
  BRepIsotropicMetricConstraints& operator=(const BRepIsotropicMetricConstraints&) = delete;

  /// The edge length wanted wherever nothing else is asked. BrevanDataException, nothing
  /// changed, when it is not positive and finite.
  void set_default_metric(double size);

  /// The metric: a ConstantMetric<3> of the default length. Without a default length, the
  /// mean edge length of the model's surface meshes (of its line meshes when it has no
  /// triangle), so that a remeshing keeps the resolution; BrevanDataException when the model
  /// has no edge at all.
  std::unique_ptr<Metric<3>> build_metric() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta
