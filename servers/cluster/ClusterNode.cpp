/*
 * Runs every room found in a NATS key-value bucket as a local chat room and keeps it in step with
 * that bucket. Start opens the connection, buckets, port record and state writer, then two watches
 * whose callbacks run on the watches' own threads. Room entries and Open both lead to ServeLocked,
 * which starts a room or updates a running one, while presence entries go to the relay of their
 * room. These threads share the served rooms under mutex_. Stop ends the watches first, then the
 * rooms, then what the rooms use.
 */
#include "ClusterNode.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <random>

#include "ChatRoom.h"
#include "NodePorts.h"
#include "RoomLookup.h"
#include "StateWriter.h"

namespace dodori::servers::cluster {
namespace {

constexpr auto kCatchUpTimeout = std::chrono::seconds(10);

// One 32-bit draw fills the high half and another the low half; halves of 1 and 2 print as
// 0000000100000002. The zero padding keeps the length at 16 digits, and the 17th byte of the
// buffer holds the terminator.
std::string NewRunId() {
  std::random_device rd;
  const uint64_t v = (uint64_t(rd()) << 32) ^ rd();
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

ClusterNode::ClusterNode(ClusterNodeOptions options) : options_(std::move(options)) {
  self_.node = options_.node;
  self_.run = NewRunId();
  if (!options_.server.clock) options_.server.clock = [] { return int64_t(std::time(nullptr)); };
  log_ = std::make_unique<ServerLog>(options_.server.log);
}

ClusterNode::~ClusterNode() { Stop(); }

std::string ClusterNode::address() const {
  const ServerOptions& o = options_.server;
  if (!o.advertise.empty()) return o.advertise;
  if (o.bind.empty() || o.bind == "0.0.0.0") return "127.0.0.1";
  return o.bind;
}

// Each step uses what the one before it opened. After a false return, whatever was opened stays in
// the members until Stop or the destructor releases it.
bool ClusterNode::Start(std::string* error) {
  NatsBusOptions nats = options_.nats;
  nats.name = "dodori node " + options_.node;
  ServerLog* log = log_.get();
  nats.log = [log](const std::string& line) { log->Line(line); };
  bus_ = NatsBus::Connect(nats, error);
  if (!bus_) return false;
  rooms_ = bus_->Bucket(kRoomsBucket, RoomsBucketOptions(), error);
  if (rooms_) presence_ = bus_->Bucket(kPresenceBucket, PresenceBucketOptions(), error);
  if (!rooms_ || !presence_) return false;
  ports_ = NodePorts::Open(*bus_, options_.node, error);
  if (!ports_) return false;
  writer_ = std::make_unique<StateWriter>(*bus_, *rooms_, [log](const std::string& line) { log->Line(line); });

  // The callbacks can run before Watch has even returned, so the buckets, ports_ and writer_ that
  // ServeLocked uses must exist by now.
  presence_watch_ = presence_->Watch("room.*.user.*", {[this](const KvEntry& e) { OnPresenceEntry(e); }, {}});
  rooms_watch_ = rooms_->Watch("room.*", {[this](const KvEntry& e) { OnRoomEntry(e); },
                                          [this] {
                                            std::lock_guard lock(catch_up_mutex_);
                                            // The watch calls this after each reconnect too, where
                                            // setting the flag again changes nothing.
                                            caught_up_ = true;
                                            catch_up_.notify_all();
                                          }});
  if (!presence_watch_ || !rooms_watch_) {
    if (error) *error = "cannot watch the cluster's rooms on NATS";
    return false;
  }
  // Rooms are started inside the watch's callbacks, so the time limit covers their start as well
  // as the arrival of their entries.
  std::unique_lock lock(catch_up_mutex_);
  if (!catch_up_.wait_for(lock, kCatchUpTimeout, [this] { return caught_up_; })) {
    if (error) *error = "the cluster's rooms did not arrive from NATS in time";
    return false;
  }
  lock.unlock();
  log_->Line("node " + options_.node + ": serving " + std::to_string(Rooms().size()) + " rooms");
  return true;
}

void ClusterNode::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  // Destroying a watch joins its thread, whose callback may be waiting for mutex_; doing this with
  // the mutex held would hang.
  rooms_watch_.reset();
  presence_watch_.reset();
  std::map<uint32_t, Served> served;
  {
    std::lock_guard lock(mutex_);
    served.swap(served_);
  }
  for (auto& [id, s] : served) StopRoom(s);
  writer_.reset();
  ports_.reset();
  if (bus_) bus_->Flush(std::chrono::milliseconds(500));  // the presences' removals
  presence_.reset();
  rooms_.reset();
  bus_.reset();
}

// Attach gave the relay a raw pointer to the chat room, so the relay is detached before that room
// stops.
void ClusterNode::StopRoom(Served& s) {
  s.relay->Detach();
  s.chat->Stop();
  s.relay->LeaveAll();
}

// Storing the callback and replaying the served rooms under one lock means a room starting
// meanwhile is neither missed nor told twice. The callback runs with mutex_ held here and in
// ServeLocked, so it must not call back into Open, Rooms or ReportRooms.
void ClusterNode::ReportRooms(RoomReady ready) {
  std::lock_guard lock(mutex_);
  ready_ = std::move(ready);
  for (const auto& [id, s] : served_) ready_(id, address(), s.chat->port());
}

std::optional<uint16_t> ClusterNode::Open(uint32_t room) {
  {
    std::lock_guard lock(mutex_);
    auto it = served_.find(room);
    if (it != served_.end()) return it->second.chat->port();
    if (stopped_ || !rooms_) return std::nullopt;
  }
  // The mutex is free during this round trip, so the node may stop or the watch may serve the room
  // meanwhile; ServeLocked checks for both again.
  const std::optional<KvEntry> e = rooms_->Get(RoomKey(room));
  if (!e) return std::nullopt;
  const std::optional<Room> r = DecodeRoomState(e->value);
  if (!r || r->id != room) return std::nullopt;
  std::lock_guard lock(mutex_);
  return ServeLocked(*r);
}

std::vector<ServedRoom> ClusterNode::Rooms() const {
  std::lock_guard lock(mutex_);
  std::vector<ServedRoom> out;
  for (const auto& [id, s] : served_)
    out.push_back(ServedRoom{id, s.chat->port(), s.chat->Connections(), s.chat->Capacity()});
  return out;
}

void ClusterNode::OnRoomEntry(const KvEntry& e) {
  const std::optional<uint32_t> id = RoomOfKey(e.key);
  if (!id) return;
  if (e.deleted) {
    std::unique_lock lock(mutex_);
    auto it = served_.find(*id);
    if (it == served_.end()) return;
    // A deletion the watch infers after a reconnect has revision 0, while one written to the
    // bucket carries its own nonzero revision.
    if (e.revision == 0) {
      // Not removed by anyone: NATS came back without it (its JetStream folder lost).
      // The room goes on here and its state goes back, unless another node put it back first.
      rooms_->Create(e.key, EncodeRoomState(it->second.state));
      log_->Line("room " + std::to_string(*id) + ": NATS had lost its state; put it back");
      return;
    }
    // Taking the room out of the map before unlocking keeps others from finding it while it stops.
    Served s = std::move(it->second);
    served_.erase(it);
    lock.unlock();
    StopRoom(s);
    log_->Line("room " + std::to_string(*id) + ": removed from the cluster; stopped");
    return;
  }
  const std::optional<Room> room = DecodeRoomState(e.value);
  if (!room || room->id != *id) {
    log_->Line("room " + std::to_string(*id) + ": error: malformed room state in NATS; ignored");
    return;
  }
  std::lock_guard lock(mutex_);
  ServeLocked(*room);
}

std::optional<uint16_t> ClusterNode::ServeLocked(const Room& state) {
  if (stopped_) return std::nullopt;
  auto it = served_.find(state.id);
  if (it != served_.end()) {
    it->second.state = state;
    it->second.relay->OnSharedState(state);
    return it->second.chat->port();
  }
  // Capacity and port change in this copy only. The state stored in Served stays as the cluster
  // has it, since OnRoomEntry writes that back if NATS loses it.
  Room room = state;
  const ServerOptions& o = options_.server;
  room.capacity = ServedCapacity(room, o);  // whatever the cluster asks for
  // The port the room had here before, so that its members, reconnecting to the
  // address they had after this node was restarted, find it again.
  room.port = ports_->Last(room.id).value_or(0);
  Served s;
  s.state = state;
  s.relay = std::make_shared<RoomRelay>(room.id, self_, *bus_, *presence_, *writer_);
  ChatRoomSettings settings = ChatRoomSettings::From(o);
  settings.link = s.relay;
  s.chat = std::make_unique<ChatRoom>(room, settings, *log_);
  // A room that fails to start is not put in served_, so a later entry or Open tries it again.
  if (!s.chat->Start(false)) {
    log_->Line("error: " + ListenFailure("room " + std::to_string(room.id), o.bind, 0));
    return std::nullopt;
  }
  if (!s.relay->Attach(s.chat.get()))
    log_->Line("room " + std::to_string(room.id) + ": error: cannot subscribe to its relay; serving alone");
  const uint16_t port = s.chat->port();
  if (room.port != 0 && port != room.port)
    log_->Line("room " + std::to_string(room.id) + ": port " + std::to_string(room.port) +
               " it had here is taken; members who knew it must look the room up again");
  ports_->Remember(room.id, port);
  served_.emplace(room.id, std::move(s));
  if (ready_) ready_(room.id, address(), port);
  return port;
}

// For a deleted entry the optional stays empty, and that is what the relay receives; a value that
// cannot be decoded is ignored.
void ClusterNode::OnPresenceEntry(const KvEntry& e) {
  const auto ids = PresenceOfKey(e.key);
  if (!ids) return;
  std::optional<Presence> p;
  if (!e.deleted) {
    p = DecodePresence(e.key, e.value);
    if (!p) return;
    // Left by an earlier run of this node (killed, restarted): those sessions are gone.
    if (p->node == self_.node && p->run != self_.run) {
      presence_->DeleteAsync(e.key, e.revision);  // not if that member has entered anywhere since
      return;
    }
  }
  std::lock_guard lock(mutex_);
  auto it = served_.find(ids->first);
  if (it != served_.end()) it->second.relay->OnPresence(ids->second, p, e.revision);
}

}  // namespace dodori::servers::cluster
