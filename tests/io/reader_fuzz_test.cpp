#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>

#include "io/reader_cases.h"
#include "io/scratch_folder.h"

// A fuzz pass over every reader and model loader: each small valid file is cut at many
// places, has bytes overwritten and has numbers replaced by extreme ones (NaN, infinities,
// huge, negative and out-of-range counts). Every mutated file must be loaded or refused with a
// BrevanException; any other exception fails the test, and a crash or a sanitizer report ends
// it. The pass is deterministic. For a longer manual run, VELTA_FUZZ_ROUNDS multiplies the
// number of mutations (default 1) and VELTA_FUZZ_SEED changes the seed, e.g.
//   VELTA_FUZZ_ROUNDS=200 VELTA_FUZZ_SEED=7 ./io-reader_fuzz_test

namespace velta {
namespace {

unsigned long environment_number(const char* name, unsigned long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoul(text, nullptr, 10);
}

struct Mutant {
  std::string description;
  std::string content;
  /// The file lacks its end marker: it must be refused.
  bool must_fail;
};

bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';' || c == ',';
}

/// Start and length of every token of the text.
std::vector<std::pair<std::size_t, std::size_t>> tokens(const std::string& text) {
  std::vector<std::pair<std::size_t, std::size_t>> result;
  for (std::size_t i = 0; i < text.size();) {
    if (is_separator(text[i])) {
      ++i;
      continue;
    }
    const auto start = i;
    while (i < text.size() && !is_separator(text[i])) ++i;
    result.emplace_back(start, i - start);
  }
  return result;
}

/// Where a cut stops removing the end marker: cuts before it leave a truncated file.
std::size_t end_marker_end(const std::string& text) {
  for (const char* marker : {"\nEND", "\nend"}) {
    const auto at = text.rfind(marker);
    if (at != std::string::npos) return at + 4;
  }
  return 0;
}

std::vector<Mutant> mutants(const test::ReaderCase& reader, unsigned long rounds,
                            std::mt19937& random) {
  const auto& valid = reader.valid;
  std::vector<Mutant> result;
  // Cuts: at every byte of short files, at about 96 places times the rounds otherwise.
  const std::size_t step = std::max<std::size_t>(1, valid.size() / (96 * rounds));
  const auto complete = reader.has_end_marker ? end_marker_end(valid) : 0;
  for (std::size_t size = 0; size < valid.size(); size += step) {
    result.push_back({"cut at " + std::to_string(size), valid.substr(0, size), size < complete});
  }
  // Overwritten bytes: one to three at random places.
  const std::string bytes{"0 9\n-+.eE{}#;,\t\r\x01\x7f\xff"
                          "a"};
  std::uniform_int_distribution<std::size_t> position{0, valid.size() - 1};
  std::uniform_int_distribution<int> any_byte{0, 255};
  std::uniform_int_distribution<std::size_t> listed_byte{0, bytes.size()};
  std::uniform_int_distribution<int> nb_flips{1, 3};
  for (unsigned long i = 0; i < 120 * rounds; ++i) {
    auto content = valid;
    std::string description = "bytes";
    for (int flip = nb_flips(random); flip > 0; --flip) {
      const auto at = position(random);
      const auto pick = listed_byte(random);
      const char byte = pick < bytes.size() ? bytes[pick] : static_cast<char>(any_byte(random));
      content[at] = byte;
      description +=
          " " + std::to_string(at) + "=" + std::to_string(static_cast<unsigned char>(byte));
    }
    result.push_back({description, std::move(content), false});
  }
  // Tokens replaced by extreme numbers, or removed, or doubled.
  const std::vector<std::string> extremes{"nan",
                                          "-nan",
                                          "inf",
                                          "-inf",
                                          "1e308",
                                          "-1e308",
                                          "1e400",
                                          "1e-320",
                                          "-1",
                                          "-0",
                                          "0",
                                          "4294967295",
                                          "4294967296",
                                          "2147483648",
                                          "18446744073709551615",
                                          "99999999999999999999999",
                                          "-9223372036854775808",
                                          "0x10",
                                          "+",
                                          "",
                                          "1 1"};
  const auto all_tokens = tokens(valid);
  std::uniform_int_distribution<std::size_t> token{0, all_tokens.size() - 1};
  std::uniform_int_distribution<std::size_t> extreme{0, extremes.size() - 1};
  for (unsigned long i = 0; i < 120 * rounds; ++i) {
    const auto [start, length] = all_tokens[token(random)];
    const auto& replacement = extremes[extreme(random)];
    result.push_back({"token '" + valid.substr(start, length) + "' at " + std::to_string(start) +
                          " -> '" + replacement + "'",
                      valid.substr(0, start) + replacement + valid.substr(start + length), false});
  }
  return result;
}

TEST(ReaderFuzzTest, MutatedFilesAreLoadedOrRefusedWithABrevanException) {
  const auto rounds = std::max(1ul, environment_number("VELTA_FUZZ_ROUNDS", 1));
  std::mt19937 random{
      static_cast<std::mt19937::result_type>(environment_number("VELTA_FUZZ_SEED", 20251214))};
  const test::ScratchFolder scratch;
  for (const auto& reader : test::reader_cases(scratch.path())) {
    const auto path = (scratch.path() / reader.file_name).string();
    std::size_t nb_loaded = 0;
    std::size_t nb_refused = 0;
    for (const auto& mutant : mutants(reader, rounds, random)) {
      // A new file each time: truncating a written file can wait for the disk.
      std::filesystem::remove(path);
      std::ofstream(path, std::ios::binary) << mutant.content;
      try {
        reader.read(path);
        ++nb_loaded;
        EXPECT_FALSE(mutant.must_fail)
            << reader.file_name << ", " << mutant.description << ": a truncated file was read";
      } catch (const BrevanException& error) {
        ++nb_refused;
        EXPECT_EQ(std::string(error.what()).rfind("[" + reader.function + "]", 0), 0u)
            << reader.file_name << ", " << mutant.description << ": " << error.what();
      } catch (const std::exception& error) {
        ADD_FAILURE() << reader.file_name << ", " << mutant.description
                      << ": not a BrevanException: " << error.what();
      }
    }
    // Both outcomes occur: the mutations are neither all harmless nor all fatal.
    EXPECT_GT(nb_loaded, 0u) << reader.file_name;
    EXPECT_GT(nb_refused, 0u) << reader.file_name;
  }
}

} // namespace
} // namespace velta
