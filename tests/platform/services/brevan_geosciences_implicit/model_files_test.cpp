/*
 * Round-trips geological models of every kind through their save and load functions, and checks
 * the multiblock VTK export. Geology3D builds one 3D model rich enough for each 3D format, and
 * check_geology compares the explicit geology of whichever kind is loaded back. Each test writes
 * to a path unique to its fixture instance, overwriting it format after format, and the file is
 * deleted when the fixture is destroyed. Two further tests edit a saved file as text to corrupt
 * it, and parse the exported multiblock XML with a regular expression.
 */
#include <velta/geosciences_implicit/implicit_model_io.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/geosciences_explicit/geology_io.h>
#include <velta/geosciences_implicit/implicit_vtk_export.h>

#include "platform/services/brevan_model/component_ids.h"

namespace velta {
namespace {

class ModelFilesTest : public ::testing::Test {
protected:
  // Removing at destruction clears the file whichever test wrote it.
  ~ModelFilesTest() override { std::filesystem::remove(path_); }
  // A fresh uuid in the name keeps the paths of separate test instances from clashing in the
  // shared temporary folder.
  std::string path_{
      (std::filesystem::temp_directory_path() / ("model_files_" + uuid().string())).string()};
};

// A 3D stratigraphic model: one tetrahedron block in a unit, one horizon surface, a fault
// surface, a stack unit-horizon-unit and values on every block vertex.
struct Geology3D {
  StratigraphicModel model;
  uuid block, horizon_surface, fault_surface, horizon, fault, unit, top_unit;

  // The block over four points is the only boundary of the horizon surface; the fault surface gets
  // no boundary relationship.
  Geology3D() {
    StratigraphicModelBuilder builder(model);
    block = builder.add_block();
    auto mesh = TetrahedralSolidBuilder3D::create(builder.block_mesh(block));
    for (const auto& p : {Point3D{{0., 0., 0.}}, Point3D{{1., 0., 0.}}, Point3D{{0., 1., 0.}},
                          Point3D{{0., 0., 1.}}}) {
      mesh->create_point(p);
    }
    mesh->create_tetrahedron({0, 1, 2, 3});
    horizon_surface = builder.add_surface();
    fault_surface = builder.add_surface();
    builder.add_surface_block_boundary_relationship(horizon_surface, block);
    horizon = builder.add_horizon();
    builder.set_horizon_contact_type(horizon, Horizon3D::CONTACT_TYPE::topography);
    builder.add_surface_in_horizon(horizon_surface, horizon);
    fault = builder.add_fault();
    builder.set_fault_name(fault, "main fault");
    builder.set_fault_type(fault, Fault3D::FAULT_TYPE::reverse);
    builder.add_surface_in_fault(fault_surface, fault);
    unit = builder.add_stratigraphic_unit();
    builder.add_block_in_stratigraphic_unit(block, unit);
    for (index_t v = 0; v < 4; ++v) {
      // Values follow v: implicit value 0.5 * v, so vertex 3 holds 1.5, and location (v, -v), so
      // vertex 2 holds (2, -2); the load checks read those two vertices.
      builder.set_implicit_value(block, v, 0.5 * v);
      builder.set_stratigraphic_location(block, v, Point2D{{1. * v, -1. * v}});
    }
    builder.set_horizon_implicit_value(horizon, 1.0);
    HorizonsStack3D stack;
    HorizonsStackBuilder3D stack_builder(stack);
    // The stack reuses the model's horizon and unit uuids and adds top_unit, giving unit, horizon,
    // cover from bottom to top.
    stack_builder.add_horizon(horizon);
    stack_builder.add_stratigraphic_unit(unit);
    top_unit = stack_builder.add_stratigraphic_unit();
    stack_builder.set_stratigraphic_unit_name(top_unit, "cover");
    stack_builder.set_horizon_above(horizon, unit);
    stack_builder.set_horizon_under(horizon, top_unit);
    // The stack is moved in last, once every item it names exists in the model.
    builder.set_horizons_stack(std::move(stack));
  }

  // Templated so the same checks run on each loaded model type, which share these query names.
  template <typename Model>
  void check_geology(const Model& loaded) const {
    EXPECT_EQ(ids(loaded.horizon_items(loaded.horizon(horizon))),
              std::vector<uuid>{horizon_surface});
    EXPECT_EQ(loaded.horizon(horizon).contact_type(), Horizon3D::CONTACT_TYPE::topography);
    EXPECT_EQ(loaded.fault(fault).name(), std::optional<std::string_view>("main fault"));
    EXPECT_EQ(loaded.fault(fault).fault_type(), Fault3D::FAULT_TYPE::reverse);
    EXPECT_EQ(ids(loaded.stratigraphic_unit_items(loaded.stratigraphic_unit(unit))),
              std::vector<uuid>{block});
    // The horizon surface bounds only the one block, so one incidence must survive the round trip.
    EXPECT_EQ(loaded.nb_incidences(horizon_surface), 1u);
  }
};

TEST_F(ModelFilesTest, EveryThreeDimensionalKindRoundTrips) {
  const Geology3D source;
  {
    // Each block reuses path_, so every save overwrites the file left by the one before.
    save_structural_model(source.model, path_);
    source.check_geology(load_structural_model(path_));
  }
  {
    save_implicit_structural_model(source.model, path_);
    const auto loaded = load_implicit_structural_model(path_);
    source.check_geology(loaded);
    EXPECT_EQ(loaded.implicit_value(loaded.block(source.block), 3), 1.5);
    EXPECT_EQ(loaded.horizon_implicit_value(loaded.horizon(source.horizon)), 1.0);
    const auto& stack = loaded.horizons_stack();
    EXPECT_EQ(stack.under(source.horizon), source.unit);
    EXPECT_EQ(stack.above(source.horizon), source.top_unit);
    EXPECT_EQ(stack.stratigraphic_unit(source.top_unit).name(),
              std::optional<std::string_view>("cover"));
  }
  {
    save_stratigraphic_model(source.model, path_);
    const auto loaded = load_stratigraphic_model(path_);
    // Vertex 2's location was set to (2, -2) in Geology3D.
    EXPECT_EQ(loaded.stratigraphic_location(loaded.block(source.block), 2), (Point2D{{2., -2.}}));
    // A file of one kind is not read as another.
    EXPECT_THROW(load_implicit_structural_model(path_), BrevanDataException);
  }
}

TEST_F(ModelFilesTest, TwoDimensionalKindsRoundTrip) {
  StratigraphicSection section;
  StratigraphicSectionBuilder builder(section);
  const auto surface = builder.add_surface();
  auto mesh = TriangulatedSurfaceBuilder2D::create(builder.surface_mesh(surface));
  mesh->create_point(Point2D{{0., 0.}});
  mesh->create_point(Point2D{{1., 0.}});
  mesh->create_point(Point2D{{0., 1.}});
  mesh->create_triangle({0, 1, 2});
  const auto line = builder.add_line();
  const auto horizon = builder.add_horizon();
  builder.add_line_in_horizon(line, horizon);
  builder.set_horizon_implicit_value(horizon, -3.);
  builder.set_implicit_value(surface, 1, 7.);
  builder.set_stratigraphic_location(surface, 2, Point<1>{{4.}});

  save_cross_section(section, path_);
  EXPECT_EQ(ids(load_cross_section(path_).horizon_items(section.horizon(horizon))),
            std::vector<uuid>{line});
  save_implicit_cross_section(section, path_);
  const auto implicit = load_implicit_cross_section(path_);
  EXPECT_EQ(implicit.implicit_value(implicit.surface(surface), 1), 7.);
  // Vertex 1 got 7 while vertex 0 was never set, so vertex 0 must load back as NaN.
  EXPECT_TRUE(std::isnan(implicit.implicit_value(implicit.surface(surface), 0)));
  EXPECT_EQ(implicit.horizon_implicit_value(implicit.horizon(horizon)), -3.);
  save_stratigraphic_section(section, path_);
  const auto loaded = load_stratigraphic_section(path_);
  EXPECT_EQ(loaded.stratigraphic_location(loaded.surface(surface), 2).value(0), 4.);
}

TEST_F(ModelFilesTest, GeologyNamingMissingComponentsIsRefused) {
  const Geology3D source;
  save_structural_model(source.model, path_);
  std::ifstream in(path_);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The search for the fault surface's uuid starts at the text "faults 1", so the match found is
  // its entry there and not an earlier mention in the file.
  const auto faults = text.find("faults 1");
  ASSERT_NE(faults, std::string::npos);
  const auto member = text.find(source.fault_surface.string(), faults);
  ASSERT_NE(member, std::string::npos);
  // The 36 characters at that position are overwritten with a new uuid, so the fault now names a
  // component the model does not contain.
  text.replace(member, 36, uuid().string());
  std::ofstream(path_) << text;
  // Loading checks that grouped items exist and throws on the dangling one.
  EXPECT_THROW(load_structural_model(path_), BrevanDataException);
}

std::string file_text(const std::filesystem::path& path) {
  // Binary mode keeps the text byte for byte, with no line-ending translation.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(ModelFilesTest, MultiblockExportNamesComponentsItemsAndCarriesImplicitValues) {
  const Geology3D source;
  // path_ serves here as a folder, so the VTM file and the per-component files it names sit
  // together and are removed as one at the end.
  const auto folder = std::filesystem::path(path_);
  std::filesystem::create_directories(folder);
  const auto vtm = folder / "model.vtm";
  // The cast selects the ImplicitStructuralModel overload, and the checks below find the implicit
  // value attribute in the block file.
  save_vtm(static_cast<const ImplicitStructuralModel&>(source.model), vtm.string());

  // Parse the data sets back: one per component, each naming an existing file.
  const std::string xml = file_text(vtm);
  EXPECT_NE(xml.find("type=\"vtkMultiBlockDataSet\""), std::string::npos);
  // Groups: 1 name, 2 uuid, 3 component type, 4 optional items, 5 file name relative to the
  // folder.
  const std::regex data_set(
      R"re(<DataSet index="\d+" name="([^"]*)" uuid="([^"]*)" )re"
      R"re(component_type="([^"]*)"(?: items="([^"]*)")? file="([^"]*)"/>)re");
  // Each match holds iterators into xml, so xml must outlive by_uuid.
  std::map<std::string, std::smatch> by_uuid;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), data_set);
       it != std::sregex_iterator(); ++it) {
    by_uuid[(*it)[2].str()] = *it;
    EXPECT_TRUE(std::filesystem::exists(folder / (*it)[5].str())) << (*it)[5].str();
  }
  // The model has only two surfaces and one block, and each gets exactly one data set.
  ASSERT_EQ(by_uuid.size(), 3u); // two surfaces and one block
  const auto& horizon_surface = by_uuid.at(source.horizon_surface.string());
  EXPECT_EQ(horizon_surface[3].str(), "Surface");
  EXPECT_NE(horizon_surface[1].str().find("[Horizon "), std::string::npos);
  // The horizon's implicit value 1.0 appears in the name as isovalue 1.
  EXPECT_NE(horizon_surface[1].str().find("(isovalue 1)"), std::string::npos);
  // rfind at position 0 checks that the items attribute starts with the horizon's type and uuid.
  EXPECT_EQ(horizon_surface[4].str().rfind("Horizon:" + source.horizon.string(), 0), 0u);
  const auto& fault_surface = by_uuid.at(source.fault_surface.string());
  EXPECT_NE(fault_surface[1].str().find("[Fault main fault]"), std::string::npos);
  const auto& block = by_uuid.at(source.block.string());
  EXPECT_EQ(block[3].str(), "Block");
  EXPECT_NE(block[4].str().find("StratigraphicUnit:" + source.unit.string()), std::string::npos);
  const std::string block_file = file_text(folder / block[5].str());
  // The block file keeps all four tetrahedron vertices and the implicit value attribute.
  EXPECT_NE(block_file.find("NumberOfPoints=\"4\""), std::string::npos);
  EXPECT_NE(block_file.find(std::string(ImplicitStructuralModel::IMPLICIT_VALUE_ATTRIBUTE_NAME)),
            std::string::npos);

  // The same export to a .vtk name is refused.
  EXPECT_THROW(save_vtm(source.model, (folder / "model.vtk").string()), BrevanDataException);
  std::filesystem::remove_all(folder);
}

} // namespace
} // namespace velta
