#pragma once
// Writes the rooms' state changes made on this node to the rooms bucket, on a
// thread of its own, so that a room's thread never waits for NATS. Changes of
// one room go in the order they were made; while NATS is away they wait (up to
// kMaxWaiting changes in all) and go once it is back.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "NatsBus.h"
#include "Room.h"

namespace dodori::servers::cluster {

class StateWriter {
public:
  static constexpr size_t kMaxWaiting = 10000;

  StateWriter(NatsBus& bus, KvBucket& rooms, std::function<void(const std::string&)> log);
  ~StateWriter();
  StateWriter(const StateWriter&) = delete;
  StateWriter& operator=(const StateWriter&) = delete;

  // Queues the change a room made from `before` to `after` (see ApplyRoomChange).
  void Changed(const Room& before, const Room& after);
  // Waits until every change queued so far is written or dropped (tests, shutdown).
  void Drain();

private:
  struct Change {
    Room before;
    Room after;
  };
  void Run();
  bool Write(const Change& c);

  NatsBus& bus_;
  KvBucket& rooms_;
  const std::function<void(const std::string&)> log_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<Change> queue_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace dodori::servers::cluster
