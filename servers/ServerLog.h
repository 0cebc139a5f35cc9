#pragma once
// One log line per connection, enter, refusal and error. Callers never pass a
// password or a message text: only ids, nicknames, addresses and reasons.

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace dodori::servers {

// The one line that says why an endpoint cannot start: "WHAT cannot listen on ADDR:PORT (...)".
std::string ListenFailure(const std::string& what, const std::string& bind, uint16_t port);

class ServerLog {
public:
  // Distinct kinds and addresses of refusals counted at once; more are logged as they come.
  static constexpr size_t kMaxRefusalKeys = 4096;

  explicit ServerLog(std::function<void(const std::string&)> sink, std::function<int64_t()> clock_ms = nullptr);
  // Says how many refusals it held back, if any.
  ~ServerLog();
  void Line(const std::string& text);
  // A refusal of `kind` to a request from `address`: the first of each second is
  // logged as `text`, the others are counted and said in one line after it, so
  // that a flood of bad requests cannot flood the log.
  void Refusal(const std::string& kind, const std::string& address, const std::string& text);

private:
  struct Burst {
    int64_t since_ms = 0;  // when its logged refusal came
    uint64_t held = 0;     // refusals counted since
  };
  void Emit(const std::string& text);
  // Under mutex_: says the counts of the bursts whose second is over (all, when `all`).
  void SayHeldLocked(int64_t now_ms, bool all);

  std::mutex mutex_;
  std::function<void(const std::string&)> sink_;
  std::function<int64_t()> clock_ms_;
  std::map<std::pair<std::string, std::string>, Burst> bursts_;
  int64_t next_sweep_ms_ = INT64_MAX;  // when the oldest burst's second is over
};

}  // namespace dodori::servers
