/*
 * Checks that two calls to BrevanMeshLibrary::initialize count as one start-up under the name
 * "BrevanMesh".
 */
#include <velta/mesh/brevan_mesh_library.h>

#include <gtest/gtest.h>

namespace velta {
namespace {

TEST(BrevanMeshLibraryTest, StartsUpOnce) {
  BrevanMeshLibrary::initialize();
  BrevanMeshLibrary::initialize();
  EXPECT_EQ(Library::nb_initializations("BrevanMesh"), 1u);
}

} // namespace
} // namespace velta
