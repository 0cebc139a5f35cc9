/*
 * Carries quiz answers from parsed payloads into a caller's list of records. PractiseRecordOf
 * makes the record, AnswerResultOf reduces a payload to an update, and ApplyAnswerResult merges
 * that update, so the record must already be in the list.
 */
#include "AnswerRecord.h"

#include <algorithm>

namespace dodori {

AnswerRecord PractiseRecordOf(const Payload& practise, std::string_view name) {
  AnswerRecord r;
  // A missing number becomes 0 here, and a result that really carries 0 would match it.
  r.user_id = practise.user_id.value_or(0);
  r.qst_id = practise.id.value_or(0);
  r.user_name = std::string(name);
  return r;
}

AnswerResult AnswerResultOf(const Payload& result) {
  AnswerResult r;
  if (result.id && result.user_id) {
    r.matchable = true;
    r.qst_id = *result.id;
    r.user_id = *result.user_id;
  }
  r.giveup = result.giveup;
  r.blank = result.blank;
  if (result.choices) {
    const std::vector<int32_t>& all = *result.choices;
    r.choices.emplace(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), kMaxChoices)));
  }
  return r;
}

bool ApplyAnswerResult(std::vector<AnswerRecord>& answers, const AnswerResult& result) {
  if (!result.matchable) return false;
  auto it = std::find_if(answers.begin(), answers.end(), [&](const AnswerRecord& a) {
    return a.qst_id == result.qst_id && a.user_id == result.user_id;
  });
  if (it == answers.end()) return false;
  it->answered = true;
  if (result.giveup) it->giveup = *result.giveup;
  if (result.blank) it->blank = *result.blank;
  if (result.choices) {
    for (int32_t c : *result.choices) {
      // The cap includes choices from earlier results: a record holding 1023 takes one more.
      if (it->choices.size() >= kMaxChoices) break;
      it->choices.push_back(c);
    }
  }
  return true;
}

}  // namespace dodori
