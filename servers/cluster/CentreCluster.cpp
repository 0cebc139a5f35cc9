/*
 * Builds a centre on one NATS connection and two buckets, rooms and presences, and runs it until
 * it is destroyed. One watch feeds a local copy of the rooms, which ClusterLookup reads to answer
 * lookups; another feeds a ledger of presences by node. A background thread uses the lookup's view
 * of the serving nodes to remove the presences of gone nodes, and has the lookup close idle rooms.
 * Start brings the parts up in order of dependency, and the destructor of Parts stops the thread
 * first, then the callbacks.
 */
#include "CentreCluster.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ClusterLookup.h"
#include "DeadNodePresences.h"
#include "NatsBus.h"
#include "PresenceAttendance.h"
#include "RoomChange.h"
#include "RoomState.h"

namespace dodori::servers::cluster {

namespace {

constexpr auto kCatchUpTimeout = std::chrono::seconds(10);
// Rooms the centre keeps a copy of; past this a lookup reads the bucket instead.
constexpr size_t kMaxCachedRooms = 65536;

// The rooms bucket as a centre needs it: a copy kept up to date by a watch, so a
// lookup (20 000 of them for one large class) costs no round trip to NATS.
class WatchedRooms final : public CentreRoomState {
public:
  explicit WatchedRooms(KvBucket& rooms) : rooms_(rooms) {}

  // Returns true once the watch has signalled that it caught up, false after 10 seconds without
  // that. Until then a room missing from the copy proves nothing, so lookups must not start
  // earlier.
  bool Start() {
    watch_ = rooms_.Watch("room.*", {[this](const KvEntry& e) { OnEntry(e); },
                                     [this] {
                                       std::lock_guard lock(mutex_);
                                       caught_up_ = true;
                                       changed_.notify_all();
                                     }});
    if (!watch_) return false;
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kCatchUpTimeout, [this] { return caught_up_; });
  }
  void Stop() { watch_.reset(); }

  // From the copy: a lookup of a room nobody has costs no round trip to NATS either.
  std::optional<Room> Find(uint32_t id) override {
    {
      std::lock_guard lock(mutex_);
      auto it = cache_.find(id);
      if (it != cache_.end()) return it->second;
      // Below the cap a missing id is answered as no such room. With 65536 entries it may be a
      // room that Keep turned away, so the bucket is asked.
      if (cache_.size() < kMaxCachedRooms) return std::nullopt;
    }
    return Read(id);
  }
  bool Create(const Room& room) override {
    KvError error = KvError::kNone;
    if (rooms_.Create(RoomKey(room.id), EncodeRoomState(room), &error) != 0) {
      Keep(room);
      return true;
    }
    // Another centre made it a moment ago: the copy has it before the watch brings it.
    if (error == KvError::kExists) Read(room.id);
    return false;
  }
  // Changes only the bucket; the copy follows when the watch reports the new value.
  bool SetSchedule(uint32_t id, const Schedule& schedule) override {
    return UpdateRoomState(rooms_, id,
                           [&](Room& r) { r = servers::ApplyRoomChange(std::move(r), ScheduleChange{schedule}); });
  }
  size_t AutoRooms() override { return AutoRoomIds().size(); }
  std::vector<uint32_t> AutoRoomIds() override {
    std::lock_guard lock(mutex_);
    std::vector<uint32_t> ids;
    for (const auto& [id, r] : cache_)
      if (r.auto_anchor) ids.push_back(id);
    return ids;
  }
  bool Remove(uint32_t id) override {
    // The bucket goes first: if the delete fails, the copy still has the room and a later call can
    // try again.
    if (!rooms_.Delete(RoomKey(id))) return false;
    std::lock_guard lock(mutex_);
    cache_.erase(id);
    return true;
  }

private:
  std::optional<Room> Read(uint32_t id) {
    auto e = rooms_.Get(RoomKey(id));
    auto room = e ? DecodeRoomState(e->value) : std::nullopt;
    // Keep files a room under the id inside its value, so a value that does not match its key
    // would overwrite another room's entry.
    if (!room || room->id != id) return std::nullopt;
    Keep(*room);
    return room;
  }
  void OnEntry(const KvEntry& e) {
    const auto id = RoomOfKey(e.key);
    if (!id) return;
    if (e.deleted) {
      std::lock_guard lock(mutex_);
      cache_.erase(*id);
      return;
    }
    auto room = DecodeRoomState(e.value);
    if (room && room->id == *id) Keep(*room);
  }
  // Takes mutex_ itself, so it must not be called with the lock held. A full copy still updates
  // the rooms it knows and turns only new ones away.
  void Keep(const Room& room) {
    std::lock_guard lock(mutex_);
    auto it = cache_.find(room.id);
    if (it != cache_.end()) it->second = room;
    else if (cache_.size() < kMaxCachedRooms) cache_.emplace(room.id, room);
  }

  KvBucket& rooms_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool caught_up_ = false;
  std::map<uint32_t, Room> cache_;
  std::unique_ptr<KvWatch> watch_;
};

// The presences of nodes that are gone, removed so that their members count as
// left; a node that is in fact alive puts its members' presences back (RoomRelay).
class DeadNodeSweeper {
public:
  DeadNodeSweeper(KvBucket& presence, ServerLog& log) : presence_(presence), log_(log) {}

  bool Start() {
    watch_ = presence_.Watch("room.*.user.*", {[this](const KvEntry& e) {
                                                 std::lock_guard lock(mutex_);
                                                 ledger_.Seen(e, std::chrono::steady_clock::now());
                                               },
                                               {}});
    return watch_ != nullptr;
  }
  void Stop() { watch_.reset(); }

  void Sweep(const std::set<std::string>& serving, bool connected) {
    // Collected under the lock but deleted outside it, so the watch can go on recording changes
    // while the deletes are sent.
    std::vector<PresenceRemoval> due;
    {
      std::lock_guard lock(mutex_);
      due = ledger_.Due(serving, connected, std::chrono::steady_clock::now());
    }
    std::map<std::string, size_t> by_node;
    // Only deletes that DeleteAsync accepted are counted, and each node gets one log line: 30
    // members of one node and 5 of another make two lines.
    for (const PresenceRemoval& r : due)
      if (presence_.DeleteAsync(r.key, r.revision)) ++by_node[r.node];
    for (const auto& [node, members] : by_node)
      log_.Line("cluster: node " + node + " serves nothing; " + std::to_string(members) +
                " of its members counted as left");
  }

private:
  KvBucket& presence_;
  ServerLog& log_;
  std::mutex mutex_;  // the ledger: changes arrive on the watch's thread, sweeps on the centre's
  DeadNodePresences ledger_;
  std::unique_ptr<KvWatch> watch_;
};

}  // namespace

// Later parts hold references to earlier ones, and members are destroyed in reverse order, so the
// buckets outlive the parts that use them. A new part belongs after everything it refers to.
struct CentreCluster::Parts {
  std::unique_ptr<NatsBus> bus;
  std::unique_ptr<KvBucket> rooms_bucket;
  std::unique_ptr<KvBucket> presence_bucket;
  std::unique_ptr<WatchedRooms> rooms;
  std::unique_ptr<PresenceAttendance> attendance;
  std::unique_ptr<ClusterLookup> lookup;
  std::unique_ptr<DeadNodeSweeper> dead_nodes;
  bool auto_rooms = false;
  // About once a second: the presences of gone nodes go, and (with auto_rooms) idle
  // rooms made by lookups close, as one process closes them.
  std::thread sweeper;
  std::mutex sweeper_mutex;
  std::condition_variable stop_sweeping;
  bool stopped = false;

  void StartSweeping() {
    sweeper = std::thread([this] {
      std::unique_lock lock(sweeper_mutex);
      // wait_for returns the predicate: false after a second without a stop, which runs one pass,
      // and true once stopped, which ends the loop. It tests before sleeping, so a stop set during
      // a pass is seen at once.
      while (!stop_sweeping.wait_for(lock, std::chrono::seconds(1), [this] { return stopped; })) {
        lock.unlock();
        dead_nodes->Sweep(lookup->ServingNodes(), bus->connected());
        if (auto_rooms) lookup->CloseIdleRooms();
        lock.lock();
      }
    });
  }

  // Also runs when Start gives up halfway, hence the null checks and joinable(). The thread is
  // joined first because it uses dead_nodes, lookup and bus without checking them.
  ~Parts() {
    {
      std::lock_guard lock(sweeper_mutex);
      stopped = true;
    }
    stop_sweeping.notify_all();
    if (sweeper.joinable()) sweeper.join();
    // Callbacks first, so none runs into a part that is gone.
    if (dead_nodes) dead_nodes->Stop();
    // Destroying the lookup ends its subscription while the rooms it refers to still exist.
    lookup.reset();
    if (attendance) attendance->Stop();
    if (rooms) rooms->Stop();
  }
};

CentreCluster::CentreCluster(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
CentreCluster::~CentreCluster() = default;

// Each early return destroys p, which stops whatever had started. The parts keep references to
// options and log, so both must outlive the returned centre; seed is used only during the call.
std::unique_ptr<CentreCluster> CentreCluster::Start(const ServerOptions& options, const std::vector<Room>& seed,
                                                    ServerLog& log, std::string* error) {
  auto p = std::make_unique<Parts>();
  NatsBusOptions nats;
  nats.url = options.nats_url;
  nats.name = "dodori centre";
  nats.credentials = NatsCredentials{options.nats_user, options.nats_password, options.nats_token};
  nats.log = [&log](const std::string& line) { log.Line(line); };
  p->bus = NatsBus::Connect(nats, error);
  if (!p->bus) return nullptr;
  p->rooms_bucket = p->bus->Bucket(kRoomsBucket, RoomsBucketOptions(), error);
  if (p->rooms_bucket) p->presence_bucket = p->bus->Bucket(kPresenceBucket, PresenceBucketOptions(), error);
  if (!p->rooms_bucket || !p->presence_bucket) return nullptr;
  const std::optional<size_t> seeded = SeedRoomState(*p->rooms_bucket, seed, error);
  if (!seeded) return nullptr;
  if (*seeded > 0) log.Line("cluster: seeded with " + std::to_string(*seeded) + " rooms");
  // Watched after seeding, so the first catch-up can already include the seeded rooms.
  p->rooms = std::make_unique<WatchedRooms>(*p->rooms_bucket);
  if (!p->rooms->Start()) {
    if (error) *error = "the cluster's rooms did not arrive from NATS in time";
    return nullptr;
  }
  if (options.attendance) {
    p->attendance = std::make_unique<PresenceAttendance>(*p->presence_bucket, options.attendance, options.clock);
    if (!p->attendance->Start()) {
      if (error) *error = "cannot watch the cluster's presences on NATS";
      return nullptr;
    }
  }
  p->lookup = std::make_unique<ClusterLookup>(*p->bus, *p->rooms, options, log);
  if (!p->lookup->Start()) {
    if (error) *error = "cannot subscribe to the nodes' load reports on NATS";
    return nullptr;
  }
  p->dead_nodes = std::make_unique<DeadNodeSweeper>(*p->presence_bucket, log);
  if (!p->dead_nodes->Start()) {
    if (error) *error = "cannot watch the cluster's presences on NATS";
    return nullptr;
  }
  p->auto_rooms = options.auto_rooms;
  p->StartSweeping();
  return std::unique_ptr<CentreCluster>(new CentreCluster(std::move(p)));
}

RoomDirectory& CentreCluster::directory() { return *parts_->lookup; }

std::optional<Room> CentreCluster::Find(uint32_t id) { return parts_->rooms->Find(id); }

}  // namespace dodori::servers::cluster
