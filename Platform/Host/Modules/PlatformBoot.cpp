/*
 * Runs the platform's PEIM list through the foundation dispatcher. bootPlatform validates the
 * requested order, loads the two images, makes the machine current, and builds one PEI_PEIM per
 * list entry whose context points back to a shared Boot. The dispatcher calls startPeim for each
 * PEIM it starts. startPeim switches on the entry's list index to install the debug-print PPI, run
 * memory initialization, dispatch one of the images or call the consumer. Afterwards each PEIM's
 * state and status are mapped back to list order, with the missing GUIDs listed for those still
 * pending.
 */
#include "Platform/Host/Modules/PlatformBoot.h"

#include <stdexcept>

#include "Platform/Foundation/PlatformPeimList.h"
#include "Platform/Host/Machine.h"
#include "Platform/Host/Modules/DebugPrintProducer.h"
#include "Platform/Host/Modules/MemoryInitModule.h"

namespace zarn::host {

namespace {

struct Boot {
  Machine &machine;
  const PlatformBootSetup &setup;
  // Index 0 is the Dramatlas image and index 1 the Quilkeep image, in the order bootPlatform loads
  // them.
  Image *images[2];
};

struct PeimContext {
  Boot *boot;
  uint32_t which;  // PlatformPeim*
};

EFI_STATUS startPeim(PEI_CORE *, PEI_PEIM *peim) {
  const auto &c = *static_cast<const PeimContext *>(peim->Context);
  Boot &b = *c.boot;
  switch (c.which) {
    case PlatformPeimDebugPrint:
      // With no producer the PEIM still succeeds, so it counts as dispatched without installing a
      // PPI.
      if (b.setup.debugPrint) b.setup.debugPrint->install(b.machine);
      return EFI_SUCCESS;
    case PlatformPeimMemoryInit:
      return b.setup.memoryInit->run(b.machine, b.setup.publishMemoryInfo);
    case PlatformPeimDramatlas:
      return b.images[0]->dispatch(b.machine);
    case PlatformPeimQuilkeep:
      return b.images[1]->dispatch(b.machine);
    case PlatformPeimAccessorConsumer:
      if (b.setup.consumer) b.setup.consumer();
      return EFI_SUCCESS;
  }
  // Reached only for an index none of the cases above names.
  throw std::logic_error("no such platform PEIM");
}

}  // namespace

std::vector<PeimOutcome> bootPlatform(Machine &machine, const PlatformBootSetup &setup) {
  if (!setup.memoryInit) throw std::invalid_argument("a platform boot needs its memory-initialization module");
  // A copy, so the default order can be filled in without touching the caller's setup.
  std::vector<size_t> order = setup.order;
  if (order.empty()) {
    for (size_t i = 0; i < PlatformPeimCount; ++i) order.push_back(i);
  }
  std::vector<bool> named(PlatformPeimCount);
  for (size_t i : order) {
    // An out-of-range or repeated index is rejected here. An order naming only some PEIMs passes
    // this loop and is caught by the size check below.
    if (i >= PlatformPeimCount || named[i]) throw std::invalid_argument("the PEIM order must name every PEIM once");
    named[i] = true;
  }
  if (order.size() != PlatformPeimCount) throw std::invalid_argument("the PEIM order must name every PEIM once");

  Boot boot{machine, setup, {&machine.load(setup.dramatlasImage), &machine.load(setup.quilkeepImage)}};
  // Made current before dispatch, because the debug-print output and other seam calls find the
  // machine through Machine::current.
  machine.makeCurrent();
  const uint32_t quilkeep = machine.pei.moduleNumber(boot.images[1]->name());
  // Module numbers by list index: the first two entries run as the platform, and the accessor
  // consumer shares Quilkeep's number so its calls are recorded as Quilkeep's.
  const uint32_t modules[PlatformPeimCount] = {PeiCoreModulePlatform, PeiCoreModulePlatform,
                                               machine.pei.moduleNumber(boot.images[0]->name()), quilkeep, quilkeep};
  std::vector<PeimContext> contexts(PlatformPeimCount);
  std::vector<PEI_PEIM> peims;
  for (size_t i : order) {
    const PLATFORM_PEIM_DEFINITION &d = PlatformPeims[i];
    // contexts is indexed by list index and sized before the loop, so the context pointers stored
    // in peims stay valid. peims itself is in dispatch order.
    contexts.at(i) = {&boot, uint32_t(i)};
    peims.push_back({d.Name, d.Label, static_cast<const UINT8 *>(d.Expression), d.ExpressionSize, modules[i], &contexts[i]});
  }
  PeiDispatch(&machine.pei.core(), peims.data(), uint32_t(peims.size()), startPeim);

  std::vector<PeimOutcome> out(PlatformPeimCount);
  for (size_t k = 0; k < peims.size(); ++k) {
    const PEI_PEIM &p = peims[k];
    // peims[k] is the PEIM at position k of the order, so its outcome goes to slot order[k]. For
    // example, an order starting {2,0,...} puts peims[0]'s outcome in out[2].
    PeimOutcome &o = out[order[k]];
    o = {p.Label, p.State, p.Status, {}, p.State == PeiPeimMalformed ? PeiDepexResultName(p.Fault) : ""};
    EFI_GUID g;
    // Asks for the n-th GUID the expression still lacks until the core reports none is left. Only
    // pending PEIMs are queried.
    for (uint32_t n = 0; p.State == PeiPeimPending && PeiDepexMissingGuid(&machine.pei.core(), p.Expression, p.ExpressionSize, n, &g); ++n) {
      o.waitingFor.push_back(g);
    }
  }
  return out;
}

}  // namespace zarn::host
