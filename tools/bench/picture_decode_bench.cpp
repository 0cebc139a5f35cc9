// The viewer's scaled decode of a 48-megapixel phone photo (8000 x 6000 JPEG,
// 183 MiB decoded whole, past the viewer's bound): time and peak memory growth;
// and the same photo made ready for the store.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "PhotoFixture.h"
#include "PictureFile.h"
#include "PictureForUpload.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("photo.jpg"));
  if (!bench::WritePhoto(path, 8000, 6000, 90)) {
    std::fprintf(stderr, "cannot write the photo\n");
    return 1;
  }
  std::printf("photo: 8000x6000 JPEG, %.1f MiB on disk\n", double(QFile(path).size()) / (1 << 20));

  // The peak counted from here: what making the photo took is not the decode's.
  const bool reset = bench::ResetPeak();
  const long before = bench::StatusKilobytes("VmRSS");
  std::vector<double> ms;
  QSize shown;
  long growth = 0;
  for (int run = 0; run < 7; ++run) {
    QElapsedTimer timer;
    timer.start();
    const std::optional<QImage> picture = dodori::LoadPicture(path);
    ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    if (!picture) {
      std::fprintf(stderr, "the photo was refused\n");
      return 1;
    }
    shown = picture->size();
    growth = std::max(growth, bench::StatusKilobytes("VmHWM") - before);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("decoded at %dx%d: median %.0f ms, slowest %.0f ms (goal <= 400 ms)\n", shown.width(), shown.height(),
              ms[ms.size() / 2], ms.back());
  std::printf("peak memory growth: %.1f MiB%s (goal <= 64 MiB)\n", double(growth) / 1024,
              reset ? "" : " (peak not reset: counts the photo's making too)");

  bench::ResetPeak();
  const long ready = bench::StatusKilobytes("VmRSS");
  QElapsedTimer timer;
  timer.start();
  const dodori::PreparedPicture prepared = dodori::PreparePictureFile(path);
  const double prepareMs = double(timer.nsecsElapsed()) / 1e6;
  if (!prepared.Ok()) return 1;
  std::printf("prepared for upload: %dx%d JPEG of %.2f MiB in %.0f ms, peak memory growth %.1f MiB\n", prepared.width,
              prepared.height, double(prepared.bytes.size()) / (1 << 20), prepareMs,
              double(bench::StatusKilobytes("VmHWM") - ready) / 1024);
  return 0;
}
