/*
 * Decides what a text is, whether it may be sent and seen, who may enter, and how fast a member
 * may write. All but the rate limiter are functions of their arguments alone: the caller passes in
 * the room and the time, and acts on the result. A text goes through ClassifyText first, because
 * RefuseText and ViewersSeeEachOther choose the mask bit by its kind. The enter checks return a
 * code that EnterRefusalText turns into the notice.
 */
#include "Rules.h"

#include <algorithm>

#include "PayloadReader.h"
#include "Wire.h"

namespace dodori::servers {

namespace {

TextKind KindOfType(PayloadType type) {
  switch (type) {
    case PayloadType::kImage:
      return TextKind::Picture;
    case PayloadType::kVoice:
      return TextKind::Audio;
    case PayloadType::kDoc:
      return TextKind::Document;
    case PayloadType::kGift:
      return TextKind::Gift;
    // Payload types without a permission bit of their own end here, and neither RefuseText nor
    // ViewersSeeEachOther restricts them.
    default:
      return TextKind::OtherPayload;
  }
}

// Not JSON the window can read: the patterns the sending client checks.
TextKind KindOfUnreadable(std::string_view json) {
  static constexpr struct {
    std::string_view pattern;
    TextKind kind;
  } kPatterns[] = {{R"("Type":"voice")", TextKind::Audio},
                   {R"("Type":"image")", TextKind::Picture},
                   {R"("Type":"doc")", TextKind::Document},
                   {R"("Type":"gift")", TextKind::Gift}};
  // Table order decides, not position in the text: one holding both the image and the voice
  // pattern counts as Audio.
  for (const auto& p : kPatterns)
    if (json.find(p.pattern) != std::string_view::npos) return p.kind;
  return TextKind::OtherPayload;
}

}  // namespace

TextKind ClassifyText(uint8_t sub_id, std::string_view text) {
  if (text.starts_with(kExtTag)) {
    const std::string_view json = text.substr(kExtTag.size());
    // The patterns are tried only when parsing fails; a payload that parses is judged by its
    // parsed type alone.
    if (const std::optional<Payload> p = ReadPayloadJson(json, AfterObject::kAnything)) return KindOfType(p->type);
    return KindOfUnreadable(json);
  }
  if (sub_id == SUB_COMMAND) return TextKind::Command;
  return TextKind::Plain;
}

// The mutes are asked for plain texts only; each payload kind answers to its own forbid bit.
std::optional<std::string> RefuseText(const Room& room, const Sender& sender, TextKind kind) {
  if (sender.role != 0) return std::nullopt;  // members of the broadcast are exempt
  switch (kind) {
    case TextKind::Plain:
      // Asked before the personal mute, so a muted user in a muted room is told about the room.
      if (room.muted) return "[系统提示]：现在是全员禁言状态，消息没有发出。";
      if (room.muted_users.count(sender.userid)) return "[系统提示]：您已被管理员禁言，消息没有发出。";
      return std::nullopt;
    case TextKind::Picture:
      if (room.forbid_mask & FORBID_SEND_PICTURE) return "[系统提示]：主播禁止了本聊天室发图片，消息没有发出。";
      return std::nullopt;
    case TextKind::Audio:
      if (room.forbid_mask & FORBID_SEND_AUDIO) return "[系统提示]：主播禁止了本聊天室发音频，消息没有发出。";
      return std::nullopt;
    case TextKind::Document:
      if (room.forbid_mask & FORBID_SEND_DOC) return "[系统提示]：主播禁止了本聊天室发文档，消息没有发出。";
      return std::nullopt;
    case TextKind::Gift:
      if (room.forbid_mask & FORBID_SEND_GIFT) return "[系统提示]：主播禁止了本聊天室发礼物，消息没有发出。";
      return std::nullopt;
    // Listed by name instead of a default, so that compilers that check enum switches can point
    // out a new kind without a rule.
    case TextKind::Command:
    case TextKind::OtherPayload:
      return std::nullopt;
  }
  return std::nullopt;
}

bool ViewersSeeEachOther(uint32_t mask, TextKind kind) {
  switch (kind) {
    case TextKind::Picture:
      return !(mask & HIDE_VIEWER_PICTURES);
    case TextKind::Document:
      return !(mask & HIDE_VIEWER_DOCS);
    case TextKind::Audio:
      return !(mask & HIDE_VIEWER_AUDIO);
    case TextKind::Plain:
      return !(mask & HIDE_VIEWER_TEXTS);
    // Gifts, commands and other payloads have no hide bit.
    default:
      return true;
  }
}

// Role 0 needs only an open room, role 1 the anchor's userid, any other role an entry in members.
// With auto_anchor set and anchor 0, userid 7 may claim role 1; once the caller has recorded 7,
// userid 8 gets RoleRefused and 7 still passes.
EnterResult CheckEnter(const Room& room, uint32_t userid, uint8_t claimed_role, int64_t now) {
  if (RoomClosed(room.schedule, now)) return EnterResult::RoomClosed;
  if (claimed_role == 1) {
    const bool free_anchor = room.auto_anchor && room.anchor == 0;
    if (!free_anchor && userid != room.anchor) return EnterResult::RoleRefused;
  } else if (claimed_role != 0) {
    if (!room.members.count(userid)) return EnterResult::RoleRefused;
  }
  return EnterResult::Ok;
}

EnterResult CheckTicketEnter(const Room& room, TicketProblem problem, const TicketClaims& ticket, uint32_t userid,
                             uint8_t claimed_role, int64_t now) {
  // Must come first: the claims are compared only when the ticket was found to have no problem.
  switch (problem) {
    case TicketProblem::kNone:
      break;
    case TicketProblem::kMissing:
      return EnterResult::TicketMissing;
    case TicketProblem::kExpired:
      return EnterResult::TicketExpired;
    case TicketProblem::kNotYetValid:
      return EnterResult::TicketNotYetValid;
    // Any other problem, also one added to the enum later, refuses entry.
    default:
      return EnterResult::TicketInvalid;
  }
  if (ticket.room != room.id) return EnterResult::TicketWrongRoom;
  if (ticket.userid != userid) return EnterResult::TicketWrongUser;
  // Equality, not rank: a ticket for role 1 does not let its holder in as a viewer.
  if (ticket.role != claimed_role) return EnterResult::TicketWrongRole;
  if (RoomClosed(room.schedule, now)) return EnterResult::RoomClosed;
  return EnterResult::Ok;
}

std::string EnterRefusalText(EnterResult r) {
  switch (r) {
    case EnterResult::RoomClosed:
      return "[系统提示]：直播已结束，聊天室已关闭。";
    case EnterResult::RoleRefused:
      return "[系统提示]：您不是本聊天室的主播或管理成员，不能以这个身份进入。";
    case EnterResult::TicketMissing:
      return "[系统提示]：进入本聊天室需要学校系统发给您的进入凭证。";
    case EnterResult::TicketInvalid:
      return "[系统提示]：进入凭证无效，请从学校的系统重新进入。";
    case EnterResult::TicketExpired:
      return "[系统提示]：进入凭证已过期，请从学校的系统重新进入。";
    case EnterResult::TicketNotYetValid:
      return "[系统提示]：进入凭证还未生效，请稍后再进入。";
    case EnterResult::TicketWrongRoom:
      return "[系统提示]：这张进入凭证不是本聊天室的。";
    case EnterResult::TicketWrongUser:
      return "[系统提示]：这张进入凭证不是您的账号的。";
    case EnterResult::TicketWrongRole:
      return "[系统提示]：您的进入凭证不允许以这个身份进入。";
    case EnterResult::Ok:
      break;
  }
  return {};
}

// 0 means no close time. The close second itself counts as closed: with 1000, a now of 999 is open
// and 1000 is closed.
bool RoomClosed(const Schedule& s, int64_t now) { return s.close_chatroom != 0 && now >= int64_t(s.close_chatroom); }

// Equal times are refused, so a schedule left at zero is not acceptable either.
bool ScheduleAcceptable(const Schedule& s) { return s.broadcast_end > s.broadcast_begin; }

bool PermissionItemKnown(uint8_t item) {
  switch (item) {
    case PERMISSION_FORBID_PICTURE:
    case PERMISSION_FORBID_AUDIO:
    case PERMISSION_FORBID_DOC:
    case PERMISSION_HIDE_PICTURES:
    case PERMISSION_HIDE_DOCS:
    case PERMISSION_HIDE_AUDIO:
    case PERMISSION_HIDE_TEXTS:
    case PERMISSION_WHOLE_MASK:
      return true;
    // A new permission item has to be added above before it counts as known.
    default:
      return false;
  }
}

// Commands must match exactly, without arguments. In room 5 with members a and b, "`user_list"
// gives "`room=5 user_count=2 user_list=a,b".
std::string CommandReply(std::string_view command, uint32_t room_id, const std::vector<std::string>& nicknames) {
  const std::string head = "`room=" + std::to_string(room_id);
  if (command == "`user_count") return head + " user_count=" + std::to_string(nicknames.size());
  if (command == "`user_list") {
    std::string list;
    for (const std::string& n : nicknames) {
      if (!list.empty()) list += ',';
      list += n;
    }
    // A notice carries at most a text's worth; a long list is cut between characters.
    return CutUtf8(head + " user_count=" + std::to_string(nicknames.size()) + " user_list=" + list, kMaxText);
  }
  return head + " unknown_command";
}

// The bucket starts full and never holds more than rate_ tokens. At rate 10, ten texts in the same
// millisecond pass and the eleventh is refused with warn set; 100 ms later 100 * 10 / 1000 = 1
// token is back and one more passes.
bool RateLimiter::Allow(int64_t now_ms, bool* warn) {
  if (last_ms_ >= 0 && now_ms > last_ms_)
    tokens_ = std::min<double>(rate_, tokens_ + (now_ms - last_ms_) * rate_ / 1000.0);
  // Time never moves backwards here: an earlier now_ms adds no tokens and leaves last_ms_ alone,
  // so no interval is credited twice.
  if (last_ms_ < 0 || now_ms > last_ms_) last_ms_ = now_ms;
  if (tokens_ >= 1.0) {
    tokens_ -= 1.0;
    if (warn) *warn = false;
    return true;
  }
  // Has to be worked out before last_refused_ms_ is overwritten, or the gap would always be 0.
  // Every refusal moves that mark, so a sender who keeps flooding is warned once.
  if (warn) *warn = last_refused_ms_ < 0 || last_ms_ - last_refused_ms_ >= kQuietMs;
  last_refused_ms_ = last_ms_;
  return false;
}

}  // namespace dodori::servers
