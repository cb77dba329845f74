// Boots the IA32 images on an emulated PC (qemu-system-i386): turns a scenario into one flash image (the
// scenario's flash, the images and the boot foundation executed in place, and a blob of the platform data
// the foundation reads), runs the emulator with both serial ports and the debug console captured, and
// reads back what the guest dumped as the same boot result a host boot gives.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/boot/BootResult.h"
#include "tools/boot/Scenario.h"
#include "tools/builders/Bytes.h"

namespace zarn::qemu {

// A scenario the emulator cannot be made to look like (the message says which value and why).
class Unsupported : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RunOptions {
  std::string imageDir;                  // ZarnPeims.fv (the deliverables' volume), ZarnBoot.elf
  std::string emulator = "qemu-system-i386";
  double timeoutSeconds = 30;
  std::string keepDir;  // when set: flash image, captures, logs and the emulator's port trace (ports.trace) are kept here
  bool selfTest = false;  // also run the boot's self-test phase
};

struct SelfTestResult {
  std::string check;
  bool passed = false;
  std::string detail;
};

struct FoundationReport {
  std::string source;
  uint32_t line = 0;
  std::string expression;
};

// Where things went in flash and RAM, for the report and the README's memory map.
struct Layout {
  std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>> ranges;  // name, first and last address
  uint32_t blobAddress = 0;
  uint32_t blobSize = 0;
  uint32_t ramMiB = 0;
};

struct StackPeak {
  std::string name;
  uint32_t bytes = 0;  // below the dispatcher's stack pointer, arguments and return address included
};

// What the emulator measures beyond the boot's result.
struct Figures {
  std::vector<StackPeak> modules;             // each dispatched module, in dispatch order
  std::optional<uint32_t> accessorStackPeak;  // the deepest accessor call, when any was made
  std::vector<SelfTestResult> selfTests;
  std::vector<FoundationReport> foundationReports;
  uint32_t cpuidLeaf1Ebx = 0;
  uint32_t cpuidExtendedEax = 0;
  std::vector<std::string> commandLine;
  Layout layout;
};

// A boot on the emulator: the same result a host boot gives, and the emulator's own figures.
struct Boot {
  tool::BootResult result;
  Figures figures;
};

// The flash image of a boot: 16 MiB ending at 4 GiB. Throws Unsupported when the scenario's flash uses
// bytes the boot needs or the scenario cannot be expressed.
struct Flash {
  builders::Bytes image;
  Layout layout;
};
Flash composeFlash(const tool::Scenario &scenario, const RunOptions &options);

// The scenario's values the emulator cannot show and leaves out of its boot, each with the reason.
std::vector<std::string> notApplicable(const tool::Scenario &scenario);

// The emulator's command line for a composed flash written to `flashPath`.
std::vector<std::string> emulatorCommand(const tool::Scenario &scenario, const RunOptions &options,
                                         const Layout &layout, const std::string &flashPath,
                                         const std::string &com1Path, const std::string &com2Path,
                                         const std::string &consolePath);

// Runs the emulator on a composed flash image (composeFlash's, or one changed on purpose) and reads back
// the boot. Throws std::runtime_error as boot() does.
Boot runFlash(const Flash &flash, const tool::Scenario &scenario, const RunOptions &options);

// The whole boot. Throws Unsupported for a scenario the emulator cannot show, std::runtime_error when
// the emulator cannot be run, times out or the boot does not reach its end.
Boot boot(const tool::Scenario &scenario, const RunOptions &options);

// The IA32 image folder this build was configured with (the ia32 preset's images folder).
std::string defaultImageDir();

}  // namespace zarn::qemu
