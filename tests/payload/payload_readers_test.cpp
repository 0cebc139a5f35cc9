// The three readers of a payload side by side: the window (what row it adds),
// the rooms' rules (which rule the text falls under) and dodori-cli (what line
// it prints). For a media payload the host's description of the window's row
// and dodori-cli's line are the same words.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "EventOutcome.h"
#include "EventText.h"
#include "ExtPayload.h"
#include "RowDescription.h"
#include "Rules.h"

using namespace dodori;
using servers::TextKind;
using Outcome = ExtPayloadOutcome::Kind;

namespace {

constexpr uint32_t kSender = 7;
constexpr const char* kName = "小明";

struct ReaderCase {
  std::string json;  // after the tag
  TextKind rule;
  Outcome window;
  ItemKind row = ItemText;  // Row: the record's kind
  std::string line;         // dodori-cli's words after "[小明]: "
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.json; }

std::string CliLine(const std::string& text) {
  ClientEvent event;
  event.sub_id = SUB_EXT_TEXT;
  event.text = text.c_str();
  event.name = kName;
  event.number1 = kSender;
  return EventLine(DecideEvent(event, uint32_t(text.size())));
}

class PayloadReaders : public testing::TestWithParam<ReaderCase> {};

TEST_P(PayloadReaders, ReadAPayloadAlike) {
  const ReaderCase& c = GetParam();
  const std::string text = std::string(kExtTag) + c.json;
  EXPECT_EQ(servers::ClassifyText(SUB_EXT_TEXT, text), c.rule);
  const ExtPayloadOutcome out = ReadExtPayload(kSender, kName, text);
  ASSERT_EQ(out.kind, c.window);
  if (out.kind == Outcome::Row) {
    EXPECT_EQ(out.item->kind, c.row);
  }
  EXPECT_EQ(CliLine(text), std::string("[") + kName + "]: " + c.line);
}

const std::string kMany = [] {
  std::string s;
  for (int i = 0; i < 1030; ++i) s += i ? ",1" : "1";
  return s;
}();

INSTANTIATE_TEST_SUITE_P(
    Table, PayloadReaders,
    testing::Values(ReaderCase{R"({"Type":"image","Name":"a.png","Width":200,"Height":150})", TextKind::Picture,
                               Outcome::Row, ItemPicture, "picture a.png 200x150"},
                    ReaderCase{R"({"Type":"image","Name":"a.png","Width":"200","Height":150})", TextKind::Picture,
                               Outcome::Row, ItemPicture, "picture a.png"},
                    ReaderCase{R"({"Type":"image","Name":"x.gif"})", TextKind::Picture, Outcome::RefusedPicture,
                               ItemText, "picture x.gif"},
                    ReaderCase{R"({"Type":"voice","Name":"c.amr","Duration":4570})", TextKind::Audio, Outcome::Row,
                               ItemVoice, "voice c.amr 4.5 s"},
                    ReaderCase{R"({"Type":"gift","Name":"鲜花"})", TextKind::Gift, Outcome::Row, ItemGift, "gift 鲜花"},
                    ReaderCase{R"({"Type":"doc","Name":"notes.pdf"})", TextKind::Document, Outcome::Row, ItemText,
                               "document notes.pdf"},
                    ReaderCase{R"({"Type":"practise","ID":12,"Working":1})", TextKind::OtherPayload,
                               Outcome::AnswerPractise, ItemText, "answer card: question 12 started"},
                    ReaderCase{R"({"Type":"result","ID":12,"UserID":5,"Choice":[2,"x",1]})", TextKind::OtherPayload,
                               Outcome::AnswerResult, ItemText,
                               "answer card: user 5 answered question 12: choices 2,1"},
                    // Beyond the records' bound dodori-cli still lists every choice.
                    ReaderCase{R"({"Type":"result","ID":1,"UserID":5,"Choice":[)" + kMany + "]}",
                               TextKind::OtherPayload, Outcome::AnswerResult, ItemText,
                               "answer card: user 5 answered question 1: choices " + kMany},
                    ReaderCase{R"({"Type":"Image","Name":"a.png"})", TextKind::OtherPayload, Outcome::Row, ItemText,
                               "a payload of type \"Image\""},
                    ReaderCase{R"({"Type":5,"Name":"a.png"})", TextKind::OtherPayload, Outcome::Ignore, ItemText,
                               "a payload that cannot be read"},
                    // The rules judge the first object and, failing JSON, the sending client's patterns:
                    // what the window drops unread still falls under the picture rule.
                    ReaderCase{R"({"Type":"image"} trailing)", TextKind::Picture, Outcome::Ignore, ItemText,
                               "a payload that cannot be read"},
                    ReaderCase{R"({"Type":"image",)", TextKind::Picture, Outcome::Ignore, ItemText,
                               "a payload that cannot be read"}));

// The window's row of a media payload, as the host describes it, says what dodori-cli says.
TEST(PayloadReaders, TheHostDescribesTheWindowsRowInTheCliWords) {
  for (const char* json : {R"({"Type":"image","Name":"a.png","Width":200,"Height":150})",
                           R"({"Type":"voice","Name":"c.amr","Duration":4570})", R"({"Type":"gift","Name":"鲜花"})"}) {
    const std::string text = std::string(kExtTag) + json;
    const ExtPayloadOutcome out = ReadExtPayload(kSender, kName, text);
    ASSERT_EQ(out.kind, Outcome::Row) << json;
    // The fetched file keeps the payload's name in the download folder.
    if (!out.fetch_name.isEmpty()) out.item->path = QStringLiteral("/data/download/") + out.fetch_name;
    EXPECT_EQ(qt::ToUtf8(DescribeRow(QString(), out.item.get())), CliLine(text)) << json;
  }
}

}  // namespace
