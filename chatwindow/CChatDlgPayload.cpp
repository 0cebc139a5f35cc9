// What a click on a row opens in the window (a picture's viewer, a clip), and the
// roll-call page and information boxes the classroom tools show in it.
#include "CChatDlg.h"

#include <QTextEdit>

#include "CListBoxEx.h"
#include "Prompt.h"

namespace dodori {

void CChatDlg::SetRollCallText(const QString& text) {
  m_rollCallText = text;
  // The service's text is never read as markup.
  m_ui.roll_call->setPlainText(text);
}

void CChatDlg::ShowInformation(const QString& caption, const QString& text) {
  ModalScope modal(this);
  CurrentPrompt().Information(this, caption, text);
}

void CChatDlg::SetPictureViewer(PictureViewer viewer) {
  CChatDlg* embedded = m_embedded ? this : m_other;
  if (embedded) embedded->m_pictureViewer = std::move(viewer);
}

void CChatDlg::OnRowClicked(bool featured, int row) {
  const CListBoxEx* list = featured ? m_ui.list_featured : m_ui.list_all;
  const MsgItemPtr item = list->RowItem(row);
  if (!item) return;
  if (item->kind == ItemVoice) {
    m_voice->OnRowClicked(featured, row);
    return;
  }
  const CChatDlg* embedded = m_embedded ? this : m_other;
  if (item->kind == ItemPicture && embedded && embedded->m_pictureViewer) {
    // A copy: the viewer is modal, and rows may arrive while it is open.
    const PictureViewer viewer = embedded->m_pictureViewer;
    const std::vector<MsgItemPtr> pictures = PictureItems();
    ModalScope modal(this);
    viewer(*this, item, pictures);
  }
  // Any other row, and a picture once its viewer has closed, ends a playing clip.
  m_voice->StopPlaying();
}

void CChatDlg::SetVoicePlayers(VoicePlayerFactory factory) {
  // The embedded window's players are the session's: every window remakes its own.
  if (m_embedded) m_session.SetVoicePlayerFactory(std::move(factory));
  else m_voice->SetPlayers(factory);
}

}  // namespace dodori
