#pragma once
// Making AMR-NB clips from samples, through opencore-amr's encoder: for the
// demo class's voice clips and for benchmarks.

#include <cstdint>
#include <vector>

#include "VoiceFile.h"

namespace dodori {

// An "#!AMR\n" file of 8000 Hz mono samples at 12.2 kbit/s; a last part shorter
// than a frame (160 samples) is padded with silence. Empty when the encoder fails.
std::vector<uint8_t> EncodeAmrFile(const VoiceSamples& samples);

}  // namespace dodori
