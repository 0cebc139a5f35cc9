#pragma once
// Temporary folders that carry their owner's process id in the name
// (PREFIX-PID-XXXXXX), so that a later run can remove what a killed one left.

#include <cstddef>
#include <filesystem>
#include <string>

namespace dodori::servers {

// Creates a new, empty folder PREFIX-PID-XXXXXX under root for this process;
// "" when it cannot.
std::string MakeOwnedTempFolder(const std::filesystem::path& root, const std::string& prefix);

// Removes the folders PREFIX-PID-* under root that belong to this user and whose
// process is gone. Folders of live processes, of other users, symbolic links and
// names of another shape are left alone. Returns how many it removed.
size_t RemoveAbandonedTempFolders(const std::filesystem::path& root, const std::string& prefix);

}  // namespace dodori::servers
