// The file store's request handling: each input is sent as it is on one
// connection to a real store on loopback, which may hold several requests.
// Whatever arrives, the store answers with a status line or closes, and
// nothing is ever written beside its folder.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "FileStore.h"
#include "FuzzCheck.h"
#include "FuzzTarget.h"
#include "FuzzTargets.h"

namespace {

// The key the seeds send; uploads with it reach the store's writing path.
constexpr const char* kUploadKey = "fuzz-upload-key-0123456789";
// Runs between two fresh stores, so that uploads cannot fill the disk.
constexpr unsigned kRunsPerStore = 2000;

class Store {
public:
  Store() {
    char folder[] = "/tmp/dodori-fuzz-store-XXXXXX";
    FUZZ_REQUIRE(mkdtemp(folder) != nullptr);
    parent_ = folder;
    Restart();
  }
  ~Store() {
    store_.reset();
    std::error_code ec;
    std::filesystem::remove_all(parent_, ec);
  }

  uint16_t PortForNextRun() {
    if (++runs_ % kRunsPerStore == 0) Restart();
    return store_->port();
  }

  // Only the store's own folder sits in the parent: no name reached past it.
  void CheckNothingBeside() const {
    for (const auto& entry : std::filesystem::directory_iterator(parent_))
      FUZZ_REQUIRE(entry.path().filename() == "store");
  }

private:
  void Restart() {
    store_.reset();
    std::error_code ec;
    std::filesystem::remove_all(parent_ + "/store", ec);
    std::filesystem::create_directory(parent_ + "/store");
    dodori::servers::FileStoreSettings settings;
    settings.dir = parent_ + "/store";
    settings.upload_limit = 64 << 10;
    settings.total_limit = 1 << 20;
    settings.upload_key = kUploadKey;
    settings.http.threads = 2;
    store_ = std::make_unique<dodori::servers::FileStore>(settings, log_);
    std::string error;
    if (!store_->Start("127.0.0.1", 0, &error)) {
      std::fprintf(stderr, "file store fuzz: %s\n", error.c_str());
      std::abort();
    }
  }

  std::string parent_;
  dodori::servers::ServerLog log_{[](const std::string&) {}};
  std::unique_ptr<dodori::servers::FileStore> store_;
  unsigned runs_ = 0;
};

// Sends the bytes, ends the sending side, and reads until the store closes,
// pauses, or two seconds have passed. Returns the answer's first bytes.
std::string Exchange(uint16_t port, const uint8_t* data, size_t size) {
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
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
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

}  // namespace

int FuzzFileStore(const uint8_t* data, size_t size) {
  static Store store;
  const std::string answer = Exchange(store.PortForNextRun(), data, size);
  if (!answer.empty()) FUZZ_REQUIRE(answer.rfind("HTTP/1.", 0) == 0);
  store.CheckNothingBeside();
  return 0;
}

DODORI_FUZZ_MAIN(FuzzFileStore)
