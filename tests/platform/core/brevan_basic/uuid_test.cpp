/*
 * Tests the uuid type. Fresh values must differ, and the printed form must be 36 lowercase
 * hexadecimal characters with dashes at 8, 13, 18 and 23. The version digit 4 must sit at position
 * 14, and position 19 must hold 8, 9, a or b. Parsing the printed form must give back an equal
 * value, uppercase input is accepted, and malformed text throws BrevanDataException.
 */
#include <velta/basic/uuid.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include <velta/basic/brevan_exception.h>

namespace velta {
namespace {

TEST(UuidTest, NewIdentifiersDiffer) {
  std::set<uuid> ids;
  // Each default-constructed uuid is expected to differ. std::set drops duplicates, so a size of
  // 100 means none repeated.
  for (int i = 0; i < 100; ++i) ids.insert(uuid{});
  EXPECT_EQ(ids.size(), 100u);
}

TEST(UuidTest, PrintedFormIsVersionFourLayout) {
  const std::string text = uuid{}.string();
  ASSERT_EQ(text.size(), 36u);
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(text[i], '-') << text;
    } else {
      EXPECT_NE(std::string("0123456789abcdef").find(text[i]), std::string::npos) << text;
    }
  }
  EXPECT_EQ(text[14], '4') << text;
  EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
}

TEST(UuidTest, ParsingThePrintedFormGivesItBack) {
  const uuid id;
  EXPECT_EQ(uuid{id.string()}, id);

  const std::string text = "0123abcd-45ef-4a6b-8c7d-89abcdef0123";
  EXPECT_EQ(uuid{text}.string(), text);
  // Parsing ignores letter case, while string() is expected to print lowercase.
  EXPECT_EQ(uuid{"0123ABCD-45EF-4A6B-8C7D-89ABCDEF0123"}, uuid{text});
}

TEST(UuidTest, MalformedTextIsRejected) {
  // The rejected texts are: empty, one digit short, one digit long, a non-hex 'g', a missing dash,
  // '0' in place of dashes, and a leading space.
  for (const char* text :
       {"", "0123abcd-45ef-4a6b-8c7d-89abcdef012", "0123abcd-45ef-4a6b-8c7d-89abcdef01234",
        "0123abcd-45ef-4a6b-8c7d-89abcdef012g", "0123abcd45ef-4a6b-8c7d-89abcdef01234",
        "0123abcd-45ef-4a6b-8c7d089abcdef0123", "0123abcd045ef04a6b08c7d089abcdef0123",
        " 123abcd-45ef-4a6b-8c7d-89abcdef0123"}) {
    EXPECT_THROW(uuid{text}, BrevanDataException) << text;
  }
}

} // namespace
} // namespace velta
