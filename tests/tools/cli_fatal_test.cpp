// dodori-cli against the real servers: every state it cannot leave by itself
// ends the session with a reason a person can act on, and the program with
// exit code 1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "CliSession.h"
#include "LocalServers.h"
#include "Spawn.h"

namespace dodori::test {
namespace {

using namespace std::chrono_literals;

// Two kinds of clock start here: now_, which the servers read, and the one each CliUser owns. They
// move separately, so a test can run out a client's timeouts without closing a room, or close a
// room without touching the client.
constexpr int64_t kServerStart = 1'800'000'000;
constexpr uint32_t kClosingRoom = 3003;  // closes 100 s after the servers' start
constexpr uint32_t kTinyRoom = 3004;     // room for one
constexpr uint32_t kDayRoom = 3005;      // on air all day from the servers' start

// One dodori-cli session with its own clock and output files.
struct CliUser {
  // Temporary files that the system removes once closed. The session writes to them and Output
  // reads the first one back.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ManualClock clock{kServerStart};
  std::unique_ptr<CliSession> session;

  // The session holds both files and the clock, so it has to go first. Members are destroyed only
  // after this body, so without the reset the session would outlive its open files.
  ~CliUser() {
    session.reset();
    std::fclose(out);
    std::fclose(err);
  }
  // Returns everything written so far, at each call from the beginning. Reading runs to the end of
  // the file, which leaves the position where the session's next write belongs and is also what
  // lets writing follow reading without another seek.
  std::string Output() const {
    std::fflush(out);
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += char(c);
    return text;
  }
  // Drains like the program's tick until `done`, moving the clock `step` seconds a round.
  bool DrainUntil(const std::function<bool()>& done, int64_t step = 0, std::chrono::milliseconds limit = 5s) {
    // The limit is real time, whatever the manual clock says, so a condition that never comes true
    // cannot hang the test.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      session->Drain();
      // Asked after draining and before the clock moves, so no time is added once the condition
      // holds.
      if (done()) return true;
      clock.Advance(step);
      // When the clock jumps, each round waits longer, to give real connections time to answer
      // between jumps. With a step of 10, five seconds make at most about 100 rounds, or 1000
      // seconds on the client's clock.
      std::this_thread::sleep_for(step ? 50ms : 5ms);
    }
    return false;
  }
  bool Entered() {
    return DrainUntil([&] { return Output().find("现在可以尽情聊天了") != std::string::npos; });
  }
  // Waits until the session has a reason for ending, then looks for the fragment anywhere in it,
  // not just at its end. The result says only whether the session ended; a wrong reason is
  // reported as a test failure.
  bool EndsWith(const std::string& fragment, int64_t step = 0) {
    const bool ended = DrainUntil([&] { return !session->Ended().empty(); }, step);
    EXPECT_TRUE(ended) << Output();
    EXPECT_NE(session->Ended().find(fragment), std::string::npos) << session->Ended();
    return ended;
  }
};

// Each test gets its own servers and its own now_, so moving the time or stopping the servers in
// one does not reach the next.
class CliAgainstServers : public testing::Test {
protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(servers_.Start(Options(), &error)) << error;
  }
  // Comes before the fixture's members are destroyed. That matters because now_, which the
  // servers' clock reads, is declared after servers_ and so goes first.
  void TearDown() override { servers_.Stop(); }

  servers::ServerOptions Options() {
    servers::ServerOptions o = servers::LocalDefaults();
    o.auto_rooms = false;
    o.peer_timeout_ms = 3000;
    o.clock = [this] { return now_.load(); };
    o.log = [](const std::string&) {};
    servers::RoomConfig closing;
    closing.id = kClosingRoom;
    closing.name = "closing";
    // The fifth value is the time the room closes, start + 100. A test that sets now_ to start +
    // 200 is past it, although the second value lies as late as start + 3600.
    closing.schedule =
        Schedule{uint32_t(kServerStart - 100), uint32_t(kServerStart + 3600), uint32_t(kServerStart - 200),
                 uint32_t(kServerStart - 300), uint32_t(kServerStart + 100),  0};
    o.rooms.push_back(closing);
    servers::RoomConfig tiny;
    tiny.id = kTinyRoom;
    tiny.name = "tiny";
    tiny.capacity = 1;
    o.rooms.push_back(tiny);
    servers::RoomConfig day;
    day.id = kDayRoom;
    day.name = "day";
    day.schedule = Schedule{
        uint32_t(kServerStart), uint32_t(kServerStart + 86400), uint32_t(kServerStart), uint32_t(kServerStart), 0, 0};
    o.rooms.push_back(day);
    return o;
  }

  // Returns as soon as the session has started, without waiting for entry, so that refusals can be
  // tested as well; Joined adds the wait. The user lives on the heap because the session is given
  // its clock, which must not move when the pointer is handed on.
  std::unique_ptr<CliUser> Start(uint32_t room, uint32_t userid,
                                 const std::string& password = servers::kLocalCentrePassword, uint8_t role = 0,
                                 bool keep_trying = false) {
    auto user = std::make_unique<CliUser>();
    CliOptions o;
    o.centre_host = "127.0.0.1";
    o.centre_port = servers_.centre_port();
    o.room_id = room;
    o.userid = userid;
    o.nickname = "小明";
    o.broadcast_role = role;
    o.keep_trying = keep_trying;
    user->session = std::make_unique<CliSession>(o, user->out, user->err, user->clock);
    EXPECT_TRUE(user->session->Start(password));
    return user;
  }
  std::unique_ptr<CliUser> Joined(uint32_t room, uint32_t userid) {
    auto user = Start(room, userid);
    EXPECT_TRUE(user->Entered()) << user->Output();
    EXPECT_EQ(user->session->Ended(), "");
    return user;
  }

  servers::LocalServers servers_;
  // Atomic because the running servers may read it while a test sets it.
  std::atomic<int64_t> now_{kServerStart};
};

TEST_F(CliAgainstServers, AWrongCentrePasswordNamesTheSetting) {
  auto user = Start(servers::kDemoRoomId, 100, "not-the-password-12345");
  user->EndsWith("refused the connection password (the centre_password setting");
}

TEST_F(CliAgainstServers, AnUnknownRoomIsNamed) {
  auto user = Start(4242, 100);
  user->EndsWith("room 4242 does not exist on the centre server");
}

TEST_F(CliAgainstServers, RetriesUsedUpAfterTheServerWentAway) {
  auto user = Joined(servers::kDemoRoomId, 100);
  servers_.Stop();
  // The client's clock runs the 10-second timeouts at once.
  user->EndsWith("no connection to the chat-room server 127.0.0.1:", 10);
  EXPECT_NE(user->session->Ended().find("after 4 attempts"), std::string::npos) << user->session->Ended();
}

TEST_F(CliAgainstServers, KeepingOnOutlastsTheQuickRetries) {
  // The client's clock advances some 1200 seconds at most in this test, well inside the room's
  // 86400, so the schedule plays no part in the result.
  auto user = Start(kDayRoom, 100, servers::kLocalCentrePassword, 0, true);
  ASSERT_TRUE(user->Entered()) << user->Output();
  servers_.Stop();
  EXPECT_TRUE(user->DrainUntil([&] { return user->Output().find(" 正在重连...\n") != std::string::npos; }, 10))
      << user->Output();
  // The condition is never true, so this drains for the whole second, about 20 rounds or 200
  // seconds of client time. Its false result is expected and ignored.
  user->DrainUntil([] { return false; }, 10, 1s);  // several background attempts later
  EXPECT_EQ(user->session->Ended(), "");
}

TEST_F(CliAgainstServers, RemovedByTheServerWithItsWords) {
  auto first = Joined(servers::kDemoRoomId, 100);
  auto second = Joined(servers::kDemoRoomId, 100);  // the same user again: the older session goes
  first->EndsWith("removed from the room by the server");
  EXPECT_EQ(second->session->Ended(), "");
}

TEST_F(CliAgainstServers, TheRoomClosingEndsTheSession) {
  auto user = Joined(kClosingRoom, 100);
  // Shows that the session stands before the close time, so that the ending below comes from the
  // change of now_.
  user->session->Drain();
  EXPECT_EQ(user->session->Ended(), "");
  // Only the servers' time moves; the client's stays at the start, so the client must learn of the
  // closing from the server.
  now_ = kServerStart + 200;
  user->EndsWith("the room has closed");
}

// Asking again would only be refused again: past the close time, or for a role the user does not hold.
TEST_F(CliAgainstServers, ARefusedEntryEndsTheSessionWithTheServersWords) {
  // Set before the session starts, so the user is refused at the door and not removed from inside.
  now_ = kServerStart + 200;
  auto late = Start(kClosingRoom, 100);
  late->EndsWith("the chat-room server refused user 100 entry to room 3003: [系统提示]：直播已结束，聊天室已关闭。");
  auto pretender = Start(servers::kDemoRoomId, 100, servers::kLocalCentrePassword, 1);
  pretender->EndsWith("refused user 100 entry to room 1001: [系统提示]：您不是本聊天室的主播");
}

TEST_F(CliAgainstServers, AFullRoomEndsTheSession) {
  // Must stay alive to the end of the test, as it holds the only place in the room.
  auto first = Joined(kTinyRoom, 100);
  auto second = Start(kTinyRoom, 101);
  second->EndsWith("the room is full");
}

// The program itself: the reason on standard error, exit code 1, although its input stays open.
TEST_F(CliAgainstServers, TheProgramExits1WithTheReason) {
  TempHome home;
  struct Case {
    std::string room;
    std::string password;
    std::string reason;
  };
  // Each case has one fault: an unknown room with the right password, then an existing room with a
  // wrong one.
  for (const Case& c : {Case{"4242", servers::kLocalCentrePassword, "room 4242 does not exist"},
                        Case{"1001", "not-the-password-12345", "refused the connection password"}}) {
    std::vector<std::string> add = home.Variables();
    add.push_back("DODORI_CENTRE_PASSWORD=" + c.password);
    const ProgramRun run =
        RunProgram({DODORI_CLI_BIN, "--centre", "127.0.0.1:" + std::to_string(servers_.centre_port()), "--room", c.room,
                    "--user", "100", "--nick", "小明"},
                   Environment({}, add), "", 15s);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(run.err.starts_with("dodori-cli: ")) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace dodori::test
