#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

namespace dodori::process {

namespace {

std::mutex live_mutex;
std::vector<pid_t> live;

void Track(pid_t pid, bool alive) {
  std::lock_guard lock(live_mutex);
  if (alive) live.push_back(pid);
  else live.erase(std::remove(live.begin(), live.end(), pid), live.end());
}

// fds[0] for the child, fds[1] for the parent.
bool OpenPipe(int fds[2], bool child_writes) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  fds[0] = child_writes ? p[1] : p[0];
  fds[1] = child_writes ? p[0] : p[1];
  return true;
}

// The child's end of an output stream in fds[0] (and the parent's in fds[1] for a
// pipe); kOutput takes `output`, the child's end of its standard output.
bool OpenOutput(const ChildStream& s, int fds[2], int output) {
  switch (s.kind) {
    case ChildStream::Kind::kInherit:
      return true;
    case ChildStream::Kind::kPipe:
      return OpenPipe(fds, true);
    case ChildStream::Kind::kOutput:
      if (output < 0) return true;  // standard output is inherited: so is this
      fds[0] = ::fcntl(output, F_DUPFD_CLOEXEC, 0);
      break;
    case ChildStream::Kind::kNull:
      fds[0] = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      break;
    case ChildStream::Kind::kFile:
      fds[0] = ::open(s.file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      break;
  }
  return fds[0] >= 0;
}

bool OpenInput(const ChildInput& input, int fds[2]) {
  if (input.kind != ChildInput::Kind::kNull) return OpenPipe(fds, false);
  fds[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  return fds[0] >= 0;
}

// In the child: only async-signal-safe calls from here on.
[[noreturn]] void RunChild(pid_t parent, const int sources[3], char** argv, char** envp) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(126);  // the parent went before the request took hold
  const int targets[3] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  for (int i = 0; i < 3; ++i) {
    if (sources[i] < 0) continue;
    // dup2 onto itself would keep O_CLOEXEC (a parent that closed its own stdin).
    if (sources[i] == targets[i] ? ::fcntl(targets[i], F_SETFD, 0) != 0 : ::dup2(sources[i], targets[i]) < 0)
      ::_exit(127);
  }
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

// Writes all of `text` to `fd`; a reader that has gone gives EPIPE here (false),
// never SIGPIPE for this process.
bool WriteAll(int fd, std::string_view text) {
  sigset_t pipe_signal, old;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += size_t(n);
  }
  // A SIGPIPE raised while blocked stays pending: take it before unblocking.
  const timespec now{0, 0};
  while (::sigtimedwait(&pipe_signal, nullptr, &now) == SIGPIPE) {
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return at == text.size();
}

}  // namespace

std::vector<pid_t> LiveChildren() {
  std::lock_guard lock(live_mutex);
  return live;
}

ChildProcess::~ChildProcess() {
  if (at_destruction_ == AtDestruction::kTerminateAndWait && pid_ > 0) {
    Terminate();
    Wait();
  }
  Kill();
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : at_destruction_(o.at_destruction_),
      pid_(std::exchange(o.pid_, -1)),
      end_(o.end_),
      out_(std::move(o.out_)),
      err_(std::move(o.err_)),
      input_(std::exchange(o.input_, -1)),
      discard_(std::move(o.discard_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    Kill();
    at_destruction_ = o.at_destruction_;
    pid_ = std::exchange(o.pid_, -1);
    end_ = o.end_;
    out_ = std::move(o.out_);
    err_ = std::move(o.err_);
    input_ = std::exchange(o.input_, -1);
    discard_ = std::move(o.discard_);
  }
  return *this;
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const ChildStreams& streams) {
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
  const bool ok =
      OpenInput(streams.input, in) && OpenOutput(streams.out, out, -1) && OpenOutput(streams.err, err, out[0]);
  if (argv.empty() || !ok) {
    close_all();
    return false;
  }
  const pid_t parent = ::getpid();
  const int sources[3] = {in[0], out[0], err[0]};
  pid_ = ::fork();
  if (pid_ == 0) RunChild(parent, sources, args.data(), envp.data());
  for (int* fd : {&in[0], &out[0], &err[0]})
    if (*fd >= 0) ::close(std::exchange(*fd, -1));
  if (pid_ < 0) {
    close_all();
    return false;
  }
  Track(pid_, true);
  out_ = LineReader(out[1]);
  err_ = LineReader(err[1]);
  if (streams.input.kind == ChildInput::Kind::kText) {
    WriteAll(in[1], streams.input.text);
    ::close(in[1]);
  } else {
    input_ = in[1];
  }
  return true;
}

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  Reap(0);
}

void ChildProcess::Terminate() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

ChildEnd ChildProcess::Wait(std::chrono::milliseconds limit) {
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

ChildEnd ChildProcess::Wait() {
  if (pid_ > 0) Reap(0);
  return end_;
}

bool ChildProcess::Running() { return pid_ > 0 && !Reap(WNOHANG); }

bool ChildProcess::ReadToEnd(TimePoint deadline) {
  while (!out_.at_end() || !err_.at_end()) {
    const auto left = Left(deadline);
    if (left.count() <= 0) return false;
    pollfd fds[2] = {{out_.at_end() ? -1 : out_.fd(), POLLIN, 0}, {err_.at_end() ? -1 : err_.fd(), POLLIN, 0}};
    if (::poll(fds, 2, int(std::min<long long>(left.count(), 1000))) <= 0) continue;
    if (fds[0].revents) out_.ReadOnce();
    if (fds[1].revents) err_.ReadOnce();
  }
  return true;
}

bool ChildProcess::WriteLine(std::string_view line) {
  if (input_ < 0) return false;
  std::string text(line);
  text += '\n';
  return WriteAll(input_, text);
}

void ChildProcess::DiscardOutput() {
  if (out_.fd() < 0 || out_.at_end() || discard_.joinable()) return;
  discard_ = std::thread([fd = out_.fd()] {
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
    }
  });
}

// True once the child has ended and its status is in end_.
bool ChildProcess::Reap(int flags) {
  int status = 0;
  pid_t r;
  do r = ::waitpid(pid_, &status, flags);
  while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  if (r == pid_) {
    end_.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    end_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  Forget();  // ended, or not ours to wait for any more
  return true;
}

void ChildProcess::Forget() {
  Track(pid_, false);
  pid_ = -1;
  if (input_ >= 0) ::close(std::exchange(input_, -1));
  if (discard_.joinable()) discard_.join();  // the child's end of the pipe closed with it
}

}  // namespace dodori::process
