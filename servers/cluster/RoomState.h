#pragma once
// A room's shared state in the cluster's key-value buckets, so that every node
// serving the room enforces the same rules.
//
// Bucket kRoomsBucket, key "room.ID", one JSON object (at most kMaxRoomStateBytes):
//   {"id":1001,"name":"数学课","password":"...","anchor":1,"members":[7,8],"capacity":200,
//    "schedule":[begin,end,viewer_enter,anchor_enter,close,adjust],"muted":false,
//    "muted_users":[100],"forbid_mask":14,"auto_anchor":false}
//   every field required; name and password 1 to 63 bytes (the password is the room
//   peer's incoming password, a secret: never logged); members at most kMaxRoomMembers
//   userids, muted_users at most kMaxMutedUsers, userids 1 to 4294967295; capacity 1 to 65535.
//
// Bucket kPresenceBucket, key "room.ID.user.USERID", who is in a room on which node:
//   {"node":"n1","run":"5f2c...","guid":123456789,"nick":"小明","role":0,"at":1700000000}
//   node: the node's name (ValidNodeName); run: that node process's random id (a restarted node is
//   another run); guid: the session on that node; nick at most 63 bytes; role 0 to 255;
//   at: the enter time (seconds since 1970). The key goes when the member leaves.
//
// Anyone who may write to NATS can put a value, so every value is checked whole
// and refused when it breaks a rule above.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "NatsBus.h"
#include "Room.h"

namespace dodori::servers::cluster {

inline constexpr const char* kRoomsBucket = "dodori-rooms";
inline constexpr const char* kPresenceBucket = "dodori-presence";
inline constexpr size_t kMaxRoomStateBytes = 256u << 10;
inline constexpr size_t kMaxRoomMembers = 10000;
inline constexpr size_t kMaxPresenceBytes = 1024;

// How every node and centre binds the two buckets (the first one creates them).
KvBucketOptions RoomsBucketOptions();
KvBucketOptions PresenceBucketOptions();

std::string RoomKey(uint32_t room);
// The room id of a key "room.ID"; nullopt for any other key.
std::optional<uint32_t> RoomOfKey(std::string_view key);

std::string EncodeRoomState(const Room& room);
std::optional<Room> DecodeRoomState(std::string_view json);

// `base` with the changes a node made to its copy (from `before` to `after`):
// the anchor, schedule, mutes and forbid mask, each taken only when it changed,
// and muted users added or removed one by one, so that changes made on two nodes
// at once both survive (RoomChangesBetween, each applied as a room applies it).
Room ApplyRoomChange(Room base, const Room& before, const Room& after);

// Reads the room, applies `change` and writes it back only if nobody wrote it
// meanwhile, retrying a few times. False when the room is unknown, the bucket
// cannot be reached or other writers kept winning.
bool UpdateRoomState(KvBucket& rooms, uint32_t id, const std::function<void(Room&)>& change);

// The centre's seeding: when the bucket holds no room yet, every room given goes
// in. Returns how many went in (0 when the cluster had rooms already), or nullopt
// with `error` set when the bucket cannot be read or written.
std::optional<size_t> SeedRoomState(KvBucket& rooms, const std::vector<Room>& seed, std::string* error);

struct Presence {
  uint32_t room = 0;
  uint32_t userid = 0;
  std::string node;
  std::string run;
  uint64_t guid = 0;
  std::string nickname;
  uint8_t role = 0;
  int64_t at = 0;
  bool operator==(const Presence&) const = default;
};

std::string PresenceKey(uint32_t room, uint32_t userid);
// Room and userid of a key "room.ID.user.USERID".
std::optional<std::pair<uint32_t, uint32_t>> PresenceOfKey(std::string_view key);
std::string EncodePresence(const Presence& p);
// The value of the presence at `key`; room and userid come from the key.
std::optional<Presence> DecodePresence(std::string_view key, std::string_view json);

}  // namespace dodori::servers::cluster
