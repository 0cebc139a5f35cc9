#pragma once
// The pupil's side of the anchor's answer cards: a started question is
// acknowledged at once and opens the card, whose kind the statistics service
// tells (GetQst, on the client's worker); the pupil's one answer goes into the
// room as a "result"; the anchor's stop closes the card. The chat session feeds
// it only while the user does not run the room.

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ClassSession.h"
#include "PupilCard.h"
#include "PupilCardDialog.h"
#include "PupilCardHooks.h"
#include "QstType.h"
#include "StatClient.h"

namespace dodori {

// The card's line when the service could not say what the question is.
inline constexpr const char* kNoQuestionKindText = "没有读到题目类型：请按老师的要求选择或填写";

class PupilCardTools : public QObject, public PupilCardHooks {
  Q_OBJECT
public:
  // `window` owns the dialog; `mainTypes` are the main types the window loaded
  // (possibly none yet), read when a question's kind arrives. All outlive the tools.
  PupilCardTools(QWidget& window, ClassSession& session, StatClient& client, const std::vector<QstType>& mainTypes);
  ~PupilCardTools() override;

  void OnAnchorPractise(std::string_view eventText) override;
  void OnNotice(const QString& text) override;
  // What GetQst said of question `id`; nullopt: nothing usable (no service, an error).
  void OnQuestion(int32_t id, const std::optional<QuestionInfo>& info);

  // The pupil's answers, as the dialog and the host give them. Each picks its
  // answer and submits it; false with `why` (one line) when nothing went out.
  bool AnswerChoices(const std::vector<int>& options, std::string* why);
  bool AnswerBlank(const QString& text, std::string* why);
  bool AnswerGiveup(std::string* why);
  // 提交: the answer chosen so far.
  bool Submit(std::string* why);

  const PupilCard& Card() const { return card_; }
  PupilCardDialog* Dialog() const { return dialog_.data(); }
  // The line the card shows under its title now (the fallback's, a refusal); may be empty.
  QString Note() const;

signals:
  // The card was drawn anew (opened, filled in, answered, closed).
  void Changed();

private:
  void Refresh();
  bool Precheck(std::string* why) const;

  QWidget& window_;
  ClassSession& session_;
  StatClient& client_;
  const std::vector<QstType>& main_types_;
  PupilCard card_;
  QPointer<PupilCardDialog> dialog_;
  bool awaiting_reason_ = false;  // a refused send whose reason the next drain brings
};

}  // namespace dodori
