#pragma once
// One program (ours, nats-server, a shell) as a child process, for tests, the
// load tools and the benchmarks.
//
// Those programs run threads, and one of them may hold malloc's lock at the
// moment of fork, so everything the child needs (argv, environment, descriptors)
// is made before fork and the child only calls dup2, fcntl, prctl, exec and _exit.
// Every descriptor of ours is opened close-on-exec, so no child holds another's pipes.
//
// A child never outlives its starter: it asks the kernel for SIGKILL when its parent
// goes (an ASan abort, a failed ASSERT, ctest's timeout kill, dodori-load killed).
// PR_SET_PDEATHSIG fires when the *thread* that forked ends, not the process: start
// children from the main thread (or one that lives as long as they do), never from
// a short-lived worker thread, or they are killed when the worker returns.
//
//   ChildProcess server;
//   server.Start({DODORI_SERVER_PATH, "--local"}, Environment({"DODORI_*"}, {}), {ChildStream::Pipe()});
//   server.out().ReadLines([](const std::string& l) { return l.starts_with("ready "); }, Deadline(10s));

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "LineReader.h"

namespace dodori::process {

// Where a child's standard output or error goes.
struct ChildStream {
  enum class Kind { kInherit, kNull, kPipe, kFile, kOutput };
  Kind kind = Kind::kInherit;
  std::string file;  // kFile: appended to (made with mode 0600)

  static ChildStream Inherit() { return {}; }
  static ChildStream Null() { return {Kind::kNull, {}}; }
  static ChildStream Pipe() { return {Kind::kPipe, {}}; }
  static ChildStream AppendTo(std::string path) { return {Kind::kFile, std::move(path)}; }
  // Standard error only: wherever standard output goes (its pipe, read as one with it).
  static ChildStream Output() { return {Kind::kOutput, {}}; }
};

// What a child reads on standard input.
struct ChildInput {
  enum class Kind { kNull, kText, kPipe };
  Kind kind = Kind::kNull;
  std::string text;  // kText

  static ChildInput Null() { return {}; }
  // Written in Start, then closed. Start blocks on more than the pipe holds
  // (64 KiB) until the child reads it or exits.
  static ChildInput Text(std::string text) { return {Kind::kText, std::move(text)}; }
  // A pipe that stays open for WriteLine until the child ends.
  static ChildInput Pipe() { return {Kind::kPipe, {}}; }
};

struct ChildStreams {
  ChildStreams(ChildStream out_to = {}, ChildStream err_to = {}, ChildInput input_from = {})
      : out(std::move(out_to)), err(std::move(err_to)), input(std::move(input_from)) {}
  ChildStream out;
  ChildStream err;
  ChildInput input;
};

// How a child ended.
struct ChildEnd {
  int code = -1;           // its exit code; -1 when a signal ended it
  int signal = 0;          // the signal that ended it; 0 when it exited
  bool timed_out = false;  // Wait's limit passed and it was killed
};

class ChildProcess {
public:
  // What the destructor does with a child still running: kill it outright (a
  // test's child: nothing may be left, whatever happened), or ask it to stop and
  // wait (a server whose orderly stop removes its temporary folders).
  enum class AtDestruction { kKill, kTerminateAndWait };

  explicit ChildProcess(AtDestruction at_destruction = AtDestruction::kKill) : at_destruction_(at_destruction) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& o) noexcept;
  ChildProcess& operator=(ChildProcess&& o) noexcept;

  // Starts `argv` (argv[0] the program's path) with exactly `env` ("NAME=value");
  // a child still running from an earlier Start is killed first. False when no
  // child could be made; a program that cannot be executed exits with 127.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const ChildStreams& streams);

  // SIGKILL, then reaped: nothing of it is left.
  void Kill();
  // SIGTERM, without waiting: Wait says how it ended.
  void Terminate();
  // Waits up to `limit` for the child to end by itself, then kills it (timed_out).
  ChildEnd Wait(std::chrono::milliseconds limit);
  // Waits for the child to end, however long it takes.
  ChildEnd Wait();
  // True until the child has ended (it is reaped then).
  bool Running();

  pid_t pid() const { return pid_; }
  // How it ended; meaningful once Running is false.
  const ChildEnd& end() const { return end_; }
  // Its standard output and error when they are pipes.
  LineReader& out() { return out_; }
  LineReader& err() { return err_; }

  // Reads both pipes until the child has closed them or `deadline` passed; the
  // text is in out().TakeText() and err().TakeText(). False when the time ran out.
  bool ReadToEnd(TimePoint deadline);
  // Writes `line` and a newline to its input (ChildInput::Pipe); false when it
  // has no such input or does not take it (ended: never SIGPIPE for us).
  bool WriteLine(std::string_view line);
  // From now on its standard output is read and dropped on a thread of its own, so
  // that a chatty child never blocks on a full pipe; out() must not be read after this.
  void DiscardOutput();

private:
  bool Reap(int flags);
  void Forget();

  AtDestruction at_destruction_;
  pid_t pid_ = -1;
  ChildEnd end_;
  LineReader out_, err_;
  int input_ = -1;  // ChildInput::Pipe's write end
  std::thread discard_;
};

// The children of this process running now (started here and not yet reaped),
// e.g. to add up a run's memory.
std::vector<pid_t> LiveChildren();

}  // namespace dodori::process
