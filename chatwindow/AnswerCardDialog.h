#pragma once
// What the chat window needs of its answer-card dialog: a way to rebuild the
// statistics from the window's answer records. The dialog itself comes with the
// classroom tools; until then the window holds none and only the throttle runs.

class AnswerCardDialog {
public:
  virtual ~AnswerCardDialog() = default;
  // Rebuilds the shown statistics from the main window's Answers().
  virtual void RefreshAnswerStats() = 0;
};
