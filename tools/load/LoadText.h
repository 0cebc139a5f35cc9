#pragma once
// The texts of a load run carry their send time, so that every receiver, in
// any process of the run, measures its delivery latency on the same clock
// (the steady clock is system-wide on Linux).

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace dodori::load {

inline int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// "L|<nanoseconds>|" and a line of Chinese chat, as long as a real text.
inline std::string LoadText(int64_t sent_ns) { return "L|" + std::to_string(sent_ns) + "|同学们好，这是一条测试消息"; }

// The send time of a load text; -1 for any other text.
inline int64_t SentAt(std::string_view text) {
  if (text.size() < 3 || text.substr(0, 2) != "L|") return -1;
  int64_t v = 0;
  for (size_t i = 2; i < text.size() && i < 24; ++i) {
    if (text[i] == '|') return v;
    if (text[i] < '0' || text[i] > '9') return -1;
    v = v * 10 + (text[i] - '0');
  }
  return -1;
}

}  // namespace dodori::load
