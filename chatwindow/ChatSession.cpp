// The chat session's timers, its event drain, the room's administration and
// received payloads. The scripting calls and sending are in ChatDlg.cpp.
#include "ChatSession.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include "CChatDlgIds.h"
#include "Clock.h"
#include "Countdown.h"
#include "DownloadCache.h"
#include "EventOutcome.h"
#include "ExtPayload.h"
#include "MediaSender.h"
#include "QtText.h"
#include "RowStore.h"
#include "TextCodec.h"

namespace dodori {

namespace {
// A flood of events must not hold the session for ever; the rest waits for the next tick.
constexpr int kMaxEventsPerTick = 20000;

// The test's link, or the servers' (then also in `servers`).
std::unique_ptr<ChatLink> LinkOrServers(std::unique_ptr<ChatLink> link, const Clock& clock, ConnectionLink** servers) {
  if (link) return link;
  auto own = std::make_unique<ConnectionLink>(clock);
  *servers = own.get();
  return own;
}
}  // namespace

ChatSession::ChatSession(const Settings& settings, const QFont& rowFont, const Clock* clock,
                         std::unique_ptr<ChatLink> link, QObject* parent)
    : QObject(parent),
      clock_(clock ? *clock : SystemClock::Instance()),
      settings_(settings),
      link_(LinkOrServers(std::move(link), clock_, &servers_)),
      state_(rowFont),
      admin_(*link_, state_, this) {
  MakeTimer(ChatTimer::kStart, true, &ChatSession::OnStartTimer);
  MakeTimer(ChatTimer::kDrain, false, &ChatSession::DrainEvents);
  MakeTimer(ChatTimer::kCountdown, false, &ChatSession::UpdateCountdown);
  timers_[ChatTimer::kMuteAllLock] = &admin_.LockTimer();
  MakeTimer(ChatTimer::kStatsThrottle, true, &ChatSession::OnStatsThrottleTimer);
  PrepareDataDir();
  media_ = std::make_unique<MediaSender>(
      *this, state_,
      MediaStore{settings_.store_url, settings_.store_upload_key, store_ ? store_->DownloadDir() : QString()});
}

ChatSession::~ChatSession() {
  media_.reset();
  // The answer card may still read the answers; the tools may still hold the card.
  answer_card_.reset();
  classroom_.reset();
  store_.reset();
}

void ChatSession::PrepareDataDir() {
  data_dir_ = QString::fromStdString(settings_.data_dir);
  if (!data_dir_.isEmpty()) {
    QDir dir;
    if (!QFileInfo(data_dir_).isDir()) dir.mkpath(data_dir_);
    const QString download = data_dir_ + QStringLiteral("/download");
    if (!QFileInfo(download).isDir()) dir.mkdir(download);
  }
  settings_path_ = data_dir_ + QStringLiteral("/setting.ini");
  if (data_dir_.isEmpty()) return;
  // A child object as well, so that tests find it among the window's children.
  store_ = std::make_unique<DownloadCache>(data_dir_, QString::fromStdString(settings_.store_url), this);
  // Whatever the outcome, the pictures of that file are no longer on their way:
  // from now on a missing file is a failure, drawn as one.
  connect(store_.get(), &DownloadCache::FetchFinished, this, [this](const QString&, const QString& path, bool) {
    for (const MsgItemPtr& picture : state_.Pictures())
      if (picture->fetching && picture->path == path) picture->fetching = false;
  });
}

ChatConnection& ChatSession::Connection() {
  Q_ASSERT(servers_);
  return servers_->Connection();
}

// Timers.

void ChatSession::MakeTimer(int id, bool singleShot, void (ChatSession::*handler)()) {
  auto* timer = new QTimer(this);
  timer->setSingleShot(singleShot);
  connect(timer, &QTimer::timeout, this, handler);
  timers_[id] = timer;
}

void ChatSession::StartTimer(int id, int ms) {
  auto it = timers_.find(id);
  if (it != timers_.end()) it->second->start(ms);
}

void ChatSession::StopTimer(int id) {
  auto it = timers_.find(id);
  if (it != timers_.end()) it->second->stop();
}

bool ChatSession::TimerActive(int id) const {
  auto it = timers_.find(id);
  return it != timers_.end() && it->second->isActive();
}

int ChatSession::TimerInterval(int id) const {
  auto it = timers_.find(id);
  return it == timers_.end() ? -1 : it->second->interval();
}

void ChatSession::OnStartTimer() {
  StopTimer(ChatTimer::kStart);
  if (!link_->Start(settings_.centre_password)) return;
  emit ConnectionStarted();
  state_.ShowClassroomButtons();
  StartTimer(ChatTimer::kDrain, ChatTimer::kDrainMs);
  StartTimer(ChatTimer::kCountdown, ChatTimer::kCountdownMs);
}

void ChatSession::UpdateCountdown() { state_.SetCountdown(CountdownText(link_->CountdownSchedule(), clock_.Now())); }

void ChatSession::DrainEvents() {
  ClientEvent event;
  uint32_t len = 0;
  for (int n = 0; n < kMaxEventsPerTick; ++n) {
    link_->Poll(event, len);
    const EventOutcome outcome = DecideEvent(event, len);
    if (outcome.room_mute) admin_.ApplyRoomMute(outcome.room_muted);
    switch (outcome.action) {
      case EventOutcome::Action::kStop:
        return;
      case EventOutcome::Action::kDrop:
        break;
      case EventOutcome::Action::kPayload:
        HandleExtPayload(outcome.sender_id, outcome.sender_name, outcome.text, event.flag);
        break;
      case EventOutcome::Action::kRoomConfig:
        admin_.ApplyRoomConfig(outcome.text);
        break;
      case EventOutcome::Action::kRow:
        AppendMessage(qt::FromCodecUtf8(outcome.text), outcome.sender_id, outcome.sender_name);
        // A refused send's reason is such a notice: the pupil's card shows it too.
        if (pupil_card_ && outcome.kind == EventOutcome::Kind::kNotice)
          pupil_card_->OnNotice(qt::FromCodecUtf8(outcome.text));
        break;
    }
  }
}

// Room administration.

void ChatSession::OnMuteAllLockTimer() { admin_.OnLockTimer(); }

// Payloads and answers.

void ChatSession::HandleExtPayload(uint32_t number1, const char* name, std::string_view payload, uint8_t sender_role) {
  ExtPayloadOutcome outcome = ReadExtPayload(number1, name, payload);
  switch (outcome.kind) {
    case ExtPayloadOutcome::Kind::Ignore:
      return;
    case ExtPayloadOutcome::Kind::AnswerPractise:
      // The role is the server's, set at enter: a pupil cannot make every classmate's card pop up.
      if (pupil_card_ && !state_.RunsTheRoom() && RunsTheRoom(sender_role)) pupil_card_->OnAnchorPractise(payload);
      state_.Answers().push_back(std::move(outcome.practise));
      RefreshStatsAfterAnswer();
      return;
    case ExtPayloadOutcome::Kind::AnswerResult:
      ApplyAnswerResult(state_.Answers(), outcome.result);
      RefreshStatsAfterAnswer();
      return;
    case ExtPayloadOutcome::Kind::RefusedPicture:
      AppendMessage(outcome.refusal_text, outcome.item->sender_id, outcome.item->sender_name.c_str());
      return;
    case ExtPayloadOutcome::Kind::Row:
      break;
  }
  const MsgItemPtr& item = outcome.item;
  if (!item) return;
  if (!outcome.fetch_name.isEmpty() && store_) {
    item->path = store_->DownloadToStore(outcome.fetch_name);
    // Until the fetch finishes, a missing picture is one on its way, not one that failed.
    item->fetching = item->kind == ItemPicture && store_->IsFetching(outcome.fetch_name);
  }
  if (item->kind == ItemPicture) state_.Pictures().push_back(item);
  // Measured by the media rules in each list of the store (every window's).
  state_.AllRows()->Append(QStringLiteral("ext"), item, true);
}

void ChatSession::RefreshStatsAfterAnswer() {
  if (!answer_card_ || !stats_refresh_armed_) return;
  stats_refresh_armed_ = false;
  StartTimer(ChatTimer::kStatsThrottle, ChatTimer::kStatsThrottleMs);
  answer_card_->RefreshAnswerStats();
}

void ChatSession::OnStatsThrottleTimer() {
  StopTimer(ChatTimer::kStatsThrottle);
  stats_refresh_armed_ = true;
  // The answers that arrived during the last second.
  if (answer_card_) answer_card_->RefreshAnswerStats();
}

void ChatSession::SetAnswerCard(std::unique_ptr<AnswerCardDialog> card) { answer_card_ = std::move(card); }

void ChatSession::SetClassroom(std::unique_ptr<ClassroomHooks> classroom) {
  classroom_ = std::move(classroom);
  if (classroom_ && !ticket_.empty()) classroom_->SetTicket(ticket_);
}

void ChatSession::SetVoicePlayerFactory(VoicePlayerFactory factory) {
  voice_factory_ = std::move(factory);
  emit VoicePlayersChanged();
}

}  // namespace dodori
