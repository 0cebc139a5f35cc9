#pragma once
// Who the members of a load run are, in this process and in its crowds alike.
// Their user ids start at 4,000,000,000, far above any a school hands out: a
// run put into a live class never enters as a real pupil or teacher, so it
// never takes their place (one session per user id) nor speaks in their name.

#include <cstdint>
#include <string>

namespace dodori::load {

inline constexpr uint32_t kFirstLoadUserId = 4'000'000'000u;
inline constexpr unsigned kMaxLoadViewers = 20000;
// A crowd's --first and --total go up to here, and every id must stay a u32.
inline constexpr unsigned kMaxClassIndex = 1'000'000;
static_assert(uint64_t(kFirstLoadUserId) + kMaxClassIndex + 1 <= UINT32_MAX);

// The user id of the class's client `index`: 0 is the anchor, the viewers follow.
inline constexpr uint32_t LoadUserId(unsigned index) { return kFirstLoadUserId + index; }
inline std::string LoadNickname(unsigned index) { return index == 0 ? "主播" : "观众" + std::to_string(index); }

// The client that looks into a running server's room before the class joins:
// an id of the run's own that no member of the class has.
inline constexpr uint32_t kLookerUserId = LoadUserId(kMaxClassIndex + 1);

}  // namespace dodori::load
