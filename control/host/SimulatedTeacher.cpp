/*
 * Plays the teacher over a ChatConnection, driven by timers and Qt events. Tick drains the room's
 * events and, on first finding itself in the room, lifts the media bans and starts the greeting,
 * picture and card timers. A card then passes from CreateCard through the service's reply in
 * event() to StartCard and at last StopCard. `running_` keeps it to one open card at a time, while
 * `qst_id_` ties the collected answers to their question.
 */
#include "SimulatedTeacher.h"

#include <QDateTime>
#include <array>

#include "EventOutcome.h"
#include "ExtPayload.h"
#include "Permission.h"
#include "SimulatedMemberLink.h"
#include "StatClient.h"
#include "StatReplies.h"
#include "Wire.h"

namespace dodori {

namespace {

constexpr int kPollMs = 100;
constexpr int kGreetMs = 1500;
constexpr int kPictureMs = 4000;

// `sub_type` goes to the service with the request, `kind` and `choices` shape the statistics, and
// `announcement` is said in the room. `choices` is 0 for a fill-in card.
struct CardPlan {
  int32_t sub_type;
  QuestionKind kind;
  int choices;
  const char* announcement;
};

const std::array<CardPlan, 4> kCards = {{
    {11, QuestionKind::TrueFalse, 2, "判断题：二次函数的图像都是抛物线。请在答题卡上作答"},
    {23, QuestionKind::SingleChoice, 4, "单选题：y = x² - 4x + 3 的对称轴是？A. x=1 B. x=2 C. x=3 D. x=4"},
    {32, QuestionKind::MultipleChoice, 4, "多选题：下面哪些函数的图像开口向上？可以选几个"},
    {41, QuestionKind::FillIn, 0, "填空题：抛物线 y = x² 的顶点坐标是____"},
}};

// Wraps round the table: index 5 gives 5 % 4 = 1, the second plan. The index must not be negative;
// `card_index_` starts at -1 and is raised or tested before it is used here.
const CardPlan& PlanOf(int index) { return kCards[static_cast<size_t>(index) % kCards.size()]; }

}  // namespace

SimulatedTeacher::SimulatedTeacher(uint32_t userid, std::string nickname, std::string centre_host, uint16_t centre_port,
                                   uint32_t room_id, std::string centre_password, std::string ticket,
                                   std::string stat_url, QObject* parent)
    : QObject(parent),
      userid_(userid),
      nickname_(std::move(nickname)),
      host_(std::move(centre_host)),
      port_(centre_port),
      password_(std::move(centre_password)),
      stat_(std::make_unique<StatClient>(std::move(stat_url))) {
  connection_.SetSvrInfo(host_, port_, room_id, 500);
  connection_.SetUserInfo(nickname_, userid_, 0, 1);
  // The ticket is needed twice; this use comes first because the next line moves it away.
  stat_->SetTicket(ticket);
  connection_.SetTicket(std::move(ticket));
  poll_.setInterval(kPollMs);
  connect(&poll_, &QTimer::timeout, this, &SimulatedTeacher::Tick);
  next_card_.setSingleShot(true);
  connect(&next_card_, &QTimer::timeout, this, &SimulatedTeacher::CreateCard);
  stop_card_.setSingleShot(true);
  connect(&stop_card_, &QTimer::timeout, this, &SimulatedTeacher::StopCard);
}

SimulatedTeacher::~SimulatedTeacher() { connection_.CloseAll(); }

int32_t SimulatedTeacher::SubTypeOfCard(int index) { return PlanOf(index).sub_type; }
QuestionKind SimulatedTeacher::KindOfCard(int index) { return PlanOf(index).kind; }
int SimulatedTeacher::ChoicesOfCard(int index) { return PlanOf(index).choices; }

void SimulatedTeacher::Start() {
  StartRoomLookup(connection_, host_, port_, password_);
  poll_.start();
}

bool SimulatedTeacher::InRoom() const { return InChatRoom(connection_); }

void SimulatedTeacher::Tick() {
  DrainDecidedEvents(connection_, [this](const EventOutcome& outcome) {
    // The teacher's own messages are skipped, so they never count as a pupil's.
    if (outcome.action != EventOutcome::Action::kPayload || outcome.sender_id == userid_) return;
    ExtPayloadOutcome read = ReadExtPayload(outcome.sender_id, outcome.sender_name, outcome.text);
    if (read.kind == ExtPayloadOutcome::Kind::AnswerPractise) answers_.push_back(std::move(read.practise));
    else if (read.kind == ExtPayloadOutcome::Kind::AnswerResult) ApplyAnswerResult(answers_, read.result);
  });
  // `greeted_` is not reset, so a return to the room after a lost connection neither repeats the
  // greeting nor restarts the card timer.
  if (!greeted_ && InRoom()) {
    greeted_ = true;
    // A new room forbids pictures and audio; this class collects homework photos and spoken answers.
    connection_.Chat().SendPermission(PERMISSION_FORBID_PICTURE, 0);
    connection_.Chat().SendPermission(PERMISSION_FORBID_AUDIO, 0);
    QTimer::singleShot(kGreetMs, this, [this] { Say("同学们好！我们开始上课，今天讲二次函数。"); });
    QTimer::singleShot(kPictureMs, this, [this] {
      if (InRoom() && !pictures_.empty()) connection_.Chat().SendText(DemoPicturePayload(pictures_.back()));
    });
    next_card_.start(timing_.first_card_ms);
  }
}

void SimulatedTeacher::Say(const std::string& text) {
  if (InRoom()) connection_.Chat().SendText(text);
}

void SimulatedTeacher::CreateCard() {
  // Rearmed before the checks, so a turn missed while out of the room or with a card still open
  // comes round again. The index moves only when a question is requested, so a missed turn skips
  // no kind.
  next_card_.start(timing_.card_every_ms);
  if (!InRoom() || running_) return;
  ++card_index_;
  // The question's number is the service's: the pupils read its kind from there.
  stat_->RequestCreateQst(this, static_cast<int32_t>(connection_.RoomId()), static_cast<int32_t>(userid_),
                          PlanOf(card_index_).sub_type);
}

// Replies of the statistics client arrive as Qt events. One without a readable question number
// starts no card; the next turn asks anew.
bool SimulatedTeacher::event(QEvent* event) {
  if (event->type() == StatReplyEvent::EventType()) {
    const auto* reply = static_cast<StatReplyEvent*>(event);
    if (reply->Kind() == kReplyCreateQst)
      if (const auto id = ReadCreateQstReply(std::string_view(reply->Chunk().constData(), reply->Chunk().size())))
        StartCard(*id);
    return true;
  }
  if (event->type() == StatTransferEndEvent::EventType()) return true;
  return QObject::event(event);
}

// The reply comes some time after the request, so the room and the running card are checked again.
void SimulatedTeacher::StartCard(int32_t id) {
  if (running_ || !InRoom()) return;
  const std::string text = ExtPayloadWriter("practise")
                               .AddInt("ID", id)
                               .AddInt64("TimeSend", QDateTime::currentSecsSinceEpoch())
                               .AddInt("Working", 1)
                               .Text();
  // State changes only after the send succeeds: a failure leaves the former question in place and
  // no stop timer running.
  if (connection_.Chat().SendText(text) != 0) return;
  qst_id_ = id;
  running_ = true;
  ++cards_started_;
  Say(PlanOf(card_index_).announcement);
  stop_card_.start(timing_.card_open_ms);
}

void SimulatedTeacher::StopCard() {
  if (!running_) return;
  const std::string text = ExtPayloadWriter("practise")
                               .AddInt("ID", qst_id_)
                               .AddInt64("TimeSend", QDateTime::currentSecsSinceEpoch())
                               .AddInt("Working", 2)
                               .Text();
  // Not gone out (the room lost): tried again at the next second.
  if (!InRoom() || connection_.Chat().SendText(text) != 0) {
    // `running_` stays true during the retries, which keeps CreateCard from opening another card.
    stop_card_.start(1000);
    return;
  }
  running_ = false;
  // The list holds the answers to earlier cards too, so they are matched by question number.
  int answered = 0;
  for (const AnswerRecord& r : answers_)
    if (r.qst_id == qst_id_ && r.answered) ++answered;
  Say("答题结束，" + std::to_string(answered) + " 位同学交了答案。");
}

QString SimulatedTeacher::StatsText() const {
  if (card_index_ < 0) return {};
  const CardPlan& plan = PlanOf(card_index_);
  return AnswerStatsText(plan.kind, plan.choices, answers_, qst_id_);
}

}  // namespace dodori
