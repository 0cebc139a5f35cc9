/*
 * Lets a script read and operate the classroom tools through the same handlers the buttons call.
 * Each function first finds the ClassroomTools of the main window and, where it needs the answer
 * card, its dialog, and copes with either being absent. SendAnswerCard only starts the sending;
 * its progress is then read with DescribeCard.
 */
#include "ClassroomScript.h"

#include "CChatDlg.h"
#include "CDlgQuesion.h"
#include "ClassroomTools.h"

namespace dodori {

namespace {

ClassroomTools* ToolsOf(const CChatDlg& main) { return dynamic_cast<ClassroomTools*>(main.Classroom()); }

}  // namespace

QString DescribeCard(const CChatDlg& main) {
  const ClassroomTools* tools = ToolsOf(main);
  const CDlgQuesion* d = tools ? tools->Dialog() : nullptr;
  if (!d || !d->isVisible()) return QStringLiteral("card closed");
  const char* state = "idle";
  switch (d->State()) {
    case CDlgQuesion::CardIdle:
      state = d->TimerActive(QuestionTimer::kCountdown) ? "countdown" : "idle";
      break;
    case CDlgQuesion::CardReady:
      state = "ready";
      break;
    case CDlgQuesion::CardRunning:
      state = "running";
      break;
  }
  return QStringLiteral("card %1 %2").arg(QLatin1String(state), d->SendButtonText());
}

QString AnswerStatsShown(const CChatDlg& main) {
  const ClassroomTools* tools = ToolsOf(main);
  // Visibility is not checked here, so the text of a closed card can still be read while its
  // dialog exists.
  const CDlgQuesion* d = tools ? tools->Dialog() : nullptr;
  return d ? d->StatsText() : QString();
}

bool SendAnswerCard(CChatDlg& main, int mainPosition, int subIndex, std::string* why) {
  ClassroomTools* tools = ToolsOf(main);
  if (!tools) {
    *why = "no classroom tools";
    return false;
  }
  CDlgQuesion* d = tools->Dialog();
  if (!d || !d->isVisible()) {
    tools->OnQuestionClicked(main);
    d = tools->Dialog();
    // Without loaded types the click only requests them, and the card opens once they arrive; the
    // script has to call again.
    if (!d || !d->isVisible()) {
      *why = "the question types are still loading; try again";
      return false;
    }
  }
  // Checked before any selection, since picking another type would change how the running card's
  // answers are counted.
  if (d->CardUnderWay()) {
    *why = "a card is under way (card shows it)";
    return false;
  }
  const int before = d->SelMainIndex();
  d->OnMainTypeClicked(mainPosition);
  // OnMainTypeClicked reports no failure, so a refused position shows only in the unchanged index.
  if (d->SelMainIndex() != mainPosition) {
    if (before != mainPosition) d->OnMainTypeClicked(before);
    *why = "no main type at that position";
    return false;
  }
  // The range test comes first because it guards the array access. A hidden button has no sub-type
  // behind it.
  if (subIndex < 0 || subIndex > 5 || !d->Control(QuestionId::kSubTypes[subIndex])->isVisibleTo(d)) {
    *why = "no sub-type at that index";
    return false;
  }
  d->OnSubTypeClicked(subIndex);
  d->OnSendClicked();
  // True means the question was requested; the announcement follows after the reply and the
  // countdown.
  return true;
}

void PressRollCall(CChatDlg& main) {
  if (ClassroomTools* tools = ToolsOf(main)) tools->OnRollCallClicked(main);
}

}  // namespace dodori
