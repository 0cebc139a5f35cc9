// Capture tool benchmark: the paint time of the editing stage on a 1920 x 1080
// screen with 50 committed shapes while a new shape is dragged (goal: under
// 8 ms a paint, the median and the worst). A paint here is the whole path of
// one pointer move: the panel handles the move, asks its owner to repaint, and
// the owner's window composes the dimmed screen and the panel's content into
// its backing store. Shown offscreen unless a platform is named (run it under
// xvfb-run with QT_QPA_PLATFORM=xcb for a real X server).
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "DrawerPanel.h"
#include "DrawerTool.h"

namespace dodori {

namespace {

const QSize kScreen(1920, 1080);

QImage FrozenScreen() {
  QImage image(kScreen, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      line[x] = qRgb((x * 255 / image.width()) & 255, (y * 255 / image.height()) & 255, int(random.bounded(256)));
  }
  return image;
}

void Print(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-46s median %6.2f ms   worst %6.2f ms   (%zu paints)\n", what, ms[ms.size() / 2], ms.back(), ms.size());
}

class Stage {
public:
  explicit Stage(QRect panelRect) {
    owner_.setGeometry(QRect(QPoint(0, 0), kScreen));
    owner_.show();
    screen_.Attach(FrozenScreen());
    panel_.Create(QRect(owner_.mapToGlobal(panelRect.topLeft()), panelRect.size()), &owner_, &screen_);
    panel_.SetTool(&tool_);
    tool_.StoreSetting(kCmdText, CDrawerTool::kKindSize, "20");
    QApplication::processEvents();
  }

  QWidget* Window() const { return panel_.Window(); }

  void Send(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(p), QPointF(Window()->mapToGlobal(p)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(Window(), &e);
  }

  // 50 shapes of every kind spread over the panel, committed the way the pointer commits them.
  void CommitShapes() {
    QRandomGenerator random(11);
    const int w = Window()->width();
    const int h = Window()->height();
    const int tools[] = {kCmdRectangle, kCmdEllipse, kCmdArrow, kCmdPen, kCmdText};
    for (int i = 0; i < 50; ++i) {
      const int tool = tools[i % 5];
      tool_.StoreSetting(tool, CDrawerTool::kKindColour, QString::number(i % 6));
      tool_.StoreSetting(tool, CDrawerTool::kKindSize, tool == kCmdText ? "20" : QString::number(i % 3));
      panel_.SelectTool(tool);
      const QPoint a(int(random.bounded(w - 300)), int(random.bounded(h - 200)));
      const QPoint b = a + QPoint(60 + int(random.bounded(220)), 40 + int(random.bounded(150)));
      Send(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
      for (int s = 1; s <= 40; ++s) Send(QEvent::MouseMove, a + (b - a) * s / 40, Qt::NoButton, Qt::LeftButton);
      Send(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
      if (tool == kCmdText) {
        for (const QChar c : QStringLiteral("批注 annotation 第%1条").arg(i)) {
          QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
          QCoreApplication::sendEvent(Window(), &key);
        }
        panel_.Commit();
      }
    }
    QApplication::processEvents();
  }

  // Drags a new shape of `tool` across the panel; the time of each move until its paint is done.
  std::vector<double> DragTimes(int tool, int moves) {
    panel_.SelectTool(tool);
    const QPoint a(40, 40);
    const QPoint b(Window()->width() - 40, Window()->height() - 40);
    Send(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    QApplication::processEvents();
    std::vector<double> ms;
    QElapsedTimer timer;
    for (int s = 1; s <= moves; ++s) {
      timer.start();
      Send(QEvent::MouseMove, a + (b - a) * s / moves, Qt::NoButton, Qt::LeftButton);
      QApplication::processEvents();
      ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    Send(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    panel_.Undo();
    QApplication::processEvents();
    return ms;
  }

  // Typing into an open text box: each key until its paint is done.
  std::vector<double> TypingTimes(int keys) {
    panel_.SelectTool(kCmdText);
    Send(QEvent::MouseButtonPress, QPoint(300, 300), Qt::LeftButton, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, QPoint(300, 300), Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
    std::vector<double> ms;
    QElapsedTimer timer;
    for (int i = 0; i < keys; ++i) {
      timer.start();
      QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(u'写' + i % 20)));
      QCoreApplication::sendEvent(Window(), &key);
      QApplication::processEvents();
      ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    panel_.Undo();
    return ms;
  }

  // The first paint covers the whole owner.
  double FullPaint() {
    QElapsedTimer timer;
    timer.start();
    owner_.repaint();
    return timer.nsecsElapsed() / 1e6;
  }

private:
  QWidget owner_;
  BitmapSurface screen_;
  CDrawerTool tool_;
  CDrawerPanel panel_;
};

void Run(const char* what, QRect panelRect) {
  std::printf("%s: panel %dx%d at (%d, %d) on a %dx%d screen, 50 committed shapes\n", what, panelRect.width(),
              panelRect.height(), panelRect.x(), panelRect.y(), kScreen.width(), kScreen.height());
  Stage stage(panelRect);
  stage.CommitShapes();
  std::vector<double> full;
  for (int i = 0; i < 20; ++i) full.push_back(stage.FullPaint());
  Print("  whole-screen paint (the first one)", full);
  Print("  dragging a rectangle", stage.DragTimes(kCmdRectangle, 300));
  Print("  dragging an arrow", stage.DragTimes(kCmdArrow, 300));
  Print("  dragging a freehand line (to 600 points)", stage.DragTimes(kCmdPen, 600));
  Print("  typing into a text box (200 keys)", stage.TypingTimes(200));
}

}  // namespace

}  // namespace dodori

int main(int argc, char** argv) {
  using namespace dodori;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::printf("capture_bench: editing stage paint times (goal: under 8 ms, median and worst)\n");
  Run("whole screen selected", QRect(QPoint(0, 0), kScreen));
  Run("part of the screen selected", QRect(200, 150, 1200, 700));
  return 0;
}
