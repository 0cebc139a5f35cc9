#pragma once
// The answer card's statistics: the option rows of a question kind and the text
// the statistics box shows, built from the chat window's answer records.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "AnswerRecord.h"
#include "QstType.h"

namespace dodori {

// Decided by the position of the main type in the list, not by its id.
enum class QuestionKind { TrueFalse = 0, SingleChoice = 1, MultipleChoice = 2, FillIn = 3 };

// Single choice writes one letter per option; multiple choice has 2^n - 1 rows.
inline constexpr int kMaxSingleChoices = 26;
inline constexpr int kMaxMultipleChoices = 10;

struct StatsRow {
  int32_t key = 0;  // option number, bit mask, -1 fill-in, -2 不会, 0 acknowledged only
  QString label;
  QString names;
};

// The kind of the main type at `position` (0 to 3).
QuestionKind KindAtPosition(int position);

// The choice count of the first sub-type with this id; nullopt when none has it.
std::optional<int> ChoiceCount(const std::vector<QstType>& subTypes, int32_t subTypeId);

// The option rows of a kind, then 选不会： and 已收到未答题：. `choiceNum` counts for
// the two choice kinds (nullopt: no option rows), bounded by the limits above.
std::vector<StatsRow> StatsRows(QuestionKind kind, std::optional<int> choiceNum);

// The statistics text of question `qstId` over `records`, lines ending in "\r\n".
QString AnswerStatsText(QuestionKind kind, std::optional<int> choiceNum, const std::vector<AnswerRecord>& records,
                        int32_t qstId);

// A stopped question's statistics, headed "答题已结束" on a line of its own.
QString FinishedStatsText(const QString& statsText);

}  // namespace dodori
