// ChatClient: what the chat-room server sends.
#include <RakPeerInterface.h>

#include <cstdio>

#include "ChatClient.h"
#include "Wire.h"

namespace dodori {

// The sub-id goes into the event before any handler runs, because readers of the event decide by
// it. Chat texts and the two room notices are dropped until an entry has succeeded, whereas mutes
// and permissions are applied even before that, so the mirrored room state is current on entry.
void ChatClient::OnUserPacket(const RakNet::Packet& packet) {
  ClearEventText();
  PacketReader r(packet.data, packet.length);
  r.U8();  // 135
  const uint8_t sub_id = r.U8();
  Event().sub_id = sub_id;
  switch (sub_id) {
    case SUB_TEXT:
    case SUB_EXT_TEXT:
      if (in_room_) OnChatText(r);
      break;
    case SUB_MUTE:
      OnMute(r);
      break;
    case SUB_NOTICE:
      SetEventText(r.StringView());
      break;
    case SUB_KICKED:
      OnKicked(r);
      break;
    case SUB_ROOM_CLOSED:
      room_closed_ = true;
      break;
    case SUB_ROOM_NOTICE_58:
    case SUB_ROOM_NOTICE_59:
      if (in_room_) SetEventText(r.StringView());
      break;
    case SUB_PERMISSION:
      OnPermission(r);
      break;
    case SUB_SET_ROLE_REPLY:
      OnSetRoleReply(r);
      break;
    case SUB_RESET_SCHEDULE_REPLY:
      OnScheduleReply(r);
      break;
    case SUB_FLAGGED_TEXT_179:
    case SUB_FLAGGED_TEXT_188:
      // Read only to move the reader past this byte; without it the string would be read from the
      // wrong position.
      r.U8();  // meaning left to the server
      SetEventText(r.StringView());
      break;
    case SUB_ENTER_ROOM_REPLY:
      OnEnterRoomReply(r);
      break;
    default: {
      char status[256];
      std::snprintf(status, sizeof status,
                    "[系统提示]：收到了未知格式的消息(%d)，可能是客户端版本太旧了，建议升级一下。", sub_id);
      SetStatus(status);
      break;
    }
  }
}

// The reads must keep this order, since each one starts where the last ended. DecideEvent later
// takes a flag of 1 as a broadcasting sender.
void ChatClient::OnChatText(PacketReader& r) {
  ClientEvent& event = Event();
  SetEventText(r.StringView());
  event.name = SetEventName(r.StringView());
  event.number1 = r.U32();
  event.number2 = r.U32();
  event.flag = r.U8();
}

// Only a value of 1 mutes; 0 or any other value unmutes. A nonzero target also updates the set
// behind UserMuted, this user's own id included.
void ChatClient::OnMute(PacketReader& r) {
  const uint8_t on = r.U8();
  const uint32_t target = r.U32();
  Event().flag = on;
  Event().number1 = target;
  if (target != 0) {
    if (on != 1) muted_users_.erase(target);
    else if (muted_users_.size() < kMaxMutedUsersKnown) muted_users_.insert(target);
  }
  if (target == 0) {
    // The room's mute and the user's mute are separate bits, so lifting one leaves the other: with
    // flags 3, unmuting the whole room gives 2, and this user stays muted.
    if (on == 1) room_flags_ |= ROOM_MUTED;
    else room_flags_ &= ~ROOM_MUTED;
    SetEventText(on == 1 ? "[管理员]：暂时禁言!" : "[管理员]：禁言解除，大家可以说话了!");
  } else if (target == user_.userid) {
    if (on == 1) room_flags_ |= USER_MUTED;
    else room_flags_ &= ~USER_MUTED;
    SetEventText(on == 1 ? "您已经被管理员禁言!" : "您已经给解禁，可以发言了！");
  } else {
    // The nickname stays UTF-8: routing it through GBK would lose characters GBK cannot hold.
    TextBuffer<kEventNameSize> nickname;
    nickname.Assign(r.StringView());
    char text[128];
    std::snprintf(text, sizeof text, on == 1 ? "[%s]已经被管理员禁言!" : "[%s]已经被管理员解除禁言!", nickname.c_str());
    SetEventText(text);
  }
}

// The server's words become the event's text, while the advice to enter again goes out as a
// status. With kicked_ set, ReconnectionBarred holds from then on.
void ChatClient::OnKicked(PacketReader& r) {
  SetEventText(r.StringView());  // copied before Disconnect releases the packet
  kicked_ = true;
  Disconnect();
  SetStatus("请退出后重新进入...");
}

void ChatClient::OnPermission(PacketReader& r) {
  const uint8_t item = r.U8();
  const uint32_t value = r.U32();
  // Taken before the mask changes, because the notice for a whole-mask item compares both masks.
  const uint32_t old_mask = forbid_mask_;
  forbid_mask_ = ApplyPermission(forbid_mask_, item, value);
  const std::string notice = PermissionNotice(item, value, old_mask, forbid_mask_);
  char cfg[64];
  // The text carries the resulting mask, whichever item changed. From the initial mask 14, item 1
  // with value 0 clears bit 1 and gives {"all":12} after the tag. The readable notice therefore
  // has to go out as a status.
  std::snprintf(cfg, sizeof cfg, "<zt_chat_cfg>{\"all\":%u}", forbid_mask_);
  SetEventText(cfg);
  if (!notice.empty()) SetStatus(notice);
}

void ChatClient::OnSetRoleReply(PacketReader& r) {
  if (r.U8() != 0) {
    SetEventText("设置直播权限失败");
    return;
  }
  // Only right after connecting: a reply that follows a schedule reset must not enter again.
  if (State() == STATE_CHAT_ROLE_SENT) EnterRoom();
}

// A refusal records its code and leaves the state alone; the timer is stopped here only for a
// refused ticket. Success lifts room_closed_, which would otherwise go on barring reconnection,
// and sets in_room_, which lets chat texts through.
void ChatClient::OnEnterRoomReply(PacketReader& r) {
  if (const uint8_t code = r.U8(); code != 0) {
    SetEventText("进入聊天室失败");
    entry_refusal_ = code;  // says why, for a reader that tells the user
    if (IsTicketRefusal(code)) {
      ticket_refused_ = true;
      ClearRequestTimer();  // the same ticket would be refused again
    }
    return;
  }
  SetEventText("现在可以尽情聊天了 :)");
  ReplyReceived(STATE_CHAT_IN_ROOM);
  room_closed_ = false;
  in_room_ = true;
}

void ChatClient::OnScheduleReply(PacketReader& r) {
  // Stopped before the result is read, so a refusal ends the wait as well.
  ClearRequestTimer();
  if (r.U8() != 0) {
    SetEventText("重设直播时间失败！");
    return;
  }
  const Schedule& s = room_.schedule = Schedule::Read(r);
  // The name marks success: DecideEvent drops a named reply as a confirmation, while the unnamed
  // failure above is shown as a notice.
  Event().name = SetEventName("reset_schedule");
  // Six numbers of up to 10 digits, five commas and the terminator need 66 bytes.
  char text[96];
  std::snprintf(text, sizeof text, "%u,%u,%u,%u,%u,%u", s.broadcast_begin, s.broadcast_end, s.viewer_enter,
                s.anchor_enter, s.close_chatroom, s.adjust);
  SetEventText(text);
}

namespace {

// The format must contain exactly one %s, as it is applied to the single word; longer results are
// cut to 159 bytes.
std::string OnOffNotice(const char* format, const char* word) {
  char text[160];
  std::snprintf(text, sizeof text, format, word);
  return text;
}

// Item 255 replaces the whole mask; the notice says what changed from the mask
// the client had, so that the room's unchanged state, announced again at every
// entry and reconnection, says nothing.
std::string MaskChanges(uint32_t old_mask, uint32_t mask) {
  struct Bit {
    uint32_t bit;
    const char* when_set;
    const char* when_cleared;
  };
  static constexpr Bit kBits[] = {
      {FORBID_SEND_AUDIO, "[管理员]：主播开启了禁止发音频功能", "[管理员]：主播取消了禁止发音频功能"},
      {FORBID_SEND_PICTURE, "[管理员]：主播开启了禁止发图片功能", "[管理员]：主播取消了禁止发图片功能"},
      {FORBID_SEND_DOC, "[管理员]：主播开启了禁止发文档功能", "[管理员]：主播取消了禁止发文档功能"},
      {HIDE_VIEWER_AUDIO, "[管理员]：主播已设置观看人员发送音频内容互不可见",
       "[管理员]：主播已取消观看人员发送音频内容互不可见"},
      {HIDE_VIEWER_PICTURES, "[管理员]：主播已设置观看人员发送图片内容互不可见",
       "[管理员]：主播已取消观看人员发送图片内容互不可见"},
      {HIDE_VIEWER_DOCS, "[管理员]：主播已设置观看人员发送文档内容互不可见",
       "[管理员]：主播已取消观看人员发送文档内容互不可见"},
      {HIDE_VIEWER_TEXTS, "[管理员]：主播已设置观看人员发送文本内容互不可见",
       "[管理员]：主播已取消观看人员发送文本内容互不可见"},
  };
  std::string s;
  for (const Bit& b : kBits) {
    // The exclusive or leaves only the bits that differ: 14 against 12 gives 2, so only the
    // picture line is added, in its cleared form. A changed bit without a table entry, such as
    // FORBID_SEND_GIFT, adds nothing.
    if (((old_mask ^ mask) & b.bit) == 0) continue;
    if (!s.empty()) s += "\r\n";
    s += mask & b.bit ? b.when_set : b.when_cleared;
  }
  return s;
}

}  // namespace

// Single items are worded from the value alone, so a repeated request gives its notice again even
// if the mask stays the same. Only PERMISSION_WHOLE_MASK looks at the two masks.
std::string PermissionNotice(uint8_t item, uint32_t value, uint32_t old_mask, uint32_t new_mask) {
  const char* on_off = value != 0 ? "开启" : "关闭";
  const char* set_unset = value != 0 ? "设置" : "取消";
  switch (item) {
    case PERMISSION_FORBID_PICTURE:
      return OnOffNotice("[管理员]：主播%s了禁止发图片功能", on_off);
    case PERMISSION_FORBID_AUDIO:
      return OnOffNotice("[管理员]：主播%s了禁止发音频功能", on_off);
    case PERMISSION_FORBID_DOC:
      return OnOffNotice("[管理员]：主播%s了禁止发文档功能", on_off);
    case PERMISSION_HIDE_PICTURES:
      return OnOffNotice("[管理员]：主播已%s观看人员发送图片内容互不可见", set_unset);
    case PERMISSION_HIDE_DOCS:
      return OnOffNotice("[管理员]：主播已%s观看人员发送文档内容互不可见", set_unset);
    case PERMISSION_HIDE_AUDIO:
      return OnOffNotice("[管理员]：主播已%s观看人员发送音频内容互不可见", set_unset);
    case PERMISSION_HIDE_TEXTS:
      return OnOffNotice("[管理员]：主播已%s观看人员发送文字内容互不可见", set_unset);
    case PERMISSION_WHOLE_MASK:
      return MaskChanges(old_mask, new_mask);
    default: {
      char text[256];
      std::snprintf(text, sizeof text, "[系统提示]：收到了不能解析的数据(%d)，可能是客户端版本太旧了，建议升级一下。",
                    item);
      return text;
    }
  }
}

}  // namespace dodori
