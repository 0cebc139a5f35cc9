#include "VoicePlayers.h"

#include "VoicePlayAMR.h"

VoicePlayers MakeDeviceVoicePlayers() {
  return {std::make_unique<CVoicePlayAMR>(), std::make_unique<MediaCommandPlayer>()};
}
