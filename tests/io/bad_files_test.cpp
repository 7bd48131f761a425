#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>

#include "io/reader_cases.h"
#include "io/scratch_folder.h"

namespace velta {
namespace {

namespace fs = std::filesystem;

/// `text` with the first occurrence of `token` standing alone (between blanks, separators or
/// the ends of the text) replaced by `replacement`; nullopt when there is none.
std::optional<std::string> with_token_replaced(const std::string& text, const std::string& token,
                                               const std::string& replacement) {
  const auto is_separator = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';' || c == ',';
  };
  for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + 1)) {
    const auto end = at + token.size();
    if ((at == 0 || is_separator(text[at - 1])) &&
        (end == text.size() || is_separator(text[end]))) {
      return text.substr(0, at) + replacement + text.substr(end);
    }
  }
  return std::nullopt;
}

/// The valid file without its last line (the end marker of the formats that have one).
std::string without_last_line(const std::string& text) {
  const auto last = text.find_last_of('\n', text.size() - 2);
  return text.substr(0, last + 1);
}

struct BadFile {
  std::string name;
  /// The file's content; nullopt for a folder in place of the file, and for no file at all
  /// when `missing`.
  std::optional<std::string> content;
  bool missing;
  /// A part of the message beyond the function and the file.
  std::string told;
};

// Per reader, each class of bad file is refused with a BrevanDataException whose message
// starts with the reader's name and names the file (and the line, for bad content): a folder
// given as the file, a missing file, an empty file, a file cut before its end marker or
// halfway, and non-finite coordinates and isovalues.
TEST(BadFilesTest, EveryReaderRefusesEachClassOfBadFileNamingItselfAndTheFile) {
  const test::ScratchFolder scratch;
  for (const auto& reader : test::reader_cases(scratch.path())) {
    SCOPED_TRACE(reader.file_name);
    const auto path = (scratch.path() / reader.file_name).string();
    std::ofstream(path, std::ios::binary) << reader.valid;
    EXPECT_NO_THROW(reader.read(path));

    std::vector<BadFile> bad_files{
        {"folder", std::nullopt, false, "is a folder, not a file"},
        {"missing", std::nullopt, true, "Cannot open"},
        {"empty", std::string{}, false, ""},
    };
    if (reader.has_end_marker) {
      bad_files.push_back({"no_end_marker", without_last_line(reader.valid), false, "line"});
      bad_files.push_back(
          {"cut_halfway", reader.valid.substr(0, reader.valid.size() / 2), false, "line"});
    }
    if (!reader.coordinate.empty()) {
      for (const std::string number : {"nan", "-inf", "NaN"}) {
        bad_files.push_back({"coordinate_" + number,
                             with_token_replaced(reader.valid, reader.coordinate, number), false,
                             "line"});
      }
    }
    if (!reader.isovalue.empty()) {
      bad_files.push_back({"isovalue_nan",
                           with_token_replaced(reader.valid, reader.isovalue, "nan"), false,
                           "line"});
    }
    for (const auto& bad : bad_files) {
      SCOPED_TRACE(bad.name);
      fs::remove_all(path);
      if (bad.content) {
        std::ofstream(path, std::ios::binary) << *bad.content;
      } else if (!bad.missing) {
        fs::create_directories(path);
      }
      try {
        reader.read(path);
        ADD_FAILURE() << "read without a word";
      } catch (const BrevanDataException& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.rfind("[" + reader.function + "]", 0), 0u) << message;
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find(bad.told), std::string::npos) << message;
      }
    }
    fs::remove_all(path);
  }
}

// The case of the report: a GOCAD PLine whose END is missing was read as the curve of its
// first segments. Cut at any line, it is refused.
TEST(BadFilesTest, GocadFileCutAtAnyLineIsRefused) {
  const test::ScratchFolder scratch;
  const auto path = (scratch.path() / "curve.pl").string();
  for (const auto& reader : test::reader_cases(scratch.path())) {
    if (reader.file_name != "curve.pl" && reader.file_name != "surface.ts") continue;
    for (auto end = reader.valid.find('\n'); end + 1 < reader.valid.size();
         end = reader.valid.find('\n', end + 1)) {
      std::ofstream(path, std::ios::binary) << reader.valid.substr(0, end + 1);
      EXPECT_THROW(reader.read(path), BrevanDataException) << reader.valid.substr(0, end + 1);
    }
  }
}

} // namespace
} // namespace velta
