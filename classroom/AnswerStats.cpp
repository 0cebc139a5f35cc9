/*
 * Turns the answer records of one question into the text of the statistics box. StatsRows lays out
 * the rows a question kind can have, each under an integer key; AnswerStatsText derives a key of
 * the same scheme from each record of the question and appends the viewer's name to the row it
 * finds. Rows left without names do not appear in the text. Nothing is kept between calls, so each
 * call counts the records afresh.
 */
#include "AnswerStats.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "QtText.h"

namespace dodori {

namespace {

constexpr int32_t kKeyUnanswered = 0;
constexpr int32_t kKeyFillIn = -1;
constexpr int32_t kKeyGiveUp = -2;

QString Letter(int index) { return QString(QChar(u'A' + index)); }

// The multiple-choice key of a set of 1-based choices; nullopt for a choice no row can hold.
std::optional<int64_t> MaskOf(const std::vector<int32_t>& choices) {
  int64_t key = 0;
  for (int32_t c : choices) {
    // The bound keeps the shift between 0 and 9. Choices 1 and 3 give 1 + 4 = 5, the key of the
    // row "选AC：".
    if (c < 1 || c > kMaxMultipleChoices) return std::nullopt;
    key += int64_t{1} << (c - 1);
  }
  return key;
}

}  // namespace

// Clamped before the cast so that the result is one of the four kinds: -1 becomes TrueFalse and 7
// becomes FillIn.
QuestionKind KindAtPosition(int position) { return static_cast<QuestionKind>(std::clamp(position, 0, 3)); }

std::optional<int> ChoiceCount(const std::vector<QstType>& subTypes, int32_t subTypeId) {
  for (const QstType& t : subTypes)
    if (t.type_id == subTypeId) return t.choice_num;
  return std::nullopt;
}

std::vector<StatsRow> StatsRows(QuestionKind kind, std::optional<int> choiceNum) {
  std::vector<StatsRow> rows;
  switch (kind) {
    case QuestionKind::TrueFalse:
      rows.push_back({1, QStringLiteral("选√："), {}});
      rows.push_back({2, QStringLiteral("选×："), {}});
      break;
    case QuestionKind::SingleChoice: {
      const int n = std::clamp(choiceNum.value_or(0), 0, kMaxSingleChoices);
      for (int c = 0; c < n; ++c) rows.push_back({c + 1, QStringLiteral("选") + Letter(c) + QStringLiteral("："), {}});
      break;
    }
    case QuestionKind::MultipleChoice: {
      const int n = std::clamp(choiceNum.value_or(0), 0, kMaxMultipleChoices);
      // With n = 3 the masks run from 1 to 7, and mask 5 (bits 0 and 2) is labelled "选AC：". With n
      // = 0 the loop adds no row.
      for (int32_t mask = 1; mask < (1 << n); ++mask) {
        QString label = QStringLiteral("选");
        for (int bit = 0; bit < n; ++bit)
          if (mask & (1 << bit)) label += Letter(bit);
        rows.push_back({mask, label + QStringLiteral("："), {}});
      }
      break;
    }
    case QuestionKind::FillIn:
      rows.push_back({kKeyFillIn, QStringLiteral("答题情况："), {}});
      break;
  }
  rows.push_back({kKeyGiveUp, QStringLiteral("选不会："), {}});
  rows.push_back({kKeyUnanswered, QStringLiteral("已收到未答题："), {}});
  return rows;
}

QString AnswerStatsText(QuestionKind kind, std::optional<int> choiceNum, const std::vector<AnswerRecord>& records,
                        int32_t qstId) {
  std::vector<StatsRow> rows = StatsRows(kind, choiceNum);
  // The first row of each key takes the names.
  std::unordered_map<int64_t, size_t> rowOfKey;
  for (size_t i = rows.size(); i-- > 0;) rowOfKey[rows[i].key] = i;
  const auto addName = [&](std::optional<int64_t> key, const std::string& name) {
    if (!key) return;
    auto it = rowOfKey.find(*key);
    // The name is dropped here, but the viewer has already been counted for the heading.
    if (it == rowOfKey.end()) return;
    QString& names = rows[it->second].names;
    names += names.isEmpty() ? QStringLiteral("    ") : QStringLiteral("，");
    names += qt::FromUtf8(name);
  };

  int answered = 0;
  int unanswered = 0;
  for (const AnswerRecord& r : records) {
    if (r.qst_id != qstId) continue;
    if (!r.answered) {
      ++unanswered;
      addName(kKeyUnanswered, r.user_name);
      continue;
    }
    ++answered;
    // Giving up counts as answered in the heading, and choices held by the record are then
    // ignored.
    if (r.giveup) {
      addName(kKeyGiveUp, r.user_name);
      continue;
    }
    switch (kind) {
      case QuestionKind::TrueFalse:
      case QuestionKind::SingleChoice:
        if (!r.choices.empty()) addName(r.choices.front(), r.user_name);
        break;
      case QuestionKind::MultipleChoice:
        addName(MaskOf(r.choices), r.user_name);
        break;
      case QuestionKind::FillIn:
        // The row exists because StatsRows got the same kind; for a missing key operator[] would
        // insert index 0 and the text would land in the first row.
        rows[rowOfKey[kKeyFillIn]].names += QStringLiteral("    ") + qt::FromUtf8(r.user_name) + QStringLiteral("：") +
                                            qt::FromUtf8(r.blank) + QStringLiteral("\r\n");
        break;
    }
  }

  QString text = QStringLiteral("已答题：%1人 | 未答题：%2人\r\n\r\n").arg(answered).arg(unanswered);
  for (const StatsRow& row : rows) {
    if (row.names.isEmpty()) continue;
    text += row.label + QStringLiteral("\r\n") + row.names + QStringLiteral("\r\n");
    // Each fill-in entry ends in its own line break, so the one added above already leaves a blank
    // line after the row.
    if (row.key != kKeyFillIn) text += QStringLiteral("\r\n");
  }
  return text;
}

QString FinishedStatsText(const QString& statsText) { return QStringLiteral("答题已结束\r\n") + statsText; }

}  // namespace dodori
