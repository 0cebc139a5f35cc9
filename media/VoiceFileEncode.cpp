/*
 * Encodes samples into an AMR file held in memory, 160 at a time behind the six magic bytes. One
 * encoder serves the whole clip because it carries state between frames. If any frame fails, the
 * part already encoded is discarded; no samples at all give just the magic.
 */
#include "VoiceFileEncode.h"

#include <opencore-amrnb/interf_enc.h>

#include <algorithm>
#include <memory>

namespace dodori {

namespace {
constexpr size_t kFrameSamples = 160;
constexpr size_t kMaxFrameBytes = 32;  // a 12.2 kbit/s frame with its header byte
}  // namespace

std::vector<uint8_t> EncodeAmrFile(const VoiceSamples& samples) {
  std::unique_ptr<void, void (*)(void*)> encoder(Encoder_Interface_init(0), &Encoder_Interface_exit);
  if (!encoder) return {};
  std::vector<uint8_t> file{'#', '!', 'A', 'M', 'R', '\n'};
  file.reserve(file.size() + (samples.size() / kFrameSamples + 1) * kMaxFrameBytes);
  short frame[kFrameSamples];
  unsigned char out[64];
  for (size_t at = 0; at < samples.size(); at += kFrameSamples) {
    const size_t n = std::min(kFrameSamples, samples.size() - at);
    // 400 samples make three frames, the last holding 80 samples and 80 zeros.
    std::fill(std::copy_n(samples.begin() + static_cast<long>(at), n, frame), frame + kFrameSamples, short{0});
    const int bytes = Encoder_Interface_Encode(encoder.get(), MR122, frame, out, 0);
    if (bytes <= 0 || bytes > static_cast<int>(sizeof out)) return {};
    file.insert(file.end(), out, out + bytes);
  }
  return file;
}

}  // namespace dodori
