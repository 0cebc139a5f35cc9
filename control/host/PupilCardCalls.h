#pragma once
// The host's calls on the pupil's answer card: `show card` and the answers.

#include <string>

#include "HostCalls.h"

namespace dodori {

class DodoriControl;

// "card 单选题 4 options", "card loading", "card answered B", "card closed", or "card none".
std::string DescribePupilCard(DodoriControl& control);
// Runs an AnswerChoice, AnswerBlank or AnswerGiveup call: true when the answer
// went out; otherwise false with the reason in `why`.
bool AnswerPupilCard(DodoriControl& control, const Call& call, std::string* why);

}  // namespace dodori
