#pragma once

#include <string_view>
#include <type_traits>

#include <velta/geosciences_explicit/geological_model.h>
#include <velta/model/brep_builder.h>
#include <velta/model/section_builder.h>

namespace velta {

/// What StructuralModelBuilder (3D) and CrossSectionBuilder (2D) share: everything the
/// model builder (BRepBuilder or SectionBuilder) does, plus the geological items of a
/// GeologicalModel. Arguments are checked first (BrevanDataException
/// "[StructuralModelBuilder::<operation>] ..." or "[CrossSectionBuilder::<operation>] ...",
/// model unchanged). Removing an item leaves its components in the model.
template <index_t dimension>
class BREVAN_GEOSCIENCES_EXPLICIT_EXPORT GeologicalModelBuilder
    : public std::conditional_t<dimension == 3, BRepBuilder, SectionBuilder> {
public:
  /// The builder of the model without geology: BRepBuilder in 3D, SectionBuilder in 2D.
  using ModelBuilder = std::conditional_t<dimension == 3, BRepBuilder, SectionBuilder>;

  /// A builder of `model`, which must outlive it.
  explicit GeologicalModelBuilder(GeologicalModel<dimension>& model);
  ~GeologicalModelBuilder();

  /// Adds an item with a new uuid and returns it, or under the given uuid (refused when the
  /// model already has a component or an item of that uuid).
  uuid add_fault();
  void add_fault(const uuid& id);
  uuid add_horizon();
  void add_horizon(const uuid& id);
  void add_horizon(const uuid& id, typename Horizon<dimension>::CONTACT_TYPE contact_type);
  uuid add_fault_block();
  void add_fault_block(const uuid& id);
  uuid add_stratigraphic_unit();
  void add_stratigraphic_unit(const uuid& id);

  void set_fault_name(const uuid& id, std::string_view name);
  void set_horizon_name(const uuid& id, std::string_view name);
  void set_fault_block_name(const uuid& id, std::string_view name);
  void set_stratigraphic_unit_name(const uuid& id, std::string_view name);
  void set_fault_type(const uuid& id, typename Fault<dimension>::FAULT_TYPE type);
  void set_horizon_contact_type(const uuid& id, typename Horizon<dimension>::CONTACT_TYPE type);

  void remove_fault(const uuid& id);
  void remove_horizon(const uuid& id);
  void remove_fault_block(const uuid& id);
  void remove_stratigraphic_unit(const uuid& id);

protected:
  /// Put an interface component (surface in 3D, line in 2D) in a fault or a horizon, or a
  /// region component (block in 3D, surface in 2D) in a fault block or a stratigraphic
  /// unit, once; `function` names the public operation in messages.
  void add_interface_in_fault(const uuid& component, const uuid& fault, std::string_view function);
  void add_interface_in_horizon(const uuid& component, const uuid& horizon,
                                std::string_view function);
  void add_region_in_fault_block(const uuid& component, const uuid& fault_block,
                                 std::string_view function);
  void add_region_in_stratigraphic_unit(const uuid& component, const uuid& unit,
                                        std::string_view function);

private:
  GeologicalModel<dimension>& model_;
  internal::GeologyData<dimension>& geology_;
};

} // namespace velta
