/*
 * Builds a short phrase for a media event from its kind, its name if there is one, and whatever
 * details are known.
 */
#include "EventWords.h"

namespace dodori {

namespace {

std::string WithName(std::string what, const std::string& name) { return name.empty() ? what : what + " " + name; }

}  // namespace

std::string MediaWords(const MediaEvent& event) {
  switch (event.kind) {
    case MediaEvent::Kind::kPicture: {
      std::string out = WithName("picture", event.name);
      // A problem ends the phrase here, so a known size is not shown beside it.
      if (!event.problem.empty()) return out + ": " + event.problem;
      if (event.width && event.height) out += " " + std::to_string(*event.width) + "x" + std::to_string(*event.height);
      return out;
    }
    case MediaEvent::Kind::kVoice: {
      std::string out = WithName("voice", event.name);
      // 45 tenths give 45 / 10 = 4 and 45 % 10 = 5, hence "4.5 s".
      if (event.tenths)
        out += " " + std::to_string(*event.tenths / 10) + "." + std::to_string(*event.tenths % 10) + " s";
      return out;
    }
    case MediaEvent::Kind::kGift:
      return WithName("gift", event.name);
    case MediaEvent::Kind::kDocument:
      return WithName("document", event.name);
  }
  return {};
}

}  // namespace dodori
