// Picture viewer benchmark: the time from opening DlgPicList on a 4000 x 3000
// JPEG until the picture area has painted (goal: at most 150 ms), with its parts:
// decoding the file, fitting the picture (scaling) and a quarter turn. Shown
// offscreen unless a platform is named (run it under xvfb-run with
// QT_QPA_PLATFORM=xcb for a real X server).
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DlgPicList.h"
#include "PictureFile.h"
#include "PictureGeometry.h"

namespace dodori {

namespace {

// A photograph's worth of detail: gradients, shapes and noise, so that the
// JPEG decoder has real work to do.
QImage Photo(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  QRandomGenerator random(42);
  for (int y = 0; y < size.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < size.width(); ++x) {
      const int noise = int(random.bounded(40));
      line[x] = qRgb((x * 255 / size.width() + noise) & 255, (y * 255 / size.height() + noise) & 255,
                     ((x ^ y) & 255) / 2 + noise);
    }
  }
  QPainter p(&image);
  for (int i = 0; i < 200; ++i) {
    p.setBrush(QColor::fromRgb(random.generate()));
    p.drawEllipse(QPoint(int(random.bounded(size.width())), int(random.bounded(size.height()))), 150, 90);
  }
  return image;
}

struct Stats {
  double median, min, max;
};

Stats Summary(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front(), ms.back()};
}

void Print(const char* what, const std::vector<double>& ms) {
  const Stats s = Summary(ms);
  std::printf("%-34s median %7.1f ms   min %7.1f   max %7.1f   (%zu runs)\n", what, s.median, s.min, s.max, ms.size());
}

}  // namespace

}  // namespace dodori

int main(int argc, char** argv) {
  using namespace dodori;
  int runs = 15;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help")) {
      std::printf("usage: viewer_bench [--runs N]\n  --runs N  openings to time (default 15)\n");
      return 0;
    }
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
      continue;
    }
    std::fprintf(stderr, "viewer_bench: unknown argument '%s'\n", argv[i]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("photo.jpg"));
  if (!Photo(QSize(4000, 3000)).save(path, "JPEG", 90)) {
    std::fprintf(stderr, "viewer_bench: cannot write %s\n", qPrintable(path));
    return 1;
  }
  std::printf("platform %s, picture 4000x3000 JPEG, %lld bytes\n", qPrintable(QGuiApplication::platformName()),
              static_cast<long long>(QFileInfo(path).size()));

  std::vector<double> open, decode, fit, turn;
  QSize shown;
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer t;
    t.start();
    DlgPicList viewer(PictureNavigation({{path, "甲"}}, 0));
    viewer.show();
    while (viewer.Area()->PaintCount() == 0 && t.elapsed() < 10000) QApplication::processEvents();
    open.push_back(double(t.nsecsElapsed()) / 1e6);
    shown = viewer.ShownSize();

    t.restart();
    viewer.OnTurnRight();
    turn.push_back(double(t.nsecsElapsed()) / 1e6);
    viewer.close();

    t.restart();
    const std::optional<QImage> picture = LoadPicture(path);
    decode.push_back(double(t.nsecsElapsed()) / 1e6);
    if (!picture) return 1;
    const QRect target = picgeom::FitPictureRect(viewer.width(), picture->size());
    t.restart();
    const QImage scaled = picture->scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    fit.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  std::printf("shown at %dx%d\n", shown.width(), shown.height());
  Print("open until painted (goal <= 150)", open);
  Print("  of which: decode", decode);
  Print("  of which: fit (smooth scaling)", fit);
  Print("a quarter turn and fit", turn);
  return Summary(open).median <= 150 ? 0 : 1;
}
