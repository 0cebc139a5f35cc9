#pragma once
// The environment a child process is given: ours, less what it must not see,
// plus what it is told.

#include <string>
#include <vector>

namespace dodori::process {

// The current environment without the variables `drop` names ("NAME", or "PREFIX*"
// for every name that starts so), plus `add` ("NAME=value", replacing one of that name).
std::vector<std::string> Environment(const std::vector<std::string>& drop, const std::vector<std::string>& add);

}  // namespace dodori::process
