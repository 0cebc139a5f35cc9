// Message-list benchmark, with the list shown (offscreen unless a platform is
// named): rows appended per second, re-measuring after a width change, paint
// time at the end of a long list, and memory per text row.
#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CListBoxEx.h"
#include "RowsBurstArgs.h"

namespace dodori {

namespace {

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: list_bench [--rows N] [--burst N]\n"
               "  --rows N   rows for the width-change and memory figures (default 100000)\n"
               "  --burst N  rows appended in one burst (default 10000)\n");
}

long RssKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * 4;  // pages of 4 KiB
}

// Chat rows as they arrive: a nickname header and a few to some tens of Chinese
// characters, now and then a Latin word.
std::vector<QString> ChatTexts(int n) {
  const QString pool =
      QStringLiteral("大家好欢迎进入直播现场今天我们讲数学题目请同学们认真听讲谢谢老师这道题的答案是多少我没听清楚");
  const char* words[] = {" ok", " thanks", " 666", " good", " PPT"};
  QRandomGenerator rng(42);
  std::vector<QString> texts;
  texts.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    QString s = QStringLiteral("[同学%1]:").arg(i % 500);
    const int len = 4 + int(rng.bounded(36));
    for (int k = 0; k < len; ++k) s += pool[int(rng.bounded(int(pool.size())))];
    if (rng.bounded(4) == 0) s += QLatin1String(words[rng.bounded(5)]);
    texts.push_back(s);
  }
  return texts;
}

// What AppendMessage does for one text row.
void Append(CListBoxEx& list, const QString& text, uint32_t sender) {
  auto item = std::make_shared<MsgItem>();
  item->sender_id = sender;
  item->sender_name = "同学";
  list.AddRow(text, std::move(item));
  list.ScrollToEnd();
}

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

std::unique_ptr<CListBoxEx> ShownList() {
  auto list = std::make_unique<CListBoxEx>();
  list->resize(400, 600);
  list->show();
  QApplication::processEvents();
  return list;
}

void AppendBurst(const std::vector<QString>& texts, int burst, int already) {
  auto list = ShownList();
  for (int i = 0; i < already; ++i) Append(*list, texts[size_t(i) % texts.size()], uint32_t(i));
  QApplication::processEvents();
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < burst; ++i) Append(*list, texts[size_t(i) % texts.size()], uint32_t(i));
  // The repaint that shows the burst, which the list may hold to the end of the display's frame.
  QApplication::processEvents();
  while (list->RepaintHeld()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QApplication::processEvents();
  const double ms = Ms(t);
  std::printf("append burst of %d texts onto %d rows: %.1f ms, %.0f rows/s (goal >= 20000)\n", burst, already, ms,
              burst / (ms / 1000));
}

void WidthChange(const std::vector<QString>& texts, int rows) {
  auto list = ShownList();
  for (int i = 0; i < rows; ++i) Append(*list, texts[size_t(i) % texts.size()], uint32_t(i));
  QApplication::processEvents();
  for (int width : {200, 400, 260}) {
    QElapsedTimer t;
    t.start();
    list->resize(width, 600);
    QApplication::processEvents();  // re-measure and repaint
    std::printf("width change to %d with %d rows: %.1f ms (goal < 500 at 100000)\n", width, rows, Ms(t));
  }
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < 20; ++i) list->viewport()->repaint();
  std::printf("paint of the last rows with %d rows: %.2f ms per paint\n", rows, Ms(t) / 20);
}

void Memory(const std::vector<QString>& texts, int rows) {
  auto list = ShownList();
  const long before = RssKiB();
  for (int i = 0; i < rows; ++i) {
    // Each row owns its text, as received rows do, rather than sharing the sample's buffer.
    Append(*list, QString(texts[size_t(i) % texts.size()].constData(), texts[size_t(i) % texts.size()].size()),
           uint32_t(i));
  }
  QApplication::processEvents();
  const long after = RssKiB();
  std::printf(
      "memory: %d text rows (%.0f UTF-16 units each on average) add %ld KiB RSS, %.0f bytes per row (goal <= 1024)\n",
      rows,
      [&] {
        double sum = 0;
        for (int i = 0; i < rows; ++i) sum += double(texts[size_t(i) % texts.size()].size());
        return sum / rows;
      }(),
      after - before, (after - before) * 1024.0 / rows);
}

}  // namespace

}  // namespace dodori

int main(int argc, char** argv) {
  using namespace dodori;
  RowsBurst args;
  if (const auto exit_code = ParseRowsBurst(argc, argv, "list_bench", Usage, args)) return *exit_code;
  const int rows = args.rows, burst = args.burst;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::vector<QString> texts = ChatTexts(20000);
  std::printf("font: %s, %d px\n", qPrintable(QApplication::font().family()),
              QFontInfo(QApplication::font()).pixelSize());
  Memory(texts, rows);
  AppendBurst(texts, burst, 0);
  AppendBurst(texts, burst, rows);
  WidthChange(texts, 10000);
  WidthChange(texts, rows);
  return 0;
}
