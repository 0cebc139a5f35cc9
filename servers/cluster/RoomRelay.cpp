/*
 * Carries a room's packets and presences between this node and the rest of the cluster.
 * Broadcast() numbers and frames a packet for the relay subject; OnFrame() decodes what other runs
 * sent, drops repeats and posts the rest to the ChatRoom. Entered() and Left() track sessions in
 * local_ and write the presence bucket, whose changes come back through OnPresence() and settle
 * which of two sessions of one user is newer. mutex_ guards this shared state and is released
 * before calls to the bus or the bucket.
 */
#include "RoomRelay.h"

#include <ctime>

#include "ChatRoom.h"
#include "StateWriter.h"
#include "Wire.h"

namespace dodori::servers::cluster {
namespace {

constexpr uint8_t kRelayVersion = 1;
constexpr uint8_t kStaffOnly = 1;
constexpr size_t kMaxRun = 63;

// Checked on decoding, not on sending: a new sub-id the room broadcasts must be added here too, or
// receivers refuse its frames.
bool Relayable(uint8_t sub) {
  switch (sub) {
    case SUB_TEXT:
    case SUB_COMMAND:
    case SUB_EXT_TEXT:
    case SUB_MUTE:
    case SUB_PERMISSION:
    case SUB_RESET_SCHEDULE_REPLY:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string RelaySubject(uint32_t room) { return "dodori.room." + std::to_string(room) + ".relay"; }

std::string EncodeRelayFrame(const RelayFrame& f) {
  std::string out;
  out.reserve(3 + f.run.size() + 8 + f.packet.size());
  out += char(kRelayVersion);
  out += char(f.staff_only ? kStaffOnly : 0);
  out += char(uint8_t(f.run.size()));
  out += f.run;
  // Highest byte first: sequence number 258 becomes six zero bytes, then 1, then 2.
  for (int shift = 56; shift >= 0; shift -= 8) out += char(uint8_t(f.seq >> shift));
  out += f.packet;
  return out;
}

std::optional<RelayFrame> DecodeRelayFrame(std::string_view d) {
  if (d.size() > kMaxRelayFrame || d.size() < 3 || uint8_t(d[0]) != kRelayVersion) return std::nullopt;
  const uint8_t flags = uint8_t(d[1]);
  const size_t run = uint8_t(d[2]);
  // Unknown flag bits are refused. The final 2 guarantees the packet bytes read below exist: with
  // a 16-byte run the shortest frame is 3 + 16 + 8 + 2 = 29 bytes.
  if ((flags & ~kStaffOnly) != 0 || run == 0 || run > kMaxRun || d.size() < 3 + run + 8 + 2) return std::nullopt;
  RelayFrame f;
  f.staff_only = (flags & kStaffOnly) != 0;
  f.run.assign(d.substr(3, run));
  // The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended over the bytes
  // already gathered.
  for (size_t i = 0; i < 8; ++i) f.seq = (f.seq << 8) | uint8_t(d[3 + run + i]);
  f.packet.assign(d.substr(3 + run + 8));
  if (f.seq == 0 || uint8_t(f.packet[0]) != ID_APP_PACKET || !Relayable(uint8_t(f.packet[1]))) return std::nullopt;
  return f;
}

RoomRelay::RoomRelay(uint32_t room, NodeRun self, NatsBus& bus, KvBucket& presence, StateWriter& writer)
    : room_(room),
      self_(std::move(self)),
      bus_(bus),
      presence_bucket_(presence),
      writer_(writer),
      subject_(RelaySubject(room)) {}

RoomRelay::~RoomRelay() { Detach(); }

bool RoomRelay::Attach(ChatRoom* chat) {
  {
    // Set before subscribing, so that the first frame already finds the room.
    std::lock_guard lock(mutex_);
    chat_ = chat;
  }
  subscription_ = bus_.Subscribe(subject_, [this](const BusMessage& m) { OnFrame(m); });
  return subscription_ != nullptr;
}

void RoomRelay::Detach() {
  {
    // Hand-overs to the room run under this lock, so taking it waits for one in progress; later
    // callbacks see null and return.
    std::lock_guard lock(mutex_);
    chat_ = nullptr;
  }
  subscription_.reset();  // outside the lock: it waits for a callback that may be taking it
}

void RoomRelay::LeaveAll() {
  std::unordered_map<uint32_t, LocalSession> local;
  {
    std::lock_guard lock(mutex_);
    // Left() takes the mutex itself and erases from local_, so the loop below must run unlocked
    // and over a separate map.
    local.swap(local_);
  }
  for (const auto& [userid, session] : local) Left(userid, session.guid);
}

void RoomRelay::OnFrame(const BusMessage& m) {
  std::optional<RelayFrame> f = DecodeRelayFrame(m.data);
  if (!f || f->run == self_.run) return;
  std::lock_guard lock(mutex_);
  if (!chat_) return;
  // The first frame of a run is taken whatever its number. After 7, frames 7 and 5 are dropped and
  // 9 is taken, after which a late 8 is dropped too. A restarted node has a new run, so its count
  // from 1 is not mistaken for repeats.
  auto [it, fresh] = last_seq_.try_emplace(f->run, 0);
  if (!fresh && f->seq <= it->second) return;
  it->second = f->seq;
  chat_->PostRelayed(std::move(f->packet), f->staff_only);
}

void RoomRelay::Broadcast(const unsigned char* data, size_t length, bool staff_only) {
  RelayFrame f;
  f.staff_only = staff_only;
  f.run = self_.run;
  f.packet.assign(reinterpret_cast<const char*>(data), length);
  {
    std::lock_guard lock(mutex_);
    f.seq = next_seq_++;
  }
  const std::string frame = EncodeRelayFrame(f);
  if (frame.size() <= kMaxRelayFrame) bus_.Publish(subject_, frame);
}

void RoomRelay::StateChanged(const Room& before, const Room& after) { writer_.Changed(before, after); }

void RoomRelay::Entered(uint32_t userid, uint64_t guid, const std::string& nickname, uint8_t role) {
  {
    std::lock_guard lock(mutex_);
    // Recorded before the put, so that the watch finds the session to confirm when it shows the
    // new presence.
    local_[userid] = LocalSession{guid, false};
  }
  Presence p;
  p.room = room_;
  p.userid = userid;
  p.node = self_.node;
  p.run = self_.run;
  p.guid = guid;
  p.nickname = nickname;
  p.role = role;
  p.at = int64_t(std::time(nullptr));
  presence_bucket_.PutAsync(PresenceKey(room_, userid), EncodePresence(p));
}

void RoomRelay::Left(uint32_t userid, uint64_t guid) {
  bool ours = true;
  uint64_t revision = 0;  // unknown while the watch has not shown ours yet
  {
    std::lock_guard lock(mutex_);
    auto it = local_.find(userid);
    // The guid check keeps a late leave of an old session from erasing the entry of the user's
    // newer one.
    if (it != local_.end() && it->second.guid == guid) local_.erase(it);
    // A presence of another node is a newer session elsewhere: it stays.
    auto p = presence_.find(userid);
    if (p != presence_.end()) {
      ours = p->second.presence.run == self_.run && p->second.presence.guid == guid;
      revision = p->second.revision;
    }
  }
  if (ours) presence_bucket_.DeleteAsync(PresenceKey(room_, userid), revision);
}

void RoomRelay::OnSharedState(const Room& room) {
  std::lock_guard lock(mutex_);
  if (chat_) chat_->PostSharedState(room);
}

void RoomRelay::OnPresence(uint32_t userid, const std::optional<Presence>& p, uint64_t revision) {
  if (!p) {
    OnPresenceGone(userid);
    return;
  }
  std::lock_guard lock(mutex_);
  presence_[userid] = Seen{*p, revision};
  auto local = local_.find(userid);
  if (local == local_.end()) return;
  if (p->run == self_.run) {
    // A different guid is the presence of another session of this user on this node, which says
    // nothing about the current one.
    if (p->guid == local->second.guid) local->second.confirmed = true;
    return;
  }
  // Another node's session of this user is newer than ours only if ours was in the
  // bucket before it; otherwise ours is the newer and that node removes its own.
  if (!local->second.confirmed) return;
  if (chat_) chat_->PostKick(userid, local->second.guid);
  // With the entry gone, further presences from elsewhere do not kick the session again, and its
  // later Left() finds the other node's presence and deletes nothing.
  local_.erase(local);
}

void RoomRelay::OnPresenceGone(uint32_t userid) {
  std::optional<Presence> again;
  {
    std::lock_guard lock(mutex_);
    auto seen = presence_.find(userid);
    auto local = local_.find(userid);
    // Our member's presence went while the member is still here: a centre took this
    // node for gone (silent, or cut off from NATS), or NATS lost it. It goes back, as
    // a visit from now: the roll call has counted the member as left meanwhile.
    if (chat_ && seen != presence_.end() && local != local_.end() && local->second.confirmed &&
        seen->second.presence.run == self_.run && seen->second.presence.guid == local->second.guid) {
      again = seen->second.presence;
      // The presence put back counts as unseen until the watch shows it; until then another node's
      // entry does not kick the member.
      local->second.confirmed = false;
    }
    if (seen != presence_.end()) presence_.erase(seen);
  }
  if (!again) return;
  again->at = int64_t(std::time(nullptr));
  presence_bucket_.PutAsync(PresenceKey(room_, userid), EncodePresence(*again));
}

}  // namespace dodori::servers::cluster
