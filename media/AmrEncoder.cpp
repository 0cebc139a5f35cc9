/*
 * Cuts samples into frames of 160 and collects the encoded frames behind the file magic until
 * Finish hands them over. Feed takes any length, keeping an incomplete tail in pending_ for the
 * next call. One failed frame blocks further feeding until Finish, which then returns an empty
 * vector and resets the state.
 */
#include "AmrEncoder.h"

#include <opencore-amrnb/interf_enc.h>

#include <algorithm>

namespace dodori {

namespace {
const uint8_t kMagic[] = {'#', '!', 'A', 'M', 'R', '\n'};
}  // namespace

// The 0 turns off discontinuous transmission, so silence is encoded like speech.
AmrEncoder::AmrEncoder() : encoder_(Encoder_Interface_init(0)), file_(std::begin(kMagic), std::end(kMagic)) {}

AmrEncoder::~AmrEncoder() {
  if (encoder_) Encoder_Interface_exit(encoder_);
}

bool AmrEncoder::EncodeFrame(const int16_t* frame) {
  // The encoder writes into the samples it is given: a copy keeps the caller's as they are.
  short speech[kFrameSamples];
  std::copy_n(frame, kFrameSamples, speech);
  unsigned char out[64];
  const int bytes = Encoder_Interface_Encode(encoder_, MR122, speech, out, 0);
  if (bytes <= 0 || bytes > static_cast<int>(sizeof out)) return failed_ = true, false;
  file_.insert(file_.end(), out, out + bytes);
  return true;
}

bool AmrEncoder::Feed(std::span<const int16_t> samples) {
  if (!Ok()) return false;
  samples_ += samples.size();
  size_t at = 0;
  // With 100 samples waiting and 400 fed, 60 complete the first frame, 320 make two more and 20
  // are left waiting.
  if (pending_count_ > 0) {
    const size_t n = std::min(kFrameSamples - pending_count_, samples.size());
    std::copy_n(samples.begin(), n, pending_ + pending_count_);
    pending_count_ += n;
    at = n;
    if (pending_count_ < kFrameSamples) return true;
    pending_count_ = 0;
    if (!EncodeFrame(pending_)) return false;
  }
  // Whole frames straight from the caller's samples.
  for (; samples.size() - at >= kFrameSamples; at += kFrameSamples)
    if (!EncodeFrame(samples.data() + at)) return false;
  pending_count_ = samples.size() - at;
  std::copy_n(samples.begin() + static_cast<long>(at), pending_count_, pending_);
  return true;
}

// With a working encoder and nothing fed, the result is the magic alone.
std::vector<uint8_t> AmrEncoder::Finish() {
  if (Ok() && pending_count_ > 0) {
    std::fill(pending_ + pending_count_, pending_ + kFrameSamples, int16_t{0});
    EncodeFrame(pending_);
  }
  std::vector<uint8_t> file = Ok() ? std::move(file_) : std::vector<uint8_t>();
  // The magic goes back in because file_ may have been moved from.
  file_.assign(std::begin(kMagic), std::end(kMagic));
  pending_count_ = 0;
  samples_ = 0;
  failed_ = false;
  return file;
}

}  // namespace dodori
