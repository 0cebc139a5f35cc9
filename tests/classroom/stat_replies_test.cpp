// Reading the statistics service's replies chunk by chunk, and the CreateQst body.
#include <gtest/gtest.h>

#include "StatReplies.h"

using namespace dodori;

namespace {

// The strings are compared byte for byte, so a space, a reordered key or a dropped empty
// "qst_content" fails the test. For the second call, 3000000000 - 4294967296 = -1294967296.
TEST(CreateQstBody, IsCompactWithKeysInOrder) {
  EXPECT_EQ(CreateQstBody(1001, 55, 12), R"({"live_id":1001,"creator":55,"qst_type_id":12,"qst_content":""})");
  // A live id above 2^31 travels as the same 32 bits, signed.
  EXPECT_EQ(CreateQstBody(static_cast<int32_t>(3000000000u), 1, 2),
            R"({"live_id":-1294967296,"creator":1,"qst_type_id":2,"qst_content":""})");
}

// One reply mixes well-formed types with elements of the wrong kind, to show that a bad element
// costs only itself: the reply still succeeds and the elements after it are still read.
TEST(QstTypeReply, ReadsMainTypesAndTheirSubTypesInOrder) {
  std::string pending;
  const QstTypeReply r = ReadQstTypeChunk(pending, R"({"result":0,"data":[
      {"type_id":1,"main_id":0,"type_name":"判断题","choice_num":2,"sub_type":[{"type_id":11,"main_id":1,"type_name":"判断","choice_num":2}]},
      7,
      {"type_id":2,"type_name":"单选题","sub_type":[{"type_id":21,"main_id":2,"choice_num":4},"x",{"main_id":2,"type_name":"无号"},
                                                   {"type_id":"5","main_id":2}]}]})");
  ASSERT_TRUE(r.complete);
  ASSERT_TRUE(r.success);
  ASSERT_EQ(r.mains.size(), 2u);  // the element 7 is skipped
  EXPECT_EQ(r.mains[0].type_name, QStringLiteral("判断题"));
  EXPECT_EQ(r.mains[0].sub_type_ids, (std::vector<int32_t>{11}));
  EXPECT_EQ(r.mains[1].type_id, 2);
  // This main type carries no "choice_num", and an absent count reads as 0.
  EXPECT_EQ(r.mains[1].choice_num, 0);
  // Without an integer "type_id" a sub-type is kept (id 0) but not listed under its main type.
  EXPECT_EQ(r.mains[1].sub_type_ids, (std::vector<int32_t>{21}));
  // `subs` is one flat list over all main types, in reply order: 11 from the first, then 21, the
  // nameless id and the "5" from the second. The bare string "x" is no object and is skipped,
  // hence 4 and not 5.
  ASSERT_EQ(r.subs.size(), 4u);
  EXPECT_EQ(r.subs[0].type_name, QStringLiteral("判断"));
  EXPECT_EQ(r.subs[1].choice_num, 4);
  EXPECT_EQ(r.subs[2].type_id, 0);
  EXPECT_EQ(r.subs[2].type_name, QStringLiteral("无号"));
  EXPECT_EQ(r.subs[3].type_id, 0);  // "type_id" "5" is not an integer
  EXPECT_TRUE(pending.empty());
}

// `pending` is the only state between the two calls: the first leaves its bytes there, the second
// joins its own to them and empties it. Byte 20 is the "[" that opens "data", so the first piece
// is a valid beginning without an end.
TEST(QstTypeReply, ASplitReplyLoadsOnceWhole) {
  const std::string whole = R"({"result":0,"data":[{"type_id":1,"type_name":"判断题"}]})";
  std::string pending;
  const QstTypeReply first = ReadQstTypeChunk(pending, whole.substr(0, 20));
  EXPECT_FALSE(first.complete);
  const QstTypeReply second = ReadQstTypeChunk(pending, whole.substr(20));
  ASSERT_TRUE(second.complete);
  EXPECT_TRUE(second.success);
  ASSERT_EQ(second.mains.size(), 1u);
  EXPECT_EQ(second.mains[0].type_name, QStringLiteral("判断题"));
  EXPECT_TRUE(pending.empty());
}

// `complete` with `success` false means that waiting for more bytes is pointless, as opposed to a
// half reply, which is not complete. The number 4294967296 is 2^32: cut to 32 bits it would become
// 0 and pass for success, so it has to be refused as out of range.
TEST(QstTypeReply, FailuresAreCompleteWithoutTypes) {
  const char* cases[] = {
      R"({"result":1,"data":[{"type_id":1}]})",
      R"({"result":"0","data":[]})",
      R"({"data":[{"type_id":1}]})",
      R"({"result":0,"data":{}})",
      R"({"result":4294967296,"data":[]})",
      "[1,2]",
      "not json at all",
  };
  for (const char* text : cases) {
    std::string pending;
    const QstTypeReply r = ReadQstTypeChunk(pending, text);
    EXPECT_TRUE(r.complete) << text;
    EXPECT_FALSE(r.success) << text;
    EXPECT_TRUE(r.mains.empty()) << text;
    // Nothing of a failed reply may stay behind, or it would be put in front of the next one.
    EXPECT_TRUE(pending.empty()) << text;
  }
}

// Joined, the two texts begin {"result":0,"da{"result", where a key is followed by a letter
// instead of a colon. That can never become a document, so the reader has to try the new chunk by
// itself.
TEST(QstTypeReply, AStaleHalfReplyDoesNotSpoilTheNext) {
  std::string pending = R"({"result":0,"da)";
  const QstTypeReply r = ReadQstTypeChunk(pending, R"({"result":0,"data":[{"type_id":3}]})");
  ASSERT_TRUE(r.success);
  EXPECT_EQ(r.mains.size(), 1u);
  EXPECT_TRUE(pending.empty());
}

// One call of ReadRollCallChunk: `held` is what `pending` contains before it and `heldAfter` what
// must remain. `text` is what would be shown; nullopt means nothing to show, which differs from an
// empty text, as the NoData and EmptyData cases set side by side.
struct RollCallCase {
  const char* name;
  std::string held;
  std::string chunk;
  bool complete;
  std::optional<std::string> text;
  std::string heldAfter;
};

// GoogleTest finds this overload through the argument's type, so it has to stay in the same
// namespace as RollCallCase. Failures then print the case's name instead of a dump of its bytes.
void PrintTo(const RollCallCase& c, std::ostream* os) { *os << c.name; }

class RollCallReplyTest : public testing::TestWithParam<RollCallCase> {};

TEST_P(RollCallReplyTest, TextAndHeldChunks) {
  const RollCallCase& c = GetParam();
  std::string pending = c.held;
  const RollCallReply r = ReadRollCallChunk(pending, c.chunk);
  EXPECT_EQ(r.complete, c.complete);
  EXPECT_EQ(r.text, c.text);
  EXPECT_EQ(pending, c.heldAfter);
}

// A refusal shows "msg" when that is a string and a fixed text otherwise. The names at the front
// become part of the test names, so they must be unique and made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Cases, RollCallReplyTest,
    testing::Values(
        RollCallCase{"Data", "", R"({"result":0,"data":"甲在线"})", true, "甲在线", ""},
        RollCallCase{"RefusedWithReason", "", R"({"result":2,"msg":"没有这场直播"})", true, "没有这场直播", ""},
        RollCallCase{"RefusedWithoutReason", "", R"({"result":3})", true, "点名失败！", ""},
        RollCallCase{"RefusedWithANumberAsReason", "", R"({"result":3,"msg":5})", true, "点名失败！", ""},
        RollCallCase{"NoData", R"()", R"({"result":0})", true, std::nullopt, ""},
        RollCallCase{"EmptyData", "", R"({"result":0,"data":""})", true, "", ""},
        RollCallCase{"FirstPieceHeld", "", R"({"result":0,"da)", false, std::nullopt, R"({"result":0,"da)"},
        RollCallCase{"HeldPiecesCompleted", R"({"result":0,"da)", R"(ta":"乙"})", true, "乙", ""},
        // A whole document without an integer result leaves what was held.
        RollCallCase{"NoIntegerResult", R"({"data":"乙")", R"(,"x":1})", true, std::nullopt, R"({"data":"乙")"},
        RollCallCase{"StringResult", "", R"({"result":"0","data":"x"})", true, std::nullopt, ""},
        // Held bytes that can never complete give way to a reply that is whole on its own.
        RollCallCase{"StaleHeldDropped", R"({"result":0,"da)", R"({"result":0,"data":"丙"})", true, "丙", ""},
        RollCallCase{"Garbage", "", "<html>502</html>", true, std::nullopt, ""}),
    [](const testing::TestParamInfo<RollCallCase>& info) { return std::string(info.param.name); });

TEST(RollCallReply, ABodyOverTheBoundIsNeverHeld) {
  std::string pending;
  // The string is never closed, so the text stays a valid beginning however long it grows and only
  // the size can end the wait. The opening part is 20 bytes, which puts the whole 20 bytes over
  // the bound.
  std::string huge = R"({"result":0,"data":")" + std::string(kMaxStatReplyBytes, 'a');
  EXPECT_FALSE(ReadRollCallChunk(pending, huge.substr(0, kMaxStatReplyBytes / 2)).complete);
  ReadRollCallChunk(pending, huge.substr(kMaxStatReplyBytes / 2));
  EXPECT_LE(pending.size(), kMaxStatReplyBytes);
  // After the drop the next whole reply reads normally.
  EXPECT_EQ(ReadRollCallChunk(pending, R"({"result":0,"data":"丁"})").text, "丁");
}

// Replies as the network may cut them: every byte position, inside escapes
// (\r\n, \", \\, \u00e9, a surrogate pair), numbers, literals and UTF-8 sequences.
const std::string kRollCallBody =
    "{\"result\":0,\"data\":\"直播 1001 点名\\r\\n在线 2 人：\\r\\n    小\\\"明\\\\（300），进入 "
    "\\u00e9\\ud83d\\ude00\\t"
    "\\/\\r\\n\",\"count\":-12.5e1,\"more\":[true,false,null]}\r\n";
const std::string kRollCallText = "直播 1001 点名\r\n在线 2 人：\r\n    小\"明\\（300），进入 é😀\t/\r\n";

const std::string kQstTypesBody =
    R"({"result":0,"msg":null,"ok":true,"data":[)"
    R"({"type_id":1,"main_id":0,"type_name":"判断\"题\"","choice_num":2,)"
    R"("sub_type":[{"type_id":11,"main_id":1,"type_name":"对\\错\r\n","choice_num":-2}]},)"
    R"({"type_id":2,"type_name":"单选\u9898","x":-1.5e3,"sub_type":[{"type_id":21,"main_id":2,"choice_num":4}]}]})";

// Feeds `pieces` in order; the text of each piece that completed the reply.
std::vector<std::optional<std::string>> RollCallPieces(std::string& pending, const std::vector<std::string>& pieces) {
  // One entry for each piece, nullopt where the piece gave no text, so that the caller can count
  // how often a text appeared.
  std::vector<std::optional<std::string>> texts;
  for (const std::string& piece : pieces) texts.push_back(ReadRollCallChunk(pending, piece).text);
  return texts;
}

// All ways to cut `whole` into two or three non-empty pieces, at bytes and not at characters.
// "abcd" gives a|bcd, ab|cd, abc|d, or with three pieces a|b|cd, a|bc|d, ab|c|d. For n bytes there
// are n-1 and (n-1)(n-2)/2 splits, so the bodies fed to it should stay short.
std::vector<std::vector<std::string>> EverySplit(const std::string& whole, bool threePieces) {
  std::vector<std::vector<std::string>> splits;
  for (size_t i = 1; i < whole.size(); ++i) {
    if (!threePieces) {
      splits.push_back({whole.substr(0, i), whole.substr(i)});
      continue;
    }
    for (size_t j = i + 1; j < whole.size(); ++j)
      splits.push_back({whole.substr(0, i), whole.substr(i, j - i), whole.substr(j)});
  }
  return splits;
}

// The brackets show where the cuts fell. A cut may lie inside a UTF-8 sequence, so a printed piece
// need not be valid text.
std::string Describe(const std::vector<std::string>& pieces) {
  std::string d;
  for (const std::string& p : pieces) d += "[" + p + "]";
  return d;
}

TEST(RollCallReply, EverySplitIsShownOnceWhole) {
  for (const bool three : {false, true}) {
    for (const std::vector<std::string>& pieces : EverySplit(kRollCallBody, three)) {
      std::string pending;
      const auto texts = RollCallPieces(pending, pieces);
      // The document is whole at its closing brace, before the final \r\n. A cut after that brace
      // leaves a piece of line break only, which must give no text; so the count has to be exactly
      // 1 whichever piece completes the reply.
      int shown = 0;
      for (const auto& text : texts)
        if (text) {
          ++shown;
          EXPECT_EQ(*text, kRollCallText) << Describe(pieces);
        }
      ASSERT_EQ(shown, 1) << Describe(pieces);
      // At most the body's closing line break is left over, and it spoils nothing.
      EXPECT_EQ(pending.find_first_not_of("\r\n"), std::string::npos) << Describe(pieces);
      // A leftover line break now stands in front of this reply. It is whitespace to JSON, so the
      // joined text still parses.
      EXPECT_EQ(ReadRollCallChunk(pending, R"({"result":0,"data":"下一次"})").text, "下一次") << Describe(pieces);
    }
  }
}

TEST(QstTypeReply, EverySplitLoadsOnceWhole) {
  for (const bool three : {false, true}) {
    for (const std::vector<std::string>& pieces : EverySplit(kQstTypesBody, three)) {
      std::string pending;
      int loaded = 0;
      for (size_t k = 0; k < pieces.size(); ++k) {
        const QstTypeReply r = ReadQstTypeChunk(pending, pieces[k]);
        // The closing brace is the body's last byte, so only the last piece may complete the
        // reply. Completion any earlier would mean that a valid beginning was given up or taken
        // for the whole.
        ASSERT_EQ(r.complete, k + 1 == pieces.size()) << Describe(pieces) << " piece " << k;
        if (!r.complete) continue;
        ++loaded;
        ASSERT_TRUE(r.success) << Describe(pieces);
        ASSERT_EQ(r.mains.size(), 2u);
        EXPECT_EQ(r.mains[0].type_name, QStringLiteral("判断\"题\""));
        EXPECT_EQ(r.mains[0].sub_type_ids, (std::vector<int32_t>{11}));
        EXPECT_EQ(r.mains[1].type_name, QStringLiteral("单选题"));
        ASSERT_EQ(r.subs.size(), 2u);
        EXPECT_EQ(r.subs[0].type_name, QStringLiteral("对\\错\r\n"));
        EXPECT_EQ(r.subs[0].choice_num, -2);
        EXPECT_EQ(r.subs[1].choice_num, 4);
      }
      EXPECT_EQ(loaded, 1) << Describe(pieces);
      EXPECT_TRUE(pending.empty()) << Describe(pieces);
    }
  }
}

// What can never become a document is given up at once, wherever it breaks.
TEST(RollCallReply, ABrokenReplyIsNotHeld) {
  const char* cases[] = {
      R"({"result":0,"data":"a\qb"})",     // no such escape
      R"({"result":0,"data":"\u12G4"})",   // not hexadecimal
      R"({"result":0,"data":"\ud83dx"})",  // a high surrogate alone
      R"({"result":0}})",                  // more after the document
      R"({"result":0,,"data":"x"})",
  };
  for (const char* text : cases) {
    std::string pending;
    // Complete, without text and with nothing held is how giving up looks to the caller.
    const RollCallReply r = ReadRollCallChunk(pending, text);
    EXPECT_TRUE(r.complete) << text;
    EXPECT_FALSE(r.text) << text;
    EXPECT_TRUE(pending.empty()) << text;
  }
  // A NUL byte is no end of the text.
  std::string pending;
  const char nulText[] = "{\"result\":0,\"data\":\"a\0b\"}";
  // The length is passed because a string built from the bare pointer would stop at the NUL
  // inside. The -1 leaves out the terminator that the compiler adds to the literal.
  const std::string nul(nulText, sizeof nulText - 1);
  // Were the NUL taken for the end, the text would look like an unfinished string and be held.
  // Read in full, it is a raw control character within a JSON string, which is an error, so the
  // call completes.
  EXPECT_TRUE(ReadRollCallChunk(pending, nul).complete);
  EXPECT_TRUE(pending.empty());
}

// This reader has no `pending`: it takes the body in one go, so a reply that is cut short gives
// nullopt rather than a wait. A result other than 0 wins over a usable id in "data".
TEST(CreateQstReply, NeedsResultZeroAndAnIntegerId) {
  EXPECT_EQ(ReadCreateQstReply(R"({"result":0,"data":77})"), 77);
  EXPECT_EQ(ReadCreateQstReply(R"({"result":0,"data":"77"})"), std::nullopt);
  EXPECT_EQ(ReadCreateQstReply(R"({"result":1,"data":77})"), std::nullopt);
  EXPECT_EQ(ReadCreateQstReply(R"({"result":0,"da)"), std::nullopt);
  EXPECT_EQ(ReadCreateQstReply(R"({"data":77})"), std::nullopt);
}

// The text is well-formed, so a parser has to follow it down all 200000 levels, and one that
// recursed for each level could run out of stack. Any array fails as a reply; what counts here is
// that the call returns at all.
TEST(Parsing, DeepNestingDoesNotExhaustTheStack) {
  std::string pending;
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_FALSE(ReadQstTypeChunk(pending, deep).success);
}

}  // namespace
