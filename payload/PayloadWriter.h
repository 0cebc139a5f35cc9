#pragma once
// Writing an extended payload: "<zt_chat_ext>" and a compact JSON object whose
// keys keep the order of the calls, "Type" first. Strings are UTF-8 (invalid
// bytes are replaced as Qt replaces them) and JSON-escaped.
//   ExtPayloadWriter("practise").AddInt("ID", id).AddInt64("TimeSend", t).AddInt("Working", 1).Text()

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Utf8Of.h"

namespace dodori {

class ExtPayloadWriter {
public:
  explicit ExtPayloadWriter(std::string_view type);
  ExtPayloadWriter& AddInt(std::string_view key, int32_t value);
  ExtPayloadWriter& AddInt64(std::string_view key, int64_t value);
  ExtPayloadWriter& AddBool(std::string_view key, bool value);
  ExtPayloadWriter& AddString(std::string_view key, std::string_view utf8);
  ExtPayloadWriter& AddString(std::string_view key, const char* utf8) { return AddString(key, std::string_view(utf8)); }
  // A toolkit's text (a QString, with QtText.h included), as its UTF-8.
  template <class Text>
  requires requires(const Text& text) { Utf8Of<Text>::Text(text); }
  ExtPayloadWriter& AddString(std::string_view key, const Text& text) {
    return AddString(key, std::string_view(Utf8Of<Text>::Text(text)));
  }
  ExtPayloadWriter& AddIntArray(std::string_view key, const std::vector<int32_t>& values);
  // The tagged text; may be called again after more Add calls.
  std::string Text() const;

private:
  void Key(std::string_view key);
  std::string body_;  // the object without its closing brace
};

// The text as valid UTF-8, replaced as Qt reads it: each byte that does not
// begin a well-formed character becomes U+FFFD, and a leading byte order mark goes.
std::string ValidUtf8(std::string_view text);

}  // namespace dodori
