/*
 * Tests atomic writes in a fresh folder per test. write_file_atomically replaces a file whole or
 * leaves the earlier one, and reports a missing parent folder with the path. AtomicFileSet groups
 * several files, some written by writer functions through add and some by the caller at a path
 * from add_temporary, and commit puts them all in place. A failure at any step leaves none of the
 * set's final files and no temporaries, and once committed the set refuses further adds.
 */
#include <velta/basic/atomic_file.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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
  // Counts every entry in the folder, so a leftover temporary would raise the count.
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
                                       throw std::runtime_error{"writer gave up"};
                                     }),
               std::runtime_error);
  EXPECT_THROW(write_file_atomically(path.string(),
                                     [](std::ostream& out) {
                                       out << "partial";
                                       // Returning with a bad stream is itself reported as a
                                       // BrevanException.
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
  EXPECT_FALSE(fs::exists(path));
}

// A set of files goes into place whole or not at all, whichever step fails: a writer that
// throws, a stream that fails, a file whose folder is missing (its temporary cannot be made),
// or a rename refused at commit (the final path is an existing folder).
TEST_F(AtomicFileTest, FileSetLeavesTheWholeSetOrNothing) {
  // last_step adds the failing file. fails_at_commit marks the case whose failure comes from
  // commit, where the message prefix is checked.
  struct Case {
    std::string name;
    std::function<void(AtomicFileSet&, const fs::path&)> last_step;
    bool fails_at_commit;
  };
  // Builds a writer that outputs a fixed literal; the pointer is captured by value and the literal
  // lives for the whole program.
  const auto text = [](const char* content) {
    return [content](std::ostream& out) { out << content; };
  };
  const std::vector<Case> cases{
      {"writer_throws",
       [](AtomicFileSet& set, const fs::path& folder) {
         set.add((folder / "c.txt").string(),
                 [](std::ostream&) { throw std::runtime_error{"writer gave up"}; });
       },
       false},
      {"stream_fails",
       [](AtomicFileSet& set, const fs::path& folder) {
         set.add((folder / "c.txt").string(), [](std::ostream& out) {
           out << "partial";
           out.setstate(std::ios::badbit);
         });
       },
       false},
      {"missing_folder",
       [text](AtomicFileSet& set, const fs::path& folder) {
         set.add((folder / "missing" / "c.txt").string(), text("c"));
       },
       false},
      {"folder_in_the_way",
       [text](AtomicFileSet& set, const fs::path& folder) {
         fs::create_directories(folder / "c.txt" / "inside");
         set.add((folder / "c.txt").string(), text("c"));
       },
       true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case starts from an empty folder.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    {
      // The set is destroyed at the end of this block, so the checks after it see what remains
      // once it is gone.
      AtomicFileSet set;
      set.add((folder_ / "a.txt").string(), text("a"));
      // The caller writes this temporary path directly instead of passing a writer.
      const auto b = set.add_temporary((folder_ / "b.txt").string());
      std::ofstream{b} << "b";
      // Nothing reaches its final path before commit.
      EXPECT_FALSE(fs::exists(folder_ / "a.txt"));
      try {
        test.last_step(set, folder_);
        set.commit();
        // ADD_FAILURE rather than FAIL, so a case that wrongly succeeds does not end the loop over
        // the remaining cases.
        ADD_FAILURE() << "no failure";
      } catch (const std::exception& error) {
        if (test.fails_at_commit) {
          EXPECT_NE(std::string{error.what()}.find("[AtomicFileSet::commit]"), std::string::npos)
              << error.what();
        }
      }
    }
    EXPECT_FALSE(fs::exists(folder_ / "a.txt"));
    EXPECT_FALSE(fs::exists(folder_ / "b.txt"));
    // Only what the case itself put there is left: no temporary file.
    EXPECT_EQ(nb_entries(), test.name == "folder_in_the_way" ? 1u : 0u);
  }

  AtomicFileSet set;
  set.add((folder_ / "a.txt").string(), text("a"));
  std::ofstream{set.add_temporary((folder_ / "b.txt").string())} << "b";
  set.commit();
  EXPECT_EQ(read(folder_ / "a.txt"), "a");
  EXPECT_EQ(read(folder_ / "b.txt"), "b");
  // A committed set refuses further files.
  EXPECT_THROW(set.add((folder_ / "c.txt").string(), text("c")), BrevanException);
}

} // namespace
} // namespace velta
