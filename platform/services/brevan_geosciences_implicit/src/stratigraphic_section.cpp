/*
 * Provides StratigraphicSection, an ImplicitCrossSection that holds a one-coordinate stratigraphic
 * location on the vertices of surface meshes, and its builder, which sets those locations. Reads
 * and writes go through the shared vertex-value helpers, which check the vertex index and keep the
 * values in a mesh vertex attribute. Unlike the 3D model, the value for a missing attribute is a
 * default-constructed Point<1>, not NaN.
 */
#include <velta/geosciences_implicit/stratigraphic_section.h>

#include "vertex_values.h"

namespace velta {

StratigraphicSection::StratigraphicSection() = default;
StratigraphicSection::StratigraphicSection(ImplicitCrossSection&& section)
    : ImplicitCrossSection(std::move(section)) {}
StratigraphicSection::~StratigraphicSection() = default;
StratigraphicSection::StratigraphicSection(StratigraphicSection&&) noexcept = default;
StratigraphicSection& StratigraphicSection::operator=(StratigraphicSection&&) noexcept = default;

StratigraphicSection StratigraphicSection::clone() const {
  // Deep-copies the cross-section part and moves it into a new section, so the locations travel
  // with the copied surface meshes as attributes.
  return StratigraphicSection(ImplicitCrossSection::clone());
}

Point<1> StratigraphicSection::stratigraphic_location(const Surface2D& surface,
                                                      index_t vertex) const {
  return internal::read_vertex_value<Point<1>>(surface.get_mesh(), vertex,
                                               STRATIGRAPHIC_LOCATION_ATTRIBUTE_NAME, Point<1>{},
                                               {"StratigraphicSection", "stratigraphic_location"});
}

StratigraphicSectionBuilder::StratigraphicSectionBuilder(StratigraphicSection& section)
    : ImplicitCrossSectionBuilder(section), section_(section) {}
StratigraphicSectionBuilder::~StratigraphicSectionBuilder() = default;

void StratigraphicSectionBuilder::set_stratigraphic_location(const uuid& surface, index_t vertex,
                                                             const Point<1>& location) {
  // The surface is tested before its mesh is fetched so that an unknown uuid is reported under
  // this builder's name; an index past the mesh end then fails inside the write.
  if (!section_.has_surface(surface)) {
    throw BrevanDataException("[StratigraphicSectionBuilder::set_stratigraphic_location] No "
                              "surface with uuid ",
                              surface.string(), " in the section.");
  }
  // The first write creates the attribute with Point<1>{} as its default, then only this vertex
  // receives the given location.
  internal::write_vertex_value<Point<1>>(
      section_.surface(surface).get_mesh(), vertex,
      StratigraphicSection::STRATIGRAPHIC_LOCATION_ATTRIBUTE_NAME, Point<1>{}, location,
      {"StratigraphicSectionBuilder", "set_stratigraphic_location"});
}

} // namespace velta
