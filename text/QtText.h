#pragma once
// The one crossing between Qt's strings and the UTF-8 and UTF-16 strings of the
// Qt-free libraries. Header only; included by Qt code alone. Invalid UTF-8
// reads as Qt reads it (each bad byte a U+FFFD, a leading byte order mark dropped).

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

#include "TextCodec.h"
#include "Utf8Of.h"

namespace dodori::qt {

inline QString FromUtf8(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline std::string ToUtf8(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

// The text's own UTF-16 units, without a copy; valid while the text is unchanged.
inline std::u16string_view Utf16(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())};
}

inline QString FromUtf16(std::u16string_view utf16) {
  return QString(reinterpret_cast<const QChar*>(utf16.data()), static_cast<qsizetype>(utf16.size()));
}

// Through the text codec, as the chat protocol converts its texts: a NUL ends
// the text and what cannot be read becomes U+FFFD. Qt's reading if the codec fails.
inline QString FromCodecUtf8(std::string_view utf8) {
  try {
    return QString::fromStdU16String(Utf8ToUtf16(utf8));
  } catch (const std::exception&) {
    return FromUtf8(utf8);
  }
}

inline std::string ToCodecUtf8(const QString& text) {
  try {
    return Utf16ToUtf8(Utf16(text));
  } catch (const std::exception&) {
    return ToUtf8(text);
  }
}

}  // namespace dodori::qt

namespace dodori {

template <>
struct Utf8Of<QString> {
  static std::string Text(const QString& text) { return qt::ToUtf8(text); }
};

}  // namespace dodori
