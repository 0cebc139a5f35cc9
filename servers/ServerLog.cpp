#include "ServerLog.h"

#include <cstdio>
#include <ctime>

namespace dodori::servers {

ServerLog::ServerLog(std::function<void(const std::string&)> sink) : sink_(std::move(sink)) {}

void ServerLog::Line(const std::string& text) {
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
