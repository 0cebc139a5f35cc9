#include "ClassroomTools.h"

#include "CChatDlg.h"
#include "CDlgQuesion.h"
#include "Prompt.h"
#include "QtText.h"
#include "StatReplies.h"
#include "TextCodec.h"

namespace dodori {

namespace {

const QString kCaption = QStringLiteral("提示");
const QString kNoTypes = QStringLiteral("未获得题目类型，无法进行答题互动！");
const QString kNotInRoom = QStringLiteral("请在聊天室连接成功后再进行其它操作！");
const QString kLoadingRollCall = QStringLiteral("正在读取点名信息...");

// Takes the floating copy's replies: a child of the copy, so a closed copy gets none.
class FloatInbox : public QObject {
public:
  FloatInbox(CChatDlg& window, ClassroomTools& tools) : QObject(&window), window_(window), tools_(tools) {}

  bool event(QEvent* event) override {
    if (event->type() != StatReplyEvent::EventType()) return QObject::event(event);
    const auto* reply = static_cast<StatReplyEvent*>(event);
    // The view points into the event's chunk, so it is good only during this call; the readers
    // copy what they hold back.
    tools_.HandleReply(window_, reply->Kind(), std::string_view(reply->Chunk().constData(), reply->Chunk().size()));
    return true;
  }

private:
  CChatDlg& window_;
  ClassroomTools& tools_;
};

}  // namespace

ClassroomTools::ClassroomTools(CChatDlg& main, std::string statUrl)
    : QObject(nullptr),
      main_(main),
      session_(main.Session()),
      client_(std::move(statUrl)),
      chat_session_(main.Session()),
      pupil_(main, session_, client_, main_state_.mainTypes) {
  chat_session_.SetPupilCard(&pupil_);
}

ClassroomTools::~ClassroomTools() { chat_session_.SetPupilCard(nullptr); }

ClassroomWindowState& ClassroomTools::StateOf(CChatDlg& window) {
  if (&window == &main_) return main_state_;
  if (float_ != &window) {
    // A new floating copy starts with nothing of the one before.
    float_ = &window;
    float_state_ = ClassroomWindowState();
    float_inbox_ = new FloatInbox(window, *this);
  }
  return float_state_;
}

CDlgQuesion* ClassroomTools::Dialog() const { return dialog_.data(); }

QObject* ClassroomTools::InboxOf(CChatDlg& window) {
  if (&window == &main_) return this;
  StateOf(window);
  return float_inbox_.data();
}

bool ClassroomTools::event(QEvent* event) {
  if (event->type() != StatReplyEvent::EventType()) return QObject::event(event);
  const auto* reply = static_cast<StatReplyEvent*>(event);
  HandleReply(main_, reply->Kind(), std::string_view(reply->Chunk().constData(), reply->Chunk().size()));
  return true;
}

void ClassroomTools::RequestQstTypeList(CChatDlg& window) { client_.RequestQstTypeList(InboxOf(window)); }

void ClassroomTools::HandleReply(CChatDlg& window, int kind, std::string_view chunk) {
  if (kind == kReplyQstTypes) HandleQstTypes(window, chunk);
  else if (kind == kReplyRollCall && &window == &main_) HandleRollCall(chunk);
}

void ClassroomTools::HandleQstTypes(CChatDlg& window, std::string_view chunk) {
  ClassroomWindowState& state = StateOf(window);
  QstTypeReply reply = ReadQstTypeChunk(state.qstTypesPending, chunk);
  if (!reply.complete) return;
  if (reply.success) {
    // Each load replaces the last: the window asks again at every connect.
    state.mainTypes = std::move(reply.mains);
    state.subTypes = std::move(reply.subs);
    if (&state == &main_state_)
      if (CDlgQuesion* d = Dialog()) d->OnTypesReplaced();
  }
  if (!state.openCardPending) return;
  state.openCardPending = false;
  // Opening asks for the types again while there are none: an empty list ends here.
  if (reply.success && !state.mainTypes.empty()) {
    OpenCard();
    return;
  }
  window.ShowInformation(kCaption, kNoTypes);
}

void ClassroomTools::OnQuestionClicked(CChatDlg& window) {
  ClassroomWindowState& state = StateOf(window);
  if (state.mainTypes.empty()) {
    // Set before the request, as the reply handler opens the card only when it finds this flag.
    state.openCardPending = true;
    RequestQstTypeList(window);
    return;
  }
  OpenCard();
}

void ClassroomTools::EnableQuestionButtons(bool enabled) {
  for (CChatDlg* w : {&main_, main_.Other()})
    if (w)
      if (QWidget* b = w->Control(ChatId::kQuestion)) b->setEnabled(enabled);
}

void ClassroomTools::OpenCard() {
  EnableQuestionButtons(false);
  CDlgQuesion* old = Dialog();
  if (old && old->State() == CDlgQuesion::CardRunning) {
    // A card still in the room (its stop on closing did not go out) is stopped
    // before another replaces it; if it still cannot be, it stays for the anchor to stop.
    old->SendPractise(true);
    if (old->State() == CDlgQuesion::CardRunning) {
      old->show();
      old->raise();
      return;
    }
  }
  const QString finished = old && old->ShowsFinishedStats() ? old->StatsText() : QString();
  // The dialog reads the embedded window's lists, whichever window asked.
  session_.SetAnswerCard(nullptr);
  auto dialog = std::make_unique<CDlgQuesion>(&main_, session_, &main_state_.mainTypes, &main_state_.subTypes, &client_,
                                              session_.LiveId(), session_.UserId());
  CDlgQuesion* shown = dialog.get();
  connect(shown, &CDlgQuesion::Closed, this, [this] { EnableQuestionButtons(true); });
  // The last results stay until the next card starts, across a closed card too.
  if (!finished.isEmpty()) shown->ShowFinishedStats(finished);
  dialog_ = shown;
  session_.SetAnswerCard(std::move(dialog));
  shown->show();
  shown->raise();
}

void ClassroomTools::OnRollCallClicked(CChatDlg& window) {
  if (!session_.InRoom()) {
    window.ShowInformation(kCaption, kNotInRoom);
    return;
  }
  main_.SetTab(3);
  ShowRollCallText(kLoadingRollCall);
  client_.RequestLiveRollCall(this, session_.LiveId());
}

void ClassroomTools::HandleRollCall(std::string_view chunk) {
  // Each window reassembles in its own buffer; either one's text goes to both.
  for (CChatDlg* w : {&main_, main_.Other()}) {
    if (!w) continue;
    const RollCallReply reply = ReadRollCallChunk(StateOf(*w).rollCallPending, chunk);
    if (reply.text && !reply.text->empty()) ShowRollCallText(qt::FromCodecUtf8(*reply.text));
  }
}

void ClassroomTools::ShowRollCallText(const QString& text) {
  for (CChatDlg* w : {&main_, main_.Other()})
    if (w) w->SetRollCallText(text);
}

void InstallClassroom(CChatDlg& main, const std::string& statUrl) {
  main.SetClassroom(std::make_unique<ClassroomTools>(main, statUrl));
}

}  // namespace dodori
