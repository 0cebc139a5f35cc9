/*
 * Runs a whole clip through one AmrEncoder and returns its file.
 */
#include "VoiceFileEncode.h"

#include "AmrEncoder.h"

namespace dodori {

std::vector<uint8_t> EncodeAmrFile(const VoiceSamples& samples) {
  AmrEncoder encoder;
  encoder.Feed(samples);
  return encoder.Finish();
}

}  // namespace dodori
