// The tests' child processes: none outlives the test that started it, none holds
// another's pipes, and the time limits end what does not end by itself.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "Spawn.h"
#include "support/ChildProcess.h"

namespace dodori::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kStartSleeperAndDie = "DODORI_TEST_START_SLEEPER_AND_DIE";

// Run as that test's intermediate (this program again, with the variable set):
// starts `sleep 60`, says its pid and dies by SIGKILL, like a test aborted by a
// sanitizer, before any test or thread of this program starts.
const bool kIsIntermediate = [] {
  if (!std::getenv(kStartSleeperAndDie)) return false;
  static ChildProcess sleeper;
  if (!sleeper.Start({"/bin/sleep", "60"}, Environment({kStartSleeperAndDie}, {}), {})) std::_Exit(3);
  std::printf("sleeper %d\n", int(sleeper.pid()));
  std::fflush(stdout);
  ::raise(SIGKILL);
  return true;
}();

// Gone, or a zombie whose parent has not reaped it yet: either way it runs no more.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_field, name, state;
  return !(stat >> pid_field >> name >> state) || state == "Z" || state == "X";
}

TEST(ChildProcess, AChildDiesWithTheTestThatStartedIt) {
  ChildProcess intermediate;
  ASSERT_TRUE(intermediate.Start({"/proc/self/exe"}, Environment({}, {std::string(kStartSleeperAndDie) + "=1"}),
                                 {ChildStream::Pipe()}));
  pid_t sleeper = 0;
  ASSERT_TRUE(intermediate.out().ReadLines(
      [&](const std::string& l) { return std::sscanf(l.c_str(), "sleeper %d", &sleeper) == 1; }, Deadline(10s)));
  EXPECT_EQ(intermediate.Wait(10s).signal, SIGKILL);
  const auto deadline = Deadline(3s);
  while (!Ended(sleeper) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(Ended(sleeper)) << "sleep " << sleeper << " outlived its parent";
  if (!Ended(sleeper)) ::kill(sleeper, SIGKILL);
}

TEST(ChildProcess, NoChildInheritsAnotherChildsPipes) {
  ChildProcess first;
  ASSERT_TRUE(first.Start({"/bin/sleep", "60"}, Environment({}, {}),
                          {ChildStream::Pipe(), ChildStream::Pipe(), ""}));
  const ProgramRun second = RunProgram({"/bin/ls", "/proc/self/fd"}, Environment({}, {}));
  ASSERT_EQ(second.exit_code, 0) << second.err;
  std::string listed = "\n" + second.out;
  for (int fd : {first.out().fd(), first.err().fd()})
    EXPECT_EQ(listed.find("\n" + std::to_string(fd) + "\n"), std::string::npos) << fd << " in\n" << second.out;
}

TEST(ChildProcess, LinesComeOneByOneAndAnUnterminatedLastOneAtTheEnd) {
  ChildProcess child;
  ASSERT_TRUE(child.Start({"/bin/sh", "-c", "printf 'ready a\\nready b\\nlast'"}, Environment({}, {}),
                          {ChildStream::Pipe()}));
  std::vector<std::string> lines;
  auto take = [&](const std::string& l) {
    lines.push_back(l);
    return l == "ready a";
  };
  EXPECT_TRUE(child.out().ReadLines(take, Deadline(5s)));
  EXPECT_EQ(lines, std::vector<std::string>{"ready a"}) << "the next line waits for the next call";
  EXPECT_FALSE(child.out().ReadLines(take, Deadline(5s)));
  EXPECT_EQ(lines, (std::vector<std::string>{"ready a", "ready b", "last"}));
  EXPECT_EQ(child.Wait(5s).code, 0);
}

TEST(ChildProcess, TheTimeLimitsEndWhatDoesNotEndByItself) {
  ChildProcess quiet;
  ASSERT_TRUE(quiet.Start({"/bin/sleep", "60"}, Environment({}, {}), {ChildStream::Pipe()}));
  EXPECT_FALSE(quiet.out().ReadLines([](const std::string&) { return true; }, Deadline(200ms)));
  EXPECT_TRUE(quiet.Running()) << "a deadline for reading leaves the child alone";
  const ChildEnd end = quiet.Wait(200ms);
  EXPECT_TRUE(end.timed_out);
  EXPECT_EQ(end.signal, SIGKILL);
  EXPECT_FALSE(quiet.Running());

  const ProgramRun run = RunProgram({"/bin/sh", "-c", "echo started; echo oops >&2; exec sleep 60"},
                                    Environment({}, {}), "", 300ms);
  EXPECT_EQ(run.exit_code, -1);
  EXPECT_EQ(run.out, "started\n");
  EXPECT_EQ(run.err, "oops\n");
}

TEST(ChildProcess, InputTheChildDoesNotReadNeitherBlocksNorKillsTheTest) {
  // More than a pipe holds, to a program that reads none of it: the write meets EPIPE, not SIGPIPE.
  const ProgramRun run = RunProgram({"/bin/true"}, Environment({}, {}), std::string(1 << 20, 'x'), 10s);
  EXPECT_EQ(run.exit_code, 0);
}

TEST(ChildProcess, TheEnvironmentIsExactlyTheOneGiven) {
  ::setenv("DODORI_CHILD_TEST_A", "dropped", 1);
  ::setenv("DODORI_CHILD_TEST_B", "replaced", 1);
  const ProgramRun run = RunProgram({"/bin/sh", "-c", "echo \"${DODORI_CHILD_TEST_A-unset} $DODORI_CHILD_TEST_B\""},
                                    Environment({"DODORI_CHILD_*"}, {"DODORI_CHILD_TEST_B=given"}));
  ::unsetenv("DODORI_CHILD_TEST_A");
  ::unsetenv("DODORI_CHILD_TEST_B");
  EXPECT_EQ(run.out, "unset given\n");
}

}  // namespace
}  // namespace dodori::test
