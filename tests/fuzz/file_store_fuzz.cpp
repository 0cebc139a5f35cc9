// The file store's request handling: each input is sent as it is on one
// connection to a real store on loopback, which may hold several requests.
// Whatever arrives, the store answers with a status line or closes, and
// nothing is ever written beside its folder.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "FileStore.h"
#include "FuzzCheck.h"
#include "FuzzHttp.h"
#include "FuzzTarget.h"
#include "FuzzTargets.h"

using namespace dodori;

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

}  // namespace

int FuzzFileStore(const uint8_t* data, size_t size) {
  static Store store;
  const std::string answer = dodori::fuzz::Exchange(store.PortForNextRun(), data, size);
  if (!answer.empty()) FUZZ_REQUIRE(answer.rfind("HTTP/1.", 0) == 0);
  store.CheckNothingBeside();
  return 0;
}

DODORI_FUZZ_MAIN(FuzzFileStore)
