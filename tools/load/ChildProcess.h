#pragma once
// A program that dodori-load starts (a server, a node, nats-server, a crowd):
// its standard output read line by line, optionally its standard input written.
// Children die with dodori-load, and every live one is listed for the memory
// guard, which adds up the run's memory.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace dodori::load {

struct SpawnOptions {
  std::vector<std::string> env;  // NAME=VALUE, replacing ours of that name (DODORI_CENTRE_PASSWORD is never passed on)
  bool input = false;            // a pipe to its standard input
  bool errors_to_output = false; // its standard error read with its output (else: /dev/null)
  bool keep_errors = false;      // its standard error left on ours
  int nice = 0;
};

class ChildProcess {
public:
  ChildProcess() = default;
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Spawn(const std::vector<std::string>& args, const SpawnOptions& options = {});
  // The next line of its output within timeout_ms (0: only what is there); nullopt
  // on time-out or at the end of its output. A line may be 4 MiB long (a crowd's
  // latencies); anything longer is dropped.
  std::optional<std::string> ReadLine(int timeout_ms);
  // The first line that contains `needle`, skipping others, within timeout_ms.
  std::optional<std::string> WaitFor(std::string_view needle, int timeout_ms);
  bool WriteLine(std::string_view line);
  // From now on its output is read and dropped on a thread of its own, so that
  // a chatty child never blocks on a full pipe; no more ReadLine after this.
  void DiscardOutput();
  // SIGTERM (or `signal`) and wait; nothing when not running.
  void Stop(int signal = 15);
  pid_t Pid() const { return pid_; }
  bool Ended() const { return eof_; }

private:
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
  std::string buf_;
  bool eof_ = false;
  std::thread discard_;
};

// The port at the end of a line "ready KIND ...:PORT"; nullopt for any other line.
std::optional<uint16_t> ReadyPort(std::string_view line, std::string_view kind);

// The children alive now, for the memory guard.
std::vector<pid_t> LiveChildren();

}  // namespace dodori::load
