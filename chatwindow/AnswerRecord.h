#pragma once
// One viewer's answer to one question, as the chat window collects them from
// "practise" and "result" payloads and the answer card counts them.

#include <QString>
#include <cstdint>
#include <vector>

namespace dodori {

struct AnswerRecord {
  int32_t user_id = 0;
  QString user_name;
  int32_t qst_id = 0;
  bool answered = false;
  bool giveup = false;
  QString blank;                 // the fill-in answer
  std::vector<int32_t> choices;  // 1-based options in arrival order; true/false: 1 = √, 2 = ×
};

}  // namespace dodori
