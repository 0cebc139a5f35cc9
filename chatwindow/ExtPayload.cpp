/*
 * Sorts one received payload into a single outcome by a chain of early returns. Unreadable or
 * untyped text leaves first as Ignore, then the two answer kinds, both before any row record
 * exists, so `item` is null for them. What remains gets a MsgItem, filled either as a refused
 * picture's notice or by ReadRow.
 */
#include "ExtPayload.h"

#include <memory>

#include "TextCut.h"

namespace dodori {

namespace {

constexpr size_t kMaxSenderName = 63;

bool IsRefusedPictureName(std::string_view name) {
  // Keeps the substr below in range; "a.gif" yields "gif", while a bare "gif" is not refused.
  if (name.size() <= 3) return false;
  std::string_view last = name.substr(name.size() - 3);
  return last == "gif" || last == "GIF";
}

// A picture, voice or gift payload as the row that shows it.
void ReadRow(const Payload& p, ExtPayloadOutcome& out) {
  switch (p.type) {
    case PayloadType::kImage:
      out.item->kind = ItemPicture;
      if (p.name) out.fetch_name = qt::FromUtf8(*p.name);
      out.item->width = p.width.value_or(0);
      out.item->height = p.height.value_or(0);
      break;
    case PayloadType::kGift:
      out.item->kind = ItemGift;
      if (p.name) out.item->path = qt::FromUtf8(*p.name);
      break;
    case PayloadType::kVoice:
      out.item->kind = ItemVoice;
      if (p.name) out.fetch_name = qt::FromUtf8(*p.name);
      // For a voice, width carries the length in whole tenths of a second: 2350 ms gives 23.
      if (p.duration_ms) out.item->width = *p.duration_ms / 100;
      break;
    default:
      break;
  }
}

}  // namespace

ExtPayloadOutcome ReadExtPayload(uint32_t number1, const char* name, std::string_view eventText) {
  ExtPayloadOutcome out;
  const std::optional<Payload> payload = ReadPayloadText(eventText);
  if (!payload || payload->type == PayloadType::kUntyped) return out;
  const Payload& p = *payload;
  // A string_view must not be built from a null pointer, so a null name becomes an empty sender.
  const std::string_view sender = name ? std::string_view(name) : std::string_view();

  if (p.type == PayloadType::kPractise) {
    out.kind = ExtPayloadOutcome::Kind::AnswerPractise;
    out.practise = PractiseRecordOf(p, sender);
    return out;
  }
  if (p.type == PayloadType::kResult) {
    out.kind = ExtPayloadOutcome::Kind::AnswerResult;
    out.result = AnswerResultOf(p);
    return out;
  }

  out.item = std::make_shared<MsgItem>();
  if (p.type == PayloadType::kImage && p.name && IsRefusedPictureName(*p.name)) {
    out.kind = ExtPayloadOutcome::Kind::RefusedPicture;
    out.item->sender_id = number1;
    out.item->sender_name = CutUtf8(sender, kMaxSenderName);
    // The two-argument arg() substitutes in one pass, so a "%2" inside a nickname stays literal.
    out.refusal_text = QStringLiteral("[%1]:%2").arg(qt::FromUtf8(sender), qt::FromUtf8(kRefusedPictureText));
    return out;
  }

  out.kind = ExtPayloadOutcome::Kind::Row;
  if (name && number1 != 0) out.item->sender_name = CutUtf8(sender, kMaxSenderName);
  ReadRow(p, out);
  return out;
}

}  // namespace dodori
