// The flash image of an emulator boot and the platform blob in it.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "Library/FirmwareVolumeLib.h"
#include "Platform/Host/Modules/OutputBlockDram.h"
#include "Platform/Host/PhysicalMemory.h"
#include "Platform/Ia32/Boot/BootProtocol.h"
#include "tools/builders/FirmwareVolume.h"
#include "tools/builders/FlashImage.h"
#include "tools/builders/ModuleFiles.h"
#include "tools/qemu/Elf32.h"
#include "tools/qemu/EmulatorBoot.h"

namespace zarn::qemu {

namespace {

// The emulator's flash fills the window the host machine maps: 16 MiB ending at 4 GiB.
constexpr auto kFlashSize = static_cast<uint32_t>(host::PhysicalMemory::kFlashWindowSize);
constexpr uint64_t kFlashBase = host::PhysicalMemory::kFlashWindowBase;
constexpr uint64_t kRamLimit = 0xDFF00000ull;  // the pc machine keeps all RAM below 4 GiB only under 3.5 GiB
constexpr uint8_t kFirstCmosByte = 0x0E;       // 0x00-0x0D are the emulator's clock registers
constexpr uint16_t kCmosBytes = 0x80;          // the emulator's RTC has 128 bytes at ports 0x70/0x71

std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
  return text;
}

std::string hexByte(uint8_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", v);
  return text;
}

// The build's volume of the two deliverables, read with the firmware's own reader: where it goes, and
// each module's file and image (first address, size), which the self-test checks the PPIs against.
constexpr const char *kModules[2] = {"Dramatlas", "Quilkeep"};

struct PlacedVolume {
  uint32_t address = 0;
  builders::Bytes bytes;
  std::array<std::pair<uint32_t, uint32_t>, 2> files{}, images{};
};

// Each module's file and image in a volume at `address`; an error status when the volume or a file
// fails a check or a module is missing.
FV_STATUS locateModules(PlacedVolume &v) {
  FV_VOLUME volume;
  FV_STATUS status = FvOpenVolume(v.bytes.data(), static_cast<uint32_t>(v.bytes.size()), &volume);
  const auto modules = builders::moduleFiles();
  for (size_t n = 0; n < 2 && status == FvOk; ++n) {
    FV_FILE file;
    FV_SECTION image;
    status = FvFindFile(&volume, &modules[n].guid, &file);
    if (status == FvOk) status = FvFindSection(&file, EFI_SECTION_TE, &image);
    if (status == FvNotFound) status = FvFindSection(&file, EFI_SECTION_PE32, &image);
    if (status != FvOk) break;
    const uint32_t fileAt = v.address + file.Offset;
    v.files[n] = {fileAt, file.Size};
    v.images[n] = {fileAt + image.Offset + (image.Size - image.DataSize), image.DataSize};
  }
  if (status == FvOk) v.bytes.resize(volume.Length);
  return status;
}

PlacedVolume readVolume(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot read (build the IA32 images first: make ia32)");
  PlacedVolume v;
  v.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  v.address = builders::kDefaultVolumeAddress;
  const FV_STATUS status = locateModules(v);
  if (status != FvOk) throw std::runtime_error(path + ": " + FvStatusText(status));
  return v;
}

// The emulator platform's volume of its own PEIMs, checked with the firmware's own reader; it always
// comes from the image folder and sits next to the foundation.
builders::Bytes readPlatformVolume(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot read (build the IA32 images first: make ia32)");
  builders::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  FV_VOLUME volume;
  const FV_STATUS status = FvOpenVolume(bytes.data(), static_cast<uint32_t>(bytes.size()), &volume);
  if (status != FvOk) throw std::runtime_error(path + ": " + FvStatusText(status));
  bytes.resize(volume.Length);
  return bytes;
}

// A volume that a flash description placed (its "peimVolume" key): the first 4 KiB boundary holding a
// volume with both modules. The foundation then runs that one, and no second copy is placed.
std::optional<PlacedVolume> volumeInFlash(const builders::Bytes &flash) {
  const auto base = static_cast<uint32_t>(builders::flashBase(static_cast<uint32_t>(flash.size())));
  for (size_t at = 0; at + FV_HEADER_WITH_ONE_BLOCK_RUN <= flash.size(); at += builders::kVolumeBlockSize) {
    if (builders::get32(flash, at + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature)) != EFI_FVH_SIGNATURE) continue;
    PlacedVolume v;
    v.address = base + static_cast<uint32_t>(at);
    v.bytes.assign(flash.begin() + static_cast<std::ptrdiff_t>(at), flash.end());
    if (locateModules(v) == FvOk) return v;
  }
  return std::nullopt;
}

template <typename T>
void append(builders::Bytes &out, const T &value) {
  const auto *p = reinterpret_cast<const uint8_t *>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

void alignTo8(builders::Bytes &out) { out.resize((out.size() + 7) & ~size_t{7}, 0); }

template <typename T>
uint32_t appendTable(builders::Bytes &out, const std::vector<T> &items) {
  alignTo8(out);
  const auto offset = static_cast<uint32_t>(out.size());
  for (const T &item : items) append(out, item);
  return offset;
}

// The image offset of the output block's copy in the scenario's flash, when its flash description holds
// one: the boot then copies the block from there.
std::optional<uint32_t> blockFlashOffset(const tool::Scenario &s) {
  std::optional<uint32_t> offset;
  if (s.flashDesc)
    for (const builders::Blob &payload : s.flashDesc->payloads)
      if (!payload.bytes.empty() && payload.bytes == s.outputBlock.bytes) offset = payload.offset;
  return offset;
}

// The blob, laid out for `address`; the block's copy lives inside it unless the flash holds one.
builders::Bytes buildBlob(const tool::Scenario &s, bool selfTest, const PlacedVolume &volume,
                          uint32_t platformVolumeSize, uint32_t address, std::optional<uint32_t> blockInFlash) {
  BootBlobHeader h{};
  h.Signature = BootBlobSignature;
  h.Version = BootBlobVersion;
  const host::MemoryInitConfig &m = s.memoryInfo.config;
  h.Flags = (s.debugPrintPpi ? BootBlobDebugPrintPpi : 0) | (s.memoryInfo.present ? BootBlobMemoryInfo : 0) |
            (m.nullHoleMap ? BootBlobHoleMapNull : 0) | (selfTest ? BootBlobSelfTest : 0) |
            (s.imagesRelocated ? BootBlobRelocateImages : 0);
  h.VolumeBase = volume.address;
  h.VolumeSize = static_cast<uint32_t>(volume.bytes.size());
  h.PlatformVolumeBase = builders::kPlatformVolumeAddress;
  h.PlatformVolumeSize = platformVolumeSize;
  for (size_t n = 0; n < 2; ++n) {
    h.ImageBase[n] = volume.images[n].first;
    h.ImageSize[n] = volume.images[n].second;
  }
  h.Mm0 = s.mm0;
  h.Revision = s.revision;
  for (size_t n = 0; n < 2; ++n) {
    const tool::UartSetup &u = n == 0 ? s.com1 : s.com2;
    BootUartSetup &b = h.Uart[n];
    if (u.lineControl) b.Flags |= BootUartSetLineControl, b.LineControl = *u.lineControl;
    if (u.divisor) b.Flags |= BootUartSetDivisor, b.Divisor = *u.divisor;
    if (u.fifoControl) b.Flags |= BootUartSetFifoControl, b.FifoControl = *u.fifoControl;
  }

  builders::Bytes out(sizeof h, 0);
  std::vector<BootCmosByte> cmos;
  for (const auto &[index, value] : s.cmos)
    if (index >= kFirstCmosByte && index < kCmosBytes) cmos.push_back({index, value});
  h.CmosCount = static_cast<uint32_t>(cmos.size());
  h.CmosOffset = appendTable(out, cmos);

  std::vector<BootFault> faults;
  for (const host::Fault &f : s.faults) faults.push_back({unsigned(f.service), f.status, f.after, f.count});
  h.FaultCount = static_cast<uint32_t>(faults.size());
  h.FaultOffset = appendTable(out, faults);

  std::vector<BootAccessorCall> calls;
  for (const tool::AccessorCall &c : s.accessorCalls) {
    BootAccessorCall b{c.slot, {}};
    for (size_t n = 0; n < c.args.size() && n < 5; ++n) b.Args[n] = c.args[n];
    calls.push_back(b);
  }
  h.AccessorCallCount = static_cast<uint32_t>(calls.size());
  h.AccessorCallOffset = appendTable(out, calls);

  // The memory-information PPI's answers, with the host module's hole map and padded arrays.
  BootMemoryInfo &mi = h.MemoryInfo;
  host::copySummary(mi, m);
  mi.HoleOffset = appendTable(out, host::holeMapOf(m.holes));
  host::MemoryConfigArrays arrays = m.arrays;
  host::padArrays(arrays, m.counts);
  const auto bytes = host::arrayBytes(arrays);
  for (size_t n = 0; n < MEMORY_CONFIG_ARRAY_COUNT; ++n) {
    alignTo8(out);
    mi.ArrayOffset[n] = static_cast<uint32_t>(out.size());
    const auto *data = static_cast<const uint8_t *>(bytes[n].data);
    out.insert(out.end(), data, data + bytes[n].size);
    if (m.nullSource[n]) mi.ArrayNullMask |= 1u << n;
  }

  const builders::Bytes &block = s.outputBlock.bytes;
  if (s.outputBlock.present && !block.empty()) {
    h.Flags |= BootBlobOutputBlock;
    h.Block.Destination = s.outputBlock.address;
    h.Block.Size = static_cast<uint32_t>(block.size());
    if (blockInFlash) {
      h.Block.Source =
          static_cast<uint32_t>(builders::flashBase(static_cast<uint32_t>(s.flashImage.size())) + *blockInFlash);
    } else {
      alignTo8(out);
      h.Block.Source = address + static_cast<uint32_t>(out.size());
      out.insert(out.end(), block.begin(), block.end());
    }
  }
  alignTo8(out);
  h.Size = static_cast<uint32_t>(out.size());
  std::memcpy(out.data(), &h, sizeof h);
  return out;
}

void checkScenario(const tool::Scenario &s) {
  if (s.flashImage.size() < host::PhysicalMemory::kMinFlashImage || s.flashImage.size() > kFlashSize)
    throw Unsupported("the flash image must hold 512 KiB to 16 MiB");
  if (s.faults.size() > BootBlobMaxFaults)
    throw Unsupported("at most " + std::to_string(BootBlobMaxFaults) + " injected faults on the emulator");
  if (s.accessorCalls.size() > BootBlobMaxAccessorCalls)
    throw Unsupported("at most " + std::to_string(BootBlobMaxAccessorCalls) + " accessor calls on the emulator");
  for (const tool::AccessorCall &c : s.accessorCalls)
    if (c.slot >= tool::kAccessorSlotCount)
      throw Unsupported("accessor slot " + std::to_string(c.slot) + " does not exist");
  const uint64_t address = s.outputBlock.address;
  if (s.outputBlock.present && !s.outputBlock.bytes.empty()) {
    const uint64_t end = address + s.outputBlock.bytes.size();
    if (address < BootRamEnd)
      throw Unsupported("outputBlock.address " + hex(address) + " lies in the RAM the emulator boot uses (below " +
                        hex(BootRamEnd) + ")");
    if (end > kRamLimit)
      throw Unsupported("the output block at " + hex(address) + " ends above the emulator's RAM (at most " +
                        hex(kRamLimit) + ")");
  }
}

}  // namespace

std::vector<std::string> notApplicable(const tool::Scenario &s) {
  std::vector<std::string> notes;
  if (s.apicIdBits != 0)
    notes.push_back("cpu.apicIdBits " + std::to_string(s.apicIdBits) +
                    " (the emulator's boot processor has APIC ID 0)");
  for (const auto &[index, value] : s.cmos)
    if (index < kFirstCmosByte || index >= kCmosBytes)
      notes.push_back("cmos." + hexByte(index) + " (the emulator has CMOS bytes 0x0E-0x7F for data)");
  if (s.com1.heldBusy) notes.push_back("uarts.com1.heldBusy (the emulator's UART transmits at once)");
  if (s.com2.heldBusy) notes.push_back("uarts.com2.heldBusy (the emulator's UART transmits at once)");
  return notes;
}

Flash composeFlash(const tool::Scenario &s, const RunOptions &options) {
  checkScenario(s);
  const std::string imageDir = options.imageDir.empty() ? defaultImageDir() : options.imageDir;
  const builders::Bytes &flash = s.flashImage;
  const std::optional<PlacedVolume> placed = volumeInFlash(flash);
  const PlacedVolume volume = placed ? *placed : readVolume(imageDir + "/ZarnPeims.fv");
  const builders::Bytes platformVolume = readPlatformVolume(imageDir + "/ZarnPlatform.fv");
  const ElfImage boot = readElf32(imageDir + "/ZarnBoot.elf");

  Flash f;
  f.image.assign(kFlashSize, 0xFF);
  const size_t scenarioStart = kFlashSize - flash.size();
  std::copy(flash.begin(), flash.end(), f.image.begin() + static_cast<std::ptrdiff_t>(scenarioStart));
  f.layout.ranges.push_back({"scenario flash", {static_cast<uint32_t>(kFlashBase + scenarioStart), 0xFFFFFFFFu}});

  // Bytes in use: the scenario's (anything not erased) and, as they are placed, the boot's own.
  std::vector<uint8_t> used(kFlashSize, 0);
  for (size_t i = 0; i < kFlashSize; ++i) used[i] = f.image[i] != 0xFF;

  const auto placeBytes = [&](const std::string &name, uint32_t address, const builders::Bytes &bytes) {
    if (address < kFlashBase || bytes.size() > builders::kFourGiB - address)
      throw Unsupported(name + " lies outside the flash window");
    const size_t at = static_cast<size_t>(address - kFlashBase);
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (used[at + i])
        throw Unsupported("the scenario's flash uses " + hex(address + i) + ", where the emulator boot places " + name +
                          " (" + hex(address) + "-" + hex(address + bytes.size() - 1) + ")");
    }
    std::copy(bytes.begin(), bytes.end(), f.image.begin() + static_cast<std::ptrdiff_t>(at));
    std::fill_n(used.begin() + static_cast<std::ptrdiff_t>(at), bytes.size(), 2);
    f.layout.ranges.push_back({name, {address, static_cast<uint32_t>(address + bytes.size() - 1)}});
  };
  const auto volumeEnd = static_cast<uint32_t>(volume.address + volume.bytes.size() - 1);
  if (placed) f.layout.ranges.push_back({"firmware volume (scenario flash)", {volume.address, volumeEnd}});
  else placeBytes("firmware volume", volume.address, volume.bytes);
  placeBytes("platform volume", builders::kPlatformVolumeAddress, platformVolume);
  for (size_t n = 0; n < 2; ++n)
    f.layout.ranges.push_back({kModules[n], {volume.files[n].first, volume.files[n].first + volume.files[n].second - 1}});
  for (const ElfSegment &s : boot.segments) placeBytes("ZarnBoot", s.address, s.bytes);

  // The blob goes into the first erased 4 KiB-aligned window that holds no probe address, searched from
  // the top of the area left free for platform blobs downwards.
  const std::optional<uint32_t> blockInFlash = blockFlashOffset(s);
  const auto platformVolumeSize = static_cast<uint32_t>(platformVolume.size());
  const size_t blobSize = buildBlob(s, options.selfTest, volume, platformVolumeSize, 0, blockInFlash).size();
  std::vector<uint32_t> usedBefore(kFlashSize + 1, 0);
  for (size_t i = 0; i < kFlashSize; ++i) usedBefore[i + 1] = usedBefore[i] + (used[i] != 0);
  const auto free = [&](size_t at) {
    if (at + blobSize > kFlashSize || usedBefore[at + blobSize] != usedBefore[at]) return false;
    for (uint32_t probe : builders::kProbeAddresses) {
      const uint64_t offset = probe - kFlashBase;
      if (offset + 4 > at && offset < at + blobSize) return false;
    }
    return true;
  };
  std::optional<size_t> blobAt;
  for (size_t at = (0xFFD00000u - kFlashBase); !blobAt; at -= 0x1000) {
    if (free(at)) blobAt = at;
    if (at == 0) break;
  }
  for (size_t at = 0xFFD01000u - kFlashBase; !blobAt && at < kFlashSize; at += 0x1000)
    if (free(at)) blobAt = at;
  if (!blobAt) throw Unsupported("the flash has no erased room for the platform blob (" + std::to_string(blobSize) + " bytes)");

  const auto blobAddress = static_cast<uint32_t>(kFlashBase + *blobAt);
  const builders::Bytes blob =
      buildBlob(s, options.selfTest, volume, platformVolumeSize, blobAddress, blockInFlash);
  std::copy(blob.begin(), blob.end(), f.image.begin() + static_cast<std::ptrdiff_t>(*blobAt));
  const uint32_t cell = boot.symbol("BootBlobCell");
  if (cell != BootBlobCellAddress) throw std::runtime_error(boot.path + ": the blob cell is not at 0xFFFFFFE0");
  const builders::Bytes address = builders::le32(blobAddress);
  std::copy(address.begin(), address.end(), f.image.begin() + static_cast<std::ptrdiff_t>(cell - kFlashBase));
  f.layout.blobAddress = blobAddress;
  f.layout.blobSize = static_cast<uint32_t>(blob.size());
  f.layout.ranges.push_back({"platform blob", {blobAddress, static_cast<uint32_t>(blobAddress + blob.size() - 1)}});

  // The modules must find at the probe addresses what they find on the host, where everything outside
  // the scenario's flash reads erased.
  for (uint32_t probe : builders::kProbeAddresses) {
    const size_t at = probe - kFlashBase;
    const uint32_t expected = at >= scenarioStart ? builders::get32(flash, at - scenarioStart) : 0xFFFFFFFFu;
    if (builders::get32(f.image, at) != expected)
      throw Unsupported("the emulator boot's code changes the word at probe address " + hex(probe));
  }

  // RAM: the 16 MiB the block's discovery reserves at the block's address, and at least 32 MiB.
  uint64_t ramTop = 32u << 20;
  if (s.outputBlock.address < kRamLimit)
    ramTop = std::max(
        ramTop, std::min(kRamLimit, s.outputBlock.address + host::outputBlockDramSize(s.outputBlock.bytes.size())));
  f.layout.ramMiB = static_cast<uint32_t>((ramTop + (1u << 20) - 1) >> 20);
  return f;
}

}  // namespace zarn::qemu
