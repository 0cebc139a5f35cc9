// Chat window benchmark: a real CChatDlg, shown (offscreen unless a platform is
// named), fed through AppendMessage as the 100 ms drain feeds it. Measures
//   - rows appended per second for a burst of texts, paint included: events
//     processed once after the burst, and every 100 rows as the drain would;
//     a burst ends when its last row is painted in every open window, so the
//     lists' repaints held to the display's frame are waited for; beside that
//     wall-clock rate, the rate per second of the process's processor time,
//     which the wait for the frame does not dilute;
//   - a width change of the window with 10 000 and 100 000 rows: the list's
//     re-measure, the paint after it, and the longest single event (the time
//     the window cannot answer);
//   - resident memory per text row, its MsgItem record included, with one window
//     and with the floating copy open (measured in a child process of its own,
//     so that each figure starts from a heap nothing has freed into).
// Each row text is converted from UTF-8 as the drain converts received rows, so
// the append figures include that conversion and every row owns its text.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CChatDlg.h"
#include "CListBoxEx.h"
#include "RowsBurstArgs.h"
#include "Settings.h"

namespace dodori {

namespace {

constexpr uint32_t kOwnId = 1001;
const char* const kOwnNick = "王老师";

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: window_bench [--rows N] [--burst N]\n"
               "  --rows N   rows for the large width change and the memory figure (default 100000)\n"
               "  --burst N  texts appended in one burst (default 10000)\n");
}

long RssKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * 4;  // pages of 4 KiB
}

double Ms(qint64 ns) { return double(ns) / 1e6; }

// Processor time of the process, every thread (the painter's helpers too), in nanoseconds.
qint64 CpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Times the deliveries that matter here. Only the outermost delivery counts as
// a pause of the window; the list's resize (its re-measure) and its viewport's
// paint are timed wherever they are nested, each once.
class BenchApp : public QApplication {
public:
  using QApplication::QApplication;

  struct Figures {
    qint64 remeasureNs = 0;
    qint64 paintNs = 0;
    int paints = 0;
    int copyPaints = 0;  // of the floating copy's list
    qint64 longestEventNs = 0;
  };

  void Watch(CListBoxEx* list) { list_ = list; }
  void WatchCopy(CListBoxEx* list) { copy_ = list; }
  void Reset() { figures_ = {}; }
  const Figures& Result() const { return figures_; }

  bool notify(QObject* receiver, QEvent* event) override {
    const bool outer = depth_ == 0;
    if (copy_ && event->type() == QEvent::Paint && receiver == copy_->viewport()) ++figures_.copyPaints;
    int kind = 0;
    if (list_ && event->type() == QEvent::Resize && (receiver == list_ || receiver == list_->viewport())) kind = 1;
    if (list_ && event->type() == QEvent::Paint && receiver == list_->viewport()) kind = 2;
    const bool timed = outer || (kind != 0 && in_watched_ == 0);
    ++depth_;
    if (kind) ++in_watched_;
    QElapsedTimer t;
    if (timed) t.start();
    const bool result = QApplication::notify(receiver, event);
    const qint64 ns = timed ? t.nsecsElapsed() : 0;
    if (kind) --in_watched_;
    --depth_;
    if (timed) {
      if (outer) figures_.longestEventNs = std::max(figures_.longestEventNs, ns);
      if (kind == 1 && in_watched_ == 0) figures_.remeasureNs += ns;
      if (kind == 2 && in_watched_ == 0) {
        figures_.paintNs += ns;
        ++figures_.paints;
      }
    }
    return result;
  }

private:
  QPointer<CListBoxEx> list_;  // the window goes before the next one is made
  QPointer<CListBoxEx> copy_;
  int depth_ = 0;
  int in_watched_ = 0;
  Figures figures_;
};

BenchApp* App() { return static_cast<BenchApp*>(QCoreApplication::instance()); }

// A received or own row as the drain and SendChatText make it: "[name]:text".
struct Sample {
  std::string row;   // UTF-8
  std::string name;  // UTF-8 sender name, empty for own rows
  uint32_t sender = 0;
};

// Class chat: 10 to 60 characters of Chinese phrases and punctuation, now and
// then a digit or a Latin word; one row in eight is the user's own.
std::vector<Sample> ChatSamples(int n) {
  const QStringList phrases = {
      QStringLiteral("老师好"),         QStringLiteral("这道题选B"),        QStringLiteral("听懂了"),
      QStringLiteral("能再讲一遍吗"),   QStringLiteral("谢谢老师"),         QStringLiteral("声音有点小"),
      QStringLiteral("画面卡住了"),     QStringLiteral("第三步是怎么来的"), QStringLiteral("我算出来是十二"),
      QStringLiteral("答案是不是负二"), QStringLiteral("课件能发一下吗"),   QStringLiteral("今天的作业是哪几页"),
      QStringLiteral("明白了"),         QStringLiteral("老师讲得太清楚了"), QStringLiteral("这个公式要背吗"),
      QStringLiteral("刚才掉线了"),     QStringLiteral("同意楼上"),         QStringLiteral("辅助线怎么画"),
      QStringLiteral("下课还有答疑吗"), QStringLiteral("这里我没跟上"),     QStringLiteral("先求导再代入"),
      QStringLiteral("大家好"),         QStringLiteral("我是新来的同学"),   QStringLiteral("板书看不清"),
  };
  const QStringList marks = {QStringLiteral("，"), QStringLiteral("。"), QStringLiteral("？"),
                             QStringLiteral("！"), QStringLiteral("～"), QStringLiteral(" ")};
  const QStringList latin = {QStringLiteral("666"), QStringLiteral("ok"), QStringLiteral("PPT"), QStringLiteral("3.14"),
                             QStringLiteral("x=2")};
  const QStringList nicks = {QStringLiteral("小明"),         QStringLiteral("快乐的小鱼"), QStringLiteral("学霸张同学"),
                             QStringLiteral("李华"),         QStringLiteral("数学课代表"), QStringLiteral("阳光男孩"),
                             QStringLiteral("一只小可爱呀"), QStringLiteral("陈")};
  QRandomGenerator rng(20261222);
  std::vector<Sample> out;
  out.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    const int length = 10 + int(rng.bounded(51));
    QString body;
    while (body.size() < length) {
      const quint32 pick = rng.bounded(20);
      if (pick == 0) body += latin[int(rng.bounded(quint32(latin.size())))];
      else body += phrases[int(rng.bounded(quint32(phrases.size())))];
      body += marks[int(rng.bounded(quint32(marks.size())))];
    }
    body.truncate(length);
    Sample s;
    if (rng.bounded(8) == 0) {
      s.sender = kOwnId;
      s.row = QStringLiteral("[%1]:%2").arg(QString::fromUtf8(kOwnNick), body).toStdString();
    } else {
      const int k = int(rng.bounded(300));
      s.sender = 5000 + uint32_t(k);
      s.name = (nicks[k % int(nicks.size())] + QString::number(k)).toStdString();
      s.row = "[" + s.name + "]:" + body.toStdString();
    }
    out.push_back(std::move(s));
  }
  return out;
}

void Append(CChatDlg& w, const Sample& s) {
  w.AppendMessage(QString::fromUtf8(s.row.data(), qsizetype(s.row.size())), s.sender,
                  s.name.empty() ? nullptr : s.name.c_str());
}

struct Window {
  QTemporaryDir dir;
  std::unique_ptr<CChatDlg> dlg;
};

std::unique_ptr<Window> ShownWindow() {
  auto w = std::make_unique<Window>();
  App()->Watch(nullptr);
  if (!w->dir.isValid()) {
    std::fprintf(stderr, "window_bench: no temporary folder\n");
    std::exit(1);
  }
  Settings settings;
  settings.data_dir = (w->dir.path() + QStringLiteral("/data")).toStdString();
  w->dlg = std::make_unique<CChatDlg>(settings, nullptr);
  w->dlg->SetUserInfo(kOwnId, 0, 1, QString::fromUtf8(kOwnNick));
  w->dlg->show();
  QApplication::processEvents();
  App()->Watch(w->dlg->ListAll());
  return w;
}

void Fill(CChatDlg& w, const std::vector<Sample>& samples, int rows) {
  for (int i = 0; i < rows; ++i) Append(w, samples[size_t(i) % samples.size()]);
  QApplication::processEvents();
}

struct BurstFigure {
  double rowsPerSecond = 0;
  double rowsPerCpuSecond = 0;
  double ms = 0;
  int paints = 0;
  bool shown = false;  // every open window painted after the last row came
};

// `every` > 0: the event loop runs after every `every` rows, as between two drains.
// Timed until the last row is painted in the window and in its floating copy.
BurstFigure Burst(CChatDlg& w, const std::vector<Sample>& samples, int burst, int every) {
  CListBoxEx* copy = w.Other() ? w.Other()->ListAll() : nullptr;
  App()->WatchCopy(copy);
  App()->Reset();
  BenchApp::Figures atLastRow;
  const qint64 cpuStart = CpuNs();
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < burst; ++i) {
    Append(w, samples[size_t(i) % samples.size()]);
    if (i + 1 == burst) atLastRow = App()->Result();
    if (every > 0 && (i + 1) % every == 0) QApplication::processEvents();
  }
  QApplication::processEvents();
  while (w.ListAll()->RepaintHeld() || (copy && copy->RepaintHeld()))
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QApplication::processEvents();
  const qint64 ns = t.nsecsElapsed();
  const qint64 cpuNs = std::max<qint64>(CpuNs() - cpuStart, 1);
  const BenchApp::Figures& f = App()->Result();
  const bool shown = f.paints > atLastRow.paints && (!copy || f.copyPaints > atLastRow.copyPaints);
  return {burst / (double(ns) / 1e9), burst / (double(cpuNs) / 1e9), Ms(ns), f.paints, shown};
}

// The medians of seven bursts, each into a fresh window, with its floating copy
// open when `withCopy`. A burst lasts a few frames, and where in a frame it ends
// moves its wall time by up to a frame.
BurstFigure MedianBurst(const std::vector<Sample>& samples, int burst, int every, bool withCopy) {
  std::vector<BurstFigure> runs;
  for (int i = 0; i < 7; ++i) {
    auto w = ShownWindow();
    if (withCopy) {
      w->dlg->ToggleFloat();
      QApplication::processEvents();
      if (!w->dlg->Other()) {
        std::fprintf(stderr, "window_bench: the floating copy did not open\n");
        std::exit(1);
      }
    }
    runs.push_back(Burst(*w->dlg, samples, burst, every));
    if (withCopy && w->dlg->Other()->ListAll()->Count() != burst) runs.back().shown = false;
  }
  const auto median = [&runs](double BurstFigure::*field) {
    std::vector<double> v;
    for (const BurstFigure& r : runs) v.push_back(r.*field);
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  BurstFigure m;
  m.rowsPerSecond = median(&BurstFigure::rowsPerSecond);
  m.rowsPerCpuSecond = median(&BurstFigure::rowsPerCpuSecond);
  m.ms = median(&BurstFigure::ms);
  m.paints = runs[runs.size() / 2].paints;
  m.shown = std::all_of(runs.begin(), runs.end(), [](const BurstFigure& r) { return r.shown; });
  return m;
}

struct WidthFigure {
  double totalMs = 0;  // resize until painted
  double remeasureMs = 0;
  double paintMs = 0;
  double longestMs = 0;  // the longest the window could not answer
  int paints = 0;
  int fromWidth = 0, toWidth = 0;
};

// Resizes the window to each width in turn; the slowest change.
WidthFigure WidthChanges(CChatDlg& w) {
  WidthFigure worst;
  for (int width : {620, 330, 440}) {
    const int before = w.ListAll()->ClientWidth();
    App()->Reset();
    QElapsedTimer t;
    t.start();
    w.resize(width, w.height());
    const qint64 resizeCallNs = t.nsecsElapsed();
    QApplication::processEvents();
    const qint64 ns = t.nsecsElapsed();
    const BenchApp::Figures& f = App()->Result();
    WidthFigure fig;
    fig.totalMs = Ms(ns);
    fig.remeasureMs = Ms(f.remeasureNs);
    fig.paintMs = Ms(f.paintNs);
    fig.longestMs = Ms(std::max(f.longestEventNs, resizeCallNs));
    fig.paints = f.paints;
    fig.fromWidth = before;
    fig.toWidth = w.ListAll()->ClientWidth();
    if (fig.toWidth == fig.fromWidth) {
      std::fprintf(stderr, "window_bench: the list's width did not change (%d)\n", before);
      std::exit(1);
    }
    if (fig.totalMs >= worst.totalMs) worst = fig;
  }
  return worst;
}

struct Line {
  std::string figure, measured, goal;
  bool met;
};

// Bytes of resident memory per row after `rows` rows into a window whose floating copy is open.
double FloatMemoryPerRow(const std::vector<Sample>& samples, int rows) {
  auto w = ShownWindow();
  w->dlg->ToggleFloat();
  QApplication::processEvents();
  if (!w->dlg->Other()) return -1;
  const long before = RssKiB();
  Fill(*w->dlg, samples, rows);
  const long after = RssKiB();
  return double(after - before) * 1024.0 / rows;
}

// Runs FloatMemoryPerRow in a child process, before this process has a Qt
// application; -1 when the child failed.
double FloatMemoryInChild(int argc, char** argv, int rows) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(fds[0]);
    double perRow = -1;
    {
      BenchApp app(argc, argv);
      perRow = FloatMemoryPerRow(ChatSamples(rows), rows);
    }
    const ssize_t n = write(fds[1], &perRow, sizeof perRow);
    _exit(n == sizeof perRow ? 0 : 1);
  }
  close(fds[1]);
  double perRow = -1;
  if (read(fds[0], &perRow, sizeof perRow) != sizeof perRow) perRow = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return perRow;
}

std::string Format(const char* fmt, double a, double b = 0, double c = 0, double d = 0) {
  char buf[200];
  std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
  return buf;
}

}  // namespace

}  // namespace dodori

int main(int argc, char** argv) {
  using namespace dodori;
  RowsBurst args;
  if (const auto exit_code = ParseRowsBurst(argc, argv, "window_bench", Usage, args)) return *exit_code;
  const int rows = args.rows, burst = args.burst;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const double floatPerRow = FloatMemoryInChild(argc, argv, rows);
  BenchApp app(argc, argv);
  const int small = std::min(10000, rows);
  const std::vector<Sample> samples = ChatSamples(std::max(rows, burst));
  double chars = 0;
  for (const Sample& s : samples) chars += double(QString::fromUtf8(s.row.c_str()).size());
  std::printf("font: %s, %d px; %zu sample rows, %.1f UTF-16 units each on average\n",
              qPrintable(QApplication::font().family()), QFontInfo(QApplication::font()).pixelSize(), samples.size(),
              chars / double(samples.size()));

  std::vector<Line> lines;

  // Memory first, in a heap that nothing has freed into yet; the same window then
  // serves the large width change and a burst onto a long list.
  {
    auto w = ShownWindow();
    const long before = RssKiB();
    Fill(*w->dlg, samples, rows);
    const long after = RssKiB();
    const double perRow = double(after - before) * 1024.0 / rows;
    lines.push_back({"memory per text row (" + std::to_string(rows) + " rows, RSS)", Format("%.0f B", perRow),
                     "<= 1024 B", perRow <= 1024});
    lines.push_back({"  the same, floating copy open", Format("%.0f B (%.2f x)", floatPerRow, floatPerRow / perRow),
                     "<= 1.1 x one window", floatPerRow > 0 && floatPerRow <= 1.1 * perRow});

    const WidthFigure wf = WidthChanges(*w->dlg);
    std::printf(
        "width change with %d rows: list %d -> %d px, %.1f ms (re-measure %.1f, paint %.1f in %d, longest event "
        "%.1f)\n",
        rows, wf.fromWidth, wf.toWidth, wf.totalMs, wf.remeasureMs, wf.paintMs, wf.paints, wf.longestMs);
    lines.push_back({"width change, " + std::to_string(rows) + " rows (slowest of 3)",
                     Format("%.1f ms (longest event %.1f)", wf.totalMs, wf.longestMs), "< 500 ms",
                     wf.totalMs < 500 && wf.paints > 0});

    const BurstFigure b = Burst(*w->dlg, samples, burst, 0);
    lines.push_back({"burst of " + std::to_string(burst) + " onto " + std::to_string(rows) + " rows",
                     Format("%.0f rows/s", b.rowsPerSecond), ">= 20000 rows/s", b.rowsPerSecond >= 20000 && b.shown});
  }

  // Each pair: one window, then with the floating copy open (F10 during the lesson:
  // every row goes into the copy's list too).
  for (const int every : {0, 100}) {
    const BurstFigure one = MedianBurst(samples, burst, every, false);
    const BurstFigure both = MedianBurst(samples, burst, every, true);
    const std::string events = every ? "events every " + std::to_string(every) : std::string("events after it");
    std::printf("burst of %d, %s: %.1f ms, %d paints; floating copy open: %.1f ms, %d paints\n", burst, events.c_str(),
                one.ms, one.paints, both.ms, both.paints);
    lines.push_back({"burst of " + std::to_string(burst) + ", " + events,
                     Format("%.0f rows/s (per CPU s %.0f)", one.rowsPerSecond, one.rowsPerCpuSecond), ">= 20000 rows/s",
                     one.rowsPerSecond >= 20000 && one.shown});
    const double wall = both.rowsPerSecond / one.rowsPerSecond;
    const double cpu = both.rowsPerCpuSecond / one.rowsPerCpuSecond;
    lines.push_back({"  the same, floating copy open",
                     Format("%.0f rows/s (%.2f x; per CPU s %.2f x)", both.rowsPerSecond, wall, cpu),
                     ">= 0.8 x one window", wall >= 0.8 && cpu >= 0.8 && both.shown});
  }
  {
    auto w = ShownWindow();
    Fill(*w->dlg, samples, small);
    const WidthFigure wf = WidthChanges(*w->dlg);
    std::printf(
        "width change with %d rows: list %d -> %d px, %.1f ms (re-measure %.1f, paint %.1f in %d, longest event "
        "%.1f)\n",
        small, wf.fromWidth, wf.toWidth, wf.totalMs, wf.remeasureMs, wf.paintMs, wf.paints, wf.longestMs);
    lines.push_back({"width change, " + std::to_string(small) + " rows (slowest of 3)",
                     Format("%.1f ms (longest event %.1f)", wf.totalMs, wf.longestMs), "(< 500 ms at 100000)",
                     wf.totalMs < 500 && wf.paints > 0});
  }

  std::printf("\n%-42s %-32s %-20s %s\n", "figure", "measured", "goal", "met");
  for (const Line& l : lines)
    std::printf("%-42s %-32s %-20s %s\n", l.figure.c_str(), l.measured.c_str(), l.goal.c_str(), l.met ? "yes" : "NO");
  return 0;
}
