/*
 * Builds one simulated machine and tracks the one the firmware seam reaches. Construction points
 * the I/O bus at the CPU's interrupt flag. It then loads IDTR with the machine's own table and
 * stores the foundation's services pointer in the cell below it. The resets repeat those last two
 * steps because they rebuild the CPU and the foundation. A single file-scope pointer holds the
 * current machine.
 */
#include "Platform/Host/Machine.h"

#include <cstdio>
#include <cstdlib>

namespace zarn::host {

namespace {
Machine *gCurrent = nullptr;
}

// setServicesCell stores a host pointer in a uint64_t array element, so that element must be at
// least pointer-wide.
static_assert(sizeof(uint64_t) >= sizeof(uintptr_t), "the services cell holds a host pointer");

Machine::Machine(size_t hobCapacity) : pei(hobCapacity) {
  io.setInterruptFlagSource([this] { return cpu.interruptFlag(); });
  cpu.setIdtr(kIdtLimit, idtBase());
  setServicesCell(reinterpret_cast<uintptr_t>(pei.servicesPointer()));
}

Machine::~Machine() {
  // Clears the pointer only when it names this machine, so destroying some other machine leaves
  // the current one reachable.
  if (gCurrent == this) gCurrent = nullptr;
}

void Machine::reset() {
  memory.reset();
  resetKeepingMemory();
}

void Machine::resetKeepingMemory() {
  cpu = Cpu();
  cpu.setIdtr(kIdtLimit, idtBase());
  io.clearTrace();
  pei.reset();
  // pei.reset() reinitialises the core, so the services pointer is stored in the cell again after
  // it.
  setServicesCell(reinterpret_cast<uintptr_t>(pei.servicesPointer()));
  constructors_.clear();
  dispatches_.clear();
}

void Machine::makeCurrent() { gCurrent = this; }

Machine *Machine::currentOrNull() { return gCurrent; }

Machine &Machine::current() {
  if (!gCurrent) {
    std::fprintf(stderr, "zarn host: firmware reached the platform with no current machine "
                         "(construct a zarn::host::Machine and call makeCurrent())\n");
    std::abort();
  }
  return *gCurrent;
}

// images_ is a deque, so references returned by earlier loads stay valid as more images are added.
Image &Machine::load(const std::string &path) { return images_.emplace_back(path); }

std::vector<EFI_STATUS> Machine::dispatchAll(const std::vector<std::string> &paths) {
  std::vector<Image *> loaded;
  // Every image is loaded before any is dispatched, so if a load throws, no entry point has run.
  for (const std::string &p : paths) loaded.push_back(&load(p));
  std::vector<EFI_STATUS> statuses;
  for (Image *image : loaded) statuses.push_back(image->dispatch(*this));
  return statuses;
}

void Machine::recordConstructor(std::string name, EFI_STATUS status) {
  constructors_.push_back({pei.runningModule(), std::move(name), status});
}

void Machine::recordDispatch(std::string module, EFI_STATUS status) {
  dispatches_.push_back({std::move(module), status});
}

}  // namespace zarn::host
