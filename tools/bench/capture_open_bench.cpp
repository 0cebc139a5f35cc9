// Capture tool benchmark: the time from "编辑" (or the capture call) until the
// tool is on the screen (goal: under 150 ms), with its parts. Each run starts
// the tool on a rectangle, as "编辑" does: the screen is frozen, the overlay
// opened, the top-level windows read from the X server, the editing stage
// built, and the overlay's first paint composed; the clock stops once that
// paint is done. The whole-screen capture (no rectangle) is timed to the
// selection stage's first paint. Needs a real X server: run it under
// xvfb-run -s "-screen 0 1920x1080x24" with QT_QPA_PLATFORM=xcb.
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "CopyFromScreen.h"
#include "CopyFromScreenEx.h"
#include "ScreenCapture.h"
#include "WindowList.h"

namespace dodori {

namespace {

constexpr int kRuns = 30;

// A titled window with something on it, like the picture viewer under the tool.
class Page : public QWidget {
public:
  Page() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) { setWindowTitle(QStringLiteral("作业")); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, width(), height());
    gradient.setColorAt(0, QColor(0x48, 0xA3, 0xD7));
    gradient.setColorAt(1, QColor(0xF7, 0xB5, 0x5E));
    painter.fillRect(rect(), gradient);
  }
};

// Notes the first paint of the watched window once it is on the screen (exposed).
class PaintWatch : public QObject {
public:
  bool painted = false;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Paint && widget != nullptr && widget->windowHandle() != nullptr &&
        widget->windowHandle()->isExposed())
      painted = true;
    return false;
  }
};

void Print(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-44s median %7.2f ms   worst %7.2f ms   (%zu runs)\n", what, ms[ms.size() / 2], ms.back(), ms.size());
}

// Starts a tool and returns the milliseconds until its window's first paint was handled.
double OpenOnce(const QRect& area) {
  QElapsedTimer timer;
  timer.start();
  CCopyFromScreen tool;
  const bool given = !area.isEmpty();
  if (!tool.Start(given ? area.left() : 0, given ? area.top() : 0, given ? area.left() + area.width() : 0,
                  given ? area.top() + area.height() : 0))
    return -1;
  QWidget* window = given && tool.Editor() != nullptr ? tool.Editor()->Window() : tool.Window();
  if (window == nullptr) return -1;
  PaintWatch watch;
  window->installEventFilter(&watch);
  // The paint is done when the event that delivered it has been handled.
  while (!watch.painted && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  const double ms = double(timer.nsecsElapsed()) / 1e6;
  window->removeEventFilter(&watch);
  return ms;
}

}  // namespace

}  // namespace dodori

int main(int argc, char** argv) {
  using namespace dodori;
  QApplication app(argc, argv);
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    std::fprintf(stderr,
                 "capture_open_bench: platform %s has no window list; run it under xvfb-run with QT_QPA_PLATFORM=xcb\n",
                 qPrintable(QGuiApplication::platformName()));
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  Page page;
  page.setGeometry(QRect(QPoint(0, 0), screen));
  page.show();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

  const QRect area(screen.width() / 4, screen.height() / 4, screen.width() / 2, screen.height() / 2);
  std::vector<double> edit, whole, grab, list;
  OpenOnce(area);  // warm-up: fonts, skins, the X connection's atoms
  for (int i = 0; i < kRuns; ++i) {
    edit.push_back(OpenOnce(area));
    whole.push_back(OpenOnce(QRect()));
    QElapsedTimer timer;
    timer.start();
    const QImage frozen = CaptureScreenRect(QRect(QPoint(0, 0), screen));
    grab.push_back(double(timer.nsecsElapsed()) / 1e6);
    timer.restart();
    const auto windows = ListTopLevelWindows();
    list.push_back(double(timer.nsecsElapsed()) / 1e6);
    for (int j = 0; j < 3; ++j) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  std::printf("screen %dx%d, platform %s\n", screen.width(), screen.height(),
              qPrintable(QGuiApplication::platformName()));
  Print("编辑 on a rectangle to the editing stage shown", edit);
  Print("capture (whole screen) to the overlay shown", whole);
  Print("  part: freezing the screen", grab);
  Print("  part: reading the window list", list);
  return 0;
}
