#include "FloatPosition.h"

#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <climits>
#include <cstdint>

namespace dodori {

namespace {

constexpr int kFirstOpenWidth = 360;
constexpr qsizetype kMaxValueChars = 31;

// Absent is fine (nothing saved yet); anything else must be a plain file of a
// sane size before QSettings reads all of it.
bool Readable(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return true;
  return info.isFile() && info.size() <= kMaxSettingsFileBytes;
}

QString ReadValue(QSettings& settings, const char* key) {
  const QVariant value = settings.value(QStringLiteral("Pos/") + QLatin1String(key));
  // The marker goes back as text, so SettingToInt turns it into kPositionUnset; a file that
  // literally holds -99999 reads the same as a missing key.
  if (!value.isValid()) return QString::number(kPositionUnset);
  // A value with commas comes back as a list; the raw line held it joined.
  if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(u',');
  return value.toString();
}

// The screens that have an area, the primary still first; never none.
QList<QRect> Usable(const QList<QRect>& screens) {
  QList<QRect> usable;
  for (const QRect& s : screens)
    if (!s.isEmpty()) usable.push_back(s);
  if (usable.isEmpty()) usable.push_back(QRect(QPoint(0, 0), kScreenWhenNone));
  return usable;
}

// 360 wide, 80 % of the screen's height, at its right edge and centred vertically.
QRect FirstOpening(const QRect& screen) {
  const int height = static_cast<int>(0.8 * screen.height());
  return QRect(screen.left() + screen.width() - kFirstOpenWidth, screen.top() + (screen.height() - height) / 2,
               kFirstOpenWidth, height);
}

}  // namespace

int SettingToInt(const QString& text) {
  const QString s = text.left(kMaxValueChars);
  qsizetype i = 0;
  while (i < s.size() && (s.at(i) == u' ' || (s.at(i) >= u'\t' && s.at(i) <= u'\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-')) negative = s.at(i++) == u'-';
  int64_t value = 0;
  for (; i < s.size() && s.at(i) >= u'0' && s.at(i) <= u'9'; ++i) {
    value = value * 10 + (s.at(i).unicode() - u'0');
    // One past INT_MAX may stay, since it is the magnitude of INT_MIN: "-2147483648" must negate
    // exactly. Stopping beyond it keeps 31 digits from overflowing the int64_t.
    if (value > int64_t{INT_MAX} + 1) break;  // already past either limit
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

QRect PlaceOnScreens(int x, int y, int w, int h, const QList<QRect>& screens) {
  const QList<QRect> usable = Usable(screens);
  const QRect first = FirstOpening(usable.front());
  // 64 bits: x + w of two extreme ints must not wrap.
  int64_t width = w > 0 ? w : first.width();
  int64_t height = h > 0 ? h : first.height();
  auto overlap = [&](const QRect& s) {
    const int64_t across = std::min<int64_t>(x + width, int64_t{s.left()} + s.width()) - std::max(x, s.left());
    const int64_t down = std::min<int64_t>(y + height, int64_t{s.top()} + s.height()) - std::max(y, s.top());
    return across > 0 && down > 0 ? across * down : 0;
  };
  QRect screen = usable.front();
  int64_t most = 0;
  for (const QRect& s : usable) {
    if (const int64_t o = overlap(s); o > most) {
      most = o;
      screen = s;
    }
  }
  width = std::min<int64_t>(width, screen.width());
  height = std::min<int64_t>(height, screen.height());
  // A window the user left half off a screen stays so; one on no screen comes back whole.
  const int64_t seenWide = most > 0 ? std::min<int64_t>(kMinOnScreen.width(), width) : width;
  const int64_t seenHigh = most > 0 ? std::min<int64_t>(kMinOnScreen.height(), height) : height;
  const int64_t left =
      std::clamp<int64_t>(x, screen.left() + seenWide - width, int64_t{screen.left()} + screen.width() - seenWide);
  const int64_t top = std::clamp<int64_t>(y, screen.top(), int64_t{screen.top()} + screen.height() - seenHigh);
  return QRect(int(left), int(top), int(width), int(height));
}

QRect RestorePosition(const QString& settingsPath, const QList<QRect>& screens) {
  int x = kPositionUnset, y = kPositionUnset, w = kPositionUnset, h = kPositionUnset;
  if (Readable(settingsPath)) {
    QSettings settings(settingsPath, QSettings::IniFormat);
    x = SettingToInt(ReadValue(settings, "x"));
    y = SettingToInt(ReadValue(settings, "y"));
    w = SettingToInt(ReadValue(settings, "w"));
    h = SettingToInt(ReadValue(settings, "h"));
  }
  if (x != kPositionUnset) return PlaceOnScreens(x, y, w, h, screens);
  const QRect first = FirstOpening(Usable(screens).front());
  return PlaceOnScreens(first.x(), first.y(), first.width(), first.height(), screens);
}

ResizeLimits NarrowResizeLimits(const ResizeLimits& given, const QSize& size) {
  // Works on width and height separately. Width 200 with no earlier limits gives a minimum of 200;
  // growing to 400 raises it to 312, and there it stays. A width of 2500 likewise holds the
  // maximum at 2500 until the window shrinks.
  return {kChatWindowMinSize.boundedTo(given.min.expandedTo(size)),
          kChatWindowMaxSize.expandedTo(given.max.boundedTo(size))};
}

bool SavePosition(const QString& settingsPath, const QRect& rect) {
  if (rect.width() < kChatWindowMinSize.width() || rect.height() < kChatWindowMinSize.height()) return false;
  if (!Readable(settingsPath)) return false;
  QSettings settings(settingsPath, QSettings::IniFormat);
  settings.setValue(QStringLiteral("Pos/x"), QString::number(rect.left()));
  settings.setValue(QStringLiteral("Pos/y"), QString::number(rect.top()));
  settings.setValue(QStringLiteral("Pos/w"), QString::number(rect.width()));
  settings.setValue(QStringLiteral("Pos/h"), QString::number(rect.height()));
  // Writes now instead of at destruction, so that status() can report a failed write.
  settings.sync();
  return settings.status() == QSettings::NoError;
}

}  // namespace dodori
