#pragma once
// What every fuzz target shares: how its entry function becomes a libFuzzer
// program, and how one input is cut into a sequence of packets, so that the
// state a handler carries from one packet to the next is fuzzed too.

#include <cstddef>
#include <cstdint>
#include <span>

// Built for libFuzzer (DODORI_FUZZ_ENTRY), a target file's entry function is also
// the program's LLVMFuzzerTestOneInput; elsewhere the regression test calls it.
#ifdef DODORI_FUZZ_ENTRY
#define DODORI_FUZZ_MAIN(entry) \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return entry(data, size); }
#else
#define DODORI_FUZZ_MAIN(entry)
#endif

namespace dodori::fuzz {

// One packet of a sequence: who sent it (a small number a target maps to a
// sender of its own) and its bytes, which point into the input.
struct FuzzPacket {
  uint8_t from = 0;
  std::span<const uint8_t> bytes;
};

// Reads [from: 1 byte][length: 2 bytes, big-endian][that many bytes] again and
// again; a length past the end takes whatever is left.
class PacketSequence {
public:
  PacketSequence(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The next packet; false once the input is used up.
  bool Next(FuzzPacket* packet) {
    if (size_ - pos_ < 3) return false;
    packet->from = data_[pos_];
    size_t length = size_t(data_[pos_ + 1]) << 8 | data_[pos_ + 2];
    pos_ += 3;
    if (length > size_ - pos_) length = size_ - pos_;
    packet->bytes = std::span<const uint8_t>(data_ + pos_, length);
    pos_ += length;
    return true;
  }

private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace dodori::fuzz
