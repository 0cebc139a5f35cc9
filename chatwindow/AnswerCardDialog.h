#pragma once

#include <string>

namespace dodori {

// What the chat window needs of its answer-card dialog: a way to rebuild the
// statistics from the window's answer records. The dialog itself comes with the
// classroom tools; while the window holds none only the throttle runs.

class AnswerCardDialog {
public:
  virtual ~AnswerCardDialog() = default;
  // Rebuilds the shown statistics from the main window's Answers().
  virtual void RefreshAnswerStats() = 0;
};

class CChatDlg;

// What the chat window needs of the classroom tools: the question types asked
// for at connect time and the "点名" and "出题" buttons of either window. Set on
// the main window; without them the buttons do nothing.
class ClassroomHooks {
public:
  virtual ~ClassroomHooks() = default;
  // The user's access ticket (a secret), for the requests that need one; empty: none.
  virtual void SetTicket(const std::string& ticket) = 0;
  // Asks the statistics service for the question types of `window`.
  virtual void RequestQstTypeList(CChatDlg& window) = 0;
  virtual void OnRollCallClicked(CChatDlg& window) = 0;
  virtual void OnQuestionClicked(CChatDlg& window) = 0;
};

}  // namespace dodori
