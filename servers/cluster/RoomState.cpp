/*
 * Turns rooms and presences into the keys and JSON values of the cluster's buckets and back, and
 * changes stored rooms without losing other writers' updates. A decode runs Parse first and then
 * one strict reader per field; the first field that is missing, mistyped or out of range refuses
 * the whole value. The encoders check no limits, so what they are given must already fit the
 * decoders' ranges. Nothing is kept between calls: the shared state lives in the bucket, and its
 * revisions settle races between writers.
 */
#include "RoomState.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "NatsBus.h"
#include "NodeName.h"
#include "RoomChange.h"
#include "Rules.h"

namespace dodori::servers::cluster {
namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

constexpr size_t kMaxText = 63;
constexpr int kUpdateAttempts = 16;

void Ids(Writer& w, const char* name, const std::set<uint32_t>& ids) {
  w.Key(name);
  w.StartArray();
  for (uint32_t id : ids) w.Uint(id);
  w.EndArray();
}

// The size is checked before parsing, so an oversized value costs nothing. The iterative parser
// keeps its nesting on the heap, where the default recursive one could exhaust the call stack on
// deeply nested input.
bool Parse(std::string_view json, size_t max, rapidjson::Document& doc) {
  if (json.size() > max) return false;
  doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
  return !doc.HasParseError() && doc.IsObject();
}

bool U32(const rapidjson::Value& o, const char* name, uint32_t lo, uint32_t hi, uint32_t* out) {
  auto it = o.FindMember(name);
  if (it == o.MemberEnd() || !it->value.IsUint()) return false;
  const uint32_t v = it->value.GetUint();
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Limits are in bytes, not characters. The length comes from the parser, not from a terminating
// zero, so a string with an embedded zero byte is kept whole.
bool Text(const rapidjson::Value& o, const char* name, size_t lo, size_t hi, std::string* out) {
  auto it = o.FindMember(name);
  if (it == o.MemberEnd() || !it->value.IsString()) return false;
  const size_t n = it->value.GetStringLength();
  if (n < lo || n > hi) return false;
  out->assign(it->value.GetString(), n);
  return true;
}

bool Flag(const rapidjson::Value& o, const char* name, bool* out) {
  auto it = o.FindMember(name);
  if (it == o.MemberEnd() || !it->value.IsBool()) return false;
  *out = it->value.GetBool();
  return true;
}

// The limit applies to the array as sent, before the set merges duplicates: [7,7,8] counts as 3
// and yields {7,8}. A refusal can leave out half filled, so callers must drop it.
bool IdSet(const rapidjson::Value& o, const char* name, size_t max, std::set<uint32_t>* out) {
  auto it = o.FindMember(name);
  if (it == o.MemberEnd() || !it->value.IsArray() || it->value.Size() > max) return false;
  out->clear();
  for (const auto& v : it->value.GetArray()) {
    if (!v.IsUint() || v.GetUint() == 0) return false;
    out->insert(v.GetUint());
  }
  return true;
}

bool ParseSchedule(const rapidjson::Value& o, Schedule* s) {
  auto it = o.FindMember("schedule");
  if (it == o.MemberEnd() || !it->value.IsArray() || it->value.Size() != 6) return false;
  // Position alone gives each number its meaning, so this order must match the one EncodeRoomState
  // writes.
  uint32_t* fields[] = {&s->broadcast_begin, &s->broadcast_end,  &s->viewer_enter,
                        &s->anchor_enter,    &s->close_chatroom, &s->adjust};
  for (unsigned i = 0; i < 6; ++i) {
    const auto& v = it->value[i];
    if (!v.IsUint()) return false;
    *fields[i] = v.GetUint();
  }
  return true;
}

// Decimal digits without a sign or leading zero, within uint32.
std::optional<uint32_t> Id(std::string_view digits) {
  // Ten digits at most keep n far from overflowing 64 bits; the check after the loop then refuses
  // 4294967296, which also has ten. Refusing a leading zero rules out id 0 and leaves one spelling
  // per id, so 7 and 07 cannot be two keys for one room.
  if (digits.empty() || digits.size() > 10 || digits[0] == '0') return std::nullopt;
  uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + uint64_t(c - '0');
  }
  if (n > 0xFFFFFFFFu) return std::nullopt;
  return uint32_t(n);
}

}  // namespace

KvBucketOptions RoomsBucketOptions() {
  KvBucketOptions o;
  o.max_value_size = kMaxRoomStateBytes;
  return o;
}

KvBucketOptions PresenceBucketOptions() {
  KvBucketOptions o;
  o.max_value_size = kMaxPresenceBytes;
  return o;
}

std::string RoomKey(uint32_t room) { return "room." + std::to_string(room); }

// Presence keys are not mistaken for rooms: for room.1001.user.7 the rest is 1001.user.7, and Id
// stops at the dot.
std::optional<uint32_t> RoomOfKey(std::string_view key) {
  if (key.substr(0, 5) != "room.") return std::nullopt;
  return Id(key.substr(5));
}

std::string EncodeRoomState(const Room& r) {
  rapidjson::StringBuffer out;
  Writer w(out);
  w.StartObject();
  w.Key("id");
  w.Uint(r.id);
  w.Key("name");
  w.String(r.name.data(), rapidjson::SizeType(r.name.size()));
  w.Key("password");
  w.String(r.password.data(), rapidjson::SizeType(r.password.size()));
  w.Key("anchor");
  w.Uint(r.anchor);
  Ids(w, "members", r.members);
  w.Key("capacity");
  w.Uint(r.capacity);
  w.Key("schedule");
  w.StartArray();
  const Schedule& s = r.schedule;
  for (uint32_t v : {s.broadcast_begin, s.broadcast_end, s.viewer_enter, s.anchor_enter, s.close_chatroom, s.adjust})
    w.Uint(v);
  w.EndArray();
  w.Key("muted");
  w.Bool(r.muted);
  Ids(w, "muted_users", r.muted_users);
  w.Key("forbid_mask");
  w.Uint(r.forbid_mask);
  w.Key("auto_anchor");
  w.Bool(r.auto_anchor);
  w.EndObject();
  return std::string(out.GetString(), out.GetSize());
}

std::optional<Room> DecodeRoomState(std::string_view json) {
  rapidjson::Document doc;
  if (!Parse(json, kMaxRoomStateBytes, doc)) return std::nullopt;
  Room r;
  const bool ok = U32(doc, "id", 1, 0xFFFFFFFFu, &r.id) && Text(doc, "name", 1, kMaxText, &r.name) &&
                  Text(doc, "password", 1, kMaxText, &r.password) && U32(doc, "anchor", 0, 0xFFFFFFFFu, &r.anchor) &&
                  IdSet(doc, "members", kMaxRoomMembers, &r.members) && U32(doc, "capacity", 1, 65535, &r.capacity) &&
                  ParseSchedule(doc, &r.schedule) && Flag(doc, "muted", &r.muted) &&
                  IdSet(doc, "muted_users", kMaxMutedUsers, &r.muted_users) &&
                  U32(doc, "forbid_mask", 0, 0xFFFFFFFFu, &r.forbid_mask) && Flag(doc, "auto_anchor", &r.auto_anchor);
  if (!ok) return std::nullopt;
  return r;
}

// The difference is taken between before and after, not against base. If base mutes 100 and 200
// and a node went from {100} to {100,300}, only the adding of 300 is replayed and base ends with
// all three.
Room ApplyRoomChange(Room base, const Room& before, const Room& after) {
  for (const RoomChange& change : RoomChangesBetween(before, after))
    base = servers::ApplyRoomChange(std::move(base), change);
  return base;
}

// Optimistic locking: the write names the revision that was read and fails if the key has moved
// on. The change may run up to 16 times, each time on a freshly decoded room, so it must not pile
// up effects outside that room.
bool UpdateRoomState(KvBucket& rooms, uint32_t id, const std::function<void(Room&)>& change) {
  const std::string key = RoomKey(id);
  for (int attempt = 0; attempt < kUpdateAttempts; ++attempt) {
    KvError e = KvError::kNone;
    const std::optional<KvEntry> now = rooms.Get(key, &e);
    if (!now) return false;
    std::optional<Room> room = DecodeRoomState(now->value);
    if (!room || room->id != id) return false;
    change(*room);
    if (rooms.Update(key, EncodeRoomState(*room), now->revision, &e) != 0) return true;
    // Losing the race is the one failure worth another round; the next pass reads the winner's
    // value.
    if (e != KvError::kWrongRevision) return false;
  }
  return false;
}

std::optional<size_t> SeedRoomState(KvBucket& rooms, const std::vector<Room>& seed, std::string* error) {
  KvError e = KvError::kNone;
  const auto keys = rooms.Keys(&e);
  if (!keys) {
    if (error) *error = "cannot read the cluster's rooms from NATS";
    return std::nullopt;
  }
  for (const std::string& k : *keys)
    if (RoomOfKey(k)) return size_t(0);
  size_t added = 0;
  for (const Room& r : seed) {
    // Create, not Put: a second centre seeding at the same moment keeps what the first wrote.
    if (rooms.Create(RoomKey(r.id), EncodeRoomState(r), &e) != 0) {
      ++added;
    } else if (e != KvError::kExists) {
      if (error) *error = "cannot write room " + std::to_string(r.id) + " to NATS";
      return std::nullopt;
    }
  }
  return added;
}

std::string PresenceKey(uint32_t room, uint32_t userid) { return RoomKey(room) + ".user." + std::to_string(userid); }

std::optional<std::pair<uint32_t, uint32_t>> PresenceOfKey(std::string_view key) {
  if (key.substr(0, 5) != "room.") return std::nullopt;
  // For room.1001.user.7, dot is 9: the room is the 4 characters from 5, and the user starts at 9
  // + 6 = 15, past the marker.
  const size_t dot = key.find(".user.", 5);
  if (dot == std::string_view::npos) return std::nullopt;
  const auto room = Id(key.substr(5, dot - 5));
  const auto user = Id(key.substr(dot + 6));
  if (!room || !user) return std::nullopt;
  return std::make_pair(*room, *user);
}

// Room and userid are left out of the value, since the key carries them and a second copy could
// disagree.
std::string EncodePresence(const Presence& p) {
  rapidjson::StringBuffer out;
  Writer w(out);
  w.StartObject();
  w.Key("node");
  w.String(p.node.data(), rapidjson::SizeType(p.node.size()));
  w.Key("run");
  w.String(p.run.data(), rapidjson::SizeType(p.run.size()));
  w.Key("guid");
  w.Uint64(p.guid);
  w.Key("nick");
  w.String(p.nickname.data(), rapidjson::SizeType(p.nickname.size()));
  w.Key("role");
  w.Uint(p.role);
  w.Key("at");
  w.Int64(p.at);
  w.EndObject();
  return std::string(out.GetString(), out.GetSize());
}

std::optional<Presence> DecodePresence(std::string_view key, std::string_view json) {
  const auto ids = PresenceOfKey(key);
  rapidjson::Document doc;
  if (!ids || !Parse(json, kMaxPresenceBytes, doc)) return std::nullopt;
  Presence p;
  p.room = ids->first;
  p.userid = ids->second;
  // U32 writes 32 bits, so the role goes through a wider variable; its range of 0 to 255 makes the
  // later narrowing lossless.
  uint32_t role = 0;
  auto guid = doc.FindMember("guid");
  auto at = doc.FindMember("at");
  if (!Text(doc, "node", 1, kMaxNodeName, &p.node) || !ValidNodeName(p.node) || !Text(doc, "run", 1, 63, &p.run) ||
      guid == doc.MemberEnd() || !guid->value.IsUint64() || !Text(doc, "nick", 0, kMaxText, &p.nickname) ||
      !U32(doc, "role", 0, 255, &role) || at == doc.MemberEnd() || !at->value.IsInt64())
    return std::nullopt;
  p.guid = guid->value.GetUint64();
  p.role = uint8_t(role);
  p.at = at->value.GetInt64();
  return p;
}

}  // namespace dodori::servers::cluster
