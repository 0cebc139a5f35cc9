#include "RepaintThrottle.h"

#include <QElapsedTimer>

namespace dodori {

namespace {

constexpr qint64 kFrameNs = qint64(RepaintThrottle::kFrameMs) * 1000000;

// One clock for every throttle, so that the frames of all windows begin
// together, as they do on one display.
qint64 NowNs() {
  static const QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.nsecsElapsed();
}

}  // namespace

RepaintThrottle::RepaintThrottle(std::function<void()> due, QObject* parent) : QObject(parent), due_(std::move(due)) {
  timer_.setSingleShot(true);
  // A coarse timer may fire 5 % late, past the frame.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // The paint asked for now is this frame's.
    painted_frame_ = NowNs() / kFrameNs;
    due_();
  });
}

bool RepaintThrottle::Admit() {
  if (timer_.isActive()) return false;
  const qint64 now = NowNs();
  const qint64 frame = now / kFrameNs;
  if (painted_frame_ < frame) return true;
  // Rounded up, so that the timer fires in the next frame and within a frame of now.
  const qint64 waitNs = (frame + 1) * kFrameNs - now;
  timer_.start(int((waitNs + 999999) / 1000000));
  return false;
}

void RepaintThrottle::Painted() { painted_frame_ = NowNs() / kFrameNs; }

}  // namespace dodori
