/*
 * Passes room changes from the callers' threads to the rooms bucket through one queue and one
 * worker. Run() writes the front change with mutex_ released and removes it once it is stored or
 * given up, so a later change cannot overtake it. Drain() waits until the queue is empty and busy_
 * is false.
 */
#include "StateWriter.h"

#include <chrono>

#include "RoomState.h"

namespace dodori::servers::cluster {
namespace {
constexpr auto kRetryWait = std::chrono::milliseconds(200);
constexpr int kAttemptsWhileConnected = 10;
}  // namespace

StateWriter::StateWriter(NatsBus& bus, KvBucket& rooms, std::function<void(const std::string&)> log)
    : bus_(bus), rooms_(rooms), log_(std::move(log)) {
  thread_ = std::thread([this] { Run(); });
}

// Changes still queued are not written on destruction; call Drain() first when they matter.
StateWriter::~StateWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void StateWriter::Changed(const Room& before, const Room& after) {
  {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= kMaxWaiting) {
      if (log_) log_("room " + std::to_string(after.id) + ": error: too many state changes wait for NATS; one is lost");
      return;
    }
    queue_.push_back(Change{before, after});
  }
  wake_.notify_all();
}

void StateWriter::Drain() {
  std::unique_lock lock(mutex_);
  drained_.wait(lock, [this] { return (queue_.empty() && !busy_) || stop_; });
}

void StateWriter::Run() {
  std::unique_lock lock(mutex_);
  int failures = 0;
  while (!stop_) {
    if (queue_.empty()) {
      busy_ = false;
      drained_.notify_all();
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      continue;
    }
    busy_ = true;
    // Copied, not moved: a failed write tries the same front entry again.
    const Change c = queue_.front();
    lock.unlock();
    const bool written = Write(c);
    const bool connected = bus_.connected();
    lock.lock();
    // Away from NATS a change waits for it; with NATS there, one that keeps failing goes.
    if (written || (connected && ++failures >= kAttemptsWhileConnected)) {
      if (!written && log_) log_("room " + std::to_string(c.after.id) + ": error: a state change could not be stored");
      queue_.pop_front();
      failures = 0;
      continue;
    }
    // New changes do not cut this wait short; stopping does.
    wake_.wait_for(lock, kRetryWait, [this] { return stop_; });
  }
  busy_ = false;
  drained_.notify_all();
}

bool StateWriter::Write(const Change& c) {
  // Merged into the room as just read, so a retry keeps what other nodes wrote in between.
  return UpdateRoomState(rooms_, c.after.id, [&](Room& r) { r = ApplyRoomChange(r, c.before, c.after); });
}

}  // namespace dodori::servers::cluster
