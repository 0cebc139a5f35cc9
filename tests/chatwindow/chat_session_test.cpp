// The chat session without a window or a server: its send route, the room's
// switches it keeps, and what it makes of drained events, on a fake link.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "ChatSession.h"
#include "FakeChatLink.h"
#include "RowStore.h"
#include "Wire.h"

using namespace dodori;
using test::FakeChatLink;

namespace {

constexpr uint32_t kRoom = 1001;
constexpr uint32_t kPupil = 7;

// room_ is shared with the fake link. The test keeps its pointer after the link has moved into the
// session, sets there what the link will answer and reads there what was sent.
class ChatSessionTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    settings_.data_dir = (dir_.path() + "/data").toStdString();
    session_ =
        std::make_unique<ChatSession>(settings_, QApplication::font(), nullptr, std::make_unique<FakeChatLink>(room_));
  }

  // Configured and started: the drain runs.
  void Start(uint32_t userid = kPupil, uint32_t broadcast_role = 0) {
    session_->SetSvrInfo(QStringLiteral("127.0.0.1"), 1, kRoom, 100);
    session_->SetUserInfo(userid, 0, broadcast_role, QStringLiteral("小明"));
    // An ASSERT that fails in here ends Start, not the test that called it.
    ASSERT_EQ(session_->Connect(), 0);
    // Called by hand in place of waiting for the timer.
    session_->OnStartTimer();
    ASSERT_TRUE(session_->TimerActive(ChatTimer::kDrain));
  }

  // Tests take this count after Start and compare with it later, so rows added by starting do not
  // matter.
  int Rows() const { return session_->State().AllRows()->Count(); }

  QTemporaryDir dir_;
  Settings settings_;
  std::shared_ptr<FakeChatLink::State> room_ = std::make_shared<FakeChatLink::State>();
  // Declared last and so destroyed first, while the directory, the settings and the room state
  // still exist.
  std::unique_ptr<ChatSession> session_;
};

TEST_F(ChatSessionTest, APayloadSaysWhatBecameOfItAndNeverAddsARow) {
  const std::string card = R"(<zt_chat_ext>{"Type":"result","ID":3,"UserID":7,"Choice":[1]})";
  // Not configured: the client decides, and refuses.
  room_->send_result = -1;
  EXPECT_EQ(session_->SendPayload(card), SendResult::kRefused);

  Start();
  const int notices = Rows();
  room_->send_result = 0;
  room_->entering = true;
  EXPECT_EQ(session_->SendPayload(card), SendResult::kConnecting);
  // While the room is being entered, the text is not handed to the link; one notice is counted
  // instead.
  EXPECT_EQ(room_->entering_notices, 1);
  EXPECT_EQ(room_->texts.size(), 1u);  // the refused one only

  room_->Enter();
  EXPECT_EQ(session_->SendPayload(card), SendResult::kSent);
  room_->send_result = -1;
  EXPECT_EQ(session_->SendPayload(card), SendResult::kRefused);

  session_->Close();
  EXPECT_EQ(session_->SendPayload(card), SendResult::kStopped);
  // A card's stop is tried whatever the route says.
  EXPECT_EQ(session_->SendPayloadToClient(card), SendResult::kRefused);
  // Refused before the start, sent, refused, and the stop after Close make four. The connecting
  // and the stopped call left nothing here.
  EXPECT_EQ(room_->texts.size(), 4u);
  EXPECT_EQ(Rows(), notices);
}

// SendTyped returns true for a refused text too, so its result cannot stand for a sent one; the
// new row does.
TEST_F(ChatSessionTest, ATypedTextIsShownAsOwnOnlyOnceItWentOut) {
  Start();
  const int notices = Rows();
  room_->entering = true;
  EXPECT_FALSE(session_->SendTyped(QStringLiteral("早")));  // stays in the box
  room_->Enter();
  room_->send_result = -1;
  EXPECT_TRUE(session_->SendTyped(QStringLiteral("早")));  // gone from the box, refused by the client
  EXPECT_EQ(Rows(), notices);
  room_->send_result = 0;
  EXPECT_TRUE(session_->SendTyped(QStringLiteral("早上好")));
  ASSERT_EQ(Rows(), notices + 1);
  // Rows count from 0, so the earlier count is the index of the new row. The row carries the name
  // in front, while the link got the bare text.
  EXPECT_EQ(session_->State().AllRows()->At(notices).text, QStringLiteral("[小明]:早上好"));
  EXPECT_EQ(room_->texts.back(), "早上好");
}

TEST_F(ChatSessionTest, MuteAllIsSentOnceInTheRoomAndTakenBackOtherwise) {
  QSignalSpy changed(&session_->State(), &ChatRoomState::SwitchChanged);
  Start(1, 1);
  room_->Enter();
  room_->in_room = false;
  EXPECT_EQ(session_->Admin().SetMuteAll(true), MuteAllResult::kNotInRoom);
  EXPECT_FALSE(session_->State().Switches().mute_all);
  // The spy has been counting since before Start, hence a lower bound. A view that saw the switch
  // go on must also hear that it went back, so the last signal has to name mute-all.
  ASSERT_GE(changed.count(), 2);
  EXPECT_EQ(changed.last().at(0).value<RoomSwitch>(), RoomSwitch::kMuteAll);

  room_->Enter();
  EXPECT_EQ(session_->Admin().ToggleMuteAll(), MuteAllResult::kSent);
  EXPECT_TRUE(session_->State().Switches().mute_all);
  EXPECT_TRUE(session_->TimerActive(ChatTimer::kMuteAllLock));
  EXPECT_EQ(session_->Admin().ToggleMuteAll(), MuteAllResult::kIgnored);  // locked: F11 does nothing
  EXPECT_EQ(session_->Admin().SetMuteAll(false), MuteAllResult::kLocked);
  EXPECT_TRUE(session_->State().Switches().mute_all);
  // One entry: the try outside the room and the two during the lock did not reach the link.
  EXPECT_EQ(room_->mutes, (std::vector<FakeChatLink::Mute>{{1, 0, ""}}));
  // Ends the lock without waiting for its timer.
  session_->OnMuteAllLockTimer();
  EXPECT_EQ(session_->Admin().SetMuteAll(false), MuteAllResult::kSent);
  EXPECT_EQ(room_->mutes.back(), (FakeChatLink::Mute{0, 0, ""}));
}

TEST_F(ChatSessionTest, TheDrainTurnsEventsIntoRowsSwitchesAndAnswers) {
  Start(1, 1);
  room_->Enter();
  const int notices = Rows();
  room_->Deliver(SUB_TEXT, "大家好", "小红", 9);
  // 1024 + 256 + 2 = 1282: three bits are set, and three switches are on below.
  room_->Deliver(SUB_PERMISSION, R"(<zt_chat_cfg>{"all":1282})");  // bits 1, 8 and 10
  room_->Deliver(SUB_EXT_TEXT, R"(<zt_chat_ext>{"Type":"practise","ID":5,"UserID":9,"TimeSend":1,"Working":1})", "小红",
                 9);
  // Same question 5 and user 9 as the practise event before it, so the choice lands in that record
  // and there is one answer, not two.
  room_->Deliver(SUB_EXT_TEXT, R"(<zt_chat_ext>{"Type":"result","ID":5,"UserID":9,"Choice":[2]})", "小红", 9);
  session_->DrainEvents();
  EXPECT_TRUE(room_->events.empty());

  // Four events but one row: the switches and the two answer payloads add nothing to the list.
  ASSERT_EQ(Rows(), notices + 1);
  EXPECT_EQ(session_->State().AllRows()->At(notices).text, QStringLiteral("[小红]:大家好"));
  const RoomSwitches& s = session_->State().Switches();
  EXPECT_TRUE(s.forbid_picture);
  EXPECT_FALSE(s.forbid_audio);
  EXPECT_TRUE(s.invisible_picture);
  EXPECT_TRUE(s.invisible_audio);
  EXPECT_FALSE(s.invisible_text);
  EXPECT_FALSE(s.mute_all);
  ASSERT_EQ(session_->Answers().size(), 1u);
  EXPECT_EQ(session_->Answers()[0].qst_id, 5);
  EXPECT_EQ(session_->Answers()[0].user_id, 9);
  EXPECT_EQ(session_->Answers()[0].choices, std::vector<int32_t>{2});
}

}  // namespace
