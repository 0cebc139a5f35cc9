/*
 * Builds the child's list of strings in the parent: the process's own entries pass one filter,
 * then the additions go on the end.
 */
#include "Environment.h"

extern char** environ;

namespace dodori::process {

std::vector<std::string> Environment(const std::vector<std::string>& drop, const std::vector<std::string>& add) {
  auto dropped = [&](const std::string& entry) {
    for (const std::string& d : drop) {
      const bool prefix = !d.empty() && d.back() == '*';
      // The added "=" keeps a plain name exact: "PATH" drops "PATH=/bin" but not "PATHEXT=x".
      if (entry.starts_with(prefix ? d.substr(0, d.size() - 1) : d + "=")) return true;
    }
    for (const std::string& a : add)
      if (entry.starts_with(a.substr(0, a.find('=') + 1))) return true;
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!dropped(*e)) env.emplace_back(*e);
  env.insert(env.end(), add.begin(), add.end());
  return env;
}

}  // namespace dodori::process
