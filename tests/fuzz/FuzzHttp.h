#pragma once
// One exchange with an HTTP server of ours on loopback, for the targets that
// drive one: the input goes out as it is, on one connection.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"

namespace dodori::fuzz {

// Sends the bytes, ends the sending side, and reads until the server closes,
// pauses, or two seconds have passed. Returns the answer's first bytes.
inline std::string Exchange(uint16_t port, const uint8_t* data, size_t size) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  FUZZ_REQUIRE(fd >= 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  size_t sent = 0;
  bool writing = true;
  std::string answer;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Once everything is sent, a pause ends the exchange: a connection kept alive
    // stays open, and so does one whose header never ended (until its deadline).
    const int wait = writing ? int(left.count()) : std::min<int>(int(left.count()), answer.empty() ? 20 : 5);
    pollfd p{fd, short(POLLIN | (writing ? POLLOUT : 0)), 0};
    if (poll(&p, 1, wait) <= 0) break;
    if (p.revents & POLLIN) {
      char buf[4096];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      if (answer.size() < 64) answer.append(buf, std::min<size_t>(size_t(n), 64 - answer.size()));
    } else if (p.revents & (POLLERR | POLLHUP)) {
      break;
    }
    if (writing && (p.revents & POLLOUT)) {
      const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
      if (n > 0) sent += size_t(n);
      if (n < 0 || sent == size) {
        shutdown(fd, SHUT_WR);
        writing = false;
      }
    }
  }
  close(fd);
  return answer;
}

}  // namespace dodori::fuzz
