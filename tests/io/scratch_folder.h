/*
 * Gives each test its own folder under the system temporary folder, named from the running gtest
 * suite, the test name and the process id. Construction wipes and recreates it, and destruction
 * removes it recursively with errors ignored. Copying is deleted, so one object owns the removal.
 */
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include <gtest/gtest.h>

namespace velta::test {

/// A folder of its own for the running test, in the temporary folder, removed afterwards.
class ScratchFolder {
public:
  ScratchFolder() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("velta-" + std::string(test->test_suite_name()) + "-" + test->name() + "-" +
             std::to_string(::getpid()));
    // Clears leftovers from an earlier run of the same test in the same process id before
    // recreating the folder.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

} // namespace velta::test
