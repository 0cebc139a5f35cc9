// Received extended payloads in the window: media rows in both windows, answer
// records and the statistics throttle, and what a click on a picture row opens.
#include "CChatDlg.h"

#include <QTextEdit>

#include "CListBoxEx.h"
#include "ExtPayload.h"
#include "DownloadCache.h"
#include "Prompt.h"
#include "RowStore.h"

namespace dodori {

void CChatDlg::HandleExtPayload(uint32_t number1, const char* name, std::string_view payload) {
  CChatDlg* main = MainWindow();
  if (!main) return;
  ExtPayloadOutcome outcome = ReadExtPayload(number1, name, payload);
  switch (outcome.kind) {
    case ExtPayloadOutcome::Kind::Ignore:
      return;
    case ExtPayloadOutcome::Kind::AnswerPractise:
      m_state->Answers().push_back(std::move(outcome.practise));
      main->RefreshStatsAfterAnswer();
      return;
    case ExtPayloadOutcome::Kind::AnswerResult:
      ApplyAnswerResult(m_state->Answers(), outcome.result);
      main->RefreshStatsAfterAnswer();
      return;
    case ExtPayloadOutcome::Kind::RefusedPicture:
      // AppendMessage reaches both windows.
      AppendMessage(outcome.refusal_text, outcome.item->sender_id, outcome.item->sender_name.c_str());
      return;
    case ExtPayloadOutcome::Kind::Row:
      break;
  }
  const MsgItemPtr& item = outcome.item;
  if (!item) return;
  if (!outcome.fetch_name.isEmpty() && main->m_store) {
    item->path = main->m_store->DownloadToStore(outcome.fetch_name);
    // Until the fetch finishes, a missing picture is one on its way, not one that failed.
    item->fetching = item->kind == ItemPicture && main->m_store->IsFetching(outcome.fetch_name);
  }
  if (item->kind == ItemPicture) m_state->Pictures().push_back(item);
  // Measured by the media rules in each list of the store (the floating copy's as well).
  m_state->AllRows()->Append(QStringLiteral("ext"), item, true);
}

void CChatDlg::RefreshStatsAfterAnswer() {
  if (!m_isMain || !m_questionDlg || !m_statsRefreshArmed) return;
  m_statsRefreshArmed = false;
  StartTimer(ChatTimer::kStatsThrottle, ChatTimer::kStatsThrottleMs);
  m_questionDlg->RefreshAnswerStats();
}

void CChatDlg::OnStatsThrottleTimer() {
  StopTimer(ChatTimer::kStatsThrottle);
  m_statsRefreshArmed = true;
  // The answers that arrived during the last second.
  if (m_questionDlg) m_questionDlg->RefreshAnswerStats();
}

void CChatDlg::SetQuestionDialog(std::unique_ptr<AnswerCardDialog> dialog) {
  if (!m_isMain) return;
  m_questionDlg = std::move(dialog);
}

void CChatDlg::SetClassroom(std::unique_ptr<ClassroomHooks> classroom) {
  if (!m_isMain) return;
  m_classroom = std::move(classroom);
  if (m_classroom && !m_ticket.empty()) m_classroom->SetTicket(m_ticket);
}

ClassroomHooks* CChatDlg::Classroom() const {
  const CChatDlg* main = m_isMain ? this : m_other;
  return main ? main->m_classroom.get() : nullptr;
}

void CChatDlg::SetRollCallText(const QString& text) {
  m_rollCallText = text;
  // The service's text is never read as markup.
  m_rollCall->setPlainText(text);
}

void CChatDlg::ShowInformation(const QString& caption, const QString& text) {
  ModalScope modal(this);
  CurrentPrompt().Information(this, caption, text);
}

void CChatDlg::SetPictureViewer(PictureViewer viewer) {
  if (CChatDlg* main = MainWindow()) main->m_pictureViewer = std::move(viewer);
}

void CChatDlg::OnRowClicked(bool featured, int row) {
  const CListBoxEx* list = featured ? m_listFeatured : m_listAll;
  const MsgItemPtr item = list->RowItem(row);
  if (!item) return;
  if (item->kind == ItemVoice) {
    OnVoiceRowClicked(featured, row);
    return;
  }
  CChatDlg* main = MainWindow();
  if (item->kind == ItemPicture && main && main->m_pictureViewer) {
    // A copy: the viewer is modal, and rows may arrive while it is open.
    const PictureViewer viewer = main->m_pictureViewer;
    const std::vector<MsgItemPtr> pictures = PictureItems();
    ModalScope modal(this);
    viewer(*this, item, pictures);
  }
  // Any other row, and a picture once its viewer has closed, ends a playing clip.
  StopPlayingVoice();
}

}  // namespace dodori
