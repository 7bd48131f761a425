#include <velta/model/model_vtk_export.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>

#include "two_blocks_model.h"

namespace velta {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::recursive_directory_iterator{folder}) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ModelVtmTest : public BRepTest {
protected:
  ModelVtmTest() {
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  ~ModelVtmTest() override { fs::remove_all(root_); }

  fs::path root_{fs::temp_directory_path() /
                 ("velta_vtm_" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))};
};

// A failure anywhere in the set leaves neither a .vtm without its components nor components
// without their .vtm: a failure while the component files are being written (the item lookup
// gives up after a few components), a component file that cannot be moved into place (a
// folder holds its name), and a folder that cannot be made (a file holds its name).
TEST_F(ModelVtmTest, AFailedSaveLeavesNoFile) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> prepare;
    std::function<fs::path(const fs::path&)> vtm;
    std::vector<std::string> left; // what the case itself put there, and nothing else
  };
  const auto block_file = "Block_" + blocks_[1].string() + ".vtu";
  const auto in_root = [](const fs::path& root) { return root / "model.vtm"; };
  const std::vector<Case> cases{
      {"items_fail_midway", [](const fs::path&) {}, in_root, {}},
      {"component_name_taken",
       [&](const fs::path& root) { fs::create_directories(root / "model" / block_file / "x"); },
       in_root,
       {"model", "model/" + block_file, "model/" + block_file + "/x"}},
      {"folder_name_taken",
       [](const fs::path& root) { std::ofstream{root / "model"} << "x"; },
       in_root,
       {"model"}},
      {"path_through_a_file",
       [](const fs::path& root) { std::ofstream{root / "file"} << "x"; },
       [](const fs::path& root) { return root / "file" / "model.vtm"; },
       {"file"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove_all(root_);
    fs::create_directories(root_);
    test.prepare(root_);
    int nb_looked_up = 0;
    internal::VtmItems items = [&](const uuid&) {
      if (test.name == "items_fail_midway" && ++nb_looked_up == 5) {
        throw BrevanException("[items] gave up");
      }
      return std::vector<internal::VtmItem>{};
    };
    const auto vtm = test.vtm(root_).string();
    try {
      internal::save_vtm(model_, vtm, items);
      ADD_FAILURE() << "saved";
    } catch (const BrevanDataException& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind("[save_vtm]", 0), 0u) << message;
      EXPECT_NE(message.find(vtm), std::string::npos) << message;
    }
    EXPECT_EQ(entries(root_), test.left);
  }
  // Nothing else in the way: the whole set is written.
  fs::remove_all(root_);
  fs::create_directories(root_);
  save_vtm(model_, (root_ / "model.vtm").string());
  EXPECT_TRUE(fs::exists(root_ / "model" / block_file));
  EXPECT_EQ(entries(root_ / "model").size(),
            model_.nb_corners() + model_.nb_lines() + model_.nb_surfaces() + model_.nb_blocks());
}

} // namespace
} // namespace velta
