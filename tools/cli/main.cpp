// dodori-cli: joins a room, prints every event, sends typed lines.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "CliOptions.h"
#include "CliSession.h"
#include "Settings.h"

namespace dodori {

namespace {

constexpr int kTickMs = 100;                 // the chat window's drain timer
constexpr size_t kMaxPendingLine = 1 << 16;  // a line longer than this is taken as it stands

// Written by the signal handler and read by the loop in Run, which does the closing itself outside
// the handler.
std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

void InstallSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // With SIGPIPE ignored, a write to a closed pipe returns an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
}

// Reads what standard input has, handing complete lines to the session.
class LineReader {
public:
  // False after /quit.
  bool Feed(CliSession& session) {
    char buf[4096];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      // End of input or a real read error stops the reading but not the session, which goes on
      // printing events. An interrupted or empty-handed read leaves the input open.
      if (n == 0 || (errno != EINTR && errno != EAGAIN)) open_ = false;
      return true;
    }
    pending_.append(buf, static_cast<size_t>(n));
    // One read may hold several lines or part of one: "hel" and then "lo\n/qu" hands over "hello"
    // and keeps "/qu" for the next read.
    for (size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
      const std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      if (!session.HandleLine(line)) return false;
    }
    // Keeps input without line feeds from growing the buffer without bound; what follows counts as
    // a new line.
    if (pending_.size() > kMaxPendingLine) {
      const bool go_on = session.HandleLine(pending_);
      pending_.clear();
      return go_on;
    }
    return true;
  }
  bool Open() const { return open_; }

private:
  std::string pending_;
  bool open_ = true;
};

// Returns 0 after /quit or a signal, 1 when the connection cannot start or the session ends by
// itself, and 2 without a password. Malformed settings have their own code.
int Run(const CliOptions& options) {
  const std::optional<Settings> loaded = LoadSettingsOrRefuse("dodori-cli");
  if (!loaded) return kExitMalformedSettings;
  const Settings& settings = *loaded;
  if (settings.centre_password.empty()) {
    std::fprintf(stderr, "dodori-cli: the centre_password setting is not set (DODORI_CENTRE_PASSWORD or dodori.ini)\n");
    return 2;  // what it was started with is incomplete, as dodori-server says too
  }
  CliSession session(options, stdout, stderr);
  if (!session.Start(settings.centre_password)) {
    std::fprintf(stderr, "dodori-cli: cannot start the connection to %s:%u\n", options.centre_host.c_str(),
                 options.centre_port);
    return 1;
  }
  InstallSignals();
  LineReader input;
  auto next_tick = std::chrono::steady_clock::now();
  while (!g_stop) {
    session.Drain();
    if (!session.Ended().empty()) {
      std::fprintf(stderr, "dodori-cli: %s\n", session.Ended().c_str());
      session.Close();
      return 1;
    }
    // Steps from the planned time, not from now, so a drain that took 30 ms leaves a wait of about
    // 70 ms.
    next_tick += std::chrono::milliseconds(kTickMs);
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - std::chrono::steady_clock::now());
    pollfd in{STDIN_FILENO, POLLIN, 0};
    // Once input has ended, poll gets no descriptors and merely sleeps; an ended input would
    // report ready at once and make the loop spin. A signal makes poll return -1, which skips Feed
    // and leads back to the g_stop test.
    const int ready = poll(&in, input.Open() ? 1 : 0, wait.count() > 0 ? int(wait.count()) : 0);
    if (ready > 0 && !input.Feed(session)) break;
    if (std::chrono::steady_clock::now() > next_tick + std::chrono::milliseconds(kTickMs))
      next_tick = std::chrono::steady_clock::now();  // after a long stall, do not rush to catch up
  }
  // Prints what arrived since the last tick, before the connection closes.
  session.Drain();
  session.Close();
  return 0;
}

}  // namespace

}  // namespace dodori

int main(int argc, char** argv) {
  const dodori::CliParse parse = dodori::ParseCliOptions(argc, argv);
  if (parse.outcome == dodori::CliParse::Help) {
    std::fputs(dodori::CliUsage(), stdout);
    return 0;
  }
  if (parse.outcome == dodori::CliParse::Error) {
    std::fprintf(stderr, "dodori-cli: %s (see --help)\n", parse.error.c_str());
    return 2;
  }
  return dodori::Run(parse.options);
}
