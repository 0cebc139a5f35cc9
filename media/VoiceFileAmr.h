#pragma once
// AMR-NB clips decoded a few frames at a time, so that a player can start the
// sound while the rest of the clip is still being decoded.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace dodori {

// Voice samples in one heap block that grows in steps of kVoiceGrowthBytes,
// in place where the allocator can.
class VoiceBlock {
public:
  VoiceBlock() = default;
  VoiceBlock(VoiceBlock&&) = default;
  VoiceBlock& operator=(VoiceBlock&&) = default;

  const int16_t* data() const { return block_.get(); }
  size_t size() const { return used_; }  // samples
  bool empty() const { return used_ == 0; }
  // Room for `n` more samples at the end, now counted in size(); null when the
  // block cannot grow (no memory, or past kMaxVoiceSampleBytes).
  int16_t* Append(size_t n);
  void Clear();

private:
  struct Free {
    void operator()(int16_t* p) const;
  };
  std::unique_ptr<int16_t, Free> block_;
  size_t capacity_ = 0;  // samples
  size_t used_ = 0;      // samples
};

class AmrStreamDecoder {
public:
  static constexpr size_t kFrameSamples = 160;

  AmrStreamDecoder();
  ~AmrStreamDecoder();
  AmrStreamDecoder(const AmrStreamDecoder&) = delete;
  AmrStreamDecoder& operator=(const AmrStreamDecoder&) = delete;

  // Takes an "#!AMR\n" file and counts its whole frames. False without the
  // magic, without a frame, or when the clip would decode past kMaxVoiceSampleBytes.
  bool Start(std::vector<uint8_t> file);
  // Decodes up to `frames` more frames onto `out`; false when `out` cannot grow.
  bool DecodeSome(size_t frames, VoiceBlock& out);
  bool Done() const { return next_ >= frames_; }
  // Lets go of the file and the decoder.
  void Clear();
  size_t Frames() const { return frames_; }

private:
  std::vector<uint8_t> file_;
  size_t at_ = 0;      // byte of the next frame
  size_t frames_ = 0;  // whole frames in the file
  size_t next_ = 0;    // frames decoded
  void* decoder_ = nullptr;
};

}  // namespace dodori
