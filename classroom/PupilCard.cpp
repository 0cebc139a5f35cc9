/*
 * Keeps the state of one answer card and turns it into status text and the "result" payload. A
 * card runs from kLoading through kOpen to kSent, and an anchor's stop can end it from any of
 * these. The methods that change it check the phase first, so a call that comes too late leaves
 * the card as it was. Picks, fill-in text and the give-up flag are kept side by side, and
 * ResultPayload and ChosenText both let the flag override the other two.
 */
#include "PupilCard.h"

#include <algorithm>

#include "ExtPayload.h"

namespace dodori {

namespace {

// The service's default main ids in their list order.
constexpr int32_t kDefaultFirstMainId = 1;
constexpr int32_t kDefaultLastMainId = 4;

int OptionsOf(QuestionKind kind, int32_t choiceNum) {
  switch (kind) {
    case QuestionKind::TrueFalse:
      return 2;
    case QuestionKind::SingleChoice:
      return std::clamp(choiceNum, 0, kMaxSingleChoices);
    case QuestionKind::MultipleChoice:
      return std::clamp(choiceNum, 0, kMaxMultipleChoices);
    case QuestionKind::FillIn:
      return 0;
  }
  return 0;
}

}  // namespace

// The index in `mainTypes` decides the kind, and entries past the fourth are not looked at. With
// an empty list the default ids stand in: main_id 3 becomes position 2. A loaded list that lacks
// the id gives nullopt, without trying the defaults.
std::optional<CardQuestion> QuestionFromInfo(const QuestionInfo& info, const std::vector<QstType>& mainTypes) {
  std::optional<int> position;
  for (size_t i = 0; i < mainTypes.size() && i < 4; ++i)
    if (mainTypes[i].type_id == info.main_id) position = static_cast<int>(i);
  if (!position && mainTypes.empty() && info.main_id >= kDefaultFirstMainId && info.main_id <= kDefaultLastMainId)
    position = info.main_id - kDefaultFirstMainId;
  if (!position) return std::nullopt;
  CardQuestion q;
  q.kind = KindAtPosition(*position);
  q.options = OptionsOf(q.kind, info.choice_num);
  // A choice question without options could not be answered: the fallback offers more.
  if ((q.kind == QuestionKind::SingleChoice || q.kind == QuestionKind::MultipleChoice) && q.options == 0)
    return std::nullopt;
  return q;
}

CardQuestion FallbackQuestion() { return CardQuestion{QuestionKind::MultipleChoice, kFallbackOptions, false}; }

QString KindName(QuestionKind kind) {
  switch (kind) {
    case QuestionKind::TrueFalse:
      return QStringLiteral("判断题");
    case QuestionKind::SingleChoice:
      return QStringLiteral("单选题");
    case QuestionKind::MultipleChoice:
      return QStringLiteral("多选题");
    case QuestionKind::FillIn:
      return QStringLiteral("填空题");
  }
  return {};
}

QString OptionLabel(const CardQuestion& question, int option) {
  if (question.known && question.kind == QuestionKind::TrueFalse)
    return option == 1 ? QStringLiteral("√") : QStringLiteral("×");
  return QString(QChar(u'A' + (option - 1)));
}

bool PupilCard::Start(int32_t id) {
  // The phase test matters because id_ is 0 on a fresh card. Question 7 started again after it was
  // sent or ended is refused here, so its answer is not wiped; a different id resets every field.
  if (phase_ != Phase::kNone && id == id_) return false;
  *this = PupilCard();
  phase_ = Phase::kLoading;
  id_ = id;
  return true;
}

bool PupilCard::Stop(int32_t id) {
  // A sent card can still end, and sent_ is kept so that the view can go on showing the answer.
  if (id != id_ || phase_ == Phase::kNone || phase_ == Phase::kEnded) return false;
  phase_ = Phase::kEnded;
  return true;
}

bool PupilCard::SetQuestion(int32_t id, const CardQuestion& question) {
  // Accepting a question only while loading means that a second reply cannot change the options
  // under a pick.
  if (id != id_ || phase_ != Phase::kLoading) return false;
  question_ = question;
  phase_ = Phase::kOpen;
  return true;
}

bool PupilCard::TakesSeveral() const { return !question_.known || question_.kind == QuestionKind::MultipleChoice; }

void PupilCard::Toggle(int option) {
  // A rejected option returns before giveup_ is touched; a valid pick withdraws 不会.
  if (phase_ != Phase::kOpen || option < 1 || option > question_.options) return;
  const auto it = std::find(choices_.begin(), choices_.end(), option);
  giveup_ = false;
  // Picking the chosen option again keeps it where one answer is allowed. Otherwise picks 3, 1, 3
  // leave just 1.
  if (!TakesSeveral()) choices_.assign(1, option);
  else if (it != choices_.end()) choices_.erase(it);
  else choices_.push_back(option);
}

void PupilCard::SetBlank(const QString& text) {
  if (phase_ != Phase::kOpen || (question_.known && question_.kind != QuestionKind::FillIn)) return;
  // Never half a surrogate pair at the cut.
  qsizetype n = std::min<qsizetype>(text.size(), kMaxBlankChars);
  // Lengths are UTF-16 units: if unit 200 of a longer text is a high surrogate, 199 units are
  // kept.
  if (n > 0 && n < text.size() && text[n - 1].isHighSurrogate()) --n;
  blank_ = text.left(n);
}

void PupilCard::SetGiveup(bool giveup) {
  if (phase_ != Phase::kOpen) return;
  giveup_ = giveup;
}

bool PupilCard::CanSubmit() const {
  if (phase_ != Phase::kOpen) return false;
  // Text of spaces alone does not count as an answer, and ResultPayload applies the same test
  // before adding "Blank".
  return giveup_ || !choices_.empty() || !blank_.trimmed().isEmpty();
}

std::string PupilCard::ResultPayload(uint32_t userId) const {
  ExtPayloadWriter w("result");
  w.AddInt("ID", id_).AddInt("UserID", static_cast<int32_t>(userId));
  if (giveup_) return w.AddBool("Giveup", true).Text();
  w.AddBool("Giveup", false);
  if (!choices_.empty()) w.AddIntArray("Choice", choices_);
  if (!blank_.trimmed().isEmpty()) w.AddString("Blank", blank_);
  return w.Text();
}

QString PupilCard::ChosenText() const {
  if (giveup_) return QStringLiteral("不会");
  QStringList parts;
  // Labels follow the order of picking: 3 then 1 with the text "x" gives "C,A x".
  for (int32_t c : choices_) parts << OptionLabel(question_, c);
  QString text = parts.join(u',');
  if (!blank_.trimmed().isEmpty()) text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + blank_;
  return text;
}

void PupilCard::MarkSent() {
  if (phase_ != Phase::kOpen) return;
  sent_ = ChosenText();
  refusal_.clear();
  phase_ = Phase::kSent;
}

void PupilCard::MarkRefused(const QString& why) {
  // A reason that arrives after the card was sent or ended is dropped.
  if (phase_ == Phase::kOpen) refusal_ = why;
}

QString PupilCard::Describe() const {
  switch (phase_) {
    case Phase::kNone:
      return QStringLiteral("card none");
    case Phase::kLoading:
      return QStringLiteral("card loading");
    case Phase::kOpen: {
      if (question_.known && question_.kind == QuestionKind::FillIn) return QStringLiteral("card 填空题 blank");
      const QString kind = question_.known ? KindName(question_.kind) : QStringLiteral("题型未知");
      return QStringLiteral("card %1 %2 options").arg(kind).arg(question_.options);
    }
    case Phase::kSent:
      return QStringLiteral("card answered ") + sent_;
    case Phase::kEnded:
      return QStringLiteral("card closed");
  }
  return {};
}

}  // namespace dodori
