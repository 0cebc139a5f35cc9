/*
 * Carries out text commands on Qt media players kept in a map by path. Send splits a command into
 * verb and path; open and play create the clip on demand, while stop and close act on an existing
 * one. The map is bounded, so opening a new path may push out another clip.
 */
#include "VoicePlayMedia.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <algorithm>

namespace dodori {

namespace {
// Clips left open by commands that never closed them; the oldest go first.
constexpr size_t kMaxOpenClips = 8;
}  // namespace

MediaCommandPlayer::MediaCommandPlayer() = default;

MediaCommandPlayer::~MediaCommandPlayer() {
  for (auto& [path, clip] : clips_) clip.player->stop();
}

MediaCommandPlayer::Clip* MediaCommandPlayer::Find(const QString& path) {
  // Map entries do not move, so the pointer returned stays valid until that clip is erased.
  auto it = clips_.find(path);
  return it == clips_.end() ? nullptr : &it->second;
}

MediaCommandPlayer::Clip& MediaCommandPlayer::OpenClip(const QString& path) {
  if (Clip* clip = Find(path)) return *clip;
  if (clips_.size() >= kMaxOpenClips)
    clips_.erase(std::min_element(clips_.begin(), clips_.end(), [](const auto& a, const auto& b) {
      return a.second.opened < b.second.opened;
    }));
  Clip clip;
  clip.opened = ++opens_;
  clip.output = std::make_unique<QAudioOutput>();
  clip.player = std::make_unique<QMediaPlayer>();
  clip.player->setAudioOutput(clip.output.get());
  clip.player->setSource(QUrl::fromLocalFile(path));
  return clips_.emplace(path, std::move(clip)).first->second;
}

void MediaCommandPlayer::Send(const QString& command) {
  const qsizetype space = command.indexOf(QLatin1Char(' '));
  // Refuses a missing or leading space and an empty path. Only the first space separates, so "play
  // /a/my clip.mp3" keeps the path "/a/my clip.mp3".
  if (space <= 0 || space + 1 >= command.size()) return;
  const QString verb = command.left(space);
  const QString path = command.mid(space + 1);
  if (verb == QLatin1String("open")) {
    OpenClip(path);
  } else if (verb == QLatin1String("play")) {
    OpenClip(path).player->play();
  } else if (verb == QLatin1String("stop")) {
    // A stopped clip stays open and keeps its place in the map; an unknown path is ignored, not
    // opened.
    if (Clip* clip = Find(path)) clip->player->stop();
  } else if (verb == QLatin1String("close")) {
    if (Clip* clip = Find(path)) {
      clip->player->stop();
      clips_.erase(path);
    }
  }
}

bool MediaCommandPlayer::IsPlaying(const QString& path) const {
  auto it = clips_.find(path);
  return it != clips_.end() && it->second.player->playbackState() == QMediaPlayer::PlayingState;
}

}  // namespace dodori
