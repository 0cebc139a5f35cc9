#pragma once
// Voice clips that the simulated viewers of the local class post: a few seconds
// of synthesized melody, encoded to AMR-NB at start-up and put into the local
// file store, so that a newcomer can click one and hear it.

#include <cstdint>
#include <string>
#include <vector>

namespace dodori {

struct DemoVoice {
  std::string name;     // file name in the store, ending in "amr"
  int duration_ms = 0;  // the clip's length
};

int DemoVoiceCount();
// The clip's 8000 Hz samples; `index` chooses one (wrapping around).
std::vector<int16_t> SynthesizeDemoVoice(int index);
// The clip as an AMR-NB file, empty when the encoder fails.
std::vector<uint8_t> EncodeDemoVoice(int index);

// Encodes every clip and uploads it to the store at `storeUrl` with the
// store's upload key. Returns the clips the store took.
std::vector<DemoVoice> UploadDemoVoices(const std::string& storeUrl, const std::string& uploadKey);

// The payload that announces `voice` to the room.
std::string DemoVoicePayload(const DemoVoice& voice);

}  // namespace dodori
