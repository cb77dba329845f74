/*
 * Draws a flash image's layout as an SVG bar of stacked rectangles. rowsOf sorts the regions by
 * address, clamps each into the window the image occupies below 4 GiB, and fills every hole
 * between them with a gap row whose label and colour come from the image's bytes. svgFlashLayout
 * sums the row heights, then stacks the rows from the bottom upwards. Each row becomes a rectangle
 * with its size inside, its start address on the left and its address range and name on the right.
 * No state is kept between calls.
 */
#include "tools/zarn/FlashPicture.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "tools/builders/FlashImage.h"
#include "tools/zarn/Names.h"

namespace zarn::tool {

namespace {

using builders::kFourGiB;

// One rectangle of the picture: start address and byte length after clamping, label, fill colour,
// and whether it is a gap between regions, which is drawn with a dashed outline.
struct Row {
  uint64_t address, size;
  std::string name;
  const char *fill;
  bool gap;
};

// The final return is reached only for a value outside the five enumerators.
const char *fillOf(FlashKind kind) {
  switch (kind) {
    case FlashKind::Table: return "#42a5f5";
    case FlashKind::Directory: return "#66bb6a";
    case FlashKind::BlockCopy: return "#ab47bc";
    case FlashKind::Entry: return "#ffa726";
    case FlashKind::Volume: return "#26a69a";
  }
  return "#ef5350";
}

// Height in drawing units: 24 for anything up to 256 bytes, plus 6 for each doubling above that.
// Example: 4096 bytes gives 4096/256 = 16 and log2 16 = 4, so 24 + 24 = 48; 1 MiB gives 24 + 6 *
// 12 = 96.
double heightOf(uint64_t size) { return 24 + 6 * std::log2(std::max(1.0, static_cast<double>(size) / 256.0)); }

// Addresses are absolute and become indexes by subtracting base, so from and to must lie within
// [base, base + image size]. An empty range counts as erased.
bool erased(const std::vector<uint8_t> &image, uint64_t base, uint64_t from, uint64_t to) {
  return std::all_of(image.begin() + static_cast<std::ptrdiff_t>(from - base),
                     image.begin() + static_cast<std::ptrdiff_t>(to - base), [](uint8_t b) { return b == 0xFF; });
}

// A gap of the image: free when every byte reads 0xFF.
Row gapRow(const std::vector<uint8_t> &image, uint64_t base, uint64_t from, uint64_t to) {
  const bool free = erased(image, base, from, to);
  return {from, to - from, free ? "free (erased)" : "other data", free ? "#ffffff" : "#bdbdbd", true};
}

// The regions in address order with the gaps between them; a region that overlaps the one before is
// kept and said so.
std::vector<Row> rowsOf(std::vector<FlashRegion> regions, const std::vector<uint8_t> &image) {
  // The image ends exactly at 4 GiB, so a 1 MiB image gives base 0xFFF00000.
  const uint64_t base = kFourGiB - image.size();
  std::sort(regions.begin(), regions.end(),
            [](const FlashRegion &a, const FlashRegion &b) { return a.address < b.address; });
  std::vector<Row> rows;
  // Everything below at has already been given a row; it only ever grows.
  uint64_t at = base;
  for (const FlashRegion &r : regions) {
    // A region wholly below the window collapses to a zero-length row at base, which is still
    // drawn at the minimum height.
    const uint64_t start = std::clamp(r.address, base, kFourGiB);
    const uint64_t end = std::clamp(r.address + r.size, start, kFourGiB);
    // Example: base 0xFFF00000 and a first region at 0xFFF10000 give a gap row of 0x10000 bytes
    // before it.
    if (start > at) rows.push_back(gapRow(image, base, at, start));
    std::string name = r.name;
    // Example: after a region ending at 0xFFF11000, one starting at 0xFFF10800 has start < at and
    // is labelled as overlapping; no gap row is produced for it.
    if (start < at) name += " (overlaps the one below)";
    if (end > start && erased(image, base, start, end)) name += " (erased: nothing there)";
    rows.push_back({start, end - start, name, fillOf(r.kind), false});
    // Taking the maximum keeps at from moving back when a region ends inside an earlier one.
    at = std::max(at, end);
  }
  // The space from the highest region up to 4 GiB is shown as a final gap row.
  if (at < kFourGiB) rows.push_back(gapRow(image, base, at, kFourGiB));
  return rows;
}

}  // namespace

std::string svgFlashLayout(std::vector<FlashRegion> regions, const std::vector<uint8_t> &image,
                           const std::string &title) {
  const std::vector<Row> rows = rowsOf(std::move(regions), image);
  double total = 0;
  // The total must be known first because rows are placed from the bottom edge up; it also sets
  // the SVG height, top + total + 40.
  for (const Row &r : rows) total += heightOf(r.size);
  const double top = 70, barX = 130, barW = 180, width = 900, height = top + total + 40;
  std::string svg = fmt::format(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="{}" height="{:.0f}" viewBox="0 0 {} {:.0f}" )"
      R"(font-family="DejaVu Sans Mono, Menlo, Consolas, monospace" font-size="12">)"
      "\n"
      R"(<rect x="0" y="0" width="{}" height="{:.0f}" fill="#ffffff"/>)"
      "\n"
      R"(<text x="20" y="28" font-size="16" font-weight="bold">{}</text>)"
      "\n"
      R"(<text x="20" y="46" fill="#555">Addresses grow upwards. Height of a range: logarithmic in its size.</text>)"
      "\n",
      width, height, width, height, width, height, xmlEscape(title));
  // y starts at the bottom and each row moves it up by its own height, so the lowest-address row
  // is drawn at the bottom.
  double y = top + total;
  for (const Row &r : rows) {
    const double h = heightOf(r.size);
    y -= h;
    svg += fmt::format(R"(<rect x="{}" y="{:.1f}" width="{}" height="{:.1f}" fill="{}" stroke="#333"{}/>)"
                       "\n",
                       barX, y, barW, h, r.fill, r.gap ? R"( stroke-dasharray="4 3")" : "");
    svg += fmt::format(R"(<text x="{:.1f}" y="{:.1f}" text-anchor="middle" fill="#111">{}</text>)"
                       "\n",
                       barX + barW / 2, y + h / 2 + 4, xmlEscape(humanSize(r.size)));
    // The start address sits at the row's bottom edge, where the next row down ends.
    svg += fmt::format(R"(<text x="{}" y="{:.1f}" text-anchor="end" fill="#333">0x{:08X}</text>)"
                       "\n",
                       barX - 8, y + h, r.address);
    // The end address is inclusive; a zero-length row is shown as address-address through the max
    // with 1.
    svg += fmt::format(R"(<text x="{}" y="{:.1f}">0x{:08X}-0x{:08X}  {}</text>)"
                       "\n",
                       barX + barW + 14, y + h / 2 + 4, r.address, r.address + std::max<uint64_t>(r.size, 1) - 1,
                       xmlEscape(r.name));
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace zarn::tool
