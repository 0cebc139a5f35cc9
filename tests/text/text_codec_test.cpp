/*
 * Checks the conversions between GBK, UTF-8 and UTF-16 in both their forms. The pointer functions
 * return a buffer that the caller gives back with FreeText, and they report a length that includes
 * the terminator; the string functions take and return whole strings. Malformed input is expected
 * to come out with replacement characters in it, not as a failure.
 */
#include "TextCodec.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace dodori;

namespace {

// "直播已结束，聊天室已经关闭" in GBK.
const std::string kClosedGbk =
    "\xD6\xB1\xB2\xA5\xD2\xD1\xBD\xE1\xCA\xF8\xA3\xAC\xC1\xC4\xCC\xEC\xCA\xD2\xD2\xD1\xBE\xAD\xB9\xD8\xB1\xD5";
// The comparison with the GBK bytes holds only while the source and the compiled strings are both
// UTF-8.
const std::string kClosedUtf8 = "直播已结束，聊天室已经关闭";

TEST(TextCodec, NullInputReturnsNullAndKeepsLength) {
  // Neither 0 nor a terminator-only length of 1, so a write to it on the null path would show.
  int len = 77;
  EXPECT_EQ(Utf82Unicode(nullptr, &len), nullptr);
  EXPECT_EQ(Gbk2Unicode(nullptr, &len), nullptr);
  EXPECT_EQ(Unicode2Utf8(nullptr, &len), nullptr);
  EXPECT_EQ(Unicode2Gbk(nullptr, &len), nullptr);
  EXPECT_EQ(len, 77);
}

TEST(TextCodec, EmptyInputGivesTerminatorOnly) {
  int len = 0;
  char16_t* w = Utf82Unicode("", &len);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(len, 1);
  EXPECT_EQ(w[0], 0);
  FreeText(w);
  // Cleared so that the 1 expected below cannot be left over from the first call.
  len = 0;
  char* n = Unicode2Gbk(u"", &len);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(len, 1);
  EXPECT_EQ(n[0], 0);
  FreeText(n);
}

TEST(TextCodec, LengthCountsTheTerminator) {
  int len = 0;
  char16_t* w = Utf82Unicode("a", &len);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(std::u16string(w), u"a");
  FreeText(w);
  char* u = Unicode2Utf8(u"直", &len);
  EXPECT_EQ(len, 4);  // three bytes and the terminator
  FreeText(u);
}

TEST(TextCodec, LongTextOf1113UnitsConverts) {
  // 1112 characters and the terminator: the unit count that is also a Windows error number.
  std::string utf8;
  // Odd rounds add a three-byte character: 556 + 556 * 3 = 2224 bytes of UTF-8 become 1112 units.
  for (int i = 0; i < 1112; ++i) utf8 += (i % 2 ? "聊" : "a");
  int len = 0;
  char16_t* w = Utf82Unicode(utf8.c_str(), &len);
  EXPECT_EQ(len, 1113);
  char* back = Unicode2Utf8(w, &len);
  EXPECT_EQ(std::string(back), utf8);
  FreeText(w);
  FreeText(back);
}

TEST(TextCodec, GbkRoundTripOfALiteral) {
  EXPECT_EQ(Utf16ToUtf8(GbkToUtf16(kClosedGbk)), kClosedUtf8);
  EXPECT_EQ(Utf16ToGbk(Utf8ToUtf16(kClosedUtf8)), kClosedGbk);
}

struct Replaced {
  const char* name;
  std::string utf8_in;
  std::u16string expected;
};

// Prints the case's name, as the bytes themselves may not be printable text.
void PrintTo(const Replaced& r, std::ostream* os) { *os << r.name; }

class InvalidUtf8 : public ::testing::TestWithParam<Replaced> {};

TEST_P(InvalidUtf8, IsReplacedNotRejected) { EXPECT_EQ(Utf8ToUtf16(GetParam().utf8_in), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Cases, InvalidUtf8,
                         ::testing::Values(Replaced{"stray_continuation",
                                                    "a\x80"
                                                    "b",
                                                    u"a\uFFFDb"},
                                           Replaced{"truncated_at_end", "ok\xE7\x9B", u"ok\uFFFD"},
                                           Replaced{"overlong_slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
                                           Replaced{"valid_emoji", "\xF0\x9F\x98\x80", u"\U0001F600"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextCodec, InvalidGbkIsReplaced) {
  // The literal is split because b is a hex digit: "\xFFb" would be read as one escape.
  EXPECT_EQ(GbkToUtf16("a\xFF"
                       "b"),
            u"a\uFFFDb");
}

TEST(TextCodec, WhatGbkCannotHoldBecomesItsDefaultCharacter) {
  EXPECT_EQ(Utf16ToGbk(u"a\U0001F600b"), "a??b");  // one '?' per UTF-16 unit of the emoji
  EXPECT_EQ(Utf16ToGbk(u"한"), "?");
}

TEST(TextCodec, LoneSurrogateBecomesReplacementInUtf8) {
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  int len = 0;
  char* u = Unicode2Utf8(lone, &len);
  EXPECT_EQ(std::string(u),
            "a\xEF\xBF\xBD"
            "b");
  // One byte for a, three for U+FFFD, one for b and the terminator.
  EXPECT_EQ(len, 6);
  FreeText(u);
}

}  // namespace
