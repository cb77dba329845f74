// `zarn flash build` and `zarn flash show`.
#pragma once

#include <string>

#include "tools/zarn/Paint.h"

namespace zarn::tool {

int flashBuildCommand(const std::string &descriptionPath, const std::string &imagePath);
// `svgPath`: also draw the layout there ("-": on standard output, instead of the report).
int flashShowCommand(const std::string &imagePath, bool json, const Paint &paint, const std::string &svgPath);

}  // namespace zarn::tool
