/*
 * One background thread does all the relaying, from the constructor until the destructor joins it.
 * It polls the listening socket and one socket per client; a client's first datagram creates that
 * client's entry in both maps, and replies find their way back through the same key. Only this
 * thread touches the maps and the random generator while it runs, so they need no lock, whereas
 * the stop flag and the counters are atomic because other threads use them.
 */
#pragma once
// A UDP relay on loopback in front of one server port that drops a share of
// the datagrams in each direction. Each client address gets a socket of its own
// towards the server, so the server still sees one peer per client.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace dodori::test {

class LossyRelay {
public:
  LossyRelay(uint16_t server_port, double drop, uint32_t seed) : drop_(drop), random_(seed) {
    server_ = Loopback(server_port);
    listen_ = Bound();
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, since Run reads listen_ and server_ without synchronisation.
    thread_ = std::thread([this] { Run(); });
  }
  ~LossyRelay() {
    stop_ = true;
    // Joined before the sockets are closed, because Run still polls them; an idle poll delays this
    // by about 20 ms.
    thread_.join();
    ::close(listen_);
    for (auto& [key, fd] : upstream_) ::close(fd);
  }
  LossyRelay(const LossyRelay&) = delete;
  LossyRelay& operator=(const LossyRelay&) = delete;

  uint16_t port() const { return port_; }
  uint64_t forwarded() const { return forwarded_; }
  uint64_t dropped() const { return dropped_; }

private:
  static sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  static int Bound() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port, which the constructor reads back with getsockname.
    sockaddr_in a = Loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
  }
  // The address fills bits 16 to 47 and the port the low 16, so distinct clients never share a
  // key.
  static uint64_t Key(const sockaddr_in& a) { return (uint64_t(a.sin_addr.s_addr) << 16) | a.sin_port; }

  bool Drop() {
    // The draw lies in [0, 1), so a share of 0 drops nothing and 1 drops everything.
    if (std::uniform_real_distribution<double>(0, 1)(random_) < drop_) {
      ++dropped_;
      return true;
    }
    ++forwarded_;
    return false;
  }

  void Run() {
    std::vector<char> buf(65536);
    while (!stop_) {
      std::vector<pollfd> fds{{listen_, POLLIN, 0}};
      // Runs parallel to fds; the 0 only pads the listening socket's slot.
      std::vector<uint64_t> keys{0};
      for (const auto& [key, fd] : upstream_) {
        fds.push_back({fd, POLLIN, 0});
        keys.push_back(key);
      }
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(listen_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n > 0) {
          auto [it, created] = upstream_.try_emplace(Key(from), -1);
          if (created) {
            it->second = Bound();
            clients_[it->first] = from;
          }
          if (!Drop())
            ::sendto(it->second, buf.data(), size_t(n), 0, reinterpret_cast<const sockaddr*>(&server_), sizeof server_);
        }
      }
      // Covers the sockets polled this round; one created just above waits for the next.
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        const ssize_t n = ::recv(fds[i].fd, buf.data(), buf.size(), 0);
        const sockaddr_in& to = clients_[keys[i]];
        if (n > 0 && !Drop())
          ::sendto(listen_, buf.data(), size_t(n), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      }
    }
  }

  double drop_;
  std::mt19937 random_;
  sockaddr_in server_{};
  int listen_ = -1;
  uint16_t port_ = 0;
  std::map<uint64_t, int> upstream_;         // client address -> its socket towards the server
  std::map<uint64_t, sockaddr_in> clients_;  // client address as received
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> forwarded_{0}, dropped_{0};
  std::thread thread_;
};

}  // namespace dodori::test
