/*
 * Spreads one set of viewers over several child processes and talks to them in text lines through
 * pipes. Launch must come first, since the other calls only walk the crowds it stored. The last
 * status decoded from a child is kept beside it, so a poll that finds no new line still counts
 * what that child said before. At the end the results are read child by child and merged into one
 * histogram, and the processes are stopped.
 */
#include "CrowdProcesses.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "LoadChildren.h"

namespace dodori::load {

// When the link cannot be read the path is empty, and the result is the bare program name.
std::string CrowdProcesses::DefaultProgram() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path() / "dodori-load-crowd").string();
}

bool CrowdProcesses::Launch(const std::string& program, const CrowdArgs& base, unsigned processes,
                            const std::string& password, const std::string& access_key, std::string* why) {
  // Eight processes for two viewers become two; a count of zero still starts one child, with no
  // viewers.
  processes = std::max(1u, std::min(processes, base.count));
  unsigned first = base.first;
  for (unsigned i = 0; i < processes; ++i) {
    CrowdArgs a = base;
    a.first = first;
    // The remainder goes one each to the first children: 10 viewers over 3 processes from first
    // 100 make 4, 3 and 3, starting at 100, 104 and 107.
    a.count = base.count / processes + (i < base.count % processes ? 1 : 0);
    // Each child gets its share of the whole rate, but at least 1: a rate of 2 over 4 processes
    // adds up to 4.
    a.join_rate = std::max(1.0, base.join_rate / processes);
    a.join_window = std::max(1u, base.join_window / processes);
    first += a.count;
    std::vector<std::string> args{program};
    for (auto& s : CrowdCommandLine(a)) args.push_back(std::move(s));
    Crowd c{std::make_unique<process::ChildProcess>(kStopWithOwner), {}, a.count};
    // Secrets by the environment, never on a command line; its errors are ours.
    const auto env = ChildEnvironment({"DODORI_LOAD_PASSWORD=" + password, "DODORI_ACCESS_KEY=" + access_key});
    const process::ChildStreams streams{process::ChildStream::Pipe(), process::ChildStream::Inherit(),
                                        process::ChildInput::Pipe()};
    // Any first line within ten seconds proves the child is up; what it says is not looked at.
    if (!c.child->Start(args, env, streams) || !c.child->out().ReadLine(process::Deadline(std::chrono::seconds(10)))) {
      *why = program + " did not start";
      return false;
    }
    crowds_.push_back(std::move(c));
    count_ += a.count;
  }
  return true;
}

// Only the first read may wait; the rest take what is already there, so the newest status wins.
void CrowdProcesses::Read(Crowd& c, int timeout_ms) {
  while (auto line = c.child->out().ReadLine(process::Deadline(std::chrono::milliseconds(timeout_ms)))) {
    if (auto s = DecodeStatus(*line)) c.status = *s;
    timeout_ms = 0;
  }
}

CrowdStatus CrowdProcesses::Status() {
  CrowdStatus sum;
  // Starts true for the "and" below. An ended child counts as over, or it would hold the sum at
  // false for good.
  sum.sending_over = true;
  for (Crowd& c : crowds_) {
    Read(c, 0);
    sum.joined += c.status.joined;
    // A crowd that ended early counts its viewers that never joined as failed.
    sum.failed += c.child->out().at_end() ? c.count - std::min<uint64_t>(c.count, c.status.joined) : c.status.failed;
    sum.lost += c.status.lost;
    sum.sent += c.status.sent;
    sum.delivered += c.status.delivered;
    sum.events += c.status.events;
    sum.last_delivery_ns = std::max(sum.last_delivery_ns, c.status.last_delivery_ns);
    sum.sending_over = sum.sending_over && (c.status.sending_over || c.child->out().at_end());
  }
  return sum;
}

void CrowdProcesses::Start(int64_t t0_ns) {
  for (Crowd& c : crowds_) c.child->WriteLine("start " + std::to_string(t0_ns));
}

LatencyHistogram CrowdProcesses::Finish(std::string* failures, std::map<uint16_t, uint64_t>* members_by_port) {
  LatencyHistogram all;
  // All children are told before any is read, so they finish side by side.
  for (Crowd& c : crowds_) c.child->WriteLine("finish");
  for (Crowd& c : crowds_) {
    // The 30 seconds start anew at each child's turn, and the short reads let the loop look at the
    // clock again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      auto line = c.child->out().ReadLine(process::Deadline(std::chrono::seconds(1)));
      if (!line) {
        if (c.child->out().at_end()) break;
        continue;
      }
      if (*line == "end") break;
      if (auto s = DecodeStatus(*line)) c.status = *s;
      else if (line->starts_with("latency ")) {
        if (auto h = LatencyHistogram::Decode(std::string_view(*line).substr(8))) all.Merge(*h);
      } else if (auto ports = DecodePorts(*line)) {
        for (const auto& [port, n] : *ports) (*members_by_port)[port] += n;
      } else if (line->starts_with("failed ") && line->size() < 256) {
        if (!failures->empty()) *failures += "; ";
        *failures += line->substr(7);
      }
    }
    c.child->Terminate();
    c.child->Wait();
  }
  return all;
}

}  // namespace dodori::load
