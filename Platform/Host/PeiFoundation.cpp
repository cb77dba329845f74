/*
 * Wraps the shared PEI core in an object that owns its storage. The PPI and fault tables are
 * vectors sized at construction, and the HOB list is an 8-byte-aligned buffer with a record slot
 * for each possible HOB. The first resetHobList initialises the core and hooks observe, so each
 * call reported through the table lands in calls_, tagged with the running module. reset
 * reinitialises the core over the same buffers with the default revision. resetHobList keeps the
 * running module and fill byte. The views copy the core's tables into host records, naming
 * creators from modules_.
 */
#include "Platform/Host/PeiFoundation.h"

#include <algorithm>
#include <stdexcept>

namespace zarn::host {

const char *serviceName(Service service) {
  switch (service) {
    case Service::InstallPpi: return "InstallPpi";
    case Service::ReInstallPpi: return "ReInstallPpi";
    case Service::LocatePpi: return "LocatePpi";
    case Service::NotifyPpi: return "NotifyPpi";
    case Service::GetBootMode: return "GetBootMode";
    case Service::SetBootMode: return "SetBootMode";
    case Service::GetHobList: return "GetHobList";
    case Service::CreateHob: return "CreateHob";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

// Service values are passed to and from the core as plain numbers (injectFault, observe), so these
// enumerators must match the core's numbering.
static_assert(unsigned(Service::InstallPpi) == PeiServiceInstallPpi && unsigned(Service::LocatePpi) == PeiServiceLocatePpi &&
                  unsigned(Service::GetHobList) == PeiServiceGetHobList && unsigned(Service::CreateHob) == PeiServiceCreateHob,
              "the host numbers the services as the core does");

// The PPI and fault tables are sized before resetHobList, which hands them to the core on first
// initialisation.
PeiFoundation::PeiFoundation(size_t hobCapacity) : ppiStorage_(kPpiCapacity), faultStorage_(kFaultCapacity) {
  resetHobList(hobCapacity);
}

void PeiFoundation::injectFault(const Fault &fault) {
  // The table grows before the core's fixed table would overflow. For example, with 64 slots full,
  // the 65th fault doubles storage to 128. resize keeps the armed entries, and the core is
  // repointed at the moved data.
  if (core_.FaultCount == core_.Storage.FaultCapacity) {
    // The core's table is fixed; the host's grows, keeping the faults armed so far and what they have seen.
    faultStorage_.resize(faultStorage_.size() * 2);
    core_.Storage.Faults = faultStorage_.data();
    core_.Storage.FaultCapacity = uint32_t(faultStorage_.size());
  }
  PeiCoreInjectFault(&core_, unsigned(fault.service), fault.status, fault.after, fault.count);
}

size_t PeiFoundation::callCount(Service service) const {
  return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(), [&](const ServiceCall &c) { return c.service == service; }));
}

uint32_t PeiFoundation::moduleNumber(const std::string &name) {
  // A linear search. A new name gets the next number, so right after reset (modules_ holding only
  // "") the first name added becomes 1.
  const auto it = std::find(modules_.begin(), modules_.end(), name);
  if (it != modules_.end()) return static_cast<uint32_t>(it - modules_.begin());
  modules_.push_back(name);
  return static_cast<uint32_t>(modules_.size() - 1);
}

void PeiFoundation::observe(PEI_CORE *core, UINT32 service, EFI_STATUS status, const EFI_GUID *guid) {
  // Context was set to this foundation wherever observe was hooked, so the core's callback finds
  // its owner here.
  auto *self = static_cast<PeiFoundation *>(core->Context);
  // A null GUID is recorded as all zeros.
  self->calls_.push_back({Service(service), status, guid ? *guid : EFI_GUID{}, self->runningModule()});
}

// ---------------------------------------------------------------- PPI database

EFI_STATUS PeiFoundation::installPpi(const EFI_PEI_PPI_DESCRIPTOR *list) { return PeiCoreInstallPpi(&core_, list); }

const EFI_PEI_PPI_DESCRIPTOR *PeiFoundation::installPpi(const EFI_GUID &guid, const void *ppi) {
  // Both containers are deques, so the GUID and descriptor handed to the core keep their addresses
  // as more PPIs are installed.
  const EFI_GUID *g = &ownedGuids_.emplace_back(guid);
  const EFI_PEI_PPI_DESCRIPTOR *d = &ownedDescriptors_.emplace_back(
      EFI_PEI_PPI_DESCRIPTOR{EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, g, ppi});
  // Any failure from the core is thrown as a full database rather than returned, unlike the list
  // form above.
  if (PeiCoreInstallPpi(&core_, d) != EFI_SUCCESS) throw std::length_error("PPI database full");
  return d;
}

const void *PeiFoundation::locatePpi(const EFI_GUID &guid, size_t instance,
                                     const EFI_PEI_PPI_DESCRIPTOR **descriptor) const {
  VOID *ppi = nullptr;
  EFI_PEI_PPI_DESCRIPTOR *d = nullptr;
  // On failure, `descriptor` is left untouched and null is returned.
  if (PeiCoreLocatePpi(&core_, &guid, instance, &d, &ppi) != EFI_SUCCESS) return nullptr;
  if (descriptor) *descriptor = d;
  return ppi;
}

std::vector<PpiRecord> PeiFoundation::ppis() const {
  std::vector<PpiRecord> out;
  for (uint32_t i = 0; i < core_.PpiCount; ++i) {
    const PEI_CORE_PPI &p = core_.Storage.Ppis[i];
    out.push_back({p.Guid, p.Ppi, p.Descriptor, creatorName(p.Installer)});
  }
  return out;
}

// ---------------------------------------------------------------- HOB list

void PeiFoundation::resetHobList(size_t capacity) {
  // The smallest usable list holds the hand-off HOB and the end marker. The upper bound keeps the
  // size representable in the core's 32-bit HobListSize.
  if (capacity < sizeof(EFI_HOB_HANDOFF_INFO_TABLE) + sizeof(EFI_HOB_GENERIC_HEADER) || capacity > 0xFFFFFFF0u) {
    throw std::invalid_argument("HOB list capacity too small for the hand-off HOB and the end marker");
  }
  // The running module and fill byte are restored at the end, so they survive either the core's
  // initialisation or its list reset.
  const uint32_t running = core_.RunningModule;
  const uint8_t fill = core_.HobFill;
  // An existing foundation keeps its table revision; the first call (storage_ still null) uses the
  // default.
  const uint32_t revision = storage_ ? core_.Table.Hdr.Revision : kDefaultRevision;
  // Every HOB is at least 8 bytes long, so the list never holds more HOBs than this.
  hobRecords_.assign(capacity / 8 + 1, PEI_CORE_HOB{});
  // Rounded up to whole 8-byte words; for example, a 20-byte capacity allocates 3 words.
  storage_ = std::make_unique<uint64_t[]>((capacity + 7) / 8);
  capacity_ = capacity;
  // The first call, from the constructor, initialises the whole core with all its tables. Later
  // calls only swap in the new HOB buffer and records, then restart the list.
  if (core_.Storage.HobList == nullptr) {
    const PEI_CORE_STORAGE s = {reinterpret_cast<UINT8 *>(storage_.get()), uint32_t(capacity), hobRecords_.data(),
                                uint32_t(hobRecords_.size()), ppiStorage_.data(), uint32_t(ppiStorage_.size()),
                                faultStorage_.data(), uint32_t(faultStorage_.size())};
    PeiCoreInitialize(&core_, &s, revision);
    core_.Observer = &PeiFoundation::observe;
    core_.Context = this;
  } else {
    core_.Storage.HobList = reinterpret_cast<UINT8 *>(storage_.get());
    core_.Storage.HobListSize = uint32_t(capacity);
    core_.Storage.HobRecords = hobRecords_.data();
    core_.Storage.HobRecordCapacity = uint32_t(hobRecords_.size());
    PeiCoreResetHobList(&core_);
  }
  core_.RunningModule = running;
  core_.HobFill = fill;
}

void PeiFoundation::reset() {
  calls_.clear();
  ownedDescriptors_.clear();
  ownedGuids_.clear();
  // Index 0 is the platform's empty name, matching creatorName's number 0.
  modules_.assign(1, "");
  // A copy, so the core is reinitialised from its current buffers without reading them out of the
  // struct being initialised.
  const PEI_CORE_STORAGE storage = core_.Storage;
  PeiCoreInitialize(&core_, &storage, kDefaultRevision);
  core_.Observer = &PeiFoundation::observe;
  core_.Context = this;
}

void *PeiFoundation::createHob(uint16_t type, uint16_t length) { return PeiCoreCreateHob(&core_, type, length); }

std::vector<HobRecord> PeiFoundation::hobs() const {
  const auto *base = core_.Storage.HobList;
  std::vector<HobRecord> out;
  const auto add = [&](size_t offset, size_t length, const std::string &creator) {
    // The type is read from the header bytes now in the buffer, so a HOB whose type was rewritten
    // after creation shows the new value.
    uint16_t type;
    std::memcpy(&type, base + offset, sizeof type);
    out.push_back({offset, type, {base + offset, length}, creator});
  };
  for (uint32_t i = 0; i < core_.HobCount; ++i) {
    const PEI_CORE_HOB &h = core_.Storage.HobRecords[i];
    add(h.Offset, h.Length, creatorName(h.Creator));
  }
  // The end marker has no record in the table; it is appended at HobEnd with a generic header's
  // length.
  add(core_.HobEnd, sizeof(EFI_HOB_GENERIC_HEADER), "platform");
  return out;
}

std::vector<std::span<const uint8_t>> PeiFoundation::guidHobData(const EFI_GUID &guid) const {
  std::vector<std::span<const uint8_t>> out;
  for (const HobRecord &h : hobs()) {
    // Skips non-GUID HOBs and any too short for the GUID header, so the name read below stays
    // inside the HOB's bytes.
    if (h.type != EFI_HOB_TYPE_GUID_EXTENSION || h.bytes.size() < sizeof(EFI_HOB_GUID_TYPE)) continue;
    EFI_GUID name;
    std::memcpy(&name, h.bytes.data() + offsetof(EFI_HOB_GUID_TYPE, Name), sizeof name);
    // The data area is whatever follows the GUID header; a HOB exactly the header's size yields an
    // empty span.
    if (sameGuid(name, guid)) out.push_back(h.bytes.subspan(sizeof(EFI_HOB_GUID_TYPE)));
  }
  return out;
}

}  // namespace zarn::host
