/*
 * Shuts down connections that are too slow with a request header. The HTTP server's callbacks keep
 * one entry per connection up to date, and a thread of this class's own goes through the entries
 * at short intervals. Both sides share entries_ under mutex_, and a socket is only shut down here,
 * never closed.
 */
#include "HttpHeaderDeadlines.h"

#include <sys/socket.h>

#include <algorithm>

namespace dodori::servers {

// sweeper_ is the last member declared, so the mutex and the map exist before its thread runs.
HttpHeaderDeadlines::HttpHeaderDeadlines(std::chrono::milliseconds deadline)
    : deadline_(deadline), sweeper_([this] { Run(); }) {}

HttpHeaderDeadlines::~HttpHeaderDeadlines() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  sweeper_.join();
}

void HttpHeaderDeadlines::Opened(const void* connection, int fd) {
  std::lock_guard lock(mutex_);
  entries_[connection] = Entry{fd, true, false, std::chrono::steady_clock::now()};
}

void HttpHeaderDeadlines::HeaderDone(const void* connection) {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(connection); it != entries_.end()) it->second.waiting = false;
}

void HttpHeaderDeadlines::RequestDone(const void* connection) {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(connection); it != entries_.end()) {
    it->second.waiting = true;
    it->second.since = std::chrono::steady_clock::now();
  }
}

void HttpHeaderDeadlines::Closed(const void* connection) {
  std::lock_guard lock(mutex_);
  entries_.erase(connection);
}

int HttpHeaderDeadlines::Sweep(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  int shut = 0;
  for (auto& [connection, e] : entries_) {
    if (!e.waiting || e.shut || now - e.since < deadline_) continue;
    ::shutdown(e.fd, SHUT_RDWR);
    e.shut = true;
    ++shut;
  }
  return shut;
}

// With a deadline of 10000 ms a tenth is 1000 ms, which is cut to 250.
void HttpHeaderDeadlines::Run() {
  // A tenth of the deadline (at most a quarter second): late by that much at worst.
  const auto period = std::clamp(deadline_ / 10, std::chrono::milliseconds(10), std::chrono::milliseconds(250));
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, period);
    if (stopping_) break;
    // Sweep takes mutex_ itself, so holding it here would deadlock.
    lock.unlock();
    Sweep(std::chrono::steady_clock::now());
    lock.lock();
  }
}

}  // namespace dodori::servers
