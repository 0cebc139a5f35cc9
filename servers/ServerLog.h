#pragma once
// One log line per connection, enter, refusal and error. Callers never pass a
// password or a message text: only ids, nicknames, addresses and reasons.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace dodori::servers {

// The one line that says why an endpoint cannot start: "WHAT cannot listen on ADDR:PORT (...)".
std::string ListenFailure(const std::string& what, const std::string& bind, uint16_t port);

class ServerLog {
public:
  explicit ServerLog(std::function<void(const std::string&)> sink);
  void Line(const std::string& text);

private:
  std::mutex mutex_;
  std::function<void(const std::string&)> sink_;
};

}  // namespace dodori::servers
