/*
 * Checks that starting the implicit-workflows library brings up each outside library it depends on
 * exactly once and in a fixed order, and that it registers singletons. The first test reads the
 * recorded start-up order and finds each expected name's position with the helper. A name that is
 * not found gets the order's size, so comparing against that size catches a library that was never
 * started.
 */
#include <velta/implicit/workflows/implicit_workflows_library.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velta {
namespace {

// Position of each name in the recorded start-up order (the list's size when absent).
std::vector<std::size_t> positions(const std::vector<std::string>& order,
                                   const std::vector<std::string>& names) {
  std::vector<std::size_t> result;
  for (const auto& name : names) {
    // std::find returns end() for an absent name, so the difference is then order.size().
    result.push_back(
        static_cast<std::size_t>(std::find(order.begin(), order.end(), name) - order.begin()));
  }
  return result;
}

TEST(ImplicitWorkflowsLibraryTest, StartsTheOutsideLibrariesOnceInTheFixedOrder) {
  const std::vector<std::string> expected{
      "BrevanModel",           "GeosciencesImplicit",  "CommonCore",
      "ConversionModel",       "ExplicitCommon",       "ExplicitBRep",
      "ImplicitExplicitation", "ImplicitImplicitation"};
  // Zero only if nothing in this process started the library before, so this test relies on no
  // earlier start-up.
  EXPECT_EQ(Library::nb_initializations("ImplicitWorkflows"), 0u);

  // Called twice so that the counts of one checked below also show repeated calls start nothing
  // again.
  ImplicitWorkflowsLibrary::initialize();
  ImplicitWorkflowsLibrary::initialize();

  const auto order = Library::initialization_order();
  const auto found = positions(order, expected);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_LT(found[i], order.size()) << expected[i] << " was not started";
    if (i > 0) {
      EXPECT_LT(found[i - 1], found[i]) << expected[i - 1] << " / " << expected[i];
    }
  }
  // The library itself is recorded first, ahead of every library it starts.
  EXPECT_EQ(order.front(), "ImplicitWorkflows");
  for (const auto& name : expected) {
    EXPECT_EQ(Library::nb_initializations(name), 1u) << name;
    EXPECT_EQ(std::count(order.begin(), order.end(), name), 1) << name;
  }
  EXPECT_EQ(Library::nb_initializations("ImplicitWorkflows"), 1u);
  // The scalar-function library has its own start-up, not run from here.
  EXPECT_EQ(Library::nb_initializations("ImplicitScalarFunction"), 0u);
}

TEST(ImplicitWorkflowsLibraryTest, CommonCoreIsRegisteredAsASingleton) {
  ImplicitWorkflowsLibrary::initialize();
  // The singleton registry's lock is held while its instances are queried, and released when the
  // guard leaves scope.
  std::lock_guard<std::mutex> guard(Singleton::lock());
  EXPECT_NE(Singleton::instance(typeid(CommonCoreLibrary)), nullptr);
  EXPECT_NE(Singleton::instance(typeid(ImplicitWorkflowsLibrary)), nullptr);
}

} // namespace
} // namespace velta
