#pragma once

#include <memory>

#include <velta/geometry/point.h>
#include <velta/simplex_brep/velta_simplex_brep_export.h>

namespace velta {

/// Target edge length of a remeshing, as a function of position (an isotropic metric).
template <index_t dimension>
class VELTA_SIMPLEX_BREP_EXPORT Metric {
public:
  virtual ~Metric();
  Metric(const Metric&) = delete;
  Metric& operator=(const Metric&) = delete;

  /// Wanted length of the edges near the point; always positive and finite.
  virtual double target_length(const Point<dimension>& point) const = 0;

protected:
  Metric() = default;
  Metric(Metric&&) noexcept = default;
  Metric& operator=(Metric&&) noexcept = default;
};

/// The same target length everywhere.
template <index_t dimension>
class VELTA_SIMPLEX_BREP_EXPORT ConstantMetric final : public Metric<dimension> {
public:
  /// BrevanDataException when `value` is not positive and finite.
  explicit ConstantMetric(double value);
  ~ConstantMetric() override;
  ConstantMetric(ConstantMetric&&) noexcept;
  ConstantMetric& operator=(ConstantMetric&&) noexcept;

  double target_length(const Point<dimension>& point) const override;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

using ConstantMetric2D = ConstantMetric<2>;
using ConstantMetric3D = ConstantMetric<3>;

} // namespace velta
