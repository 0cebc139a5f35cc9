/*
 * Creates temporary folders named after the process that owns them, and deletes those whose owner
 * has ended. The name is the only record of ownership, so the pattern in MakeOwnedTempFolder and
 * the parsing in OwnerOf must change together.
 */
#include "TempFolders.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "Config.h"

namespace dodori::servers {

namespace {

// The owner's pid in "PREFIX-PID-XXXXXX"; 0 when the name has another shape.
pid_t OwnerOf(const std::string& name, const std::string& prefix) {
  // With prefix "store", "store-4711-aB3xYz" gives 4711, while "store-4711-" gives 0 and is left
  // alone.
  const std::string head = prefix + "-";
  if (name.compare(0, head.size(), head) != 0) return 0;
  const size_t dash = name.find('-', head.size());
  if (dash == std::string::npos || dash + 1 == name.size()) return 0;
  uint64_t pid;
  if (!ParseNumber(name.substr(head.size(), dash - head.size()), 0x7FFFFFFF, &pid) || pid == 0) return 0;
  return pid_t(pid);
}

// Signal 0 only probes. A process of another user fails with EPERM instead, so it counts as
// running.
bool ProcessGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::string MakeOwnedTempFolder(const std::filesystem::path& root, const std::string& prefix) {
  std::string pattern = (root / (prefix + "-" + std::to_string(getpid()) + "-XXXXXX")).string();
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

size_t RemoveAbandonedTempFolders(const std::filesystem::path& root, const std::string& prefix) {
  std::error_code ec;
  std::filesystem::directory_iterator it(root, ec), end;
  size_t removed = 0;
  for (; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path path = it->path();
    const pid_t owner = OwnerOf(path.filename().string(), prefix);
    if (owner == 0 || owner == getpid()) continue;
    struct stat st;
    // lstat does not follow links, so a symlink with a matching name is skipped.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    if (!ProcessGone(owner)) continue;
    std::error_code rm;
    if (std::filesystem::remove_all(path, rm) != static_cast<std::uintmax_t>(-1) && !rm) ++removed;
  }
  return removed;
}

}  // namespace dodori::servers
