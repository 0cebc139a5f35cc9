/*
 * Passes work from other threads to the room's thread under one mutex. Schedules and shared states
 * keep just the latest post, while relayed packets and kicks queue in order. The Take methods swap
 * the contents out, so the lock is held briefly and the room handles them without it.
 */
#include "RoomInbox.h"

namespace dodori::servers {

void RoomInbox::PostSchedule(const Schedule& s) {
  std::lock_guard lock(mutex_);
  schedule_ = s;
}

void RoomInbox::PostRelayed(std::string packet, bool staff_only) {
  std::lock_guard lock(mutex_);
  // Beyond the limit the new packet is dropped and the queued ones stay.
  if (relayed_.size() >= kMaxRelayedWaiting) {
    if (!relay_overflow_logged_)
      log_.Line(tag_ + "error: relayed packets arrive faster than the room sends them; dropping");
    relay_overflow_logged_ = true;
    return;
  }
  relayed_.emplace_back(std::move(packet), staff_only);
}

void RoomInbox::PostSharedState(const Room& shared) {
  std::lock_guard lock(mutex_);
  shared_ = shared;
}

void RoomInbox::PostKick(uint32_t userid, uint64_t guid) {
  std::lock_guard lock(mutex_);
  kicks_.emplace_back(userid, guid);
}

std::optional<Schedule> RoomInbox::TakeSchedule() {
  std::optional<Schedule> posted;
  std::lock_guard lock(mutex_);
  posted.swap(schedule_);
  return posted;
}

RoomInbox::ClusterPosts RoomInbox::TakeCluster() {
  ClusterPosts posts;
  std::lock_guard lock(mutex_);
  posts.relayed.swap(relayed_);
  posts.shared.swap(shared_);
  posts.kicks.swap(kicks_);
  // The overflow line is logged again only after a take that found no packet waiting, so a lasting
  // flood gives one line.
  if (posts.relayed.empty()) relay_overflow_logged_ = false;
  return posts;
}

}  // namespace dodori::servers
