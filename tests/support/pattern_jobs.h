// pattern_jobs.h: raster-pattern operators for job writers: a page ready
// for patterns, whole definitions and their pieces, and a checker pattern.
#ifndef XL_TESTS_PATTERN_JOBS_H
#define XL_TESTS_PATTERN_JOBS_H

#include <cstdint>
#include <vector>

#include "support/jobwriter.h"

namespace xltest {

struct PatternDef {
    int16_t id;
    uint8_t persistence;
    uint16_t width, height;
    uint8_t depth = 0;      // 0, 1, 2: 1, 4, 8 bits
    uint8_t mapping = 0;    // 1 indexed
    uint16_t destWidth = 0, destHeight = 0;  // 0: the source size
};

// A session, a data source and a Letter page with the gray colour space and
// a null pen.
JobWriter PatternPage(uint8_t orientation = 0);
// Row bytes of a definition as sent, padded to four.
uint32_t PatternRowBytes(const PatternDef &d);
JobWriter &BeginPattern(JobWriter &w, const PatternDef &d);
// ReadRastPattern of `lines` lines from `start` with the block given.
JobWriter &ReadRows(JobWriter &w, uint16_t start, uint16_t lines, uint8_t compress, const std::vector<uint8_t> &block);
// Begin, one block of all rows (zero bytes when none are given), End.
JobWriter &DefinePattern(JobWriter &w, const PatternDef &d, const std::vector<uint8_t> &rows = {});
// SetBrushSource of a pattern id.
JobWriter &SelectPattern(JobWriter &w, int16_t id);
// An 8 x 8 one-bit checker of 4-pixel squares, paper at the top left.
PatternDef CheckerDef(int16_t id);
std::vector<uint8_t> CheckerRows();

}  // namespace xltest

#endif
