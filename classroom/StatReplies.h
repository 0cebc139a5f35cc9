#pragma once
// The statistics service's requests and replies as plain functions: the
// CreateQst body, and each reply read from the chunks that carry it. No
// widget and no network here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QstType.h"

namespace dodori {

// The value that travels with each delivered chunk.
enum StatReplyKind : int { kReplyRollCall = 0, kReplyQstTypes = 1, kReplyCreateQst = 2, kReplyQuestion = 3 };

// A reply body larger than this is dropped whole; a reassembly buffer never holds more.
inline constexpr size_t kMaxStatReplyBytes = 1u << 20;

// {"live_id":..,"creator":..,"qst_type_id":..,"qst_content":""}, compact, keys in this order.
std::string CreateQstBody(int32_t liveId, int32_t creator, int32_t qstTypeId);

// A question-type reply read from one more chunk. `pending` keeps the chunks that
// do not yet form a whole document (a reply the network splits still loads).
struct QstTypeReply {
  bool complete = false;       // false: the chunk was held in `pending`, nothing to do yet
  bool success = false;        // "result" 0 and "data" an array
  std::vector<QstType> mains;  // in the reply's order
  std::vector<QstType> subs;   // sub-types of the first main type, then of the second, ...
};
QstTypeReply ReadQstTypeChunk(std::string& pending, std::string_view chunk);

// A roll-call reply read from one more chunk, reassembled in `pending`.
struct RollCallReply {
  bool complete = false;            // a whole document was read
  std::optional<std::string> text;  // UTF-8 text to show: "data", or "msg" / "点名失败！"
};
RollCallReply ReadRollCallChunk(std::string& pending, std::string_view chunk);

// The new question's id from one CreateQst chunk: "result" 0 and an integer "data".
std::optional<int32_t> ReadCreateQstReply(std::string_view chunk);

// One question as GetQst describes it: its sub-type, main type and options.
struct QuestionInfo {
  int32_t id = 0;
  int32_t qst_type_id = 0;
  int32_t main_id = 0;
  int32_t choice_num = 0;
  QString type_name;
};
// A GetQst reply read from one more chunk, reassembled in `pending`.
struct QuestionReply {
  bool complete = false;                 // a whole document was read, or the join was broken
  std::optional<QuestionInfo> question;  // "result" 0 and an object "data" with integer ids
};
QuestionReply ReadQuestionChunk(std::string& pending, std::string_view chunk);

}  // namespace dodori
