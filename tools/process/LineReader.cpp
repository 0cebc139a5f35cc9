/*
 * Turns raw reads from a descriptor into lines through one string buffer. ReadLines hands out the
 * complete lines already buffered before it polls and reads, so leftovers of an earlier call come
 * before new input. ReadLine is the same loop with a callback that accepts at once. The object
 * owns its descriptor, and a move leaves the source at -1 so that it is closed once.
 */
#include "LineReader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace dodori::process {

LineReader::LineReader(LineReader&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), at_end_(o.at_end_), dropping_(o.dropping_), buffer_(std::move(o.buffer_)) {}

LineReader& LineReader::operator=(LineReader&& o) noexcept {
  if (this != &o) {
    Close();
    fd_ = std::exchange(o.fd_, -1);
    at_end_ = o.at_end_;
    dropping_ = o.dropping_;
    buffer_ = std::move(o.buffer_);
  }
  return *this;
}

bool LineReader::ReadLines(const std::function<bool(const std::string&)>& line, TimePoint deadline) {
  for (;;) {
    for (size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
      const std::string l = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      if (line(l)) return true;
    }
    if (at_end()) {
      if (buffer_.empty()) return false;
      return line(std::exchange(buffer_, {}));
    }
    if (!WaitReadable(deadline)) return false;
    ReadOnce();
    DropOverlong();
  }
}

std::optional<std::string> LineReader::ReadLine(TimePoint deadline) {
  std::optional<std::string> got;
  ReadLines(
      [&](const std::string& l) {
        got = l;
        return true;
      },
      deadline);
  return got;
}

std::string LineReader::TakeText() { return std::exchange(buffer_, {}); }

bool LineReader::ReadOnce() {
  if (fd_ < 0 || at_end_) return false;
  char chunk[65536];
  ssize_t n;
  do n = ::read(fd_, chunk, sizeof chunk);
  while (n < 0 && errno == EINTR);
  if (n > 0) buffer_.append(chunk, size_t(n));
  // An error other than EINTR ends the stream just as end of file does.
  at_end_ = n <= 0;
  return !at_end_;
}

bool LineReader::WaitReadable(TimePoint deadline) {
  for (;;) {
    const auto left = Left(deadline);
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    // A passed deadline clamps to 0 and still polls once; about 2500 ms left gives waits of 1000,
    // 1000 and 500.
    const int r = ::poll(&p, 1, int(std::clamp<long long>(left.count(), 0, 1000)));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
    if (left.count() <= 0) return false;
  }
}

void LineReader::DropOverlong() {
  if (dropping_) {
    const size_t nl = buffer_.find('\n');
    // Without a newline the count is npos, which erases everything, and dropping goes on;
    // "tail\nnext" leaves "next".
    buffer_.erase(0, nl == std::string::npos ? nl : nl + 1);
    dropping_ = nl == std::string::npos;
  }
  if (buffer_.size() > kMaxLine && buffer_.find('\n') == std::string::npos) {
    buffer_.clear();
    dropping_ = true;
  }
}

void LineReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace dodori::process
