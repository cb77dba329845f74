// A whole platform boot on the host: the platform's PEIMs (debug-print producer, memory initialization,
// the deliverables' shared-object images, the later module that calls the accessors) dispatched by the
// foundation core from the one PEIM list the emulator boot uses too (Platform/Foundation/PlatformPeimList.h).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Foundation/Dispatcher.h"
#include "ZarnBase.h"

namespace zarn::host {

class DebugPrintProducer;
class Machine;
class MemoryInitModule;

struct PlatformBootSetup {
  DebugPrintProducer *debugPrint = nullptr;  // null: the producer runs but installs no PPI
  MemoryInitModule *memoryInit = nullptr;    // required
  bool publishMemoryInfo = true;             // false: the memory-information PPI is withheld
  std::string dramatlasImage, quilkeepImage;  // shared objects
  std::function<void()> consumer;             // the later module's work, run as Quilkeep (its slot calls are Quilkeep's)
  // The PEIMs' list order as indices into the platform's list (empty: as defined); the boot must not
  // depend on it.
  std::vector<size_t> order;
};

// What became of one PEIM.
struct PeimOutcome {
  std::string name;
  PEI_PEIM_STATE state = PeiPeimPending;
  EFI_STATUS status = EFI_NOT_STARTED;  // its entry's status, when dispatched
  std::vector<EFI_GUID> waitingFor;     // never dispatched: the pushed GUIDs no PPI carries
  std::string fault;                    // malformed expression: why
};

// Loads both images into the machine (std::runtime_error when one cannot be loaded), dispatches the list
// and returns the outcome of every PEIM in the platform's list order.
std::vector<PeimOutcome> bootPlatform(Machine &machine, const PlatformBootSetup &setup);

}  // namespace zarn::host
