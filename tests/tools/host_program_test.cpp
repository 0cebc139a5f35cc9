// The host program as a person starts it: without a display, without a centre
// password, and with a connect that cannot start, it says why on standard error.
#include <gtest/gtest.h>

#include <algorithm>

#include "LocalServers.h"
#include "Spawn.h"

namespace dodori::test {
namespace {

// The display tests pass these names to Environment so that the desktop running the tests cannot
// lend its own display to the program. QT_QPA_PLATFORM belongs here too, since a value such as
// offscreen would let Qt start with no display.
const std::vector<std::string> kNoDisplay{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

TEST(HostProgram, WithoutADisplaySaysWhatItNeedsAndExits1) {
  TempHome home;
  const ProgramRun run =
      RunProgram({DODORI_BIN, "--svr", "127.0.0.1:9", "--room", "5"}, Environment(kNoDisplay, home.Variables()));
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("X display"), std::string::npos) << run.err;
  // The message must also offer the way out: Qt's offscreen platform needs no display.
  EXPECT_NE(run.err.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << run.err;
}

TEST(HostProgram, ADisplayThatCannotBeReachedIsSaidTooAndExits1) {
  TempHome home;
  std::vector<std::string> add = home.Variables();
  // Here DISPLAY is set, but it points into the fresh temporary home, where nothing has created
  // such a display. The test above covers the variable being absent.
  add.push_back("DISPLAY=" + home.path() + "/no-such-display:0");
  const ProgramRun run = RunProgram({DODORI_BIN}, Environment(kNoDisplay, add));
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("X display"), std::string::npos) << run.err;
  // Counting line ends holds the output to exactly one finished line, so a second message from Qt
  // would fail the test.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line, not Qt's four: " << run.err;
}

TEST(HostProgram, NamesTheMissingCentrePasswordSetting) {
  TempHome home;
  std::vector<std::string> add = home.Variables();
  add.push_back("QT_QPA_PLATFORM=offscreen");
  const ProgramRun run = RunProgram({DODORI_BIN, "--svr", "127.0.0.1:9", "--room", "5", "--user", "3"},
                                    Environment({"DODORI_CENTRE_PASSWORD"}, add), "quit\n");
  // A missing password is reported but does not end the program: it still reads quit from its
  // input and exits with 0.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("centre_password"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("DODORI_CENTRE_PASSWORD"), std::string::npos) << run.err;
}

// The same one-line reasons as dodori-cli, where the window only shows a row.
TEST(HostProgram, AWrongCentrePasswordAndAnUnknownRoomAreSaidOnStandardError) {
  servers::ServerOptions o = servers::LocalDefaults();
  // Room 4242 has to stay unknown for the second case, so no room may appear just because a client
  // asks for it.
  o.auto_rooms = false;
  o.log = [](const std::string&) {};
  servers::LocalServers servers;
  std::string error;
  ASSERT_TRUE(servers.Start(o, &error)) << error;
  // The port is known only once the servers have started, and the first case's expected message
  // contains this address.
  const std::string svr = "127.0.0.1:" + std::to_string(servers.centre_port());
  struct Case {
    const char* password;
    const char* room;
    std::string says;
  };
  // Each case spoils one thing only: a wrong password with room 1001, then the right password with
  // room 4242.
  for (const Case& c : std::vector<Case>{
           {"not-the-password-12345", "1001", "dodori: the centre server " + svr + " refused the connection password"},
           {servers::kLocalCentrePassword, "4242", "dodori: room 4242 does not exist on the centre server"},
       }) {
    TempHome home;
    std::vector<std::string> add = home.Variables();
    add.push_back("QT_QPA_PLATFORM=offscreen");
    add.push_back(std::string("DODORI_CENTRE_PASSWORD=") + c.password);
    const ProgramRun run = RunProgram({DODORI_BIN, "--svr", svr, "--room", c.room, "--user", "3", "--connect"},
                                      Environment({"DODORI_*"}, add), "", std::chrono::seconds(4));
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  servers.Stop();
}

TEST(HostProgram, ARefusedConnectSaysWhichCallIsMissing) {
  TempHome home;
  std::vector<std::string> add = home.Variables();
  add.push_back("QT_QPA_PLATFORM=offscreen");
  add.push_back("DODORI_CENTRE_PASSWORD=abcdefghijklmnopqrstuv");
  // The script fills in the settings step by step: the first connect has neither user nor room,
  // the second has user 3 but still no room.
  const ProgramRun run = RunProgram({DODORI_BIN}, Environment({}, add),
                                    "connect\nset_userinfo 3 0 0 小明\nconnect\nset_svr_info 127.0.0.1 9 0 5\nquit\n");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The zero room id is refused; both connects answer 1, each with its reason.
  EXPECT_NE(run.out.find("connect -> 1\nset_userinfo -> ok\nconnect -> 1\nerror: set_svr_info: roomid"),
            std::string::npos)
      << run.out;
  // Answers go to standard output and reasons to standard error, so each stream is checked
  // separately.
  EXPECT_NE(run.err.find("connect -> 1: no userid and no room id yet (set_userinfo, set_svr_info)"), std::string::npos)
      << run.err;
  // The first connect's message cannot satisfy this search, because "no userid" follows its
  // "connect -> 1: ". A match therefore proves the second connect gave its own, shorter reason.
  EXPECT_NE(run.err.find("connect -> 1: no room id yet (set_svr_info)"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace dodori::test
