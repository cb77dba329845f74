// Shared pieces of the fuzz targets: a reader that takes typed values from the input (zeros once it
// runs dry), a simulated machine as new for each input, and the check that turns a broken invariant into a
// crash libFuzzer reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "Platform/Host/Machine.h"
#include "Platform/Host/Modules/DebugPrintProducer.h"

namespace zarn::fuzz {

// Reads little-endian values from the front of the input; past the end every value is zero.
class Reader {
 public:
  Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  uint8_t u8() { return static_cast<uint8_t>(take(1)); }
  uint16_t u16() { return static_cast<uint16_t>(take(2)); }
  uint32_t u32() { return static_cast<uint32_t>(take(4)); }
  uint64_t u64() { return take(8); }
  bool flag() { return (u8() & 1) != 0; }

  // Up to `count` bytes, fewer when the input ends first.
  std::span<const uint8_t> bytes(size_t count) {
    const size_t n = count < left() ? count : left();
    std::span<const uint8_t> out(data_ + at_, n);
    at_ += n;
    return out;
  }
  std::span<const uint8_t> rest() { return bytes(left()); }
  size_t left() const { return size_ - at_; }

 private:
  uint64_t take(size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width && at_ < size_; i++, at_++) value |= static_cast<uint64_t>(data_[at_]) << (8 * i);
    return value;
  }
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
};

// An invariant of the code under test that an input broke: report and stop, so libFuzzer saves the input.
[[noreturn]] inline void fail(const char *what, const char *file, int line) {
  std::fprintf(stderr, "\nfuzz invariant broken at %s:%d: %s\n", file, line, what);
  std::abort();
}
#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::zarn::fuzz::fail(#condition, __FILE__, __LINE__))

// One boot per input on one machine kept for every input, current for the seam, optionally with the
// platform's debug-print PPI so that module messages are formatted as on a real platform. Building a
// machine per input cost more than most inputs' own work; the machine is reset as the input ends
// instead (which also lets libFuzzer's leak check see what the input allocated freed). The HOB list
// holds `hobCapacity` bytes, exactly: a target that sizes it to its input gets a buffer of that size.
// The default is small because the foundation clears the whole list at every reset: a target whose
// HOBs are larger asks for more.
constexpr size_t kHobCapacity = 4096;

class Boot {
  // Never destroyed: the producer must not outlive the registry of producers that static destruction
  // may end first.
  struct Shared {
    host::Machine machine{kHobCapacity};
    host::DebugPrintProducer producer;
  };
  static Shared &shared() {
    static Shared *const kept = new Shared;
    return *kept;
  }
  Shared &shared_;

 public:
  explicit Boot(bool debugPrint = true, size_t hobCapacity = kHobCapacity) : shared_(shared()), machine(shared_.machine) {
    if (machine.pei.hobCapacity() != hobCapacity) machine.pei.resetHobList(hobCapacity);
    machine.makeCurrent();
    if (debugPrint) shared_.producer.install(machine);
  }
  ~Boot() {
    machine.reset();
    shared_.producer.clear();
  }
  Boot(const Boot &) = delete;
  Boot &operator=(const Boot &) = delete;

  host::Machine &machine;
};

// A byte range [begin, begin + size) lies inside [outer, outer + outerSize).
inline bool inside(const void *begin, uint64_t size, const void *outer, uint64_t outerSize) {
  const auto b = reinterpret_cast<uintptr_t>(begin);
  const auto o = reinterpret_cast<uintptr_t>(outer);
  return b >= o && b - o <= outerSize && size <= outerSize - (b - o);
}

}  // namespace zarn::fuzz
