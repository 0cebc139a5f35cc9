#pragma once
// The window's side of the tagged texts: a received extended payload, read by
// the payload library, as a plain decision the window applies. No widget is
// touched here. The library's tags, bounds, room configuration, answer records
// and writer (with its QString overload, through QtText.h) come with it.

#include <QString>
#include <cstdint>
#include <string_view>

#include "AnswerRecord.h"
#include "MsgItem.h"
#include "PayloadReader.h"
#include "PayloadTags.h"
#include "PayloadWriter.h"
#include "PictureForUpload.h"
#include "QtText.h"
#include "RoomConfig.h"

namespace dodori {

// The same words refuse a GIF received and one a member tries to send.
inline constexpr const char* kRefusedPictureText = kRefusedPictureFormatText;

// What the window does with one received extended payload.
struct ExtPayloadOutcome {
  enum class Kind {
    Ignore,          // not JSON, not an object, no string "Type", too short or too long: no trace
    AnswerPractise,  // append `practise` to answers_, then refresh the statistics
    AnswerResult,    // ApplyAnswerResult(answers_, result), then refresh the statistics
    Row,             // add a row "ext" with `item` to both windows, SetItemHeight, scroll to the end
    RefusedPicture,  // AppendMessage(refusal_text) with item->sender_id / sender_name; nothing else
  };
  Kind kind = Kind::Ignore;
  AnswerRecord practise;
  AnswerResult result;
  // Row: the row's record (kind, width, height; sender_name set, sender_id 0;
  // gift: path = the gift's name). ItemPicture records also go to picture_items_.
  // RefusedPicture: the sender of the notice row.
  MsgItemPtr item;
  // Row of a picture or voice: item->path = DownloadToStore(fetch_name). Empty: nothing to fetch.
  QString fetch_name;
  QString refusal_text;  // RefusedPicture: "[sender]:无法显示的图片格式！"
};

// Reads a SUB_EXT_TEXT event: `number1` the sender's id, `name` its nickname
// (UTF-8, or null), `eventText` the whole event text including its 13-byte tag.
ExtPayloadOutcome ReadExtPayload(uint32_t number1, const char* name, std::string_view eventText);

}  // namespace dodori
