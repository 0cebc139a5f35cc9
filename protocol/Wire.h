#pragma once
// Framing of application packets: [135][sub-id][fields], integers big-endian,
// strings as a u16 byte count followed by that many UTF-8 bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "TextCut.h"

namespace RakNet {
class BitStream;
}

namespace dodori {

constexpr uint8_t ID_APP_PACKET = 135;

// Sub-ids of both servers. The chat-room and centre servers share 1, 2, 129 and 130.
enum : uint8_t {
  SUB_SET_ROLE = 1,
  SUB_RESET_SCHEDULE = 2,
  SUB_LOOKUP_ROOM = 21,
  SUB_TEXT = 51,
  SUB_MUTE = 52,
  SUB_NOTICE = 53,
  SUB_KICKED = 54,
  SUB_ENTER_ROOM = 55,
  SUB_ROOM_CLOSED = 56,
  SUB_COMMAND = 57,
  SUB_ROOM_NOTICE_58 = 58,
  SUB_ROOM_NOTICE_59 = 59,
  SUB_EXT_TEXT = 60,
  SUB_PERMISSION = 62,
  SUB_SET_ROLE_REPLY = 129,
  SUB_RESET_SCHEDULE_REPLY = 130,
  SUB_ROOM_INFO_A = 149,
  SUB_ROOM_INFO_B = 150,
  SUB_ADMIN_LOGIN_REPLY = 151,
  SUB_ROOM_LIST = 152,
  SUB_CLOSE_ROOM_REPLY = 153,
  SUB_FLAGGED_TEXT_179 = 179,
  SUB_ENTER_ROOM_REPLY = 183,
  SUB_FLAGGED_TEXT_188 = 188,
};

// The code of a refusing SUB_ENTER_ROOM_REPLY (0 admits). The ticket codes come
// only from a server that checks access tickets; no retry can change them.
enum EnterRefusal : uint8_t {
  ENTER_ROOM_CLOSED = 1,
  ENTER_ROLE_REFUSED = 2,
  ENTER_TICKET_MISSING = 3,
  ENTER_TICKET_INVALID = 4,  // malformed, oversized, another algorithm or key, bad claims
  ENTER_TICKET_EXPIRED = 5,
  ENTER_TICKET_NOT_YET_VALID = 6,
  ENTER_TICKET_WRONG_ROOM = 7,
  ENTER_TICKET_WRONG_USER = 8,  // sub is not the entry's user id
  ENTER_TICKET_WRONG_ROLE = 9,  // the claimed broadcast role is not the ticket's
};
inline bool IsTicketRefusal(uint8_t code) { return code >= ENTER_TICKET_MISSING && code <= ENTER_TICKET_WRONG_ROLE; }
// A few words for a refusal code, for terminal messages and logs ("ticket expired").
inline const char* EnterRefusalWords(uint8_t code) {
  switch (code) {
    case ENTER_ROOM_CLOSED:
      return "room closed";
    case ENTER_ROLE_REFUSED:
      return "role not granted";
    case ENTER_TICKET_MISSING:
      return "ticket missing";
    case ENTER_TICKET_INVALID:
      return "ticket invalid (bad signature, algorithm or claims)";
    case ENTER_TICKET_EXPIRED:
      return "ticket expired";
    case ENTER_TICKET_NOT_YET_VALID:
      return "ticket not yet valid";
    case ENTER_TICKET_WRONG_ROOM:
      return "ticket for another room";
    case ENTER_TICKET_WRONG_USER:
      return "ticket of another user";
    case ENTER_TICKET_WRONG_ROLE:
      return "ticket does not grant this role";
    default:
      return "refused";
  }
}

// A chat text that starts with this tag is an extended payload (a JSON object
// after the tag) and travels as SUB_EXT_TEXT. The one definition of the tag: the
// payload library (PayloadTags.h) reads and writes with it as kExtTag.
inline constexpr std::string_view kExtTextTag = "<zt_chat_ext>";

// Builds one packet body on a BitStream; every field is whole bytes.
class PacketWriter {
public:
  // Starts the packet with [135][sub_id].
  PacketWriter(RakNet::BitStream& out, uint8_t sub_id);
  PacketWriter& U8(uint8_t v);
  PacketWriter& U16(uint16_t v);
  PacketWriter& U32(uint32_t v);
  // Writes at most 65535 bytes of text (the count cannot say more).
  PacketWriter& String(std::string_view text);

private:
  RakNet::BitStream& out_;
};

// Reads fields from a received packet, never past its end. A field that does
// not fit reads as 0 or as an empty string and exhausts the reader, so every
// later field reads as 0 too.
class PacketReader {
public:
  PacketReader(const uint8_t* data, size_t length) : data_(data), length_(length) {}
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  // Reads a whole string and keeps at most max_keep bytes of it (cut between characters).
  std::string String(size_t max_keep = 65535);
  // Reads a whole string without copying it; the view points into the packet.
  std::string_view StringView();
  void Skip(size_t n);
  size_t Remaining() const { return length_ - pos_; }
  // True when some read asked for more bytes than were left.
  bool Exhausted() const { return exhausted_; }

private:
  bool Take(size_t n);
  const uint8_t* data_;
  size_t length_;
  size_t pos_ = 0;
  bool exhausted_ = false;
};

// The reads are inline: the clients call them for every field of every packet.
inline bool PacketReader::Take(size_t n) {
  if (exhausted_ || n > length_ - pos_) {
    exhausted_ = true;
    pos_ = length_;
    return false;
  }
  return true;
}

inline uint8_t PacketReader::U8() {
  if (!Take(1)) return 0;
  return data_[pos_++];
}

inline uint16_t PacketReader::U16() {
  if (!Take(2)) return 0;
  uint16_t v = static_cast<uint16_t>(data_[pos_] << 8 | data_[pos_ + 1]);
  pos_ += 2;
  return v;
}

inline uint32_t PacketReader::U32() {
  if (!Take(4)) return 0;
  uint32_t v = uint32_t(data_[pos_]) << 24 | uint32_t(data_[pos_ + 1]) << 16 | uint32_t(data_[pos_ + 2]) << 8 |
               uint32_t(data_[pos_ + 3]);
  pos_ += 4;
  return v;
}

inline std::string_view PacketReader::StringView() {
  const uint16_t count = U16();
  if (!Take(count)) return {};
  std::string_view bytes(reinterpret_cast<const char*>(data_ + pos_), count);
  pos_ += count;
  return bytes;
}

}  // namespace dodori
