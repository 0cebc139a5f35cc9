#pragma once
// The words a person reads for a media event, the same in the host's row
// descriptions and in dodori-cli: "picture x.png 200x150", "voice c.amr 4.5 s",
// "gift 鲜花", "document notes.pdf".

#include <cstdint>
#include <optional>
#include <string>

namespace dodori {

struct MediaEvent {
  enum class Kind { kPicture, kVoice, kGift, kDocument };
  Kind kind = Kind::kPicture;
  std::string name;  // UTF-8; empty: none to say
  // Picture: its size, when the caller holds it as known.
  std::optional<int32_t> width, height;
  // Voice: its length in tenths of a second, when known (never negative).
  std::optional<int32_t> tenths;
  // Picture: why it stands as a placeholder (UTF-8); said in place of its size.
  std::string problem;
};

std::string MediaWords(const MediaEvent& event);

}  // namespace dodori
