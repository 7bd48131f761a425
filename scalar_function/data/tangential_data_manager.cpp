/*
 * Keeps tangential constraints, each a position, a direction and a weight, for 2D and 3D. It
 * follows the same pattern as the gradient store: each call is forwarded to a shared store with
 * the operation's name. Here, directions are checked on add and on change, so a zero vector is
 * refused before the store is touched and nothing is stored or changed when the check throws.
 */
#include <velta/implicit/scalar_function/data/tangential_data_manager.h>

#include <string_view>

#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

// A zero direction says nothing about the field: it is a mistake of the caller's.
template <index_t dimension>
void check_direction(std::string_view operation, const Vector<dimension>& direction) {
  // Only an exactly zero length is refused; tiny non-zero directions pass unchanged.
  if (direction.length2() == 0.) {
    throw BrevanDataException("[TangentialDataManager::", operation,
                              "] The direction is the zero vector: a tangent needs a direction.");
  }
}

} // namespace

template <index_t dimension>
TangentialDataManager<dimension>::TangentialDataManager()
    : store_({"TangentialDataManager", "tangential data", "velta_tangential_direction",
              "velta_tangential_weight"},
             Vector<dimension>{}) {}
template <index_t dimension>
TangentialDataManager<dimension>::~TangentialDataManager() = default;

template <index_t dimension>
index_t TangentialDataManager<dimension>::add_tangential_data(const Point<dimension>& position,
                                                              const Vector<dimension>& direction,
                                                              double weight) {
  // The check runs first, so a rejected direction never gets an id.
  check_direction("add_tangential_data", direction);
  return store_.add("add_tangential_data", position, direction, weight);
}

template <index_t dimension>
void TangentialDataManager<dimension>::remove_tangential_data(index_t id) {
  store_.remove("remove_tangential_data", id);
}

template <index_t dimension>
void TangentialDataManager<dimension>::change_tangential_data_direction(
    index_t id, const Vector<dimension>& direction) {
  // The same check guards changes, so a stored datum can never be given a zero direction
  // afterwards.
  check_direction("change_tangential_data_direction", direction);
  store_.change_value("change_tangential_data_direction", id, direction);
}

template <index_t dimension>
void TangentialDataManager<dimension>::change_tangential_data_weight(index_t id, double weight) {
  // Weight changes skip the direction check, since they leave the direction as it is.
  store_.change_weight("change_tangential_data_weight", id, weight);
}

template <index_t dimension>
index_t TangentialDataManager<dimension>::nb_tangential_data() const {
  return store_.size();
}

template <index_t dimension>
const Point<dimension>&
TangentialDataManager<dimension>::tangential_data_position(index_t id) const {
  return store_.position("tangential_data_position", id);
}

template <index_t dimension>
const Vector<dimension>&
TangentialDataManager<dimension>::tangential_data_direction(index_t id) const {
  return store_.value("tangential_data_direction", id);
}

template <index_t dimension>
double TangentialDataManager<dimension>::tangential_data_weight(index_t id) const {
  return store_.weight("tangential_data_weight", id);
}

template <index_t dimension>
const PointSet<dimension>& TangentialDataManager<dimension>::tangential_data_points() const {
  return store_.points();
}

// Only 2D and 3D are instantiated.
template class TangentialDataManager<2>;
template class TangentialDataManager<3>;

} // namespace velta
