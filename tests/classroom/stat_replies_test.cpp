// Reading the statistics service's replies chunk by chunk, and the CreateQst body.
#include <gtest/gtest.h>

#include "StatReplies.h"

using namespace dodori;

namespace {

// Feeds reply texts to the readers and checks what they return, without a window or a network. The
// readers for types and roll calls work on a pending string owned by the caller: they add each
// chunk to what is held, and report complete once the text is whole or can no longer become so.
// Complete therefore does not mean successful, which is told separately by success or by the text.
// The reader for a created question gets its reply in one go and holds nothing.
TEST(CreateQstBody, IsCompactWithKeysInOrder) {
  EXPECT_EQ(CreateQstBody(1001, 55, 12), R"({"live_id":1001,"creator":55,"qst_type_id":12,"qst_content":""})");
  // A live id above 2^31 travels as the same 32 bits, signed.
  EXPECT_EQ(CreateQstBody(static_cast<int32_t>(3000000000u), 1, 2),
            R"({"live_id":-1294967296,"creator":1,"qst_type_id":2,"qst_content":""})");
}

TEST(QstTypeReply, ReadsMainTypesAndTheirSubTypesInOrder) {
  std::string pending;
  // Mixes good entries with a number, a string and objects that lack fields, to show that a bad
  // entry costs only itself and not the whole reply.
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
  // The second main type has no "choice_num", and a missing number reads as 0.
  EXPECT_EQ(r.mains[1].choice_num, 0);
  // Without an integer "type_id" a sub-type is kept (id 0) but not listed under its main type.
  EXPECT_EQ(r.mains[1].sub_type_ids, (std::vector<int32_t>{21}));
  // One flat list for all main types, in reply order: 11, 21, the one without an id and the one
  // with "5". The string "x" is no object and is skipped.
  ASSERT_EQ(r.subs.size(), 4u);
  EXPECT_EQ(r.subs[0].type_name, QStringLiteral("判断"));
  EXPECT_EQ(r.subs[1].choice_num, 4);
  EXPECT_EQ(r.subs[2].type_id, 0);
  EXPECT_EQ(r.subs[2].type_name, QStringLiteral("无号"));
  EXPECT_EQ(r.subs[3].type_id, 0);  // "type_id" "5" is not an integer
  EXPECT_TRUE(pending.empty());
}

TEST(QstTypeReply, ASplitReplyLoadsOnceWhole) {
  const std::string whole = R"({"result":0,"data":[{"type_id":1,"type_name":"判断题"}]})";
  std::string pending;
  // The first 20 bytes end just after the "[" of "data": a valid beginning, so it is held and not
  // taken for a failure.
  const QstTypeReply first = ReadQstTypeChunk(pending, whole.substr(0, 20));
  EXPECT_FALSE(first.complete);
  const QstTypeReply second = ReadQstTypeChunk(pending, whole.substr(20));
  ASSERT_TRUE(second.complete);
  EXPECT_TRUE(second.success);
  ASSERT_EQ(second.mains.size(), 1u);
  EXPECT_EQ(second.mains[0].type_name, QStringLiteral("判断题"));
  EXPECT_TRUE(pending.empty());
}

TEST(QstTypeReply, FailuresAreCompleteWithoutTypes) {
  // Each text fails for its own reason. 4294967296 is 2^32 and would turn into 0, a success, if it
  // were cut to 32 bits; the string "0" is not accepted as a number either.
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
    // A failed reply must leave nothing held, or it would spoil the one that follows.
    EXPECT_TRUE(pending.empty()) << text;
  }
}

TEST(QstTypeReply, AStaleHalfReplyDoesNotSpoilTheNext) {
  std::string pending = R"({"result":0,"da)";
  // Held bytes and chunk together are not valid JSON, but the chunk is whole by itself, so the
  // held half is dropped and the chunk is read alone.
  const QstTypeReply r = ReadQstTypeChunk(pending, R"({"result":0,"data":[{"type_id":3}]})");
  ASSERT_TRUE(r.success);
  EXPECT_EQ(r.mains.size(), 1u);
  EXPECT_TRUE(pending.empty());
}

// One call of the reader: what is held before, the chunk, and the expected outcome with what is
// held after. A text of nullopt means nothing to show, which is not the same as an empty text.
struct RollCallCase {
  const char* name;
  std::string held;
  std::string chunk;
  bool complete;
  std::optional<std::string> text;
  std::string heldAfter;
};

// GoogleTest prints a parameter through this function, so a failure shows the case's name.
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

// In HeldPiecesCompleted the held part breaks off inside the key "data", and the chunk supplies
// the rest, giving 乙. A reason is used only if "msg" is a string; the number 5 leads to the fixed
// text. Case names become part of the test names, so they must be unique and made of letters and
// digits.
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
  // The string is never closed, so the body cannot become whole. With the 20 bytes in front of the
  // letters it is kMaxStatReplyBytes + 20 long: the first half fits and is held, the second goes
  // over the bound.
  std::string huge = R"({"result":0,"data":")" + std::string(kMaxStatReplyBytes, 'a');
  EXPECT_FALSE(ReadRollCallChunk(pending, huge.substr(0, kMaxStatReplyBytes / 2)).complete);
  ReadRollCallChunk(pending, huge.substr(kMaxStatReplyBytes / 2));
  EXPECT_LE(pending.size(), kMaxStatReplyBytes);
  // After the drop the next whole reply reads normally.
  EXPECT_EQ(ReadRollCallChunk(pending, R"({"result":0,"data":"丁"})").text, "丁");
}

TEST(CreateQstReply, NeedsResultZeroAndAnIntegerId) {
  EXPECT_EQ(ReadCreateQstReply(R"({"result":0,"data":77})"), 77);
  EXPECT_EQ(ReadCreateQstReply(R"({"result":0,"data":"77"})"), std::nullopt);
  EXPECT_EQ(ReadCreateQstReply(R"({"result":1,"data":77})"), std::nullopt);
  // A cut reply is a failure here, because there is no pending string in which to wait for the
  // rest.
  EXPECT_EQ(ReadCreateQstReply(R"({"result":0,"da)"), std::nullopt);
  EXPECT_EQ(ReadCreateQstReply(R"({"data":77})"), std::nullopt);
}

TEST(Parsing, DeepNestingDoesNotExhaustTheStack) {
  std::string pending;
  // 200000 arrays inside one another. A parser that calls itself for each level without a limit
  // would run out of stack; the reader has to return a plain failure.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_FALSE(ReadQstTypeChunk(pending, deep).success);
}

}  // namespace
