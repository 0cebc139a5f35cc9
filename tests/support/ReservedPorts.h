#pragma once
// A block of consecutive ports for a test whose servers stop and start again on
// the ports they had. The block lies outside the kernel's ephemeral range, so no
// other test's port-0 socket can be given one of its ports while a server is
// down; and it is held under a lock of this machine's (an abstract socket per
// port), so no other test that reserves ports picks the same ones.
//
//   ReservedPorts ports(4);
//   options.centre_port = ports[0];  // ... ports[3]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace dodori::test {

class ReservedPorts {
public:
  // `count` consecutive ports, each free for UDP and TCP when reserved. A failure
  // of the test (and no ports) when none can be found.
  explicit ReservedPorts(size_t count) : count_(count) {
    std::vector<std::pair<unsigned, unsigned>> spans;  // [first, last] where a block may start
    const auto [low, high] = EphemeralRange();
    if (low > kLowest + count_) spans.push_back({kLowest, unsigned(low - count_)});
    if (high + count_ <= 65535) spans.push_back({high + 1, unsigned(65536 - count_)});
    if (spans.empty() || count_ == 0) {
      std::fprintf(stderr, "no room for %zu ports outside the ephemeral range %u-%u\n", count_, low, high);
      return;
    }
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int attempt = 0; attempt < 2000; ++attempt) {
      const auto& span = spans[pick() % spans.size()];
      const unsigned first = span.first + pick() % (span.second - span.first + 1);
      if (TryBlock(first)) return;
    }
    std::fprintf(stderr, "found no %zu free consecutive ports outside the ephemeral range\n", count_);
  }
  ~ReservedPorts() { Release(); }
  ReservedPorts(const ReservedPorts&) = delete;
  ReservedPorts& operator=(const ReservedPorts&) = delete;

  // The i-th port of the block; 0 when the reservation failed (said on stderr),
  // which leaves the choice to the kernel as without a reservation.
  uint16_t operator[](size_t i) const { return first_ == 0 || i >= count_ ? 0 : uint16_t(first_ + i); }
  uint16_t first() const { return (*this)[0]; }
  uint16_t last() const { return (*this)[count_ - 1]; }
  size_t size() const { return count_; }

  // The kernel's range for port-0 sockets; Linux's default when it cannot be read.
  static std::pair<unsigned, unsigned> EphemeralRange() {
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned low = 0, high = 0;
    if (in >> low >> high && low > 0 && low <= high && high <= 65535) return {low, high};
    return {32768, 60999};
  }

private:
  static constexpr unsigned kLowest = 1025;

  bool TryBlock(unsigned first) {
    for (unsigned port = first; port < first + count_; ++port) {
      const int lock = Lock(port);
      if (lock < 0 || !Free(port, SOCK_DGRAM) || !Free(port, SOCK_STREAM)) {
        if (lock >= 0) ::close(lock);
        Release();
        return false;
      }
      locks_.push_back(lock);
    }
    first_ = first;
    return true;
  }
  void Release() {
    for (int fd : locks_) ::close(fd);
    locks_.clear();
  }
  // An abstract socket named after the port: bound by one process at a time, and
  // let go by the kernel when that process ends, however it ends.
  static int Lock(unsigned port) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const int n = std::snprintf(a.sun_path + 1, sizeof a.sun_path - 1, "dodori-test-port-%u", port);
    const auto len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(n));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  // Nobody holds the port on any address for this kind of socket.
  static bool Free(unsigned port, int type) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return free;
  }

  size_t count_ = 0;
  unsigned first_ = 0;
  std::vector<int> locks_;
};

}  // namespace dodori::test
