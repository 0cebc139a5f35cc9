/*
 * Runs one answer card at a time, from the choice of type to the final statistics. A send click
 * asks the client for a question; the reply arrives through event() and starts the countdown,
 * whose last tick calls SendPractise to announce the card, and the next click stops it. The phase
 * is spread over creating_, the countdown timer and card_state_, which CardUnderWay joins. Answers
 * stay in the session and are counted anew at each refresh. A failed send leaves card_state_
 * unchanged, so another click tries again.
 */
#include "CDlgQuesion.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "ExtPayload.h"
#include "Prompt.h"
#include "StatClient.h"
#include "StatReplies.h"

namespace dodori {

namespace {

// Template 207 is 460 x 272 dialog units; the chat window's font makes a unit 7/4 x 2 pixels.
QRect Units(int x, int y, int w, int h) { return QRect(x * 7 / 4, y * 2, w * 7 / 4, h * 2); }

// The statistics box's default character height: 225 twips.
constexpr double kStatsPointSize = 225.0 / 20.0;

const QString kCaption = QStringLiteral("提示");
const QString kNotSent = QStringLiteral("答题卡没有发送成功，请重试或检查网络！");
const QString kTooOften =
    QStringLiteral("答题卡的发送频率过于频繁，请稍后点击“开始答题”按钮，所选答题卡类型将重新发送！");
const QString kNoCardYet = QStringLiteral("答题统计：还未发送答题卡，无统计信息");
const QString kNoAnswersYet = QStringLiteral("答题统计：无统计信息，可能还未有人答题或没有人在观看直播");

// Default sub-type button of each main-type position.
constexpr int kDefaultSubButton[4] = {0, 2, 2, 0};

}  // namespace

// CreateControls has to run before InitDialog, which hides, fills and formats the widgets it
// makes. stats_text_ is set in the initializer list because InitDialog ends by showing it.
CDlgQuesion::CDlgQuesion(QWidget* owner, ClassSession& session, const std::vector<QstType>* mainTypes,
                         const std::vector<QstType>* subTypes, StatClient* client, uint32_t liveId, uint32_t userId)
    : QWidget(owner, Qt::Window | Qt::Dialog),
      session_(session),
      main_types_(mainTypes),
      sub_types_(subTypes),
      client_(client),
      live_id_(liveId),
      user_id_(userId),
      stats_text_(kNoCardYet) {
  setWindowTitle(QStringLiteral("练习"));
  resize(Units(0, 0, 460, 272).size());
  CreateControls();
  InitDialog();
}

CDlgQuesion::~CDlgQuesion() {
  for (auto& [id, timer] : timers_) timer->stop();
}

void CDlgQuesion::CreateControls() {
  auto add = [this](int id, QWidget* w, const QRect& r) {
    w->setGeometry(r);
    controls_[id] = w;
    return w;
  };
  add(QuestionId::kLabel, new QLabel(QStringLiteral("出题"), this), Units(10, 10, 30, 12));
  const char16_t* names[4] = {u"判断题", u"单选题", u"多选题", u"填空题"};
  for (int k = 0; k < 4; ++k) {
    auto* b = new QPushButton(QString::fromUtf16(names[k]), this);
    add(QuestionId::kMainTypes[k], b, Units(44 + 64 * k, 6, 56, 18));
    // k is captured by value, so each button keeps its own position after the loop has moved on.
    connect(b, &QPushButton::clicked, this, [this, k] { OnMainTypeClicked(k); });
    main_buttons_.push_back(b);
  }
  mark_ = static_cast<QLabel*>(add(QuestionId::kMark, new QLabel(QStringLiteral("▲"), this), Units(66, 25, 12, 10)));
  mark_->setAlignment(Qt::AlignCenter);
  auto* line1 = new QFrame(this);
  line1->setFrameShape(QFrame::HLine);
  line1->setFrameShadow(QFrame::Sunken);
  add(QuestionId::kLine1, line1, Units(10, 37, 440, 2));
  for (int k = 0; k < 6; ++k) {
    auto* r = new QRadioButton(QStringLiteral("子类型1"), this);
    add(QuestionId::kSubTypes[k], r, Units(14 + 56 * k, 44, 54, 14));
    connect(r, &QRadioButton::clicked, this, [this, k] { OnSubTypeClicked(k); });
    sub_buttons_.push_back(r);
  }
  send_ = static_cast<QPushButton*>(
      add(QuestionId::kSend, new QPushButton(QStringLiteral("发送答题卡"), this), Units(366, 41, 84, 20)));
  connect(send_, &QPushButton::clicked, this, &CDlgQuesion::OnSendClicked);
  auto* line2 = new QFrame(this);
  line2->setFrameShape(QFrame::HLine);
  line2->setFrameShadow(QFrame::Sunken);
  add(QuestionId::kLine2, line2, Units(10, 66, 440, 2));
  stats_ = static_cast<QPlainTextEdit*>(add(QuestionId::kStats, new QPlainTextEdit(this), Units(10, 72, 440, 160)));
  stats_->setReadOnly(true);
  add(QuestionId::kTip,
      new QLabel(QStringLiteral("温馨提示：1、同一时间只能发送一个类型的答题卡。点击停止答题后才能发送新的。"), this),
      Units(10, 238, 440, 12));
  add(QuestionId::kTip2,
      new QLabel(QStringLiteral(
                     "                   2、未在线观看的人不统计其答题信息及是否在线，若查询用户在线情况，请去推流端"
                     "的点名里查看。"),
                 this),
      Units(10, 254, 440, 12));
  add(QuestionId::kList, new QListWidget(this), Units(380, 238, 60, 20));

  MakeTimer(QuestionTimer::kRateLimit, false, &CDlgQuesion::OnRateLimitTimer);
  MakeTimer(QuestionTimer::kCountdown, false, &CDlgQuesion::OnCountdownTimer);
}

// The timer belongs to the dialog and is also filed under its id, which is how TimerActive and the
// handlers find it. Both timers are made repeating, so their handlers must stop them.
QTimer* CDlgQuesion::MakeTimer(int id, bool singleShot, void (CDlgQuesion::*handler)()) {
  auto* timer = new QTimer(this);
  timer->setSingleShot(singleShot);
  connect(timer, &QTimer::timeout, this, handler);
  timers_[id] = timer;
  return timer;
}

void CDlgQuesion::InitDialog() {
  controls_[QuestionId::kList]->hide();
  ShowMainTypes();
  // Must be set before FillSubTypes, which shows only the sub-types whose main_id equals it.
  if (!main_types_->empty()) sel_main_type_id_ = main_types_->front().type_id;
  FillSubTypes();
  QTextCharFormat format;
  format.setFontPointSize(kStatsPointSize);
  format.setFontWeight(QFont::Normal);
  format.setFontItalic(false);
  format.setFontUnderline(false);
  format.setForeground(Qt::black);
  stats_->setCurrentCharFormat(format);
  QFont font = stats_->document()->defaultFont();
  font.setPointSizeF(kStatsPointSize);
  stats_->document()->setDefaultFont(font);
  ShowStats();
}

QWidget* CDlgQuesion::Control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

bool CDlgQuesion::TimerActive(int id) const {
  auto it = timers_.find(id);
  return it != timers_.end() && it->second->isActive();
}

QString CDlgQuesion::SendButtonText() const { return send_->text(); }

void CDlgQuesion::ShowMainTypes() {
  for (int k = 0; k < 4; ++k) {
    // Buttons beyond the end of the list are hidden, and main types after the fourth have no
    // button.
    const bool exists = static_cast<int>(main_types_->size()) > k;
    if (exists) main_buttons_[k]->setText((*main_types_)[k].type_name);
    main_buttons_[k]->setVisible(exists);
  }
}

void CDlgQuesion::OnTypesReplaced() {
  ShowMainTypes();
  // During a card the selection is left alone, because LiveStatsText takes the kind and the choice
  // count from it; only the buttons are refreshed.
  if (CardUnderWay()) {
    FillSubTypes(true);
    return;
  }
  if (static_cast<int>(main_types_->size()) <= sel_main_index_) sel_main_index_ = 0;
  if (main_types_->empty()) {
    sel_main_type_id_ = 0;
    FillSubTypes(true);
    return;
  }
  // Saved because OnMainTypeClicked refills the buttons and may put the position's default in
  // sel_sub_type_id_.
  const int32_t chosen = sel_sub_type_id_;
  OnMainTypeClicked(sel_main_index_);
  // The anchor's sub-type stays chosen when the new lists still offer it.
  sel_sub_type_id_ = chosen;
  FillSubTypes(true);
}

void CDlgQuesion::OnMainTypeClicked(int position) {
  // A position without a main type leaves the selection as it was; SendAnswerCard detects a
  // refused position by this.
  if (position < 0 || position > 3 || static_cast<int>(main_types_->size()) <= position) return;
  sel_main_index_ = position;
  sel_main_type_id_ = (*main_types_)[position].type_id;
  const QPushButton* b = main_buttons_[position];
  // Centres the mark under the button. For the first button that is 77 + (98 - 21) / 2 = 115, the
  // x it was created at.
  mark_->move(b->x() + (b->width() - mark_->width()) / 2, mark_->y());
  FillSubTypes();
}

void CDlgQuesion::FillSubTypes(bool keepChoice) {
  for (QRadioButton* r : sub_buttons_) {
    // Auto-exclusive buttons refuse to clear the checked one.
    r->setAutoExclusive(false);
    r->setChecked(false);
    r->setAutoExclusive(true);
  }
  shown_sub_types_.clear();
  for (const QstType& t : *sub_types_) {
    // There are six radio buttons, so further matching sub-types are not shown. The size of
    // shown_sub_types_ doubles as the index of the next free button.
    if (shown_sub_types_.size() == sub_buttons_.size()) break;
    if (t.main_id != sel_main_type_id_) continue;
    sub_buttons_[shown_sub_types_.size()]->setText(t.type_name);
    shown_sub_types_.push_back(t.type_id);
  }
  for (size_t k = 0; k < sub_buttons_.size(); ++k) sub_buttons_[k]->setVisible(k < shown_sub_types_.size());
  if (keepChoice) {
    for (size_t k = 0; k < shown_sub_types_.size(); ++k)
      if (shown_sub_types_[k] == sel_sub_type_id_) {
        sub_buttons_[k]->setChecked(true);
        return;
      }
    // The type of a card under way stays chosen, shown or not.
    if (CardUnderWay()) return;
  }
  // Reached without a kept choice or when the kept one is no longer offered. Main position 1, for
  // example, takes index 2, the third button.
  const size_t chosen = static_cast<size_t>(kDefaultSubButton[sel_main_index_]);
  if (chosen < shown_sub_types_.size()) {
    sub_buttons_[chosen]->setChecked(true);
    sel_sub_type_id_ = shown_sub_types_[chosen];
  }
}

void CDlgQuesion::OnSubTypeClicked(int index) {
  if (index < 0 || static_cast<size_t>(index) >= shown_sub_types_.size()) return;
  sel_sub_type_id_ = shown_sub_types_[index];
  // A script's choice shows as a click's would.
  sub_buttons_[index]->setChecked(true);
}

bool CDlgQuesion::CardUnderWay() const {
  // card_state_ alone is not enough: it stays CardIdle while the question is being created and
  // throughout the countdown.
  return creating_ || TimerActive(QuestionTimer::kCountdown) || card_state_ != CardIdle;
}

void CDlgQuesion::SetTypeButtonsEnabled(bool enabled) {
  for (QPushButton* b : main_buttons_) b->setEnabled(enabled);
  for (QRadioButton* r : sub_buttons_) r->setEnabled(enabled);
}

void CDlgQuesion::OnSendClicked() {
  switch (card_state_) {
    case CardIdle:
      // One question at a time: a second click while the first is created or
      // counted down would make another and restart the countdown.
      if (!client_ || CardUnderWay()) return;
      // Set before the request goes out, since HandleCreateQstReply ignores chunks while it is
      // false.
      creating_ = true;
      send_->setEnabled(false);
      client_->RequestCreateQst(this, static_cast<int32_t>(live_id_), static_cast<int32_t>(user_id_), sel_sub_type_id_);
      break;
    // The countdown is over but the start was not sent, either refused by the rate limit or
    // failed. The click tries again with the same question id.
    case CardReady:
      SendPractise(false);
      break;
    case CardRunning:
      SendPractise(true);
      break;
  }
}

bool CDlgQuesion::event(QEvent* event) {
  if (event->type() == StatReplyEvent::EventType()) {
    // The temporary string lives until the call returns, so the view passed to the handler stays
    // valid that long.
    HandleCreateQstReply(static_cast<StatReplyEvent*>(event)->Chunk().toStdString());
    return true;
  }
  if (event->type() == StatTransferEndEvent::EventType()) {
    OnCreateQstEnded();
    return true;
  }
  return QWidget::event(event);
}

void CDlgQuesion::HandleCreateQstReply(std::string_view chunk) {
  // Only the reply to the request under way: a card closed meanwhile was given
  // up, and a question already announced must keep its id for its stop.
  if (!creating_ || card_state_ != CardIdle) return;
  const std::optional<int32_t> id = ReadCreateQstReply(chunk);
  // A chunk that yields no id changes nothing; creating_ stays set until a later chunk brings one
  // or OnCreateQstEnded gives up.
  if (!id) return;
  // Cleared here so that the end of the same transfer finds nothing to do and does not enable the
  // send button in mid-countdown.
  creating_ = false;
  qst_id_ = *id;
  SetTypeButtonsEnabled(false);
  // The button reads "3秒后开始", then "发送中2秒" and "发送中1秒" after the first two ticks; the third tick
  // sends the card.
  countdown_ = 3;
  send_->setText(QStringLiteral("%1秒后开始").arg(countdown_));
  send_->setEnabled(false);
  timers_[QuestionTimer::kCountdown]->start(QuestionTimer::kCountdownMs);
}

void CDlgQuesion::OnCreateQstEnded() {
  if (!creating_) return;
  // Refused or unanswered: nothing to show, the card may be sent again.
  creating_ = false;
  send_->setEnabled(true);
}

// card_state_ needs no reset, as it leaves CardIdle only when the countdown runs out. The id of
// the abandoned question stays in qst_id_ until the next reply overwrites it.
void CDlgQuesion::CancelCountdown() {
  timers_[QuestionTimer::kCountdown]->stop();
  send_->setText(QStringLiteral("发送答题卡"));
  send_->setEnabled(true);
  SetTypeButtonsEnabled(true);
}

void CDlgQuesion::ShowFinishedStats(const QString& text) {
  stats_text_ = text;
  // OpenCard reads this flag to carry the results over to the dialog that replaces this one; a
  // successful start clears it.
  finished_stats_ = true;
  ShowStats();
}

void CDlgQuesion::OnCountdownTimer() {
  --countdown_;
  if (countdown_ > 0) {
    send_->setText(QStringLiteral("发送中%1秒").arg(countdown_));
    return;
  }
  timers_[QuestionTimer::kCountdown]->stop();
  // The state and button text are set before sending, so a start that fails leaves "开始答题" ready
  // for another click.
  card_state_ = CardReady;
  send_->setEnabled(true);
  send_->setText(QStringLiteral("开始答题"));
  SendPractise(false);
}

void CDlgQuesion::OnRateLimitTimer() {
  can_start_ = true;
  timers_[QuestionTimer::kRateLimit]->stop();
}

void CDlgQuesion::SendPractise(bool stop) {
  if (qst_id_ == 0) return;
  const std::string text = ExtPayloadWriter("practise")
                               .AddInt("ID", qst_id_)
                               .AddInt64("TimeSend", QDateTime::currentSecsSinceEpoch())
                               .AddInt("Working", stop ? 2 : 1)
                               .Text();
  if (stop) {
    // On failure the card stays CardRunning, so the stop can be repeated by a click or by
    // OpenCard.
    if (session_.SendPayloadToClient(text) != SendResult::kSent) {
      CurrentPrompt().Warning(this, kCaption, kNotSent);
      return;
    }
    // Counted now, not as last shown: the answers of the throttled last second count too.
    const QString finished = FinishedStatsText(LiveStatsText());
    card_state_ = CardIdle;
    send_->setText(QStringLiteral("发送答题卡"));
    SetTypeButtonsEnabled(true);
    ShowFinishedStats(finished);
    return;
  }
  // Starts must be 10 s apart, counted from the last one sent; stops are not limited. If a card is
  // stopped after 4 s and the next countdown ends at 8 s, that start is refused and the card waits
  // in CardReady for a click after the 10 s.
  if (!can_start_) {
    CurrentPrompt().Warning(this, kCaption, kTooOften);
    return;
  }
  if (session_.SendPayload(text) != SendResult::kSent) {
    CurrentPrompt().Warning(this, kCaption, kNotSent);
    return;
  }
  // The wait begins only after a successful send, so a failed start can be repeated at once.
  can_start_ = false;
  timers_[QuestionTimer::kRateLimit]->start(QuestionTimer::kRateLimitMs);
  send_->setText(QStringLiteral("停止答题"));
  card_state_ = CardRunning;
  stats_text_ = kNoAnswersYet;
  finished_stats_ = false;
  ShowStats();
}

QString CDlgQuesion::LiveStatsText() const {
  const QuestionKind kind = KindAtPosition(sel_main_index_);
  const bool choices = kind == QuestionKind::SingleChoice || kind == QuestionKind::MultipleChoice;
  // Only the two choice kinds have rows that depend on the choice count; the others pass nullopt.
  const std::optional<int> n = choices ? ChoiceCount(*sub_types_, sel_sub_type_id_) : std::nullopt;
  return AnswerStatsText(kind, n, session_.Answers(), qst_id_);
}

void CDlgQuesion::RefreshAnswerStats() {
  // Outside CardRunning the box keeps its text, so late answers do not overwrite the finished
  // results.
  if (card_state_ != CardRunning || qst_id_ == 0) return;
  stats_text_ = LiveStatsText();
  ShowStats();
}

void CDlgQuesion::ShowStats() {
  // Plain text: names come from viewers and are never read as markup.
  QString shown = stats_text_;
  // Only the copy for the box is converted; StatsText() still returns "\r\n" line ends.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  stats_->setPlainText(shown);
}

void CDlgQuesion::closeEvent(QCloseEvent* event) {
  // A card closed before it went out never goes: neither a reply still to
  // come nor the countdown may announce it to the room.
  if (creating_) {
    creating_ = false;
    send_->setEnabled(true);
  }
  if (TimerActive(QuestionTimer::kCountdown)) CancelCountdown();
  // A card in CardReady was not announced, so it needs no stop. If the stop fails the dialog
  // closes all the same, still in CardRunning, and OpenCard tries again before replacing it.
  if (card_state_ == CardRunning) SendPractise(true);
  emit Closed();
  QWidget::closeEvent(event);
}

}  // namespace dodori
