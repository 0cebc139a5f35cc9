#pragma once
// Paces a widget's repaints to the display's frames: 16 ms periods of one clock
// that all throttles share. A change in a frame that has already painted is held
// until that frame is over, so a flood of rows paints once a frame instead of
// once per event-loop turn, and no change waits longer than one frame to be seen.

#include <QObject>
#include <QTimer>
#include <functional>

namespace dodori {

class RepaintThrottle : public QObject {
public:
  static constexpr int kFrameMs = 16;  // one frame of a 60 Hz display, rounded down

  // `due` runs once, at the end of the frame, for the changes held in it.
  explicit RepaintThrottle(std::function<void()> due, QObject* parent = nullptr);

  // A change is to be shown. True: paint it now. False: it is held, and `due`
  // runs when the present frame is over.
  bool Admit();
  // The widget has just painted.
  void Painted();
  // Changes are held for the end of the present frame.
  bool Holding() const { return timer_.isActive(); }

private:
  std::function<void()> due_;
  qint64 painted_frame_ = -1;  // the last frame that painted, or will paint once `due` ran
  QTimer timer_;
};

}  // namespace dodori
