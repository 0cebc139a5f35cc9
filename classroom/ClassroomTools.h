#pragma once
// The classroom tools of one chat session and its windows (the embedded one
// and its floating copy): the question types each window loads, the answer
// card's opening, the roll call, and the statistics service's replies to the
// windows. The card and the room are the session's.
//
//   InstallClassroom(mainWindow, settings.stat_url);   // "点名" and "出题" now work

#include <QObject>
#include <QPointer>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AnswerCardDialog.h"
#include "ClassSession.h"
#include "PupilCardTools.h"
#include "QstType.h"
#include "StatClient.h"

namespace dodori {

class CChatDlg;
class CDlgQuesion;
class ChatSession;

// What each chat window keeps of the classroom.
struct ClassroomWindowState {
  std::vector<QstType> mainTypes;  // qst_main_types_
  std::vector<QstType> subTypes;   // qst_sub_types_
  bool openCardPending = false;    // open_card_pending_
  std::string rollCallPending;     // roll_call_pending_
  std::string qstTypesPending;     // question-type chunks not yet a whole document
};

class ClassroomTools : public QObject, public ClassroomHooks {
  Q_OBJECT
public:
  // `main`, the embedded window, outlives the tools (its session owns them).
  ClassroomTools(CChatDlg& main, std::string statUrl);
  ~ClassroomTools() override;

  void SetTicket(const std::string& ticket) override { client_.SetTicket(ticket); }
  void RequestQstTypeList(CChatDlg& window) override;
  void OnRollCallClicked(CChatDlg& window) override;
  void OnQuestionClicked(CChatDlg& window) override;

  // One chunk of a reply of `kind` at `window` (kind 0 only at the main window).
  void HandleReply(CChatDlg& window, int kind, std::string_view chunk);

  // The state of the main window or of its present floating copy.
  ClassroomWindowState& StateOf(CChatDlg& window);
  // The answer card these tools opened, while the session still has it; or null.
  CDlgQuesion* Dialog() const;
  StatClient& Client() { return client_; }
  // The pupil's answer card, fed by the session while the user does not run the room.
  PupilCardTools& Pupil() { return pupil_; }

protected:
  bool event(QEvent* event) override;

private:
  QObject* InboxOf(CChatDlg& window);
  void HandleQstTypes(CChatDlg& window, std::string_view chunk);
  void HandleRollCall(std::string_view chunk);
  // Opens a new answer card on the main window's lists, whichever window asked.
  void OpenCard();
  void ShowRollCallText(const QString& text);
  // "出题" of both windows.
  void EnableQuestionButtons(bool enabled);

  CChatDlg& main_;
  ClassSession& session_;
  StatClient client_;
  QPointer<CDlgQuesion> dialog_;
  ClassroomWindowState main_state_;
  QPointer<CChatDlg> float_;  // the copy float_state_ belongs to
  ClassroomWindowState float_state_;
  QPointer<QObject> float_inbox_;
  ChatSession& chat_session_;
  PupilCardTools pupil_;
};

// Makes the classroom tools of `main` with the statistics service at `statUrl`.
void InstallClassroom(CChatDlg& main, const std::string& statUrl);

}  // namespace dodori
