// Bad arguments, for every program a person starts by hand: one line on
// standard error that names the argument and points to --help, exit code 2.
#include <gtest/gtest.h>

#include <algorithm>

#include "Spawn.h"

namespace dodori::test {
namespace {

// One command line that must be refused. The program's path is kept apart from args, and the test
// puts it in front.
struct ArgumentCase {
  const char* program;
  std::vector<std::string> args;
  const char* named;  // the argument the message must name
};

// Shows a failed case as the command a person would type, with the program's file name in place of
// its whole path.
void PrintTo(const ArgumentCase& c, std::ostream* os) {
  *os << std::filesystem::path(c.program).filename().string();
  for (const std::string& a : c.args) *os << ' ' << a;
}

class BadArguments : public testing::TestWithParam<ArgumentCase> {};

TEST_P(BadArguments, OneLineNamingTheArgumentAndExit2) {
  const ArgumentCase& c = GetParam();
  // RunProgram takes the program to start from args[0], so the path has to come before the case's
  // arguments.
  std::vector<std::string> args{c.program};
  args.insert(args.end(), c.args.begin(), c.args.end());
  TempHome home;
  // A display is at hand, so that only the arguments can stop the program.
  std::vector<std::string> add = home.Variables();
  add.push_back("QT_QPA_PLATFORM=offscreen");
  // A program that takes the arguments and keeps running is killed after ten seconds. RunProgram
  // then reports -1, so the case fails on the exit code and does not hang.
  const ProgramRun run = RunProgram(args, Environment({}, add), "quit\n/quit\n", std::chrono::seconds(10));
  EXPECT_EQ(run.exit_code, 2) << run.err;
  EXPECT_EQ(run.out, "");
  // Stops here when nothing was written, as the checks below would only repeat that failure.
  ASSERT_FALSE(run.err.empty());
  // Needed together with the next check: one newline, and it is the last character, so the message
  // is a single complete line. "a\nb" would pass this check and fail the next.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_TRUE(run.err.ends_with("\n")) << run.err;
  EXPECT_TRUE(run.err.starts_with(std::filesystem::path(c.program).filename().string() + ": ")) << run.err;
  EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("see --help"), std::string::npos) << run.err;
}

// A set without a mistake of its own, so that in a case built with CliWith only what was added can
// be at fault. MissingCentrePassword relies on this too: a bad argument here would also give exit
// code 2, but with another message.
const std::vector<std::string> kCli{"--centre", "127.0.0.1:7000", "--room", "1001", "--user", "1", "--nick", "x"};

// Works on a copy of kCli and adds the extra arguments at the end, so an option named last, as in
// CliWith({"--max-connections"}), is left without a value.
std::vector<std::string> CliWith(std::vector<std::string> extra) {
  std::vector<std::string> args = kCli;
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Several values lie just outside a range: 2147483648 is 2^31, one more than a signed 32-bit
// number holds, and 256 is one more than a byte holds. Others have the wrong form, such as 0x10 or
// an address without a port. Where --room is left out altogether, the message must name the
// argument that is missing.
INSTANTIATE_TEST_SUITE_P(
    Programs, BadArguments,
    testing::Values(
        ArgumentCase{DODORI_CLI_BIN, {"--bogus"}, "--bogus"},
        ArgumentCase{
            DODORI_CLI_BIN, {"--centre", "127.0.0.1:7000", "--room", "-5", "--user", "1", "--nick", "x"}, "--room"},
        ArgumentCase{DODORI_CLI_BIN, {"--centre", "127.0.0.1:7000", "--user", "1", "--nick", "x"}, "--room"},
        ArgumentCase{DODORI_CLI_BIN, {"--centre", "nowhere", "--room", "1", "--user", "1", "--nick", "x"}, "--centre"},
        ArgumentCase{DODORI_CLI_BIN,
                     {"--centre", "127.0.0.1:7000", "--room", "2147483648", "--user", "1", "--nick", "x"},
                     "--room"},
        ArgumentCase{DODORI_CLI_BIN, CliWith({"--ticket-file", "/nonexistent/ticket"}), "--ticket-file"},
        ArgumentCase{DODORI_CLI_BIN, CliWith({"--role", "256"}), "--role"},
        ArgumentCase{DODORI_CLI_BIN, CliWith({"--schedule", "1,2,3"}), "--schedule"},
        ArgumentCase{DODORI_CLI_BIN, CliWith({"--max-connections"}), "--max-connections"},
        ArgumentCase{DODORI_BIN, {"--bogus"}, "--bogus"},
        ArgumentCase{DODORI_BIN, {"--svr", "127.0.0.1:7000", "--room", "-5"}, "--room"},
        ArgumentCase{DODORI_BIN, {"--svr", "127.0.0.1:7000", "--room", "0"}, "--room"},
        ArgumentCase{DODORI_BIN, {"--svr", "127.0.0.1:7000", "--room", "0x10"}, "--room"},
        ArgumentCase{DODORI_BIN, {"--user", "0"}, "--user"}, ArgumentCase{DODORI_BIN, {"--user", "-1"}, "--user"},
        ArgumentCase{DODORI_BIN, {"--svr", "127.0.0.1"}, "--svr"},
        ArgumentCase{DODORI_BIN, {"--schedule", "1,2"}, "--schedule"},
        ArgumentCase{DODORI_BIN, {"--local", "--viewers", "99"}, "--viewers"},
        ArgumentCase{DODORI_BIN, {"--nick"}, "--nick"}, ArgumentCase{DODORI_LOAD_BIN, {"--bogus"}, "--bogus"},
        ArgumentCase{DODORI_LOAD_BIN, {"--viewers", "0"}, "--viewers"},
        ArgumentCase{DODORI_LOAD_BIN, {"--rate", "fast"}, "--rate"},
        ArgumentCase{DODORI_LOAD_BIN, {"--seconds"}, "--seconds"},
        ArgumentCase{DODORI_LOAD_BIN, {"--mode", "all"}, "--mode"}));

// A terminal client started without the centre password was started incompletely,
// as the server is: the same exit code, and the setting named.
TEST(MissingCentrePassword, DodoriCliNamesTheSettingAndExits2) {
  // An empty home, so that no settings file of the person running the test can supply the
  // password.
  TempHome home;
  // Variables matching DODORI_* are dropped from the inherited environment before the home's own
  // are added. A password exported in the calling shell would otherwise reach the child and let it
  // go on to connect.
  const ProgramRun run = RunProgram(
      [] {
        std::vector<std::string> a{DODORI_CLI_BIN};
        a.insert(a.end(), kCli.begin(), kCli.end());
        return a;
      }(),
      Environment({"DODORI_*"}, home.Variables()), "", std::chrono::seconds(10));
  EXPECT_EQ(run.exit_code, 2) << run.err;
  EXPECT_NE(run.err.find("centre_password"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace dodori::test
