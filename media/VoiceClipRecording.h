#pragma once
// A voice answer being recorded, without the microphone: samples in (8000 Hz
// mono 16-bit), encoded as they come, cut at the longest clip, and on stop a
// clip or the reason there is none.

#include <cstdint>
#include <span>
#include <vector>

#include <QMetaType>
#include <QString>

#include "AmrEncoder.h"

namespace dodori {

inline constexpr int kMaxVoiceAnswerTenths = 600;  // a minute
inline constexpr int kMinVoiceAnswerTenths = 5;

struct VoiceClip {
  std::vector<uint8_t> amr;  // an "#!AMR\n" file; empty on failure
  int tenths = 0;            // its length in tenths of a second
  QString error;             // one line for a person; empty on success

  bool Ok() const { return error.isEmpty(); }
};

// "说话时间太短": what a clip under kMinVoiceAnswerTenths is discarded with.
QString VoiceTooShortText();

class VoiceClipRecording {
public:
  // Takes the samples up to the longest clip; false once it is full (the rest is dropped).
  bool Feed(std::span<const int16_t> samples);
  bool Full() const { return encoder_.Samples() >= kMaxSamples; }
  // Tenths of a second taken so far.
  int ElapsedTenths() const { return int(encoder_.Samples() * 10 / AmrEncoder::kSampleRate); }
  // The clip, or why there is none; the recording starts over.
  VoiceClip Finish();

private:
  static constexpr size_t kMaxSamples = size_t(kMaxVoiceAnswerTenths) * AmrEncoder::kSampleRate / 10;
  AmrEncoder encoder_;
};

}  // namespace dodori

Q_DECLARE_METATYPE(dodori::VoiceClip)
