// Cutting texts to a size: never inside a UTF-8 character, never between the
// halves of a UTF-16 surrogate pair.
#include <gtest/gtest.h>

#include <string>

#include "TextCut.h"

using namespace dodori;

namespace {

// `max` and `kept` count bytes, so a Chinese character weighs 3 and an emoji 4.
struct Utf8Case {
  const char* label;
  std::string text;
  size_t max;
  size_t kept;
};

std::ostream& operator<<(std::ostream& os, const Utf8Case& c) { return os << c.label; }

// "a直b" is 1 + 3 + 1 bytes. A maximum of 3 falls after the second byte of 直, so the cut goes back
// to 1; a maximum of 4 falls right behind it and stays.
const Utf8Case kUtf8[] = {
    {"fits", "a直", 4, 4},
    {"inside_a_three_byte_character", "a直b", 3, 1},
    {"right_after_a_character", "a直b", 4, 4},
    {"inside_a_four_byte_character", "😀x", 3, 0},
    {"nothing", "直", 0, 0},
};

struct CutUtf8Test : ::testing::TestWithParam<Utf8Case> {};

TEST_P(CutUtf8Test, KeepsWholeCharacters) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(Utf8PrefixLength(c.text, c.max), c.kept);
  // Compared with a prefix of the expected length, so that the text and the length must agree on
  // the same cut.
  EXPECT_EQ(CutUtf8(c.text, c.max), c.text.substr(0, c.kept));
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutUtf8Test, ::testing::ValuesIn(kUtf8),
                         [](const auto& info) { return std::string(info.param.label); });

struct Utf16Case {
  const char* label;
  std::u16string text;
  size_t max;
  size_t kept;
};

std::ostream& operator<<(std::ostream& os, const Utf16Case& c) { return os << c.label; }

// Sizes are in UTF-16 units: u"a😀b" has 4, and a maximum of 2 would keep only the first half of
// the pair, hence 1.
const Utf16Case kUtf16[] = {
    {"fits", u"a😀", 3, 3},
    {"between_the_halves_of_a_pair", u"a😀b", 2, 1},
    {"right_after_a_pair", u"a😀b", 3, 3},
    {"after_a_plain_character", u"直直直", 2, 2},
    {"nothing", u"😀", 0, 0},
};

struct CutUtf16Test : ::testing::TestWithParam<Utf16Case> {};

TEST_P(CutUtf16Test, KeepsSurrogatePairsWhole) {
  const Utf16Case& c = GetParam();
  EXPECT_EQ(Utf16PrefixLength(c.text, c.max), c.kept);
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutUtf16Test, ::testing::ValuesIn(kUtf16),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
