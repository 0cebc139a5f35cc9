#pragma once
// What a script sees of the classroom tools and how it presses their buttons:
// one call, one answer line (the host escapes line breaks).

#include <QString>
#include <string>

namespace dodori {

class CChatDlg;

// "card closed", or "card STATE BUTTON" with STATE idle, countdown, ready or running.
QString DescribeCard(const CChatDlg& main);
// The statistics box's text; empty without an answer card.
QString AnswerStatsShown(const CChatDlg& main);
// Opens the answer card if it is not open, picks main type `mainPosition` and
// sub-type button `subIndex`, and sends the card. False, with the reason, when
// it could not be sent now (types still loading, a card already under way, no such type).
bool SendAnswerCard(CChatDlg& main, int mainPosition, int subIndex, std::string* why);
// Presses "点名" of the main window.
void PressRollCall(CChatDlg& main);

}  // namespace dodori
