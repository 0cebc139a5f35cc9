#pragma once
// The read end of a child's output pipe, split into lines, with deadlines: a
// reader waits for the line it needs and never longer than it was told.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace dodori::process {

using TimePoint = std::chrono::steady_clock::time_point;

// The time `from_now` from now.
inline TimePoint Deadline(std::chrono::milliseconds from_now) { return std::chrono::steady_clock::now() + from_now; }
// What is left until `deadline`; negative once it has passed.
inline std::chrono::milliseconds Left(TimePoint deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

class LineReader {
public:
  // A line longer than this (a crowd's latencies fill about 1 MiB) is dropped
  // whole rather than held: a child that never ends its line cannot exhaust memory.
  static constexpr size_t kMaxLine = 4u << 20;

  LineReader() = default;
  explicit LineReader(int fd) : fd_(fd) {}
  ~LineReader() { Close(); }
  LineReader(LineReader&& o) noexcept;
  LineReader& operator=(LineReader&& o) noexcept;

  // Hands each complete line (without its newline) to `line`, oldest first, until
  // `line` returns true (true), the child closed its end (false; an unterminated
  // last line is handed over first) or `deadline` passed (false). Lines after the
  // one accepted stay for the next call. A deadline already passed still takes
  // what the pipe holds now.
  bool ReadLines(const std::function<bool(const std::string&)>& line, TimePoint deadline);
  // The next line by `deadline`; nullopt when none came or the output ended.
  std::optional<std::string> ReadLine(TimePoint deadline);
  // Everything read and not yet handed out as a line, raw.
  std::string TakeText();

  // One read of what the pipe holds (after poll said it is readable); false at its end.
  bool ReadOnce();
  int fd() const { return fd_; }
  bool at_end() const { return at_end_ || fd_ < 0; }

private:
  bool WaitReadable(TimePoint deadline);
  void DropOverlong();
  void Close();

  int fd_ = -1;
  bool at_end_ = false;
  bool dropping_ = false;  // in a line over kMaxLine: what comes up to its newline is dropped too
  std::string buffer_;
};

}  // namespace dodori::process
