#include "LocalServers.h"

#include <ctime>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "AttendanceStore.h"
#include "CentreServer.h"
#include "FileStore.h"
#include "RoomRegistry.h"
#include "RoomStore.h"
#include "ServerLog.h"
#include "StatService.h"
#include "TempFolders.h"

namespace dodori::servers {

namespace {
constexpr const char* kTempStorePrefix = "dodori-store";
}  // namespace

// The clock is read once so that the times agree: with now = 1700000000, the broadcast ends at
// 1700014400 and both entry times are 1700000000.
ServerOptions LocalDefaults() {
  ServerOptions o;
  o.bind = "127.0.0.1";
  o.centre_password = kLocalCentrePassword;
  o.auto_rooms = true;
  RoomConfig demo;
  demo.id = kDemoRoomId;
  demo.name = "演示课堂";
  demo.anchor = kDemoAnchor;
  demo.capacity = 200;
  const uint32_t now = uint32_t(std::time(nullptr));
  // Open now, on air for four hours, never closed by time.
  demo.schedule = Schedule{now, now + 4 * 3600, now, now, 0, 0};
  o.rooms.push_back(demo);
  return o;
}

// Members in the room when the server stopped who enter again within this time
// after the next start are one visit (their clients come back by themselves).
constexpr int64_t kAttendanceGraceSeconds = 60;

struct LocalServers::Impl {
  ServerOptions options;
  std::unique_ptr<ServerLog> log;
  std::unique_ptr<RoomStore> store;
  std::unique_ptr<RoomRegistry> registry;
  std::unique_ptr<ClusterRooms> cluster;  // a centre of a cluster: the rooms run on its nodes
  std::unique_ptr<CentreServer> centre;
  std::unique_ptr<FileStore> files;
  std::unique_ptr<StatService> stat;
  std::shared_ptr<AttendanceStore> attendance_store;  // with a database, outside a cluster
  std::string temp_dir;                               // removed at Stop

  void StopAll() {
    if (stat) stat->Stop();
    stat.reset();
    if (centre) centre->Stop();
    cluster.reset();
    if (registry) registry->StopAll();
    // Who was in stays in: the visits of members back soon after the next start go on.
    if (attendance_store) attendance_store->SetStopTime(options.clock());
    attendance_store.reset();
    if (files) files->Stop();
    centre.reset();
    files.reset();
    registry.reset();
    store.reset();
    if (!temp_dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(temp_dir, ec);
      temp_dir.clear();
    }
  }

  // The statistics service, on the rooms' attendance; a live id names the room
  // configured with it, else the room of that id.
  bool StartStat(std::string* error) {
    StatServiceSettings s;
    s.db_path = options.db_path;
    s.attendance = options.attendance;
    s.clock = options.clock;
    s.reply_chunks = options.stat_reply_chunks;
    s.access_key = options.access_key;
    s.http.connections_per_address = options.http_per_address;
    if (!options.qst_types.empty()) s.types = options.qst_types;
    RoomRegistry* rooms = registry.get();
    ClusterRooms* cluster_rooms = cluster.get();
    std::map<uint32_t, uint32_t> configured;
    for (const RoomConfig& r : options.rooms)
      if (r.live_id) configured[*r.live_id] = r.id;
    s.room_of_live = [rooms, cluster_rooms, configured](uint32_t liveId) -> std::optional<uint32_t> {
      auto it = configured.find(liveId);
      const uint32_t id = it != configured.end() ? it->second : liveId;
      if (!(cluster_rooms ? cluster_rooms->Find(id) : rooms->Find(id))) return std::nullopt;
      return id;
    };
    stat = std::make_unique<StatService>(std::move(s), *log);
    return stat->Start(options.bind, options.stat_port, error);
  }
};

LocalServers::LocalServers(JoinCluster join_cluster) : join_cluster_(std::move(join_cluster)) {}
LocalServers::~LocalServers() { Stop(); }

bool LocalServers::Start(const ServerOptions& options, std::string* error) {
  Stop();
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  ServerOptions& o = impl->options;
  if (!o.clock) o.clock = [] { return int64_t(std::time(nullptr)); };
  impl->log = std::make_unique<ServerLog>(o.log);
  std::string error_text;
  auto fail = [&](const std::string& why) {
    impl->StopAll();
    if (error) *error = why;
    return false;
  };
  if (o.run_centre && o.centre_password.empty()) return fail("the centre password is not set");
  try {
    impl->store = std::make_unique<RoomStore>(o.db_path);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  impl->registry = std::make_unique<RoomRegistry>(o, *impl->store, *impl->log);
  if (o.run_store) {
    if (o.store_dir.empty()) {
      // Folders of earlier runs that were killed before their Stop hold every upload they took.
      std::error_code ec;
      const std::filesystem::path root = std::filesystem::temp_directory_path(ec);
      if (ec) return fail("cannot find the temporary folder: " + ec.message());
      RemoveAbandonedTempFolders(root, kTempStorePrefix);
      const std::string dir = MakeOwnedTempFolder(root, kTempStorePrefix);
      if (dir.empty()) return fail("cannot create a temporary store folder in " + root.string());
      impl->temp_dir = o.store_dir = dir;
    }
    // Without a key of its own the store takes uploads only from whoever asks store_upload_key().
    if (o.store_upload_key.empty()) o.store_upload_key = RandomUploadKey();
    FileStoreSettings files;
    files.dir = o.store_dir;
    files.upload_limit = o.upload_limit;
    files.total_limit = o.store_total_limit;
    files.upload_key = o.store_upload_key;
    files.access_key = o.access_key;
    files.user_limit = o.upload_user_limit;
    files.db_path = o.db_path;
    files.clock = o.clock;
    files.http.connections_per_address = o.http_per_address;
    impl->files = std::make_unique<FileStore>(std::move(files), *impl->log);
    if (!impl->files->Start(o.bind, o.store_port, &error_text)) return fail(error_text);
  }
  if (o.run_stat && !o.attendance) o.attendance = std::make_shared<AttendanceBook>();
  // One process with a database keeps the roll call across a restart; a cluster keeps it in NATS.
  if (o.attendance && !o.db_path.empty() && o.nats_url.empty()) {
    try {
      impl->attendance_store = std::make_shared<AttendanceStore>(o.db_path);
    } catch (const std::exception& e) {
      return fail(e.what());
    }
    KeepAttendance(*o.attendance, impl->attendance_store, o.clock(), kAttendanceGraceSeconds);
  }
  if (!o.nats_url.empty()) {
    if (!join_cluster_) return fail("this program cannot join a cluster");
    impl->cluster = join_cluster_(o, impl->registry->Rooms(), *impl->log, &error_text);
    if (!impl->cluster) return fail(error_text);
  } else if (!impl->registry->StartServing(&error_text)) {
    return fail(error_text);
  }
  if (o.run_stat && !impl->StartStat(&error_text)) return fail(error_text);
  if (o.run_centre) {
    RoomDirectory& rooms = impl->cluster ? impl->cluster->directory() : static_cast<RoomDirectory&>(*impl->registry);
    impl->centre = std::make_unique<CentreServer>(o, rooms, *impl->log);
    if (!impl->centre->Start()) return fail(ListenFailure("centre", o.bind, o.centre_port));
  }
  impl_ = std::move(impl);
  return true;
}

void LocalServers::Stop() {
  if (!impl_) return;
  impl_->StopAll();
  impl_.reset();
}

// The port getters return 0 before Start, after Stop, and for a server the options left out.
uint16_t LocalServers::centre_port() const { return impl_ && impl_->centre ? impl_->centre->port() : 0; }
uint16_t LocalServers::store_port() const { return impl_ && impl_->files ? impl_->files->port() : 0; }
uint16_t LocalServers::stat_port() const { return impl_ && impl_->stat ? impl_->stat->port() : 0; }
std::string LocalServers::store_upload_key() const { return impl_ ? impl_->options.store_upload_key : std::string(); }

std::optional<Room> LocalServers::FindRoom(uint32_t id) const {
  if (!impl_ || !impl_->registry) return std::nullopt;
  return impl_->registry->Find(id);
}

}  // namespace dodori::servers
