// The children of tests and tools: none outlives the one that started it, none
// holds another's pipes, the time limits end what does not end by itself, and a
// child is fed, read and stopped as its starter asks.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ChildProcess.h"
#include "Environment.h"
#include "Spawn.h"
#include "support/TempFolder.h"

namespace dodori::test {
namespace {

using namespace std::chrono_literals;
using process::ChildEnd;
using process::ChildInput;
using process::ChildProcess;
using process::ChildStream;
using process::Deadline;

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
                          {ChildStream::Pipe(), ChildStream::Pipe(), ChildInput::Text("")}));
  const ProgramRun second = RunProgram({"/bin/ls", "/proc/self/fd"}, Environment({}, {}));
  ASSERT_EQ(second.exit_code, 0) << second.err;
  std::string listed = "\n" + second.out;
  for (int fd : {first.out().fd(), first.err().fd()})
    EXPECT_EQ(listed.find("\n" + std::to_string(fd) + "\n"), std::string::npos) << fd << " in\n" << second.out;
}

TEST(ChildProcess, LinesComeOneByOneAndAnUnterminatedLastOneAtTheEnd) {
  ChildProcess child;
  ASSERT_TRUE(
      child.Start({"/bin/sh", "-c", "printf 'ready a\\nready b\\nlast'"}, Environment({}, {}), {ChildStream::Pipe()}));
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

  const ProgramRun run =
      RunProgram({"/bin/sh", "-c", "echo started; echo oops >&2; exec sleep 60"}, Environment({}, {}), "", 300ms);
  EXPECT_EQ(run.exit_code, -1);
  EXPECT_EQ(run.out, "started\n");
  EXPECT_EQ(run.err, "oops\n");
}

TEST(ChildProcess, InputTheChildDoesNotReadNeitherBlocksNorKillsTheTest) {
  // More than a pipe holds, to a program that reads none of it: the write meets EPIPE, not SIGPIPE.
  const ProgramRun run = RunProgram({"/bin/true"}, Environment({}, {}), std::string(1 << 20, 'x'), 10s);
  EXPECT_EQ(run.exit_code, 0);
}

// A child that talks to its starter over its standard input (a crowd told "start",
// then "finish") gets each line as written; one that stopped reading makes the
// write fail, never kills the starter with SIGPIPE.
TEST(ChildProcess, LinesWrittenToItsInputArriveAndAClosedInputFailsQuietly) {
  ChildProcess echo;
  ASSERT_TRUE(echo.Start({"/bin/cat"}, Environment({}, {}), {ChildStream::Pipe(), {}, ChildInput::Pipe()}));
  ASSERT_TRUE(echo.WriteLine("start 42"));
  EXPECT_EQ(echo.out().ReadLine(Deadline(5s)), std::optional<std::string>("start 42"));

  ChildProcess deaf;
  ASSERT_TRUE(deaf.Start({"/bin/sh", "-c", "exec 0<&-; echo closed; exec sleep 60"}, Environment({}, {}),
                         {ChildStream::Pipe(), {}, ChildInput::Pipe()}));
  ASSERT_EQ(deaf.out().ReadLine(Deadline(5s)), std::optional<std::string>("closed"));
  EXPECT_FALSE(deaf.WriteLine("finish"));
  EXPECT_TRUE(deaf.Running());
}

// nats-server logs to standard error: read with the output, in the order written.
TEST(ChildProcess, ErrorsSentToTheOutputAreReadWithIt) {
  ChildProcess child;
  ASSERT_TRUE(child.Start({"/bin/sh", "-c", "echo one; echo two >&2; echo three"}, Environment({}, {}),
                          {ChildStream::Pipe(), ChildStream::Output()}));
  std::vector<std::string> lines;
  child.out().ReadLines(
      [&](const std::string& l) {
        lines.push_back(l);
        return false;
      },
      Deadline(5s));
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
}

// What the child has written is taken even when the deadline has passed: a
// starter polling several children reads each without waiting on any.
TEST(ChildProcess, ADeadlineAlreadyPassedStillTakesWhatIsThere) {
  TempFolder folder("child");
  const std::string written = folder.path() + "/written";
  ChildProcess child;
  ASSERT_TRUE(child.Start({"/bin/sh", "-c", "echo status; : > \"$0\"; exec sleep 60", written}, Environment({}, {}),
                          {ChildStream::Pipe()}));
  const auto until = Deadline(5s);
  while (!std::filesystem::exists(written) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(child.out().ReadLine(Deadline(0ms)), std::optional<std::string>("status"));
  EXPECT_EQ(child.out().ReadLine(Deadline(0ms)), std::nullopt);
}

// A line longer than the reader holds is dropped whole; the lines after it come intact.
TEST(ChildProcess, AnOverlongLineIsDroppedAndTheNextOneComes) {
  ChildProcess child;
  const std::string script =
      "head -c " + std::to_string(process::LineReader::kMaxLine + 100000) + " /dev/zero | tr '\\0' x; echo; echo next";
  ASSERT_TRUE(child.Start({"/bin/sh", "-c", script}, Environment({}, {}), {ChildStream::Pipe()}));
  EXPECT_EQ(child.out().ReadLine(Deadline(10s)), std::optional<std::string>("next"));
}

// A child whose output nobody reads any more does not block on a full pipe.
TEST(ChildProcess, DiscardedOutputNeverBlocksTheChild) {
  ChildProcess chatty;
  ASSERT_TRUE(chatty.Start({"/bin/sh", "-c", "echo ready; head -c 4000000 /dev/zero"}, Environment({}, {}),
                           {ChildStream::Pipe()}));
  ASSERT_EQ(chatty.out().ReadLine(Deadline(5s)), std::optional<std::string>("ready"));
  chatty.DiscardOutput();
  const ChildEnd end = chatty.Wait(10s);
  EXPECT_FALSE(end.timed_out);
  EXPECT_EQ(end.code, 0);
}

// A server owned by a tool is asked to stop and waited for when its owner goes,
// so that what its orderly stop removes is gone; a test's child is killed outright.
TEST(ChildProcess, TheOwnerGoingStopsTheChildAsItWasTold) {
  TempFolder folder("child");
  const std::string script =
      "trap 'echo stopped > " + folder.path() + "/$0; exit 0' TERM; echo up; while :; do sleep 0.02; done";
  for (const auto& [at_destruction, name, stopped] :
       {std::tuple{ChildProcess::AtDestruction::kTerminateAndWait, "asked", true},
        std::tuple{ChildProcess::AtDestruction::kKill, "killed", false}}) {
    pid_t pid = 0;
    {
      ChildProcess child(at_destruction);
      ASSERT_TRUE(child.Start({"/bin/sh", "-c", script, name}, Environment({}, {}), {ChildStream::Pipe()}));
      ASSERT_EQ(child.out().ReadLine(Deadline(5s)), std::optional<std::string>("up"));
      pid = child.pid();
      const auto live = process::LiveChildren();
      EXPECT_NE(std::find(live.begin(), live.end(), pid), live.end()) << name << " is not listed";
    }
    const auto live = process::LiveChildren();
    EXPECT_EQ(std::find(live.begin(), live.end(), pid), live.end()) << name << " is still listed";
    EXPECT_TRUE(Ended(pid)) << name;
    EXPECT_EQ(std::filesystem::exists(folder.path() + "/" + name), stopped) << name;
  }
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
