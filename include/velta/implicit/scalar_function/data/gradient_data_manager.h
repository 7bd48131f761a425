#pragma once

#include <velta/implicit/scalar_function/data/constraint_store.h>

namespace velta {

/// Gradient data: positions where the scalar function's gradient must equal a
/// vector, each with a weight. Ids are dense and shift down on removal. The vectors
/// are stored unchanged (not normalised) as the vertex attribute "velta_gradient_value"
/// and the weights as "velta_gradient _weight" (with the blank) of
/// `gradient_data_points()`.
template <index_t dimension>
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT GradientDataManager {
public:
  GradientDataManager();
  GradientDataManager(GradientDataManager&& other) noexcept = default;
  GradientDataManager& operator=(GradientDataManager&& other) noexcept = default;
  virtual ~GradientDataManager();

  /// Adds a gradient datum and returns its id; every number must be finite.
  index_t add_gradient_data(const Point<dimension>& position, const Vector<dimension>& gradient,
                            double weight);
  /// Removes the datum; later ids move down by one. Throws BrevanDataException for an unknown id.
  void remove_gradient_data(index_t id);
  /// Overwrites the gradient (finite) of an existing datum.
  void change_gradient_data_value(index_t id, const Vector<dimension>& gradient);
  /// Overwrites the weight (finite) of an existing datum.
  void change_gradient_data_weight(index_t id, double weight);

  index_t nb_gradient_data() const;
  const Point<dimension>& gradient_data_position(index_t id) const;
  const Vector<dimension>& gradient_data_value(index_t id) const;
  double gradient_data_weight(index_t id) const;
  /// The positions, carrying the gradient and weight attributes.
  const PointSet<dimension>& gradient_data_points() const;

private:
  internal::ConstraintStore<dimension, Vector<dimension>> store_;
};

} // namespace velta
