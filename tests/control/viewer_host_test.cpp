// The picture viewer in the host: a click on a picture row opens it over the
// chat, standard input is still read and answered while it is open, and
// "show viewer" tells what it shows.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "CChatDlg.h"
#include "CListBoxEx.h"
#include "DlgPicList.h"
#include "DodoriControl.h"
#include "DodoriModule.h"
#include "ExtPayload.h"
#include "ScriptChannel.h"
#include "support/ControlTest.h"

using namespace dodori;

namespace {

using Lines = std::vector<std::string>;

class ViewerHostTest : public ControlTest {
protected:
  // A picture from 小明, its file already in the local store.
  void AddPicture(const QString& name, QSize size) {
    const QString download = control_->ChatWindow()->Session().DataDir() + QStringLiteral("/download");
    ASSERT_TRUE(QDir().mkpath(download));
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(download + QLatin1Char('/') + name));
    control_->ChatWindow()->Session().HandleExtPayload(2, "小明",
                                                       ExtPayloadWriter("image")
                                                           .AddString("Name", name.toStdString())
                                                           .AddInt("Width", size.width())
                                                           .AddInt("Height", size.height())
                                                           .Text());
  }
};

TEST_F(ViewerHostTest, ClickPictureOpensTheViewerOnTheChosenRow) {
  EXPECT_EQ(Run("show viewer"), Lines{"viewer closed"});
  EXPECT_EQ(Run("click_picture"), Lines{"click_picture -> 0"});  // no picture yet
  AddPicture(QStringLiteral("a.png"), QSize(80, 60));
  // This text row lies between the two pictures to show that click_picture counts pictures and not
  // rows: there are three messages, yet asking for the third picture answers 0.
  control_->ChatWindow()->AppendMessage(QStringLiteral("[小明]:看图"), 2, "小明");
  AddPicture(QStringLiteral("b.png"), QSize(30, 40));
  EXPECT_EQ(Run("click_picture 3"), Lines{"click_picture -> 0"});

  // click_picture counts back from the newest picture, while the viewer numbers them from the
  // oldest. With no number it opens b.png as 2/2, and with 2 it opens a.png as 1/2.
  struct Case {
    const char* line;
    const char* shown;
  } cases[] = {{"click_picture", "viewer 小明(2/2) 30x40"}, {"click_picture 2", "viewer 小明(1/2) 80x60"}};
  for (const Case& c : cases) {
    // Run hands the opening back as a function instead of doing it, so the caller can put the
    // answer out before the viewer blocks.
    std::function<void()> open;
    EXPECT_EQ(Run(c.line, &open), Lines{"click_picture -> 1"});
    ASSERT_TRUE(open);
    EXPECT_EQ(DlgPicList::Visible(), nullptr);  // not before the answer is out
    Lines whileOpen;
    // open() below does not return until the viewer closes. This timer is queued first and fires
    // inside the viewer's own event loop, where it asks and then presses Escape; without it the
    // test would hang.
    QTimer::singleShot(0, [&] {
      whileOpen = Run("show viewer");
      QTest::keyClick(DlgPicList::Visible(), Qt::Key_Escape);
    });
    open();  // returns once the viewer has closed
    EXPECT_EQ(whileOpen, Lines{c.shown});
    EXPECT_EQ(Run("show viewer"), Lines{"viewer closed"});
  }
}

TEST_F(ViewerHostTest, APictureThatCannotBeShownIsNoneOfTheViewersAndRowsSaysWhy) {
  AddPicture(QStringLiteral("a.png"), QSize(80, 60));
  // A text file announced as a picture, as a careless sender's upload would be.
  const QString download = control_->ChatWindow()->Session().DataDir() + QStringLiteral("/download");
  {
    QFile notes(download + QStringLiteral("/notes.png"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("homework: pages 3 to 5\n");
  }
  control_->ChatWindow()->Session().HandleExtPayload(
      2, "小明",
      ExtPayloadWriter("image").AddString("Name", "notes.png").AddInt("Width", 200).AddInt("Height", 150).Text());
  // A picture cut short in its upload: its header reads, its pixels do not.
  AddPicture(QStringLiteral("cut.png"), QSize(200, 150));
  {
    QFile cut(download + QStringLiteral("/cut.png"));
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    ASSERT_TRUE(cut.resize(cut.size() / 2));
  }
  AddPicture(QStringLiteral("b.png"), QSize(30, 40));
  EXPECT_EQ(Run("rows 4"),
            (Lines{"row [小明]: picture a.png 80x60", "row [小明]: picture notes.png: not a picture",
                   "row [小明]: picture cut.png: damaged", "row [小明]: picture b.png 30x40", "rows -> 4"}));

  // Clicked, their rows open no viewer; the others count without them.
  struct Case {
    const char* line;
    const char* shown;  // null: no viewer
  } cases[] = {{"click_picture 2", nullptr},
               {"click_picture 3", nullptr},
               {"click_picture", "viewer 小明(2/2) 30x40"},
               {"click_picture 4", "viewer 小明(1/2) 80x60"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::function<void()> open;
    ASSERT_EQ(Run(c.line, &open), Lines{"click_picture -> 1"});
    Lines whileOpen;
    // Closes whatever viewer opened, so that a wrong one cannot hold the test.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (DlgPicList* viewer = DlgPicList::Visible()) {
        whileOpen = Run("show viewer");
        QTest::keyClick(viewer, Qt::Key_Escape);
      }
    });
    closer.start(0);
    open();
    EXPECT_EQ(whileOpen, c.shown ? Lines{c.shown} : Lines{});
    EXPECT_EQ(Run("show viewer"), Lines{"viewer closed"});
  }
}

TEST_F(ViewerHostTest, ShowViewerKeepsASendersLineBreakOnItsOneLine) {
  const QString download = control_->ChatWindow()->Session().DataDir() + QStringLiteral("/download");
  ASSERT_TRUE(QDir().mkpath(download));
  ASSERT_TRUE(QImage(8, 6, QImage::Format_RGB32).save(download + QStringLiteral("/n.png")));
  control_->ChatWindow()->Session().HandleExtPayload(
      2, "a\nb", ExtPayloadWriter("image").AddString("Name", "n.png").AddInt("Width", 8).AddInt("Height", 6).Text());
  std::function<void()> open;
  ASSERT_EQ(Run("click_picture", &open), Lines{"click_picture -> 1"});
  Lines whileOpen;
  QTimer::singleShot(0, [&] {
    whileOpen = Run("show viewer");
    QTest::keyClick(DlgPicList::Visible(), Qt::Key_Escape);
  });
  open();
  EXPECT_EQ(whileOpen, Lines{"viewer a\\nb(1/1) 8x6"});
}

TEST_F(ViewerHostTest, APictureTheFloatingWindowsListLacksStillShowsAndSteppingStaysInTheList) {
  CChatDlg& main = *control_->ChatWindow();
  AddPicture(QStringLiteral("a.png"), QSize(80, 60));
  main.ToggleFloat();
  ASSERT_NE(main.Other(), nullptr);
  CChatDlg& copy = *main.Other();
  AddPicture(QStringLiteral("late.png"), QSize(20, 10));  // after the copy took its list
  // The late picture has a row in the copy, but the copy's picture list still holds only a.png.
  ASSERT_EQ(copy.PictureItems().size(), 1u);

  Lines seen;
  QTimer::singleShot(0, [&] {
    DlgPicList* viewer = DlgPicList::Visible();
    // Describes the viewer before each key and once after the last, so five keys give six entries.
    // It starts on late.png at 2/2: Right stays there, Left goes to a.png at 1/2, the second Left
    // stays, Right returns to 2/2 and the last Right stays.
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Left, Qt::Key_Right, Qt::Key_Right}) {
      seen.push_back(DlgPicList::Describe().toStdString());
      QTest::keyClick(viewer, key);
    }
    seen.push_back(DlgPicList::Describe().toStdString());
    QTest::keyClick(viewer, Qt::Key_Escape);
  });
  // The copy's last row is late.png. The call returns only after Escape has closed the viewer, so
  // seen is complete by the next line.
  copy.OnRowClicked(false, copy.ListAll()->Count() - 1);
  EXPECT_EQ(seen, (Lines{"viewer 小明(2/2) 20x10", "viewer 小明(2/2) 20x10", "viewer 小明(1/2) 80x60",
                         "viewer 小明(1/2) 80x60", "viewer 小明(2/2) 20x10", "viewer 小明(2/2) 20x10"}));
  EXPECT_EQ(DlgPicList::Visible(), nullptr);
}

TEST_F(ViewerHostTest, TheFloatingWindowClosedWhileItsViewerIsOpen) {
  CChatDlg& main = *control_->ChatWindow();
  AddPicture(QStringLiteral("a.png"), QSize(80, 60));
  main.ToggleFloat();
  CChatDlg* copy = main.Other();
  ASSERT_NE(copy, nullptr);
  // Turns null when the window object is destroyed. main.Other() alone shows only that the main
  // window has let go of it.
  QPointer<CChatDlg> watched(copy);
  bool closedMeanwhile = false;
  QTimer::singleShot(0, [&] {
    ASSERT_NE(DlgPicList::Visible(), nullptr);
    main.ToggleFloat();  // F10 while the viewer is open
    // The main window lets go of the copy at once, although the copy's OnRowClicked is still
    // running further up the stack.
    closedMeanwhile = main.Other() == nullptr;
    // Closing the window may already have closed the viewer, so the key is sent only if one is
    // still visible.
    if (DlgPicList* viewer = DlgPicList::Visible()) QTest::keyClick(viewer, Qt::Key_Escape);
  });
  copy->OnRowClicked(false, copy->ListAll()->Count() - 1);
  EXPECT_TRUE(closedMeanwhile);
  EXPECT_EQ(DlgPicList::Visible(), nullptr);
  // Runs the event loop so that the postponed deletion of the copy can take place.
  QTest::qWait(50);
  EXPECT_TRUE(watched.isNull());  // destroyed once its loop had returned
  EXPECT_EQ(main.Other(), nullptr);
}

TEST_F(ViewerHostTest, StandardInputIsAnsweredWhileTheViewerIsOpen) {
  AddPicture(QStringLiteral("a.png"), QSize(80, 60));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Lines answers;
  auto channel =
      std::make_unique<ScriptChannel>(*control_, fds[0], [&](const std::string& l) { answers.push_back(l); });
  const auto say = [&](const char* line) { ASSERT_EQ(::write(fds[1], line, strlen(line)), ssize_t(strlen(line))); };
  const auto answered = [&](const std::string& line) {
    return std::find(answers.begin(), answers.end(), line) != answers.end();
  };

  // Driven from inside the viewer's own loop: ask while it is open, then close it.
  int stage = 0;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (stage == 0 && DlgPicList::Visible()) {
      say("show viewer\n");
      stage = 1;
    } else if (stage == 1 && answered("viewer 小明(1/1) 80x60")) {
      QTest::keyClick(DlgPicList::Visible(), Qt::Key_Escape);
      stage = 2;
    }
  });
  driver.start(10);
  say("click_picture\n");
  EXPECT_TRUE(QTest::qWaitFor([&] { return stage == 2 && !DlgPicList::Visible(); }, 10000)) << stage;
  say("show viewer\n");
  EXPECT_TRUE(QTest::qWaitFor([&] { return answered("viewer closed"); }, 5000));
  EXPECT_EQ(answers.front(), "click_picture -> 1");
  channel.reset();
  ::close(fds[0]);
  ::close(fds[1]);
}

// Each viewer runs a loop of its own: a second click while one is open moves it
// instead of stacking a second one over it.
TEST_F(ViewerHostTest, AClickWhileTheViewerIsOpenMovesIt) {
  AddPicture(QStringLiteral("a.png"), QSize(80, 60));
  AddPicture(QStringLiteral("b.png"), QSize(30, 40));
  std::function<void()> first;
  ASSERT_EQ(Run("click_picture", &first), Lines{"click_picture -> 1"});
  Lines moved;
  int viewers = 0;
  QTimer::singleShot(0, [&] {
    std::function<void()> second;
    EXPECT_EQ(Run("click_picture 2", &second), Lines{"click_picture -> 1"});
    second();  // returns at once: the open viewer took it
    moved = Run("show viewer");
    for (QWidget* w : QApplication::topLevelWidgets()) viewers += qobject_cast<DlgPicList*>(w) && w->isVisible();
    QTest::keyClick(DlgPicList::Visible(), Qt::Key_Escape);
  });
  first();
  EXPECT_EQ(moved, Lines{"viewer 小明(1/2) 80x60"});
  EXPECT_EQ(viewers, 1);
  EXPECT_EQ(Run("show viewer"), Lines{"viewer closed"});
}

}  // namespace
