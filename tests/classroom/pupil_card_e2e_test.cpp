// End to end in this process: the local class's servers, its simulated
// teacher and classmates, and a pupil's control. The teacher's card reaches the
// pupil, who answers it once; the teacher's statistics count that answer once.

#include <gtest/gtest.h>

#include "CChatDlg.h"
#include "ClassroomTools.h"
#include "DodoriControl.h"
#include "LocalClass.h"
#include "PupilCardTools.h"
#include "SimulatedTeacher.h"
#include "support/LocalClassTest.h"

namespace dodori::test {
namespace {

class PupilCardLocalTest : public LocalClassTest {
protected:
  // The pupil's control in the room, then two classmates and the teacher (first card after `first_card_ms`).
  void StartPupilClass(int first_card_ms) {
    local_ = std::make_unique<LocalClass>();
    std::string error;
    ASSERT_TRUE(local_->Start(&error)) << error;
    control_ = std::make_unique<DodoriControl>();
    control_->set_svr_info("127.0.0.1", local_->CentrePort(), static_cast<qint32>(LocalClass::RoomId()), 500);
    control_->set_userinfo(LocalClass::PupilId(), 0, 0, QStringLiteral("林同学"));
    ASSERT_EQ(control_->set_ticket(QString::fromStdString(local_->Ticket(LocalClass::PupilId(), 0, "林同学"))), 1);
    ASSERT_EQ(control_->connect(), 0);
    // A pupil who comes in while a card runs gets none: the class starts once the pupil is in.
    ASSERT_TRUE(WaitFor([&] { return control_->ChatWindow()->Session().InRoom(); }, 10000));
    local_->StartViewers(2);
    teacher_ = local_->StartTeacher("王老师", first_card_ms);
  }
  PupilCardTools& Pupil() {
    return static_cast<ClassroomTools*>(control_->ChatWindow()->Session().Classroom())->Pupil();
  }
  // The teacher's records of the pupil for the current question.
  int PupilRecords(bool answered) const {
    int n = 0;
    for (const AnswerRecord& r : teacher_->Answers())
      if (r.qst_id == teacher_->CurrentQuestion() && r.user_id == static_cast<int32_t>(LocalClass::PupilId()) &&
          r.answered == answered)
        ++n;
    return n;
  }

  SimulatedTeacher* teacher_ = nullptr;
};

TEST_F(PupilCardLocalTest, ThePupilAnswersTheTeachersCardOnceAndItCountsOnce) {
  ASSERT_NO_FATAL_FAILURE(StartPupilClass(2500));
  // The first card is the true/false one; its kind comes from the class's statistics service.
  ASSERT_TRUE(WaitFor([&] { return Pupil().Card().State() == PupilCard::Phase::kOpen; }, 20000))
      << Pupil().Card().Describe().toStdString() << " teacher in room " << teacher_->InRoom() << ", cards "
      << teacher_->CardsStarted();
  EXPECT_EQ(Pupil().Card().Describe(), QStringLiteral("card 判断题 2 options"));
  EXPECT_EQ(Pupil().Card().QuestionId(), teacher_->CurrentQuestion());
  // The acknowledgement reached the teacher: the pupil is "received, not answered".
  ASSERT_TRUE(WaitFor([&] { return PupilRecords(false) == 1; }, 8000));

  std::string why;
  ASSERT_TRUE(Pupil().AnswerChoices({2}, &why)) << why;
  EXPECT_FALSE(Pupil().AnswerChoices({1}, &why));
  EXPECT_FALSE(Pupil().AnswerGiveup(&why));
  ASSERT_TRUE(WaitFor([&] { return PupilRecords(true) == 1; }, 8000));
  // The classmates' answers come too, and nothing more of the pupil's.
  WaitFor([] { return false; }, 4000);
  EXPECT_EQ(PupilRecords(true), 1);
  const QString stats = teacher_->StatsText();
  EXPECT_EQ(stats.count(QStringLiteral("林同学")), 1) << stats.toStdString();
  const qsizetype wrong = stats.indexOf(QStringLiteral("选×："));
  ASSERT_GE(wrong, 0) << stats.toStdString();
  EXPECT_GT(stats.indexOf(QStringLiteral("林同学")), wrong) << stats.toStdString();
  EXPECT_TRUE(stats.contains(QStringLiteral("小明"))) << stats.toStdString();
}

}  // namespace
}  // namespace dodori::test
