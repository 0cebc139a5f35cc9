#include "PresenceAttendance.h"

#include "RoomState.h"

namespace dodori::servers::cluster {

PresenceAttendance::PresenceAttendance(KvBucket& presence, std::shared_ptr<AttendanceBook> book,
                                       std::function<int64_t()> clock)
    : presence_(presence), book_(std::move(book)), clock_(std::move(clock)) {}

bool PresenceAttendance::Start() {
  watch_ = presence_.Watch("room.*.user.*", {[this](const KvEntry& e) { OnEntry(e); }, {}});
  return watch_ != nullptr;
}

void PresenceAttendance::Stop() { watch_.reset(); }

void PresenceAttendance::OnEntry(const KvEntry& e) {
  const auto ids = PresenceOfKey(e.key);
  if (!ids) return;
  if (e.deleted) {
    book_->Left(ids->first, ids->second, clock_());
    return;
  }
  // A session that moved to another node is the same visit going on, as in one process.
  if (const auto p = DecodePresence(e.key, e.value)) book_->Entered(p->room, p->userid, p->nickname, p->role, p->at);
}

}  // namespace dodori::servers::cluster
