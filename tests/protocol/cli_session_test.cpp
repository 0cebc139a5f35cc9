// dodori-cli's output: one line per event, "[nickname]:" before chat texts only,
// and the user's own texts as the others get them.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "CliSession.h"
#include "ConnectionFixture.h"

using namespace dodori;

namespace {

using namespace testkit;

struct CliRun : ::testing::Test {
  ScriptedServer centre;
  ScriptedServer room{4, kChatPassword};
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::unique_ptr<CliSession> session;

  CliRun() {
    setenv("TZ", "UTC", 1);  // each test runs in a process of its own
    tzset();
  }
  ~CliRun() override {
    session.reset();
    std::fclose(out);
    std::fclose(err);
  }

  // The next application packet of `server`, draining the session meanwhile.
  std::string NextPacket(ScriptedServer& server) {
    const auto deadline = SteadyClock::now() + 2s;
    while (SteadyClock::now() < deadline) {
      session->Drain();
      if (std::string p = server.NextPacket(5ms); !p.empty()) return p;
    }
    return "";
  }

  // Every line printed so far, without its time stamp ("YYYY-MM-DD HH:MM:SS ").
  std::vector<std::string> Lines() {
    std::fflush(out);
    std::rewind(out);
    std::vector<std::string> lines;
    std::string line;
    for (int c; (c = std::fgetc(out)) != EOF;) {
      if (c != '\n') {
        line += char(c);
        continue;
      }
      lines.push_back(line.size() > 20 ? line.substr(20) : line);
      line.clear();
    }
    std::fseek(out, 0, SEEK_END);
    return lines;
  }

  std::vector<std::string> DrainUntilLines(size_t n) {
    const auto deadline = SteadyClock::now() + 2s;
    std::vector<std::string> lines;
    while ((lines = Lines()).size() < n && SteadyClock::now() < deadline) {
      session->Drain();
      std::this_thread::sleep_for(1ms);
    }
    return lines;
  }

  void JoinRoom(const std::string& nickname = kNick) {
    ReachTheRoom(nickname);
    room.Send(Bytes(SUB_ENTER_ROOM_REPLY).u8(0));
    ASSERT_EQ(DrainUntilLines(1), std::vector<std::string>{"现在可以尽情聊天了 :)"});
  }

  // Up to the enter request, which the room has not answered yet.
  void ReachTheRoom(const std::string& nickname = kNick) {
    CliOptions o;
    o.centre_host = "127.0.0.1";
    o.centre_port = centre.Port();
    o.room_id = kRoomId;
    o.userid = kUserId;
    o.nickname = nickname;
    session = std::make_unique<CliSession>(o, out, err);
    ASSERT_TRUE(session->Start(kPassword));
    ASSERT_EQ(NextPacket(centre), std::string(Bytes(SUB_SET_ROLE).u8(0)));
    centre.Send(Bytes(SUB_SET_ROLE_REPLY).u8(0));
    ASSERT_FALSE(NextPacket(centre).empty());  // the lookup
    Bytes answer(SUB_ROOM_INFO_A);
    answer.u8(0);
    centre.Send(RoomRecordBytes(answer, "数学课", room.Port()));
    ASSERT_EQ(NextPacket(room), std::string(Bytes(SUB_SET_ROLE).u8(0)));
    room.Send(Bytes(SUB_SET_ROLE_REPLY).u8(0));
    ASSERT_FALSE(NextPacket(room).empty());  // entering the room
  }
};

TEST_F(CliRun, EachEventIsOneLineAndOnlyChatTextsNameTheirSender) {
  JoinRoom();
  struct Case {
    std::string packet;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {Bytes(SUB_TEXT).str("大家好").str("小红").u32(7).u32(2).u8(0), {"[小红]:大家好"}},
      {Bytes(SUB_EXT_TEXT)
           .str(R"(<zt_chat_ext>{"Type":"image","Name":"x.png","Width":200,"Height":150})")
           .str("老师")
           .u32(8)
           .u32(5)
           .u8(1),
       {"[老师]: picture x.png 200x150"}},
      // Named "reset_schedule", but no one said it.
      {Bytes(SUB_RESET_SCHEDULE_REPLY)
           .u8(0)
           .u32(1700000000)
           .u32(1700003600)
           .u32(1699998200)
           .u32(0)
           .u32(1700005400)
           .u32(6),
       {"schedule: broadcast from 2023-11-14 22:13:20 to 2023-11-14 23:13:20, viewers enter 2023-11-14 21:43:20, "
        "anchor enters not set, room closes 2023-11-14 23:43:20, adjust 6"}},
      // A line break from the network cannot start a line that looks like another event.
      {Bytes(SUB_NOTICE).str("公告\n2026-01-01 00:00:00 [老师]:下课"), {"公告\\n2026-01-01 00:00:00 [老师]:下课"}},
      {Bytes(SUB_PERMISSION).u8(255).u32(12),
       {"room settings: viewers may not send audio and documents; viewers see what other viewers send",
        "[管理员]：主播取消了禁止发图片功能"}},
      {Bytes(SUB_PERMISSION).u8(255).u32(0),
       {"room settings: viewers may send pictures, audio, documents and gifts; viewers see what other viewers send",
        "[管理员]：主播取消了禁止发音频功能\\n[管理员]：主播取消了禁止发文档功能"}},
  };
  for (const Case& c : cases) {
    const size_t before = Lines().size();
    room.Send(c.packet);
    const std::vector<std::string> lines = DrainUntilLines(before + c.lines.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + long(before), lines.end()), c.lines) << c.lines.front();
  }
}

// The others get the nickname cut to 63 bytes and at most 4095 bytes of text; the
// sender's own line must not show more than that.
TEST_F(CliRun, OwnTextShowsWhatTheOthersGet) {
  const std::string long_nick(500, 'n');
  JoinRoom(long_nick);
  const std::string long_text(5000, 't');
  ASSERT_TRUE(session->HandleLine(long_text));
  const std::string packet = NextPacket(room);
  ASSERT_FALSE(packet.empty());
  const std::string sent_nick(63, 'n'), sent_text(4095, 't');
  EXPECT_EQ(packet, std::string(Bytes(SUB_TEXT).str(sent_text).str(sent_nick).u32(kUserId).u32(0).u8(0)));
  ASSERT_TRUE(session->HandleLine(R"(<zt_chat_ext>{"Type":"gift","Name":"鲜花"})"));
  const std::vector<std::string> lines = DrainUntilLines(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "[" + sent_nick + "]:" + sent_text);
  EXPECT_EQ(lines[2], "[" + sent_nick + "]: gift 鲜花");
}

// The server drops a text of a member that has not entered yet: it is not shown
// as sent, the reason is, and nothing goes out.
TEST_F(CliRun, ATextBeforeTheRoomIsEnteredIsNotShownAsSent) {
  ReachTheRoom();
  ASSERT_TRUE(session->HandleLine("早"));
  EXPECT_EQ(DrainUntilLines(1), std::vector<std::string>{"还没有进入聊天室，稍后再发消息..."});
  EXPECT_EQ(room.NextPacket(50ms), "");
  room.Send(Bytes(SUB_ENTER_ROOM_REPLY).u8(0));
  ASSERT_EQ(DrainUntilLines(2).size(), 2u);
  ASSERT_TRUE(session->HandleLine("早"));
  EXPECT_EQ(NextPacket(room), std::string(Bytes(SUB_TEXT).str("早").str(kNick).u32(kUserId).u32(0).u8(0)));
}

}  // namespace
