// One boot of a scenario on the host machine: the machine is built and the platform's PEIMs are dispatched
// by their dependency expressions (the platform's own, both images, then a later module that calls the
// accessor slots). The result holds everything the reports show, copied out of the machine.
#pragma once

#include <string>

#include "tools/boot/BootResult.h"
#include "tools/zarn/Scenario.h"

namespace zarn::tool {

// Runs the boot; throws std::runtime_error when an image cannot be loaded.
BootResult runBoot(const Scenario &scenario, const std::string &imageDir);

}  // namespace zarn::tool
