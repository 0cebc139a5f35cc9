/*
 * Checks how tagged JSON texts are read, turned into answer records, and written back out. A text
 * goes through the reader to a payload whose fields are optional; practise payloads become
 * records, and result payloads are applied to the record they match. The writer's output is fed to
 * the same reader, so both sides must agree on tag, key names and escaping. The remaining tables
 * cover the room switches, repair of invalid UTF-8, acceptable file names and the wording of media
 * events.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "AnswerRecord.h"
#include "EventWords.h"
#include "PayloadReader.h"
#include "PayloadWriter.h"
#include "RoomConfig.h"
#include "StoreName.h"

using namespace dodori;

namespace {

std::string Ext(const std::string& json) { return std::string(kExtTag) + json; }

// Records a failure when the text cannot be read, then returns a default payload, so the calling
// test goes on without dereferencing an empty optional. Use it only for JSON that should parse;
// refusals are checked on ReadPayloadText directly.
Payload Read(const std::string& json) {
  const std::optional<Payload> p = ReadPayloadText(Ext(json));
  EXPECT_TRUE(p) << json;
  return p.value_or(Payload{});
}

// --- reading --------------------------------------------------------------

TEST(PayloadRead, TakesOnlyAWholeObjectWithinTheBounds) {
  // The cases run from no text, through a tag one byte short and a bare tag, to broken JSON, an
  // unclosed object, trailing text, an array at the top level and an oversized object.
  for (const std::string& text :
       {std::string(""), std::string("<zt_chat_ext"), std::string(kExtTag), Ext("not json"), Ext(R"({"Type":"image")"),
        Ext(R"({"Type":"doc"} trailing)"), Ext(R"(["Type","doc"])"),
        Ext(R"({"Type":"doc","Pad":")" + std::string(kMaxPayloadBytes, 'x') + "\"}")})
    EXPECT_FALSE(ReadPayloadText(text)) << text.substr(0, 40);
  // The bound counts the tag and is inclusive. The 36 bytes taken off are the 13 of the tag, the
  // 21 up to the opening quote of Pad's value and the 2 that close it, so the text is exactly
  // kMaxPayloadBytes long. Changing the literal means recounting the 36.
  const std::string longest = Ext(R"({"Type":"doc","Pad":")" + std::string(kMaxPayloadBytes - 36, 'x') + "\"}");
  ASSERT_EQ(longest.size(), kMaxPayloadBytes);
  EXPECT_TRUE(ReadPayloadText(longest));
  // The first 13 bytes are the tag, whatever they are.
  EXPECT_EQ(ReadPayloadText(R"(<xx_chat_xxx>{"Type":"doc"})")->type, PayloadType::kDoc);
}

// AfterObject::kAnything only forgives what follows the first object: the second object here is
// ignored, while the default refuses the pair. The first object must still be closed in either
// mode.
TEST(PayloadRead, TheRulesReadTheLeadingObject) {
  const std::optional<Payload> p = ReadPayloadJson(R"({"Type":"image"}{"Type":"doc"})", AfterObject::kAnything);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->type, PayloadType::kImage);
  EXPECT_FALSE(ReadPayloadJson(R"({"Type":"image"}{"Type":"doc"})"));
  EXPECT_FALSE(ReadPayloadJson(R"({"Type":"image")", AfterObject::kAnything));
}

// A bad value drops its own key and leaves the rest of the payload readable. Integers must be
// written as such and fit 32 bits: 800.0 and 2147483648 are dropped, -2147483648 is kept. Giveup
// takes a boolean, not 1.
TEST(PayloadRead, KeysOfTheWrongTypeAreAbsent) {
  const Payload p = Read(R"({"Type":"result","Name":7,"Width":800.0,"Height":"600","Duration":2147483648,)"
                         R"("ID":-2147483648,"UserID":true,"Giveup":1,"Blank":null,"Choice":[1,"2",2.5,4,null]})");
  EXPECT_EQ(p.type, PayloadType::kResult);
  EXPECT_FALSE(p.name);
  EXPECT_FALSE(p.width);
  EXPECT_FALSE(p.height);
  EXPECT_FALSE(p.duration_ms);
  EXPECT_EQ(p.id, INT32_MIN);
  EXPECT_FALSE(p.user_id);
  EXPECT_FALSE(p.giveup);
  EXPECT_FALSE(p.blank);
  // The array is filtered element by element, so [1,"2",2.5,4,null] leaves 1 and 4 in order. A
  // Choice that is no array is absent altogether, not an empty list.
  EXPECT_EQ(p.choices, (std::vector<int32_t>{1, 4}));
  EXPECT_FALSE(Read(R"({"Type":"result","Choice":3})").choices);
}

// kOther means Type is a string that matches no known name, the empty string included; kUntyped
// means Type is missing or not a string. Matching is case-sensitive and covers the full length, so
// "image" followed by a NUL is not an image.
TEST(PayloadRead, TypesByTheirExactName) {
  const struct {
    const char* json;
    PayloadType type;
  } cases[] = {{R"({"Type":"image"})", PayloadType::kImage},
               {R"({"Type":"voice"})", PayloadType::kVoice},
               {R"({"Type":"gift"})", PayloadType::kGift},
               {R"({"Type":"doc"})", PayloadType::kDoc},
               {R"({"Type":"practise"})", PayloadType::kPractise},
               {R"({"Type":"result"})", PayloadType::kResult},
               {R"({"Type":"Image"})", PayloadType::kOther},
               {R"({"Type":"image\u0000"})", PayloadType::kOther},
               {R"({"Type":""})", PayloadType::kOther},
               {R"({"Type":5})", PayloadType::kUntyped},
               {R"({"Name":"a.png"})", PayloadType::kUntyped}};
  for (const auto& c : cases) EXPECT_EQ(Read(c.json).type, c.type) << c.json;
  // The explicit length 6 keeps the NUL in the expected string; without it the constructor would
  // stop after "image".
  EXPECT_EQ(Read(R"({"Type":"image\u0000"})").type_name, std::string("image\0", 6));
}

// --- answer records -------------------------------------------------------

TEST(AnswerRecords, PractiseNamesItsSenderAndStartsUnanswered) {
  // The payload has no UserID, so the record's user_id is 0; the name comes from the argument, not
  // from the JSON.
  const AnswerRecord r = PractiseRecordOf(Read(R"({"Type":"practise","ID":12,"Working":1})"), "小明");
  EXPECT_EQ(r.user_id, 0);
  EXPECT_EQ(r.qst_id, 12);
  EXPECT_EQ(r.user_name, "小明");
  EXPECT_FALSE(r.answered);
}

// The reader keeps the full list and the cut happens in AnswerResultOf, so code that works on the
// Payload itself must not count on the bound.
TEST(AnswerRecords, AResultCarriesAtMostTheBoundOfChoices) {
  std::string many = R"({"Type":"result","ID":1,"UserID":2,"Choice":[)";
  for (size_t i = 0; i < kMaxChoices + 5; ++i) many += (i ? ",3" : "3");
  const Payload p = Read(many + "]}");
  EXPECT_EQ(p.choices->size(), kMaxChoices + 5);  // dodori-cli lists them all
  EXPECT_EQ(AnswerResultOf(p).choices->size(), kMaxChoices);
}

// Holds three records for question 12, of users 5, 6 and 5 again. The first and third share both
// keys on purpose, to show which one a result reaches.
class AnswerResults : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* json : {R"({"Type":"practise","ID":12,"UserID":5})", R"({"Type":"practise","ID":12,"UserID":6})",
                             R"({"Type":"practise","ID":12,"UserID":5})"}) {
      answers.push_back(PractiseRecordOf(Read(json), "小明"));
    }
  }
  // Takes a result along the full path from text to records; true means a record matched, not that
  // anything in it changed.
  bool Apply(const std::string& json) {
    const Payload p = Read(json);
    EXPECT_EQ(p.type, PayloadType::kResult);
    return ApplyAnswerResult(answers, AnswerResultOf(p));
  }
  std::vector<AnswerRecord> answers;
};

// A record that is already answered still matches, so the second result adds 3 to the 2,1 of the
// first instead of moving on to the duplicate at index 2.
TEST_F(AnswerResults, SecondResultAppendsChoicesToTheFirstMatchOnly) {
  EXPECT_TRUE(Apply(R"({"Type":"result","ID":12,"UserID":5,"Choice":[2,1]})"));
  EXPECT_TRUE(Apply(R"({"Type":"result","ID":12,"UserID":5,"Choice":[3]})"));
  EXPECT_TRUE(answers[0].answered);
  EXPECT_EQ(answers[0].choices, (std::vector<int32_t>{2, 1, 3}));
  EXPECT_FALSE(answers[1].answered);
  EXPECT_FALSE(answers[2].answered);
  EXPECT_TRUE(answers[2].choices.empty());
}

TEST_F(AnswerResults, TakesOnlyKeysOfTheirType) {
  EXPECT_TRUE(Apply(R"({"Type":"result","ID":12,"UserID":6,"Giveup":true,"Blank":"北京","Choice":[1,"2",2.5,4]})"));
  EXPECT_TRUE(answers[1].giveup);
  EXPECT_EQ(answers[1].blank, "北京");
  EXPECT_EQ(answers[1].choices, (std::vector<int32_t>{1, 4}));
  // The result still matches by ID and UserID, but its other keys have the wrong types and count
  // as absent. Absent keys leave the stored values alone; they do not reset them.
  EXPECT_TRUE(Apply(R"({"Type":"result","ID":12,"UserID":6,"Giveup":1,"Blank":7,"Choice":3})"));
  EXPECT_TRUE(answers[1].giveup);
  EXPECT_EQ(answers[1].blank, "北京");
  EXPECT_EQ(answers[1].choices, (std::vector<int32_t>{1, 4}));
}

// Both keys must be present and equal. ID 13 belongs to no record, and the other three lack a
// usable key: no ID, an ID in quotes, a UserID written 5.0.
TEST_F(AnswerResults, WithoutAMatchNothingChanges) {
  const std::vector<AnswerRecord> before = answers;
  for (const char* json :
       {R"({"Type":"result","ID":13,"UserID":5,"Choice":[1]})", R"({"Type":"result","UserID":5,"Choice":[1]})",
        R"({"Type":"result","ID":"12","UserID":5,"Choice":[1]})",
        R"({"Type":"result","ID":12,"UserID":5.0,"Choice":[1]})"}) {
    EXPECT_FALSE(Apply(json)) << json;
  }
  for (size_t i = 0; i < answers.size(); ++i) {
    EXPECT_FALSE(answers[i].answered);
    EXPECT_EQ(answers[i].choices, before[i].choices);
  }
}

// AnswerResultOf bounds each result by itself, so the record needs its own limit when choices are
// appended: three results of 1000 must still end at kMaxChoices exactly.
TEST_F(AnswerResults, ChoicesOfOneRecordStayBounded) {
  std::string many = R"({"Type":"result","ID":12,"UserID":5,"Choice":[)";
  for (int i = 0; i < 1000; ++i) many += (i ? ",1" : "1");
  many += "]}";
  for (int i = 0; i < 3; ++i) Apply(many);
  EXPECT_EQ(answers[0].choices.size(), kMaxChoices);
}

// --- room configuration ---------------------------------------------------

// boxes: "禁止发图", "禁发音频", "图片", "音频", "文字" as 0/1, or nullptr when they keep their values.
struct ConfigCase {
  std::string text;
  const char* boxes;
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.text; }

class RoomConfigTest : public ::testing::TestWithParam<ConfigCase> {};

// A null boxes expects the parse to fail. The early return keeps that null pointer away from the
// string comparison below.
TEST_P(RoomConfigTest, SetsTheFiveBoxes) {
  const ConfigCase& c = GetParam();
  std::optional<RoomConfig> cfg = ParseRoomConfig(c.text);
  ASSERT_EQ(cfg.has_value(), c.boxes != nullptr) << c.text;
  if (!cfg) return;
  std::string shown;
  // The order here must follow the digits of ConfigCase::boxes, since the flags are compared only
  // by position.
  for (bool b :
       {cfg->forbid_picture, cfg->forbid_audio, cfg->invisible_picture, cfg->invisible_audio, cfg->invisible_text}) {
    shown += b ? '1' : '0';
  }
  EXPECT_EQ(shown, c.boxes) << c.text;
}

std::string Cfg(const std::string& json) { return std::string(kCfgTag) + json; }

// The number is read as a set of bits: 14 is 2+4+8 and turns on the first two boxes, 1280 is
// 256+1024 and turns on the next two, 2048 the last, and -1 has every bit set. Values past the
// signed 32-bit range are refused, not wrapped, so 4294967295 is not taken as -1. The last case
// fails for want of the tag.
INSTANTIATE_TEST_SUITE_P(
    Table, RoomConfigTest,
    ::testing::Values(ConfigCase{Cfg(R"({"all":14})"), "11000"}, ConfigCase{Cfg(R"({"all":1280})"), "00110"},
                      ConfigCase{Cfg(R"({"all":2048})"), "00001"}, ConfigCase{Cfg(R"({"all":0})"), "00000"},
                      ConfigCase{Cfg(R"({"all":-1})"), "11111"}, ConfigCase{Cfg(R"({"all":2147483648})"), nullptr},
                      ConfigCase{Cfg(R"({"all":4294967295})"), nullptr}, ConfigCase{Cfg(R"({"all":14.0})"), nullptr},
                      ConfigCase{Cfg(R"({"all":"14"})"), nullptr}, ConfigCase{Cfg(R"({"All":14})"), nullptr},
                      ConfigCase{Cfg(R"({"all":14)"), nullptr}, ConfigCase{"{\"all\":14}", nullptr}));

// --- writing --------------------------------------------------------------

TEST(ExtPayloadWriter, PractiseKeepsItsKeyOrderCompactly) {
  // Keys come out in call order after Type, without spaces. 5000000000 does not fit 32 bits, hence
  // AddInt64.
  std::string text =
      ExtPayloadWriter("practise").AddInt("ID", 12).AddInt64("TimeSend", 5000000000LL).AddInt("Working", 1).Text();
  EXPECT_EQ(text, R"(<zt_chat_ext>{"Type":"practise","ID":12,"TimeSend":5000000000,"Working":1})");
}

TEST(ExtPayloadWriter, EscapesStringsSoTheyReadBack) {
  ExtPayloadWriter w("result");
  w.AddInt("ID", 12).AddInt("UserID", 5).AddBool("Giveup", false).AddString("Blank", "\"引号\"\\\n\t");
  w.AddIntArray("Choice", {2, 1});
  std::string text = w.Text();
  // The newline inside Blank must leave as an escape, as JSON allows no raw line break in a
  // string.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // The one record carries the IDs written above; otherwise the result would find no match and the
  // values could not be compared.
  std::vector<AnswerRecord> answers(1);
  answers[0].qst_id = 12;
  answers[0].user_id = 5;
  const std::optional<Payload> p = ReadPayloadText(text);
  ASSERT_TRUE(p && p->type == PayloadType::kResult);
  ASSERT_TRUE(ApplyAnswerResult(answers, AnswerResultOf(*p)));
  EXPECT_EQ(answers[0].blank, "\"引号\"\\\n\t");
  EXPECT_EQ(answers[0].choices, (std::vector<int32_t>{2, 1}));
}

TEST(ExtPayloadWriter, InvalidUtf8StillMakesValidJson) {
  std::string text = ExtPayloadWriter("gift").AddString("Name", std::string_view("a\xff\xfe", 3)).Text();
  const std::optional<Payload> p = ReadPayloadText(text);
  ASSERT_TRUE(p && p->type == PayloadType::kGift);
  // Each of the two invalid bytes becomes its own U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(p->name, "a\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(ExtPayloadWriter, TypeAppearsAsTheClientMatchesIt) {
  EXPECT_NE(ExtPayloadWriter("image").AddString("Name", "a.png").Text().find("\"Type\":\"image\""), std::string::npos);
}

// --- invalid UTF-8 as Qt reads it -----------------------------------------

TEST(ValidUtf8, ReplacesEachByteThatBeginsNoCharacter) {
  // Replacement is per byte, not per broken sequence: a three-byte character cut to two bytes
  // gives two U+FFFD. The literals are split before "a" because a hex escape would otherwise take
  // that letter as another digit.
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"北京", "北京"},
      {"a\xff\xfe", "a\uFFFD\uFFFD"},
      {"\xe4\xb8", "\uFFFD\uFFFD"},  // cut short
      {"\xe4\xb8"
       "a",
       "\uFFFD\uFFFD"
       "a"},
      {"\xc0\xaf", "\uFFFD\uFFFD"},                      // overlong "/"
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xef\xbb\xbf"
       "a\xef\xbb\xbf",
       "a\xef\xbb\xbf"},  // only a leading byte order mark goes
  };
  for (const auto& c : cases) EXPECT_EQ(ValidUtf8(c.in), c.out) << c.in;
}

// --- store names ----------------------------------------------------------

TEST(StoreNames, TheStoreRefusesMoreThanTheDownloadFolder) {
  // The two checks part only in the last three cases, where the name holds a text-direction
  // control or invalid UTF-8. The length limit is 255, and std::string with a count keeps the NUL
  // inside its name.
  const struct {
    std::string name;
    bool plain, store;
  } cases[] = {
      {"a.png", true, true},
      {"图片.png", true, true},
      {std::string(255, 'n'), true, true},
      {std::string(256, 'n'), false, false},
      {"", false, false},
      {".hidden", false, false},
      {"a..b", false, false},
      {"a/b", false, false},
      {"a\\b", false, false},
      {std::string("a\0b", 3), false, false},
      {"a\x7f", false, false},
      {"a\tb", false, false},
      {"gpj\u202E.exe", true, false},
      {"x\u2066y", true, false},
      {"a\xff.png", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlainFileName(c.name), c.plain) << c.name;
    EXPECT_EQ(StoreNameAcceptable(c.name), c.store) << c.name;
  }
}

// --- the words for media events -------------------------------------------

TEST(MediaWords, SayWhatTheEventCarries) {
  using Kind = MediaEvent::Kind;
  // A size needs both width and height, and an error text takes its place. Voice length is in
  // tenths of a second, 45 giving 4.5 s; a length of 0 is still printed, while an absent one is
  // left out.
  const struct {
    MediaEvent event;
    const char* words;
  } cases[] = {
      {{Kind::kPicture, "x.png", 200, 150, {}, ""}, "picture x.png 200x150"},
      {{Kind::kPicture, "x.png", 200, {}, {}, ""}, "picture x.png"},
      {{Kind::kPicture, "", {}, {}, {}, ""}, "picture"},
      {{Kind::kPicture, "x.png", 200, 150, {}, "not a picture"}, "picture x.png: not a picture"},
      {{Kind::kVoice, "c.amr", {}, {}, 45, ""}, "voice c.amr 4.5 s"},
      {{Kind::kVoice, "c.amr", {}, {}, 0, ""}, "voice c.amr 0.0 s"},
      {{Kind::kVoice, "", {}, {}, {}, ""}, "voice"},
      {{Kind::kGift, "鲜花", {}, {}, {}, ""}, "gift 鲜花"},
      {{Kind::kDocument, "notes.pdf", {}, {}, {}, ""}, "document notes.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(MediaWords(c.event), c.words);
}

}  // namespace
