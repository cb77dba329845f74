// The debug console records of an emulator boot, as the boot wrote them (Platform/Ia32/Boot/BootProtocol.h),
// and their conversion into the boot result both targets give.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/qemu/EmulatorBoot.h"

namespace zarn::qemu {

struct ConsoleModule {
  std::string name;
  EFI_STATUS status = 0;
  uint32_t stackPeak = 0;
};

struct ConsoleAccessorCall {
  unsigned slot = 0;
  std::vector<uint32_t> args;
  EFI_STATUS status = 0;
  uint32_t stackPeak = 0;
  std::array<std::array<uint8_t, 8>, 2> outputs{};  // each out-parameter's 8 bytes, 0xA5 where untouched
  size_t firstMessage = 0, endMessage = 0;          // the messages the call produced: [first, end)
};

struct ConsoleHob {
  std::vector<uint8_t> bytes;  // the whole HOB as its creator asked for it, header included
  std::string creator;
};

struct ConsoleServiceCount {
  std::string module;
  unsigned service = 0;  // host::Service numbering
  uint32_t calls = 0;
  uint32_t failed = 0;
};

struct ConsoleUart {
  uint8_t lineControl = 0;
  uint16_t divisor = 0;
  uint8_t interruptId = 0;
};

struct ConsoleRecord {
  std::vector<ConsoleModule> modules;
  std::vector<tool::UndispatchedPeim> undispatched;  // what the boot's dispatcher never ran
  std::vector<host::ModuleMessageRecord> messages;
  std::array<ConsoleUart, 2> uarts{};
  std::vector<ConsoleHob> hobs;
  std::vector<tool::PpiResult> ppis;
  bool accessorPpiFound = false;
  std::vector<ConsoleAccessorCall> accessors;
  uint32_t breakpoints = 0;
  std::vector<ConsoleServiceCount> services;
  std::vector<SelfTestResult> selfTests;
  std::vector<FoundationReport> foundationReports;
  uint32_t cpuidLeaf1Ebx = 0;
  uint32_t cpuidExtendedEax = 0;
};

// Parses the debug console records; throws std::runtime_error when the boot did not reach its end (an
// exception, a bad blob, or output that stops early).
ConsoleRecord parseConsole(const std::string &console, const tool::Scenario &scenario);

// The boot result and figures of a parsed boot whose UARTs transmitted `com1` and `com2`.
Boot bootOf(const ConsoleRecord &record, const tool::Scenario &scenario, const std::string &com1,
            const std::string &com2);

}  // namespace zarn::qemu
