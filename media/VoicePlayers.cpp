/*
 * Builds a fresh pair of players, owned by whoever receives the struct.
 */
#include "VoicePlayers.h"

#include "VoicePlayAMR.h"

namespace dodori {

VoicePlayers MakeDeviceVoicePlayers() {
  return {std::make_unique<CVoicePlayAMR>(), std::make_unique<MediaCommandPlayer>()};
}

}  // namespace dodori
