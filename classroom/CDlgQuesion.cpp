#include "CDlgQuesion.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QPlainTextEdit>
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

CDlgQuesion::CDlgQuesion(QWidget* owner, ClassSession& session, const std::vector<QstType>* mainTypes,
                         const std::vector<QstType>* subTypes, StatClient* client, uint32_t liveId, uint32_t userId)
    : QWidget(owner, Qt::Window | Qt::Dialog),
      m_session(session),
      m_mainTypes(mainTypes),
      m_subTypes(subTypes),
      m_client(client),
      m_liveId(liveId),
      m_userId(userId),
      m_statsText(kNoCardYet) {
  setWindowTitle(QStringLiteral("练习"));
  resize(Units(0, 0, 460, 272).size());
  CreateControls();
  InitDialog();
}

CDlgQuesion::~CDlgQuesion() {
  for (auto& [id, timer] : m_timers) timer->stop();
}

void CDlgQuesion::CreateControls() {
  auto add = [this](int id, QWidget* w, const QRect& r) {
    w->setGeometry(r);
    m_controls[id] = w;
    return w;
  };
  add(QuestionId::kLabel, new QLabel(QStringLiteral("出题"), this), Units(10, 10, 30, 12));
  const char16_t* names[4] = {u"判断题", u"单选题", u"多选题", u"填空题"};
  for (int k = 0; k < 4; ++k) {
    auto* b = new QPushButton(QString::fromUtf16(names[k]), this);
    add(QuestionId::kMainTypes[k], b, Units(44 + 64 * k, 6, 56, 18));
    connect(b, &QPushButton::clicked, this, [this, k] { OnMainTypeClicked(k); });
    m_mainButtons.push_back(b);
  }
  m_mark = static_cast<QLabel*>(add(QuestionId::kMark, new QLabel(QStringLiteral("▲"), this), Units(66, 25, 12, 10)));
  m_mark->setAlignment(Qt::AlignCenter);
  auto* line1 = new QFrame(this);
  line1->setFrameShape(QFrame::HLine);
  line1->setFrameShadow(QFrame::Sunken);
  add(QuestionId::kLine1, line1, Units(10, 37, 440, 2));
  for (int k = 0; k < 6; ++k) {
    auto* r = new QRadioButton(QStringLiteral("子类型1"), this);
    add(QuestionId::kSubTypes[k], r, Units(14 + 56 * k, 44, 54, 14));
    connect(r, &QRadioButton::clicked, this, [this, k] { OnSubTypeClicked(k); });
    m_subButtons.push_back(r);
  }
  m_send = static_cast<QPushButton*>(add(QuestionId::kSend, new QPushButton(QStringLiteral("发送答题卡"), this),
                                         Units(366, 41, 84, 20)));
  connect(m_send, &QPushButton::clicked, this, &CDlgQuesion::OnSendClicked);
  auto* line2 = new QFrame(this);
  line2->setFrameShape(QFrame::HLine);
  line2->setFrameShadow(QFrame::Sunken);
  add(QuestionId::kLine2, line2, Units(10, 66, 440, 2));
  m_stats = static_cast<QPlainTextEdit*>(add(QuestionId::kStats, new QPlainTextEdit(this), Units(10, 72, 440, 160)));
  m_stats->setReadOnly(true);
  add(QuestionId::kTip,
      new QLabel(QStringLiteral("温馨提示：1、同一时间只能发送一个类型的答题卡。点击停止答题后才能发送新的。"), this),
      Units(10, 238, 440, 12));
  add(QuestionId::kTip2,
      new QLabel(QStringLiteral("                   2、未在线观看的人不统计其答题信息及是否在线，若查询用户在线情况，请去推流端"
                                "的点名里查看。"),
                 this),
      Units(10, 254, 440, 12));
  add(QuestionId::kList, new QListWidget(this), Units(380, 238, 60, 20));

  MakeTimer(QuestionTimer::kRateLimit, false, &CDlgQuesion::OnRateLimitTimer);
  MakeTimer(QuestionTimer::kCountdown, false, &CDlgQuesion::OnCountdownTimer);
}

QTimer* CDlgQuesion::MakeTimer(int id, bool singleShot, void (CDlgQuesion::*handler)()) {
  auto* timer = new QTimer(this);
  timer->setSingleShot(singleShot);
  connect(timer, &QTimer::timeout, this, handler);
  m_timers[id] = timer;
  return timer;
}

void CDlgQuesion::InitDialog() {
  m_controls[QuestionId::kList]->hide();
  ShowMainTypes();
  if (!m_mainTypes->empty()) m_selMainTypeId = m_mainTypes->front().type_id;
  FillSubTypes();
  QTextCharFormat format;
  format.setFontPointSize(kStatsPointSize);
  format.setFontWeight(QFont::Normal);
  format.setFontItalic(false);
  format.setFontUnderline(false);
  format.setForeground(Qt::black);
  m_stats->setCurrentCharFormat(format);
  QFont font = m_stats->document()->defaultFont();
  font.setPointSizeF(kStatsPointSize);
  m_stats->document()->setDefaultFont(font);
  ShowStats();
}

QWidget* CDlgQuesion::Control(int id) const {
  auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second;
}

bool CDlgQuesion::TimerActive(int id) const {
  auto it = m_timers.find(id);
  return it != m_timers.end() && it->second->isActive();
}

QString CDlgQuesion::SendButtonText() const { return m_send->text(); }

void CDlgQuesion::ShowMainTypes() {
  for (int k = 0; k < 4; ++k) {
    const bool exists = static_cast<int>(m_mainTypes->size()) > k;
    if (exists) m_mainButtons[k]->setText((*m_mainTypes)[k].type_name);
    m_mainButtons[k]->setVisible(exists);
  }
}

void CDlgQuesion::OnTypesReplaced() {
  ShowMainTypes();
  if (CardUnderWay()) {
    FillSubTypes(true);
    return;
  }
  if (static_cast<int>(m_mainTypes->size()) <= m_selMainIndex) m_selMainIndex = 0;
  if (m_mainTypes->empty()) {
    m_selMainTypeId = 0;
    FillSubTypes(true);
    return;
  }
  const int32_t chosen = m_selSubTypeId;
  OnMainTypeClicked(m_selMainIndex);
  // The anchor's sub-type stays chosen when the new lists still offer it.
  m_selSubTypeId = chosen;
  FillSubTypes(true);
}

void CDlgQuesion::OnMainTypeClicked(int position) {
  if (position < 0 || position > 3 || static_cast<int>(m_mainTypes->size()) <= position) return;
  m_selMainIndex = position;
  m_selMainTypeId = (*m_mainTypes)[position].type_id;
  const QPushButton* b = m_mainButtons[position];
  m_mark->move(b->x() + (b->width() - m_mark->width()) / 2, m_mark->y());
  FillSubTypes();
}

void CDlgQuesion::FillSubTypes(bool keepChoice) {
  for (QRadioButton* r : m_subButtons) {
    // Auto-exclusive buttons refuse to clear the checked one.
    r->setAutoExclusive(false);
    r->setChecked(false);
    r->setAutoExclusive(true);
  }
  m_shownSubTypes.clear();
  for (const QstType& t : *m_subTypes) {
    if (m_shownSubTypes.size() == m_subButtons.size()) break;
    if (t.main_id != m_selMainTypeId) continue;
    m_subButtons[m_shownSubTypes.size()]->setText(t.type_name);
    m_shownSubTypes.push_back(t.type_id);
  }
  for (size_t k = 0; k < m_subButtons.size(); ++k) m_subButtons[k]->setVisible(k < m_shownSubTypes.size());
  if (keepChoice) {
    for (size_t k = 0; k < m_shownSubTypes.size(); ++k)
      if (m_shownSubTypes[k] == m_selSubTypeId) {
        m_subButtons[k]->setChecked(true);
        return;
      }
    // The type of a card under way stays chosen, shown or not.
    if (CardUnderWay()) return;
  }
  const size_t chosen = static_cast<size_t>(kDefaultSubButton[m_selMainIndex]);
  if (chosen < m_shownSubTypes.size()) {
    m_subButtons[chosen]->setChecked(true);
    m_selSubTypeId = m_shownSubTypes[chosen];
  }
}

void CDlgQuesion::OnSubTypeClicked(int index) {
  if (index < 0 || static_cast<size_t>(index) >= m_shownSubTypes.size()) return;
  m_selSubTypeId = m_shownSubTypes[index];
  // A script's choice shows as a click's would.
  m_subButtons[index]->setChecked(true);
}

bool CDlgQuesion::CardUnderWay() const {
  return m_creating || TimerActive(QuestionTimer::kCountdown) || m_cardState != CardIdle;
}

void CDlgQuesion::SetTypeButtonsEnabled(bool enabled) {
  for (QPushButton* b : m_mainButtons) b->setEnabled(enabled);
  for (QRadioButton* r : m_subButtons) r->setEnabled(enabled);
}

void CDlgQuesion::OnSendClicked() {
  switch (m_cardState) {
    case CardIdle:
      // One question at a time: a second click while the first is created or
      // counted down would make another and restart the countdown.
      if (!m_client || CardUnderWay()) return;
      m_creating = true;
      m_send->setEnabled(false);
      m_client->RequestCreateQst(this, static_cast<int32_t>(m_liveId), static_cast<int32_t>(m_userId),
                                 m_selSubTypeId);
      break;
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
  if (!m_creating || m_cardState != CardIdle) return;
  const std::optional<int32_t> id = ReadCreateQstReply(chunk);
  if (!id) return;
  m_creating = false;
  m_qstId = *id;
  SetTypeButtonsEnabled(false);
  m_countdown = 3;
  m_send->setText(QStringLiteral("%1秒后开始").arg(m_countdown));
  m_send->setEnabled(false);
  m_timers[QuestionTimer::kCountdown]->start(QuestionTimer::kCountdownMs);
}

void CDlgQuesion::OnCreateQstEnded() {
  if (!m_creating) return;
  // Refused or unanswered: nothing to show, the card may be sent again.
  m_creating = false;
  m_send->setEnabled(true);
}

void CDlgQuesion::CancelCountdown() {
  m_timers[QuestionTimer::kCountdown]->stop();
  m_send->setText(QStringLiteral("发送答题卡"));
  m_send->setEnabled(true);
  SetTypeButtonsEnabled(true);
}

void CDlgQuesion::ShowFinishedStats(const QString& text) {
  m_statsText = text;
  m_finishedStats = true;
  ShowStats();
}

void CDlgQuesion::OnCountdownTimer() {
  --m_countdown;
  if (m_countdown > 0) {
    m_send->setText(QStringLiteral("发送中%1秒").arg(m_countdown));
    return;
  }
  m_timers[QuestionTimer::kCountdown]->stop();
  m_cardState = CardReady;
  m_send->setEnabled(true);
  m_send->setText(QStringLiteral("开始答题"));
  SendPractise(false);
}

void CDlgQuesion::OnRateLimitTimer() {
  m_canStart = true;
  m_timers[QuestionTimer::kRateLimit]->stop();
}

void CDlgQuesion::SendPractise(bool stop) {
  if (m_qstId == 0) return;
  const std::string text = ExtPayloadWriter("practise")
                               .AddInt("ID", m_qstId)
                               .AddInt64("TimeSend", QDateTime::currentSecsSinceEpoch())
                               .AddInt("Working", stop ? 2 : 1)
                               .Text();
  if (stop) {
    if (m_session.SendPayloadToClient(text) != SendResult::kSent) {
      CurrentPrompt().Warning(this, kCaption, kNotSent);
      return;
    }
    // Counted now, not as last shown: the answers of the throttled last second count too.
    const QString finished = FinishedStatsText(LiveStatsText());
    m_cardState = CardIdle;
    m_send->setText(QStringLiteral("发送答题卡"));
    SetTypeButtonsEnabled(true);
    ShowFinishedStats(finished);
    return;
  }
  if (!m_canStart) {
    CurrentPrompt().Warning(this, kCaption, kTooOften);
    return;
  }
  if (m_session.SendPayload(text) != SendResult::kSent) {
    CurrentPrompt().Warning(this, kCaption, kNotSent);
    return;
  }
  m_canStart = false;
  m_timers[QuestionTimer::kRateLimit]->start(QuestionTimer::kRateLimitMs);
  m_send->setText(QStringLiteral("停止答题"));
  m_cardState = CardRunning;
  m_statsText = kNoAnswersYet;
  m_finishedStats = false;
  ShowStats();
}

QString CDlgQuesion::LiveStatsText() const {
  const QuestionKind kind = KindAtPosition(m_selMainIndex);
  const bool choices = kind == QuestionKind::SingleChoice || kind == QuestionKind::MultipleChoice;
  const std::optional<int> n = choices ? ChoiceCount(*m_subTypes, m_selSubTypeId) : std::nullopt;
  return AnswerStatsText(kind, n, m_session.Answers(), m_qstId);
}

void CDlgQuesion::RefreshAnswerStats() {
  if (m_cardState != CardRunning || m_qstId == 0) return;
  m_statsText = LiveStatsText();
  ShowStats();
}

void CDlgQuesion::ShowStats() {
  // Plain text: names come from viewers and are never read as markup.
  QString shown = m_statsText;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  m_stats->setPlainText(shown);
}

void CDlgQuesion::closeEvent(QCloseEvent* event) {
  // A card closed before it went out never goes: neither a reply still to
  // come nor the countdown may announce it to the room.
  if (m_creating) {
    m_creating = false;
    m_send->setEnabled(true);
  }
  if (TimerActive(QuestionTimer::kCountdown)) CancelCountdown();
  if (m_cardState == CardRunning) SendPractise(true);
  emit Closed();
  QWidget::closeEvent(event);
}

}  // namespace dodori
