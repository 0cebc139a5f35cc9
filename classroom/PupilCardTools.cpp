/*
 * Connects the pupil's card to the room, the statistics service and the dialog. An anchor's start
 * sets the card loading, sends the acknowledgement and requests the question; the reply reaches
 * OnQuestion through a QuestionInbox and opens the card. Answers from the dialog and the host both
 * end in Submit, which sends the payload and records the outcome on the card. A refused send
 * leaves awaiting_reason_ set until OnNotice brings the reason. Changes to card_ are followed by
 * Refresh, which redraws the dialog and emits Changed.
 */
#include "PupilCardTools.h"

#include <QRect>

#include "ExtPayload.h"
#include "PayloadReader.h"
#include "StatReplies.h"

namespace dodori {

namespace {

const QString kNotSent = QStringLiteral("答案没有发出");
const QString kNotConnected = QStringLiteral("答案没有发出：没有连接聊天室");

// Takes the GetQst reply of one question, then goes: a late reply for an older
// question never reaches the card of a newer one.
class QuestionInbox : public QObject {
public:
  // Being a child of the tools, the inbox is destroyed with them at the latest, so tools_ stays
  // valid.
  QuestionInbox(PupilCardTools& tools, int32_t id) : QObject(&tools), tools_(tools), id_(id) {}

  bool event(QEvent* event) override {
    if (event->type() == StatReplyEvent::EventType()) {
      const auto* reply = static_cast<StatReplyEvent*>(event);
      const QuestionReply read =
          ReadQuestionChunk(pending_, std::string_view(reply->Chunk().constData(), reply->Chunk().size()));
      // A complete reply about another question counts as no information, which leads to the
      // fallback card instead of a wrong kind.
      if (read.complete && !done_) Finish(read.question && read.question->id == id_ ? read.question : std::nullopt);
      return true;
    }
    if (event->type() == StatTransferEndEvent::EventType()) {
      // The transfer ended without a complete reply; reporting nullopt keeps the card from staying
      // in its loading phase.
      if (!done_) Finish(std::nullopt);
      // Deletion is deferred because this object is still handling its own event.
      deleteLater();
      return true;
    }
    return QObject::event(event);
  }

private:
  void Finish(const std::optional<QuestionInfo>& info) {
    done_ = true;
    tools_.OnQuestion(id_, info);
  }

  PupilCardTools& tools_;
  int32_t id_;
  std::string pending_;
  bool done_ = false;
};

}  // namespace

PupilCardTools::PupilCardTools(QWidget& window, ClassSession& session, StatClient& client,
                               const std::vector<QstType>& mainTypes)
    : window_(window), session_(session), client_(client), main_types_(mainTypes) {}

// The dialog is a child of the window and may be gone already; the QPointer is null then and the
// delete does nothing.
PupilCardTools::~PupilCardTools() { delete dialog_.data(); }

void PupilCardTools::OnAnchorPractise(std::string_view eventText) {
  const std::optional<Payload> p = ReadPayloadText(eventText);
  if (!p || p->type != PayloadType::kPractise || !p->id || !p->working) return;
  const int32_t id = *p->id;
  if (*p->working == 2) {
    // A stop for a question other than the current one is ignored. When the card does close, a
    // notice still awaited no longer belongs to it.
    if (card_.Stop(id)) {
      awaiting_reason_ = false;
      Refresh();
    }
    return;
  }
  // Start comes last, so an invalid id cannot reset the card. Its false for a repeated start also
  // prevents a second acknowledgement and a second request.
  if (*p->working != 1 || id <= 0 || !card_.Start(id)) return;
  awaiting_reason_ = false;
  // The form the anchor's statistics read as "received"; its refusal shows nowhere.
  session_.SendPayload(
      ExtPayloadWriter("practise").AddInt("ID", id).AddInt("UserID", static_cast<int32_t>(session_.UserId())).Text());
  // The card is already loading at this point, as SetQuestion requires when the reply comes.
  client_.RequestQuestion(new QuestionInbox(*this, id), static_cast<uint32_t>(id));
  Refresh();
}

void PupilCardTools::OnQuestion(int32_t id, const std::optional<QuestionInfo>& info) {
  std::optional<CardQuestion> q;
  if (info) q = QuestionFromInfo(*info, main_types_);
  // If question 8 started while 7 was being read, the reply for 7 fails the id check in
  // SetQuestion and nothing is redrawn.
  if (card_.SetQuestion(id, q.value_or(FallbackQuestion()))) Refresh();
}

void PupilCardTools::OnNotice(const QString& text) {
  // Room notices unrelated to a refused answer pass by here, and one refusal takes only the first
  // notice after it.
  if (!awaiting_reason_) return;
  awaiting_reason_ = false;
  card_.MarkRefused(kNotSent + QStringLiteral("：") + text);
  Refresh();
}

QString PupilCardTools::Note() const {
  // A refusal goes before the fallback's hint because the status line has room for one of them.
  if (!card_.Refusal().isEmpty()) return card_.Refusal();
  if (card_.State() == PupilCard::Phase::kOpen && !card_.Question().known)
    return QString::fromUtf8(kNoQuestionKindText);
  return {};
}

void PupilCardTools::Refresh() {
  if (card_.State() != PupilCard::Phase::kNone) {
    if (!dialog_) {
      dialog_ = new PupilCardDialog(&window_);
      connect(dialog_, &PupilCardDialog::OptionPressed, this, [this](int option) {
        card_.Toggle(option);
        Refresh();
      });
      connect(dialog_, &PupilCardDialog::BlankEdited, this, [this](const QString& text) {
        card_.SetBlank(text);
        Refresh();
      });
      connect(dialog_, &PupilCardDialog::GiveupToggled, this, [this](bool on) {
        card_.SetGiveup(on);
        Refresh();
      });
      // The reason is not needed here: the button is enabled only when the card can be submitted,
      // and a failed send shows through Note.
      connect(dialog_, &PupilCardDialog::SubmitPressed, this, [this] {
        std::string why;
        Submit(&why);
      });
    }
    dialog_->Show(card_, Note());
    // Placement happens only when the dialog is hidden, so a card the pupil has moved stays there
    // on later redraws.
    if (!dialog_->isVisible()) {
      // Over the upper part of the chat: the newest rows (the teacher's question) stay in sight.
      dialog_->adjustSize();
      // window() gives the top-level window, whose geometry is in screen coordinates; that of an
      // embedded widget would be relative to its parent. With top 100 and height 600 the card's y
      // is 200.
      const QRect over = window_.window()->geometry();
      dialog_->move(over.center().x() - dialog_->width() / 2, over.top() + over.height() / 6);
      dialog_->show();
      dialog_->raise();
    }
  }
  emit Changed();
}

bool PupilCardTools::Precheck(std::string* why) const {
  switch (card_.State()) {
    case PupilCard::Phase::kOpen:
      return true;
    case PupilCard::Phase::kNone:
      *why = "no answer card is open";
      return false;
    case PupilCard::Phase::kLoading:
      *why = "the card is still reading its question";
      return false;
    case PupilCard::Phase::kSent:
      *why = "this card was answered already";
      return false;
    case PupilCard::Phase::kEnded:
      *why = "the teacher has ended this card";
      return false;
  }
  return false;
}

bool PupilCardTools::Submit(std::string* why) {
  if (!Precheck(why)) return false;
  // The host can call this without the dialog's disabled button in the way, so the check is
  // repeated here.
  if (!card_.CanSubmit()) {
    *why = "no answer chosen yet";
    return false;
  }
  const SendResult sent = session_.SendPayload(card_.ResultPayload(session_.UserId()));
  switch (sent) {
    case SendResult::kSent:
      // The phase changes only after the send succeeded; in the other cases the card stays open
      // with its answer and can be submitted again.
      card_.MarkSent();
      awaiting_reason_ = false;
      break;
    case SendResult::kStopped:
      card_.MarkRefused(kNotConnected);
      *why = "not sent: the chat room is not connected";
      break;
    case SendResult::kConnecting:
    case SendResult::kRefused:
      // The chat client queued its reason; the next drain shows it, here as well.
      card_.MarkRefused(kNotSent);
      awaiting_reason_ = true;
      *why = sent == SendResult::kConnecting ? "not sent: the room is not entered yet"
                                             : "not sent: the chat client refused it (its reason shows in the chat)";
      break;
  }
  Refresh();
  return sent == SendResult::kSent;
}

// All checks come before the first change, so a rejected call leaves the pupil's own picks alone.
bool PupilCardTools::AnswerChoices(const std::vector<int>& options, std::string* why) {
  if (!Precheck(why)) return false;
  const CardQuestion& q = card_.Question();
  if (q.known && q.kind == QuestionKind::FillIn) {
    *why = "this is a fill-in question: use answer_blank";
    return false;
  }
  const bool several = !q.known || q.kind == QuestionKind::MultipleChoice;
  if (options.empty() || (!several && options.size() > 1)) {
    *why = several ? "expected one or more options" : "this question takes one option";
    return false;
  }
  for (int option : options)
    if (option < 1 || option > q.options) {
      *why = "no option " + QString(QChar(u'A' + (option - 1))).toStdString() + " on this card";
      return false;
    }
  // The host's answer replaces whatever was picked on the card.
  for (int32_t chosen : std::vector<int32_t>(card_.Choices())) card_.Toggle(chosen);
  // With B and C picked and A requested, the loop above switches both off and this one leaves A.
  // That loop runs over a copy because Toggle edits the list Choices() refers to. On a single
  // choice the old pick survives the first loop and is replaced here.
  for (int option : options) card_.Toggle(option);
  // On a fallback card, text typed earlier would otherwise be sent along with the options.
  card_.SetBlank(QString());
  return Submit(why);
}

bool PupilCardTools::AnswerBlank(const QString& text, std::string* why) {
  if (!Precheck(why)) return false;
  const CardQuestion& q = card_.Question();
  if (q.known && q.kind != QuestionKind::FillIn) {
    *why = "this card has no fill-in box: use answer";
    return false;
  }
  // Checked before SetBlank, so an empty request does not erase what is typed on the card.
  if (text.trimmed().isEmpty()) {
    *why = "the answer is empty";
    return false;
  }
  card_.SetBlank(text);
  return Submit(why);
}

bool PupilCardTools::AnswerGiveup(std::string* why) {
  if (!Precheck(why)) return false;
  // Earlier picks stay on the card, but the payload leaves them out while this flag is set.
  card_.SetGiveup(true);
  return Submit(why);
}

}  // namespace dodori
