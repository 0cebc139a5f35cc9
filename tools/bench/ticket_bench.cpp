// What an access ticket costs the chat-room server at each entry: verifying a
// valid ticket (as `dodori-server ticket` and the README's backend make it), and
// refusing a forged, an unsigned and an oversized one; then minting, which
// dodori-load does for every member of its class.
// The goal is under 20 µs of CPU per valid verification, so that 1,000 pupils
// joining in a burst spend under 20 ms on it; the last line says how it went.
//
//   ticket_bench [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "AccessTicket.h"

namespace {

using namespace dodori::servers;

constexpr char kKey[] = "ticket-bench-access-key-0123456789abcdefghij";
constexpr int64_t kTtl = 3 * 3600;
constexpr double kGoalUs = 20;
constexpr double kBurst = 1000;  // pupils joining at once
const char* const kGoalCase = "verify/valid";

int64_t Now() { return int64_t(std::time(nullptr)); }

TicketClaims Pupil() {
  TicketClaims c;
  c.userid = 100123;
  c.room = 1001;
  c.role = 0;
  c.name = "小明";
  return c;
}

// The same ticket with its header swapped: the claims and signature stay.
std::string WithHeader(const std::string& ticket, const std::string& header_b64) {
  return header_b64 + ticket.substr(ticket.find('.'));
}

struct Case {
  const char* name;
  std::string ticket;
  TicketProblem expected;
};

std::vector<Case> Cases() {
  const std::string valid = MintTicket(kKey, Pupil(), Now(), kTtl);
  std::string forged = valid;
  forged[forged.size() - 2] = forged[forged.size() - 2] == 'A' ? 'B' : 'A';
  TicketClaims bloated = Pupil();
  bloated.name.assign(4000, 'x');
  // {"alg":"none"} over the valid claims, without a signature.
  const std::string unsigned_ticket = WithHeader(valid.substr(0, valid.rfind('.') + 1), "eyJhbGciOiJub25lIn0");
  return {
      {kGoalCase, valid, TicketProblem::kNone},
      {"verify/bad_signature", forged, TicketProblem::kBadSignature},
      {"verify/alg_none", unsigned_ticket, TicketProblem::kAlgorithm},
      {"verify/oversized", MintTicket(kKey, bloated, Now(), kTtl), TicketProblem::kOversized},
  };
}

void Verify(benchmark::State& state, const Case& c) {
  const TicketVerifier verifier{std::string(kKey)};
  const int64_t now = Now();
  TicketClaims claims;
  if (verifier.Verify(c.ticket, now, &claims) != c.expected) {
    state.SkipWithError("the ticket is not judged as this case expects");
    return;
  }
  for (auto _ : state) {
    TicketProblem p = verifier.Verify(c.ticket, now, &claims);
    benchmark::DoNotOptimize(p);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::to_string(c.ticket.size()) + " bytes");
}

void Mint(benchmark::State& state) {
  const int64_t now = Now();
  TicketClaims c = Pupil();
  for (auto _ : state) {
    std::string t = MintTicket(kKey, c, now, kTtl);
    benchmark::DoNotOptimize(t);
    ++c.userid;
  }
  state.SetItemsProcessed(state.iterations());
}

// The console's lines, and the CPU time of the case the goal is about.
class GoalReporter : public benchmark::ConsoleReporter {
public:
  // Colours only for a terminal.
  GoalReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_name.str() == kGoalCase && r.run_type == Run::RT_Iteration && !r.error_occurred)
        cpu_us_ = r.GetAdjustedCPUTime() * 1e6 / benchmark::GetTimeUnitMultiplier(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
  double CpuUs() const { return cpu_us_; }

private:
  double cpu_us_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Case> cases = Cases();
  for (const Case& c : cases)
    benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& s) { Verify(s, c); })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("mint", Mint)->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double us = reporter.CpuUs();
  if (us >= 0)
    std::printf("valid ticket: %.2f us of CPU per entry, %.1f ms for a burst of %.0f (goal: under %.0f us, %s)\n", us,
                us * kBurst / 1000, kBurst, kGoalUs, us < kGoalUs ? "met" : "MISSED");
  return 0;
}
