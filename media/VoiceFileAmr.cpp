/*
 * Decodes AMR frames in steps into a growing sample block. Start walks the file once to count its
 * frames, and DecodeSome then takes the same strides from at_, appending 160 samples per frame.
 * The codec keeps state from frame to frame, so one decoder instance must see them in file order.
 */
#include "VoiceFileAmr.h"

#include <opencore-amrnb/interf_dec.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "VoiceFile.h"

namespace dodori {

void VoiceBlock::Free::operator()(int16_t* p) const { std::free(p); }

int16_t* VoiceBlock::Append(size_t n) {
  constexpr size_t kStep = kVoiceGrowthBytes / 2;
  constexpr size_t kMax = kMaxVoiceSampleBytes / 2;
  // used_ never exceeds kMax, so the subtraction cannot wrap.
  if (n > kMax - used_) return nullptr;
  while (capacity_ - used_ < n) {
    // One step is 51200 samples, or 320 frames. Growth may move the block, so pointers from
    // earlier calls do not outlive it; a failed realloc leaves the old samples in place.
    const size_t grown = std::min(capacity_ + kStep, kMax);
    if (grown == capacity_) return nullptr;
    void* p = std::realloc(block_.get(), grown * 2);
    if (!p) return nullptr;
    (void)block_.release();
    // The old pointer had to be released first: realloc has already disposed of it, and reset
    // would free it again.
    block_.reset(static_cast<int16_t*>(p));
    capacity_ = grown;
  }
  int16_t* at = block_.get() + used_;
  used_ += n;
  return at;
}

void VoiceBlock::Clear() {
  block_.reset();
  capacity_ = used_ = 0;
}

AmrStreamDecoder::AmrStreamDecoder() = default;

AmrStreamDecoder::~AmrStreamDecoder() {
  if (decoder_) Decoder_Interface_exit(decoder_);
}

void AmrStreamDecoder::Clear() {
  if (decoder_) Decoder_Interface_exit(decoder_);
  decoder_ = nullptr;
  // Assigning a new vector gives the memory back, which clear() need not do.
  file_ = std::vector<uint8_t>();
  at_ = frames_ = next_ = 0;
}

bool AmrStreamDecoder::Start(std::vector<uint8_t> file) {
  static constexpr char kMagic[] = "#!AMR\n";
  constexpr size_t kMagicBytes = 6;
  if (file.size() < kMagicBytes || std::memcmp(file.data(), kMagic, kMagicBytes) != 0) return false;
  // Frames while more than one byte remains and the frame is whole.
  size_t frames = 0;
  // at never passes the end, because a frame that is cut short stops the walk before it is added.
  for (size_t at = kMagicBytes; file.size() - at > 1;) {
    const size_t frame = AmrFramePayloadBytes(file[at]) + 1;
    if (file.size() - at < frame) break;
    at += frame;
    ++frames;
  }
  if (frames == 0 || frames > kMaxVoiceSampleBytes / 2 / kFrameSamples) return false;
  if (decoder_) Decoder_Interface_exit(decoder_);
  decoder_ = Decoder_Interface_init();
  if (!decoder_) return false;
  file_ = std::move(file);
  at_ = kMagicBytes;
  frames_ = frames;
  next_ = 0;
  return true;
}

bool AmrStreamDecoder::DecodeSome(size_t frames, VoiceBlock& out) {
  for (size_t i = 0; i < frames && !Done(); ++i) {
    // Room is taken before at_ moves, so after a failure the earlier frames stay valid and
    // counted.
    int16_t* samples = out.Append(kFrameSamples);
    if (!samples) return false;
    // The decoder reads as many bytes as it believes the frame type has, which
    // for the reserved types is more than the file holds: it gets a zero-padded copy.
    const size_t length = AmrFramePayloadBytes(file_[at_]) + 1;
    uint8_t frame[64] = {};
    std::memcpy(frame, &file_[at_], std::min(length, sizeof frame));
    Decoder_Interface_Decode(decoder_, frame, samples, 0);
    at_ += length;
    ++next_;
  }
  return true;
}

}  // namespace dodori
