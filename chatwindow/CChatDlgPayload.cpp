// What a click on a row opens in the window (a picture's viewer, a clip), and the
// roll-call page and information boxes the classroom tools show in it.
#include "CChatDlg.h"

#include <QTextEdit>

#include "CListBoxEx.h"
#include "Prompt.h"

namespace dodori {

void CChatDlg::SetRollCallText(const QString& text) {
  roll_call_text_ = text;
  // The service's text is never read as markup.
  ui_.roll_call->setPlainText(text);
}

void CChatDlg::ShowInformation(const QString& caption, const QString& text) {
  ModalScope modal(this);
  CurrentPrompt().Information(this, caption, text);
}

void CChatDlg::SetPictureViewer(PictureViewer viewer) {
  CChatDlg* embedded = embedded_ ? this : other_;
  if (embedded) embedded->picture_viewer_ = std::move(viewer);
}

void CChatDlg::OnRowClicked(bool featured, int row) {
  const CListBoxEx* list = featured ? ui_.list_featured : ui_.list_all;
  const MsgItemPtr item = list->RowItem(row);
  if (!item) return;
  if (item->kind == ItemVoice) {
    voice_->OnRowClicked(featured, row);
    return;
  }
  const CChatDlg* embedded = embedded_ ? this : other_;
  if (item->kind == ItemPicture && embedded && embedded->picture_viewer_) {
    // A copy: the viewer is modal, and rows may arrive while it is open.
    const PictureViewer viewer = embedded->picture_viewer_;
    const std::vector<MsgItemPtr> pictures = PictureItems();
    ModalScope modal(this);
    viewer(*this, item, pictures);
  }
  // Any other row, and a picture once its viewer has closed, ends a playing clip.
  voice_->StopPlaying();
}

void CChatDlg::SetVoicePlayers(VoicePlayerFactory factory) {
  // The embedded window's players are the session's: every window remakes its own.
  if (embedded_) session_.SetVoicePlayerFactory(std::move(factory));
  else voice_->SetPlayers(factory);
}

}  // namespace dodori
