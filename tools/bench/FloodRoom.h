#pragma once
// One viewer floods the room while the others chat: how long the others' texts
// take from send to arrival. The servers run in this process, every client is
// a real ChatConnection, all polled from one thread like a window's tick.
//
//   FloodPlan plan;                      // 20 viewers, one of them sending 500 texts a second
//   FloodResult r = RunFloodRoom(plan);  // r.p99_ms: the others' deliveries

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChatConnection.h"
#include "ClientEvent.h"
#include "LocalServers.h"
#include "Wire.h"

namespace dodori::bench {

struct FloodPlan {
  unsigned viewers = 20;      // besides the anchor; the first one floods
  unsigned flood_rate = 500;  // the flooder's texts a second
  unsigned chatters = 4;      // the anchor and this many viewers (after the flooder) chat
  unsigned chat_rate = 5;     // texts a second of each chatter, within the room's rate
  double seconds = 5;
};

struct FloodResult {
  bool joined = false;
  size_t flood_sent = 0;
  size_t expected = 0;  // deliveries of the chatters' texts
  size_t delivered = 0;
  double p50_ms = 0, p99_ms = 0, max_ms = 0;
};

namespace detail {

inline int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, size_t(p * double(v.size())));
  std::nth_element(v.begin(), v.begin() + long(k), v.end());
  return v[k];
}

}  // namespace detail

inline FloodResult RunFloodRoom(const FloodPlan& plan) {
  using namespace std::chrono_literals;
  FloodResult result;
  servers::ServerOptions options = servers::LocalDefaults();
  options.log = [](const std::string&) {};
  servers::LocalServers servers;
  std::string error;
  if (!servers.Start(options, &error)) return result;

  // Index 0 is the anchor, 1 the flooder, then the other viewers.
  std::vector<std::unique_ptr<ChatConnection>> members;
  for (unsigned i = 0; i <= plan.viewers; ++i) {
    auto c = std::make_unique<ChatConnection>();
    c->SetSvrInfo("127.0.0.1", servers.centre_port(), servers::kDemoRoomId, 0);
    c->SetUserInfo(i == 0 ? "王老师" : "v" + std::to_string(i), i == 0 ? servers::kDemoAnchor : 100 + i, 0,
                   i == 0 ? 1 : 0);
    c->Centre().SetServer("127.0.0.1", servers.centre_port(), servers::kLocalCentrePassword);
    c->Centre().Connect(false);
    members.push_back(std::move(c));
  }
  std::vector<double> latencies_ms;
  auto poll_all = [&] {
    for (auto& m : members) {
      for (int n = 0; n < 10000; ++n) {
        ClientEvent e;
        uint32_t len = 0;
        m->Poll(e, len);
        if (len == 0) break;
        const std::string_view text(e.text, len);
        if (e.sub_id != SUB_TEXT || !text.starts_with("c|")) continue;
        latencies_ms.push_back(double(detail::NowNs() - std::stoll(std::string(text.substr(2)))) / 1e6);
      }
    }
  };
  const auto join_deadline = std::chrono::steady_clock::now() + 30s;
  auto all_in = [&] {
    for (auto& m : members)
      if (!m->Chat().InRoom()) return false;
    return true;
  };
  while (!all_in() && std::chrono::steady_clock::now() < join_deadline) {
    poll_all();
    std::this_thread::sleep_for(2ms);
  }
  result.joined = all_in();
  if (!result.joined) return result;
  const auto settle = std::chrono::steady_clock::now() + 500ms;
  while (std::chrono::steady_clock::now() < settle) poll_all();

  std::vector<size_t> chatters{0};
  for (unsigned i = 0; i < plan.chatters && 2 + i <= plan.viewers; ++i) chatters.push_back(2 + i);
  const int64_t start = detail::NowNs();
  const int64_t end = start + int64_t(plan.seconds * 1e9);
  const int64_t flood_gap = int64_t(1e9 / plan.flood_rate), chat_gap = int64_t(1e9 / plan.chat_rate);
  int64_t next_flood = start;
  std::vector<int64_t> next_chat(chatters.size());
  for (size_t k = 0; k < chatters.size(); ++k) next_chat[k] = start + chat_gap * int64_t(k) / int64_t(chatters.size());
  size_t chat_sent = 0;
  for (int64_t now = start; now < end; now = detail::NowNs()) {
    for (; next_flood <= now; next_flood += flood_gap)
      result.flood_sent += members[1]->Chat().SendText("flood " + std::to_string(result.flood_sent)) == 0;
    for (size_t k = 0; k < chatters.size(); ++k) {
      if (next_chat[k] > now) continue;
      next_chat[k] += chat_gap;
      chat_sent += members[chatters[k]]->Chat().SendText("c|" + std::to_string(detail::NowNs())) == 0;
    }
    poll_all();
    std::this_thread::sleep_for(200us);
  }
  result.expected = chat_sent * plan.viewers;  // every member but the sender
  const auto drain = std::chrono::steady_clock::now() + 5s;
  while (latencies_ms.size() < result.expected && std::chrono::steady_clock::now() < drain) {
    poll_all();
    std::this_thread::sleep_for(1ms);
  }
  result.delivered = latencies_ms.size();
  result.p50_ms = detail::Percentile(latencies_ms, 0.50);
  result.p99_ms = detail::Percentile(latencies_ms, 0.99);
  if (!latencies_ms.empty()) result.max_ms = *std::max_element(latencies_ms.begin(), latencies_ms.end());
  for (auto& m : members) m->CloseAll();
  return result;
}

}  // namespace dodori::bench
