#pragma once
// Closes connections that take too long over a request header. An idle time-out
// restarts at every byte, so a client trickling one header line at a time would
// hold its connection for ever; this deadline counts from the header's start:
// the accept for a connection's first request, so that keeping silent first gains nothing.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace dodori::servers {

class HttpHeaderDeadlines {
public:
  explicit HttpHeaderDeadlines(std::chrono::milliseconds deadline);
  ~HttpHeaderDeadlines();
  HttpHeaderDeadlines(const HttpHeaderDeadlines&) = delete;
  HttpHeaderDeadlines& operator=(const HttpHeaderDeadlines&) = delete;

  // A connection accepted on socket `fd`: its first header's deadline starts now, byte or no byte.
  void Opened(const void* connection, int fd);
  // Its header is whole: no deadline until the request is done.
  void HeaderDone(const void* connection);
  // Its request is answered: the next header's deadline starts now.
  void RequestDone(const void* connection);
  // Forgotten before its socket is closed, so that a late sweep cannot touch a reused descriptor.
  void Closed(const void* connection);

  // Shuts down (without closing) every socket past its deadline; the event loop
  // then sees the end of the stream and frees the connection. Returns how many.
  int Sweep(std::chrono::steady_clock::time_point now);

private:
  struct Entry {
    int fd = -1;
    bool waiting = true;  // for a header
    bool shut = false;
    std::chrono::steady_clock::time_point since;
  };
  void Run();

  const std::chrono::milliseconds deadline_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::unordered_map<const void*, Entry> entries_;
  std::thread sweeper_;
};

}  // namespace dodori::servers
