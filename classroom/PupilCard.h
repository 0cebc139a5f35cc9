#pragma once
// The pupil's answer card as a plain state machine: the anchor starts and stops
// a question, the statistics service says what kind it is (or cannot), the
// pupil picks an answer and submits it once. What the card shows and the
// "result" payload it sends are read from here; no widget, no network.
//
//   PupilCard card;
//   card.Start(7);                                  // "practise", "Working" 1
//   card.SetQuestion(7, QuestionFromInfo(info, mains));
//   card.Toggle(2);                                 // B
//   std::string text = card.ResultPayload(userId);  // send it, then card.MarkSent()

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AnswerStats.h"
#include "QstType.h"
#include "StatReplies.h"

namespace dodori {

// What the card offers for one question.
struct CardQuestion {
  QuestionKind kind = QuestionKind::MultipleChoice;
  int options = 0;    // buttons A, B, ... (true/false: √ and ×); fill-in: 0
  bool known = true;  // false: the service could not say; every way of answering is offered
};

// A fill-in answer keeps at most this many characters.
inline constexpr int kMaxBlankChars = 200;
// The fallback's options: A to F, the most any default type has.
inline constexpr int kFallbackOptions = 6;

// The kind of a GetQst question: by the position of its main type in `mainTypes`
// when they are loaded, else by the default order of main ids (1 判断题 .. 4 填空题);
// nullopt when neither places it.
std::optional<CardQuestion> QuestionFromInfo(const QuestionInfo& info, const std::vector<QstType>& mainTypes);
// The card of a question whose kind is unknown: A to F, the fill-in box and 不会.
CardQuestion FallbackQuestion();
// 判断题, 单选题, 多选题, 填空题.
QString KindName(QuestionKind kind);
// The label of option `option` (1-based): √ / × for true/false, else A, B, ...
QString OptionLabel(const CardQuestion& question, int option);

class PupilCard {
public:
  enum class Phase {
    kNone,     // no card yet
    kLoading,  // started; the question's kind is being read
    kOpen,     // waiting for the pupil's answer
    kSent,     // the answer went out: no second one
    kEnded,    // the anchor stopped the question
  };

  // The anchor started question `id`. True when this opens a card (a newer
  // question replaces an older one); a repeated start of the same question changes nothing.
  bool Start(int32_t id);
  // The anchor stopped question `id`; true when that closed this card.
  bool Stop(int32_t id);
  // The question's kind arrived (or the fallback); true when the card opened with it.
  bool SetQuestion(int32_t id, const CardQuestion& question);

  // Picks option `option` (1-based): single choice and true/false take one,
  // multiple choice and the fallback toggle it, keeping the order chosen.
  void Toggle(int option);
  // The fill-in text, cut to kMaxBlankChars characters.
  void SetBlank(const QString& text);
  // 不会: with it the answer says so and carries no choice or text.
  void SetGiveup(bool giveup);
  bool Giveup() const { return giveup_; }
  const std::vector<int32_t>& Choices() const { return choices_; }
  const QString& Blank() const { return blank_; }

  // Whether 提交 may send now: an open card with an answer or 不会.
  bool CanSubmit() const;
  // The "result" payload for `userId`; with 不会 it carries no answer.
  std::string ResultPayload(uint32_t userId) const;
  // The payload went out: the card shows it and takes no other.
  void MarkSent();
  // It did not: the card stays open with the answer chosen and says `why`.
  void MarkRefused(const QString& why);
  // The reason of the last refused send, until the next submit or question.
  const QString& Refusal() const { return refusal_; }

  Phase State() const { return phase_; }
  int32_t QuestionId() const { return id_; }
  const CardQuestion& Question() const { return question_; }
  // What was sent: "B", "A,C", "√", the blank text, "不会"; empty before.
  const QString& SentText() const { return sent_; }
  // The answer chosen so far, as SentText would show it.
  QString ChosenText() const;
  // The host's one line: "card none", "card loading", "card 单选题 4 options",
  // "card 填空题 blank", "card answered B", "card closed".
  QString Describe() const;

private:
  bool TakesSeveral() const;

  Phase phase_ = Phase::kNone;
  int32_t id_ = 0;
  CardQuestion question_;
  std::vector<int32_t> choices_;
  QString blank_;
  bool giveup_ = false;
  QString sent_;
  QString refusal_;
};

}  // namespace dodori
