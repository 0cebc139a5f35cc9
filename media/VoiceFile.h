#pragma once
// Reading a voice clip into samples for the voice player: AMR-NB files through
// opencore-amr, and WAV files in the canonical 44-byte layout, brought to the
// voice format (16-bit mono at 8000 Hz).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dodori {

// Larger files are refused unread: a clip is seconds or minutes of sound.
constexpr size_t kMaxVoiceFileBytes = size_t{64} << 20;
// The decoded clip may not grow past this (about 70 minutes of voice): a file of
// one-byte AMR frames would otherwise decode to 320 times its size.
constexpr size_t kMaxVoiceSampleBytes = size_t{64} << 20;
// The decoded clip grows in steps of this many bytes.
constexpr size_t kVoiceGrowthBytes = 102400;

using VoiceSamples = std::vector<int16_t>;

// Payload bytes after the header byte of an AMR-NB frame, by the frame type in
// bits 3 to 6 of that byte.
size_t AmrFramePayloadBytes(uint8_t header);

// An "#!AMR\n" file decoded frame by frame; none when it yields no frame.
std::optional<VoiceSamples> DecodeAmrFile(std::span<const uint8_t> file);
// A canonical WAV file reduced to 8000 Hz mono; none for any other layout.
std::optional<VoiceSamples> ReadWavFile(std::span<const uint8_t> file);
// The clip at `path` (UTF-8) as voice samples: AMR when it starts with the AMR
// magic, else WAV. None when it is missing, empty, too large or not a clip.
std::optional<VoiceSamples> LoadVoiceFile(const std::string& path);

// Reads a whole regular file of at most `limit` bytes; none when it cannot be
// opened, is not a regular file or is larger.
std::optional<std::vector<uint8_t>> ReadBoundedFile(const std::string& path, size_t limit);

}  // namespace dodori
