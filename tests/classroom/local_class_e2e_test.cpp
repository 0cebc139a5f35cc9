// End to end through dodori --local's standard input: an answer card sent by a
// script, answered by the simulated viewers, its statistics read back; and the
// roll call listing them. The class's servers check access tickets, so both go
// with the ticket the class minted for its anchor.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "CardAnswerer.h"
#include "HostCalls.h"
#include "LocalDodori.h"

using namespace dodori;

namespace {

TEST(LocalClassCards, SimulatedViewersAnswerACardSentFromStandardInput) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  test::LocalDodori dodori(home.path(), {"--viewers", "4"});
  // Until the connection is made: the ready lines and the calls of --local.
  QStringList start;
  QString line;
  do start << (line = dodori.Line());
  while (!line.isEmpty() && line != QStringLiteral("connect -> 0"));
  ASSERT_EQ(line, QStringLiteral("connect -> 0"));
  EXPECT_TRUE(start.contains(QStringLiteral("set_ticket -> 1"))) << start.join('\n').toStdString();
  EXPECT_EQ(dodori.Call("card"), QStringLiteral("card closed"));
  // Types load at connect time; until then the card cannot go.
  const QString sent = dodori.Until("answer_card 1 2", QRegularExpression("^answer_card -> 1$"), 10000);
  ASSERT_EQ(sent, QStringLiteral("answer_card -> 1"));
  EXPECT_EQ(dodori.Until("card", QRegularExpression("^card running "), 10000), QStringLiteral("card running 停止答题"));
  EXPECT_EQ(dodori.Call("answer_card 1 2"), QStringLiteral("answer_card -> 0"));  // one is under way
  // Right (A), wrong (B), 不会, and one who only acknowledges.
  const QString answers = dodori.Until("show answers", QRegularExpression("已答题：3人"), 10000);
  EXPECT_TRUE(answers.startsWith(QStringLiteral("answers 已答题：3人 | 未答题：1人\\n\\n选A：\\n    ")))
      << answers.toStdString();
  EXPECT_TRUE(answers.contains(QStringLiteral("选B："))) << answers.toStdString();
  EXPECT_TRUE(answers.contains(QStringLiteral("选不会："))) << answers.toStdString();
  EXPECT_TRUE(answers.contains(QStringLiteral("已收到未答题："))) << answers.toStdString();

  EXPECT_EQ(dodori.Call("roll_call"), QStringLiteral("roll_call -> ok"));
  const QString rollCall = dodori.Until("show rollcall", QRegularExpression("在线 5 人"), 10000);
  EXPECT_TRUE(rollCall.contains(QStringLiteral("在线 5 人"))) << rollCall.toStdString();
  EXPECT_EQ(dodori.Call("quit"), QStringLiteral("quit -> ok"));
}

TEST(LocalClassCards, ScriptCallsAreCheckedBeforeTheyRun) {
  const struct {
    const char* line;
    bool ok;
  } cases[] = {{"card", true},
               {"card now", false},
               {"answer_card 3 5", true},
               {"answer_card 4 0", false},
               {"answer_card 0 6", false},
               {"answer_card 1", false},
               {"answer_card 1 2 3", false},
               {"answer_card x 1", false},
               {"roll_call", true},
               {"roll_call 2", false}};
  for (const auto& c : cases) EXPECT_EQ(ParseCall(c.line).kind == ParsedLine::kCall, c.ok) << c.line;
}

TEST(LocalClassCards, ViewerTextsNameTheQuestionAndTheViewer) {
  EXPECT_EQ(CardAnswerer::Acknowledgement(7, 1001), R"(<zt_chat_ext>{"Type":"practise","ID":7,"UserID":1001})");
  EXPECT_EQ(CardAnswerer::Answer(7, 1002, CardAnswerer::Character::Wrong),
            R"(<zt_chat_ext>{"Type":"result","ID":7,"UserID":1002,"Giveup":false,"Choice":[2],"Blank":"上海"})");
  EXPECT_EQ(CardAnswerer::Answer(7, 1003, CardAnswerer::Character::GiveUp),
            R"(<zt_chat_ext>{"Type":"result","ID":7,"UserID":1003,"Giveup":true})");
}

}  // namespace
