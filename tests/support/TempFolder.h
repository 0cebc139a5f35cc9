#pragma once
// A folder of a test's own under the temporary directory, removed with everything
// in it when the object goes.

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace dodori::test {

class TempFolder {
public:
  // Named dodori-`tag`-XXXXXX; path() is empty when it could not be made.
  explicit TempFolder(const std::string& tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("dodori-" + tag + "-XXXXXX")).string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

}  // namespace dodori::test
