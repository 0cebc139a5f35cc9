#pragma once
// How dodori-load starts the programs of a run (a server, the nodes of a
// cluster, a crowd) and reads their ready lines.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ReadyLine.h"

namespace dodori::load {

// Ours with `add` ("NAME=value", replacing ours of that name); never our
// DODORI_CENTRE_PASSWORD: a child is told its own.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& add);

// Every child of a run is asked to stop, and waited for, when its owner goes: a
// server's orderly stop removes its temporary folders.
constexpr auto kStopWithOwner = process::ChildProcess::AtDestruction::kTerminateAndWait;

// The first ready line on `out` that `wanted` takes, other lines passed over;
// nullopt when none came within `timeout` or the output ended.
std::optional<servers::ReadyLine> WaitReady(process::LineReader& out,
                                            const std::function<bool(const servers::ReadyLine&)>& wanted,
                                            std::chrono::milliseconds timeout);

inline std::function<bool(const servers::ReadyLine&)> OfKind(servers::ReadyKind kind) {
  return [kind](const servers::ReadyLine& r) { return r.kind == kind; };
}

}  // namespace dodori::load
