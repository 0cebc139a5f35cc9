#pragma once
// Whether this machine has a sound device for voice clips, asked once at start
// so that a program can say so in its own words.

namespace dodori {

// True when Qt Multimedia lists an audio output. The first look connects Qt
// Multimedia to the sound server; when none answers, the sound server layer's
// own warning about it is kept off standard error (the caller says it better).
bool HasSoundDevice();

}  // namespace dodori
