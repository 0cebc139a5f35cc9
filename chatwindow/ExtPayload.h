#pragma once
// The tagged texts that carry structured messages: reading a received extended
// payload or room configuration into a plain decision the window applies, and
// writing payloads. No widget is touched here.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AnswerRecord.h"
#include "MsgItem.h"

namespace dodori {

inline constexpr std::string_view kExtTag = "<zt_chat_ext>";
inline constexpr std::string_view kCfgTag = "<zt_chat_cfg>";
// Received texts are read from this offset on, whatever their first bytes are.
inline constexpr size_t kTagLength = 13;
// Longer texts are ignored unread; a client's event text is at most 4096 bytes.
inline constexpr size_t kMaxPayloadBytes = 65536;
// A record keeps at most this many choices, however many "result"s arrive for it.
inline constexpr size_t kMaxChoices = 1024;

inline constexpr const char* kRefusedPictureText = "无法显示的图片格式！";

// The fields of a "result" payload. Absent optionals leave the record's value alone.
struct AnswerResult {
  bool matchable = false;  // "ID" and "UserID" both integers; otherwise no record matches
  int32_t qst_id = 0;
  int32_t user_id = 0;
  std::optional<bool> giveup;
  std::optional<QString> blank;
  std::optional<std::vector<int32_t>> choices;  // the integer elements of "Choice", in order
};

// What the window does with one received extended payload.
struct ExtPayloadOutcome {
  enum class Kind {
    Ignore,          // not JSON, not an object, no string "Type", too short or too long: no trace
    AnswerPractise,  // append `practise` to m_answers, then refresh the statistics
    AnswerResult,    // ApplyAnswerResult(m_answers, result), then refresh the statistics
    Row,             // add a row "ext" with `item` to both windows, SetItemHeight, scroll to the end
    RefusedPicture,  // AppendMessage(refusal_text) with item->sender_id / sender_name; nothing else
  };
  Kind kind = Kind::Ignore;
  AnswerRecord practise;
  AnswerResult result;
  // Row: the row's record (kind, width, height; sender_name set, sender_id 0;
  // gift: path = the gift's name). ItemPicture records also go to m_pictureItems.
  // RefusedPicture: the sender of the notice row.
  MsgItemPtr item;
  // Row of a picture or voice: item->path = DownloadToStore(fetch_name). Empty: nothing to fetch.
  QString fetch_name;
  QString refusal_text;  // RefusedPicture: "[sender]:无法显示的图片格式！"
};

// Reads a SUB_EXT_TEXT event: `number1` the sender's id, `name` its nickname
// (UTF-8, or null), `eventText` the whole event text including its 13-byte tag.
ExtPayloadOutcome ReadExtPayload(uint32_t number1, const char* name, std::string_view eventText);

// Applies a "result" to the first record with its question and viewer. Returns
// whether a record changed; a second result for one record appends its choices again.
bool ApplyAnswerResult(std::vector<AnswerRecord>& answers, const AnswerResult& result);

// The room's permission bits that the window shows in its check boxes.
struct RoomConfig {
  int32_t mask = 0;
  bool forbid_picture = false;     // bit 1
  bool forbid_audio = false;       // bit 2
  bool invisible_picture = false;  // bit 8
  bool invisible_audio = false;    // bit 10
  bool invisible_text = false;     // bit 11
};

// Reads a SUB_PERMISSION event text (tag included). nullopt when "all" is missing,
// not an integer or does not fit 32 signed bits: the boxes keep their values.
std::optional<RoomConfig> ParseRoomConfig(std::string_view eventText);

// Writes an extended payload: "<zt_chat_ext>" and a compact JSON object whose keys
// keep the order of the calls, "Type" first. Strings are UTF-8 (invalid bytes are
// replaced) and JSON-escaped.
//   ExtPayloadWriter("practise").AddInt("ID", id).AddInt64("TimeSend", t).AddInt("Working", 1).Text()
class ExtPayloadWriter {
public:
  explicit ExtPayloadWriter(std::string_view type);
  ExtPayloadWriter& AddInt(std::string_view key, int32_t value);
  ExtPayloadWriter& AddInt64(std::string_view key, int64_t value);
  ExtPayloadWriter& AddBool(std::string_view key, bool value);
  ExtPayloadWriter& AddString(std::string_view key, std::string_view utf8);
  ExtPayloadWriter& AddString(std::string_view key, const char* utf8) { return AddString(key, std::string_view(utf8)); }
  ExtPayloadWriter& AddString(std::string_view key, const QString& text);
  ExtPayloadWriter& AddIntArray(std::string_view key, const std::vector<int32_t>& values);
  // The tagged text; may be called again after more Add calls.
  std::string Text() const;

private:
  void Key(std::string_view key);
  std::string body_;  // the object without its closing brace
};

}  // namespace dodori
