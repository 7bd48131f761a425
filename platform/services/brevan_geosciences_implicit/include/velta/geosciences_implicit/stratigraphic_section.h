#pragma once

#include <string_view>

#include <velta/geometry/point.h>
#include <velta/geosciences_implicit/implicit_cross_section.h>

namespace velta {

/// An implicit cross-section whose surface vertices also carry a stratigraphic coordinate:
/// the Point<1> vertex attribute STRATIGRAPHIC_LOCATION_ATTRIBUTE_NAME of the surface meshes
/// (default 0, interpolable and transferable).
class BREVAN_GEOSCIENCES_IMPLICIT_EXPORT StratigraphicSection : public ImplicitCrossSection {
public:
  static constexpr std::string_view STRATIGRAPHIC_LOCATION_ATTRIBUTE_NAME =
      "velta_stratigraphic_section_location";

  StratigraphicSection();
  explicit StratigraphicSection(ImplicitCrossSection&& section);
  ~StratigraphicSection();
  StratigraphicSection(StratigraphicSection&&) noexcept;
  StratigraphicSection& operator=(StratigraphicSection&&) noexcept;

  StratigraphicSection clone() const;

  Point<1> stratigraphic_location(const Surface2D& surface, index_t vertex) const;
};

class BREVAN_GEOSCIENCES_IMPLICIT_EXPORT StratigraphicSectionBuilder
    : public ImplicitCrossSectionBuilder {
public:
  explicit StratigraphicSectionBuilder(StratigraphicSection& section);
  ~StratigraphicSectionBuilder();

  void set_stratigraphic_location(const uuid& surface, index_t vertex, const Point<1>& location);

private:
  StratigraphicSection& section_;
};

} // namespace velta
