#pragma once

#include <memory>

#include <velta/geosciences/geological_items.h>
#include <velta/model/section.h>

namespace velta {

/// A Section with its geology: faults and horizons (groups of lines), fault blocks and
/// stratigraphic units (groups of surfaces). A component may belong to several items. Items
/// are found by uuid (BrevanDataException for an unknown one) and ranged in the order of
/// addition. A component removed by any builder leaves the items it belonged to.
class BREVAN_GEOSCIENCES_EXPLICIT_EXPORT CrossSection : public Section {
public:
  CrossSection();
  /// Takes the model over, without geology.
  explicit CrossSection(Section&& section);
  ~CrossSection();
  CrossSection(CrossSection&&) noexcept;
  CrossSection& operator=(CrossSection&&) noexcept;

  /// A deep copy, geology included.
  CrossSection clone() const;

  index_t nb_faults() const;
  index_t nb_horizons() const;
  index_t nb_fault_blocks() const;
  index_t nb_stratigraphic_units() const;

  bool has_fault(const uuid& id) const;
  bool has_horizon(const uuid& id) const;
  bool has_fault_block(const uuid& id) const;
  bool has_stratigraphic_unit(const uuid& id) const;

  const Fault2D& fault(const uuid& id) const;
  const Horizon2D& horizon(const uuid& id) const;
  const FaultBlock2D& fault_block(const uuid& id) const;
  const StratigraphicUnit2D& stratigraphic_unit(const uuid& id) const;

  ComponentRange<Fault2D> faults() const;
  ComponentRange<Horizon2D> horizons() const;
  ComponentRange<FaultBlock2D> fault_blocks() const;
  ComponentRange<StratigraphicUnit2D> stratigraphic_units() const;

  /// The lines or surfaces of an item, in the order they were added.
  ComponentRange<Line2D> fault_items(const Fault2D& fault) const;
  ComponentRange<Line2D> horizon_items(const Horizon2D& horizon) const;
  ComponentRange<Surface2D> fault_block_items(const FaultBlock2D& fault_block) const;
  ComponentRange<Surface2D> stratigraphic_unit_items(const StratigraphicUnit2D& unit) const;

  /// The items a line or a surface belongs to.
  ComponentRange<Fault2D> line_faults(const uuid& line) const;
  ComponentRange<Horizon2D> line_horizons(const uuid& line) const;
  ComponentRange<FaultBlock2D> surface_fault_blocks(const uuid& surface) const;
  ComponentRange<StratigraphicUnit2D> surface_stratigraphic_units(const uuid& surface) const;

private:
  friend class CrossSectionBuilder;

  struct Geology;
  // Shared with the removal listener installed on the Section part, which holds it weakly.
  std::shared_ptr<Geology> geology_;
};

} // namespace velta
