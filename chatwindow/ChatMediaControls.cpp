/*
 * Wires one window's picture and voice widgets to the session's MediaSender. A picture from the
 * file chooser, a paste or a drop ends in SendPictureFile or SendPictureImage. The talk button's
 * signals start, stop or cancel a recording, and the sender's own signals bring its state and
 * elapsed time back to that button.
 */
#include "ChatMediaControls.h"

#include <QFileDialog>
#include <QPushButton>

#include "CChatDlg.h"
#include "CEditEx.h"
#include "CListBoxEx.h"
#include "HoldToTalkButton.h"
#include "MediaSender.h"
#include "ModalScope.h"
#include "PictureDrop.h"

namespace dodori {

namespace {
QString ChoosePictureFile(QWidget* parent) {
  return QFileDialog::getOpenFileName(parent, QStringLiteral("发图"), QString(),
                                      QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp *.webp)"));
}
}  // namespace

ChatMediaControls::ChatMediaControls(CChatDlg& window, const ChatControls& ui, MediaSender& media)
    : QObject(&window), window_(window), media_(media) {
  // Paste and drop share this choice: a picture with a path goes out as its file, and the image
  // counts only when the path is empty.
  const auto offer = [this](const QString& path, const QImage& image) {
    if (!path.isEmpty()) media_.SendPictureFile(path);
    else media_.SendPictureImage(image);
  };
  connect(ui.send_picture, &QPushButton::clicked, this, &ChatMediaControls::OnSendPictureClicked);
  connect(ui.edit, &CEditEx::PicturePasted, this, offer);
  AcceptPictureDrops(ui.list_all->viewport(),
                     [offer](const OfferedPicture& picture) { offer(picture.path, picture.image); });

  HoldToTalkButton* talk = ui.hold_to_talk;
  connect(talk, &HoldToTalkButton::Started, &media, &MediaSender::StartVoice);
  connect(talk, &HoldToTalkButton::Released, &media, &MediaSender::StopVoice);
  connect(talk, &HoldToTalkButton::Cancelled, &media, &MediaSender::CancelVoice);
  connect(&media, &MediaSender::RecordingChanged, talk, [talk](bool on) { talk->ShowRecording(on); });
  connect(&media, &MediaSender::VoiceElapsed, talk, [talk](int tenths) { talk->ShowRecording(true, tenths); });
  // The progress row's bar is drawn from its record: each step repaints it.
  QWidget* list = ui.list_all->viewport();
  connect(&media, &MediaSender::Progress, this, [list] { list->update(); });
}

void ChatMediaControls::OnSendPictureClicked() {
  QString path;
  {
    // The inner block ends the modal scope once the chooser returns, before anything is sent.
    ModalScope modal(&window_);
    path = chooser_ ? chooser_(&window_) : ChoosePictureFile(&window_);
  }
  // A cancelled file dialog returns an empty path, so nothing is sent.
  if (!path.isEmpty()) media_.SendPictureFile(path);
}

}  // namespace dodori
