#pragma once
// "按住说话": recording while the button is held. A press starts, a release on
// the button sends, leaving the button with the button held cancels; while it
// records the button shows the seconds so far.

#include <QPushButton>

class QMouseEvent;

namespace dodori {

class HoldToTalkButton : public QPushButton {
  Q_OBJECT
public:
  explicit HoldToTalkButton(QWidget* parent = nullptr);

  // Recording (true) shows the seconds, else the button's own words.
  void ShowRecording(bool recording, int tenths = 0);
  static QString IdleText();

signals:
  void Started();
  void Released();
  void Cancelled();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  bool holding_ = false;
};

}  // namespace dodori
