/*
 * Turns a clip on disk into 8000 Hz mono samples. LoadVoiceFile reads the bytes under a size
 * limit, then the first six bytes choose between the AMR decoder and the WAV reader. The WAV
 * reader checks a fixed header and converts the rate up, down or not at all. Refused input comes
 * back as an empty optional, and nothing is kept between calls.
 */
#include "VoiceFile.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "AudioOutput.h"
#include "VoiceFileAmr.h"

namespace dodori {

namespace {

constexpr char kAmrMagic[] = "#!AMR\n";
constexpr size_t kAmrMagicBytes = 6;
constexpr size_t kWavHeaderBytes = 44;
constexpr uint32_t kOutRate = VoiceFormat::kSampleRate;
constexpr size_t kMaxOutSamples = kMaxVoiceSampleBytes / 2;

// Little-endian, without a bounds check, so callers check the size first. Bytes 0x40 0x1F give
// 0x1F40, which is 8000.
uint16_t U16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
int16_t S16(std::span<const uint8_t> b, size_t at) { return static_cast<int16_t>(U16(b, at)); }
uint32_t U32(std::span<const uint8_t> b, size_t at) {
  return U16(b, at) | (static_cast<uint32_t>(U16(b, at + 2)) << 16);
}
bool Tag(std::span<const uint8_t> b, size_t at, const char* tag, size_t n) { return std::memcmp(&b[at], tag, n) == 0; }

// Frames of a canonical WAV's data: channel 0 of each, and the frame count.
struct WavData {
  std::span<const uint8_t> bytes;
  int channels;
  size_t frames;
  int16_t Left(size_t frame) const { return S16(bytes, frame * 2 * static_cast<size_t>(channels)); }
};

// Above 8000 Hz: a phase counter gains 8000 per input frame and emits a sample
// each time it reaches the rate. Stereo emits the left sample of the frame
// that completes the period; mono the average of the period's samples.
std::optional<VoiceSamples> ReduceRate(const WavData& in, uint32_t rate) {
  VoiceSamples out;
  out.reserve(static_cast<size_t>(static_cast<uint64_t>(in.frames) * kOutRate / rate) + 1);
  uint64_t phase = 0;
  int64_t sum = 0;
  int64_t count = 0;
  for (size_t i = 0; i < in.frames; ++i) {
    sum += in.Left(i);
    ++count;
    phase += kOutRate;
    // At 11025 Hz the phase goes 8000, 16000: the second frame emits and leaves 4975, so the third
    // emits too (12975). One subtraction is enough because the rate here is at least 8000.
    if (phase < rate) continue;
    phase -= rate;
    out.push_back(in.channels == 1 ? static_cast<int16_t>(sum / count) : in.Left(i));
    sum = 0;
    count = 0;
  }
  return out;
}

// Below 8000 Hz: the clip keeps its speed, each output sample interpolated
// between the two input frames around its time.
std::optional<VoiceSamples> RaiseRate(const WavData& in, uint32_t rate) {
  const uint64_t total = static_cast<uint64_t>(in.frames) * kOutRate / rate;
  // Checked before allocating, since a low rate multiplies the size: at 1 Hz each frame becomes
  // 8000 samples.
  if (total > kMaxOutSamples) return std::nullopt;
  VoiceSamples out(static_cast<size_t>(total));
  for (uint64_t j = 0; j < total; ++j) {
    const uint64_t at = j * rate;  // input position times 8000
    // At 4000 Hz, j = 3 gives at = 12000, so i = 1 and frac = 4000: halfway between frames 1 and
    // 2. Rounding total down keeps i below in.frames.
    const size_t i = static_cast<size_t>(at / kOutRate);
    const int64_t frac = static_cast<int64_t>(at % kOutRate);
    const int64_t a = in.Left(i);
    // The last frame has no successor, so its value is held.
    const int64_t b = i + 1 < in.frames ? in.Left(i + 1) : a;
    out[j] = static_cast<int16_t>(a + (b - a) * frac / kOutRate);
  }
  return out;
}

}  // namespace

size_t AmrFramePayloadBytes(uint8_t header) {
  static constexpr size_t kSizes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};
  // Header 0x3C gives type 7, so 31 bytes follow it.
  return kSizes[(header >> 3) & 0x0F];
}

std::optional<VoiceSamples> DecodeAmrFile(std::span<const uint8_t> file) {
  AmrStreamDecoder decoder;
  VoiceBlock block;
  if (!decoder.Start(std::vector<uint8_t>(file.begin(), file.end()))) return std::nullopt;
  // Asking for Frames() decodes the whole clip in one call.
  if (!decoder.DecodeSome(decoder.Frames(), block)) return std::nullopt;
  try {
    return VoiceSamples(block.data(), block.data() + block.size());
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<VoiceSamples> ReadWavFile(std::span<const uint8_t> file) {
  if (file.size() < kWavHeaderBytes) return std::nullopt;
  if (!Tag(file, 0, "RIFF", 4) || !Tag(file, 8, "WAVE", 4) || !Tag(file, 12, "fmt", 3)) return std::nullopt;
  const int16_t tag = S16(file, 20);
  const int16_t channels = S16(file, 22);
  const uint32_t rate = U32(file, 24);
  const uint32_t length = U32(file, 40);
  if (U32(file, 16) != 16 || tag > 1 || (channels != 1 && channels != 2)) return std::nullopt;
  // The sum is taken in 64 bits so that a length near 4 GiB cannot wrap past the check. A zero
  // rate would be a divisor in ReduceRate.
  if (uint64_t{length} + kWavHeaderBytes > file.size() || rate == 0) return std::nullopt;
  // The division drops a partial last frame: 10 bytes of stereo make 2 frames.
  const WavData data{file.subspan(kWavHeaderBytes, length), channels, length / (2 * static_cast<size_t>(channels))};
  try {
    if (rate < kOutRate) return RaiseRate(data, rate);
    // Stereo at 8000 Hz goes to ReduceRate instead, where every frame completes a period and gives
    // its left sample.
    if (channels == 1 && rate == kOutRate) {
      VoiceSamples out(data.frames);
      for (size_t i = 0; i < data.frames; ++i) out[i] = data.Left(i);
      return out;
    }
    return ReduceRate(data, rate);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<std::vector<uint8_t>> ReadBoundedFile(const std::string& path, size_t limit) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return std::nullopt;
  struct stat st {};
  // Asked of the open handle, so the type and size belong to the very file that is read below.
  if (fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > limit) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), f.get());
  // A short read keeps just the bytes that arrived.
  bytes.resize(got);
  // A file that grew since fstat is still read no further than the limit.
  return bytes;
}

std::optional<VoiceSamples> LoadVoiceFile(const std::string& path) {
  const std::optional<std::vector<uint8_t>> file = ReadBoundedFile(path, kMaxVoiceFileBytes);
  if (!file || file->empty()) return std::nullopt;
  const std::span<const uint8_t> bytes(*file);
  // The size test must come first, because Tag compares without looking at the length.
  if (bytes.size() >= kAmrMagicBytes && Tag(bytes, 0, kAmrMagic, kAmrMagicBytes)) return DecodeAmrFile(bytes);
  return ReadWavFile(bytes);
}

}  // namespace dodori
