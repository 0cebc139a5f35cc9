// dodori's side of the capture tool: the capture line on standard input, and
// the done result kept as a PNG in the data folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "CChatDlg.h"
#include "CapturedPicture.h"
#include "DlgPicList.h"
#include "DodoriControl.h"
#include "DodoriModule.h"
#include "ExtPayload.h"
#include "HostCalls.h"
#include "ScriptChannel.h"
#include "ToolWindowWidget.h"
#include "support/ControlTest.h"

using namespace dodori;

namespace {

// Follows a screen capture from the typed line to the saved picture. ParseCall turns a capture
// line into a method and an area, the control opens an overlay for it, and a finished selection
// comes back as an image in the Captured signal. SaveCapturedPicture then stores such an image as
// a PNG, and CapturedLine formats the line that reports it. The overlay tests drive the real
// widget with synthetic mouse events, so they depend on the order of press, move, release and
// double-click.
TEST(CaptureLine, WholeScreenOrARectangleWithItsEdgesInOrder) {
  struct Case {
    const char* line;
    bool ok;
    // Left, top, right, bottom. Four zeros stand for the whole screen; a typed rectangle cannot
    // yield them, because its right edge must be past 0.
    std::array<qint32, 4> area;
  };
  // The refused lines cover swapped edges, an empty width, too few or too many numbers, and text.
  // 3000000000 is above the qint32 maximum of 2147483647 and must be refused, not wrapped.
  const Case cases[] = {
      {"capture", true, {0, 0, 0, 0}},
      {"capture 10 20 300 400", true, {10, 20, 300, 400}},
      {"capture -50 -50 100 100", true, {-50, -50, 100, 100}},  // off the screen: clamped by the tool
      {"capture 300 20 10 400", false, {}},                     // right before left
      {"capture 10 400 300 20", false, {}},
      {"capture 10 20 10 400", false, {}},  // no width
      {"capture -20 0 0 100", false, {}},   // right must be past 0
      {"capture 10 20 300", false, {}},
      {"capture 10 20 300 400 5", false, {}},
      {"capture a b c d", false, {}},
      {"capture 0 0 3000000000 10", false, {}},
  };
  for (const Case& c : cases) {
    const ParsedLine p = ParseCall(c.line);
    // Fatal on purpose of the lines below: p.call is read only for a line that parsed, p.error
    // only for one that did not.
    ASSERT_EQ(p.kind, c.ok ? ParsedLine::kCall : ParsedLine::kError) << c.line << " " << p.error;
    if (c.ok) {
      EXPECT_EQ(p.call.method, Method::Capture);
      EXPECT_EQ(p.call.area, c.area) << c.line;
    } else {
      EXPECT_NE(p.error.find("capture"), std::string::npos) << p.error;
    }
  }
}

QImage Picture() {
  QImage picture(30, 20, QImage::Format_RGBX8888);
  // One flat colour, so any pixel can be compared after the round trip; PNG is lossless and must
  // return it exactly.
  picture.fill(QColor(0x5E, 0xBF, 0x78));
  return picture;
}

TEST(CapturedPicture, KeptAsPngInTheCaptureFolderUnderAFreshName) {
  QTemporaryDir data;
  // A fixed moment makes the name predictable, with each part padded: 9:05:07 and 42 ms become
  // 090507-042. It also lets the second save below collide with the first.
  const QDateTime now(QDate(2026, 12, 24), QTime(9, 5, 7, 42));
  std::string error;
  // The temporary folder starts empty, so the call has to create the capture folder itself.
  const auto first = SaveCapturedPicture(Picture(), data.path(), now, &error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(*first, QDir(data.path()).filePath(QStringLiteral("capture/capture-20261224-090507-042.png")));
  QImageReader reader(*first);
  EXPECT_EQ(reader.format(), QByteArray("png"));
  EXPECT_EQ(reader.read().pixelColor(3, 3), QColor(0x5E, 0xBF, 0x78));
  // The same moment again does not overwrite the first picture.
  const auto second = SaveCapturedPicture(Picture(), data.path(), now, &error);
  ASSERT_TRUE(second) << error;
  // Only a different name is required; how it is made different is left open.
  EXPECT_NE(*second, *first);
  EXPECT_TRUE(QFile::exists(*first));
}

TEST(CapturedPicture, AFolderThatCannotBeMadeIsNamed) {
  QTemporaryDir data;
  QFile blocker(QDir(data.path()).filePath(QStringLiteral("capture")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
  blocker.close();
  std::string error;
  EXPECT_FALSE(SaveCapturedPicture(Picture(), data.path(), QDateTime::currentDateTime(), &error));
  EXPECT_NE(error.find("capture"), std::string::npos) << error;
}

TEST(CapturedPicture, TheLineKeepsAPathWithALineBreakOnOneLine) {
  EXPECT_EQ(CapturedLine(QStringLiteral("/data/capture/a.png"), {640, 420}), "captured /data/capture/a.png 640x420");
  // The line break becomes a backslash and an n, so a host reading line by line still gets one
  // result per line.
  EXPECT_EQ(CapturedLine(QStringLiteral("/da\nta/a.png"), {1, 2}), "captured /da\\nta/a.png 1x2");
}

// The capture tool's overlay that is open, or null.
QWidget* OpenOverlay() {
  // The overlay may have a parent and still be a window of its own, so the top-level widgets are
  // searched. The visibility test passes over one that is closed but not yet deleted.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<ToolWindowWidget*>(w) != nullptr && w->isVisible()) return w;
  return nullptr;
}

void Send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
  // button is the one that changed, buttons those held after the event: a release therefore
  // carries LeftButton and NoButton. sendEvent delivers at once and does not take ownership, so
  // the event can live on the stack.
  QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &event);
}

// Drags a selection on the overlay and double-clicks it: done.
void SelectAndFinish(QWidget* overlay, QPoint from, QPoint to) {
  Send(overlay, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  Send(overlay, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  Send(overlay, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  Send(overlay, QEvent::MouseButtonDblClick, to, Qt::LeftButton, Qt::LeftButton);
}

using CaptureControlTest = ControlTest;

TEST_F(CaptureControlTest, TheCaptureLineOpensTheToolAndDoneIsSignalledWithTheRegion) {
  QSignalSpy captured(control_.get(), &DodoriControl::Captured);
  EXPECT_EQ(Run("capture"), std::vector<std::string>{"capture -> 1"});
  QWidget* overlay = OpenOverlay();
  ASSERT_NE(overlay, nullptr);
  SelectAndFinish(overlay, {100, 100}, {400, 300});
  // wait sees only a signal emitted after it starts, so Captured has to come from the event loop,
  // not from inside the double-click.
  ASSERT_TRUE(captured.wait(2000));
  // The size is the plain difference of the corners: 400 - 100 by 300 - 100.
  EXPECT_EQ(captured.at(0).at(0).value<QImage>().size(), QSize(300, 200));
  EXPECT_EQ(OpenOverlay(), nullptr);
  // A second capture closes one still open.
  EXPECT_EQ(Run("capture 10 10 50 50"), std::vector<std::string>{"capture -> 1"});
  QPointer<QWidget> first = OpenOverlay();
  EXPECT_EQ(Run("capture"), std::vector<std::string>{"capture -> 1"});
  // Deferred deletions otherwise wait for the event loop. Running them here lets the QPointer show
  // that the first overlay is really gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
}

TEST_F(CaptureControlTest, EditInTheViewerOpensTheToolOverItAndDoneIsSignalled) {
  // The picture is put in the download folder under the name the payload carries, h.png, before
  // the message arrives.
  const QString download = control_->ChatWindow()->Session().DataDir() + QStringLiteral("/download");
  ASSERT_TRUE(QDir().mkpath(download));
  QImage image(120, 90, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  ASSERT_TRUE(image.save(download + QStringLiteral("/h.png")));
  control_->ChatWindow()->Session().HandleExtPayload(
      2, "小明", ExtPayloadWriter("image").AddString("Name", "h.png").AddInt("Width", 120).AddInt("Height", 90).Text());
  QSignalSpy captured(control_.get(), &DodoriControl::Captured);
  // Run hands back the opening step here instead of running it, because that step blocks while the
  // viewer is open.
  std::function<void()> open;
  ASSERT_EQ(Run("click_picture", &open), std::vector<std::string>{"click_picture -> 1"});
  QWidget* overlayParent = nullptr;
  // Queued before open() is called, so it runs inside the modal viewer's own event loop; code
  // placed after open() would run too late.
  QTimer::singleShot(0, [&] {
    DlgPicList* viewer = DlgPicList::Visible();
    ASSERT_NE(viewer, nullptr);
    viewer->Button(209)->click();  // 编辑
    QWidget* overlay = OpenOverlay();
    ASSERT_NE(overlay, nullptr);
    overlayParent = overlay->parentWidget();
    SelectAndFinish(overlay, {50, 60}, {250, 160});
    captured.wait(2000);
    // Closes the viewer, which lets open() return.
    QTest::keyClick(viewer, Qt::Key_Escape);
  });
  open();                             // returns once the viewer has closed
  EXPECT_NE(overlayParent, nullptr);  // a window of the modal viewer, so that it takes input
  ASSERT_EQ(captured.size(), 1);
  EXPECT_EQ(captured.at(0).at(0).value<QImage>().size(), QSize(200, 100));
}

}  // namespace
