// The host's PEI foundation: the shared foundation core (Platform/Foundation) in an object, with what only
// the host adds: module names, a record of every call through the services table, and views of the PPIs
// and HOBs for tests and the tool. Modules reach it through the services table; every such call is
// counted and may be failed by fault injection. The platform (tests, the tool, the platform's own
// modules) uses the direct API, which never counts and never faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Pi/PiHob.h"
#include "Pi/PiPeiCis.h"
#include "Platform/Foundation/PeiCore.h"
#include "ZarnBase.h"

namespace zarn::host {

enum class Service : unsigned { InstallPpi, ReInstallPpi, LocatePpi, NotifyPpi, GetBootMode, SetBootMode, GetHobList, CreateHob };
const char *serviceName(Service service);

// Makes calls of one service through the table answer `status`: the first `after` calls (counted from
// injection) behave normally, the next `count` calls get the injected answer. An error status performs
// nothing and writes no out-value; a warning status performs the service and, when it succeeded,
// answers the warning instead of EFI_SUCCESS (a failing service keeps its own error).
struct Fault {
  static constexpr uint32_t kAll = 0xFFFFFFFFu;
  Service service;
  EFI_STATUS status;
  uint32_t after = 0;
  uint32_t count = kAll;
};

struct ServiceCall {
  Service service;
  EFI_STATUS status;       // what the caller got
  EFI_GUID guid;           // LocatePpi: the GUID sought; InstallPpi: the first GUID of the list; else zero
  std::string module;      // the module running when the call came
};

struct PpiRecord {
  EFI_GUID guid;                              // copied at install time
  const void *ppi;
  const EFI_PEI_PPI_DESCRIPTOR *descriptor;   // the installer's descriptor (image data or platform-owned)
  std::string installer;                      // running module, or "platform"
};

struct HobRecord {
  size_t offset;                      // from the start of the list
  uint16_t type;                      // as the header reads now
  std::span<const uint8_t> bytes;     // the HOB's bytes as its creator asked for them (header included); the
                                      // header's HobLength is that length rounded up to a multiple of 8
  std::string creator;                // running module, or "platform"
};

// Byte-wise GUID equality (the host's own; firmware uses GuidEqual).
inline bool sameGuid(const EFI_GUID &a, const EFI_GUID &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class PeiFoundation {
 public:
  static constexpr uint64_t kSignature = PeiCoreSignature;
  static constexpr uint32_t kDefaultRevision = PeiCoreDefaultRevision;
  static constexpr size_t kDefaultHobCapacity = 256 * 1024;  // room for several HOBs of the 16-bit maximum length
  static constexpr size_t kMaxDescriptorsPerList = PeiCoreMaxDescriptorsPerList;
  static constexpr size_t kPpiCapacity = 4096;
  static constexpr size_t kFaultCapacity = 64;  // grows when more are armed

  explicit PeiFoundation(size_t hobCapacity = kDefaultHobCapacity);
  PeiFoundation(const PeiFoundation &) = delete;
  PeiFoundation &operator=(const PeiFoundation &) = delete;

  // The services pointer modules receive: a pointer to the pointer to the table.
  const EFI_PEI_SERVICES **servicesPointer() { return PeiCoreServices(&core_); }
  const EFI_PEI_SERVICES &table() const { return core_.Table; }
  void setRevision(uint32_t revision) { core_.Table.Hdr.Revision = revision; }
  // The shared core, for the dispatcher and the platform's PEIMs.
  PEI_CORE &core() { return core_; }
  const PEI_CORE &core() const { return core_; }

  // Fault injection and call accounting (table calls only).
  void injectFault(const Fault &fault);
  void clearFaults() { PeiCoreClearFaults(&core_); }
  const std::vector<ServiceCall> &calls() const { return calls_; }
  size_t callCount(Service service) const;

  // The module being dispatched; recorded with HOBs, PPIs and calls. Empty string: none (platform).
  void setRunningModule(const std::string &name) { core_.RunningModule = moduleNumber(name); }
  const std::string &runningModule() const { return modules_[core_.RunningModule]; }
  // The number the core records for a module name (0: the platform), added when new.
  uint32_t moduleNumber(const std::string &name);

  // --- Direct platform API: never counted, never faulted. ---
  // Installs a descriptor list (walked to the TERMINATE_LIST entry); the list must outlive the foundation.
  EFI_STATUS installPpi(const EFI_PEI_PPI_DESCRIPTOR *list);
  // Installs one PPI under a descriptor the foundation owns; `ppi` must outlive the foundation.
  const EFI_PEI_PPI_DESCRIPTOR *installPpi(const EFI_GUID &guid, const void *ppi);
  // The interface of the instance-th PPI with this GUID (counted from 0), or null.
  const void *locatePpi(const EFI_GUID &guid, size_t instance = 0, const EFI_PEI_PPI_DESCRIPTOR **descriptor = nullptr) const;
  // A new HOB with its type filled in, HobLength rounded up to a multiple of 8, the bytes asked for set
  // to the fill byte and the padding to 0; null when the list is full, length < 8 or length > 0xFFF8.
  void *createHob(uint16_t type, uint16_t length);
  void *hobList() { return core_.Storage.HobList; }
  // Starts a fresh list (hand-off HOB and end marker) in a buffer of `capacity` bytes. Every HOB pointer
  // handed out before becomes invalid.
  void resetHobList(size_t capacity);
  // Back to a new foundation's state, keeping its buffers: no PPIs, faults, calls or modules, the default
  // revision, a fresh HOB list of the same capacity.
  void reset();
  // The byte that fills the body of each new HOB up to the length asked for (0 by default; a poison value
  // shows unwritten bytes).
  void setHobFill(uint8_t fill) { core_.HobFill = fill; }

  // Read-only views for tests and the tool.
  std::vector<PpiRecord> ppis() const;
  std::vector<HobRecord> hobs() const;  // hand-off HOB first, end marker last
  // Data areas (bytes from offset 24) of the GUID-extension HOBs named `guid`, in list order.
  std::vector<std::span<const uint8_t>> guidHobData(const EFI_GUID &guid) const;
  size_t hobCapacity() const { return capacity_; }
  size_t hobBytesUsed() const { return core_.HobEnd + sizeof(EFI_HOB_GENERIC_HEADER); }

 private:
  static void observe(PEI_CORE *core, UINT32 service, EFI_STATUS status, const EFI_GUID *guid);
  std::string creatorName(uint32_t number) const { return number == 0 ? "platform" : modules_.at(number); }

  PEI_CORE core_{};
  std::vector<std::string> modules_{""};
  std::vector<ServiceCall> calls_;
  std::deque<EFI_PEI_PPI_DESCRIPTOR> ownedDescriptors_;
  std::deque<EFI_GUID> ownedGuids_;
  std::vector<PEI_CORE_PPI> ppiStorage_;
  std::vector<PEI_CORE_FAULT> faultStorage_;
  std::vector<PEI_CORE_HOB> hobRecords_;
  std::unique_ptr<uint64_t[]> storage_;  // 8-byte aligned HOB buffer
  size_t capacity_ = 0;
};

}  // namespace zarn::host
