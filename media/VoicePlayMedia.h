#pragma once
// Clips that are not AMR are played by path through four text commands:
// "open PATH", "play PATH", "stop PATH" and "close PATH". The player behind
// them is Qt Multimedia's QMediaPlayer with a QAudioOutput, one per open path.

#include <QString>
#include <cstdint>
#include <map>
#include <memory>

class QAudioOutput;
class QMediaPlayer;

namespace dodori {

class MediaCommands {
public:
  virtual ~MediaCommands() = default;
  // Carries out one command; an unknown or malformed one does nothing. No result:
  // the chat window does not look at it.
  virtual void Send(const QString& command) = 0;
};

class MediaCommandPlayer : public MediaCommands {
public:
  MediaCommandPlayer();
  ~MediaCommandPlayer() override;

  void Send(const QString& command) override;
  // Whether the clip at `path` is open and playing.
  bool IsPlaying(const QString& path) const;
  bool IsOpen(const QString& path) const { return clips_.count(path) != 0; }
  int OpenCount() const { return static_cast<int>(clips_.size()); }

private:
  struct Clip {
    std::unique_ptr<QAudioOutput> output;
    std::unique_ptr<QMediaPlayer> player;
    uint64_t opened = 0;  // order of opening
  };
  Clip* Find(const QString& path);
  Clip& OpenClip(const QString& path);

  std::map<QString, Clip> clips_;
  uint64_t opens_ = 0;
};

}  // namespace dodori
