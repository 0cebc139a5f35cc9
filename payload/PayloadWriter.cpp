/*
 * Builds the object as text in body_, one member for each Add call. Key writes the separator, the
 * quoted key and the colon, and the caller appends the value straight after it, so the two steps
 * must stay paired. Strings pass through ValidUtf8 and then rapidjson's escaping, while numbers
 * and booleans are appended as they are. Keys are not checked for duplicates.
 */
#include "PayloadWriter.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "PayloadTags.h"
#include "Utf8Char.h"

namespace dodori {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One JSON string token, escaped; invalid UTF-8 is replaced first so the output is valid JSON.
std::string JsonString(std::string_view utf8) {
  const std::string clean = ValidUtf8(utf8);
  rapidjson::StringBuffer sb;
  rapidjson::Writer<rapidjson::StringBuffer> w(sb);
  w.String(clean.data(), static_cast<rapidjson::SizeType>(clean.size()));
  return std::string(sb.GetString(), sb.GetSize());
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
  // Only one leading mark is dropped; a second one is kept as an ordinary character.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8CharLength(text.substr(i));
    if (n == 0) {
      out += kReplacement;
      // Moving on by a single byte lets a good character right after a bad byte survive: 61 FF 62
      // becomes "a", U+FFFD, "b".
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

ExtPayloadWriter::ExtPayloadWriter(std::string_view type) : body_("{") { AddString("Type", type); }

void ExtPayloadWriter::Key(std::string_view key) {
  // A size of 1 means only the opening brace is there, so the first member gets no comma.
  if (body_.size() > 1) body_ += ',';
  body_ += JsonString(key);
  body_ += ':';
}

ExtPayloadWriter& ExtPayloadWriter::AddInt(std::string_view key, int32_t value) {
  Key(key);
  body_ += std::to_string(value);
  return *this;
}

ExtPayloadWriter& ExtPayloadWriter::AddInt64(std::string_view key, int64_t value) {
  Key(key);
  body_ += std::to_string(value);
  return *this;
}

ExtPayloadWriter& ExtPayloadWriter::AddBool(std::string_view key, bool value) {
  Key(key);
  body_ += value ? "true" : "false";
  return *this;
}

ExtPayloadWriter& ExtPayloadWriter::AddString(std::string_view key, std::string_view utf8) {
  Key(key);
  body_ += JsonString(utf8);
  return *this;
}

ExtPayloadWriter& ExtPayloadWriter::AddIntArray(std::string_view key, const std::vector<int32_t>& values) {
  Key(key);
  body_ += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) body_ += ',';
    body_ += std::to_string(values[i]);
  }
  body_ += ']';
  return *this;
}

std::string ExtPayloadWriter::Text() const {
  // The closing brace goes on this copy and never into body_, which stays open for more members.
  std::string text(kExtTag);
  text += body_;
  text += '}';
  return text;
}

}  // namespace dodori
