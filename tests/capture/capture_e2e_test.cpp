// The capture tool end to end on a real X server: started on a rectangle,
// shapes and a text drawn with synthesized pointer and keys, saved through
// the save host; the JPEG read back with ImageMagick and the clipboard with
// xclip. Also: a click takes a window's clamped rectangle, the saved picture is
// read afresh from the screen, and a scaled display keeps logical sizes.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include "CapturePlacement.h"
#include "CopyFromScreen.h"
#include "CopyFromScreenEx.h"
#include "DrawerPanel.h"
#include "DrawerTool.h"
#include "PictureViewerHook.h"
#include "Prompt.h"
#include "ScreenCapture.h"

using namespace dodori;

namespace {

// Handles this process's events for `ms`.
void Settle(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Runs a program while this process goes on handling events: the overlay must
// see xdotool's input, and xclip asks this process for the clipboard.
QString RunProgram(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  QElapsedTimer timer;
  timer.start();
  while (process.state() != QProcess::NotRunning && timer.elapsed() < 15000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(process.state(), QProcess::NotRunning) << program.toStdString() << " did not end";
  if (process.state() != QProcess::NotRunning) process.kill();
  process.waitForFinished(1000);
  return QString::fromUtf8(process.readAllStandardOutput());
}

void Xdotool(const QStringList& args) {
  RunProgram(QStringLiteral("xdotool"), args);
  Settle(150);
}

void ClickAt(QPoint p) {
  Xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
  Xdotool({"click", "1"});
}

void DragFromTo(QPoint from, QPoint to) {
  const QPoint mid = (from + to) / 2;
  Xdotool({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"});
  Xdotool({"mousemove", QString::number(mid.x()), QString::number(mid.y())});
  Xdotool({"mousemove", QString::number(to.x()), QString::number(to.y()), "mouseup", "1"});
}

// The pixels of a rectangle of an image file, decoded by ImageMagick.
std::vector<QColor> PixelsOf(const QString& path, const QRect& r) {
  const QString text =
      RunProgram(QStringLiteral("/usr/bin/convert"),
                 {path, "-crop", QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()),
                  "+repage", "-depth", "8", "txt:-"});
  std::vector<QColor> pixels;
  static const QRegularExpression hex(QStringLiteral("#([0-9A-Fa-f]{6})"));
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (line.startsWith(QLatin1Char('#'))) continue;  // the header
    if (auto match = hex.match(line); match.hasMatch()) pixels.push_back(QColor(QLatin1Char('#') + match.captured(1)));
  }
  return pixels;
}

QSize SizeOf(const QString& path) {
  const QStringList wh = RunProgram(QStringLiteral("/usr/bin/convert"), {path, "-format", "%w %h", "info:"}).split(' ');
  return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}

bool Near(const QColor& a, const QColor& b, int tolerance = 40) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// A titled top-level window (a candidate for the overlay) of one colour, or
// of two split at a logical x.
class ColourWindow : public QWidget {
public:
  ColourWindow(QRect geometry, QColor left, QColor right = {}, int split = -1)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), left_(left), right_(right), split_(split) {
    setWindowTitle(QStringLiteral("作业"));
    setGeometry(geometry);
    show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
    Settle(100);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), left_);
    if (split_ >= 0) painter.fillRect(QRect(split_, 0, width() - split_, height()), right_);
  }

private:
  QColor left_, right_;
  int split_;
};

// The real host's dialog replaced by a chosen name; prompt and clipboard stay real.
class NamedSaveHost : public ChatCaptureSaveHost {
public:
  explicit NamedSaveHost(QString name) : name_(std::move(name)) {}
  std::optional<QString> AskFileName(QWidget*, const QString& suggested) override {
    suggested_ = suggested;
    return name_;
  }
  QString suggested_;

private:
  QString name_;
};

QPoint ButtonCentre(CToolBarWindow* bar, int id) {
  const CToolBarWindow::ItemButton* button = bar ? bar->FindButton(id) : nullptr;
  EXPECT_NE(button, nullptr) << id;
  if (button == nullptr) return {};
  return bar->WindowRect().topLeft() + QPoint(button->x + button->width / 2, button->y + button->height / 2);
}

bool WaitForFile(const QString& path) {
  QElapsedTimer timer;
  timer.start();
  while (!(QFileInfo(path).exists() && QFileInfo(path).size() > 0) && timer.elapsed() < 5000) Settle(20);
  Settle(50);
  return QFileInfo(path).exists();
}

const QColor kWhite(255, 255, 255);
const QColor kPaletteRed(0xFE, 0x65, 0x53);

TEST(CaptureE2EX11, ShapesAndAnOpenTextAreSavedAsJpegAndTheFileIsOnTheClipboard) {
  RecordingPrompt prompt;
  QTemporaryDir dir;
  ColourWindow page(QRect(0, 0, 1280, 1024), kWhite);
  auto host = std::make_shared<NamedSaveHost>(dir.filePath(QStringLiteral("homework")));
  CCopyFromScreen tool;
  tool.SetSaveHost(host);
  ASSERT_TRUE(tool.Start(200, 150, 700, 550));
  CCopyFromScreenEx* editor = tool.Editor();
  ASSERT_NE(editor, nullptr);
  Settle(300);
  EXPECT_EQ(editor->Panel()->WindowRect(), QRect(200, 150, 500, 400));

  // The rectangle tool with the widest pen, then a drag from (50, 50) to (200, 150) of the panel.
  ClickAt(ButtonCentre(editor->Tool()->MainBar(), kCmdRectangle));
  ASSERT_NE(editor->Tool()->OptionBar(), nullptr);
  ClickAt(ButtonCentre(editor->Tool()->OptionBar(), kCmdSize0 + 2));
  DragFromTo({250, 200}, {400, 300});
  ASSERT_EQ(editor->Panel()->Editor().Committed().size(), 1u);

  // A click with the text tool opens a box at (100, 300) of the panel; it is still open at save.
  ClickAt(ButtonCentre(editor->Tool()->MainBar(), kCmdText));
  ClickAt({300, 450});
  Xdotool({"type", "--delay", "60", "HHHH"});
  ASSERT_TRUE(editor->Panel()->Editor().HasOpenTextBox());
  EXPECT_EQ(editor->Panel()->Editor().InProgress()->text, QStringLiteral("HHHH"));

  ClickAt(ButtonCentre(editor->Tool()->MainBar(), kCmdSave));
  const QString path = dir.filePath(QStringLiteral("homework.jpg"));
  ASSERT_TRUE(WaitForFile(path));
  EXPECT_TRUE(host->suggested_.endsWith(QStringLiteral(".jpg")));
  EXPECT_TRUE(prompt.shown.empty());
  EXPECT_EQ(editor->Window(), nullptr);  // the tool closed

  EXPECT_EQ(SizeOf(path), QSize(500, 400));
  // The rectangle's 10 px left edge at x = 50 in the palette's first colour, the page white beside it.
  for (const QColor& c : PixelsOf(path, QRect(48, 80, 5, 40)))
    EXPECT_TRUE(Near(c, kPaletteRed)) << c.name().toStdString();
  for (const QColor& c : PixelsOf(path, QRect(70, 80, 5, 40))) EXPECT_TRUE(Near(c, kWhite)) << c.name().toStdString();
  // The text in the box from (100, 300): pixels of its colour where the page was white.
  int inked = 0;
  for (const QColor& c : PixelsOf(path, QRect(100, 300, 100, 30))) inked += Near(c, kPaletteRed, 60) ? 1 : 0;
  EXPECT_GT(inked, 15);
  // Nothing of the tool (frame, bars, readout) in the saved picture.
  int green = 0;
  for (const QColor& c : PixelsOf(path, QRect(0, 0, 500, 12))) green += Near(c, QColor(0, 255, 0)) ? 1 : 0;
  EXPECT_EQ(green, 0);

  // One file, copied.
  const QString uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
  EXPECT_EQ(RunProgram(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "x-special/gnome-copied-files", "-o"})
                .trimmed(),
            QStringLiteral("copy\n") + uri);
  EXPECT_EQ(RunProgram(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "text/uri-list", "-o"}).trimmed(),
            uri);
}

TEST(CaptureE2EX11, AFailedWriteIsToldAndTheClipboardKeepsWhatItHad) {
  RecordingPrompt prompt;
  QTemporaryDir dir;
  ColourWindow page(QRect(0, 0, 1280, 1024), kWhite);
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  const QString path = dir.filePath(QStringLiteral("missing folder/shot.jpg"));
  CCopyFromScreen tool;
  tool.SetSaveHost(std::make_shared<NamedSaveHost>(path));
  ASSERT_TRUE(tool.Start(100, 100, 300, 300));
  ASSERT_NE(tool.Editor(), nullptr);
  tool.Editor()->RunCommand(kCmdSave);
  Settle(700);
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_TRUE(prompt.shown[0].text.contains(path));
  EXPECT_EQ(RunProgram(QStringLiteral("xclip"), {"-selection", "clipboard", "-o"}), QStringLiteral("before"));
}

TEST(CaptureE2EX11, AClickOnAWindowSelectsItsRectangleClampedToTheScreen) {
  ColourWindow page(QRect(0, 0, 1280, 1024), kWhite);
  ColourWindow partly(QRect(1000, 800, 500, 400), QColor(0x48, 0xA3, 0xD7));  // off the right and bottom
  CCopyFromScreen tool;
  ASSERT_TRUE(tool.Start(0, 0, 0, 0));
  Settle(200);
  Xdotool({"mousemove", "1090", "890"});
  Xdotool({"mousemove", "1100", "900"});
  ASSERT_TRUE(tool.Hovered().has_value());
  EXPECT_EQ(tool.WindowRectangles()[*tool.Hovered()], (Edges{1000, 800, 1280, 1024}));
  Xdotool({"click", "1"});
  ASSERT_NE(tool.Editor(), nullptr);
  EXPECT_EQ(tool.Editor()->Panel()->WindowRect(), QRect(1000, 800, 280, 224));
}

TEST(CaptureE2EX11, AWindowMovedOverTheRegionWhileTheToolIsOpenIsInTheSavedPicture) {
  QTemporaryDir dir;
  ColourWindow page(QRect(0, 0, 1280, 1024), kWhite);
  const QColor blue(0x20, 0x40, 0xE0);
  ColourWindow visitor(QRect(900, 700, 200, 200), blue);
  const QString path = dir.filePath(QStringLiteral("fresh.jpg"));
  CCopyFromScreen tool;
  tool.SetSaveHost(std::make_shared<NamedSaveHost>(path));
  ASSERT_TRUE(tool.Start(200, 150, 700, 550));
  ASSERT_NE(tool.Editor(), nullptr);
  Settle(200);
  visitor.move(300, 250);  // beneath the overlay, over the region
  Settle(200);
  tool.Editor()->RunCommand(kCmdSave);
  ASSERT_TRUE(WaitForFile(path));
  for (const QColor& c : PixelsOf(path, QRect(150, 150, 10, 10))) EXPECT_TRUE(Near(c, blue)) << c.name().toStdString();
  for (const QColor& c : PixelsOf(path, QRect(400, 300, 10, 10)))
    EXPECT_TRUE(Near(c, kWhite)) << c.name().toStdString();
}

TEST(CaptureE2EX11, DoneHandsOnTheRegionWithItsOpenTextCommitted) {
  ColourWindow page(QRect(0, 0, 1280, 1024), kWhite);
  CCopyFromScreen tool;
  QImage result;
  tool.SetDoneHandler([&result](const QImage& picture) { result = picture; });
  ASSERT_TRUE(tool.Start(100, 100, 400, 300));
  ASSERT_NE(tool.Editor(), nullptr);
  Settle(200);
  ClickAt(ButtonCentre(tool.Editor()->Tool()->MainBar(), kCmdText));
  ClickAt({150, 150});
  Xdotool({"type", "--delay", "60", "HHHH"});
  // A double-click outside the panel is done.
  Xdotool({"mousemove", "600", "600", "click", "--repeat", "2", "--delay", "40", "1"});
  QElapsedTimer timer;
  timer.start();
  while (result.isNull() && timer.elapsed() < 3000) Settle(20);
  ASSERT_FALSE(result.isNull());
  EXPECT_EQ(result.size(), QSize(300, 200));
  EXPECT_EQ(result.format(), QImage::Format_RGBX8888);
  int inked = 0;
  for (int y = 50; y < 80; ++y)
    for (int x = 50; x < 150; ++x) inked += Near(result.pixelColor(x, y), kPaletteRed, 60) ? 1 : 0;
  EXPECT_GT(inked, 15);
}

TEST(CaptureE2EX11, TheOverlayDimsTheScreenAndShowsTheHoveredWindowAndTheDragUndimmedInGreen) {
  ColourWindow page(QRect(0, 0, 1280, 1024), kWhite);
  const QColor blue(0x20, 0x40, 0xE0);
  ColourWindow window(QRect(700, 500, 300, 200), blue);
  CCopyFromScreen tool;
  ASSERT_TRUE(tool.Start(0, 0, 0, 0));
  Settle(200);
  Xdotool({"mousemove", "840", "590"});
  Xdotool({"mousemove", "850", "600"});
  QImage screen = CaptureScreenRect(QRect(0, 0, 1280, 1024));
  const QColor dimmed(102, 102, 102);
  EXPECT_TRUE(Near(screen.pixelColor(200, 800), dimmed, 3));
  EXPECT_TRUE(Near(screen.pixelColor(760, 660), blue, 3));               // the hovered window, undimmed
  EXPECT_TRUE(Near(screen.pixelColor(701, 600), QColor(0, 255, 0), 3));  // in its 5 px frame

  Xdotool({"mousemove", "100", "100", "mousedown", "1"});
  Xdotool({"mousemove", "200", "180"});
  Xdotool({"mousemove", "300", "250"});
  ASSERT_TRUE(tool.Dragging());
  screen = CaptureScreenRect(QRect(0, 0, 1280, 1024));
  EXPECT_TRUE(Near(screen.pixelColor(150, 150), kWhite, 3));             // inside the drag
  EXPECT_TRUE(Near(screen.pixelColor(105, 105), QColor(0, 255, 0), 3));  // a corner square
  EXPECT_TRUE(Near(screen.pixelColor(150, 100), QColor(0, 255, 0), 3));  // the 1 px outline
  EXPECT_TRUE(Near(screen.pixelColor(150, 99), dimmed, 3));
  EXPECT_TRUE(Near(screen.pixelColor(760, 660), QColor(13, 26, 90), 3));  // no longer hovered: dimmed
  Xdotool({"mouseup", "1"});
}

TEST(CaptureE2EX11, EscHeldDownClosesTheOverlayThoughAnotherWindowHasTheKeyboard) {
  ColourWindow page(QRect(0, 0, 1280, 1024), kWhite);
  CCopyFromScreen tool;
  ASSERT_TRUE(tool.Start(0, 0, 0, 0));
  Settle(200);
  ASSERT_NE(tool.Window(), nullptr);
  page.activateWindow();  // the keys now go to the page
  Settle(200);
  Xdotool({"keydown", "Escape"});
  Settle(250);
  Xdotool({"keyup", "Escape"});
  EXPECT_EQ(tool.Window(), nullptr);
}

TEST(CaptureE2EX11, EscHeldDownClosesTheEditingStageThoughAnotherWindowHasTheKeyboard) {
  ColourWindow page(QRect(0, 0, 1280, 1024), kWhite);
  CCopyFromScreen tool;
  ASSERT_TRUE(tool.Start(200, 150, 700, 550));
  ASSERT_NE(tool.Editor(), nullptr);
  Settle(200);
  ASSERT_NE(tool.Editor()->Window(), nullptr);
  page.activateWindow();  // the keys now go to the page
  Settle(200);
  Xdotool({"keydown", "Escape"});
  Settle(250);
  Xdotool({"keyup", "Escape"});
  EXPECT_EQ(tool.Editor()->Window(), nullptr);
}

// A rectangle given past the screen's edges: the tool works on the part on the
// screen, so its size, its tool bar and what it captures agree.
TEST(CaptureE2EX11, AGivenRectangleIsClampedToTheScreenBeforeItIsSelected) {
  ColourWindow page(QRect(0, 0, 1280, 1024), kWhite);
  const QRect screen(0, 0, 1280, 1024);
  struct Case {
    Edges given;
    QRect region;
  };
  for (const Case& c : {Case{{0, 0, 99999, 99999}, screen}, Case{{1000, 500, 2000, 1500}, {1000, 500, 280, 524}},
                        Case{{-300, -200, 100, 100}, {0, 0, 100, 100}}}) {
    SCOPED_TRACE(c.given.right);
    CCopyFromScreen tool;
    QImage result;
    tool.SetDoneHandler([&result](const QImage& picture) { result = picture; });
    ASSERT_TRUE(tool.Start(c.given.left, c.given.top, c.given.right, c.given.bottom));
    ASSERT_NE(tool.Editor(), nullptr);
    Settle(200);
    EXPECT_EQ(tool.Editor()->Panel()->WindowRect(), c.region);
    EXPECT_EQ(tool.Editor()->Readout()->Text(), EditReadoutText(c.region.size()));
    EXPECT_TRUE(screen.contains(tool.Editor()->Tool()->WindowRect())) << tool.Editor()->Tool()->WindowRect().x();
    tool.Editor()->RunCommand(kCmdDone);
    QElapsedTimer timer;
    timer.start();
    while (result.isNull() && timer.elapsed() < 3000) Settle(20);
    EXPECT_EQ(result.size(), c.region.size());
  }
}

// Under QT_SCALE_FACTOR=2: logical pixels are two physical ones each way.
TEST(CaptureE2EScaledX11, TheSavedPictureHasTheLogicalSizeAndShowsTheWholeRegion) {
  QTemporaryDir dir;
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  const QColor red(0xE0, 0x20, 0x20), green(0x20, 0xC0, 0x20);
  ColourWindow page(QRect(QPoint(0, 0), screen), red, green, 200);
  const QString path = dir.filePath(QStringLiteral("scaled.jpg"));
  CCopyFromScreen tool;
  tool.SetSaveHost(std::make_shared<NamedSaveHost>(path));
  ASSERT_TRUE(tool.Start(100, 100, 300, 250));
  ASSERT_NE(tool.Editor(), nullptr);
  Settle(200);
  tool.Editor()->RunCommand(kCmdSave);
  ASSERT_TRUE(WaitForFile(path));
  EXPECT_EQ(SizeOf(path), QSize(200, 150));
  for (const QColor& c : PixelsOf(path, QRect(10, 70, 10, 10))) EXPECT_TRUE(Near(c, red)) << c.name().toStdString();
  for (const QColor& c : PixelsOf(path, QRect(180, 70, 10, 10))) EXPECT_TRUE(Near(c, green)) << c.name().toStdString();
}

}  // namespace
