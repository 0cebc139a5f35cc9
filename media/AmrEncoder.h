#pragma once
// AMR-NB at 12.2 kbit/s through opencore-amr's encoder, fed samples as they
// come (a recording) or all at once (a clip made from samples).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dodori {

class AmrEncoder {
public:
  static constexpr int kSampleRate = 8000;
  static constexpr size_t kFrameSamples = 160;  // 20 ms

  AmrEncoder();
  ~AmrEncoder();
  AmrEncoder(const AmrEncoder&) = delete;
  AmrEncoder& operator=(const AmrEncoder&) = delete;

  // False when the encoder could not be made or a frame failed: the clip is lost.
  bool Ok() const { return encoder_ && !failed_; }
  // Encodes every whole frame the samples complete; the rest waits for more.
  bool Feed(std::span<const int16_t> samples);
  // Encodes the waiting part padded with silence to a frame, and hands over the
  // "#!AMR\n" file; the encoder then starts a new one. Empty when it failed.
  std::vector<uint8_t> Finish();
  // Samples taken since the file was started.
  size_t Samples() const { return samples_; }

private:
  bool EncodeFrame(const int16_t* frame);

  void* encoder_ = nullptr;
  bool failed_ = false;
  std::vector<uint8_t> file_;
  int16_t pending_[kFrameSamples] = {};
  size_t pending_count_ = 0;
  size_t samples_ = 0;
};

}  // namespace dodori
