/*
 * Reads and writes the floating window's rectangle in an INI settings file, and narrows the
 * window's resize limits. Restoring and saving both check the file with Readable before QSettings
 * touches it. On the way in, each value goes from ReadValue as text through SettingToInt to an
 * int, and an unset x then selects the default rectangle.
 */
#include "FloatPosition.h"

#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QVariant>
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

QRect RestorePosition(const QString& settingsPath, const QSize& screenSize) {
  int x = kPositionUnset, y = kPositionUnset, w = kPositionUnset, h = kPositionUnset;
  if (Readable(settingsPath)) {
    QSettings settings(settingsPath, QSettings::IniFormat);
    x = SettingToInt(ReadValue(settings, "x"));
    y = SettingToInt(ReadValue(settings, "y"));
    w = SettingToInt(ReadValue(settings, "w"));
    h = SettingToInt(ReadValue(settings, "h"));
  }
  if (x != kPositionUnset) return QRect(x, y, w, h);
  // On a 1920 x 1080 screen: height 864, top (1080 - 864) / 2 = 108, left 1920 - 360 = 1560.
  const int height = static_cast<int>(0.8 * screenSize.height());
  return QRect(screenSize.width() - kFirstOpenWidth, (screenSize.height() - height) / 2,
               kFirstOpenWidth, height);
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
