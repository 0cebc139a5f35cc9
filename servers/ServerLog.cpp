/*
 * Passes each log line to the host's sink when there is one, otherwise writes it with a local time
 * stamp to standard error.
 */
#include "ServerLog.h"

#include <cstdio>
#include <ctime>

namespace dodori::servers {

std::string ListenFailure(const std::string& what, const std::string& bind, uint16_t port) {
  // RakNet reports every failed bind alike.
  return what + " cannot listen on " + bind + ":" + std::to_string(port) +
         " (the port is in use, or the address is not this machine's)";
}

ServerLog::ServerLog(std::function<void(const std::string&)> sink) : sink_(std::move(sink)) {}

void ServerLog::Line(const std::string& text) {
  // Keeps lines of different threads apart. The sink runs under this lock, so it must not call
  // Line on the same log.
  std::lock_guard lock(mutex_);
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
