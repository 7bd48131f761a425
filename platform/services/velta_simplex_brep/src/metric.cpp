/*
 * Defines the Metric base and ConstantMetric, which keeps one target edge length behind a pointer
 * to its Impl and returns it for every point. Both are instantiated for 2 and 3 dimensions.
 */
#include <velta/simplex_brep/metric.h>

#include <cmath>

#include <velta/basic/brevan_exception.h>

namespace velta {

template <index_t dimension>
Metric<dimension>::~Metric() = default;

template <index_t dimension>
struct ConstantMetric<dimension>::Impl {
  double value;
};

template <index_t dimension>
ConstantMetric<dimension>::ConstantMetric(double value) : impl_(std::make_unique<Impl>()) {
  // A zero, negative, infinite or NaN length is refused, as remeshing towards it could not end.
  if (!std::isfinite(value) || value <= 0.) {
    throw BrevanDataException("[ConstantMetric::ConstantMetric] The target length (", value,
                              ") should be positive and finite.");
  }
  impl_->value = value;
}

template <index_t dimension>
ConstantMetric<dimension>::~ConstantMetric() = default;
template <index_t dimension>
ConstantMetric<dimension>::ConstantMetric(ConstantMetric&&) noexcept = default;
template <index_t dimension>
ConstantMetric<dimension>&
ConstantMetric<dimension>::operator=(ConstantMetric&&) noexcept = default;

template <index_t dimension>
double ConstantMetric<dimension>::target_length(const Point<dimension>&) const {
  return impl_->value;
}

template class Metric<2>;
template class Metric<3>;
template class ConstantMetric<2>;
template class ConstantMetric<3>;

} // namespace velta
