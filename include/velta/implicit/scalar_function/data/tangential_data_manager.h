#pragma once

#include <velta/implicit/scalar_function/data/constraint_store.h>

namespace velta {

/// Tangential data: positions where the scalar function must not change along a
/// direction, each with a weight. Ids are dense and shift down on removal. Directions
/// are stored unchanged as the vertex attribute "velta_tangential_direction" and the
/// weights as "velta_tangential_weight" of `tangential_data_points()`.
template <index_t dimension>
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT TangentialDataManager {
public:
  TangentialDataManager();
  TangentialDataManager(TangentialDataManager&& other) noexcept = default;
  TangentialDataManager& operator=(TangentialDataManager&& other) noexcept = default;
  virtual ~TangentialDataManager();

  /// Adds a tangential datum and returns its id; every number must be finite.
  index_t add_tangential_data(const Point<dimension>& position, const Vector<dimension>& direction,
                              double weight);
  /// Removes the datum; later ids move down by one. Throws BrevanDataException for an unknown id.
  void remove_tangential_data(index_t id);
  /// Overwrites the direction (finite) of an existing datum.
  void change_tangential_data_direction(index_t id, const Vector<dimension>& direction);
  /// Overwrites the weight (finite) of an existing datum.
  void change_tangential_data_weight(index_t id, double weight);

  index_t nb_tangential_data() const;
  const Point<dimension>& tangential_data_position(index_t id) const;
  const Vector<dimension>& tangential_data_direction(index_t id) const;
  double tangential_data_weight(index_t id) const;
  /// The positions, carrying the direction and weight attributes.
  const PointSet<dimension>& tangential_data_points() const;

private:
  internal::ConstraintStore<dimension, Vector<dimension>> store_;
};

} // namespace velta
