#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>

namespace velta::test {

/// A fresh temporary directory per test, removed afterwards.
class TempDirectory {
public:
  TempDirectory() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("velta-io-" + std::string(test->test_suite_name()) + "-" + test->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDirectory() { std::filesystem::remove_all(path_); }
  /// Path of a file in the directory.
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  /// Writes a file in the directory and returns its path.
  std::string write(const std::string& name, const std::string& content) const {
    const auto path = file(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

private:
  std::filesystem::path path_;
};

inline std::string file_content(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// Runs `read` and returns the message of the BrevanDataException it must throw.
inline std::string data_error_of(const std::function<void()>& read) {
  try {
    read();
  } catch (const BrevanDataException& error) {
    return error.what();
  }
  ADD_FAILURE() << "no BrevanDataException was thrown";
  return {};
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

} // namespace velta::test
