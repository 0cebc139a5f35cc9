/*
 * Builds a child's environment and scans a child's output for the first wanted ready line, giving
 * up at a deadline.
 */
#include "LoadChildren.h"

#include "Environment.h"

namespace dodori::load {

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& add) {
  return process::Environment({"DODORI_CENTRE_PASSWORD"}, add);
}

std::optional<servers::ReadyLine> WaitReady(process::LineReader& out,
                                            const std::function<bool(const servers::ReadyLine&)>& wanted,
                                            std::chrono::milliseconds timeout) {
  std::optional<servers::ReadyLine> found;
  out.ReadLines(
      [&](const std::string& line) {
        found = servers::ReadyLine::Parse(line);
        // An unwanted line is cleared, so the scan goes on and cannot return it at the end.
        if (found && !wanted(*found)) found.reset();
        return found.has_value();
      },
      process::Deadline(timeout));
  return found;
}

}  // namespace dodori::load
