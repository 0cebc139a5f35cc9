#pragma once
// The room's permission mask, which the chat-room server keeps and every client
// mirrors from the server's announcements: the items of a permission request,
// the mask's bits, and the one rule by which a request changes the mask.

#include <cstdint>

namespace dodori {

// Items of SUB_PERMISSION. Item N (255 aside) is bit N of the mask.
enum PermissionItem : uint8_t {
  PERMISSION_FORBID_PICTURE = 1,
  PERMISSION_FORBID_AUDIO = 2,
  PERMISSION_FORBID_DOC = 3,
  PERMISSION_FORBID_GIFT = 4,
  PERMISSION_HIDE_PICTURES = 8,
  PERMISSION_HIDE_DOCS = 9,
  PERMISSION_HIDE_AUDIO = 10,
  PERMISSION_HIDE_TEXTS = 11,
  PERMISSION_WHOLE_MASK = 255,  // the value replaces the whole mask
};

// The mask bit of an item other than PERMISSION_WHOLE_MASK; items wrap at 32.
constexpr uint32_t PermissionBit(uint8_t item) { return 1u << (item % 32); }

// forbid_mask bits.
enum ForbidBit : uint32_t {
  FORBID_SEND_PICTURE = PermissionBit(PERMISSION_FORBID_PICTURE),
  FORBID_SEND_AUDIO = PermissionBit(PERMISSION_FORBID_AUDIO),
  FORBID_SEND_DOC = PermissionBit(PERMISSION_FORBID_DOC),
  FORBID_SEND_GIFT = PermissionBit(PERMISSION_FORBID_GIFT),
  HIDE_VIEWER_PICTURES = PermissionBit(PERMISSION_HIDE_PICTURES),
  HIDE_VIEWER_DOCS = PermissionBit(PERMISSION_HIDE_DOCS),
  HIDE_VIEWER_AUDIO = PermissionBit(PERMISSION_HIDE_AUDIO),
  HIDE_VIEWER_TEXTS = PermissionBit(PERMISSION_HIDE_TEXTS),
};

// The mask a new room starts with: pictures, audio and documents forbidden to
// viewers. The server gives it to a new room; a client assumes it until the
// server's first announcement.
inline constexpr uint32_t kInitialForbidMask = FORBID_SEND_PICTURE | FORBID_SEND_AUDIO | FORBID_SEND_DOC;

// The mask after a permission request: PERMISSION_WHOLE_MASK replaces it, any
// other item sets (value not 0) or clears its bit.
constexpr uint32_t ApplyPermission(uint32_t mask, uint8_t item, uint32_t value) {
  if (item == PERMISSION_WHOLE_MASK) return value;
  return value != 0 ? (mask | PermissionBit(item)) : (mask & ~PermissionBit(item));
}

}  // namespace dodori
