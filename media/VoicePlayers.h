#pragma once
// The two players a chat window plays clips with: the AMR player for names
// ending in "amr", the command player for every other clip.

#include <functional>
#include <memory>

#include "VoicePlayBase.h"
#include "VoicePlayMedia.h"

namespace dodori {

struct VoicePlayers {
  std::unique_ptr<CVoicePlayBase> amr;
  std::unique_ptr<MediaCommands> media;
};

// Makes a window's players; tests give windows recording ones.
using VoicePlayerFactory = std::function<VoicePlayers()>;

// Players on the machine's default sound device.
VoicePlayers MakeDeviceVoicePlayers();

}  // namespace dodori
