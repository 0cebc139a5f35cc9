#pragma once
// The countdown label's text: a plain function of the schedule and the time, so
// that the window's timer only picks the schedule and shows the result.

#include <QString>
#include <cstdint>

#include "Types.h"

namespace dodori {

// The schedule the countdown follows: the chat-room client's copy once it has one
// (broadcast_begin != 0), else the centre client's. The result may itself be absent.
Schedule ChooseSchedule(const Schedule& chatClientSchedule, const Schedule& centreSchedule);

// The label text for `chosen` at `now` (seconds since 1970): empty without a
// schedule (broadcast_begin 0); the local date of the start when it is more than a
// day ahead; else "HH:MM:SS 后直播开始", "HH:MM:SS 后直播结束" or "直播已结束".
// Hours are not limited to 23.
QString CountdownText(const Schedule& chosen, int64_t now);

}  // namespace dodori
