#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <velta/geosciences/cross_section.h>
#include <velta/geosciences/cross_section_builder.h>
#include <velta/geosciences/horizons_stack.h>

namespace velta {

/// A cross-section whose surfaces carry an implicit value at every mesh vertex (the double
/// vertex attribute IMPLICIT_VALUE_ATTRIBUTE_NAME of the surface meshes, default NaN) and
/// whose horizons are isovalues of it, ordered by a horizons stack.
class BREVAN_GEOSCIENCES_IMPLICIT_EXPORT ImplicitCrossSection : public CrossSection {
public:
  static constexpr std::string_view IMPLICIT_VALUE_ATTRIBUTE_NAME = "velta_implicit_model_value";

  ImplicitCrossSection();
  explicit ImplicitCrossSection(CrossSection&& section);
  ~ImplicitCrossSection();
  ImplicitCrossSection(ImplicitCrossSection&&) noexcept;
  ImplicitCrossSection& operator=(ImplicitCrossSection&&) noexcept;

  ImplicitCrossSection clone() const;

  const HorizonsStack<2>& horizons_stack() const;
  double implicit_value(const Surface2D& surface, index_t vertex) const;
  std::optional<double> horizon_implicit_value(const Horizon2D& horizon) const;

private:
  friend class ImplicitCrossSectionBuilder;

  struct Implicit;
  std::unique_ptr<Implicit> implicit_;
};

class BREVAN_GEOSCIENCES_IMPLICIT_EXPORT ImplicitCrossSectionBuilder : public CrossSectionBuilder {
public:
  explicit ImplicitCrossSectionBuilder(ImplicitCrossSection& section);
  ~ImplicitCrossSectionBuilder();

  void set_horizons_stack(HorizonsStack<2>&& stack);
  void set_implicit_value(const uuid& surface, index_t vertex, double value);
  void set_horizon_implicit_value(const uuid& horizon, double value);

private:
  ImplicitCrossSection& section_;
};

} // namespace velta
