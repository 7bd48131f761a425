// The same input must give the same bytes in every process. Hash maps are seeded per
// process (from load addresses), so anything written in their iteration order shows up
// only between processes: the test runs the computation in two child processes of this
// test program and compares what they wrote.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <velta/implicit/scalar_function/computer/scalar_function_driver.h>
#include <velta/implicit/scalar_function/data/data_constraints_manager.h>
#include <velta/implicit/scalar_function/grid/cut_solid_grid.h>
#include <velta/implicit/scalar_function/grid/cut_surface_grid.h>
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>

namespace velta {
namespace {

constexpr const char* OUTPUT_VARIABLE = "VELTA_REPRODUCIBILITY_OUTPUT";

template <typename Grid>
void write_node_values(const Grid& grid, const std::string& path) {
  std::ofstream file(path, std::ios::binary);
  for (index_t node = 0; node < grid.nb_value_nodes(); ++node) {
    const double value = grid.get_node_value(node);
    file.write(reinterpret_cast<const char*>(&value), sizeof value);
  }
}

// A folded surface sampled irregularly, with dips, in 3D; a section of it in 2D.
void compute_and_write(const std::string& path) {
  ImplicitScalarFunctionLibrary::initialize();
  {
    DataConstraintsManager<3> constraints;
    for (int i = 0; i < 60; ++i) {
      const double x = std::fmod(i * 0.618034, 1.);
      const double y = std::fmod(i * 0.414214, 1.);
      for (int layer = 0; layer < 3; ++layer) {
        const double z = 0.2 + 0.25 * layer + 0.08 * std::sin(6. * x) * std::cos(5. * y);
        constraints.add_data_point(Point3D{{x, y, z}}, layer, 1.);
      }
    }
    constraints.add_gradient_data(Point3D{{0.5, 0.5, 0.5}}, Vector3D{{0.1, 0., 4.}}, 1.);
    constraints.add_tangential_data(Point3D{{0.3, 0.6, 0.4}}, Vector3D{{1., 0., 0.1}}, 1.);
    internal::ScalarFunctionComputer3D computer{
        BoundingBox<3>{Point3D{{0., 0., 0.}}, Point3D{{1., 1., 1.}}}, constraints};
    ImplicitationParameters parameters;
    parameters.max_nb_multi_grid_steps = 2;
    computer.compute_scalar_function("f", 2., parameters);
    write_node_values(computer.grid_with_results(), path + ".3d");
  }
  {
    DataConstraintsManager<2> constraints;
    for (int i = 0; i < 40; ++i) {
      const double x = std::fmod(i * 0.618034, 1.);
      for (int layer = 0; layer < 3; ++layer) {
        constraints.add_data_point(Point2D{{x, 0.2 + 0.25 * layer + 0.08 * std::sin(6. * x)}},
                                   layer, 1.);
      }
    }
    internal::ScalarFunctionComputer2D computer{
        BoundingBox<2>{Point2D{{0., 0.}}, Point2D{{1., 1.}}}, constraints};
    ImplicitationParameters parameters;
    parameters.max_nb_multi_grid_steps = 3;
    computer.compute_scalar_function("f", 2., parameters);
    write_node_values(computer.grid_with_results(), path + ".2d");
  }
}

std::vector<char> file_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Run by the child processes only: it computes and writes when the variable names a file.
TEST(ReproducibilityChild, ComputesAndWrites) {
  const char* path = std::getenv(OUTPUT_VARIABLE);
  if (path == nullptr) {
    GTEST_SKIP() << "only run as a child process of the reproducibility test";
  }
  compute_and_write(path);
}

TEST(Reproducibility, TwoProcessesWriteIdenticalBytes) {
  const std::string base = testing::TempDir() + "velta_reproducibility_" +
                           std::to_string(static_cast<long long>(::getpid()));
  std::vector<char> program(4096, '\0');
  ASSERT_GT(::readlink("/proc/self/exe", program.data(), program.size() - 1), 0);
  for (const char* run : {"a", "b"}) {
    const std::string command = std::string(OUTPUT_VARIABLE) + "=" + base + run + " '" +
                                program.data() +
                                "' --gtest_filter=ReproducibilityChild.* > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  for (const char* dimension : {".3d", ".2d"}) {
    const auto first = file_bytes(base + "a" + dimension);
    const auto second = file_bytes(base + "b" + dimension);
    ASSERT_FALSE(first.empty()) << dimension;
    EXPECT_TRUE(first == second) << "the two processes computed different " << dimension
                                 << " values";
    std::remove((base + "a" + dimension).c_str());
    std::remove((base + "b" + dimension).c_str());
  }
}

} // namespace
} // namespace velta
