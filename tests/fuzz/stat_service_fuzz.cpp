// The statistics service's request handling: each input is sent as it is on
// one connection to a real service on loopback, with a room whose attendance
// the roll call reads. Whatever arrives, it answers with a status line or closes.

#include <memory>
#include <string>

#include "Attendance.h"
#include "FuzzCheck.h"
#include "FuzzHttp.h"
#include "FuzzTarget.h"
#include "FuzzTargets.h"
#include "StatService.h"

using namespace dodori;

namespace {

constexpr int64_t kNow = 1700000000;

// One service for the whole run; its questions stay in memory.
struct Service {
  dodori::servers::ServerLog log{[](const std::string&) {}};
  std::unique_ptr<dodori::servers::StatService> service;

  Service() {
    auto attendance = std::make_shared<dodori::servers::AttendanceBook>();
    attendance->Entered(1001, 1, "老师", 1, kNow - 600);
    attendance->Entered(1001, 100, "小明", 0, kNow - 300);
    attendance->Left(1001, 100, kNow - 60);
    dodori::servers::StatServiceSettings settings;
    settings.attendance = attendance;
    settings.room_of_live = [](uint32_t live) -> std::optional<uint32_t> {
      if (live == 1001 || live == 1002) return live;
      return std::nullopt;
    };
    settings.clock = [] { return kNow; };
    settings.http.threads = 2;
    service = std::make_unique<dodori::servers::StatService>(settings, log);
    std::string error;
    if (!service->Start("127.0.0.1", 0, &error)) {
      std::fprintf(stderr, "stat service fuzz: %s\n", error.c_str());
      std::abort();
    }
  }
};

}  // namespace

int FuzzStatService(const uint8_t* data, size_t size) {
  static Service s;
  const std::string answer = dodori::fuzz::Exchange(s.service->port(), data, size);
  if (!answer.empty()) FUZZ_REQUIRE(answer.rfind("HTTP/1.", 0) == 0);
  return 0;
}

DODORI_FUZZ_MAIN(FuzzStatService)
