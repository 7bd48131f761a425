#pragma once

#include <memory>
#include <type_traits>

#include <velta/geosciences_explicit/geological_items.h>
#include <velta/model/brep.h>
#include <velta/model/section.h>

namespace velta {
namespace internal {
template <index_t dimension>
struct GeologyData;
} // namespace internal

template <index_t dimension>
class GeologicalModelBuilder;

/// What StructuralModel (3D) and CrossSection (2D) share: a model (BRep or Section) with its
/// geology. Faults and horizons group interface components (surfaces in 3D, lines in 2D);
/// fault blocks and stratigraphic units group region components (blocks in 3D, surfaces in
/// 2D). A component may belong to several items. Items are found by uuid
/// (BrevanDataException "[StructuralModel::<function>] ..." or "[CrossSection::<function>]
/// ..." for an unknown one) and ranged in the order of addition. A component removed by any
/// builder leaves the items it belonged to.
template <index_t dimension>
class BREVAN_GEOSCIENCES_EXPLICIT_EXPORT GeologicalModel
    : public std::conditional_t<dimension == 3, BRep, Section> {
public:
  /// The model without geology: BRep in 3D, Section in 2D.
  using Model = std::conditional_t<dimension == 3, BRep, Section>;
  /// The components of faults and horizons: surfaces in 3D, lines in 2D.
  using InterfaceComponent =
      std::conditional_t<dimension == 3, Surface<dimension>, Line<dimension>>;
  /// The components of fault blocks and stratigraphic units: blocks in 3D, surfaces in 2D.
  using RegionComponent = std::conditional_t<dimension == 3, Block<dimension>, Surface<dimension>>;

  /// An empty model without geology.
  GeologicalModel();
  /// Takes the model over, without geology.
  explicit GeologicalModel(Model&& model);
  ~GeologicalModel();
  GeologicalModel(GeologicalModel&&) noexcept;
  GeologicalModel& operator=(GeologicalModel&&) noexcept;

  index_t nb_faults() const;
  index_t nb_horizons() const;
  index_t nb_fault_blocks() const;
  index_t nb_stratigraphic_units() const;

  bool has_fault(const uuid& id) const;
  bool has_horizon(const uuid& id) const;
  bool has_fault_block(const uuid& id) const;
  bool has_stratigraphic_unit(const uuid& id) const;

  const Fault<dimension>& fault(const uuid& id) const;
  const Horizon<dimension>& horizon(const uuid& id) const;
  const FaultBlock<dimension>& fault_block(const uuid& id) const;
  const StratigraphicUnit<dimension>& stratigraphic_unit(const uuid& id) const;

  ComponentRange<Fault<dimension>> faults() const;
  ComponentRange<Horizon<dimension>> horizons() const;
  ComponentRange<FaultBlock<dimension>> fault_blocks() const;
  ComponentRange<StratigraphicUnit<dimension>> stratigraphic_units() const;

  /// The components of an item, in the order they were added.
  ComponentRange<InterfaceComponent> fault_items(const Fault<dimension>& fault) const;
  ComponentRange<InterfaceComponent> horizon_items(const Horizon<dimension>& horizon) const;
  ComponentRange<RegionComponent> fault_block_items(const FaultBlock<dimension>& fault_block) const;
  ComponentRange<RegionComponent>
  stratigraphic_unit_items(const StratigraphicUnit<dimension>& unit) const;

protected:
  /// Makes the geology of this model a deep copy of that of `other`.
  void copy_geology_from(const GeologicalModel& other);

  /// The items an interface or a region component belongs to; the public classes name them
  /// after the components of their dimension.
  ComponentRange<Fault<dimension>> interface_faults(const uuid& component) const;
  ComponentRange<Horizon<dimension>> interface_horizons(const uuid& component) const;
  ComponentRange<FaultBlock<dimension>> region_fault_blocks(const uuid& component) const;
  ComponentRange<StratigraphicUnit<dimension>>
  region_stratigraphic_units(const uuid& component) const;

private:
  friend class GeologicalModelBuilder<dimension>;

  // Shared with the removal listener installed on the model part, which holds it weakly.
  std::shared_ptr<internal::GeologyData<dimension>> geology_;
};

} // namespace velta
