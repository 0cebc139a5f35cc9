// Every scripting call of the chat window writes one trace line "file:line message".
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "CChatDlg.h"
#include "Prompt.h"
#include "log.h"

using namespace dodori;

namespace {

constexpr int kTraceLevel = 0;  // log4cplus TRACE_LOG_LEVEL

// Gives each test its own log file by putting a fresh CLog into the global g_log, where the
// window's trace calls find it. Messages then reads the file back.
class ChatDlgTrace : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    log_ = std::make_unique<CLog>(dir_.path().toStdString());
    log_->SetLevel(kTraceLevel);
    previous_ = g_log;
    g_log = log_.get();
    settings_.data_dir = (dir_.path() + "/data").toStdString();
  }
  // Must happen before log_ is destroyed along with the fixture, or g_log would point to a dead
  // object.
  void TearDown() override { g_log = previous_; }

  // The messages of the trace lines written so far, each checked to name this window's file.
  QStringList Messages() {
    QFile file(dir_.path() + "/dodori.log");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList out;
    // The pattern is not tied to the start of the line, so whatever the log writes before TRACE is
    // ignored. "TRACE ChatDlg.cpp:42 Close()" gives "42" and "Close()".
    static const QRegularExpression line(QStringLiteral(R"(TRACE ChatDlg\.cpp:(\d+) (.*)$)"));
    for (const QString& text : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
      const QRegularExpressionMatch m = line.match(text);
      if (!m.hasMatch()) {
        // Any other line in the file fails the test, so a call cannot add extra output unnoticed.
        ADD_FAILURE() << "not a trace line of the window: " << text.toStdString();
        continue;
      }
      EXPECT_GT(m.captured(1).toInt(), 0);
      out << m.captured(2);
    }
    return out;
  }

  // Declared before log_, so the log is destroyed first and the folder is removed after it.
  QTemporaryDir dir_;
  std::unique_ptr<CLog> log_;
  CLog* previous_ = nullptr;
  Settings settings_;
  RecordingPrompt prompt_;
};

TEST_F(ChatDlgTrace, EachScriptingCallWritesItsLine) {
  CChatDlg w(settings_, nullptr);
  w.SetSvrInfo(QStringLiteral("127.0.0.1"), 65535, 1001, -1);
  // user_role keeps its low 16 bits, broadcast_role its low byte.
  w.SetUserInfo(4000000000u, 0x12345, 0x101, QStringLiteral("老师"));
  // The last value is the largest 32-bit unsigned number; printed as signed it would come out as
  // -1.
  w.SetSchedule(1, 2, 3, 4, 5, 4294967295u);
  w.ResetSchedule(10, 20, 30, 40, 50, 60);
  w.Connect();
  // The "%s" must reach the log unchanged, which shows that the text is not used as a format.
  w.SendMsg(QStringLiteral("你好 %s"));
  w.Close();

  // One line for each call, in call order. The role 0x12345 becomes 0x2345, which is 9029, and
  // 0x101 becomes 1.
  EXPECT_EQ(Messages(),
            (QStringList{
                QStringLiteral("SetSvrInfo(userid=1001, ip=127.0.0.1, port=65535, max_connections=-1)"),
                QStringLiteral("SetUserInfo(nickname=老师, userid=4000000000, user_role=9029, broadcast_role=1)"),
                QStringLiteral("SetSchedule(broadcast_begin=1, broadcast_end=2, viewer_enter=3, anchor_enter=4, "
                               "close_chatroom=5, adjust=4294967295)"),
                QStringLiteral("ResetSchedule(broadcast_begin=10, broadcast_end=20, viewer_enter=30, "
                               "anchor_enter=40, close_chatroom=50, adjust=60)"),
                QStringLiteral("Connect()"),
                QStringLiteral("SendMsg : 你好 %s"),
                QStringLiteral("Close()"),
            }));
}

TEST_F(ChatDlgTrace, CentreAddressIsCutTo127Bytes) {
  CChatDlg w(settings_, nullptr);
  const QString ip = QString(200, QChar('a'));
  w.SetSvrInfo(ip, 7000, 5, 10);
  EXPECT_EQ(std::string(w.Connection().Centre().CentreHost()), std::string(127, 'a'));
  const QStringList messages = Messages();
  ASSERT_EQ(messages.size(), 1);
  // The trace shows the shortened address, the same 127 characters that the connection holds, and
  // not the 200 passed in.
  EXPECT_EQ(messages[0],
            QStringLiteral("SetSvrInfo(userid=5, ip=%1, port=7000, max_connections=10)").arg(QString(127, 'a')));
}

}  // namespace
