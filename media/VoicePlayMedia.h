#pragma once
// Clips that are not AMR are played by path through four text commands:
// "open PATH", "play PATH", "stop PATH" and "close PATH". The player behind
// them is Qt Multimedia's QMediaPlayer with a QAudioOutput, one per open path.

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QAudioOutput;
class QMediaPlayer;

namespace dodori {

class MediaCommands {
public:
  // A clip that was opened and then turned out not to play (it does not decode).
  using FailureHandler = std::function<void(const QString& path)>;

  virtual ~MediaCommands() = default;
  // Carries out one command; false when it failed at once: an unknown or
  // malformed command, a clip file that is not there, no sound device to play on.
  virtual bool Send(const QString& command) = 0;
  // Told of every later failure, on the UI thread, never from inside Send.
  void SetFailureHandler(FailureHandler handler) { failure_ = std::move(handler); }

protected:
  void ReportFailure(const QString& path) const {
    if (failure_) failure_(path);
  }

private:
  FailureHandler failure_;
};

class MediaCommandPlayer : public MediaCommands {
public:
  MediaCommandPlayer();
  ~MediaCommandPlayer() override;

  bool Send(const QString& command) override;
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
