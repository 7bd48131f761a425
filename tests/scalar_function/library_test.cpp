/*
 * Checks that the implicit scalar function library initializes only once, however many threads
 * call initialize(), and that it also initializes the BrevanMesh library. It also pins down the
 * multi-grid step limit of ImplicitationParameters: its default value, how it copies, how it
 * prints and which strings its parser accepts.
 */
#include <velta/implicit/scalar_function/implicit_scalar_function_library.h>
#include <velta/implicit/scalar_function/implicitation_parameters.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>
#include <velta/mesh/brevan_mesh_library.h>

namespace velta {
namespace {

TEST(ImplicitScalarFunctionLibrary, InitializesOnceFromManyThreads) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([] { ImplicitScalarFunctionLibrary::initialize(); });
  }
  for (auto& thread : threads) thread.join();
  // A further call after all threads have joined must still leave both counts at one.
  ImplicitScalarFunctionLibrary::initialize();

  EXPECT_EQ(Library::nb_initializations("ImplicitScalarFunction"), 1u);
  EXPECT_EQ(Library::nb_initializations("BrevanMesh"), 1u);
  // The singleton registry is only queried while holding Singleton::lock().
  std::lock_guard<std::mutex> guard(Singleton::lock());
  EXPECT_NE(Singleton::instance(typeid(ImplicitScalarFunctionLibrary)), nullptr);
}

TEST(ImplicitationParameters, DefaultsAndCopy) {
  ImplicitationParameters parameters;
  EXPECT_EQ(parameters.max_nb_multi_grid_steps, 3);
  ImplicitationParameters other;
  other.max_nb_multi_grid_steps = 1;
  parameters = other;
  EXPECT_EQ(parameters.max_nb_multi_grid_steps, 1);
}

TEST(ImplicitationParameters, StepLimitIsPrintedAndReadAsANumber) {
  ImplicitationParameters parameters;
  EXPECT_EQ(to_string(parameters), "max_nb_multi_grid_steps=3");
  parameters.max_nb_multi_grid_steps = 10;
  EXPECT_EQ(to_string(parameters), "max_nb_multi_grid_steps=10");
  // Surrounding spaces are tolerated and 0 and 255 are both accepted, so the accepted range runs
  // from 0 to 255 inclusive.
  EXPECT_EQ(parse_max_nb_multi_grid_steps("3"), 3);
  EXPECT_EQ(parse_max_nb_multi_grid_steps(" 0 "), 0);
  EXPECT_EQ(parse_max_nb_multi_grid_steps("255"), 255);
  // The rejected inputs are an empty string, words, a negative number, one past 255, a fraction
  // and a number too large for any integer type.
  for (const char* bad : {"", "three", "-1", "256", "3.5", "99999999999999999999"}) {
    try {
      parse_max_nb_multi_grid_steps(bad);
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const BrevanDataException& error) {
      // rfind with position 0 returns 0 only when the message starts with the prefix, so every
      // rejection must name the parser.
      EXPECT_EQ(std::string(error.what()).rfind("[parse_max_nb_multi_grid_steps] ", 0), 0u)
          << error.what();
    }
  }
}

} // namespace
} // namespace velta
