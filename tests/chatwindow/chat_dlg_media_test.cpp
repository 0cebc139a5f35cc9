// The windows' picture and voice controls: "发图" and "按住说话" beside "发送" in
// both windows, a pasted or dropped picture reaching another member's window
// through the real servers, and the hold-to-talk gestures.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "ChatLayout.h"
#include "HoldToTalkButton.h"
#include "MediaSender.h"
#include "RowStore.h"
#include "chat_dlg_fixture.h"

using namespace chat_dlg_test;

namespace {

QRect Placed(const CChatDlg& w, int id) { return w.Control(id)->geometry(); }

TEST_F(OfflineChatDlgTest, ThePictureAndVoiceButtonsStandBesideSendInBothWindows) {
  auto w = Window();
  w->show();
  w->ToggleFloat();
  ASSERT_NE(w->Other(), nullptr);
  for (CChatDlg* window : {w.get(), w->Other()}) {
    SCOPED_TRACE(window->IsMain() ? "main" : "floating");
    const QRect send = Placed(*window, ChatId::kSend);
    const QRect picture = Placed(*window, ChatId::kSendPicture);
    const QRect talk = Placed(*window, ChatId::kHoldToTalk);
    EXPECT_TRUE(Shown(*window, ChatId::kSendPicture));
    EXPECT_TRUE(Shown(*window, ChatId::kHoldToTalk));
    EXPECT_EQ(static_cast<QPushButton*>(window->Control(ChatId::kSendPicture))->text(), QStringLiteral("发图"));
    EXPECT_EQ(static_cast<QPushButton*>(window->Control(ChatId::kHoldToTalk))->text(), QStringLiteral("按住说话"));
    // One column beside the input box: above and below "发送", overlapping neither it nor the box.
    EXPECT_LE(picture.bottom(), send.top());
    EXPECT_GE(talk.top(), send.bottom());
    EXPECT_GT(picture.left(), Placed(*window, ChatId::kInput).right());
    EXPECT_GT(talk.left(), Placed(*window, ChatId::kInput).right());
    EXPECT_LE(talk.bottom(), Placed(*window, ChatId::kInput).bottom());
    // The four characters fit their button.
    auto* button = window->Control(ChatId::kHoldToTalk);
    EXPECT_LE(button->fontMetrics().horizontalAdvance(HoldToTalkButton::IdleText()), talk.width() - 4);
  }
}

TEST_F(OfflineChatDlgTest, HoldingStartsReleasingSendsAndLeavingTheButtonCancels) {
  HoldToTalkButton button;
  button.resize(60, 24);
  QSignalSpy started(&button, &HoldToTalkButton::Started);
  QSignalSpy released(&button, &HoldToTalkButton::Released);
  QSignalSpy cancelled(&button, &HoldToTalkButton::Cancelled);
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(30, 12));
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(30, 12));
  EXPECT_EQ(started.size(), 1);
  EXPECT_EQ(released.size(), 1);
  EXPECT_EQ(cancelled.size(), 0);

  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(30, 12));
  QMouseEvent away(QEvent::MouseMove, QPointF(30, -40), QPointF(30, -40), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(&button, &away);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(30, -40));
  EXPECT_EQ(started.size(), 2);
  EXPECT_EQ(cancelled.size(), 1);
  EXPECT_EQ(released.size(), 1);  // the release after leaving sends nothing

  button.ShowRecording(true, 127);
  EXPECT_EQ(button.text(), QStringLiteral("12秒"));
  button.ShowRecording(false);
  EXPECT_EQ(button.text(), QStringLiteral("按住说话"));
}

TEST_F(OfflineChatDlgTest, TheRoomsAudioBanRefusesAtThePressInTheClientsWords) {
  auto room = std::make_shared<test::FakeChatLink::State>();
  auto w = Window(room);
  w->SetSvrInfo(QStringLiteral("127.0.0.1"), 1, 1001, 100);
  w->SetUserInfo(kViewerId, 0, 0, QStringLiteral("小明"));
  w->State().SetSwitch(RoomSwitch::kForbidAudio, true);
  auto* talk = static_cast<HoldToTalkButton*>(w->Control(ChatId::kHoldToTalk));
  QTest::mousePress(talk, Qt::LeftButton, {}, talk->rect().center());
  QTest::mouseRelease(talk, Qt::LeftButton, {}, talk->rect().center());
  EXPECT_EQ(w->ListAll()->RowText(w->ListAll()->Count() - 1), QStringLiteral("主播禁止了本聊天室发音频..."));
  EXPECT_FALSE(w->Session().Media().Recording());
  EXPECT_EQ(talk->text(), QStringLiteral("按住说话"));
  EXPECT_TRUE(room->texts.empty());
}

class ChatDlgMediaTest : public ChatDlgTest {
protected:
  void SetUp() override {
    ChatDlgTest::SetUp();
    settings_.store_upload_key = servers_.store_upload_key();
    pupil_ = Window();
    anchor_ = Window();
    Join(*anchor_, kAnchorId, 1, QStringLiteral("王老师"));
    Join(*pupil_, kViewerId, 0, QStringLiteral("小明"));
    // The demo room forbids pictures: its anchor allows them.
    if (pupil_->State().Switch(RoomSwitch::kForbidPicture)) {
      static_cast<QCheckBox*>(anchor_->Control(ChatId::kForbidPicture))->click();
      ASSERT_TRUE(DrainUntil({anchor_.get(), pupil_.get()},
                             [&] { return !pupil_->State().Switch(RoomSwitch::kForbidPicture); }));
    }
  }

  // Waits for the pupil's send, then for the anchor's list to show a picture of `size`.
  void ExpectPictureArrives(QSignalSpy& sent, QSize size) {
    if (sent.isEmpty()) {
      ASSERT_TRUE(sent.wait(10000));
    }
    ASSERT_TRUE(sent.last().at(0).toBool()) << sent.last().at(1).toString().toStdString();
    const CListBoxEx* list = anchor_->ListAll();
    ASSERT_TRUE(DrainUntil({anchor_.get(), pupil_.get()}, [&] {
      const MsgItemPtr item = list->RowItem(list->Count() - 1);
      return item && item->kind == ItemPicture;
    }));
    const MsgItemPtr item = list->RowItem(list->Count() - 1);
    EXPECT_EQ(QSize(item->width, item->height), size);
    EXPECT_EQ(item->sender_name, "小明");
    // The pupil's own row, as the user's.
    const MsgItemPtr own = pupil_->ListAll()->RowItem(pupil_->ListAll()->Count() - 1);
    EXPECT_EQ(own->kind, ItemPicture);
    EXPECT_EQ(own->sender_id, kViewerId);
  }

  std::unique_ptr<CChatDlg> pupil_;
  std::unique_ptr<CChatDlg> anchor_;
};

TEST_F(ChatDlgMediaTest, APastedImageReachesAnotherMembersWindow) {
  QImage image(300, 200, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QApplication::clipboard()->setImage(image);
  QSignalSpy sent(&pupil_->Session().Media(), &MediaSender::Sent);
  pupil_->InputBox()->setFocus();
  QTest::keyClick(pupil_->InputBox(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(pupil_->InputBox()->Text().isEmpty());  // sent, not typed
  ExpectPictureArrives(sent, QSize(300, 200));
}

TEST_F(ChatDlgMediaTest, AFileDroppedOnTheListIsSent) {
  QImage image(120, 90, QImage::Format_RGB32);
  image.fill(Qt::red);
  const QString path = dir_.filePath(QStringLiteral("dropped.jpg"));
  ASSERT_TRUE(image.save(path, "JPEG"));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  QWidget* target = pupil_->ListAll()->viewport();
  QSignalSpy sent(&pupil_->Session().Media(), &MediaSender::Sent);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(target, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(target, &drop);
  ExpectPictureArrives(sent, QSize(120, 90));
}

TEST_F(ChatDlgMediaTest, TheSendPictureButtonSendsTheChosenFileAndTextIsStillPastedAsText) {
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(Qt::blue);
  const QString path = dir_.filePath(QStringLiteral("chosen.png"));
  ASSERT_TRUE(image.save(path, "PNG"));
  pupil_->SetPictureChooser([path](QWidget*) { return path; });
  QSignalSpy sent(&pupil_->Session().Media(), &MediaSender::Sent);
  static_cast<QPushButton*>(pupil_->Control(ChatId::kSendPicture))->click();
  ExpectPictureArrives(sent, QSize(64, 48));

  QApplication::clipboard()->setText(QStringLiteral("第二题"));
  QTest::keyClick(pupil_->InputBox(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(pupil_->InputBox()->Text(), QStringLiteral("第二题"));
}

}  // namespace
