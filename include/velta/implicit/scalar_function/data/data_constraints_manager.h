#pragma once

#include <velta/geometry/bounding_box.h>
#include <velta/implicit/scalar_function/data/data_points_manager.h>
#include <velta/implicit/scalar_function/data/gradient_data_manager.h>
#include <velta/implicit/scalar_function/data/tangential_data_manager.h>

namespace velta {

/// All the constraints of one scalar-function computation: value points,
/// gradient data and tangential data.
template <index_t dimension>
class VELTA_IMPLICIT_SCALAR_FUNCTION_EXPORT DataConstraintsManager
    : public DataPointsManager<dimension>,
      public GradientDataManager<dimension>,
      public TangentialDataManager<dimension> {
public:
  DataConstraintsManager();
  DataConstraintsManager(DataConstraintsManager&& other) noexcept;
  DataConstraintsManager& operator=(DataConstraintsManager&& other) noexcept;
  ~DataConstraintsManager() override;

  /// Box of every constraint position (value points, then gradient data, then
  /// tangential data, each kind only when present); empty when there is none.
  BoundingBox<dimension> data_bounding_box() const;
};

} // namespace velta
