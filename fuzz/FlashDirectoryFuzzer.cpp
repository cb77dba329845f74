// Flash directory lookup on a fuzzed flash image. The input's bytes are written into the erased flash
// window at one of the six probe addresses; for the input's processor line (one of five known, or one
// the lookup does not know) the BIOS directory lookup runs for the three entry types the modules use and
// for a fuzzed type and instance, the non-volatile copy of the output block is walked where the
// directory says it is, and output block discovery runs, finding a valid block in DRAM at 0x00100000
// when the directory points there.
//
// Input: control (bits 0-2 probe, bits 3-5 line: of the lookups modulo 6, of the walk modulo 5, bits 6-7
// CPUID stepping noise), lookup type, lookup instance, walk group (4 bytes), walk type (4 bytes), walk
// capacity, then the flash bytes.
#include <array>
#include <vector>

#include "Guid/ZarnGuids.h"
#include "Kov/FlashDirectory.h"
#include "Library/ZarnKovBaseLibV2.h"
#include "Library/ZarnKovProcessorLines.h"
#include "Library/ZarnKovQuilLib.h"
#include "Platform/Host/PhysicalMemory.h"
#include "fuzz/support/FuzzSupport.h"
#include "tools/builders/QuilBlock.h"

namespace {

using zarn::fuzz::Reader;
using zarn::host::Machine;
using zarn::host::PhysicalMemory;

constexpr std::array<uint32_t, 6> kProbes = {0xFFFA0000u, 0xFFF20000u, 0xFFE20000u,
                                             0xFFC20000u, 0xFF820000u, 0xFF020000u};
// The five lines the lookup knows and one it does not.
constexpr std::array<uint32_t, 6> kLines = {ProcessorLineA, ProcessorLineB, ProcessorLineC,
                                            ProcessorLineD, ProcessorLineE, 0x00600F00u};
constexpr uint64_t kBlockAddress = 0x00100000;
// Discovery's info and reservation HOBs after the hand-off HOB: a small list is cleared in no time.
constexpr size_t kHobCapacity = 4096;

// One machine for every input. Its memory is kept: the block in DRAM is never written, and each input
// puts back the flash bytes it wrote, so the window's pages stay faulted in (a long directory's checksum
// reads megabytes of them). Everything else is reset as each input ends (see Input).
struct Platform {
  Platform() : machine(kHobCapacity) {
    zarn::builders::QuilBlockDesc block;
    block.entries.push_back({1, 16, 0, 0x1B8, {}, {}});
    machine.memory.addDram(kBlockAddress, 0x10000);
    machine.memory.write(kBlockAddress, zarn::builders::buildQuilBlock(block));
  }
  Machine machine;
  zarn::host::DebugPrintProducer producer;
};

// Never destroyed at exit: the debug-print producer's registry may be gone by then.
Platform &platform() {
  static Platform *const shared = new Platform();
  return *shared;
}

// One input's boot: the debug-print PPI installed on a machine as new but for its memory, and, as the
// input ends, the flash bytes it wrote erased again and everything else (PPIs, HOBs, processor, records)
// reset. Resetting at the end lets libFuzzer's leak check see an input's allocations freed.
class Input {
 public:
  Input() : p_(platform()) {
    p_.machine.makeCurrent();
    p_.producer.install(p_.machine);
  }
  ~Input() {
    if (!written_.empty()) {
      erased_.assign(written_.size(), 0xFF);
      p_.machine.memory.writeFlash(writtenAt_, erased_);
    }
    p_.machine.resetKeepingMemory();
    p_.producer.clear();
  }
  Input(const Input &) = delete;
  Input &operator=(const Input &) = delete;

  Machine &machine() { return p_.machine; }
  void writeFlash(uint64_t address, std::span<const uint8_t> bytes) {
    p_.machine.memory.writeFlash(address, bytes);
    writtenAt_ = address;
    written_ = bytes;
  }

 private:
  Platform &p_;
  uint64_t writtenAt_ = 0;
  std::span<const uint8_t> written_;
  static inline std::vector<uint8_t> erased_;
};

constexpr uint32_t kUntouched32 = 0xA5A5A5A5u;
constexpr uint64_t kUntouched64 = 0xA5A5A5A5A5A5A5A5ull;

void lookup(uint8_t type, uint8_t instance, bool supportedLine) {
  uint32_t attributes = kUntouched32, size = kUntouched32;
  uint64_t location = kUntouched64, destination = kUntouched64;
  const BOOLEAN found = ZarnKovGetBiosDirEntry(type, instance, &attributes, &location, &size, &destination);
  if (!found) {
    FUZZ_CHECK(attributes == kUntouched32 && size == kUntouched32 && location == kUntouched64 &&
               destination == kUntouched64);
    return;
  }
  FUZZ_CHECK(supportedLine);
  FUZZ_CHECK((attributes & 0xFFu) == type);
  FUZZ_CHECK(instance == 0xFF || ((attributes >> 20) & 0x0Fu) == instance);
  FUZZ_CHECK((location & 0xFF000000u) == 0xFF000000u);
}

void walkNonVolatileCopy(Machine &machine, uint32_t group, uint32_t type, uint32_t capacity) {
  std::vector<QuilEntryHeader *> entries(capacity + 1, reinterpret_cast<QuilEntryHeader *>(1));
  UINT32 count = kUntouched32;
  const EFI_STATUS status = ZarnKovGetQuilEntry(group, type, TRUE, &count, entries.data(), capacity);
  FUZZ_CHECK(count != kUntouched32);
  FUZZ_CHECK(entries[capacity] == reinterpret_cast<QuilEntryHeader *>(1));  // nothing stored past the capacity
  if (status != EFI_SUCCESS && status != EFI_BUFFER_TOO_SMALL) return;
  const void *window = machine.memory.pointer(PhysicalMemory::kFlashWindowBase, PhysicalMemory::kFlashWindowSize);
  for (uint32_t i = 0; i < count && i < capacity; i++) {
    const QuilEntryHeader *entry = entries[i];
    FUZZ_CHECK(zarn::fuzz::inside(entry, sizeof(QuilEntryHeader), window, PhysicalMemory::kFlashWindowSize));
    QuilEntryHeader header;
    std::memcpy(&header, entry, sizeof header);
    FUZZ_CHECK(header.Group == group && header.Type == type && header.EntrySize >= sizeof header);
    FUZZ_CHECK(zarn::fuzz::inside(entry, header.EntrySize, window, PhysicalMemory::kFlashWindowSize));
  }
}

// Discovery publishes the block the type 0x61 entry names, and only a block that carries the signature.
void discover(Machine &machine) {
  FUZZ_CHECK(ZarnKovQuilLibConstructor() == EFI_SUCCESS);
  const auto infos = machine.pei.guidHobData(gZarnQuilInfoHobGuid);
  uint32_t attributes, size;
  uint64_t location, destination = 0;
  if (!ZarnKovGetBiosDirEntry(QuilBiosDirType, 0xFF, &attributes, &location, &size, &destination)) {
    FUZZ_CHECK(infos.empty());
    return;
  }
  if (infos.empty()) return;
  QuilInfo info;
  std::memcpy(&info, infos[0].data(), sizeof info);
  FUZZ_CHECK(infos.size() == 1 && info.Supported == 1 && info.QuilAddr == destination);
  const auto *header = static_cast<const uint8_t *>(machine.memory.pointer(static_cast<uint32_t>(destination), 16));
  FUZZ_CHECK(header != nullptr && std::memcmp(header, "QUIL", 4) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader in(data, size);
  const uint8_t control = in.u8();
  const uint8_t type = in.u8();
  const uint8_t instance = in.u8();
  const uint32_t walkGroup = in.u32();
  const uint32_t walkType = in.u32();
  const uint32_t walkCapacity = in.u8() % 9;
  const std::span<const uint8_t> flash = in.rest();

  Input input;
  Machine &machine = input.machine();
  const uint32_t probe = kProbes[(control & 7u) % kProbes.size()];
  const size_t length = flash.size() < PhysicalMemory::kFourGiB - probe ? flash.size() : 0;
  if (length != 0) input.writeFlash(probe, flash.first(length));

  // One line per input: every lookup validates the directories again, and a long directory's checksum
  // is most of an input's time, so running all six lines made each input six times as slow.
  const uint32_t lineBits = (control >> 3) & 7u;
  const size_t line = lineBits % kLines.size();
  const uint32_t noise = (control >> 6) * 0x11u;  // stepping and base model: ignored by the signature test
  machine.cpu.setCpuid(0x80000001u, {kLines[line] | noise, 0, 0, 0});
  const bool supported = line < 5;
  lookup(type, instance, supported);
  lookup(QuilBiosDirType, 0xFF, supported);
  lookup(QuilNvBiosDirType, 0xFF, supported);
  lookup(BiosDirLevel2Type, 0xFF, supported);

  machine.cpu.setCpuid(0x80000001u, {kLines[lineBits % 5], 0, 0, 0});
  walkNonVolatileCopy(machine, walkGroup, walkType, walkCapacity);
  discover(machine);
  return 0;
}
