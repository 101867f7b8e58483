// pattern_jobs.cpp: raster-pattern operators for job writers.
#include "support/pattern_jobs.h"

namespace xltest {

// Chains the operators that define raster patterns and select them as brush, on a page left open
// for the caller to draw on and close. A PatternDef carries the sizes and ids; DefinePattern sends
// it whole, while BeginPattern and ReadRows let a test send the rows in separate blocks.
JobWriter PatternPage(uint8_t orientation) {
    JobWriter w;
    w.beginSession().openDataSource().beginPage(0, orientation);
    w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
    w.ub(0).attr(ATTR_NULL_PEN).op(OP_SET_PEN_SOURCE);
    return w;
}

uint32_t PatternRowBytes(const PatternDef &d) {
    // Pixels become bytes rounded up, then a multiple of four: 10 pixels take 2, 5 or 10 bytes at
    // depth 0, 1 or 2, so 4, 8 or 12 as sent.
    const uint32_t raw = d.depth == 0 ? (d.width + 7u) / 8 : d.depth == 1 ? (d.width + 1u) / 2 : d.width;
    return (raw + 3) / 4 * 4;
}

JobWriter &BeginPattern(JobWriter &w, const PatternDef &d) {
    return w.ub(d.depth).attr(ATTR_COLOR_DEPTH).ub(d.mapping).attr(ATTR_COLOR_MAPPING)
        .u16xy(d.destWidth ? d.destWidth : d.width, d.destHeight ? d.destHeight : d.height).attr(ATTR_DESTINATION_SIZE)
        .ub(d.persistence).attr(ATTR_PATTERN_PERSISTENCE).s16(d.id).attr(ATTR_PATTERN_DEFINE_ID)
        .u16(d.height).attr(ATTR_SOURCE_HEIGHT).u16(d.width).attr(ATTR_SOURCE_WIDTH).op(OP_BEGIN_RAST_PATTERN);
}

JobWriter &ReadRows(JobWriter &w, uint16_t start, uint16_t lines, uint8_t compress, const std::vector<uint8_t> &block) {
    return w.u16(start).attr(ATTR_START_LINE).u16(lines).attr(ATTR_BLOCK_HEIGHT).ub(compress).attr(ATTR_COMPRESS_MODE)
        .op(OP_READ_RAST_PATTERN).data(block);
}

JobWriter &DefinePattern(JobWriter &w, const PatternDef &d, const std::vector<uint8_t> &rows) {
    BeginPattern(w, d);
    const std::vector<uint8_t> zero(static_cast<size_t>(PatternRowBytes(d)) * d.height, 0);
    // The zero block has to match the row padding, hence its size from PatternRowBytes.
    ReadRows(w, 0, d.height, 0, rows.empty() ? zero : rows);
    return w.op(OP_END_RAST_PATTERN);
}

JobWriter &SelectPattern(JobWriter &w, int16_t id) {
    return w.s16(id).attr(ATTR_PATTERN_SELECT_ID).op(OP_SET_BRUSH_SOURCE);
}

PatternDef CheckerDef(int16_t id) { return PatternDef{id, 1, 8, 8}; }

std::vector<uint8_t> CheckerRows() {
    std::vector<uint8_t> rows;
    // One byte holds the eight pixels; three more pad the row to four.
    for (int y = 0; y < 8; y++) rows.insert(rows.end(), {static_cast<uint8_t>(y < 4 ? 0xF0 : 0x0F), 0, 0, 0});
    return rows;
}

}  // namespace xltest
