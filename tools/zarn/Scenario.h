// A scenario file: the platform a boot runs on (tools/boot/Scenario.h). The built-in default is a healthy
// platform; a scenario file changes it (an object is merged key by key, a list replaces the default's list
// whole), and the result is validated into the typed record. Anything wrong in the file is BadInput naming
// the key's path.
#pragma once

#include <string>

#include "tools/boot/Scenario.h"
#include "tools/zarn/Json.h"

namespace zarn::tool {

// The built-in default scenario, as `zarn scenario` prints it.
const Json &defaultScenarioJson();

// Merges `overlay` into `base`: objects key by key, anything else (lists included) replaced whole. A
// `flash` object naming an `image` replaces the default flash description whole.
Json mergeScenario(const Json &base, const Json &overlay);

// Reads the scenario file (or the default alone when `path` is empty), merges and validates it. Relative
// flash image paths are taken from the scenario file's folder.
Scenario loadScenario(const std::string &path);

// The same from JSON already merged; `baseDir` resolves relative image paths.
Scenario scenarioFromJson(const Json &merged, const std::string &baseDir);

// A flash description (the format of `zarn flash build`) into the builder's form. "outputBlock" in the
// description stands for the given block: its bytes as a payload, its size, its address.
builders::FlashImageDesc flashDescFromJson(const Json &desc, const std::string &path, const OutputBlockSpec &block,
                                           const std::string &baseDir);

// Builds an image from a description; builder refusals (an item outside the image) become BadInput.
builders::Bytes buildFlash(const builders::FlashImageDesc &desc, const std::string &path);

// Refuses an image of a size the platform cannot map below 4 GiB.
void checkFlashSize(size_t size, const std::string &path);

}  // namespace zarn::tool
