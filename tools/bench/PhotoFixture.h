#pragma once
// A photo-like JPEG for the picture benchmarks: smooth gradients with grain, so
// that it compresses and decodes as a camera's picture does, not as a flat fill.

#include <QImage>
#include <QRandomGenerator>
#include <QString>
#include <fstream>
#include <string>

namespace bench {

// Writes a w x h JPEG of `quality` to `path`; false when it cannot.
inline bool WritePhoto(const QString& path, int w, int h, int quality) {
  QImage image(w, h, QImage::Format_RGB32);
  if (image.isNull()) return false;
  QRandomGenerator random(42);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const int grain = int(random.generate() & 15) - 8;
      const int r = std::clamp(x * 255 / w + grain, 0, 255), g = std::clamp(y * 255 / h + grain, 0, 255);
      const int b = std::clamp(((x / 97 + y / 89) & 1) * 120 + 60 + grain, 0, 255);
      line[x] = qRgb(r, g, b);
    }
  }
  return image.save(path, "JPEG", quality);
}

// Kilobytes from /proc/self/status ("VmRSS", "VmHWM").
inline long StatusKilobytes(const char* field) {
  std::ifstream in("/proc/self/status");
  const std::string key = std::string(field) + ":";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

// Starts the peak (VmHWM) again from the present size; false where the kernel does not let it.
inline bool ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return bool(out);
}

}  // namespace bench
