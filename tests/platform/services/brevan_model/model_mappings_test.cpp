/*
 * Tests the tables that map input component uuids to output uuids per component type. Repeated
 * pairs are stored once, and both directions list in mapping order. Erasing an input removes its
 * pairs both ways. Lookups of absent types or uuids throw the hash map's out_of_range.
 */
#include <velta/model/model_mappings.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace velta {
namespace {

// Requires the lookup to throw out_of_range carrying the hash map's own message, so the error
// reaches callers unwrapped.
void expect_missing_key(const std::function<void()>& lookup) {
  try {
    lookup();
    FAIL() << "no error";
  } catch (const std::out_of_range& error) {
    EXPECT_EQ(std::string(error.what()), "absl::container_internal::raw_hash_map<>::at");
  }
}

TEST(ModelMappingsTest, ComponentMappingsAnswerBothWaysInMappingOrder) {
  BRepMappings mappings;
  const uuid input_a, input_b, out_1, out_2, out_3;
  auto& surfaces = mappings.mapping(surface_type());
  surfaces.map(input_a, out_1);
  surfaces.map(input_a, out_2);
  surfaces.map(input_a, out_1); // kept once
  surfaces.map(input_b, out_2);
  // An input mapped to nothing still counts, which makes nb_inputs three.
  surfaces.map_to_nothing(uuid{});

  const BRepMappings& read = mappings;
  EXPECT_EQ(read.at("Surface").in2out(input_a), (std::vector<uuid>{out_1, out_2}));
  EXPECT_EQ(read.at(surface_type()).out2in(out_2), (std::vector<uuid>{input_a, input_b}));
  EXPECT_EQ(read.at("Surface").nb_inputs(), 3u);
  EXPECT_EQ(read.at("Surface").outputs(), (std::vector<uuid>{out_1, out_2}));
  EXPECT_FALSE(read.at("Surface").has_mapping_output(out_3));

  // out_1 loses its only input; out_2 keeps input_b.
  surfaces.erase_input(input_a);
  EXPECT_FALSE(surfaces.has_mapping_output(out_1));
  EXPECT_EQ(surfaces.out2in(out_2), std::vector<uuid>{input_b});
  EXPECT_EQ(mappings.mapping_types(), std::vector<ComponentType>{surface_type()});
}

TEST(ModelMappingsTest, MissingKeysFailLikeTheHashMaps) {
  BRepMappings mappings;
  mappings.mapping(block_type()).map(uuid{}, uuid{});
  const uuid unknown;
  expect_missing_key([&] { mappings.at("Corner"); });
  expect_missing_key([&] { mappings.at(block_type()).in2out(unknown); });
  expect_missing_key([&] { mappings.at(block_type()).out2in(unknown); });

  SectionMappings section;
  const MeshVertex input(uuid{}, 3), output(uuid{}, 0);
  section.mesh_vertices().map(input, output);
  EXPECT_EQ(section.mesh_vertices().out2in(output), std::vector<MeshVertex>{input});
  EXPECT_TRUE(section.mesh_vertices().has_mapping_input(input));
  // input is only a mapping input, so looking it up as an output throws.
  expect_missing_key([&] { section.mesh_vertices().out2in(input); });
}

} // namespace
} // namespace velta
