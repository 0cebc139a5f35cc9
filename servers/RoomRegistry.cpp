#include "RoomRegistry.h"

#include <unistd.h>

#include <algorithm>
#include <random>

#include "Wire.h"

namespace dodori::servers {

RoomRegistry::RoomRegistry(const ServerOptions& options, RoomStore& store, ServerLog& log)
    : options_(options), store_(store), log_(log) {
  for (Room& r : store_.LoadAll()) rooms_[r.id] = std::move(r);
  for (const RoomConfig& c : options_.rooms) {
    auto [it, created] = rooms_.try_emplace(c.id);
    Room& r = it->second;
    r.id = c.id;
    if (!c.name.empty()) r.name = c.name;
    if (r.name.empty()) r.name = "聊天室" + std::to_string(c.id);
    r.anchor = c.anchor;
    r.auto_anchor = false;
    r.members = c.members;
    if (c.capacity) r.capacity = *c.capacity;
    if (created && !c.capacity) r.capacity = options_.default_capacity;
    if (!c.password.empty()) r.password = c.password;
    // A configured schedule seeds a new room; later resets win over it.
    if (c.schedule && created) r.schedule = *c.schedule;
    if (r.password.empty()) r.password = NewPassword();
    Save(r);
  }
}

RoomRegistry::~RoomRegistry() { StopAll(); }

std::string RoomRegistry::NewPassword() {
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::random_device rd;
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  std::string p;
  for (int i = 0; i < 22; ++i) p += kAlphabet[pick(rd)];
  return p;
}

std::string RoomRegistry::Advertised() const {
  if (!options_.advertise.empty()) return options_.advertise;
  if (options_.bind.empty() || options_.bind == "0.0.0.0") return "127.0.0.1";
  return options_.bind;
}

void RoomRegistry::Save(const Room& room) {
  if (!store_.Save(room)) log_.Line("error: cannot store room " + std::to_string(room.id));
}

ChatRoom* RoomRegistry::Running(Room& room) {
  auto it = running_.find(room.id);
  if (it != running_.end()) return it->second.get();
  // A stored or configured capacity is capped like one from the wire: every slot costs memory up front.
  room.capacity = std::clamp<uint32_t>(room.capacity ? room.capacity : options_.default_capacity, 1,
                                       std::min<uint32_t>(options_.max_room_capacity, 65535));
  ChatRoomSettings settings;
  settings.bind = options_.bind;
  settings.text_rate = options_.text_rate;
  settings.peer_timeout_ms = options_.peer_timeout_ms;
  settings.clock = options_.clock;
  settings.persist = [this](const Room& changed) {
    std::lock_guard lock(mutex_);
    rooms_[changed.id] = changed;
    Save(changed);
  };
  auto chat = std::make_unique<ChatRoom>(room, settings, log_);
  if (!chat->Start()) return nullptr;
  room.port = chat->port();
  Save(room);
  return running_.emplace(room.id, std::move(chat)).first->second.get();
}

std::optional<RoomRecord> RoomRegistry::Lookup(uint32_t id, const Schedule& schedule, uint32_t max_connections) {
  std::lock_guard lock(mutex_);
  if (stopped_) return std::nullopt;
  auto it = rooms_.find(id);
  if (it == rooms_.end()) {
    if (!options_.auto_rooms) return std::nullopt;
    if (auto_created_ >= options_.max_auto_rooms) {
      log_.Line("room " + std::to_string(id) + ": refused to create it, " + std::to_string(auto_created_) +
                " rooms were created by lookups already");
      return std::nullopt;
    }
    ++auto_created_;
    Room r;
    r.id = id;
    r.name = "聊天室" + std::to_string(id);
    r.password = NewPassword();
    r.schedule = schedule;
    // The wire's capacity is capped here, long before it could reach Startup.
    r.capacity = std::min<uint32_t>(max_connections ? max_connections : options_.default_capacity,
                                    options_.max_room_capacity);
    r.auto_anchor = true;
    it = rooms_.emplace(id, r).first;
    log_.Line("room " + std::to_string(id) + ": created on lookup, capacity " + std::to_string(r.capacity));
  }
  Room& room = it->second;
  ChatRoom* chat = Running(room);
  if (!chat) return std::nullopt;
  RoomRecord rec;
  rec.name = CutUtf8(room.name, RoomRecord::kMaxName);
  rec.password = room.password;
  rec.room_id = room.id;
  rec.address = RoomRecord::AddressFromDotted(Advertised());
  rec.port = chat->port();
  rec.pid = uint32_t(getpid());
  rec.schedule = room.schedule;
  rec.max_connections = room.capacity;
  return rec;
}

bool RoomRegistry::ResetSchedule(uint32_t id, const Schedule& schedule) {
  std::lock_guard lock(mutex_);
  auto it = rooms_.find(id);
  if (it == rooms_.end()) return false;
  it->second.schedule = schedule;
  Save(it->second);
  auto r = running_.find(id);
  if (r != running_.end()) r->second->PostSchedule(schedule);
  return true;
}

std::optional<Room> RoomRegistry::Find(uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = rooms_.find(id);
  if (it == rooms_.end()) return std::nullopt;
  return it->second;
}

void RoomRegistry::StopAll() {
  std::map<uint32_t, std::unique_ptr<ChatRoom>> running;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    running.swap(running_);
  }
  // Outside the lock: a room's thread may be waiting for it to store a change.
  for (auto& [id, chat] : running) chat->Stop();
}

}  // namespace dodori::servers
