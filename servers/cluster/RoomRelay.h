#pragma once
// One room's link to the same room on the other nodes: what its members are
// sent goes out on the room's relay subject, and what the other nodes' rooms
// sent comes in for this node's members; enters and leaves go to the presence
// bucket, mutes and permission changes to the room's state.
//
// Subject "dodori.room.ID.relay", one frame per packet (at most kMaxRelayFrame bytes):
//   u8  version (1)
//   u8  flags: bit 0 = staff only (the non-viewers alone get it)
//   u8  length of `run`, 1 to 63, then `run`: the sending node process's id
//   u64 sequence number of the frame from that run, big-endian, from 1
//   the packet as the room sent it: ID_APP_PACKET, a sub-id the room broadcasts
//   (text, command text, payload, mute, permission, schedule reset reply), the rest
// A node drops its own frames and any frame whose sequence number it has seen
// (or passed) from that run, so each packet reaches each member once and in the
// sending room's order.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "NatsBus.h"
#include "RoomLink.h"
#include "RoomState.h"

namespace dodori::servers {
class ChatRoom;
}

namespace dodori::servers::cluster {

class StateWriter;

inline constexpr size_t kMaxRelayFrame = 16u << 10;

std::string RelaySubject(uint32_t room);

struct RelayFrame {
  bool staff_only = false;
  std::string run;
  uint64_t seq = 0;
  std::string packet;
  bool operator==(const RelayFrame&) const = default;
};

std::string EncodeRelayFrame(const RelayFrame& f);
// nullopt for anything that breaks the format above.
std::optional<RelayFrame> DecodeRelayFrame(std::string_view data);

// Who this node process is, in the relay and the presence bucket.
struct NodeRun {
  std::string node;  // the node's name
  std::string run;   // random, new at every start
};

class RoomRelay final : public RoomLink {
public:
  RoomRelay(uint32_t room, NodeRun self, NatsBus& bus, KvBucket& presence, StateWriter& writer);
  ~RoomRelay() override;

  // Starts taking the other nodes' frames for `chat`, which must outlive Detach().
  bool Attach(ChatRoom* chat);
  // Stops handing anything to the room; waits for a hand-over that is running.
  void Detach();
  // Removes the presences of the members entered here (the room stopped serving them).
  void LeaveAll();

  // The room's state as the bucket has it now (from the rooms watch).
  void OnSharedState(const Room& room);
  // A presence of this room changed (from the presence watch) to revision `revision`; nullopt: the key went
  // (when it was the presence of a member still here, it is put back).
  void OnPresence(uint32_t userid, const std::optional<Presence>& p, uint64_t revision);

  // RoomLink, from the room's thread.
  void Broadcast(const unsigned char* data, size_t length, bool staff_only) override;
  void StateChanged(const Room& before, const Room& after) override;
  void Entered(uint32_t userid, uint64_t guid, const std::string& nickname, uint8_t role) override;
  void Left(uint32_t userid, uint64_t guid) override;

private:
  void OnFrame(const BusMessage& m);
  void OnPresenceGone(uint32_t userid);

  // A session entered here; `confirmed` once the presence watch has shown it
  // (so a presence of another node that comes later is newer than ours).
  struct LocalSession {
    uint64_t guid = 0;
    bool confirmed = false;
  };

  const uint32_t room_;
  const NodeRun self_;
  NatsBus& bus_;
  KvBucket& presence_bucket_;
  StateWriter& writer_;
  const std::string subject_;
  std::mutex mutex_;  // guards everything below
  ChatRoom* chat_ = nullptr;
  uint64_t next_seq_ = 1;
  std::unordered_map<std::string, uint64_t> last_seq_;  // run -> last sequence number delivered
  std::unordered_map<uint32_t, LocalSession> local_;
  struct Seen {
    Presence presence;
    uint64_t revision = 0;
  };
  std::unordered_map<uint32_t, Seen> presence_;  // the bucket's view of who is where
  std::unique_ptr<NatsSubscription> subscription_;
};

}  // namespace dodori::servers::cluster
