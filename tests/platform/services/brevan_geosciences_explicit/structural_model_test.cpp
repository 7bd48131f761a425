/*
 * Checks the geology layer a StructuralModel adds over a BRep: faults, horizons, stratigraphic
 * units and fault blocks that group surfaces or blocks by uuid. The fixture first builds the BRep
 * topology with BRepBuilder, then moves it into the model and adds the geological items with
 * StructuralModelBuilder. The tests cover item queries in both directions, removals through either
 * builder dropping the matching items, clones and sliced-out BRep parts staying apart from the
 * original geology, and refusal of uuids of the wrong kind. A last test repeats the grouping on a
 * 2D CrossSection.
 */
#include <velta/geosciences_explicit/structural_model.h>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/geosciences_explicit/cross_section.h>
#include <velta/geosciences_explicit/cross_section_builder.h>
#include <velta/geosciences_explicit/structural_model_builder.h>

#include "platform/services/brevan_model/component_ids.h"

namespace velta {
namespace {

// Two blocks separated by a horizon surface; a fault surface inside the lower block.
class StructuralModelTest : public ::testing::Test {
protected:
  // Components must exist before geology can name them, so the BRep is filled first and only then
  // handed to the model; lower_ gets the contact as a boundary and the fault surface as an
  // internal surface.
  StructuralModelTest() {
    BRep brep;
    BRepBuilder builder(brep);
    lower_ = builder.add_block();
    upper_ = builder.add_block();
    contact_ = builder.add_surface();
    fault_surface_ = builder.add_surface();
    builder.add_surface_block_boundary_relationship(contact_, lower_);
    builder.add_surface_block_boundary_relationship(contact_, upper_);
    builder.add_surface_block_internal_relationship(fault_surface_, lower_);
    model_ = StructuralModel(std::move(brep));

    StructuralModelBuilder geology(model_);
    horizon_ = geology.add_horizon();
    geology.set_horizon_contact_type(horizon_, Horizon3D::CONTACT_TYPE::non_conformal);
    geology.set_horizon_name(horizon_, "top_jurassic");
    geology.add_surface_in_horizon(contact_, horizon_);
    // Unlike the other adders, add_fault is given the uuid already held in fault_, so the fault is
    // registered under that id instead of returning a new one.
    geology.add_fault(fault_);
    geology.add_surface_in_fault(fault_surface_, fault_);
    // Units are made in block order, so units_[0] holds lower_ and units_[1] holds upper_; later
    // tests index units_ on that basis.
    for (const auto& block : {lower_, upper_}) {
      units_.push_back(geology.add_stratigraphic_unit());
      geology.add_block_in_stratigraphic_unit(block, units_.back());
    }
    fault_block_ = geology.add_fault_block();
    geology.add_block_in_fault_block(lower_, fault_block_);
    geology.add_block_in_fault_block(upper_, fault_block_);
  }

  StructuralModel model_;
  uuid lower_, upper_, contact_, fault_surface_, horizon_, fault_, fault_block_;
  std::vector<uuid> units_;
};

TEST_F(StructuralModelTest, ItemsGroupComponentsAndAreFoundByUuid) {
  EXPECT_TRUE(model_.has_fault(fault_));
  EXPECT_EQ(ids(model_.fault_items(model_.fault(fault_))), std::vector<uuid>{fault_surface_});
  const auto& horizon = model_.horizon(horizon_);
  EXPECT_EQ(horizon.contact_type(), Horizon3D::CONTACT_TYPE::non_conformal);
  EXPECT_EQ(horizon.name(), std::optional<std::string_view>("top_jurassic"));
  EXPECT_EQ(horizon.component_id().type(), horizon_type());
  EXPECT_EQ(ids(model_.horizon_items(horizon)), std::vector<uuid>{contact_});
  // The result is compared with units_ as an ordered vector, so units must be listed in the order
  // they were added.
  EXPECT_EQ(ids(model_.stratigraphic_units()), units_);
  EXPECT_EQ(ids(model_.fault_block_items(model_.fault_block(fault_block_))),
            (std::vector<uuid>{lower_, upper_}));
  EXPECT_EQ(ids(model_.block_stratigraphic_units(upper_)), std::vector<uuid>{units_[1]});
  EXPECT_EQ(ids(model_.surface_horizons(contact_)), std::vector<uuid>{horizon_});
  EXPECT_EQ(model_.nb_incidences(contact_), 2u); // the BRep part is intact
  // Asking for a fault by a horizon's uuid throws instead of returning an item of the wrong kind.
  EXPECT_THROW(model_.fault(horizon_), BrevanDataException);
}

TEST_F(StructuralModelTest, RemovedComponentsLeaveTheirItemsWhicheverBuilderRemovesThem) {
  // Moving the model first also covers that the geology still follows removals after a move.
  StructuralModel moved = std::move(model_);
  BRepBuilder plain(moved);
  // The surface is removed through a plain BRepBuilder that knows nothing of horizons, yet the
  // horizon loses it in both directions.
  plain.remove_surface(contact_);
  EXPECT_TRUE(moved.horizon_items(moved.horizon(horizon_)).empty());
  EXPECT_TRUE(moved.surface_horizons(contact_).empty());

  StructuralModelBuilder builder(moved);
  builder.remove_block(lower_);
  EXPECT_EQ(ids(moved.fault_block_items(moved.fault_block(fault_block_))),
            std::vector<uuid>{upper_});
  // Removing a unit drops the unit and its membership links but keeps the block it grouped.
  builder.remove_stratigraphic_unit(units_[1]);
  EXPECT_FALSE(moved.has_stratigraphic_unit(units_[1]));
  EXPECT_TRUE(moved.has_block(upper_));
  EXPECT_TRUE(moved.block_stratigraphic_units(upper_).empty());
}

TEST_F(StructuralModelTest, AModelTakenBackAsAPlainBRepOutlivesItsGeology) {
  BRep plain;
  {
    StructuralModel temporary = model_.clone();
    // Only the BRep base is moved out; temporary, with its geology, is destroyed at the closing
    // brace, so plain must work alone afterwards.
    plain = std::move(static_cast<BRep&>(temporary));
  }
  // The geology is gone; removing a component must not reach it.
  BRepBuilder(plain).remove_surface(contact_);
  EXPECT_FALSE(plain.has_surface(contact_));
  EXPECT_EQ(plain.nb_blocks(), 2u);
}

TEST_F(StructuralModelTest, CloneCopiesTheGeologyIndependently) {
  StructuralModel copy = model_.clone();
  // Edits go to the copy only; the checks below show model_ still holds the fault surface and no
  // fault name.
  StructuralModelBuilder(copy).remove_surface(fault_surface_);
  StructuralModelBuilder(copy).set_fault_name(fault_, "renamed");
  EXPECT_TRUE(copy.fault_items(copy.fault(fault_)).empty());
  EXPECT_EQ(ids(model_.fault_items(model_.fault(fault_))), std::vector<uuid>{fault_surface_});
  EXPECT_FALSE(model_.fault(fault_).name());
  EXPECT_EQ(copy.horizon(horizon_).contact_type(), Horizon3D::CONTACT_TYPE::non_conformal);
  EXPECT_EQ(ids(copy.stratigraphic_unit_items(copy.stratigraphic_unit(units_[0]))),
            std::vector<uuid>{lower_});
}

TEST_F(StructuralModelTest, BadItemsAreRefused) {
  StructuralModelBuilder builder(model_);
  EXPECT_THROW(builder.add_fault(contact_), BrevanDataException); // a surface's uuid
  EXPECT_THROW(builder.add_horizon(fault_), BrevanDataException); // a fault's uuid
  // lower_ is a block, not a surface, so it cannot join a fault; likewise horizon_ is not a
  // stratigraphic unit.
  EXPECT_THROW(builder.add_surface_in_fault(lower_, fault_), BrevanDataException);
  EXPECT_THROW(builder.add_block_in_stratigraphic_unit(lower_, horizon_), BrevanDataException);
  // The refused calls add nothing: the counts stay at the fixture's single fault and horizon.
  EXPECT_EQ(model_.nb_faults(), 1u);
  EXPECT_EQ(model_.nb_horizons(), 1u);
}

TEST(CrossSectionTest, ItemsGroupLinesAndSurfaces) {
  Section section;
  SectionBuilder section_builder(section);
  const auto line = section_builder.add_line();
  const auto surface = section_builder.add_surface();
  // The 2D section is moved into the cross section before its geology is built, as with the 3D
  // model.
  CrossSection cross_section(std::move(section));
  CrossSectionBuilder builder(cross_section);
  const auto fault = builder.add_fault();
  builder.add_line_in_fault(line, fault);
  const auto unit = builder.add_stratigraphic_unit();
  builder.add_surface_in_stratigraphic_unit(surface, unit);
  // A fault's uuid is not accepted where a horizon is expected.
  EXPECT_THROW(builder.add_line_in_horizon(line, fault), BrevanDataException);
  EXPECT_EQ(ids(cross_section.fault_items(cross_section.fault(fault))), std::vector<uuid>{line});
  EXPECT_EQ(ids(cross_section.surface_stratigraphic_units(surface)), std::vector<uuid>{unit});
  // Removing the line also empties the fault that grouped it.
  builder.remove_line(line);
  EXPECT_TRUE(cross_section.fault_items(cross_section.fault(fault)).empty());
}

} // namespace
} // namespace velta
