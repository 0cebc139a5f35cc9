/*
 * Writes log lines to a sink or standard error and folds repeated refusals into counts. Each pair
 * of kind and address has a burst that opens with its logged refusal and lasts a second. There is
 * no timer: ended bursts are reported by the next Line or Refusal call, or by the destructor. One
 * mutex covers the bursts and the output, so the sink runs under it and must not log here again.
 */
#include "ServerLog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace dodori::servers {

std::string ListenFailure(const std::string& what, const std::string& bind, uint16_t port) {
  // RakNet reports every failed bind alike.
  return what + " cannot listen on " + bind + ":" + std::to_string(port) +
         " (the port is in use, or the address is not this machine's)";
}

ServerLog::ServerLog(std::function<void(const std::string&)> sink, std::function<int64_t()> clock_ms)
    : sink_(std::move(sink)), clock_ms_(std::move(clock_ms)) {
  // A steady clock, so setting the system time neither stretches nor cuts a burst.
  if (!clock_ms_)
    clock_ms_ = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
}

ServerLog::~ServerLog() {
  std::lock_guard lock(mutex_);
  // With `all` set the time is ignored, hence the 0.
  SayHeldLocked(0, true);
}

void ServerLog::Line(const std::string& text) {
  std::lock_guard lock(mutex_);
  SayHeldLocked(clock_ms_(), false);
  Emit(text);
}

void ServerLog::Refusal(const std::string& kind, const std::string& address, const std::string& text) {
  std::lock_guard lock(mutex_);
  const int64_t now = clock_ms_();
  // Sweeping before the lookup lets a key whose second is over start afresh. Refusals at 0, 200
  // and 900 ms log one line; one at 1000 first brings out "2 more refused", then is logged itself.
  SayHeldLocked(now, false);
  auto it = bursts_.find({kind, address});
  if (it != bursts_.end()) {
    ++it->second.held;
    return;
  }
  if (bursts_.size() < kMaxRefusalKeys) {
    bursts_.emplace(std::pair{kind, address}, Burst{now, 0});
    next_sweep_ms_ = std::min(next_sweep_ms_, now + 1000);
  }
  Emit(text);
}

void ServerLog::SayHeldLocked(int64_t now_ms, bool all) {
  if (!all && now_ms < next_sweep_ms_) return;  // a flood costs one comparison a refusal
  // Rebuilt from the bursts that stay; with none left, the next sweep waits until Refusal adds
  // one.
  next_sweep_ms_ = INT64_MAX;
  for (auto it = bursts_.begin(); it != bursts_.end();) {
    if (!all && now_ms - it->second.since_ms < 1000) {
      next_sweep_ms_ = std::min(next_sweep_ms_, it->second.since_ms + 1000);
      ++it;
      continue;
    }
    if (it->second.held > 0)
      Emit(std::to_string(it->second.held) + " more refused (" + it->first.first + ") from " + it->first.second +
           " within a second");
    it = bursts_.erase(it);
  }
}

void ServerLog::Emit(const std::string& text) {
  if (sink_) {
    sink_(text);
    return;
  }
  char stamp[32];
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::fprintf(stderr, "%s dodori-server: %s\n", stamp, text.c_str());
}

}  // namespace dodori::servers
