#pragma once
// Icons 203 (idle clip: play triangle) and 204 (playing clip: two pause bars),
// 32 x 32 with transparency, drawn here rather than loaded from files.

#include <QImage>

namespace dodori {

inline constexpr int kIconVoiceIdle = 203;
inline constexpr int kIconVoicePlaying = 204;

// The icon with that id; a null image for any other id.
QImage VoiceIcon(int id);

}  // namespace dodori
