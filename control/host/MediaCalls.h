#pragma once
// The host's picture and voice calls: send_picture and record_voice run on the
// session's MediaSender, as the window's buttons do, and are answered once the
// room has the announce (1) or it failed (0, the reason on standard error).

#include <functional>
#include <string>

#include "HostCalls.h"

namespace dodori {

class DodoriControl;

bool IsMediaCall(Method method);

// Starts the call; `answer` receives its answer line later (or at once when refused).
void StartMediaCall(DodoriControl& control, const Call& call, std::function<void(const std::string&)> answer);

}  // namespace dodori
