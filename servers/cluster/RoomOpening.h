#pragma once
// How a centre gets an unknown room served: it asks the nodes on
// kRoomOpenSubject, request/reply, once the room is in the cluster's room state.
//
//   request  {"room":ID}                 ID 1 to 4294967295, at most kMaxOpenRequestBytes
//   answer   the answering node's load report (LoadReport.h), the room in it
//
// Every node that can serve the room opens it and answers; the centre takes the
// first answer, and the others' reports spread later lookups. A node that cannot
// open the room does not answer (a refusal would beat another node's answer).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "LoadReport.h"
#include "NatsBus.h"

namespace dodori::servers::cluster {

inline constexpr const char* kRoomOpenSubject = "dodori.room.open";
inline constexpr size_t kMaxOpenRequestBytes = 256;

std::string EncodeOpenRequest(uint32_t room);
// The room id of a well-formed request; nullopt for anything else.
std::optional<uint32_t> DecodeOpenRequest(std::string_view payload);

// A node's side: takes the requests and opens the rooms on a thread of its own,
// so that opening (which reads the room state from NATS) never holds up the
// bus's callback thread.
class RoomOpenResponder {
public:
  // Opens the room when the node does not serve it yet and answers with the
  // node's report; nullopt when the node cannot serve it (unknown room, no port).
  using OpenRoom = std::function<std::optional<NodeLoadReport>(uint32_t room)>;

  RoomOpenResponder(NatsBus& bus, OpenRoom open);
  ~RoomOpenResponder();
  RoomOpenResponder(const RoomOpenResponder&) = delete;
  RoomOpenResponder& operator=(const RoomOpenResponder&) = delete;

  // Subscribes (NATS has the subscription on return); false when the bus refuses.
  bool Start();

private:
  static constexpr size_t kMaxPending = 64;  // more waiting requests are dropped: their centres ask again
  void Run();

  NatsBus& bus_;
  const OpenRoom open_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<BusMessage> pending_;
  bool stop_ = false;
  std::thread thread_;
  std::unique_ptr<NatsSubscription> subscription_;
};

}  // namespace dodori::servers::cluster
