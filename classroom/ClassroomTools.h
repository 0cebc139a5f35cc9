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
#include "QstType.h"
#include "StatClient.h"

namespace dodori {

class CChatDlg;
class CDlgQuesion;

// What each chat window keeps of the classroom.
struct ClassroomWindowState {
  std::vector<QstType> mainTypes;  // m_qstMainTypes
  std::vector<QstType> subTypes;   // m_qstSubTypes
  bool openCardPending = false;    // m_openCardPending
  std::string rollCallPending;     // m_rollCallPending
  std::string qstTypesPending;     // question-type chunks not yet a whole document
};

class ClassroomTools : public QObject, public ClassroomHooks {
  Q_OBJECT
public:
  // `main`, the embedded window, outlives the tools (its session owns them).
  ClassroomTools(CChatDlg& main, std::string statUrl);
  ~ClassroomTools() override;

  void SetTicket(const std::string& ticket) override { m_client.SetTicket(ticket); }
  void RequestQstTypeList(CChatDlg& window) override;
  void OnRollCallClicked(CChatDlg& window) override;
  void OnQuestionClicked(CChatDlg& window) override;

  // One chunk of a reply of `kind` at `window` (kind 0 only at the main window).
  void HandleReply(CChatDlg& window, int kind, std::string_view chunk);

  // The state of the main window or of its present floating copy.
  ClassroomWindowState& StateOf(CChatDlg& window);
  // The answer card these tools opened, while the session still has it; or null.
  CDlgQuesion* Dialog() const;
  StatClient& Client() { return m_client; }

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

  CChatDlg& m_main;
  ClassSession& m_session;
  StatClient m_client;
  QPointer<CDlgQuesion> m_dialog;
  ClassroomWindowState m_mainState;
  QPointer<CChatDlg> m_float;  // the copy m_floatState belongs to
  ClassroomWindowState m_floatState;
  QPointer<QObject> m_floatInbox;
};

// Makes the classroom tools of `main` with the statistics service at `statUrl`.
void InstallClassroom(CChatDlg& main, const std::string& statUrl);

}  // namespace dodori
