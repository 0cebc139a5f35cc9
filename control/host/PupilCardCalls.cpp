/*
 * Finds the pupil's card tools through the session's classroom object, then describes the card or
 * submits an answer to it. The tools are looked up afresh on each call and may be absent.
 */
#include "PupilCardCalls.h"

#include "CChatDlg.h"
#include "ClassroomTools.h"
#include "DodoriControl.h"

namespace dodori {

namespace {

// The cast gives null both for no classroom object and for one of another type, so callers have
// one case to test.
PupilCardTools* PupilOf(DodoriControl& control) {
  auto* tools = dynamic_cast<ClassroomTools*>(control.ChatWindow()->Session().Classroom());
  return tools ? &tools->Pupil() : nullptr;
}

}  // namespace

std::string DescribePupilCard(DodoriControl& control) {
  const PupilCardTools* pupil = PupilOf(control);
  return pupil ? pupil->Card().Describe().toStdString() : std::string("card none");
}

bool AnswerPupilCard(DodoriControl& control, const Call& call, std::string* why) {
  PupilCardTools* pupil = PupilOf(control);
  if (!pupil) {
    *why = "no classroom tools";
    return false;
  }
  switch (call.method) {
    case Method::AnswerChoice: {
      // Capital letters become numbers from 1: "A,C" gives 1 and 3. Commas are the one character
      // skipped.
      std::vector<int> options;
      for (const QChar ch : call.text)
        if (ch != u',') options.push_back(ch.unicode() - u'A' + 1);
      return pupil->AnswerChoices(options, why);
    }
    case Method::AnswerBlank:
      return pupil->AnswerBlank(call.text, why);
    case Method::AnswerGiveup:
      return pupil->AnswerGiveup(why);
    default:
      *why = "not an answer";
      return false;
  }
}

}  // namespace dodori
