#pragma once
// Recording a voice answer from the default microphone through Qt Multimedia,
// encoded as it is recorded (VoiceClipRecording), stopped by itself at a minute.

#include <QAudioDevice>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

#include "VoiceClipRecording.h"

class QAudioSource;
class QIODevice;

namespace dodori {

class VoiceRecorder : public QObject {
  Q_OBJECT
public:
  explicit VoiceRecorder(QObject* parent = nullptr);
  ~VoiceRecorder() override;

  // Starts recording from the default microphone. False, with ErrorText() one
  // line for a person, without a microphone or when it does not start; nothing
  // else happens then.
  bool Start();
  // The same from `device`; a null device, or one the system no longer lists, is no microphone.
  bool StartFrom(const QAudioDevice& device);
  // Ends the recording: Finished follows with the clip or why there is none.
  void Stop();
  // Ends the recording and throws it away: no signal follows.
  void Cancel();

  bool Recording() const { return source_ != nullptr; }
  int ElapsedTenths() const { return clip_ ? clip_->ElapsedTenths() : 0; }
  const QString& ErrorText() const { return error_; }

signals:
  // Each time another tenth of a second has been recorded.
  void ElapsedChanged(int tenths);
  // After Stop, at the longest clip, or when the microphone fails (clip.error says why).
  void Finished(const dodori::VoiceClip& clip);

private:
  void ReadSamples();
  // Feeds what the source has; true once the clip is full.
  bool Drain();
  void OnStateChanged();
  void Close();
  bool Refuse(const QString& why);

  std::unique_ptr<QAudioSource> source_;
  QIODevice* input_ = nullptr;                // the source's, while it records
  QTimer poll_;                               // reads as well: not every backend signals each block it has
  std::unique_ptr<VoiceClipRecording> clip_;  // a new one, with a new encoder, for each answer
  QByteArray odd_;                            // half a sample left over from the last read
  int reported_tenths_ = 0;
  QString error_;
};

}  // namespace dodori
