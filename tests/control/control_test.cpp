// The control as a host sees it: the chat window filling it, the scripting
// methods by name with their types, Enter anywhere in it sending, the about
// box, and the process start-up behind it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "AboutDialog.h"
#include "CChatDlg.h"
#include "CEditEx.h"
#include "CListBoxEx.h"
#include "DodoriControl.h"
#include "DodoriModule.h"
#include "ModuleSettings.h"
#include "log.h"

using namespace dodori;

namespace {

// Every test gets its own data and log folders and no settings file of the
// machine; the module starts fresh.
class ControlTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    Set("HOME", dir_.path());
    Set("XDG_CONFIG_HOME", dir_.filePath("config"));
    Set("DODORI_DATA_DIR", dir_.filePath("data"));
    Set("DODORI_LOG_DIR", dir_.path());
    qunsetenv("DODORI_LOG_LEVEL");
    DodoriModule::Shutdown();
  }
  void TearDown() override {
    DodoriModule::Shutdown();
    for (const QByteArray& name : set_) qunsetenv(name.constData());
  }
  void Set(const char* name, const QString& value) {
    qputenv(name, value.toUtf8());
    set_ << name;
  }

  QTemporaryDir dir_;
  QList<QByteArray> set_;
};

int Rows(const DodoriControl& c) { return c.ChatWindow()->ListAll()->Count(); }

TEST_F(ControlTest, ChatWindowFillsTheControlAfterEveryResize) {
  DodoriControl control;
  control.show();
  for (QSize size : {QSize(500, 640), QSize(320, 360), QSize(1200, 900)}) {
    control.resize(size);
    QCoreApplication::processEvents();
    CChatDlg* chat = control.ChatWindow();
    EXPECT_EQ(chat->parentWidget(), &control);
    EXPECT_FALSE(chat->isWindow());
    EXPECT_TRUE(chat->isVisible());
    EXPECT_EQ(chat->geometry(), QRect(QPoint(0, 0), size));
  }
}

// In a host's layout under a label the control takes all the height the label
// leaves, and the layout asks for room for the whole chat window.
TEST_F(ControlTest, TakesTheRoomALayoutLeavesIt) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* label = new QLabel(QStringLiteral("数学课"));
  layout->addWidget(label);
  auto* control = new DodoriControl;
  layout->addWidget(control);
  window.show();
  QCoreApplication::processEvents();
  EXPECT_GE(window.sizeHint().width(), 440);
  EXPECT_GE(window.sizeHint().height(), 494 + label->sizeHint().height());

  window.resize(480, 900);
  QCoreApplication::processEvents();
  const QMargins m = layout->contentsMargins();
  EXPECT_EQ(label->height(), label->sizeHint().height());  // the label is not stretched to share the room
  EXPECT_EQ(control->height(), 900 - m.top() - m.bottom() - layout->spacing() - label->height());
  EXPECT_EQ(control->width(), 480 - m.left() - m.right());
  EXPECT_EQ(control->ChatWindow()->size(), control->size());
}

// The eight methods as a host finds them in the meta-object: names, parameter
// types and results of the scripting interface.
TEST_F(ControlTest, OffersTheEightMethodsByNameWithTheirTypes) {
  struct Expected {
    const char* signature;
    const char* result;
  };
  const Expected expected[] = {
      {"set_svr_info(QString,ushort,int,int)", "void"},
      {"set_userinfo(uint,ushort,uchar,QString)", "void"},
      {"set_schedule(int,int,int,int,int,int)", "void"},
      {"reset_schedule(int,int,int,int,int,int)", "void"},
      {"connect()", "uchar"},
      {"close()", "void"},
      {"send_msg(QString)", "uchar"},
      {"AboutBox()", "void"},
  };
  const QMetaObject& meta = DodoriControl::staticMetaObject;
  for (const Expected& e : expected) {
    const int index = meta.indexOfMethod(e.signature);
    ASSERT_GE(index, meta.methodOffset()) << e.signature << " is not a method of the control";
    EXPECT_EQ(meta.method(index).methodType(), QMetaMethod::Method) << e.signature;
    EXPECT_STREQ(meta.method(index).typeName(), e.result) << e.signature;
  }
}

TEST_F(ControlTest, CallsByNameReachTheChatWindow) {
  DodoriControl control;
  quint8 result = 9;
  // Before set_userinfo: refused, nothing shown.
  ASSERT_TRUE(QMetaObject::invokeMethod(&control, "connect", Q_RETURN_ARG(quint8, result)));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Rows(control), 0);

  ASSERT_TRUE(QMetaObject::invokeMethod(&control, "set_svr_info", Q_ARG(QString, "127.0.0.1"), Q_ARG(quint16, 9),
                                        Q_ARG(qint32, 1001), Q_ARG(qint32, 500)));
  ASSERT_TRUE(QMetaObject::invokeMethod(&control, "set_userinfo", Q_ARG(quint32, 7), Q_ARG(quint16, 0),
                                        Q_ARG(quint8, 1), Q_ARG(QString, QStringLiteral("老师"))));
  EXPECT_EQ(control.ChatWindow()->Session().LiveId(), 1001u);
  EXPECT_EQ(control.ChatWindow()->Session().UserId(), 7u);
  EXPECT_EQ(control.ChatWindow()->Session().Nickname(), QStringLiteral("老师"));

  ASSERT_TRUE(QMetaObject::invokeMethod(&control, "connect", Q_RETURN_ARG(quint8, result)));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Rows(control), 3);  // the connect sequence's three notices
  EXPECT_TRUE(control.ChatWindow()->TimerActive(1001));
  ASSERT_TRUE(QMetaObject::invokeMethod(&control, "close"));
  EXPECT_EQ(Rows(control), 3);
}

TEST_F(ControlTest, ClosingTheHostWindowEndsTheApplicationWhileTheFloatingWindowIsOpen) {
  QWidget host;
  auto* control = new DodoriControl(&host);
  host.resize(460, 680);
  host.show();
  control->ChatWindow()->ToggleFloat();
  ASSERT_NE(control->ChatWindow()->Other(), nullptr);
  // As the user closing the host's window; the event loop ends once no window keeps it.
  QTimer::singleShot(0, &host, [&host] { host.close(); });
  QTimer::singleShot(3000, qApp, [] { QCoreApplication::exit(1); });
  EXPECT_EQ(QApplication::exec(), 0);
}

TEST_F(ControlTest, ConnectWithoutARoomIsRefused) {
  DodoriControl control;
  control.set_userinfo(7, 0, 1, QStringLiteral("老师"));
  EXPECT_EQ(control.connect(), 1);
  EXPECT_EQ(Rows(control), 0);
  EXPECT_FALSE(control.ChatWindow()->TimerActive(1001));
}

TEST_F(ControlTest, SendMsgWithoutAConnectionIsRefusedAndAddsNoRow) {
  DodoriControl control;
  control.set_svr_info("127.0.0.1", 9, 1001, 500);
  control.set_userinfo(7, 0, 1, QStringLiteral("老师"));
  EXPECT_EQ(control.send_msg(QStringLiteral("你好")), 0);
  EXPECT_EQ(Rows(control), 0);
}

// Enter with the focus anywhere inside the control runs the window's send
// action once; outside the control it does not.
class EnterKeyTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    outside_ = new QLineEdit(window_.get());
    control_ = new DodoriControl(window_.get());
    layout->addWidget(outside_);
    layout->addWidget(control_);
    window_->resize(480, 640);
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
  QPlainTextEdit& Box() { return *control_->ChatWindow()->InputBox(); }
  void PressEnterIn(QWidget* w, Qt::Key key = Qt::Key_Return) {
    w->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), w);
    QTest::keyClick(w, key);
  }

  std::unique_ptr<QWidget> window_;
  QLineEdit* outside_ = nullptr;
  DodoriControl* control_ = nullptr;
};

TEST_F(EnterKeyTest, InTheInputBoxSendsOnce) {
  Box().setPlainText(QStringLiteral("第一句"));
  PressEnterIn(&Box());
  // No user yet: the window shows the bare text as a notice row.
  ASSERT_EQ(Rows(*control_), 1);
  EXPECT_EQ(control_->ChatWindow()->ListAll()->RowText(0), QStringLiteral("第一句"));
  EXPECT_TRUE(Box().toPlainText().isEmpty());
}

TEST_F(EnterKeyTest, WithTheFocusElsewhereInTheControlSendsTheBox) {
  Box().setPlainText(QStringLiteral("从列表发"));
  PressEnterIn(control_->ChatWindow()->ListAll(), Qt::Key_Enter);
  ASSERT_EQ(Rows(*control_), 1);
  EXPECT_EQ(control_->ChatWindow()->ListAll()->RowText(0), QStringLiteral("从列表发"));
  EXPECT_TRUE(Box().toPlainText().isEmpty());
}

TEST_F(EnterKeyTest, OutsideTheControlOrAnotherKeySendsNothing) {
  Box().setPlainText(QStringLiteral("留着"));
  PressEnterIn(outside_);
  PressEnterIn(control_->ChatWindow()->ListAll(), Qt::Key_Space);
  EXPECT_EQ(Rows(*control_), 0);
  EXPECT_EQ(Box().toPlainText(), QStringLiteral("留着"));
}

TEST_F(EnterKeyTest, AnEmptyBoxSendsNothing) {
  PressEnterIn(&Box());
  EXPECT_EQ(Rows(*control_), 0);
}

TEST(AboutDialogTest, ShowsTheIconTheVersionAndAnOkButton) {
  AboutDialog box;
  EXPECT_EQ(box.TextLabel()->text(), QStringLiteral("dodori Control 1.0 版"));
  EXPECT_EQ(box.OkButton()->text(), QStringLiteral("确定"));
  EXPECT_FALSE(box.IconLabel()->pixmap().isNull());
  EXPECT_TRUE(box.isModal());
  box.show();
  QTest::mouseClick(box.OkButton(), Qt::LeftButton);
  EXPECT_EQ(box.result(), QDialog::Accepted);
  EXPECT_FALSE(box.isVisible());
}

// ---- process start-up ----

TEST_F(ControlTest, StartupRunsOnceAndShutdownDeletesTheLog) {
  ASSERT_TRUE(DodoriModule::Startup());
  CLog* first = g_log;
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(DodoriModule::Startup());
  EXPECT_EQ(g_log, first);
  DodoriControl control;  // its own start-up call changes nothing either
  EXPECT_EQ(g_log, first);
  DodoriModule::Shutdown();
  EXPECT_EQ(g_log, nullptr);
  DodoriModule::Shutdown();
  EXPECT_EQ(g_log, nullptr);
}

TEST_F(ControlTest, TheLogLevelSettingReachesTheLog) {
  Set("DODORI_LOG_LEVEL", "TRACE");
  {
    DodoriControl control;  // starts the module itself
    control.set_svr_info("127.0.0.1", 7000, 4242, 500);
  }
  DodoriModule::Shutdown();
  QFile log(dir_.filePath("dodori.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << "no log written";
  const QByteArray text = log.readAll();
  EXPECT_TRUE(text.contains("SetSvrInfo(userid=4242, ip=127.0.0.1, port=7000, max_connections=500)"))
      << text.constData();
}

TEST_F(ControlTest, WithoutALogLevelNothingIsLogged) {
  {
    DodoriControl control;
    control.set_svr_info("127.0.0.1", 7000, 4242, 500);
  }
  DodoriModule::Shutdown();
  QFile log(dir_.filePath("dodori.log"));
  EXPECT_TRUE(!log.exists() || log.size() == 0);
}

TEST_F(ControlTest, AMalformedSettingFailsTheStartupButTheControlStillWorks) {
  Set("DODORI_LOG_LEVEL", "loud");
  std::string error;
  EXPECT_FALSE(DodoriModule::Startup(&error));
  EXPECT_NE(error.find("log_level"), std::string::npos) << error;
  EXPECT_EQ(g_log, nullptr);
  DodoriControl control;
  EXPECT_EQ(control.connect(), 1);
  // The settings fell back to their defaults, not to the malformed values.
  EXPECT_FALSE(ModuleSettings().data_dir.empty());
}

}  // namespace
