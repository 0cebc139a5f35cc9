// The host's send_picture and record_voice on the standard-input channel, in
// the local class: answered once the room has the announce, or with 0 and the
// reason, and never before.
#include <gtest/gtest.h>

#include <QImage>

#include "CChatDlg.h"
#include "CListBoxEx.h"
#include "MediaSender.h"
#include "ScriptChannel.h"
#include "support/LocalClassTest.h"

using namespace dodori;

namespace {

using test::LocalClassTest;
using test::WaitFor;

class MediaHostTest : public LocalClassTest {
protected:
  void StartInRoom() {
    ASSERT_NO_FATAL_FAILURE(StartClass());
    ASSERT_TRUE(WaitFor([this] { return control_->ChatWindow()->Session().InRoom(); }, 15000));
    channel_ =
        std::make_unique<ScriptChannel>(*control_, -1, [this](const std::string& line) { answers_.push_back(line); });
  }
  // One input line, then its answer (waiting up to 15 s for it).
  std::string Answer(const std::string& line) {
    answers_.clear();
    channel_->HandleLine({line, false});
    WaitFor([this] { return !answers_.empty(); }, 15000);
    return answers_.empty() ? std::string("no answer") : answers_.front();
  }

  std::unique_ptr<ScriptChannel> channel_;
  std::vector<std::string> answers_;
};

TEST_F(MediaHostTest, SendPictureAnswersOnceTheRoomHasTheAnnounce) {
  ASSERT_NO_FATAL_FAILURE(StartInRoom());
  QImage image(800, 600, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  const QString path = dir_.filePath(QStringLiteral("作业 1.png"));
  ASSERT_TRUE(image.save(path, "PNG"));

  channel_->HandleLine({"send_picture " + path.toStdString(), false});
  EXPECT_TRUE(answers_.empty());  // not before the upload and the announce
  ASSERT_TRUE(WaitFor([this] { return !answers_.empty(); }, 15000));
  EXPECT_EQ(answers_, std::vector<std::string>{"send_picture -> 1"});
  const CListBoxEx* list = control_->ChatWindow()->ListAll();
  const MsgItemPtr own = list->RowItem(list->Count() - 1);
  EXPECT_EQ(own->kind, ItemPicture);
  EXPECT_EQ(QSize(own->width, own->height), QSize(800, 600));
  EXPECT_EQ(own->sender_id, LocalClass::AnchorId());

  EXPECT_EQ(Answer("send_picture " + dir_.filePath(QStringLiteral("missing.png")).toStdString()), "send_picture -> 0");
}

TEST_F(MediaHostTest, RecordVoiceWithoutAMicrophoneAnswersZero) {
  qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
  ASSERT_NO_FATAL_FAILURE(StartInRoom());
  EXPECT_EQ(Answer("record_voice 1"), "record_voice -> 0");
  EXPECT_FALSE(control_->ChatWindow()->Session().Media().Recording());
  qunsetenv("PULSE_SERVER");
}

}  // namespace
