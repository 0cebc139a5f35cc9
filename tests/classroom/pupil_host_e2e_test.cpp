// End to end through dodori --local --role 0's standard input: the simulated
// teacher's first card reaches the pupil, who answers it with `answer`; a
// second answer is refused with its reason on standard error.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "LocalDodori.h"

namespace {

TEST(PupilHost, TheFirstCardComesEarlyAndIsAnsweredOnce) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  dodori::test::LocalDodori dodori(home.path(), {"--role", "0", "--viewers", "2"});
  QString line;
  do line = dodori.Line();
  while (!line.isEmpty() && line != QStringLiteral("connect -> 0"));
  ASSERT_EQ(line, QStringLiteral("connect -> 0"));
  EXPECT_EQ(dodori.Call("show card"), QStringLiteral("card none"));
  EXPECT_EQ(dodori.Call("answer A"), QStringLiteral("answer -> 0"));
  // The teacher's first card, true/false, about 10 s after it entered.
  EXPECT_EQ(dodori.Until("show card", QRegularExpression("^card 判断"), 30000),
            QStringLiteral("card 判断题 2 options"));
  EXPECT_EQ(dodori.Call("answer A,B"), QStringLiteral("answer -> 0"));
  EXPECT_EQ(dodori.Call("answer A"), QStringLiteral("answer -> 1"));
  EXPECT_EQ(dodori.Call("show card"), QStringLiteral("card answered √"));
  EXPECT_EQ(dodori.Call("answer_giveup"), QStringLiteral("answer_giveup -> 0"));
  EXPECT_EQ(dodori.Call("quit"), QStringLiteral("quit -> ok"));
  const QString errors = dodori.Errors();
  EXPECT_TRUE(errors.contains(QStringLiteral("dodori: answer -> 0: no answer card is open"))) << errors.toStdString();
  EXPECT_TRUE(errors.contains(QStringLiteral("dodori: answer -> 0: this question takes one option")))
      << errors.toStdString();
  EXPECT_TRUE(errors.contains(QStringLiteral("dodori: answer_giveup -> 0: this card was answered already")))
      << errors.toStdString();
}

}  // namespace
