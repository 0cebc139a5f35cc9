// The pupil's answer card in a chat window on a fake link: which "practise"
// payloads open it, what it sends and shows, refusals in the chat client's
// words; and its question's kind read from the reference statistics service,
// with a pupil's ticket, without one, and with no service at all.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

#include "AccessTicket.h"
#include "CChatDlg.h"
#include "ClassroomFixture.h"
#include "ClassroomTools.h"
#include "ExtPayload.h"
#include "FakeChatLink.h"
#include "LocalServers.h"
#include "PupilCardTools.h"
#include "StatReplies.h"

using namespace dodori;

namespace {

namespace srv = dodori::servers;
using test::FakeChatLink;

constexpr uint32_t kPupil = 2001;
constexpr uint32_t kAnchor = srv::kDemoAnchor;
const char* const kUnreachable = "http://127.0.0.1:1";

std::string Practise(int32_t id, int working) {
  return ExtPayloadWriter("practise")
      .AddInt("ID", id)
      .AddInt64("TimeSend", 1700000000)
      .AddInt("Working", working)
      .Text();
}

bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (std::chrono::steady_clock::now() < deadline) {
    QApplication::processEvents();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A pupil's (or anchor's) window on a fake link, in the room, with the classroom tools.
class PupilWindow {
public:
  PupilWindow(const Settings& settings, const std::string& statUrl, uint8_t role = 0)
      : room_(std::make_shared<FakeChatLink::State>()),
        window_(std::make_unique<CChatDlg>(settings, nullptr, nullptr, std::make_unique<FakeChatLink>(room_))) {
    InstallClassroom(*window_, statUrl);
    window_->SetSvrInfo(QStringLiteral("127.0.0.1"), 9, srv::kDemoRoomId, 100);
    window_->SetUserInfo(role == 0 ? kPupil : kAnchor, 0, role, QStringLiteral("林同学"));
    window_->Connect();
    window_->Session().OnStartTimer();
    room_->Enter();
  }
  // A payload from `sender` whose role the server relayed as `flag`.
  void Receive(const std::string& text, uint32_t sender = kAnchor, uint8_t flag = 1) {
    room_->events.push_back(FakeChatLink::Event{SUB_EXT_TEXT, text, "王老师", sender, flag});
    window_->Session().DrainEvents();
  }
  void Notice(const std::string& text) {
    room_->events.push_back(FakeChatLink::Event{0, text, "", 0, 0});
    window_->Session().DrainEvents();
  }
  PupilCardTools& Pupil() { return static_cast<ClassroomTools*>(window_->Classroom())->Pupil(); }
  QString Described() { return Pupil().Card().Describe(); }
  bool WaitOpen() {
    return WaitFor([&] { return Pupil().Card().State() == PupilCard::Phase::kOpen; });
  }
  FakeChatLink::State& Room() { return *room_; }
  ChatSession& Session() { return window_->Session(); }

private:
  std::shared_ptr<FakeChatLink::State> room_;
  std::unique_ptr<CChatDlg> window_;
};

class PupilCardDialogTest : public testing::Test {
protected:
  void SetUp() override {
    classroom_test::InitCurlOnce();
    ASSERT_TRUE(dir_.isValid());
    settings_.data_dir = (dir_.path() + "/data").toStdString();
  }
  QTemporaryDir dir_;
  Settings settings_;
};

TEST_F(PupilCardDialogTest, TheAnchorsStartIsAcknowledgedAndOpensTheCard) {
  PupilWindow w(settings_, kUnreachable);
  w.Receive(Practise(7, 1));
  ASSERT_FALSE(w.Room().texts.empty());
  EXPECT_EQ(w.Room().texts.back(), R"(<zt_chat_ext>{"Type":"practise","ID":7,"UserID":2001})");
  ASSERT_NE(w.Pupil().Dialog(), nullptr);
  EXPECT_TRUE(w.Pupil().Dialog()->isVisible());
  EXPECT_EQ(w.Pupil().Dialog()->StatusText(), QStringLiteral("正在读取题目..."));
  // A repeated start is not acknowledged again.
  w.Receive(Practise(7, 1));
  EXPECT_EQ(w.Room().texts.size(), 1u);
}

TEST_F(PupilCardDialogTest, OnlyTheRoomsRunnersOpenACardAndOnlyAtAPupil) {
  {
    PupilWindow w(settings_, kUnreachable);
    w.Receive(Practise(7, 1), 1002, 0);  // a classmate's forged start: the server says role 0
    EXPECT_EQ(w.Described(), QStringLiteral("card none"));
    EXPECT_TRUE(w.Room().texts.empty());
    EXPECT_EQ(w.Pupil().Dialog(), nullptr);
    w.Receive(Practise(8, 1), 3, 2);  // staff run the room too
    EXPECT_EQ(w.Described(), QStringLiteral("card loading"));
  }
  PupilWindow anchor(settings_, kUnreachable, 1);
  anchor.Receive(Practise(7, 1), 5, 2);
  EXPECT_EQ(anchor.Described(), QStringLiteral("card none"));
  EXPECT_TRUE(anchor.Room().texts.empty());
}

TEST_F(PupilCardDialogTest, NoServiceGivesTheFallbackAndOneAnswerGoesOut) {
  PupilWindow w(settings_, kUnreachable);
  w.Receive(Practise(7, 1));
  ASSERT_TRUE(w.WaitOpen());
  PupilCardDialog& d = *w.Pupil().Dialog();
  EXPECT_EQ(w.Described(), QStringLiteral("card 题型未知 6 options"));
  EXPECT_EQ(d.StatusText(), QString::fromUtf8(kNoQuestionKindText));
  ASSERT_NE(d.OptionButton(6), nullptr);
  EXPECT_EQ(d.OptionButton(6)->text(), QStringLiteral("F"));
  EXPECT_EQ(d.OptionButton(7), nullptr);
  EXPECT_TRUE(d.BlankBox()->isVisibleTo(&d));
  EXPECT_FALSE(d.SubmitButton()->isEnabled());

  d.OptionButton(3)->click();
  d.OptionButton(1)->click();
  EXPECT_TRUE(d.OptionButton(3)->isChecked());
  ASSERT_TRUE(d.SubmitButton()->isEnabled());
  d.SubmitButton()->click();
  EXPECT_EQ(w.Room().texts.back(),
            R"(<zt_chat_ext>{"Type":"result","ID":7,"UserID":2001,"Giveup":false,"Choice":[3,1]})");
  EXPECT_EQ(w.Described(), QStringLiteral("card answered C,A"));
  EXPECT_EQ(d.StatusText(), QStringLiteral("你的答案：C,A　已提交"));
  EXPECT_FALSE(d.SubmitButton()->isEnabled());
  EXPECT_FALSE(d.OptionButton(2)->isEnabled());
  // No second result: the teacher would count the pupil twice.
  const size_t sent = w.Room().texts.size();
  d.SubmitButton()->click();
  std::string why;
  EXPECT_FALSE(w.Pupil().AnswerChoices({2}, &why));
  EXPECT_EQ(why, "this card was answered already");
  EXPECT_FALSE(w.Pupil().AnswerGiveup(&why));
  EXPECT_EQ(w.Room().texts.size(), sent);

  // Another question's stop leaves it; this one's ends it.
  w.Receive(Practise(6, 2));
  EXPECT_EQ(w.Described(), QStringLiteral("card answered C,A"));
  w.Receive(Practise(7, 2));
  EXPECT_EQ(w.Described(), QStringLiteral("card closed"));
  EXPECT_EQ(d.StatusText(), QStringLiteral("你的答案：C,A　答题已结束"));
}

TEST_F(PupilCardDialogTest, ARefusedAnswerStaysChosenWithTheClientsWords) {
  PupilWindow w(settings_, kUnreachable);
  w.Receive(Practise(7, 1));
  ASSERT_TRUE(w.WaitOpen());
  PupilCardDialog& d = *w.Pupil().Dialog();
  w.Room().send_result = 1;
  d.OptionButton(2)->click();
  d.SubmitButton()->click();
  EXPECT_EQ(w.Described(), QStringLiteral("card 题型未知 6 options"));
  EXPECT_EQ(d.StatusText(), QStringLiteral("答案没有发出"));
  EXPECT_TRUE(d.OptionButton(2)->isChecked());
  // The client queued its reason; the drain brings it to the chat and to the card.
  w.Notice("正在重连，稍后再发消息...");
  EXPECT_EQ(d.StatusText(), QStringLiteral("答案没有发出：正在重连，稍后再发消息..."));
  // Later notices are not taken for a reason.
  w.Notice("现在可以尽情聊天了 :)");
  EXPECT_EQ(d.StatusText(), QStringLiteral("答案没有发出：正在重连，稍后再发消息..."));
  // Once the room takes it, it goes.
  w.Room().send_result = 0;
  d.SubmitButton()->click();
  EXPECT_EQ(w.Described(), QStringLiteral("card answered B"));
}

TEST_F(PupilCardDialogTest, AClosedSessionSendsNothingAndSaysSo) {
  PupilWindow w(settings_, kUnreachable);
  w.Receive(Practise(7, 1));
  ASSERT_TRUE(w.WaitOpen());
  const size_t sent = w.Room().texts.size();
  w.Session().Close();
  std::string why;
  EXPECT_FALSE(w.Pupil().AnswerBlank(QStringLiteral("北京"), &why));
  EXPECT_EQ(why, "not sent: the chat room is not connected");
  EXPECT_EQ(w.Room().texts.size(), sent);
  EXPECT_EQ(w.Pupil().Dialog()->StatusText(), QStringLiteral("答案没有发出：没有连接聊天室"));
  EXPECT_EQ(w.Pupil().Dialog()->BlankBox()->text(), QStringLiteral("北京"));
}

TEST_F(PupilCardDialogTest, ANewerQuestionReplacesTheCardAndALateReplyIsIgnored) {
  PupilWindow w(settings_, kUnreachable);
  w.Receive(Practise(7, 1));
  w.Receive(Practise(8, 1));
  EXPECT_EQ(w.Pupil().Card().QuestionId(), 8);
  // Question 7's reply comes after 8 started: it does not fill 8's card.
  QuestionInfo seven;
  seven.id = 7;
  seven.main_id = 2;
  seven.choice_num = 4;
  w.Pupil().OnQuestion(7, seven);
  EXPECT_EQ(w.Described(), QStringLiteral("card loading"));
  ASSERT_TRUE(w.WaitOpen());
  EXPECT_EQ(w.Pupil().Card().QuestionId(), 8);
}

TEST_F(PupilCardDialogTest, TheHostsAnswersCheckTheCard) {
  PupilWindow w(settings_, kUnreachable);
  std::string why;
  EXPECT_FALSE(w.Pupil().AnswerChoices({1}, &why));
  EXPECT_EQ(why, "no answer card is open");
  w.Receive(Practise(7, 1));
  QuestionInfo single;
  single.id = 7;
  single.main_id = 2;
  single.choice_num = 4;
  w.Pupil().OnQuestion(7, single);
  EXPECT_EQ(w.Described(), QStringLiteral("card 单选题 4 options"));
  EXPECT_FALSE(w.Pupil().Dialog()->BlankBox()->isVisibleTo(w.Pupil().Dialog()));
  EXPECT_FALSE(w.Pupil().AnswerChoices({1, 3}, &why));
  EXPECT_EQ(why, "this question takes one option");
  EXPECT_FALSE(w.Pupil().AnswerChoices({5}, &why));
  EXPECT_EQ(why, "no option E on this card");
  EXPECT_FALSE(w.Pupil().AnswerBlank(QStringLiteral("x"), &why));
  EXPECT_EQ(why, "this card has no fill-in box: use answer");
  // A choice made on the card is replaced by the host's.
  w.Pupil().Dialog()->OptionButton(1)->click();
  ASSERT_TRUE(w.Pupil().AnswerChoices({4}, &why)) << why;
  EXPECT_EQ(w.Room().texts.back(),
            R"(<zt_chat_ext>{"Type":"result","ID":7,"UserID":2001,"Giveup":false,"Choice":[4]})");
  EXPECT_EQ(w.Described(), QStringLiteral("card answered D"));
}

// The reference services with access tickets, and tickets of this class.
class PupilCardServiceTest : public testing::Test {
protected:
  void SetUp() override {
    classroom_test::InitCurlOnce();
    ASSERT_TRUE(dir_.isValid());
    settings_.data_dir = (dir_.path() + "/data").toStdString();
    srv::ServerOptions options = srv::LocalDefaults();
    options.log = [](const std::string&) {};
    options.run_store = false;
    key_ = srv::RandomAccessKey();
    options.access_key = key_;
    std::string error;
    ASSERT_TRUE(servers_.Start(options, &error)) << error;
    url_ = "http://127.0.0.1:" + std::to_string(servers_.stat_port());
  }
  std::string Ticket(uint32_t userid, uint8_t role, uint32_t room = srv::kDemoRoomId) const {
    srv::TicketClaims claims;
    claims.userid = userid;
    claims.room = room;
    claims.role = role;
    claims.name = "someone";
    return srv::MintTicket(key_, claims, static_cast<int64_t>(std::time(nullptr)), 3600);
  }
  // A question of sub-type `subType` created by the anchor, as its card would.
  int32_t Create(int32_t subType) {
    StatClient client(url_);
    client.SetTicket(Ticket(kAnchor, 1));
    Inbox inbox;
    client.RequestCreateQst(&inbox, static_cast<int32_t>(srv::kDemoRoomId), static_cast<int32_t>(kAnchor), subType);
    EXPECT_TRUE(WaitFor([&] { return inbox.ended; }));
    return ReadCreateQstReply(inbox.body).value_or(0);
  }
  struct Inbox : QObject {
    bool event(QEvent* e) override {
      if (e->type() == StatReplyEvent::EventType()) body += static_cast<StatReplyEvent*>(e)->Chunk().toStdString();
      else if (e->type() == StatTransferEndEvent::EventType()) ended = true;
      else return QObject::event(e);
      return true;
    }
    std::string body;
    bool ended = false;
  };

  QTemporaryDir dir_;
  Settings settings_;
  srv::LocalServers servers_;
  std::string key_;
  std::string url_;
};

TEST_F(PupilCardServiceTest, APupilsTicketReadsTheKindOfEachDefaultType) {
  const struct {
    int32_t sub;
    const char* described;
  } cases[] = {{11, "card 判断题 2 options"},
               {22, "card 单选题 3 options"},
               {34, "card 多选题 6 options"},
               {41, "card 填空题 blank"}};
  PupilWindow w(settings_, url_);
  w.Session().SetTicket(Ticket(kPupil, 0));
  for (const auto& c : cases) {
    const int32_t id = Create(c.sub);
    ASSERT_GT(id, 0) << c.sub;
    w.Receive(Practise(id, 1));
    ASSERT_TRUE(w.WaitOpen()) << c.sub;
    EXPECT_EQ(w.Described().toStdString(), c.described);
  }
}

TEST_F(PupilCardServiceTest, WithoutAGoodTicketTheCardFallsBack) {
  const int32_t id = Create(23);
  ASSERT_GT(id, 0);
  const struct {
    const char* name;
    std::string ticket;
  } cases[] = {{"no ticket", ""}, {"another class's ticket", Ticket(kPupil, 0, srv::kDemoRoomId + 1)}};
  for (const auto& c : cases) {
    PupilWindow w(settings_, url_);
    if (!c.ticket.empty()) w.Session().SetTicket(c.ticket);
    w.Receive(Practise(id, 1));
    ASSERT_TRUE(w.WaitOpen()) << c.name;
    EXPECT_EQ(w.Described(), QStringLiteral("card 题型未知 6 options")) << c.name;
    EXPECT_EQ(w.Pupil().Dialog()->StatusText(), QString::fromUtf8(kNoQuestionKindText)) << c.name;
  }
}

}  // namespace
