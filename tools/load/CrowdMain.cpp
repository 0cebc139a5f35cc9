// dodori-load-crowd: thousands of viewers in one process for dodori-load, on
// RakNet's user-threaded build: a few threads wait on every viewer's socket and
// run the peers' update cycles themselves, instead of two threads per peer.
// dodori-load starts it and talks to it in lines (see CrowdLink.h).
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AccessTicket.h"
#include "CrowdLink.h"
#include "CrowdViewer.h"
#include "LatencyHistogram.h"
#include "LoadText.h"
#include "LoadUsers.h"
#include "Wire.h"

namespace {

using namespace dodori;
using namespace dodori::load;

enum Phase : int { kJoining, kSending, kLeaving };

// How often every peer runs its update cycle for its timers; RakNet asks for at least every 30 ms.
constexpr int64_t kTickNs = 20'000'000;

struct Shared {
  CrowdArgs args;
  CrowdTarget target;
  std::atomic<int> phase{kJoining};
  std::atomic<int64_t> t0_ns{0};
  std::atomic<uint64_t> joined{0}, failed{0}, lost{0}, sent{0}, delivered{0}, events{0};
  std::atomic<int64_t> last_delivery_ns{0};
  std::mutex mutex;  // guards the three below
  LatencyHistogram latency;
  std::map<std::string, uint64_t> failures;
  std::map<uint16_t, uint64_t> members_by_port;
};

class Counter final : public CrowdViewer::Sink {
public:
  explicit Counter(Shared& shared) : shared_(shared) {}
  void OnApp(uint8_t sub, std::string_view text) override {
    if (shared_.phase.load(std::memory_order_relaxed) == kJoining) return;  // the room's state on entry
    if (sub == SUB_MUTE || sub == SUB_PERMISSION || sub == SUB_EXT_TEXT) shared_.events.fetch_add(1);
    const int64_t at = SentAt(text);
    if (at < 0) return;
    const int64_t now = NowNs();
    latency.Add(uint64_t(std::max<int64_t>(0, now - at) / 1000));
    shared_.delivered.fetch_add(1, std::memory_order_relaxed);
    int64_t last = shared_.last_delivery_ns.load(std::memory_order_relaxed);
    while (now > last && !shared_.last_delivery_ns.compare_exchange_weak(last, now)) {
    }
  }
  LatencyHistogram latency;

private:
  Shared& shared_;
};

// Watches a viewer's sockets after a peer of it started; the event carries the viewer's slot.
void Watch(int epoll_fd, const CrowdViewer& v, uint32_t slot) {
  for (int fd : {v.CentreFd(), v.ChatFd()}) {
    if (fd < 0) continue;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u32 = slot;
    if (epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev) != 0 && errno == EEXIST)
      epoll_ctl(epoll_fd, EPOLL_CTL_MOD, fd, &ev);
  }
}

// Counts a viewer's join once it ended, either way.
void CountJoin(Shared& shared, const CrowdViewer& v) {
  if (v.In()) {
    shared.joined.fetch_add(1);
    std::lock_guard lock(shared.mutex);
    ++shared.members_by_port[v.ChatPort()];
    return;
  }
  shared.failed.fetch_add(1);
  std::lock_guard lock(shared.mutex);
  ++shared.failures[v.Why()];
}

void Worker(Shared& shared, unsigned first, unsigned count) {
  const CrowdArgs& a = shared.args;
  std::vector<std::unique_ptr<CrowdViewer>> viewers;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned index = first + i;
    viewers.push_back(std::make_unique<CrowdViewer>(shared.target, LoadUserId(index), LoadNickname(index)));
  }
  const int ep = epoll_create1(EPOLL_CLOEXEC);
  Counter counter(shared);
  std::vector<uint32_t> watched(count, 0);
  std::vector<char> counted(count, 0), lost(count, 0);
  std::vector<int64_t> next_send(count, 0);
  const int64_t join_gap_ns = int64_t(1e9 * a.threads / a.join_rate);
  const int64_t send_gap_ns = int64_t(1e9 * a.total / a.rate);
  int64_t next_join = NowNs(), next_tick = 0;
  unsigned started = 0, in_flight = 0;
  bool schedule_ready = false;
  epoll_event events[256];

  const auto after = [&](uint32_t k) {
    CrowdViewer& v = *viewers[k];
    if (v.PeerGeneration() != watched[k]) {
      watched[k] = v.PeerGeneration();
      Watch(ep, v, k);
    }
    if (!counted[k] && v.Done()) {
      counted[k] = 1;
      --in_flight;
      CountJoin(shared, v);
    }
    if (!lost[k] && v.State() == CrowdViewer::Stage::kLost) {
      lost[k] = 1;
      shared.lost.fetch_add(1);
      std::lock_guard lock(shared.mutex);
      ++shared.failures["lost after joining: " + v.Why()];
    }
  };

  while (shared.phase.load() != kLeaving) {
    int64_t now = NowNs();
    // Joins at a steady pace, a bounded number under way at once.
    while (started < count && in_flight < a.join_window && now >= next_join) {
      viewers[started]->Begin(now);
      ++in_flight;
      after(started++);
      next_join += join_gap_ns;
    }
    if (started < count && now > next_join + 1'000'000'000) next_join = now;  // no burst after a stall
    const int n = epoll_wait(ep, events, 256, 1);
    now = NowNs();
    for (int e = 0; e < n; ++e) {
      const uint32_t k = events[e].data.u32;
      viewers[k]->Drain(now, counter);
      after(k);
    }
    if (now >= next_tick) {
      // Timers only (resends, pings, time-outs): what arrives is taken when it arrives.
      for (uint32_t k = 0; k < started; ++k) {
        viewers[k]->Tick(now, counter);
        after(k);
      }
      next_tick = now + kTickNs;
    }
    if (shared.phase.load() == kSending) {
      const int64_t t0 = shared.t0_ns.load();
      const int64_t end = t0 + int64_t(a.seconds * 1e9);
      if (!schedule_ready) {
        for (unsigned k = 0; k < count; ++k) next_send[k] = t0 + int64_t(double(first + k) / a.rate * 1e9);
        schedule_ready = true;
      }
      for (unsigned k = 0; k < count; ++k) {
        if (next_send[k] > now || next_send[k] >= end) continue;
        if (viewers[k]->SendText(LoadText(now))) shared.sent.fetch_add(1);
        next_send[k] += send_gap_ns;
      }
    }
  }
  // Leaving: the notices go out with a few more updates, then the peers go.
  for (auto& v : viewers) v->Leave();
  for (int i = 0; i < 10; ++i) {
    for (auto& v : viewers) v->Tick(NowNs(), counter);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (auto& v : viewers) v->Close();
  close(ep);
  std::lock_guard lock(shared.mutex);
  shared.latency.Merge(counter.latency);
}

void PrintStatus(const Shared& s) {
  CrowdStatus st;
  // Past the end with a margin: a worker that saw the time just before it may still be sending.
  const int64_t t0 = s.t0_ns.load();
  st.sending_over =
      s.phase.load() == kLeaving || (t0 != 0 && NowNs() > t0 + int64_t(s.args.seconds * 1e9) + 20'000'000);
  st.joined = s.joined.load();
  st.failed = s.failed.load();
  st.lost = s.lost.load();
  st.sent = s.sent.load();
  st.delivered = s.delivered.load();
  st.events = s.events.load();
  st.last_delivery_ns = s.last_delivery_ns.load();
  std::printf("%s\n", EncodeStatus(st).c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string why;
  const std::optional<CrowdArgs> parsed = ParseCrowdArgs(argc, argv, &why);
  if (!parsed) {
    std::fprintf(stderr, "dodori-load-crowd: %s (see dodori-load --help; this program is started by it)\n",
                 why.c_str());
    return 2;
  }
  const char* password = std::getenv("DODORI_LOAD_PASSWORD");
  if (!password) {
    std::fprintf(stderr, "dodori-load-crowd: DODORI_LOAD_PASSWORD is not set\n");
    return 2;
  }
  // The key the viewers' tickets are minted with; unset or empty: they enter without.
  const char* key = std::getenv("DODORI_ACCESS_KEY");
  const std::string access_key = key ? key : "";
  if (!access_key.empty() && !servers::AccessKeyProblem(access_key).empty()) {
    std::fprintf(stderr, "dodori-load-crowd: DODORI_ACCESS_KEY: %s\n", servers::AccessKeyProblem(access_key).c_str());
    return 2;
  }
  if (parsed->nice > 0) setpriority(PRIO_PROCESS, 0, parsed->nice);
  Shared shared;
  shared.args = *parsed;
  shared.target =
      CrowdTarget{parsed->raw, parsed->port, password, parsed->room, parsed->capacity, access_key, parsed->seconds};

  std::vector<std::thread> workers;
  const unsigned threads = std::min(parsed->threads, parsed->count);
  for (unsigned t = 0, first = parsed->first; t < threads; ++t) {
    const unsigned n = parsed->count / threads + (t < parsed->count % threads ? 1 : 0);
    workers.emplace_back(Worker, std::ref(shared), first, n);
    first += n;
  }

  // Lines in from dodori-load: "start T0", then "finish". End of input finishes too.
  std::string buf;
  bool finish = false;
  while (!finish) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char c[256];
      const ssize_t got = read(STDIN_FILENO, c, sizeof c);
      if (got <= 0) break;
      buf.append(c, size_t(got));
      for (size_t nl; (nl = buf.find('\n')) != std::string::npos;) {
        const std::string line = buf.substr(0, nl);
        buf.erase(0, nl + 1);
        if (const auto t0 = ParseStart(line)) {
          shared.t0_ns = *t0;
          shared.phase = kSending;
        } else if (line == "finish") {
          finish = true;
        }
      }
      if (buf.size() > 1024) buf.clear();
    }
    PrintStatus(shared);
  }
  shared.phase = kLeaving;
  for (auto& w : workers) w.join();
  PrintStatus(shared);
  for (const auto& [reason, n] : shared.failures)
    std::printf("failed %llu %s\n", (unsigned long long)n, reason.c_str());
  std::printf("%s\n", EncodePorts(shared.members_by_port).c_str());
  std::printf("latency %s\nend\n", shared.latency.Encode().c_str());
  std::fflush(stdout);
  return 0;
}
