// The answer card: opening, type buttons, the question created by the reference
// statistics service, the countdown, start and stop sent to the room, the rate
// limit and the close command. Timers are called directly.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

#include "ClassroomFixture.h"
#include "ClassroomScript.h"
#include "StatReplies.h"
#include "StatService.h"

using namespace dodori;

namespace classroom_test {
namespace {

// Drives the answer card of the anchor's window, from its type buttons to the stop that reaches
// the room. The tests of a running card go through JoinClass, Open and Create in that order, since
// each step relies on what the one before it set up: the types, then the dialog, then a question
// id. Countdown and rate limit move only when a test calls their handler, while service replies
// and room messages arrive inside Settle or WaitFor. A second window, joined as a viewer, shows
// what really went out. The last test works without windows and compares the creation request byte
// for byte.
const QString kNoCardYet = QStringLiteral("答题统计：还未发送答题卡，无统计信息");
const QString kNoAnswersYet = QStringLiteral("答题统计：无统计信息，可能还未有人答题或没有人在观看直播");
const QString kNotSent = QStringLiteral("答题卡没有发送成功，请重试或检查网络！");
const QString kTooOften =
    QStringLiteral("答题卡的发送频率过于频繁，请稍后点击“开始答题”按钮，所选答题卡类型将重新发送！");

// Three main types; the single choice has only two sub-types.
const char* kThreeTypes = R"({"result":0,"data":[
  {"type_id":1,"type_name":"对错","sub_type":[{"type_id":11,"main_id":1,"type_name":"判断","choice_num":2}]},
  {"type_id":2,"type_name":"选一","sub_type":[{"type_id":21,"main_id":2,"type_name":"A/B","choice_num":2},
                                               {"type_id":22,"main_id":2,"type_name":"A/B/C","choice_num":3}]},
  {"type_id":3,"type_name":"选多","sub_type":[{"type_id":31,"main_id":3,"type_name":"三","choice_num":3},
                                               {"type_id":32,"main_id":3,"type_name":"四","choice_num":4},
                                               {"type_id":33,"main_id":3,"type_name":"五","choice_num":5}]}]})";

// isVisibleTo tells whether the control would show once the dialog does, so the answer does not
// depend on the dialog itself being on screen.
bool Shown(const CDlgQuesion& d, int id) { return d.Control(id)->isVisibleTo(&d); }
// The cast is unchecked, so id has to name a push button.
QPushButton* Button(const CChatDlg& w, int id) { return static_cast<QPushButton*>(w.Control(id)); }

class AnswerCardTest : public ClassroomTest {
protected:
  // The anchor in the room with the service's types loaded, and a viewer that sees what the card sends.
  void JoinClass() {
    anchor_ = Window();
    viewer_ = Window();
    Join(*anchor_, kAnchorId, 1, QStringLiteral("王老师"));
    Join(*viewer_, 400, 0, QStringLiteral("小明"));
    ASSERT_TRUE(Settle(*anchor_));
    ASSERT_EQ(Tools(*anchor_).StateOf(*anchor_).mainTypes.size(), 4u);
  }
  CDlgQuesion& Open() {
    Button(*anchor_, ChatId::kQuestion)->click();
    CDlgQuesion* d = Tools(*anchor_).Dialog();
    EXPECT_NE(d, nullptr);
    return *d;
  }
  // Sends the card and waits for the service's question id and the countdown.
  void Create(CDlgQuesion& d) {
    static_cast<QPushButton*>(d.Control(QuestionId::kSend))->click();
    ASSERT_TRUE(WaitFor({anchor_.get()}, [&] { return d.TimerActive(QuestionTimer::kCountdown); }));
  }
  // Connects the anchor again, until its texts reach the viewer (the client
  // still says it is in the room until the new connection is made).
  void Rejoin() {
    anchor_->Close();
    Join(*anchor_, kAnchorId, 1, QStringLiteral("王老师"));
    bool sent = false;
    ASSERT_TRUE(WaitFor({anchor_.get(), viewer_.get()}, [&] {
      if (!sent) sent = anchor_->SendMsg(QStringLiteral("回来了"));
      return sent && HasRow(viewer_->ListAll(), QStringLiteral("[王老师]:回来了"));
    }));
  }
  // The practise payloads the viewer has received.
  size_t ViewerPractises() {
    WaitFor({viewer_.get()}, [] { return false; });
    return viewer_->Session().Answers().size();
  }
  bool ViewerGets(size_t n) {
    return WaitFor({viewer_.get(), anchor_.get()}, [&] { return viewer_->Session().Answers().size() >= n; });
  }

  std::unique_ptr<CChatDlg> anchor_, viewer_;
};

TEST_F(AnswerCardTest, OpensWithTheServiceTypes) {
  JoinClass();
  CDlgQuesion& d = Open();
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.windowTitle(), QStringLiteral("练习"));
  EXPECT_FALSE(Button(*anchor_, ChatId::kQuestion)->isEnabled());
  EXPECT_EQ(static_cast<QPushButton*>(d.Control(QuestionId::kMultiple))->text(), QStringLiteral("多选题"));
  EXPECT_FALSE(Shown(d, QuestionId::kList));
  // True/false: its one sub-type, checked.
  EXPECT_EQ(d.SelMainTypeId(), 1);
  EXPECT_EQ(d.SelSubTypeId(), 11);
  EXPECT_TRUE(Shown(d, QuestionId::kSubTypes[0]));
  EXPECT_FALSE(Shown(d, QuestionId::kSubTypes[1]));
  // Single choice: the third sub-type is the default.
  d.OnMainTypeClicked(1);
  EXPECT_EQ(d.SelSubTypeId(), 23);
  auto* third = static_cast<QRadioButton*>(d.Control(QuestionId::kSubTypes[2]));
  EXPECT_TRUE(third->isChecked());
  EXPECT_EQ(third->text(), QStringLiteral("四选一"));
  d.OnSubTypeClicked(0);
  EXPECT_EQ(d.SelSubTypeId(), 21);
  EXPECT_TRUE(static_cast<QRadioButton*>(d.Control(QuestionId::kSubTypes[0]))->isChecked());
  EXPECT_FALSE(third->isChecked());
  d.OnSubTypeClicked(5);  // no sub-type there
  EXPECT_EQ(d.SelSubTypeId(), 21);
  // The mark sits centred under the clicked button.
  const QWidget* mark = d.Control(QuestionId::kMark);
  const QWidget* single = d.Control(QuestionId::kSingle);
  EXPECT_NEAR(mark->geometry().center().x(), single->geometry().center().x(), 1);
  EXPECT_EQ(d.StatsText(), kNoCardYet);
}

TEST_F(AnswerCardTest, ThreeMainTypesAndTwoSingleChoiceSubTypes) {
  anchor_ = Window();
  ClassroomTools& tools = Tools(*anchor_);
  // The window has not joined, so this handmade reply is the only source of its types.
  Deliver(*anchor_, kReplyQstTypes, kThreeTypes);
  tools.OnQuestionClicked(*anchor_);
  ASSERT_NE(tools.Dialog(), nullptr);
  CDlgQuesion& d = *tools.Dialog();
  // Three main types fill the first three buttons; the fill-in button is the fourth and has no
  // type behind it.
  EXPECT_FALSE(Shown(d, QuestionId::kFillIn));
  d.OnMainTypeClicked(3);
  // Valid indexes are 0 to 2, so 3 is ignored and the first type stays selected.
  EXPECT_EQ(d.SelMainIndex(), 0);
  d.OnMainTypeClicked(2);
  // Index 2 is the type with sub-types 31, 32 and 33; the default is again the third of them.
  EXPECT_EQ(d.SelSubTypeId(), 33);
  // Two sub-types: none is marked and the choice of the previous main type stays.
  d.OnMainTypeClicked(1);
  EXPECT_EQ(d.SelSubTypeId(), 33);
  for (int id : QuestionId::kSubTypes) EXPECT_FALSE(static_cast<QRadioButton*>(d.Control(id))->isChecked());
  EXPECT_TRUE(Shown(d, QuestionId::kSubTypes[1]));
  EXPECT_FALSE(Shown(d, QuestionId::kSubTypes[2]));
}

TEST_F(AnswerCardTest, TheFloatingCopyLoadsItsOwnTypesAndOpensTheMainWindowsCard) {
  anchor_ = Window();
  anchor_->ToggleFloat();
  CChatDlg* copy = anchor_->Other();
  ASSERT_NE(copy, nullptr);
  ClassroomTools& tools = Tools(*anchor_);
  tools.OnQuestionClicked(*copy);
  // Types and the waiting flag are kept per window: only the one that was clicked waits for the
  // reply.
  EXPECT_TRUE(tools.StateOf(*copy).openCardPending);
  EXPECT_FALSE(tools.StateOf(*anchor_).openCardPending);
  ASSERT_TRUE(Settle(*anchor_));  // the service's types, to the copy
  EXPECT_EQ(tools.StateOf(*copy).mainTypes.size(), 4u);
  ASSERT_NE(tools.Dialog(), nullptr);
  // The card reads the main window's lists, still empty: no type buttons.
  for (int id : QuestionId::kMainTypes) EXPECT_FALSE(Shown(*tools.Dialog(), id));
  // Both windows share the one dialog, so opening it from either disables the button in both, and
  // closing it enables both again.
  for (CChatDlg* w : {anchor_.get(), copy}) EXPECT_FALSE(Button(*w, ChatId::kQuestion)->isEnabled());
  tools.Dialog()->close();
  for (CChatDlg* w : {anchor_.get(), copy}) EXPECT_TRUE(Button(*w, ChatId::kQuestion)->isEnabled());
}

TEST_F(AnswerCardTest, OpeningWaitsForTheTypesAndAnEmptyListEndsWithAMessage) {
  anchor_ = Window();
  ClassroomTools& tools = Tools(*anchor_);
  tools.OnQuestionClicked(*anchor_);
  EXPECT_TRUE(tools.StateOf(*anchor_).openCardPending);
  ASSERT_TRUE(Settle(*anchor_));
  ASSERT_NE(tools.Dialog(), nullptr);  // the service's reply opened it
  tools.Dialog()->close();

  // A fresh state drops the loaded types, so the next click has to ask the service again.
  tools.StateOf(*anchor_) = ClassroomWindowState();
  tools.OnQuestionClicked(*anchor_);
  ASSERT_TRUE(Settle(*anchor_));  // the real reply first, then an empty one
  // Clears the types the real reply brought in and sets the flag by hand, so that the empty list
  // below is the reply the card is waiting for.
  tools.StateOf(*anchor_) = ClassroomWindowState();
  tools.StateOf(*anchor_).openCardPending = true;
  Deliver(*anchor_, kReplyQstTypes, R"({"result":0,"data":[]})");
  EXPECT_FALSE(tools.StateOf(*anchor_).openCardPending);
  // An empty list must not cause another request, or a service without types would be asked over
  // and over.
  EXPECT_EQ(tools.Client().Pending(), 0);  // no new request
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_EQ(prompt_.shown[0].text, QStringLiteral("未获得题目类型，无法进行答题互动！"));
  // A failure while nobody waits says nothing.
  Deliver(*anchor_, kReplyQstTypes, R"({"result":1})");
  // The empty list has cleared openCardPending, so the failed reply finds nobody waiting and the
  // count stays at 1.
  EXPECT_EQ(prompt_.shown.size(), 1u);
}

TEST_F(AnswerCardTest, CountdownStartStopAndTheRateLimit) {
  JoinClass();
  CDlgQuesion& d = Open();
  d.OnMainTypeClicked(1);
  Create(d);
  const int32_t first = d.QstId();
  EXPECT_GT(first, 0);
  EXPECT_EQ(d.SendButtonText(), QStringLiteral("3秒后开始"));
  EXPECT_FALSE(d.Control(QuestionId::kSend)->isEnabled());
  EXPECT_FALSE(d.Control(QuestionId::kSingle)->isEnabled());
  d.OnCountdownTimer();
  EXPECT_EQ(d.SendButtonText(), QStringLiteral("发送中2秒"));
  d.OnCountdownTimer();
  EXPECT_EQ(d.SendButtonText(), QStringLiteral("发送中1秒"));
  d.OnCountdownTimer();
  EXPECT_EQ(d.State(), CDlgQuesion::CardRunning);
  EXPECT_EQ(d.SendButtonText(), QStringLiteral("停止答题"));
  EXPECT_FALSE(d.TimerActive(QuestionTimer::kCountdown));
  EXPECT_TRUE(d.TimerActive(QuestionTimer::kRateLimit));
  EXPECT_EQ(d.StatsText(), kNoAnswersYet);
  ASSERT_TRUE(ViewerGets(1));
  EXPECT_EQ(viewer_->Session().Answers()[0].qst_id, first);

  static_cast<QPushButton*>(d.Control(QuestionId::kSend))->click();  // stop
  EXPECT_EQ(d.State(), CDlgQuesion::CardIdle);
  EXPECT_EQ(d.SendButtonText(), QStringLiteral("发送答题卡"));
  EXPECT_TRUE(d.Control(QuestionId::kSingle)->isEnabled());
  // Nobody answered: the results say so, and stay.
  EXPECT_EQ(d.StatsText(), QStringLiteral("答题已结束\r\n已答题：0人 | 未答题：0人\r\n\r\n"));
  ASSERT_TRUE(ViewerGets(2));

  // The next question within 10 seconds of the last start: its start is refused.
  Create(d);
  EXPECT_NE(d.QstId(), first);
  for (int i = 0; i < 3; ++i) d.OnCountdownTimer();
  EXPECT_EQ(d.State(), CDlgQuesion::CardReady);
  EXPECT_EQ(d.SendButtonText(), QStringLiteral("开始答题"));
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_EQ(prompt_.shown[0].text, kTooOften);
  d.OnRateLimitTimer();
  static_cast<QPushButton*>(d.Control(QuestionId::kSend))->click();
  EXPECT_EQ(d.State(), CDlgQuesion::CardRunning);
}

TEST_F(AnswerCardTest, ClosingWhileRunningSendsTheStop) {
  JoinClass();
  CDlgQuesion& d = Open();
  Create(d);
  for (int i = 0; i < 3; ++i) d.OnCountdownTimer();
  ASSERT_EQ(d.State(), CDlgQuesion::CardRunning);
  ASSERT_TRUE(ViewerGets(1));
  d.close();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.State(), CDlgQuesion::CardIdle);
  EXPECT_TRUE(Button(*anchor_, ChatId::kQuestion)->isEnabled());
  ASSERT_TRUE(ViewerGets(2));
  EXPECT_EQ(viewer_->Session().Answers()[1].qst_id, d.QstId());
}

TEST_F(AnswerCardTest, ClosingDuringTheCountdownCancelsTheCard) {
  JoinClass();
  CDlgQuesion& d = Open();
  Create(d);
  d.close();
  EXPECT_FALSE(d.TimerActive(QuestionTimer::kCountdown));
  EXPECT_EQ(d.State(), CDlgQuesion::CardIdle);
  EXPECT_FALSE(d.CardUnderWay());
  EXPECT_TRUE(Button(*anchor_, ChatId::kQuestion)->isEnabled());
  // The next card is the only one the room sees.
  CDlgQuesion& next = Open();
  EXPECT_EQ(next.SendButtonText(), QStringLiteral("发送答题卡"));
  Create(next);
  for (int i = 0; i < 3; ++i) next.OnCountdownTimer();
  ASSERT_EQ(next.State(), CDlgQuesion::CardRunning);
  ASSERT_TRUE(ViewerGets(1));
  EXPECT_EQ(viewer_->Session().Answers()[0].qst_id, next.QstId());
}

TEST_F(AnswerCardTest, ClosingBeforeTheQuestionIsCreatedCancelsTheCard) {
  JoinClass();
  CDlgQuesion& d = Open();
  static_cast<QPushButton*>(d.Control(QuestionId::kSend))->click();
  EXPECT_TRUE(d.Creating());
  d.close();
  ASSERT_TRUE(Settle(*anchor_));  // the service's reply comes to a closed card
  EXPECT_FALSE(d.TimerActive(QuestionTimer::kCountdown));
  EXPECT_EQ(d.QstId(), 0);
  EXPECT_FALSE(d.CardUnderWay());
}

// A card closed while the room could not be reached is still running there:
// its stop goes out before the next card opens.
TEST_F(AnswerCardTest, ACardStillRunningIsStoppedBeforeTheNextOpens) {
  JoinClass();
  CDlgQuesion& d = Open();
  Create(d);
  for (int i = 0; i < 3; ++i) d.OnCountdownTimer();
  ASSERT_EQ(d.State(), CDlgQuesion::CardRunning);
  ASSERT_TRUE(ViewerGets(1));
  const int32_t running = d.QstId();
  anchor_->Close();
  d.close();
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_EQ(prompt_.shown[0].text, kNotSent);
  EXPECT_EQ(d.State(), CDlgQuesion::CardRunning);

  ASSERT_NO_FATAL_FAILURE(Rejoin());
  ClassroomTools& tools = Tools(*anchor_);
  tools.OnQuestionClicked(*anchor_);
  ASSERT_TRUE(ViewerGets(2));
  EXPECT_EQ(viewer_->Session().Answers()[1].qst_id, running);
  ASSERT_NE(tools.Dialog(), nullptr);
  EXPECT_EQ(tools.Dialog()->State(), CDlgQuesion::CardIdle);
  EXPECT_TRUE(tools.Dialog()->ShowsFinishedStats());
  EXPECT_EQ(prompt_.shown.size(), 1u);
}

TEST_F(AnswerCardTest, ARunningCardWhoseStopCannotGoOutStays) {
  JoinClass();
  CDlgQuesion& d = Open();
  Create(d);
  for (int i = 0; i < 3; ++i) d.OnCountdownTimer();
  ASSERT_EQ(d.State(), CDlgQuesion::CardRunning);
  d.hide();  // out of sight, as after a close whose stop failed
  anchor_->Close();
  ClassroomTools& tools = Tools(*anchor_);
  tools.OnQuestionClicked(*anchor_);
  ASSERT_EQ(prompt_.shown.size(), 1u);
  EXPECT_EQ(prompt_.shown[0].text, kNotSent);
  ASSERT_EQ(tools.Dialog(), &d);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.State(), CDlgQuesion::CardRunning);
  EXPECT_EQ(d.SendButtonText(), QStringLiteral("停止答题"));
}

TEST_F(AnswerCardTest, ADoubleClickCreatesOneQuestion) {
  JoinClass();
  CDlgQuesion& d = Open();
  auto* send = static_cast<QPushButton*>(d.Control(QuestionId::kSend));
  send->click();
  send->click();
  d.OnSendClicked();  // a script's call as well
  EXPECT_EQ(Tools(*anchor_).Client().Pending(), 1);
  ASSERT_TRUE(WaitFor({anchor_.get()}, [&] { return d.TimerActive(QuestionTimer::kCountdown); }));
  const int32_t first = d.QstId();
  d.OnSendClicked();  // during the countdown
  EXPECT_EQ(Tools(*anchor_).Client().Pending(), 0);
  // A second creation reply, as a second request would have brought, changes nothing.
  d.HandleCreateQstReply(R"({"result":0,"data":)" + std::to_string(first + 1) + "}");
  EXPECT_EQ(d.QstId(), first);
  EXPECT_EQ(d.SendButtonText(), QStringLiteral("3秒后开始"));
  std::string why;
  EXPECT_FALSE(SendAnswerCard(*anchor_, 0, 0, &why));
  for (int i = 0; i < 3; ++i) d.OnCountdownTimer();
  ASSERT_EQ(d.State(), CDlgQuesion::CardRunning);
  d.OnSendClicked();  // stop
  // The service made no question beside the first.
  d.OnRateLimitTimer();
  Create(d);
  EXPECT_EQ(d.QstId(), first + 1);
}

TEST_F(AnswerCardTest, ACreationThatIsNeverAnsweredLetsTheCardBeSentAgain) {
  stat_url_ = "http://127.0.0.1:1";  // nothing listens there
  anchor_ = Window();
  Deliver(*anchor_, kReplyQstTypes, kThreeTypes);
  Tools(*anchor_).OnQuestionClicked(*anchor_);
  CDlgQuesion& d = *Tools(*anchor_).Dialog();
  d.OnSendClicked();
  EXPECT_TRUE(d.CardUnderWay());
  EXPECT_FALSE(d.Control(QuestionId::kSend)->isEnabled());
  ASSERT_TRUE(Settle(*anchor_));
  EXPECT_FALSE(d.CardUnderWay());
  EXPECT_TRUE(d.Control(QuestionId::kSend)->isEnabled());
  EXPECT_EQ(d.SendButtonText(), QStringLiteral("发送答题卡"));
  EXPECT_TRUE(prompt_.shown.empty());
}

TEST_F(AnswerCardTest, AStoppedCardKeepsItsResultsUntilTheNextStarts) {
  JoinClass();
  CDlgQuesion& d = Open();
  d.OnMainTypeClicked(1);  // 四选一
  Create(d);
  for (int i = 0; i < 3; ++i) d.OnCountdownTimer();
  const std::string id = std::to_string(d.QstId());
  // The viewer's own answer card acknowledges the start.
  ASSERT_TRUE(
      WaitFor({anchor_.get(), viewer_.get()}, [&] { return d.StatsText().contains(QStringLiteral("未答题：1人")); }));
  // The answer comes inside the throttle's second, whose refresh never runs here.
  anchor_->StopTimer(ChatTimer::kStatsThrottle);
  viewer_->SendMsg(
      QString::fromStdString(R"(<zt_chat_ext>{"Type":"result","ID":)" + id + R"(,"UserID":400,"Choice":[3]})"));
  ASSERT_TRUE(WaitFor({anchor_.get(), viewer_.get()}, [&] {
    return !anchor_->Session().Answers().empty() && anchor_->Session().Answers().back().answered;
  }));
  EXPECT_TRUE(d.StatsText().contains(QStringLiteral("未答题：1人")));

  d.OnSendClicked();  // stop
  const QString finished = QStringLiteral("答题已结束\r\n已答题：1人 | 未答题：0人\r\n\r\n选C：\r\n    小明\r\n\r\n");
  EXPECT_EQ(d.StatsText(), finished);
  EXPECT_EQ(static_cast<QPlainTextEdit*>(d.Control(QuestionId::kStats))->toPlainText(),
            QString(finished).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  EXPECT_EQ(AnswerStatsShown(*anchor_), finished);
  anchor_->Session().OnStatsThrottleTimer();
  EXPECT_EQ(d.StatsText(), finished);

  // Closed and opened again, the card still shows them, through the next countdown.
  d.close();
  EXPECT_EQ(AnswerStatsShown(*anchor_), finished);
  CDlgQuesion& next = Open();
  EXPECT_EQ(next.StatsText(), finished);
  Create(next);
  EXPECT_EQ(next.StatsText(), finished);
  for (int i = 0; i < 3; ++i) next.OnCountdownTimer();
  ASSERT_EQ(next.State(), CDlgQuesion::CardRunning);
  EXPECT_EQ(next.StatsText(), kNoAnswersYet);
  next.close();  // stopped with nobody answering
  CDlgQuesion& third = Open();
  EXPECT_EQ(third.StatsText(), QStringLiteral("答题已结束\r\n已答题：0人 | 未答题：0人\r\n\r\n"));
}

// The window asks for the types at every connect; each load replaces the last.
TEST_F(AnswerCardTest, TypesLoadedAgainAtAReconnectReplaceTheLists) {
  JoinClass();
  ASSERT_NO_FATAL_FAILURE(Rejoin());
  ASSERT_TRUE(Settle(*anchor_));
  const ClassroomWindowState& state = Tools(*anchor_).StateOf(*anchor_);
  EXPECT_EQ(state.mainTypes.size(), 4u);
  EXPECT_EQ(state.subTypes.size(), 10u);
  CDlgQuesion& d = Open();
  EXPECT_TRUE(Shown(d, QuestionId::kSubTypes[0]));
  EXPECT_FALSE(Shown(d, QuestionId::kSubTypes[1]));  // true/false has one sub-type
  d.close();
  std::string why;
  EXPECT_FALSE(SendAnswerCard(*anchor_, 0, 1, &why));
  EXPECT_EQ(why, "no sub-type at that index");
}

TEST_F(AnswerCardTest, AnOpenCardShowsTheTypesLoadedAgain) {
  JoinClass();
  CDlgQuesion& d = Open();
  d.OnMainTypeClicked(2);  // 多选题
  d.OnSubTypeClicked(3);   // 六选多, which the next load lacks
  ASSERT_EQ(d.SelSubTypeId(), 34);
  // Loaded again while the card is counted down: its type stays chosen.
  Create(d);
  Deliver(*anchor_, kReplyQstTypes, kThreeTypes);
  EXPECT_EQ(d.SelSubTypeId(), 34);
  EXPECT_FALSE(d.Control(QuestionId::kMultiple)->isEnabled());
  d.close();

  // Loaded again on an idle card: the buttons show the new lists.
  Deliver(*anchor_, kReplyQstTypes, kThreeTypes);
  EXPECT_FALSE(Shown(d, QuestionId::kFillIn));
  EXPECT_EQ(static_cast<QPushButton*>(d.Control(QuestionId::kTrueFalse))->text(), QStringLiteral("对错"));
  EXPECT_EQ(d.SelMainIndex(), 2);
  EXPECT_EQ(d.SelMainTypeId(), 3);
  EXPECT_EQ(d.SelSubTypeId(), 33);  // the chosen one is gone: the position's default
  EXPECT_EQ(static_cast<QRadioButton*>(d.Control(QuestionId::kSubTypes[0]))->text(), QStringLiteral("三"));
  EXPECT_FALSE(Shown(d, QuestionId::kSubTypes[3]));
  d.OnSubTypeClicked(1);
  Deliver(*anchor_, kReplyQstTypes, kThreeTypes);
  EXPECT_EQ(d.SelSubTypeId(), 32);  // still offered: still chosen
  EXPECT_TRUE(static_cast<QRadioButton*>(d.Control(QuestionId::kSubTypes[1]))->isChecked());
}

// The request as the service receives it.
TEST(CreateQstRequest, BytesAsReceivedByTheService) {
  namespace srv = dodori::servers;
  // libcurl needs its global initialisation before the client makes a request.
  InitCurlOnce();
  // Guards body and contentType, which the service's callback writes while this test runs its own
  // loop.
  std::mutex mutex;
  std::string body, contentType;
  srv::ServerLog log([](const std::string&) {});
  srv::StatServiceSettings settings;
  settings.on_create = [&](const srv::HttpRequest& req, const std::string& received) {
    std::lock_guard lock(mutex);
    body = received;
    contentType = req.Header("Content-Type").value_or("");
  };
  srv::StatService service(settings, log);
  std::string error;
  // Port 0 lets the system pick a free port; service.port() then tells the client which one.
  ASSERT_TRUE(service.Start("127.0.0.1", 0, &error)) << error;
  int replies = 0;
  std::string reply;
  struct Counter : QObject {
    std::function<void(QEvent*)> f;
    bool event(QEvent* e) override {
      f(e);
      return true;
    }
  } counter;
  counter.f = [&](QEvent* e) {
    if (e->type() != StatReplyEvent::EventType()) return;
    ++replies;
    reply += static_cast<StatReplyEvent*>(e)->Chunk().toStdString();
  };
  StatClient client("http://127.0.0.1:" + std::to_string(service.port()));
  client.RequestCreateQst(&counter, 1001, 55, 12);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  // The reply comes as a Qt event, so the loop has to process events for the counter to see it.
  // The deadline keeps a missing reply from hanging the test.
  while (replies == 0 && std::chrono::steady_clock::now() < deadline) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::lock_guard lock(mutex);
  // Compared as text, so key order, the lack of blanks and the empty qst_content all count.
  EXPECT_EQ(body, R"({"live_id":1001,"creator":55,"qst_type_id":12,"qst_content":""})");
  EXPECT_EQ(contentType, "application/json;charset=UTF-8");
  // 12 is no sub-type of the service's: refused, and the dialog would ignore it.
  EXPECT_EQ(ReadCreateQstReply(reply), std::nullopt);
}

}  // namespace
}  // namespace classroom_test
