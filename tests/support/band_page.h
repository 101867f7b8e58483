// band_page.h: a test page of display-list commands, recorded the way the
// emitters record (state commands only where a band's cache differs), and
// its strips as page output would send them.
#ifndef XL_TESTS_BAND_PAGE_H
#define XL_TESTS_BAND_PAGE_H

#include <cstdint>
#include <functional>
#include <vector>

namespace xltest {

struct PageCommand {
    uint32_t rop;    // ink polarity
    uint32_t paint;  // paint id (0 - 4093, 4095)
    uint32_t phaseX, phaseY;
    int32_t x0, y0, x1, y1;  // a box: columns x0..x1-1, rows y0..y1-1
    int kind;                // 0 box, 1 segment, 2 glyph (solid mask x1-x0 by y1-y0),
                             // 3 a raw stored band of random bits (seed x0) pasted at band y0 / 256,
                             // 4 a glyph of random bits (seed phaseX)
};

// A reproducible mix of boxes, segments and glyphs with gray, white and ink
// paints and ROPs that do not commute (XOR, invert, paint through).
std::vector<PageCommand> MakeTestPage(uint32_t seed, uint32_t count, uint32_t widthPx, uint32_t bands);
// Noisy bands that do not code smaller: random bits, then small XOR boxes.
std::vector<PageCommand> MakeNoisyPage(uint32_t seed, uint32_t count, uint32_t widthPx, uint32_t bands);

// Records one command into every band it touches; after it, `afterEach` is
// called with each band written.
void RecordCommand(const PageCommand &c, const std::function<void(uint32_t band)> &afterEach = nullptr);

// Reduces every band with commands to a stored band, moves the page into a
// record, renders every band's strip (big-endian) and frees the record.
std::vector<std::vector<uint8_t>> FinishPage();

}  // namespace xltest

#endif
