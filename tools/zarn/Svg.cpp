// The memory map as SVG. Ranges are stacked in address order from the bottom; each range's height grows
// with the logarithm of its size, so a 640 KiB range and a 14 GiB range are both visible and readable.
// A thin bar beside the stack shows the true linear proportions.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "tools/zarn/Names.h"
#include "tools/zarn/Report.h"

namespace zarn::tool {

namespace {

// Maps an attribute number to a fill colour; the legend at the end shows exactly the four listed
// values, and any other number gets the default colour.
const char *fillOf(uint32_t attribute) {
  switch (attribute) {
    case 1: return "#66bb6a";
    case 2: return "#ffa726";
    case 3: return "#ab47bc";
    case 4: return "#78909c";
    default: return "#ef5350";
  }
}

// Height in pixels grows by 9 for each doubling of the size in 4 KiB pages, starting at 34 for one
// page or less; zero bytes gets a fixed 26. A 640 KiB range is 160 pages, 34 + 9 × 7.32 ≈ 99.9; a
// 14 GiB range is 3670016 pages, 34 + 9 × 21.81 ≈ 230.3.
double heightOf(uint64_t size) {
  if (size == 0) return 26;
  const double pages = std::max(1.0, static_cast<double>(size) / 4096.0);
  return 34 + 9 * std::log2(pages);
}

}  // namespace

std::string svgMemoryMap(const std::vector<MemRange> &ranges, const std::string &title, const std::string &why) {
  // Horizontal layout: the thin linear bar spans x 150 to 164 and the stack x 190 to 420.
  // Addresses go to the right of the stack, and base labels are right-aligned to the left of the
  // thin bar.
  const double barX = 190, barW = 230, linX = 150, linW = 14, top = 60;
  double total = 0;
  for (const MemRange &r : ranges) total += heightOf(r.size);
  // With no ranges there is nothing to stack, so a fixed 60-pixel area holds the explanation.
  // total is also the height of the thin bar.
  if (ranges.empty()) total = 60;
  const double legendY = top + total + 40;
  const double width = 820, height = legendY + 60;

  std::string svg;
  // Width and height are reused as the viewBox, so one user unit is one pixel.
  svg += fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="{0}" height="{1}" viewBox="0 0 {0} {1}" )"
                     R"(font-family="DejaVu Sans Mono, Menlo, Consolas, monospace" font-size="12">)"
                     "\n",
                     width, height);
  svg += fmt::format(R"(<rect x="0" y="0" width="{}" height="{}" fill="#ffffff"/>)"
                     "\n",
                     width, height);
  svg += fmt::format(R"(<text x="20" y="28" font-size="16" font-weight="bold">{}</text>)"
                     "\n",
                     xmlEscape(title));
  svg += fmt::format(R"(<text x="20" y="46" fill="#555">Addresses grow upwards. Height of a range: logarithmic in its )"
                     R"(size; thin bar: linear scale.</text>)"
                     "\n");

  // The reason line is added only when the caller supplies one; like all caller text, both strings
  // go through xmlEscape.
  if (ranges.empty()) {
    svg += fmt::format(R"(<text x="{}" y="{}" fill="#c62828">No memory map HOB was built.</text>)"
                       "\n",
                       barX, top + 30);
    if (!why.empty())
      svg += fmt::format(R"(<text x="{}" y="{}" fill="#c62828">{}</text>)"
                         "\n",
                         barX, top + 48, xmlEscape(why));
  }

  // Stack from the bottom: range 0 lowest.
  uint64_t span = 0;
  // span is the highest end address over all ranges; the thin bar maps 0 to its bottom and span to
  // its top.
  for (const MemRange &r : ranges) span = std::max(span, r.base + r.size);
  // y starts at the bottom of the stack and is lowered by each height before drawing. Range 0
  // therefore sits lowest, and each later range sits on top of the previous one, whatever their
  // addresses.
  double y = top + total;
  for (size_t n = 0; n < ranges.size(); ++n) {
    const MemRange &r = ranges[n];
    const double h = heightOf(r.size);
    y -= h;
    const bool empty = r.size == 0;
    // A zero-size range is drawn as a white dashed outline, so it keeps its place in the order
    // without looking like memory.
    svg += fmt::format(R"(<rect x="{}" y="{:.1f}" width="{}" height="{:.1f}" fill="{}" stroke="#333" stroke-width="1"{}/>)"
                       "\n",
                       barX, y, barW, h, empty ? "#ffffff" : fillOf(r.attribute),
                       empty ? R"( stroke-dasharray="4 3")" : "");
    // Inside the bar: attribute and size; beside it: the range in hex.
    if (empty) {
      svg += fmt::format(R"(<text x="{:.1f}" y="{:.1f}" text-anchor="middle" fill="#333">{}, 0 bytes</text>)"
                         "\n",
                         barX + barW / 2, y + h / 2 + 4, xmlEscape(attributeName(r.attribute)));
    } else {
      svg += fmt::format(R"(<text x="{:.1f}" y="{:.1f}" text-anchor="middle" font-weight="bold" fill="#111">{}</text>)"
                         "\n",
                         barX + barW / 2, y + h / 2 - 2, xmlEscape(attributeName(r.attribute)));
      svg += fmt::format(R"(<text x="{:.1f}" y="{:.1f}" text-anchor="middle" fill="#111">{}</text>)"
                         "\n",
                         barX + barW / 2, y + h / 2 + 13, xmlEscape(humanSize(r.size)));
    }
    // The end shown is inclusive: base 0x1000 with size 0x2000 shows as 0x1000 - 0x2FFF.
    const std::string range = empty ? fmt::format("0x{:X} (empty)", r.base)
                                     : fmt::format("0x{:X} - 0x{:X}", r.base, r.base + r.size - 1);
    svg += fmt::format(R"(<text x="{}" y="{:.1f}">#{}  {}</text>)"
                       "\n",
                       barX + barW + 16, y + h / 2 + 4, n, xmlEscape(range));
    // Base address at the lower edge.
    svg += fmt::format(R"(<text x="{}" y="{:.1f}" text-anchor="end" fill="#333">0x{:X}</text>)"
                       "\n",
                       linX - 10, y + h + 4, r.base);
    // A short guide line joins the base label to the lower edge of the range's box.
    svg += fmt::format(R"(<line x1="{}" y1="{:.1f}" x2="{}" y2="{:.1f}" stroke="#999" stroke-width="0.5"/>)"
                       "\n",
                       linX - 6, y + h, barX, y + h);
    // Linear bar.
    if (span > 0 && !empty && r.base < span) {
      // from and to are the range's start and end as fractions of span, with 0 at the bottom. For
      // example, base 0x80000 with size 0x40000 in a span of 0x100000 gives 0.5 and 0.75: a strip
      // whose top is a quarter of total below the top and which is a quarter of total high. The
      // min and max clamps keep the strip inside the outline.
      const double from = static_cast<double>(r.base) / static_cast<double>(span);
      const double to = std::min(1.0, static_cast<double>(r.base + r.size) / static_cast<double>(span));
      svg += fmt::format(R"(<rect x="{}" y="{:.2f}" width="{}" height="{:.2f}" fill="{}"/>)"
                         "\n",
                         linX, top + total * (1 - to), linW, std::max(total * (to - from), 0.0), fillOf(r.attribute));
    }
  }
  if (!ranges.empty()) {
    const MemRange &last = ranges.back();
    // The top label is the end of the last range in the list, one past its last byte, placed at
    // the top of the stack.
    svg += fmt::format(R"(<text x="{}" y="{:.1f}" text-anchor="end" fill="#333">0x{:X}</text>)"
                       "\n",
                       linX - 10, top + 4, last.base + last.size);
    // Outline of the thin bar, drawn after the strips so it frames them.
    svg += fmt::format(R"(<rect x="{}" y="{}" width="{}" height="{:.1f}" fill="none" stroke="#333"/>)"
                       "\n",
                       linX, top, linW, total);
  }

  // Legend.
  const uint32_t attrs[] = {1, 2, 3, 4};
  double lx = 20;
  for (uint32_t a : attrs) {
    svg += fmt::format(R"(<rect x="{}" y="{}" width="14" height="14" fill="{}" stroke="#333"/>)"
                       "\n",
                       lx, legendY, fillOf(a));
    const std::string label = fmt::format("{} {}", a, attributeName(a));
    svg += fmt::format(R"(<text x="{}" y="{}">{}</text>)"
                       "\n",
                       lx + 20, legendY + 12, xmlEscape(label));
    // Labels are spaced by an estimate of their width: 8 pixels per character plus 40 for the
    // swatch and gap, so a 10-character label moves the next one 120 pixels right.
    lx += 40 + 8.0 * static_cast<double>(label.size());
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace zarn::tool
