#pragma once

#include <memory>
#include <string_view>

#include <velta/geosciences/cross_section.h>
#include <velta/model/section_builder.h>

namespace velta {

/// Changes a CrossSection: everything a SectionBuilder does, plus its geological items.
/// Arguments are checked first (BrevanDataException "[CrossSectionBuilder::<operation>]
/// ...", model unchanged). Removing an item leaves its components in the model.
class BREVAN_GEOSCIENCES_EXPLICIT_EXPORT CrossSectionBuilder : public SectionBuilder {
public:
  /// A builder of `model`, which must outlive it.
  explicit CrossSectionBuilder(CrossSection& model);
  ~CrossSectionBuilder();

  /// Adds an item with a new uuid and returns it, or under the given uuid (refused when the
  /// model already has a component or an item of that uuid).
  uuid add_fault();
  void add_fault(const uuid& id);
  uuid add_horizon();
  void add_horizon(const uuid& id);
  void add_horizon(const uuid& id, Horizon2D::CONTACT_TYPE contact_type);
  uuid add_fault_block();
  void add_fault_block(const uuid& id);
  uuid add_stratigraphic_unit();
  void add_stratigraphic_unit(const uuid& id);

  void set_fault_name(const uuid& id, std::string_view name);
  void set_horizon_name(const uuid& id, std::string_view name);
  void set_fault_block_name(const uuid& id, std::string_view name);
  void set_stratigraphic_unit_name(const uuid& id, std::string_view name);
  void set_fault_type(const uuid& id, Fault2D::FAULT_TYPE type);
  void set_horizon_contact_type(const uuid& id, Horizon2D::CONTACT_TYPE type);

  /// Puts a component in an item (once).
  void add_line_in_fault(const uuid& line, const uuid& fault);
  void add_line_in_horizon(const uuid& line, const uuid& horizon);
  void add_surface_in_fault_block(const uuid& surface, const uuid& fault_block);
  void add_surface_in_stratigraphic_unit(const uuid& surface, const uuid& unit);

  void remove_fault(const uuid& id);
  void remove_horizon(const uuid& id);
  void remove_fault_block(const uuid& id);
  void remove_stratigraphic_unit(const uuid& id);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace velta
