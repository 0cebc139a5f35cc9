/*
 * Picks a schedule and words the time left until its start or its end, as a clock within a day of
 * the start and as a date before that.
 */
#include "Countdown.h"

#include <cstdio>
#include <ctime>

namespace dodori {

namespace {

constexpr int64_t kOneDay = 86400;

QString Clock(int64_t d, const char* suffix) {
  char buf[96];
  // Hours take the whole quotient, so 90061 seconds read "25:01:01".
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld %s", static_cast<long long>(d / 3600),
                static_cast<long long>(d % 3600 / 60), static_cast<long long>(d % 60), suffix);
  return QString::fromUtf8(buf);
}

QString LocalDate(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  if (!localtime_r(&tt, &tm)) return {};
  char buf[96];
  size_t n = std::strftime(buf, sizeof buf, "%Y年%m月%d日 %H:%M:%S", &tm);
  return QString::fromUtf8(buf, static_cast<qsizetype>(n));
}

}  // namespace

Schedule ChooseSchedule(const Schedule& chatClientSchedule, const Schedule& centreSchedule) {
  return chatClientSchedule.broadcast_begin != 0 ? chatClientSchedule : centreSchedule;
}

QString CountdownText(const Schedule& chosen, int64_t now) {
  // Must come first: a begin of 0 would otherwise count as a start long past.
  if (chosen.broadcast_begin == 0) return {};
  const int64_t b = chosen.broadcast_begin;
  const int64_t e = chosen.broadcast_end;
  // Exactly one day ahead still shows the clock, "24:00:00"; one second more shows the date.
  if (b - now > kOneDay) return LocalDate(b) + QStringLiteral(" 直播开始");
  if (now < b) return Clock(b - now, "后直播开始");
  // Reached only once the start has come, so an end at or before the start reads as ended from
  // then on.
  if (now >= e) return QStringLiteral("直播已结束");
  return Clock(e - now, "后直播结束");
}

}  // namespace dodori
