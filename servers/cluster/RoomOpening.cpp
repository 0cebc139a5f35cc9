/*
 * Requests pass from the bus callback through a bounded queue to a worker thread, which decodes
 * them, opens the room with the lock released and replies with the load report. mutex_ guards the
 * queue and the stop flag, and wake_ signals a change of either. Start() launches the worker
 * before it subscribes; the destructor ends the subscription before it stops the worker.
 */
#include "RoomOpening.h"

#include <rapidjson/document.h>

namespace dodori::servers::cluster {

std::string EncodeOpenRequest(uint32_t room) { return "{\"room\":" + std::to_string(room) + "}"; }

std::optional<uint32_t> DecodeOpenRequest(std::string_view payload) {
  if (payload.size() > kMaxOpenRequestBytes) return std::nullopt;
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseIterativeFlag>(payload.data(), payload.size());
  if (doc.HasParseError() || !doc.IsObject()) return std::nullopt;
  auto it = doc.FindMember("room");
  // IsUint() refuses negative numbers, fractions and anything past 32 bits: {"room":4294967296}
  // gives nullopt.
  if (it == doc.MemberEnd() || !it->value.IsUint()) return std::nullopt;
  const uint32_t room = it->value.GetUint();
  if (room == 0) return std::nullopt;
  return room;
}

RoomOpenResponder::RoomOpenResponder(NatsBus& bus, OpenRoom open) : bus_(bus), open_(std::move(open)) {}

RoomOpenResponder::~RoomOpenResponder() {
  subscription_.reset();  // no callback runs after this
  {
    // Set under the lock, or Run() could test stop_, miss the notification and sleep on while
    // join() waits.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool RoomOpenResponder::Start() {
  thread_ = std::thread([this] { Run(); });
  subscription_ = bus_.Subscribe(kRoomOpenSubject, [this](const BusMessage& m) {
    if (m.reply.empty()) return;  // nobody waits for an answer
    std::lock_guard lock(mutex_);
    if (pending_.size() < kMaxPending) pending_.push_back(m);
    wake_.notify_one();
  });
  // Once NATS has the subscription, a centre's request finds this node.
  return subscription_ != nullptr && bus_.Flush(std::chrono::seconds(2));
}

void RoomOpenResponder::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
    if (stop_) return;
    BusMessage m = std::move(pending_.front());
    pending_.pop_front();
    // open_ may take long; with the lock released the bus callback can go on queueing.
    lock.unlock();
    if (auto room = DecodeOpenRequest(m.data))
      if (auto report = open_(*room)) bus_.Respond(m, EncodeLoadReport(*report));
    lock.lock();
  }
}

}  // namespace dodori::servers::cluster
