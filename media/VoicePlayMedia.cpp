#include "VoicePlayMedia.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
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
    clips_.erase(std::min_element(clips_.begin(), clips_.end(),
                                  [](const auto& a, const auto& b) { return a.second.opened < b.second.opened; }));
  Clip clip;
  clip.opened = ++opens_;
  clip.output = std::make_unique<QAudioOutput>();
  clip.player = std::make_unique<QMediaPlayer>();
  clip.player->setAudioOutput(clip.output.get());
  QMediaPlayer* player = clip.player.get();
  // Queued, with the player as the context: the handler may close the clip, which
  // must not happen inside the player's own signal, and a closed clip reports nothing.
  const auto failed = [this, player, path] {
    QMetaObject::invokeMethod(
        player, [this, path] { ReportFailure(path); }, Qt::QueuedConnection);
  };
  QObject::connect(player, &QMediaPlayer::errorOccurred, player, failed);
  QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player, [failed](QMediaPlayer::MediaStatus status) {
    if (status == QMediaPlayer::InvalidMedia) failed();
  });
  clip.player->setSource(QUrl::fromLocalFile(path));
  return clips_.emplace(path, std::move(clip)).first->second;
}

bool MediaCommandPlayer::Send(const QString& command) {
  const qsizetype space = command.indexOf(QLatin1Char(' '));
  if (space <= 0 || space + 1 >= command.size()) return false;
  const QString verb = command.left(space);
  const QString path = command.mid(space + 1);
  if (verb == QLatin1String("open") || verb == QLatin1String("play")) {
    // A missing file would only fail later, silently, inside the player.
    if (!Find(path) && !QFileInfo(path).isFile()) return false;
    Clip& clip = OpenClip(path);
    if (verb == QLatin1String("open")) return true;
    // Without a device the player would play to nothing and call it playing.
    if (QMediaDevices::audioOutputs().isEmpty()) return false;
    clip.player->play();
    return true;
  }
  if (verb == QLatin1String("stop")) {
    if (Clip* clip = Find(path)) clip->player->stop();
    return true;
  }
  if (verb == QLatin1String("close")) {
    if (Clip* clip = Find(path)) {
      clip->player->stop();
      clips_.erase(path);
    }
    return true;
  }
  return false;
}

bool MediaCommandPlayer::IsPlaying(const QString& path) const {
  auto it = clips_.find(path);
  return it != clips_.end() && it->second.player->playbackState() == QMediaPlayer::PlayingState;
}

}  // namespace dodori
