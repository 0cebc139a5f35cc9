/*
 * Caps what reaches the encoder at the longest clip and, on finish, turns the encoder's bytes into
 * either a clip or one error text.
 */
#include "VoiceClipRecording.h"

#include <algorithm>

namespace dodori {

QString VoiceTooShortText() { return QStringLiteral("说话时间太短"); }

bool VoiceClipRecording::Feed(std::span<const int16_t> samples) {
  const size_t room = kMaxSamples - std::min(kMaxSamples, encoder_.Samples());
  encoder_.Feed(samples.first(std::min(room, samples.size())));
  return !Full();
}

VoiceClip VoiceClipRecording::Finish() {
  VoiceClip clip;
  // Length and failure state are read before encoder_.Finish(), after which the recording starts
  // over.
  clip.tenths = ElapsedTenths();
  const bool failed = !encoder_.Ok();
  std::vector<uint8_t> amr = encoder_.Finish();
  if (failed || amr.empty()) clip.error = QStringLiteral("录音失败");
  else if (clip.tenths < kMinVoiceAnswerTenths) clip.error = VoiceTooShortText();
  else clip.amr = std::move(amr);
  if (!clip.Ok()) clip.tenths = 0;
  return clip;
}

}  // namespace dodori
