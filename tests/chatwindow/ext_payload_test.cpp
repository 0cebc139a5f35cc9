/*
 * Checks how a received payload, a tag followed by JSON, becomes an outcome, and how one is
 * written. ReadExtPayload takes the sender's number and name beside the text and returns a kind
 * that tells which fields to use: a row item, perhaps with a file name to fetch, a refusal text or
 * an answer record. Tables cover dropped input and picture names. The last test compares the
 * writer's Qt string overload with the plain one.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <ostream>
#include <string>
#include <vector>

#include "ExtPayload.h"

using namespace dodori;

namespace {

using Kind = ExtPayloadOutcome::Kind;

// The tag takes 13 bytes, so the JSON starts at the fourteenth.
std::string Ext(const std::string& json) { return std::string(kExtTag) + json; }

ExtPayloadOutcome Read(const std::string& json, uint32_t number1 = 7, const char* name = "小明") {
  return ReadExtPayload(number1, name, Ext(json));
}

// --- what leaves no trace -------------------------------------------------

class IgnoredPayload : public ::testing::TestWithParam<std::string> {};

// The item stays null here, so a caller must look at the kind before using it.
TEST_P(IgnoredPayload, LeavesNoTrace) {
  ExtPayloadOutcome out = ReadExtPayload(7, "小明", GetParam());
  EXPECT_EQ(out.kind, Kind::Ignore);
  EXPECT_EQ(out.item, nullptr);
}

// The table runs from short text and a bare tag to broken JSON, text after the object, a root that
// is no object, and a Type that is absent or not a string. In the last case the padding alone has
// kMaxPayloadBytes, so the whole is over the limit although its JSON is valid.
INSTANTIATE_TEST_SUITE_P(
    Table, IgnoredPayload,
    ::testing::Values(std::string(""), std::string("<zt_chat_ext"), std::string(kExtTag), Ext("not json"),
                      Ext("{\"Type\":\"image\""), Ext("{\"Type\":\"doc\"} trailing"), Ext("[\"Type\",\"doc\"]"),
                      Ext("\"doc\""), Ext("{\"Name\":\"a.png\"}"), Ext("{\"Type\":5}"), Ext("{\"Type\":null}"),
                      Ext("{\"Type\":\"doc\",\"Pad\":\"" + std::string(kMaxPayloadBytes, 'x') + "\"}")));

TEST(ExtPayloadRead, ReadsFromTheFourteenthByteWhateverTheTag) {
  ExtPayloadOutcome out = ReadExtPayload(7, "小明", "<xx_chat_xxx>{\"Type\":\"doc\"}");
  EXPECT_EQ(out.kind, Kind::Row);
}

// Runs `body` on a thread with a small stack, where a recursive parse of deep nesting would crash.
template <class F>
void OnSmallStack(F body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 128 * 1024);
  pthread_t thread;
  // pthread_create wants a plain function pointer. This lambda captures nothing and so converts to
  // one, and body travels through the void pointer.
  auto run = [](void* f) -> void* {
    (*static_cast<F*>(f))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &body), 0);
  // body lives in the caller's frames, so the thread must have ended before this function returns.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(ExtPayloadRead, DeepNestingDoesNotExhaustTheStack) {
  // 128 KiB over 30000 levels is about 4 bytes a level, less than a call frame needs, so a parser
  // recursing once per level could not get through.
  const int depth = 30000;
  std::string json = "{\"Type\":\"doc\",\"x\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
  Kind kind = Kind::Ignore;
  OnSmallStack([&] { kind = Read(json).kind; });
  EXPECT_EQ(kind, Kind::Row);
}

// --- media rows -----------------------------------------------------------

TEST(ExtPayloadRead, PictureFromANamedSender) {
  ExtPayloadOutcome out = Read(R"({"Type":"image","Name":"a.png","Width":800,"Height":600,"Other":1})", 7, "小明");
  ASSERT_EQ(out.kind, Kind::Row);
  EXPECT_EQ(out.item->kind, ItemPicture);
  EXPECT_EQ(out.item->width, 800);
  EXPECT_EQ(out.item->height, 600);
  // An accepted picture leaves the id at 0, while the refused one below keeps 7.
  EXPECT_EQ(out.item->sender_id, 0u);
  EXPECT_EQ(out.item->sender_name, "小明");
  EXPECT_EQ(out.fetch_name, "a.png");
  // Empty until the file has been fetched under fetch_name.
  EXPECT_TRUE(out.item->path.isEmpty());
}

// A bad size costs the size, not the row. 800.0 and 8e2 equal 800 but are not written as integers,
// and 2147483648 is one past the largest int32. The two extremes themselves are kept, even the
// negative one.
TEST(ExtPayloadRead, SizesThatAreNotInt32CountAsAbsent) {
  for (const char* size : {"800.0", "8e2", "\"800\"", "2147483648", "-2147483649", "true"}) {
    std::string json = std::string(R"({"Type":"image","Name":"a.png","Width":)") + size + R"(,"Height":)" + size + "}";
    ExtPayloadOutcome out = Read(json);
    ASSERT_EQ(out.kind, Kind::Row) << size;
    EXPECT_EQ(out.item->width, 0) << size;
    EXPECT_EQ(out.item->height, 0) << size;
  }
  ExtPayloadOutcome out = Read(R"({"Type":"image","Name":"a.png","Width":-2147483648,"Height":2147483647})");
  EXPECT_EQ(out.item->width, INT32_MIN);
  EXPECT_EQ(out.item->height, INT32_MAX);
}

struct PictureName {
  const char* name;
  bool refused;
};

void PrintTo(const PictureName& c, std::ostream* os) { *os << c.name; }

class PictureNameTest : public ::testing::TestWithParam<PictureName> {};

// The dot does not matter, as agif is refused, but something must stand before the letters, as gif
// alone passes. Mixed case such as x.Gif passes too.
TEST_P(PictureNameTest, RefusesOnlyGifAndGIFEndings) {
  const PictureName& c = GetParam();
  ExtPayloadOutcome out = Read(std::string(R"({"Type":"image","Name":")") + c.name + "\"}", 7, "小明");
  if (c.refused) {
    ASSERT_EQ(out.kind, Kind::RefusedPicture);
    EXPECT_EQ(out.refusal_text.toStdString(), "[小明]:无法显示的图片格式！");
    EXPECT_EQ(out.item->sender_id, 7u);
    EXPECT_EQ(out.item->sender_name, "小明");
    EXPECT_TRUE(out.fetch_name.isEmpty());
  } else {
    ASSERT_EQ(out.kind, Kind::Row);
    EXPECT_EQ(out.item->kind, ItemPicture);
    EXPECT_EQ(out.fetch_name.toStdString(), c.name);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PictureNameTest,
                         ::testing::Values(PictureName{"x.gif", true}, PictureName{"X.GIF", true},
                                           PictureName{"agif", true}, PictureName{"x.Gif", false},
                                           PictureName{"gif", false}, PictureName{"x.gif.png", false}));

TEST(ExtPayloadRead, RefusalShowsTheSenderNameVerbatim) {
  ExtPayloadOutcome out = ReadExtPayload(0, nullptr, Ext(R"({"Type":"image","Name":"x.gif"})"));
  ASSERT_EQ(out.kind, Kind::RefusedPicture);
  EXPECT_EQ(out.refusal_text.toStdString(), "[]:无法显示的图片格式！");
  // Place markers in a name must come out as they are; filling the text by successive QString::arg
  // calls could replace them.
  out = ReadExtPayload(9, "%2%1", Ext(R"({"Type":"image","Name":"x.gif"})"));
  EXPECT_EQ(out.refusal_text.toStdString(), "[%2%1]:无法显示的图片格式！");
}

TEST(ExtPayloadRead, VoiceKeepsTenthsOfASecond) {
  ExtPayloadOutcome out = Read(R"({"Type":"voice","Name":"c.amr","Duration":4570})");
  ASSERT_EQ(out.kind, Kind::Row);
  EXPECT_EQ(out.item->kind, ItemVoice);
  // For a voice the width field holds the length: 4570 / 100 = 45, with the rest dropped.
  EXPECT_EQ(out.item->width, 45);
  EXPECT_EQ(out.fetch_name, "c.amr");
  EXPECT_EQ(Read(R"({"Type":"voice","Duration":45.7})").item->width, 0);
}

TEST(ExtPayloadRead, GiftKeepsItsNameAndFetchesNothing) {
  ExtPayloadOutcome out = Read(R"({"Type":"gift","Name":"鲜花"})");
  ASSERT_EQ(out.kind, Kind::Row);
  EXPECT_EQ(out.item->kind, ItemGift);
  EXPECT_EQ(out.item->path, "鲜花");
  EXPECT_TRUE(out.fetch_name.isEmpty());
}

// Type is matched with its case, so "Image" is no picture, and the Width of such a payload is
// ignored.
TEST(ExtPayloadRead, OtherTypesAreTextRows) {
  for (const char* type : {"doc", "Image", "", "video"}) {
    ExtPayloadOutcome out = Read(std::string(R"({"Type":")") + type + R"(","Name":"a.png","Width":5})");
    ASSERT_EQ(out.kind, Kind::Row) << type;
    EXPECT_EQ(out.item->kind, ItemText) << type;
    EXPECT_EQ(out.item->width, 0) << type;
    EXPECT_TRUE(out.fetch_name.isEmpty()) << type;
  }
}

TEST(ExtPayloadRead, RowHeaderNeedsANameAndASenderId) {
  EXPECT_EQ(Read(R"({"Type":"doc"})", 0, "小明").item->sender_name, "");
  EXPECT_EQ(Read(R"({"Type":"doc"})", 7, nullptr).item->sender_name, "");
  // 30 three-byte characters: cut to 21 whole characters (63 bytes), never inside one.
  std::string longName;
  for (int i = 0; i < 30; ++i) longName += "字";
  EXPECT_EQ(Read(R"({"Type":"doc"})", 7, longName.c_str()).item->sender_name, longName.substr(0, 63));
  std::string shifted = "a" + longName;
  // 1 + 20 * 3 = 61 bytes; one more character would make 64, over the 63 that fit.
  EXPECT_EQ(Read(R"({"Type":"doc"})", 7, shifted.c_str()).item->sender_name, shifted.substr(0, 61));
}

// --- answer records (the records themselves: tests/payload) ---------------

TEST(ExtPayloadRead, PractiseWithoutUserIdMakesARecordOfUserZero) {
  ExtPayloadOutcome out = Read(R"({"Type":"practise","ID":12,"TimeSend":1800000000,"Working":1})", 7, "小明");
  ASSERT_EQ(out.kind, Kind::AnswerPractise);
  // A missing UserID is not filled in from the sender's number 7, although the name below is the
  // sender's.
  EXPECT_EQ(out.practise.user_id, 0);
  EXPECT_EQ(out.practise.qst_id, 12);
  EXPECT_EQ(out.practise.user_name, "小明");
  EXPECT_FALSE(out.practise.answered);
  EXPECT_TRUE(out.practise.choices.empty());
  EXPECT_EQ(out.item, nullptr);
}

// --- writing from the window (the writer itself: tests/payload) -----------

TEST(ExtPayloadWriter, AQStringWritesItsUtf8) {
  // A lone surrogate has no valid UTF-8 form, so toUtf8 substitutes it; both overloads have to
  // agree on that as well as on the escapes.
  const QString blank = QStringLiteral("\"引号\"\\\n\t") + QChar(0xD800);  // a lone surrogate too
  EXPECT_EQ(ExtPayloadWriter("result").AddString("Blank", blank).Text(),
            ExtPayloadWriter("result").AddString("Blank", blank.toUtf8().toStdString()).Text());
  EXPECT_EQ(ExtPayloadWriter("gift").AddString("Name", QStringLiteral("鲜花")).Text(),
            R"(<zt_chat_ext>{"Type":"gift","Name":"鲜花"})");
}

}  // namespace
