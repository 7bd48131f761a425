/*
 * Writes an implicit structural model or an implicit cross-section to a VTM file by passing its
 * plain BRep or Section view to internal::save_vtm, along with text built for each horizon from
 * its implicit value.
 */
#include <velta/geosciences_implicit/implicit_vtk_export.h>

#include <sstream>

namespace velta {
namespace {

std::string isovalue_text(std::optional<double> value) {
  if (!value) return {};
  std::ostringstream text;
  text << " (isovalue " << *value << ")";
  return text.str();
}

} // namespace

void save_vtm(const ImplicitStructuralModel& model, std::string_view filename) {
  internal::save_vtm(static_cast<const BRep&>(model), filename,
                     internal::geological_items(model, [&model](const Horizon3D& horizon) {
                       return isovalue_text(model.horizon_implicit_value(horizon));
                     }));
}

void save_vtm(const ImplicitCrossSection& model, std::string_view filename) {
  internal::save_vtm(static_cast<const Section&>(model), filename,
                     internal::geological_items(model, [&model](const Horizon2D& horizon) {
                       return isovalue_text(model.horizon_implicit_value(horizon));
                     }));
}

} // namespace velta
