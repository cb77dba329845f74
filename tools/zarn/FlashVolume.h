// The firmware volumes of `zarn flash show`: each volume on a 4 KiB boundary of the image, its files and
// their sections, read with the firmware's own volume reader, every checksum and bound with its verdict.
#pragma once

#include <string>
#include <vector>

#include "tools/builders/Bytes.h"
#include "tools/zarn/FlashPicture.h"
#include "tools/zarn/Json.h"

namespace zarn::tool {

std::string volumesText(const builders::Bytes &image);
Json volumesJson(const builders::Bytes &image);
// Each volume header and each file in it, for the flash picture; a length past the image ends at its end.
std::vector<FlashRegion> volumeRegions(const builders::Bytes &image);

}  // namespace zarn::tool
