// A voice clip as the player loads it from the local store: AMR-NB or WAV.

#include "FuzzCheck.h"
#include "FuzzFile.h"
#include "FuzzTarget.h"
#include "FuzzTargets.h"
#include "VoiceFile.h"

using namespace dodori;

int FuzzVoiceFile(const uint8_t* data, size_t size) {
  static dodori::fuzz::MemoryFile clip;
  if (!clip.Set(data, size)) return 0;
  const auto samples = LoadVoiceFile(clip.path());
  if (samples) FUZZ_REQUIRE(samples->size() * sizeof(int16_t) <= kMaxVoiceSampleBytes);
  return 0;
}

DODORI_FUZZ_MAIN(FuzzVoiceFile)
