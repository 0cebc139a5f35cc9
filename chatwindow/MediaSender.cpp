/*
 * Takes one picture or voice clip at a time through refusal checks, preparation or recording,
 * upload and announcement. Both picture calls and OnVoiceFinished end in Upload, which parks the
 * item in pending_ and appends a progress row; the upload's Finished signal then leads to
 * OnUploaded, which removes that row, announces the file through the session and clears pending_.
 * progress_ is the row's record and also part of the busy test, so it must be reset whichever way
 * an upload ends.
 */
#include "MediaSender.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ChatRoomState.h"
#include "PayloadWriter.h"
#include "PictureForUpload.h"
#include "QtText.h"
#include "RowStore.h"
#include "StoreUpload.h"
#include "TextCut.h"
#include "VoiceRecorder.h"

namespace dodori {

namespace {
constexpr size_t kMaxSenderName = 63;

// The match is exact, dot included: ".png" gives image/png, while an extension not listed, ".jpg"
// among them, is labelled JPEG.
const char* ContentTypeOf(const QString& extension) {
  if (extension == QLatin1String(".png")) return "image/png";
  if (extension == QLatin1String(".bmp")) return "image/bmp";
  if (extension == QLatin1String(".webp")) return "image/webp";
  return "image/jpeg";
}
}  // namespace

MediaSender::MediaSender(ClassSession& session, ChatRoomState& state, MediaStore store, QObject* parent)
    : QObject(parent),
      session_(session),
      state_(state),
      store_(std::move(store)),
      upload_(std::make_unique<StoreUpload>()),
      recorder_(std::make_unique<VoiceRecorder>()),
      start_microphone_([](VoiceRecorder& recorder) { return recorder.Start(); }) {
  connect(upload_.get(), &StoreUpload::Progress, this, [this](qint64 sent, qint64 total) {
    if (!progress_ || total <= 0) return;
    const int percent = static_cast<int>(sent * 100 / total);
    // Repeats of the same whole percent are dropped: 500 of 2000 bytes gives 25, and 510 gives 25
    // again without a second signal.
    if (percent == progress_->width) return;
    progress_->width = percent;
    emit Progress(percent);
  });
  connect(upload_.get(), &StoreUpload::Finished, this, &MediaSender::OnUploaded);
  connect(recorder_.get(), &VoiceRecorder::ElapsedChanged, this, &MediaSender::VoiceElapsed);
  connect(recorder_.get(), &VoiceRecorder::Finished, this, &MediaSender::OnVoiceFinished);
}

MediaSender::~MediaSender() {
  // The upload's thread reports to this object: it goes first.
  upload_.reset();
  recorder_->Cancel();
}

bool MediaSender::Busy() const { return upload_->Running() || progress_ != nullptr; }
bool MediaSender::Recording() const { return recorder_->Recording(); }
int MediaSender::ElapsedTenths() const { return recorder_->ElapsedTenths(); }

// The first test that applies supplies the text, so under a ban a busy sender hears of the ban,
// not of the running upload.
QString MediaSender::Refusal(bool picture) const {
  // Members of the broadcast are exempt from the bans, as the chat client has it.
  const RoomSwitch ban = picture ? RoomSwitch::kForbidPicture : RoomSwitch::kForbidAudio;
  if (!state_.RunsTheRoom() && state_.Switch(ban)) return qt::FromUtf8(picture ? kPictureBannedText : kAudioBannedText);
  if (!session_.InRoom()) return qt::FromUtf8(kNotInRoomText);
  if (Busy()) return QStringLiteral("上一个文件还在发送，请稍后再发");
  if (store_.url.empty()) return QStringLiteral("没有设置文件服务器，无法发送");
  return {};
}

// The line is in the list before Sent goes out, so a directly connected slot finds it there. The
// constant false lets callers return this call as their own result.
bool MediaSender::Fail(const QString& why) {
  Notice(why);
  emit Sent(false, why);
  return false;
}

bool MediaSender::SendPictureFile(const QString& path) {
  if (const QString why = Refusal(true); !why.isEmpty()) return Fail(why);
  const PreparedPicture picture = PreparePictureFile(path);
  if (!picture.Ok()) return Fail(picture.error);
  return Upload({picture.bytes, qt::ToUtf8(picture.extension), ContentTypeOf(picture.extension), ItemPicture,
                 picture.width, picture.height});
}

bool MediaSender::SendPictureImage(const QImage& image) {
  if (const QString why = Refusal(true); !why.isEmpty()) return Fail(why);
  const PreparedPicture picture = PreparePictureImage(image);
  if (!picture.Ok()) return Fail(picture.error);
  return Upload({picture.bytes, qt::ToUtf8(picture.extension), ContentTypeOf(picture.extension), ItemPicture,
                 picture.width, picture.height});
}

bool MediaSender::StartVoice() {
  if (Recording()) return false;
  if (const QString why = Refusal(false); !why.isEmpty()) return Fail(why);
  if (!start_microphone_(*recorder_)) return Fail(recorder_->ErrorText());
  emit RecordingChanged(true);
  return true;
}

void MediaSender::StopVoice() {
  if (Recording()) recorder_->Stop();  // Finished follows
}

void MediaSender::CancelVoice() {
  if (!Recording()) return;
  recorder_->Cancel();
  emit RecordingChanged(false);
}

void MediaSender::OnVoiceFinished(const VoiceClip& clip) {
  // Sent before the outcome is judged, so listeners leave their recording state even when the clip
  // failed or is refused below.
  emit RecordingChanged(false);
  if (!clip.Ok()) {
    Fail(clip.error);
    return;
  }
  // The room may have changed while the pupil spoke.
  if (const QString why = Refusal(false); !why.isEmpty()) {
    Fail(why);
    return;
  }
  // A deep copy: the clip is only lent for this call, while the upload goes on after it.
  QByteArray bytes(reinterpret_cast<const char*>(clip.amr.data()), static_cast<qsizetype>(clip.amr.size()));
  Upload({std::move(bytes), ".amr", "audio/amr", ItemVoice, clip.tenths, 0});
}

bool MediaSender::Upload(Pending pending) {
  StoreUploadRequest request;
  request.store_url = store_.url;
  request.bearer = session_.Ticket().empty() ? store_.upload_key : session_.Ticket();
  // QByteArray shares its buffer, so request and pending_ hold the same bytes without a second
  // copy. pending_ keeps them because ShowOwnRow writes them to the local folder after the upload.
  // The request must be filled before the move below empties pending.
  request.body = pending.bytes;
  request.base_name = pending.kind == ItemPicture ? "picture" : "voice";
  request.extension = pending.extension;
  request.content_type = pending.content_type;
  pending_ = std::move(pending);

  // The list's row and progress_ share this record: the percent written by the progress handler
  // reaches the row, and DropProgressRow finds the row by this pointer.
  progress_ = std::make_shared<MsgItem>();
  progress_->kind = ItemUpload;
  progress_->sender_id = session_.UserId();
  progress_->sender_name = CutUtf8(qt::ToUtf8(state_.Nickname()), kMaxSenderName);
  const QString what = pending_.kind == ItemPicture ? QStringLiteral("正在发送图片") : QStringLiteral("正在发送语音");
  state_.AllRows()->Append(QStringLiteral("[%1]:%2").arg(state_.Nickname(), what), progress_);
  if (!upload_->Start(std::move(request))) {
    // The row was appended before the start was tried. Left in place, progress_ would keep Busy
    // true and block later sends.
    DropProgressRow();
    return Fail(QStringLiteral("上一个文件还在发送，请稍后再发"));
  }
  emit Progress(0);
  return true;
}

void MediaSender::OnUploaded(bool ok, const QString& stored_name, const QString& error) {
  // Order matters here. The progress row goes first, so that the own row or the failure line
  // replaces it; pending_ is cleared only after Announce has read it, and before Sent is emitted.
  // Only an upload error gets its line here, since Announce sees to its own failures.
  DropProgressRow();
  if (!ok) Notice(error);
  const QString why = ok ? Announce(stored_name) : error;
  pending_ = {};
  if (why.isEmpty()) emit Sent(true, {});
  else emit Sent(false, why);
}

QString MediaSender::Announce(const QString& stored_name) {
  // For voice, width holds tenths of a second and the payload takes milliseconds: 35 tenths are
  // announced as Duration 3500.
  const std::string payload =
      pending_.kind == ItemPicture
          ? ExtPayloadWriter("image")
                .AddString("Name", stored_name)
                .AddInt("Width", pending_.width)
                .AddInt("Height", pending_.height)
                .Text()
          : ExtPayloadWriter("voice").AddString("Name", stored_name).AddInt("Duration", pending_.width * 100).Text();
  switch (session_.SendPayload(payload)) {
    case SendResult::kSent:
      ShowOwnRow(stored_name);
      return {};
    case SendResult::kRefused:
      // The client shows its reason itself at the next drain.
      return QStringLiteral("聊天室没有接受这条消息");
    case SendResult::kConnecting:
    case SendResult::kStopped:
      break;
  }
  const QString why = qt::FromUtf8(kNotInRoomText);
  Notice(why);
  return why;
}

void MediaSender::ShowOwnRow(const QString& stored_name) {
  auto item = std::make_shared<MsgItem>();
  item->kind = pending_.kind;
  item->width = pending_.width;
  item->height = pending_.height;
  item->sender_id = session_.UserId();
  item->sender_name = CutUtf8(qt::ToUtf8(state_.Nickname()), kMaxSenderName);
  // The file is ours already: kept where the cache would have fetched it to.
  if (!store_.local_dir.isEmpty()) {
    QFile file(QDir(store_.local_dir).filePath(stored_name));
    // Only a completely written file gives the row its path. After a short write the partial file
    // is removed and the row still appears, with an empty path.
    if (file.open(QIODevice::WriteOnly) && file.write(pending_.bytes) == pending_.bytes.size()) {
      item->path = file.fileName();
    } else {
      file.remove();
    }
  }
  // The picture list and the row hold the same record, so a later change to it shows in both.
  if (item->kind == ItemPicture) state_.Pictures().push_back(item);
  state_.AllRows()->Append(QStringLiteral("ext"), item, true);
}

void MediaSender::DropProgressRow() {
  if (!progress_) return;
  const std::shared_ptr<RowStore>& rows = state_.AllRows();
  // Matched by record rather than by position, as other rows may have arrived since. The search
  // runs from the end, where a recent row is found soonest.
  for (int row = rows->Count() - 1; row >= 0; --row)
    if (rows->At(row).item == progress_) {
      rows->Remove(row);
      break;
    }
  progress_.reset();
}

void MediaSender::Notice(const QString& text) {
  // sender_id stays 0 and the name empty, which marks the row as a notice.
  auto item = std::make_shared<MsgItem>();
  item->kind = ItemText;
  state_.AllRows()->Append(text, item);
}

}  // namespace dodori
