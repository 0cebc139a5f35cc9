/*
 * Checks the line of text that tells when a broadcast starts or ends. A table hands CountdownText
 * a schedule and a moment, both in Unix seconds, and compares the whole string. The date form
 * depends on the local time zone, so its test sets TZ through a guard that puts the old value
 * back. The last test covers the choice between two copies of the schedule.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>

#include "Countdown.h"

using namespace dodori;

namespace {

Schedule Times(uint32_t begin, uint32_t end) {
  Schedule s;
  s.broadcast_begin = begin;
  s.broadcast_end = end;
  return s;
}

constexpr uint32_t kBegin = 1800000000;
constexpr uint32_t kEnd = kBegin + 7200;

struct Case {
  const char* what;
  Schedule schedule;
  int64_t now;
  const char* text;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class CountdownTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(CountdownTextTest, ShowsTheTextOfTheSituation) {
  const Case& c = GetParam();
  EXPECT_EQ(CountdownText(c.schedule, c.now).toStdString(), c.text) << c.what;
}

// 3725 seconds are 3600 + 2 * 60 + 5, hence 01:02:05. Hours are not wrapped at 24: a full day
// shows 24:00:00, and 30 hours show 30:00:00.
INSTANTIATE_TEST_SUITE_P(
    Table, CountdownTextTest,
    ::testing::Values(
        Case{"no schedule", Times(0, kEnd), kBegin, ""},
        Case{"exactly one day ahead counts down", Times(kBegin, kEnd), kBegin - 86400, "24:00:00 后直播开始"},
        Case{"one second short of the start", Times(kBegin, kEnd), kBegin - 1, "00:00:01 后直播开始"},
        Case{"minutes and seconds", Times(kBegin, kEnd), kBegin - 3725, "01:02:05 后直播开始"},
        Case{"at the start counts to the end", Times(kBegin, kEnd), kBegin, "02:00:00 后直播结束"},
        Case{"hours beyond 23 before the end", Times(kBegin, kBegin + 30 * 3600), kBegin, "30:00:00 后直播结束"},
        Case{"end 0 once begun", Times(kBegin, 0), kBegin + 1, "直播已结束"},
        Case{"at the end", Times(kBegin, kEnd), kEnd, "直播已结束"},
        Case{"long after the end", Times(kBegin, kEnd), kEnd + 99999, "直播已结束"}));

// Runs the body with TZ set, so the date form's local time is known.
class LocalZone {
public:
  explicit LocalZone(const char* tz) {
    // Copied, because setenv may invalidate the pointer that getenv returned. If TZ was unset,
    // old_ stays empty and the destructor removes the variable again.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // Makes the C library read the new TZ.
    tzset();
  }
  ~LocalZone() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

private:
  std::optional<std::string> old_;
};

TEST(CountdownDateForm, MoreThanADayAheadShowsTheLocalStart) {
  // 2027-01-15 16:00:00 UTC
  const uint32_t begin = 1800028800;
  {
    LocalZone zone("UTC0");
    // 86401 is one second more than the 86400 that still counts down.
    EXPECT_EQ(CountdownText(Times(begin, begin + 60), begin - 86401).toStdString(), "2027年01月15日 16:00:00 直播开始");
  }
  {
    LocalZone zone("CST-8");  // eight hours east: past midnight on the next day
    EXPECT_EQ(CountdownText(Times(begin, begin + 60), begin - 200000).toStdString(),
              "2027年01月16日 00:00:00 直播开始");
  }
}

TEST(ChooseSchedule, PrefersTheChatRoomCopyWhenPresent) {
  const Schedule room = Times(kBegin, kEnd);
  const Schedule centre = Times(kBegin + 100, kEnd + 100);
  EXPECT_EQ(ChooseSchedule(room, centre), room);
  // A begin of 0 marks a copy as absent, even when it has an end.
  EXPECT_EQ(ChooseSchedule(Times(0, kEnd), centre), centre);
  EXPECT_EQ(CountdownText(ChooseSchedule(Schedule{}, Schedule{}), kBegin), QString());
}

}  // namespace
