#pragma once
// A file in memory that a reader opens by path: the targets whose code reads
// a file write each input into it, without touching the disk.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace dodori::fuzz {

class MemoryFile {
public:
  MemoryFile() : fd_(memfd_create("dodori-fuzz", 0)), path_("/proc/self/fd/" + std::to_string(fd_)) {}
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Replaces the file's content; false when it cannot (the target then skips the input).
  bool Set(const uint8_t* data, size_t size) {
    if (fd_ < 0 || ftruncate(fd_, 0) != 0) return false;
    size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd_, data + done, size - done, off_t(done));
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }
  const std::string& path() const { return path_; }

private:
  int fd_;
  std::string path_;
};

}  // namespace dodori::fuzz
