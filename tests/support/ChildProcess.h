#pragma once
// One of our programs (or nats-server) as a child process of a test.
//
// Test programs run threads, and one of them may hold malloc's lock at the
// moment of fork, so everything the child needs (argv, environment, descriptors)
// is made before fork and the child only calls dup2, prctl, exec and _exit.
//
// A child never outlives its test: it asks the kernel for SIGKILL when its parent
// goes (an ASan abort, a failed ASSERT, ctest's timeout kill). PR_SET_PDEATHSIG
// fires when the *thread* that forked ends, not the process: start children from
// the test's own thread (or one that lives as long as they do), never from a
// short-lived worker thread, or they are killed when the worker returns.
//
//   ChildProcess server;
//   server.Start({DODORI_SERVER_PATH, "--local"}, Environment({"DODORI_*"}, {}), {ChildStream::Pipe()});
//   server.out().ReadLines([](const std::string& l) { return l.starts_with("ready "); }, Deadline(10s));

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace dodori::test {

inline std::chrono::steady_clock::time_point Deadline(std::chrono::milliseconds from_now) {
  return std::chrono::steady_clock::now() + from_now;
}

// The current environment without the variables `drop` names ("NAME", or "PREFIX*"
// for every name that starts so), plus `add` ("NAME=value", replacing one of that name).
inline std::vector<std::string> Environment(const std::vector<std::string>& drop, const std::vector<std::string>& add) {
  auto dropped = [&](const std::string& entry) {
    for (const std::string& d : drop) {
      const bool prefix = !d.empty() && d.back() == '*';
      if (entry.starts_with(prefix ? d.substr(0, d.size() - 1) : d + "=")) return true;
    }
    for (const std::string& a : add)
      if (entry.starts_with(a.substr(0, a.find('=') + 1))) return true;
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!dropped(*e)) env.emplace_back(*e);
  env.insert(env.end(), add.begin(), add.end());
  return env;
}

// The read end of a child's output pipe, split into lines.
class LineReader {
public:
  LineReader() = default;
  explicit LineReader(int fd) : fd_(fd) {}
  ~LineReader() { Close(); }
  LineReader(LineReader&& o) noexcept
      : fd_(std::exchange(o.fd_, -1)), at_end_(o.at_end_), buffer_(std::move(o.buffer_)) {}
  LineReader& operator=(LineReader&& o) noexcept {
    if (this != &o) {
      Close();
      fd_ = std::exchange(o.fd_, -1);
      at_end_ = o.at_end_;
      buffer_ = std::move(o.buffer_);
    }
    return *this;
  }

  // Hands each complete line (without its newline) to `line`, oldest first, until
  // `line` returns true (true), the child closed its end (false; an unterminated
  // last line is handed over first) or `deadline` passed (false). Lines after the
  // one accepted stay for the next call.
  bool ReadLines(const std::function<bool(const std::string&)>& line,
                 std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      for (size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
        const std::string l = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (line(l)) return true;
      }
      if (at_end_) {
        if (buffer_.empty()) return false;
        return line(std::exchange(buffer_, {}));
      }
      if (!WaitReadable(deadline)) return false;
      ReadOnce();
    }
  }
  // Everything read and not yet handed out as a line, raw.
  std::string TakeText() { return std::exchange(buffer_, {}); }

  // One read of what the pipe holds (after poll said it is readable); false at its end.
  bool ReadOnce() {
    if (fd_ < 0 || at_end_) return false;
    char chunk[4096];
    ssize_t n;
    do n = ::read(fd_, chunk, sizeof chunk);
    while (n < 0 && errno == EINTR);
    if (n > 0) buffer_.append(chunk, size_t(n));
    at_end_ = n <= 0;
    return !at_end_;
  }
  int fd() const { return fd_; }
  bool at_end() const { return at_end_ || fd_ < 0; }

private:
  bool WaitReadable(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || fd_ < 0) return false;
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, int(std::min<long long>(left.count(), 1000)));
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    }
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
  bool at_end_ = false;
  std::string buffer_;
};

// Where a child's standard output or error goes.
struct ChildStream {
  enum class Kind { kInherit, kNull, kPipe, kFile };
  Kind kind = Kind::kInherit;
  std::string file;  // kFile: appended to (made with mode 0600)

  static ChildStream Inherit() { return {}; }
  static ChildStream Null() { return {Kind::kNull, {}}; }
  static ChildStream Pipe() { return {Kind::kPipe, {}}; }
  static ChildStream AppendTo(std::string path) { return {Kind::kFile, std::move(path)}; }
};

struct ChildStreams {
  ChildStreams(ChildStream out_to = {}, ChildStream err_to = {}, std::optional<std::string> input_text = {})
      : out(std::move(out_to)), err(std::move(err_to)), input(std::move(input_text)) {}
  ChildStream out;
  ChildStream err;
  // nullopt: /dev/null; else a pipe this is written to in Start, then closed. Start
  // blocks on more than the pipe holds (64 KiB) until the child reads it or exits.
  std::optional<std::string> input;
};

// How a child ended.
struct ChildEnd {
  int code = -1;           // its exit code; -1 when a signal ended it
  int signal = 0;          // the signal that ended it; 0 when it exited
  bool timed_out = false;  // Wait's limit passed and it was killed
};

class ChildProcess {
public:
  ChildProcess() = default;
  ~ChildProcess() { Kill(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& o) noexcept
      : pid_(std::exchange(o.pid_, -1)), end_(o.end_), out_(std::move(o.out_)), err_(std::move(o.err_)) {}
  ChildProcess& operator=(ChildProcess&& o) noexcept {
    if (this != &o) {
      Kill();
      pid_ = std::exchange(o.pid_, -1);
      end_ = o.end_;
      out_ = std::move(o.out_);
      err_ = std::move(o.err_);
    }
    return *this;
  }

  // Starts `argv` (argv[0] the program's path) with exactly `env` ("NAME=value");
  // a child still running from an earlier Start is killed first. False when no
  // child could be made; a program that cannot be executed exits with 127.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const ChildStreams& streams) {
    Kill();
    end_ = {};
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // [0] the child's end, [1] the parent's (or -1).
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    auto close_all = [&] {
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
        if (fd >= 0) ::close(fd);
    };
    bool ok = streams.input ? OpenPipe(in, false) : (in[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;
    ok = ok && Open(streams.out, out) && Open(streams.err, err);
    if (argv.empty() || !ok) {
      close_all();
      return false;
    }
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) RunChild(parent, in[0], out[0], err[0], args.data(), envp.data());
    for (int* fd : {&in[0], &out[0], &err[0]})
      if (*fd >= 0) ::close(std::exchange(*fd, -1));
    if (pid_ < 0) {
      close_all();
      return false;
    }
    out_ = LineReader(out[1]);
    err_ = LineReader(err[1]);
    if (streams.input) Feed(in[1], *streams.input);
    return true;
  }

  // SIGKILL, then reaped: nothing of it is left.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    Reap(0);
  }
  // SIGTERM, without waiting: Wait says how it ended.
  void Terminate() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  // Waits up to `limit` for the child to end by itself, then kills it (timed_out).
  ChildEnd Wait(std::chrono::milliseconds limit) {
    const auto deadline = Deadline(limit);
    while (pid_ > 0 && !Reap(WNOHANG)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        Kill();
        end_.timed_out = true;
        break;
      }
      ::usleep(10000);
    }
    return end_;
  }
  // True until the child has ended (it is reaped then).
  bool Running() { return pid_ > 0 && !Reap(WNOHANG); }

  pid_t pid() const { return pid_; }
  // How it ended; meaningful once Running is false.
  const ChildEnd& end() const { return end_; }
  // Its standard output and error when they are pipes.
  LineReader& out() { return out_; }
  LineReader& err() { return err_; }

  // Reads both pipes until the child has closed them or `deadline` passed; the
  // text is in out().TakeText() and err().TakeText(). False when the time ran out.
  bool ReadToEnd(std::chrono::steady_clock::time_point deadline) {
    while (!out_.at_end() || !err_.at_end()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fds[2] = {{out_.at_end() ? -1 : out_.fd(), POLLIN, 0}, {err_.at_end() ? -1 : err_.fd(), POLLIN, 0}};
      if (::poll(fds, 2, int(std::min<long long>(left.count(), 1000))) <= 0) continue;
      if (fds[0].revents) out_.ReadOnce();
      if (fds[1].revents) err_.ReadOnce();
    }
    return true;
  }

private:
  // fds[0] for the child, fds[1] for the parent.
  static bool OpenPipe(int fds[2], bool child_writes) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return false;
    fds[0] = child_writes ? p[1] : p[0];
    fds[1] = child_writes ? p[0] : p[1];
    return true;
  }
  static bool Open(const ChildStream& s, int fds[2]) {
    switch (s.kind) {
      case ChildStream::Kind::kInherit: return true;
      case ChildStream::Kind::kPipe: return OpenPipe(fds, true);
      case ChildStream::Kind::kNull: fds[0] = ::open("/dev/null", O_WRONLY | O_CLOEXEC); break;
      case ChildStream::Kind::kFile:
        fds[0] = ::open(s.file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        break;
    }
    return fds[0] >= 0;
  }

  // In the child: only async-signal-safe calls from here on.
  [[noreturn]] static void RunChild(pid_t parent, int in, int out, int err, char** argv, char** envp) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(126);  // the parent went before the request took hold
    const int targets[3] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    const int sources[3] = {in, out, err};
    for (int i = 0; i < 3; ++i) {
      if (sources[i] < 0) continue;
      // dup2 onto itself would keep O_CLOEXEC (a test that closed its own stdin).
      if (sources[i] == targets[i] ? ::fcntl(targets[i], F_SETFD, 0) != 0 : ::dup2(sources[i], targets[i]) < 0)
        ::_exit(127);
    }
    ::execve(argv[0], argv, envp);
    ::_exit(127);
  }

  // Writes the child's input and closes the pipe; a child that does not read it all
  // gets EPIPE here, never SIGPIPE for the test.
  static void Feed(int fd, const std::string& text) {
    sigset_t pipe_signal, old;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
    for (size_t at = 0; at < text.size();) {
      const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      at += size_t(n);
    }
    ::close(fd);
    const timespec now{0, 0};
    while (::sigtimedwait(&pipe_signal, nullptr, &now) == SIGPIPE) {
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  // True once the child has ended and its status is in end_.
  bool Reap(int flags) {
    int status = 0;
    pid_t r;
    do r = ::waitpid(pid_, &status, flags);
    while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    if (r == pid_) {
      end_.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      end_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    pid_ = -1;  // ended, or not ours to wait for any more
    return true;
  }

  pid_t pid_ = -1;
  ChildEnd end_;
  LineReader out_, err_;
};

}  // namespace dodori::test
