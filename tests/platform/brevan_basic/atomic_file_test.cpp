/*
 * Tests write_file_atomically in a fresh folder per test. A second write replaces the first. A
 * writer that throws, or that leaves its stream bad, keeps the earlier file and adds no entry. A
 * target whose parent folder is missing raises a BrevanException naming the path. SetUp wipes and
 * recreates the folder so that leftovers cannot change the entry counts, and TearDown removes it.
 */
#include <velta/basic/atomic_file.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("velta_atomic_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  static std::string read(const fs::path& path) {
    std::ifstream stream{path};
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
  }
  // Counts every entry in the folder, so a leftover temporary file beside out.txt would give 2
  // instead of 1.
  std::size_t nb_entries() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator{folder_}, fs::directory_iterator{}));
  }

  fs::path folder_;
};

TEST_F(AtomicFileTest, WritesTheWholeFileAndReplacesAnEarlierOne) {
  const auto path = folder_ / "out.txt";
  write_file_atomically(path.string(), [](std::ostream& out) { out << "first\n"; });
  write_file_atomically(path.string(), [](std::ostream& out) { out << "second\n"; });
  EXPECT_EQ(read(path), "second\n");
  EXPECT_EQ(nb_entries(), 1u);
}

TEST_F(AtomicFileTest, FailuresKeepTheEarlierFileAndLeaveNoTemporary) {
  const auto path = folder_ / "out.txt";
  write_file_atomically(path.string(), [](std::ostream& out) { out << "kept\n"; });

  EXPECT_THROW(write_file_atomically(path.string(),
                                     [](std::ostream& out) {
                                       out << "partial";
                                       // The writer's own exception type reaches the caller, as
                                       // the std::runtime_error expectation checks.
                                       throw std::runtime_error{"writer gave up"};
                                     }),
               std::runtime_error);
  EXPECT_THROW(write_file_atomically(path.string(),
                                     [](std::ostream& out) {
                                       out << "partial";
                                       // Here the writer returns normally but leaves the stream
                                       // bad, and that failure is reported as a BrevanException.
                                       out.setstate(std::ios::badbit);
                                     }),
               BrevanException);
  EXPECT_EQ(read(path), "kept\n");
  EXPECT_EQ(nb_entries(), 1u);
}

TEST_F(AtomicFileTest, MissingFolderIsReportedWithThePath) {
  const auto path = folder_ / "missing" / "out.txt";
  try {
    write_file_atomically(path.string(), [](std::ostream& out) { out << "x"; });
    FAIL() << "expected an exception";
  } catch (const BrevanException& error) {
    EXPECT_NE(std::string{error.what()}.find(path.string()), std::string::npos) << error.what();
  }
  // A failed write must not create the target.
  EXPECT_FALSE(fs::exists(path));
}

} // namespace
} // namespace velta
