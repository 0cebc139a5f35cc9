// The host program as a person starts it: without a display, without a centre
// password, and with a connect that cannot start, it says why on standard error.
#include <gtest/gtest.h>

#include "Spawn.h"

namespace dodori::test {
namespace {

// Taken out of the inherited environment, so that the desktop of whoever runs the tests does not
// lend the program a display.
const std::vector<std::string> kNoDisplay{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

// The arguments are complete, which leaves the missing display as the reason to stop.
TEST(HostProgram, WithoutADisplaySaysWhatItNeedsAndExits1) {
  TempHome home;
  const ProgramRun run =
      RunProgram({DODORI_BIN, "--svr", "127.0.0.1:9", "--room", "5"}, Environment(kNoDisplay, home.Variables()));
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("X display"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << run.err;
}

TEST(HostProgram, ADisplayThatCannotBeReachedIsSaidTooAndExits1) {
  TempHome home;
  std::vector<std::string> add = home.Variables();
  // A path inside the fresh, empty home, so nothing can be listening there.
  add.push_back("DISPLAY=" + home.path() + "/no-such-display:0");
  const ProgramRun run = RunProgram({DODORI_BIN}, Environment(kNoDisplay, add));
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("X display"), std::string::npos) << run.err;
}

TEST(HostProgram, NamesTheMissingCentrePasswordSetting) {
  TempHome home;
  std::vector<std::string> add = home.Variables();
  add.push_back("QT_QPA_PLATFORM=offscreen");
  // Neither the environment nor the empty home supplies a password. The program reports that and
  // still obeys `quit`, hence exit code 0.
  const ProgramRun run = RunProgram({DODORI_BIN, "--svr", "127.0.0.1:9", "--room", "5", "--user", "3"},
                                    Environment({"DODORI_CENTRE_PASSWORD"}, add), "quit\n");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("centre_password"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("DODORI_CENTRE_PASSWORD"), std::string::npos) << run.err;
}

// Started without arguments, so that only the commands fill in the connection. The first connect
// lacks user and room and names both calls; after set_userinfo the second lacks just the room.
TEST(HostProgram, ARefusedConnectSaysWhichCallIsMissing) {
  TempHome home;
  std::vector<std::string> add = home.Variables();
  add.push_back("QT_QPA_PLATFORM=offscreen");
  add.push_back("DODORI_CENTRE_PASSWORD=abcdefghijklmnopqrstuv");
  const ProgramRun run = RunProgram({DODORI_BIN}, Environment({}, add),
                                    "connect\nset_userinfo 3 0 0 小明\nconnect\nset_svr_info 127.0.0.1 9 0 5\nquit\n");
  // The answers are matched as one unbroken piece, which also fixes their order.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The zero room id is refused; both connects answer 1, each with its reason.
  EXPECT_NE(run.out.find("connect -> 1\nset_userinfo -> ok\nconnect -> 1\nerror: set_svr_info: roomid"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.err.find("connect -> 1: no userid and no room id yet (set_userinfo, set_svr_info)"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("connect -> 1: no room id yet (set_svr_info)"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace dodori::test
