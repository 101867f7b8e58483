// ttf_file.h: reads a TrueType font file the way a driver downloading it
// would: its global tables (all but the glyph table and its index) as one
// table directory, each glyph's data by glyph id, its Unicode map and the
// components of composite glyphs.
#ifndef XL_TESTS_TTF_FILE_H
#define XL_TESTS_TTF_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace xltest {

class TtfFile {
public:
    bool load(const std::string &path);
    // The glyph id of a Unicode value (0: none).
    uint32_t glyphOf(uint32_t unicode) const;
    // The glyph's data from the glyph table (empty for an empty glyph).
    std::vector<uint8_t> glyphData(uint32_t glyphId) const;
    // Glyph ids a composite glyph is made of (none for a simple glyph).
    std::vector<uint32_t> components(uint32_t glyphId) const;
    // head, hhea, hmtx, maxp, cvt, fpgm, prep (or the tables named) under a
    // new table directory.
    std::vector<uint8_t> globalTables(const std::vector<std::string> &tags = {}) const;
    uint32_t unitsPerEm() const;

private:
    bool table(const char *tag, uint32_t *offset, uint32_t *length) const;
    uint32_t u16(size_t at) const;
    uint32_t u32(size_t at) const;
    std::vector<uint8_t> bytes_;
};

}  // namespace xltest

#endif
