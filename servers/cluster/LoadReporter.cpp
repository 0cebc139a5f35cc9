/*
 * One thread asks for the room loads, publishes them and sleeps until the interval ends or a flag
 * wakes it. The mutex guards the two flags; reading the loads and publishing happen outside it, so
 * a slow callback does not hold up ReportNow. Stop ends the thread and then sends the empty report
 * itself.
 */
#include "LoadReporter.h"

#include <algorithm>

namespace dodori::servers::cluster {

LoadReporter::LoadReporter(NatsBus& bus, NodeIdentity identity, RoomLoads loads, std::chrono::milliseconds interval)
    : bus_(bus), identity_(std::move(identity)), loads_(std::move(loads)), interval_(interval) {}

LoadReporter::~LoadReporter() { Stop(); }

NodeLoadReport LoadReporter::Build(const NodeIdentity& identity, std::vector<RoomLoad> rooms) {
  // unique drops only neighbours, so the sort has to come first: ids 7, 3, 7 become 3, 7.
  std::sort(rooms.begin(), rooms.end(), [](const RoomLoad& a, const RoomLoad& b) { return a.room_id < b.room_id; });
  rooms.erase(std::unique(rooms.begin(), rooms.end(),
                          [](const RoomLoad& a, const RoomLoad& b) { return a.room_id == b.room_id; }),
              rooms.end());
  if (rooms.size() > kMaxReportRooms) rooms.resize(kMaxReportRooms);
  for (RoomLoad& r : rooms) r.members = std::min(r.members, r.capacity);
  return NodeLoadReport{identity.node, identity.address, identity.pid, std::move(rooms)};
}

void LoadReporter::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { Run(); });
}

void LoadReporter::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stop_ || !thread_.joinable()) return;
    stop_ = true;
  }
  wake_.notify_all();
  // Joined before the empty report goes out, or a late report from the thread could follow it and
  // bring the rooms back.
  thread_.join();
  Publish({});
  bus_.Flush(std::chrono::milliseconds(500));
}

void LoadReporter::ReportNow() {
  {
    std::lock_guard lock(mutex_);
    now_ = true;
  }
  wake_.notify_all();
}

void LoadReporter::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    // Cleared before the loads are read: a ReportNow during the read or the publish sets it again,
    // and the wait below then returns at once.
    now_ = false;
    lock.unlock();
    Publish(loads_());
    lock.lock();
    wake_.wait_for(lock, interval_, [this] { return stop_ || now_; });
  }
}

void LoadReporter::Publish(std::vector<RoomLoad> rooms) {
  // While NATS is away the bus buffers it; a report that cannot go out is simply late.
  bus_.Publish(kLoadSubject, EncodeLoadReport(Build(identity_, std::move(rooms))));
}

}  // namespace dodori::servers::cluster
