// dodori-cli's event lines as a person reads them: payloads as what they carry,
// the room configuration as what is forbidden and hidden, schedules as times.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "EventText.h"
#include "Wire.h"

using namespace dodori;

namespace {

// An event as it arrives, and the whole line it must print as. A null name stands for an event
// without a sender.
struct LineCase {
  uint8_t sub_id;
  std::string text;
  const char* name;
  std::string line;
};

// The cast matters: a uint8_t would be written as a character, not as a number.
void PrintTo(const LineCase& c, std::ostream* os) { *os << int(c.sub_id) << " " << c.text; }

class EventLineTest : public testing::TestWithParam<LineCase> {
protected:
  // The schedule cases expect fixed times of day, which come out the same on every machine only
  // when the time zone is set.
  void SetUp() override {
    setenv("TZ", "UTC", 1);  // each test runs in a process of its own
    tzset();
  }
};

TEST_P(EventLineTest, ReadsAsItIsMeant) {
  const LineCase& c = GetParam();
  ClientEvent event;
  event.sub_id = c.sub_id;
  event.text = c.text.c_str();
  event.name = c.name;
  // The length goes in separately and counts bytes without the terminator: "公告" is 6.
  EXPECT_EQ(EventLine(DecideEvent(event, uint32_t(c.text.size()))), c.line);
}

// Thirteen characters long, so the JSON appended to it begins at the 14th.
const std::string kExt = "<zt_chat_ext>";
// The number under "all" is a sum of bits, as the cases show: 14 is 2 + 4 + 8 and forbids
// pictures, audio and documents; 1280 is 1024 + 256 and hides pictures and audio; 2066 is 2048 +
// 16 + 2, which forbids pictures and gifts and hides texts. 4294967295, with all 32 bits set, is
// not accepted as settings.
const std::string kCfg = "<zt_chat_cfg>";

// Durations are in milliseconds and cut, not rounded, to a tenth: 4570 gives 4.5 and 99 gives 0.0.
// An empty name prints no brackets, just like a null one. In a result, Giveup outweighs any Choice
// sent with it. A schedule time of 0 reads "not set", while an adjust of 0 stays a number;
// 1700005400 is 5400 seconds after the start at 22:13:20, hence 23:43:20. Under the same sub-id,
// text that is no schedule is printed as it came.
INSTANTIATE_TEST_SUITE_P(
    Events, EventLineTest,
    testing::Values(
        LineCase{SUB_TEXT, "大家好", "小红", "[小红]:大家好"}, LineCase{SUB_TEXT, "大家好", nullptr, "大家好"},
        // Payloads.
        LineCase{SUB_EXT_TEXT, kExt + R"({"Type":"image","Name":"x.png","Width":200,"Height":150})", "小明",
                 "[小明]: picture x.png 200x150"},
        LineCase{SUB_EXT_TEXT, kExt + R"({"Type":"image","Name":"x.png","Width":"200","Height":150})", "小明",
                 "[小明]: picture x.png"},  // a size of the wrong type is missing
        LineCase{SUB_EXT_TEXT, kExt + R"({"Type":"voice","Name":"a.amr","Duration":4570})", "小明",
                 "[小明]: voice a.amr 4.5 s"},
        LineCase{SUB_EXT_TEXT, kExt + R"({"Type":"voice","Name":"a.amr","Duration":99})", "", "voice a.amr 0.0 s"},
        LineCase{SUB_EXT_TEXT, kExt + R"({"Type":"gift","Name":"鲜花"})", "小明", "[小明]: gift 鲜花"},
        LineCase{SUB_EXT_TEXT, kExt + R"({"Type":"doc","Name":"作业.pdf"})", "小明", "[小明]: document 作业.pdf"},
        LineCase{SUB_EXT_TEXT, kExt + R"({"Type":"practise","ID":5,"TimeSend":1700000000,"Working":1})", "老师",
                 "[老师]: answer card: question 5 started"},
        LineCase{SUB_EXT_TEXT, kExt + R"({"Type":"practise","ID":5,"TimeSend":1700000000,"Working":2})", "老师",
                 "[老师]: answer card: question 5 stopped"},
        LineCase{SUB_EXT_TEXT, kExt + R"({"Type":"practise","ID":5,"UserID":100})", "小明",
                 "[小明]: answer card: question 5 received by user 100"},
        LineCase{SUB_EXT_TEXT, kExt + R"({"Type":"result","ID":5,"UserID":100,"Choice":[1,3],"Blank":"42"})", "小明",
                 "[小明]: answer card: user 100 answered question 5: choices 1,3 blank \"42\""},
        LineCase{SUB_EXT_TEXT, kExt + R"({"Type":"result","ID":5,"UserID":100,"Giveup":true,"Choice":[2]})", "小明",
                 "[小明]: answer card: user 100 answered question 5: does not know"},
        LineCase{SUB_EXT_TEXT, kExt + R"({"Type":"poll"})", "小明", "[小明]: a payload of type \"poll\""},
        LineCase{SUB_EXT_TEXT, kExt + R"({"Name":"x.png"})", "小明", "[小明]: a payload that cannot be read"},
        LineCase{SUB_EXT_TEXT, kExt + R"({"Type":"image")", "小明", "[小明]: a payload that cannot be read"},
        LineCase{SUB_EXT_TEXT, kExt, "小明", "[小明]: a payload that cannot be read"},
        // Read from the 14th character whatever the first 13 are, as the window does.
        LineCase{SUB_EXT_TEXT, R"(<zt_chat_xyz>{"Type":"gift","Name":"花"})", "小明", "[小明]: gift 花"},
        // The room configuration.
        LineCase{SUB_PERMISSION, kCfg + R"({"all":14})", nullptr,
                 "room settings: viewers may not send pictures, audio and documents; viewers see what other "
                 "viewers send"},
        LineCase{SUB_PERMISSION, kCfg + R"({"all":1280})", nullptr,
                 "room settings: viewers may send pictures, audio, documents and gifts; viewers do not see each "
                 "other's pictures and audio"},
        LineCase{SUB_PERMISSION, kCfg + R"({"all":2066})", nullptr,
                 "room settings: viewers may not send pictures and gifts; viewers do not see each other's texts"},
        LineCase{SUB_PERMISSION, kCfg + R"({"all":4294967295})", nullptr, "room settings that cannot be read"},
        // The chat-room server's confirmation of a schedule, and the centre's refusal under the same sub-id.
        LineCase{SUB_RESET_SCHEDULE_REPLY, "1700000000,1700003600,0,1699996400,1700005400,0", "reset_schedule",
                 "schedule: broadcast from 2023-11-14 22:13:20 to 2023-11-14 23:13:20, viewers enter not set, "
                 "anchor enters 2023-11-14 21:13:20, room closes 2023-11-14 23:43:20, adjust 0"},
        LineCase{SUB_RESET_SCHEDULE_REPLY, "重新设置直播时间失败！", nullptr, "重新设置直播时间失败！"},
        // Other events print their text; a name on them is no sender.
        LineCase{SUB_NOTICE, "公告", "老师", "公告"},
        LineCase{0, "连接中断(21),正在重连...", nullptr, "连接中断(21),正在重连..."}));

}  // namespace
