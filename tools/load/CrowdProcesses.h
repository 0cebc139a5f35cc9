#pragma once
// The crowd processes of one phase of a run (dodori-load-crowd, started beside
// dodori-load), seen as one set of external viewers.

#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CrowdLink.h"
#include "LoadClients.h"

namespace dodori::load {

class CrowdProcesses final : public ExternalViewers {
public:
  // Starts `processes` crowds sharing viewers [base.first, base.first + base.count)
  // between them; each mints its viewers' tickets with `access_key` (empty: none).
  // False with `why` set when one did not start.
  bool Launch(const std::string& program, const CrowdArgs& base, unsigned processes, const std::string& password,
              const std::string& access_key, std::string* why);
  // A crowd program beside this one (installed), else in this build tree.
  static std::string DefaultProgram();

  unsigned Count() const override { return count_; }
  CrowdStatus Status() override;
  void Start(int64_t t0_ns) override;
  LatencyHistogram Finish(std::string* failures, std::map<uint16_t, uint64_t>* members_by_port) override;

private:
  struct Crowd {
    std::unique_ptr<process::ChildProcess> child;
    CrowdStatus status;
    unsigned count = 0;
  };
  void Read(Crowd& c, int timeout_ms);

  std::vector<Crowd> crowds_;
  unsigned count_ = 0;
};

}  // namespace dodori::load
