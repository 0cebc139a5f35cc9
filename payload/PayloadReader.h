#pragma once
// Reading an extended payload: the JSON object after the tag, as the plain
// fields it carries. A key of the wrong JSON type counts as absent, so every
// reader sees the same payload whatever else it does with it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PayloadTags.h"

namespace dodori {

enum class PayloadType {
  kUntyped,  // an object without a string "Type"
  kImage,
  kVoice,
  kGift,
  kDoc,
  kPractise,
  kResult,
  kOther,  // any other "Type": type_name says which
};

struct Payload {
  PayloadType type = PayloadType::kUntyped;
  std::string type_name;            // "Type" as sent (bytes, may hold NUL)
  std::optional<std::string> name;  // "Name"
  // The integer keys that fit 32 signed bits.
  std::optional<int32_t> width, height, duration_ms;  // "Width", "Height", "Duration"
  std::optional<int32_t> id, user_id, working;        // "ID", "UserID", "Working"
  std::optional<bool> giveup;                         // "Giveup"
  std::optional<std::string> blank;                   // "Blank"
  // "Choice" when it is an array: its integer elements, in order, others skipped.
  std::optional<std::vector<int32_t>> choices;
};

// What may follow the object: the window and dodori-cli read only a whole
// object; the rooms' rules judge a text by its first object, so that trailing
// bytes cannot move a picture past the picture rule.
enum class AfterObject { kNothing, kAnything };

// The JSON after the tag; nullopt when it is not a JSON object. The iterative
// parser keeps deep nesting off the stack.
std::optional<Payload> ReadPayloadJson(std::string_view json, AfterObject after = AfterObject::kNothing);

// A received event text with its tag: read from byte kTagLength on, whatever the
// first bytes are; nullopt also when shorter than a tag or longer than kMaxPayloadBytes.
std::optional<Payload> ReadPayloadText(std::string_view eventText);

}  // namespace dodori
