#pragma once
// One viewer's answer to one question, as the chat window collects them from
// "practise" and "result" payloads and the answer card counts them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PayloadReader.h"

namespace dodori {

struct AnswerRecord {
  int32_t user_id = 0;
  std::string user_name;  // UTF-8, as the sender's name arrived
  int32_t qst_id = 0;
  bool answered = false;
  bool giveup = false;
  std::string blank;             // the fill-in answer, UTF-8
  std::vector<int32_t> choices;  // 1-based options in arrival order; true/false: 1 = √, 2 = ×
};

// The fields of a "result" payload. Absent optionals leave the record's value alone.
struct AnswerResult {
  bool matchable = false;  // "ID" and "UserID" both integers; otherwise no record matches
  int32_t qst_id = 0;
  int32_t user_id = 0;
  std::optional<bool> giveup;
  std::optional<std::string> blank;
  std::optional<std::vector<int32_t>> choices;  // the integer elements of "Choice", in order, at most kMaxChoices
};

// A "practise" payload from the sender `name` (UTF-8): the record of its viewer and question, unanswered.
AnswerRecord PractiseRecordOf(const Payload& practise, std::string_view name);

// A "result" payload's fields.
AnswerResult AnswerResultOf(const Payload& result);

// Applies a "result" to the first record with its question and viewer. Returns
// whether a record changed; a second result for one record appends its choices again.
bool ApplyAnswerResult(std::vector<AnswerRecord>& answers, const AnswerResult& result);

}  // namespace dodori
