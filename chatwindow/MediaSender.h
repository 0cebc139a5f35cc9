#pragma once
// A pupil's picture or voice answer on its way into the room, apart from any
// window: refused at once when the room bans it, prepared (PictureForUpload)
// or recorded (VoiceRecorder), uploaded to the store (StoreUpload), then
// announced by the session's send route. While it uploads one row of the
// session's list shows its progress; the user's own row comes only once the
// upload and the send have both succeeded, and a failure leaves one line.

#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "ClassSession.h"
#include "MsgItem.h"

namespace dodori {

class ChatRoomState;
class StoreUpload;
class VoiceRecorder;
struct VoiceClip;

// Where uploads go and what the own rows' files are kept in.
struct MediaStore {
  std::string url;         // the store, "http://host:port"; empty: none
  std::string upload_key;  // used when the session has no ticket (a secret)
  QString local_dir;       // the download cache's folder: the own rows' files; empty: none
};

// The chat client's words for the room's bans (its payload refusals).
inline constexpr const char* kPictureBannedText = "主播禁止了本聊天室发图片...";
inline constexpr const char* kAudioBannedText = "主播禁止了本聊天室发音频...";
// Its words for a send before the room was entered.
inline constexpr const char* kNotInRoomText = "还没有进入聊天室，稍后再发消息...";

class MediaSender : public QObject {
  Q_OBJECT
public:
  MediaSender(ClassSession& session, ChatRoomState& state, MediaStore store, QObject* parent = nullptr);
  ~MediaSender() override;

  // Each returns false, with Sent(false, why) emitted and one line in the list,
  // when it is refused at once; otherwise Sent follows once it is announced or failed.
  bool SendPictureFile(const QString& path);
  // A picture in memory (pasted, or marked up in the capture tool).
  bool SendPictureImage(const QImage& image);
  // Starts recording from the default microphone; StopVoice sends what was recorded.
  bool StartVoice();
  void StopVoice();
  // Throws the recording away: nothing is sent, nothing is said.
  void CancelVoice();

  // An upload under way (only one at a time).
  bool Busy() const;
  bool Recording() const;
  // Tenths of a second recorded so far.
  int ElapsedTenths() const;
  // The progress row, while an upload is under way; null otherwise.
  const MsgItemPtr& ProgressItem() const { return progress_; }

  // The microphone used by StartVoice; tests and benchmarks point it elsewhere.
  void SetMicrophone(std::function<bool(VoiceRecorder&)> start) { start_microphone_ = std::move(start); }

signals:
  void Progress(int percent);
  void VoiceElapsed(int tenths);
  void RecordingChanged(bool recording);
  // After the announce (ok) or a failure (why: one line, also shown in the list).
  void Sent(bool ok, const QString& why);

private:
  struct Pending {
    QByteArray bytes;
    std::string extension;
    std::string content_type;
    ItemKind kind = ItemPicture;
    int width = 0;   // picture: pixels; voice: tenths
    int height = 0;  // picture: pixels
  };
  // The room's ban or the route, in the client's words; empty when it may go.
  QString Refusal(bool picture) const;
  bool Fail(const QString& why);
  bool Upload(Pending pending);
  void OnVoiceFinished(const VoiceClip& clip);
  void OnUploaded(bool ok, const QString& stored_name, const QString& error);
  // Announces the stored file and shows the own row; the reason when it was not sent.
  QString Announce(const QString& stored_name);
  void ShowOwnRow(const QString& stored_name);
  void DropProgressRow();
  void Notice(const QString& text);

  ClassSession& session_;
  ChatRoomState& state_;
  MediaStore store_;
  std::unique_ptr<StoreUpload> upload_;
  std::unique_ptr<VoiceRecorder> recorder_;
  std::function<bool(VoiceRecorder&)> start_microphone_;
  Pending pending_;
  MsgItemPtr progress_;
};

}  // namespace dodori
