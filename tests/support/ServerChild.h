#pragma once
// dodori-server (DODORI_SERVER_PATH, which the test target defines) as a child of
// a test: nothing of the machine's settings or DODORI_ variables reaches it, its
// ready lines are read from its standard output, its standard error is appended
// to a log file.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Environment.h"
#include "ReadyLine.h"

namespace dodori::test {

class ServerChild {
public:
  // Starts it with `args`, its settings home in `folder`/home, its log in
  // `folder`/server.log, and `env_add` ("NAME=value") in its environment.
  bool Start(const std::vector<std::string>& args, const std::string& folder, const std::vector<std::string>& env_add) {
    std::filesystem::create_directories(folder + "/home");
    std::vector<std::string> argv{DODORI_SERVER_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> add{"XDG_CONFIG_HOME=" + folder + "/home"};
    add.insert(add.end(), env_add.begin(), env_add.end());
    lines_.clear();
    return child_.Start(argv, process::Environment({"DODORI_*", "XDG_CONFIG_HOME"}, add),
                        {process::ChildStream::Pipe(), process::ChildStream::AppendTo(folder + "/server.log")});
  }

  // Reads standard output until a line, earlier ones included, satisfies `done`
  // (true), or the output ends or the time is up (false).
  bool ReadUntil(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout) {
    for (const auto& l : lines_)
      if (done(l)) return true;
    return child_.out().ReadLines(
        [&](const std::string& l) {
          lines_.push_back(l);
          return done(l);
        },
        process::Deadline(timeout));
  }
  // The first of its ready lines, earlier ones included, that `wanted` takes;
  // nullopt when none came by `timeout`.
  std::optional<servers::ReadyLine> WaitReady(const std::function<bool(const servers::ReadyLine&)>& wanted,
                                              std::chrono::milliseconds timeout) {
    std::optional<servers::ReadyLine> found;
    ReadUntil(
        [&](const std::string& l) {
          found = servers::ReadyLine::Parse(l);
          if (found && !wanted(*found)) found.reset();
          return found.has_value();
        },
        timeout);
    return found;
  }
  // Its centre's, store's and statistics service's ready lines; nullopt unless all
  // three came by `timeout`.
  std::optional<servers::ServerEndpoints> WaitEndpoints(std::chrono::milliseconds timeout) {
    servers::ServerEndpoints endpoints;
    if (!ReadUntil([&](const std::string& l) { return endpoints.Take(l); }, timeout)) return std::nullopt;
    return endpoints;
  }
  // Every line of standard output read so far.
  const std::vector<std::string>& lines() const { return lines_; }

  // The exit code (128 + the signal for a signal) once the child has ended by
  // itself within `timeout`; nullopt when it had to be killed then.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout) {
    const process::ChildEnd end = child_.Wait(timeout);
    if (end.timed_out) return std::nullopt;
    return end.signal ? 128 + end.signal : end.code;
  }
  // SIGKILL: no notices, nothing flushed.
  void Kill() { child_.Kill(); }
  // SIGTERM, and the orderly stop waited for (killed if it takes longer than 30 s).
  void Stop() {
    child_.Terminate();
    child_.Wait(std::chrono::seconds(30));
  }
  bool Running() { return child_.Running(); }

private:
  process::ChildProcess child_;
  std::vector<std::string> lines_;
};

}  // namespace dodori::test
