#pragma once
// Runs one of our programs as a child process with a chosen environment and
// standard input, and collects its exit code and both outputs.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Environment.h"
#include "support/TempFolder.h"

namespace dodori::test {

// The environment RunProgram takes: ours, less what is dropped, plus what is added.
using process::Environment;

struct ProgramRun {
  int exit_code = -1;  // -1: killed after the time limit or by a signal
  std::string out;
  std::string err;
};

// Runs `args` (args[0] the program) with `env` (see Environment), feeding `input`
// on standard input and then closing it; kills the child after `limit`.
inline ProgramRun RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                             const std::string& input = "",
                             std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  process::ChildProcess child;
  if (!child.Start(args, env,
                   {process::ChildStream::Pipe(), process::ChildStream::Pipe(), process::ChildInput::Text(input)}))
    return {};
  const auto deadline = process::Deadline(limit);
  const bool closed = child.ReadToEnd(deadline);
  ProgramRun run;
  run.out = child.out().TakeText();
  run.err = child.err().TakeText();
  // Outputs closed: the program is ending; a second to be reaped, more when the limit leaves more.
  if (closed) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    run.exit_code = child.Wait(std::max(left, std::chrono::milliseconds(1000))).code;
  }
  return run;
}

// A fresh folder under the system's temporary folder, removed with the object.
class TempHome {
public:
  const std::string& path() const { return folder_.path(); }
  // HOME and the XDG folders inside this folder, so that no user's settings are read.
  std::vector<std::string> Variables() const {
    const std::string& p = path();
    return {"HOME=" + p, "XDG_CONFIG_HOME=" + p + "/config", "XDG_STATE_HOME=" + p + "/state",
            "DODORI_DATA_DIR=" + p + "/data", "XDG_RUNTIME_DIR=" + p};
  }

private:
  TempFolder folder_{"tools"};
};

}  // namespace dodori::test
