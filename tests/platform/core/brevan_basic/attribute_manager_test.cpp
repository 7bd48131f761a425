/*
 * Tests AttributeManager, which keeps named, typed attributes all sized to its element count.
 * Creating under an existing name returns the same shared attribute, while a different storage
 * type under that name is refused with a fixed message. Resizing and element deletion reshape
 * every attribute, and deleted attributes stay usable through their handles. import copies values
 * through an element mapping and rejects bad mappings or type clashes without changing the target.
 */
#include <velta/basic/attribute_manager.h>

#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

namespace velta {
namespace {

class AttributeManagerTest : public ::testing::Test {
protected:
  // Every test starts with five elements.
  AttributeManagerTest() { manager_.resize(5); }

  // Copies an attribute's values in element order for whole-vector comparison.
  template <typename T>
  static std::vector<T> values(const ReadOnlyAttribute<T>& attribute) {
    std::vector<T> result;
    for (index_t i = 0; i < attribute.size(); ++i) result.push_back(attribute.value(i));
    return result;
  }

  AttributeManager manager_;
};

TEST_F(AttributeManagerTest, CreatedAttributeHoldsTheDefaultForEveryElement) {
  auto heights = manager_.find_or_create_attribute<VariableAttribute, double>(
      "height", 1.5, AttributeProperties{true, true, false});
  EXPECT_EQ(heights->name(), "height");
  EXPECT_EQ(values(*heights), std::vector<double>(5, 1.5));
  EXPECT_TRUE(heights->properties().assignable);
  EXPECT_TRUE(heights->properties().interpolable);
  EXPECT_FALSE(heights->properties().transferable);
  EXPECT_TRUE(manager_.attribute_exists("height"));
  EXPECT_FALSE(manager_.attribute_exists("depth"));
}

TEST_F(AttributeManagerTest, FindingAgainSharesTheValues) {
  auto created = manager_.find_or_create_attribute<VariableAttribute, int>("id", 0);
  created->set_value(3, 7);
  // The found attribute keeps its first default 0; the 99 passed here is ignored.
  auto again = manager_.find_or_create_attribute<VariableAttribute, int>("id", 99);
  EXPECT_EQ(again, created);
  EXPECT_EQ(again->default_value(), 0);
  EXPECT_EQ(manager_.find_attribute<int>("id")->value(3), 7);
}

TEST_F(AttributeManagerTest, OtherStorageUnderTheSameNameIsRefused) {
  auto ids = manager_.find_or_create_attribute<VariableAttribute, int>("id", 4);
  try {
    manager_.find_or_create_attribute<VariableAttribute, double>("id", 0.);
    FAIL() << "no exception";
  } catch (const BrevanException& error) {
    EXPECT_EQ(std::string(error.what()),
              "[AttributeManager::find_or_create_attribute] Do not instantiate an attribute if an "
              "instantiated attribute of the same name with different storage already exists.");
  }
  // The refused call left the int attribute in place.
  EXPECT_EQ(manager_.find_attribute<int>("id"), ids);
}

TEST_F(AttributeManagerTest, MissingOrMistypedAttributeIsNotFound) {
  manager_.find_or_create_attribute<VariableAttribute, int>("id", 4);
  // A missing name and an existing name of another type give the same message.
  for (const std::string name : {"nothing", "id"}) {
    try {
      manager_.find_attribute<float>(name);
      ADD_FAILURE() << "no exception for " << name;
    } catch (const BrevanException& error) {
      EXPECT_EQ(std::string(error.what()),
                "[AttributeManager::find_attribute] Could not find attribute '" + name +
                    "'. You have to create an attribute before using it. See "
                    "find_or_create_attribute method and derived classes of ReadOnlyAttribute.");
    }
  }
}

TEST_F(AttributeManagerTest, StorageFollowsResizeAndDeletion) {
  auto ids = manager_.find_or_create_attribute<VariableAttribute, int>("id", -1);
  auto flags = manager_.find_or_create_attribute<VariableAttribute, bool>("flag", false);
  for (index_t i = 0; i < 5; ++i) {
    ids->set_value(i, int(i));
    flags->set_value(i, i % 2 == 1);
  }

  // Elements 0 and 2 go, leaving ids 1, 3 and 4 with flags true, true and false.
  manager_.delete_elements({true, false, true, false, false});
  EXPECT_EQ(manager_.nb_elements(), 3u);
  EXPECT_EQ(values(*ids), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(values(*flags), (std::vector<bool>{true, true, false}));

  // Growing fills new slots with each attribute's default.
  manager_.resize(5);
  EXPECT_EQ(values(*ids), (std::vector<int>{1, 3, 4, -1, -1}));
  EXPECT_EQ(values(*flags), (std::vector<bool>{true, true, false, false, false}));

  manager_.resize(1);
  EXPECT_EQ(values(*ids), std::vector<int>{1});
  // An attribute created after a shrink takes the current size, 1.
  auto late = manager_.find_or_create_attribute<VariableAttribute, double>("late", 2.);
  EXPECT_EQ(late->size(), 1u);
}

TEST_F(AttributeManagerTest, TypesAndNames) {
  manager_.find_or_create_attribute<VariableAttribute, double>("b", 0.);
  manager_.find_or_create_attribute<VariableAttribute, bool>("a", false);
  EXPECT_EQ(manager_.attribute_type("b"), typeid(double).name());
  EXPECT_EQ(manager_.attribute_type("a"), typeid(bool).name());
  EXPECT_THROW(manager_.attribute_type("c"), BrevanException);
  // Names come back in creation order, not sorted.
  EXPECT_EQ(manager_.attribute_names(), (std::vector<std::string_view>{"b", "a"}));
  // Unlike attribute_type, a missing name gives null here instead of throwing.
  EXPECT_NE(manager_.find_generic_attribute("a"), nullptr);
  EXPECT_EQ(manager_.find_generic_attribute("c"), nullptr);
}

TEST_F(AttributeManagerTest, DeletedAttributeHandlesStayValid) {
  auto ids = manager_.find_or_create_attribute<VariableAttribute, int>("id", 0);
  ids->set_value(2, 42);
  manager_.delete_attribute("id");
  // Deleting an unknown name does not throw.
  manager_.delete_attribute("never existed");

  EXPECT_FALSE(manager_.attribute_exists("id"));
  // The handle still owns its values after the manager drops the attribute.
  EXPECT_EQ(ids->value(2), 42);
  ids->set_value(2, 43);
  EXPECT_EQ(ids->value(2), 43);

  // Once the old one is gone, the name can be reused with another type, starting from the new
  // default.
  auto recreated = manager_.find_or_create_attribute<VariableAttribute, double>("id", 0.5);
  EXPECT_EQ(recreated->value(2), 0.5);
}

TEST_F(AttributeManagerTest, ImportCopiesValuesThroughTheMappingAndKeepsUnmappedOnes) {
  auto heights = manager_.find_or_create_attribute<VariableAttribute, double>(
      "height", -1.0, AttributeProperties{false, true, true});
  auto flags = manager_.find_or_create_attribute<VariableAttribute, bool>("flag", false);
  for (index_t i = 0; i < 5; ++i) {
    heights->set_value(i, 10.0 * i);
    flags->set_value(i, i % 2 == 1);
  }
  AttributeManager target;
  target.resize(3);
  auto kept = target.find_or_create_attribute<VariableAttribute, double>("height", 7.0);
  kept->set_value(2, 99.0);
  constexpr index_t none = static_cast<index_t>(-1);
  // Source element i goes to target element mapping[i], and none skips it. Source 1 (height 10)
  // lands at 0 and source 3 (height 30) at 1. Target 2 gets nothing: height keeps 99, and the new
  // flag takes its default false.
  target.import(manager_, {none, 0, none, 1, none});

  EXPECT_EQ(values(*target.find_attribute<double>("height")),
            (std::vector<double>{10.0, 30.0, 99.0}));
  const auto imported_flags = target.find_attribute<bool>("flag");
  EXPECT_EQ(values(*imported_flags), (std::vector<bool>{true, true, false}));
  // The imported attribute takes the source's default.
  EXPECT_FALSE(imported_flags->default_value());

  // The copy is independent of the source.
  heights->set_value(1, -5.0);
  EXPECT_EQ(target.find_attribute<double>("height")->value(0), 10.0);
}

TEST_F(AttributeManagerTest, ImportRefusesBadMappingsAndTypeClashesWithoutChangingTheTarget) {
  manager_.find_or_create_attribute<VariableAttribute, double>("height", 0.0);
  AttributeManager target;
  target.resize(2);
  target.find_or_create_attribute<VariableAttribute, int>("other", 3);
  // The mapping has 2 entries for 5 source elements.
  EXPECT_THROW(target.import(manager_, {0, 1}), BrevanDataException);
  // This mapping names element 2 of a two-element target and repeats 0.
  EXPECT_THROW(target.import(manager_, {0, 1, 2, 0, 0}), BrevanDataException);
  target.find_or_create_attribute<VariableAttribute, int>("height", 0);
  // height is double in the source but int in the target.
  EXPECT_THROW(target.copy(manager_), BrevanDataException);
  // The failed calls added no attribute: only other and height remain.
  EXPECT_EQ(target.attribute_names().size(), 2u);
}

} // namespace
} // namespace velta
