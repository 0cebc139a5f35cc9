/*
 * Runs one program as a child: fork and execve start it, a pipe brings back its output, and a
 * signal followed by waitpid ends it. Spawn first stops an earlier child and then sets the pid and
 * pipe ends that the other methods work on. ReadLine moves bytes from the pipe into buf_ and cuts
 * lines off its front, and WaitFor loops over ReadLine. DiscardOutput gives the pipe to a thread,
 * which Stop joins before it closes the descriptors. Pids from successful Spawns sit in a list
 * shared by the whole process until Stop takes them out.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>

extern char** environ;

namespace dodori::load {

namespace {

constexpr size_t kMaxLine = 4u << 20;

std::mutex live_mutex;
std::vector<pid_t> live;

void Track(pid_t pid, bool alive) {
  std::lock_guard lock(live_mutex);
  if (alive) live.push_back(pid);
  else live.erase(std::remove(live.begin(), live.end(), pid), live.end());
}

}  // namespace

// Returns a copy, so the caller can walk it without the lock; a child may start or stop meanwhile.
std::vector<pid_t> LiveChildren() {
  std::lock_guard lock(live_mutex);
  return live;
}

// True means that fork worked, not that the program runs: a failed execve shows up later as the
// end of the output. args must hold at least the program's path, since execve does not search
// PATH.
bool ChildProcess::Spawn(const std::vector<std::string>& args, const SpawnOptions& o) {
  Stop();
  int out[2], in[2] = {-1, -1};
  // Close-on-exec keeps these ends out of other children. One that inherited the write end would
  // hold back the end of file here. The copies dup2 makes below lose the flag and survive the
  // exec.
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  if (o.input && pipe2(in, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return false;
  }
  // Everything the child needs is made before fork: the child only execs. A variable
  // given here replaces one inherited (the first of a name is the one read).
  const auto given = [&](std::string_view entry) {
    // The name keeps its '=', so "HOME=" matches "HOME=/x" but not "HOMEDIR=/y".
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view name = entry.substr(0, eq + 1);
    if (name == "DODORI_CENTRE_PASSWORD=") return true;
    return std::any_of(o.env.begin(), o.env.end(), [&](const std::string& e) { return e.starts_with(name); });
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!given(*e)) env.emplace_back(*e);
  env.insert(env.end(), o.env.begin(), o.env.end());
  // These pointers reach into args and env, so neither may change before execve, which also needs
  // the closing nulls.
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // no servers left behind by a killed run
    // If the parent died before prctl took effect, no signal would come; a changed parent pid
    // reveals that.
    if (getppid() != parent) _exit(127);
    dup2(out[1], STDOUT_FILENO);
    if (o.input) dup2(in[0], STDIN_FILENO);
    if (o.errors_to_output) {
      dup2(out[1], STDERR_FILENO);
    } else if (!o.keep_errors) {
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, STDERR_FILENO);
    }
    if (o.nice > 0) setpriority(PRIO_PROCESS, 0, o.nice);
    execve(argv[0], argv.data(), envp.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  // While this process held the write end, read would never report the end of the output.
  close(out[1]);
  out_ = out[0];
  if (o.input) {
    close(in[0]);
    in_ = in[1];
  }
  buf_.clear();
  eof_ = false;
  Track(pid_, true);
  return true;
}

std::optional<std::string> ChildProcess::ReadLine(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const size_t nl = buf_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      return line;
    }
    // Checked after the search, so complete lines still in buf_ are handed out even once the pipe
    // has ended.
    if (eof_ || out_ < 0) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out_, POLLIN, 0};
    // A negative time-out would make poll wait for ever, hence the floor of 0, which still takes
    // what is already there.
    if (poll(&p, 1, int(std::max<int64_t>(0, left.count()))) <= 0) return std::nullopt;
    char c[65536];
    const ssize_t n = read(out_, c, sizeof c);
    if (n <= 0) {
      eof_ = true;
      continue;
    }
    buf_.append(c, size_t(n));
    if (buf_.size() > kMaxLine && buf_.find('\n') == std::string::npos) buf_.clear();
  }
}

// Lines skipped here are gone for later reads. One deadline covers them all: of 1000 ms, a line
// arriving after 300 leaves about 700 for the next.
std::optional<std::string> ChildProcess::WaitFor(std::string_view needle, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return std::nullopt;
    auto line = ReadLine(int(left.count()));
    if (!line) return std::nullopt;
    if (line->find(needle) != std::string::npos) return line;
  }
}

bool ChildProcess::WriteLine(std::string_view line) {
  if (in_ < 0) return false;
  std::string s(line);
  s += '\n';
  return write(in_, s.data(), s.size()) == ssize_t(s.size());
}

void ChildProcess::DiscardOutput() {
  // Assigning to a thread that is still joinable would terminate the program, so a second call
  // does nothing.
  if (out_ < 0 || discard_.joinable()) return;
  discard_ = std::thread([fd = out_] {
    char c[4096];
    while (read(fd, c, sizeof c) > 0) {}
  });
}

void ChildProcess::Stop(int signal) {
  // kill with -1 would signal every process we may signal, and with 0 our own group.
  if (pid_ <= 0) return;
  kill(pid_, signal);
  int status;
  waitpid(pid_, &status, 0);
  Track(pid_, false);
  if (discard_.joinable()) discard_.join();  // the child's end of the pipe closed with it
  if (out_ >= 0) close(out_);
  if (in_ >= 0) close(in_);
  out_ = in_ = -1;
  pid_ = -1;
}

// With kind "room", "ready room 7 host:5000" gives 5000. The last colon counts, and digits must
// run to the end of the line: "host:5000x", port 0 and port 65536 give nullopt.
std::optional<uint16_t> ReadyPort(std::string_view line, std::string_view kind) {
  const std::string prefix = "ready " + std::string(kind) + " ";
  if (!line.starts_with(prefix)) return std::nullopt;
  const size_t colon = line.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  unsigned port = 0;
  const char* end = line.data() + line.size();
  const auto [p, ec] = std::from_chars(line.data() + colon + 1, end, port);
  if (ec != std::errc() || p != end || port == 0 || port > 65535) return std::nullopt;
  return uint16_t(port);
}

}  // namespace dodori::load
