/*
 * Backs a simulated physical address space with host memory: each DRAM region is a zero-filled
 * byte vector, and the flash window is a read-only private mapping of one erased template shared
 * by the process. Every lookup (pointer, read, DRAM writes) goes through find, which scans
 * regions_ for the single region holding the whole range; addDram puts DRAM at the front and
 * mapFlash appends the window. The window is mapped lazily, the first time an image, a flash write
 * or a pointer into it needs it. Flash writes make only the touched pages writable, copy, then
 * make them read-only again, and writtenFrom_ records the lowest offset written so a new image
 * re-erases only what earlier writes changed.
 */
#include "Platform/Host/PhysicalMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace zarn::host {

// Region.bytes points into this vector, which is filled once in addDram and never resized, so that
// pointer stays valid until reset clears dram_.
struct PhysicalMemory::DramBlock {
  std::vector<uint8_t> bytes;
};

PhysicalMemory::PhysicalMemory() = default;

PhysicalMemory::~PhysicalMemory() {
  if (flash_) munmap(flash_, kFlashWindowSize);
}

namespace {

// One erased (all 0xFF) window per process that every machine's window starts as a private copy of:
// mapping it costs nothing until a page is read, and only pages written get copies of their own.
int erasedFlashTemplate() {
  // Built once on first use; a failure is cached as -1, so every later mapFlash throws too.
  static const int fd = [] {
    const int f = memfd_create("zarn-erased-flash", MFD_CLOEXEC);
    if (f < 0 || ftruncate(f, PhysicalMemory::kFlashWindowSize) != 0) return -1;
    void *p = mmap(nullptr, PhysicalMemory::kFlashWindowSize, PROT_READ | PROT_WRITE, MAP_SHARED, f, 0);
    if (p == MAP_FAILED) return -1;
    // Filled through a shared mapping so the file itself holds 0xFF, which every later private
    // mapping then reads.
    std::memset(p, 0xFF, PhysicalMemory::kFlashWindowSize);
    munmap(p, PhysicalMemory::kFlashWindowSize);
    return f;
  }();
  return fd;
}

}  // namespace

void PhysicalMemory::mapFlash() {
  if (flash_) return;
  const int erased = erasedFlashTemplate();
  if (erased < 0) throw std::runtime_error("cannot make the erased flash window");
  // Private and read-only: pages made writable by protectFlash become copies of this memory's own,
  // and the template stays erased for other machines.
  void *p = mmap(nullptr, kFlashWindowSize, PROT_READ, MAP_PRIVATE, erased, 0);
  if (p == MAP_FAILED) throw std::runtime_error("cannot map the flash window");
  flash_ = static_cast<uint8_t *>(p);
  regions_.push_back({kFlashWindowBase, kFlashWindowSize, flash_});
}

void PhysicalMemory::protectFlash(bool writable, uint64_t offset, uint64_t length) {
  // Only the pages the range touches: changing the whole window costs a page-table walk of 16 MiB.
  constexpr uint64_t kPage = 4096;
  const uint64_t first = offset & ~(kPage - 1);
  // Example: offset 0x1234, length 0x10 gives first 0x1000 and end 0x2000, one page. A length of 0
  // makes end equal first, so mprotect covers nothing.
  const uint64_t end = length == 0 ? first : (offset + length + kPage - 1) & ~(kPage - 1);
  mprotect(flash_ + first, end - first, writable ? PROT_READ | PROT_WRITE : PROT_READ);
}

void PhysicalMemory::setFlashImage(std::span<const uint8_t> image) {
  if (image.size() < kMinFlashImage || image.size() > kFlashWindowSize) {
    throw std::invalid_argument("flash image of " + std::to_string(image.size()) +
                                " bytes; 512 KiB to 16 MiB expected");
  }
  mapFlash();
  // Below the image the window reads erased again; only what was written there before needs it.
  const uint64_t imageStart = kFlashWindowSize - image.size();
  const uint64_t from = std::min(writtenFrom_, imageStart);
  protectFlash(true, from, kFlashWindowSize - from);
  if (writtenFrom_ < imageStart) std::memset(flash_ + writtenFrom_, 0xFF, imageStart - writtenFrom_);
  std::memcpy(flash_ + imageStart, image.data(), image.size());
  protectFlash(false, from, kFlashWindowSize - from);
  // Everything from `from` up has now been written, either by memset or by the image.
  writtenFrom_ = from;
}

void PhysicalMemory::writeFlash(uint64_t address, std::span<const uint8_t> bytes) {
  mapFlash();
  // The end is checked against 4 GiB, the top of the window where setFlashImage places images.
  if (address < kFlashWindowBase || address + bytes.size() > kFourGiB) {
    throw std::out_of_range("flash write outside the flash window");
  }
  protectFlash(true, address - kFlashWindowBase, bytes.size());
  std::memcpy(flash_ + (address - kFlashWindowBase), bytes.data(), bytes.size());
  protectFlash(false, address - kFlashWindowBase, bytes.size());
  // An empty write changes no byte, so it must not lower the re-erase bound.
  if (!bytes.empty()) writtenFrom_ = std::min(writtenFrom_, address - kFlashWindowBase);
}

void PhysicalMemory::reset() {
  if (flash_) munmap(flash_, kFlashWindowSize);
  flash_ = nullptr;
  writtenFrom_ = kFlashWindowSize;
  regions_.clear();
  dram_.clear();
}

void PhysicalMemory::addDram(uint64_t base, uint64_t size) {
  // Comparing size with kFourGiB - base avoids the overflow that base + size could hit.
  if (size == 0 || base >= kFourGiB || size > kFourGiB - base) {
    throw std::invalid_argument("DRAM region must be non-empty and below 4 GiB");
  }
  // Half-open ranges intersect when each one starts before the other ends.
  auto overlaps = [&](uint64_t b, uint64_t s) { return base < b + s && b < base + size; };
  if (overlaps(kFlashWindowBase, kFlashWindowSize)) throw std::invalid_argument("DRAM region overlaps the flash window");
  for (const Region &r : regions_) {
    if (overlaps(r.base, r.size)) throw std::invalid_argument("DRAM region overlaps another region");
  }
  auto block = std::make_unique<DramBlock>();
  block->bytes.assign(size, 0);
  // Inserting at the front keeps the flash window, once mapped, last in regions_.
  regions_.insert(regions_.begin(), {base, size, block->bytes.data()});
  dram_.push_back(std::move(block));
}

const PhysicalMemory::Region *PhysicalMemory::find(uint64_t address, uint64_t length) const {
  if (address >= kFourGiB || length > kFourGiB - address) return nullptr;
  for (const Region &r : regions_) {
    // Each test is a subtraction, so nothing overflows. Example: a region at 0x1000 of size 0x1000
    // backs address 0x1FFF for length 1 (0xFFF < 0x1000 and 1 <= 1) but not for length 2.
    if (address >= r.base && address - r.base < r.size && length <= r.size - (address - r.base)) return &r;
  }
  return nullptr;
}

void *PhysicalMemory::pointer(uint64_t address, uint64_t length) {
  // The flash window reads 0xFF even without an image, as an erased part does.
  if (!flash_ && address >= kFlashWindowBase && address < kFourGiB) mapFlash();
  const Region *r = find(address, length);
  return r ? r->bytes + (address - r->base) : nullptr;
}

std::optional<uint64_t> PhysicalMemory::physicalOf(const void *host) const {
  const auto *p = static_cast<const uint8_t *>(host);
  for (const Region &r : regions_) {
    if (p >= r.bytes && p < r.bytes + r.size) return r.base + static_cast<uint64_t>(p - r.bytes);
  }
  return std::nullopt;
}

void PhysicalMemory::write(uint64_t address, std::span<const uint8_t> bytes) {
  // Every address at or above the window base goes to writeFlash, which maps the window and
  // unprotects pages; find alone would hit its read-only pages.
  if (address >= kFlashWindowBase) return writeFlash(address, bytes);
  const Region *r = find(address, bytes.size());
  if (!r) throw std::out_of_range("DRAM write to an unbacked range");
  std::memcpy(r->bytes + (address - r->base), bytes.data(), bytes.size());
}

std::vector<uint8_t> PhysicalMemory::read(uint64_t address, size_t length) {
  // Going through pointer means a read of the window maps it first and sees 0xFF.
  const auto *p = static_cast<const uint8_t *>(pointer(address, length));
  if (!p) throw std::out_of_range("read of an unbacked range");
  return {p, p + length};
}

}  // namespace zarn::host
