// The answer card's statistics text from the window's answer records.
#include <gtest/gtest.h>

#include <QStringList>

#include "AnswerStats.h"
#include "QtText.h"

using namespace dodori;

namespace {

constexpr int32_t kQst = 9;

AnswerRecord Ack(const char16_t* name, int32_t qst = kQst) {
  AnswerRecord r;
  r.user_name = qt::ToUtf8(QString::fromUtf16(name));
  r.qst_id = qst;
  return r;
}
AnswerRecord Chose(const char16_t* name, std::vector<int32_t> choices) {
  AnswerRecord r = Ack(name);
  r.answered = true;
  r.choices = std::move(choices);
  return r;
}
AnswerRecord GaveUp(const char16_t* name) {
  AnswerRecord r = Ack(name);
  r.answered = true;
  r.giveup = true;
  return r;
}
AnswerRecord Filled(const char16_t* name, const char16_t* blank) {
  AnswerRecord r = Ack(name);
  r.answered = true;
  r.blank = qt::ToUtf8(QString::fromUtf16(blank));
  return r;
}

struct StatsCase {
  const char* name;
  QuestionKind kind;
  std::optional<int> choices;
  std::vector<AnswerRecord> records;
  std::vector<QString> lines;  // the text split at "\r\n"
};

void PrintTo(const StatsCase& c, std::ostream* os) { *os << c.name; }

class AnswerStatsTextTest : public testing::TestWithParam<StatsCase> {};

TEST_P(AnswerStatsTextTest, Lines) {
  const StatsCase& c = GetParam();
  const QString text = AnswerStatsText(c.kind, c.choices, c.records, kQst);
  EXPECT_EQ(text.split(QStringLiteral("\r\n")), QStringList(c.lines.begin(), c.lines.end())) << text.toStdString();
}

const QString kB = QStringLiteral("    ");  // four blanks before the first name

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerStatsTextTest,
    testing::Values(
        // The example of a single choice with four options.
        StatsCase{"SingleChoice",
                  QuestionKind::SingleChoice,
                  4,
                  {Chose(u"甲", {1}), Chose(u"乙", {1}), Chose(u"丙", {3}), GaveUp(u"丁"), Ack(u"戊")},
                  {"已答题：4人 | 未答题：1人", "", "选A：", kB + "甲，乙", "", "选C：", kB + "丙", "", "选不会：",
                   kB + "丁", "", "已收到未答题：", kB + "戊", "", ""}},
        // Choice 3 has no row and is listed nowhere, but counts as answered.
        StatsCase{"TrueFalse",
                  QuestionKind::TrueFalse,
                  std::nullopt,
                  {Chose(u"甲", {2}), Chose(u"乙", {1, 2}), Chose(u"丙", {3}), Chose(u"丁", {})},
                  {"已答题：4人 | 未答题：0人", "", "选√：", kB + "乙", "", "选×：", kB + "甲", "", ""}},
        // Choices 1 and 3 are 选AC： (key 5); an empty list lands in the acknowledged-only row.
        StatsCase{"MultipleChoiceOfThree",
                  QuestionKind::MultipleChoice,
                  3,
                  {Chose(u"甲", {1, 3}), Chose(u"乙", {3, 1}), Chose(u"丙", {1, 2, 3}), Chose(u"丁", {}),
                   Chose(u"戊", {4}), Chose(u"己", {1, 40})},
                  {"已答题：6人 | 未答题：0人", "", "选AC：", kB + "甲，乙", "", "选ABC：", kB + "丙", "",
                   "已收到未答题：", kB + "丁", "", ""}},
        // Fill-in answers are one line each, and no empty line follows their row.
        StatsCase{"FillIn",
                  QuestionKind::FillIn,
                  std::nullopt,
                  {Filled(u"甲", u"北京"), Filled(u"乙", u""), GaveUp(u"丙")},
                  {"已答题：3人 | 未答题：0人", "", "答题情况：", kB + "甲：北京", kB + "乙：", "", "选不会：",
                   kB + "丙", "", ""}},
        // A viewer acknowledged twice: the answer completed the first record only.
        StatsCase{"AcknowledgedOnlyAndTwice",
                  QuestionKind::SingleChoice,
                  2,
                  {Chose(u"甲", {2}), Ack(u"甲"), Ack(u"乙")},
                  {"已答题：1人 | 未答题：2人", "", "选B：", kB + "甲", "", "已收到未答题：", kB + "甲，乙", "", ""}},
        StatsCase{"RecordsOfAnotherQuestion",
                  QuestionKind::SingleChoice,
                  4,
                  {Ack(u"甲", kQst + 1), Chose(u"乙", {1})},
                  {"已答题：1人 | 未答题：0人", "", "选A：", kB + "乙", "", ""}},
        StatsCase{"Empty", QuestionKind::MultipleChoice, 3, {}, {"已答题：0人 | 未答题：0人", "", ""}},
        // A sub-type that is not in the list: no option rows, yet every answer counts.
        StatsCase{"SingleChoiceWithoutItsSubType",
                  QuestionKind::SingleChoice,
                  std::nullopt,
                  {Chose(u"甲", {1}), GaveUp(u"乙")},
                  {"已答题：2人 | 未答题：0人", "", "选不会：", kB + "乙", "", ""}}),
    [](const testing::TestParamInfo<StatsCase>& info) { return std::string(info.param.name); });

TEST(StatsRows, MultipleChoiceLabelsRunLowestBitFirst) {
  const std::vector<StatsRow> rows = StatsRows(QuestionKind::MultipleChoice, 3);
  QStringList labels;
  for (const StatsRow& r : rows) labels << r.label;
  EXPECT_EQ(labels, (QStringList{"选A：", "选B：", "选AB：", "选C：", "选AC：", "选BC：", "选ABC：", "选不会：",
                                 "已收到未答题："}));
  for (int32_t k = 1; k <= 7; ++k) EXPECT_EQ(rows[k - 1].key, k);
}

TEST(StatsRows, ChoiceCountsAreBounded) {
  // 2^n - 1 rows: a service's choice_num of a million must not build a million rows.
  EXPECT_EQ(StatsRows(QuestionKind::MultipleChoice, 1000000).size(), size_t((1 << kMaxMultipleChoices) - 1 + 2));
  EXPECT_EQ(StatsRows(QuestionKind::MultipleChoice, -3).size(), 2u);
  const std::vector<StatsRow> single = StatsRows(QuestionKind::SingleChoice, 500);
  ASSERT_EQ(single.size(), size_t(kMaxSingleChoices + 2));
  EXPECT_EQ(single[kMaxSingleChoices - 1].label, QStringLiteral("选Z："));
}

}  // namespace
