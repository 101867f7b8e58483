// scaler_paste.h: the font scaler called directly, as the tests' own
// reference of what a scaled glyph must look like: its bitmap and outline
// results read back, a request built the way Text builds one, and a
// downloaded TrueType font served from a font file.
#ifndef XL_TESTS_SCALER_PASTE_H
#define XL_TESTS_SCALER_PASTE_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "glyphsrc/glyphsrc_scaler.h"
#include "support/jobwriter.h"
#include "support/ttf_file.h"

namespace xltest {

// A bitmap result; offsets as a glyph record's (x from the origin to the
// left column, y from the baseline up to the top row).
struct ScaledBitmap {
    bool ok = false;
    uint32_t size = 0;   // the glyph buffer size the scaler asked for
    int pitch = 0, width = 0, height = 0, xoff = 0, yoff = 0;
    std::vector<uint32_t> rows;
    bool at(int c, int r) const;
    // Ink at a device offset (dx, dy) from the glyph's origin, y down.
    bool inkAt(int dx, int dy) const { return at(dx - xoff, dy + yoff); }
    int ink() const;
};

struct ScaledOutline {
    bool ok = false;
    int exponent = 0;
    struct Contour {
        std::vector<uint8_t> types;
        std::vector<std::pair<int32_t, int32_t>> points;
    };
    std::vector<Contour> contours;
};

// A built-in font's request at em pixels a side (unit code 3).
ScalerRequest BuiltinRequest(uint32_t fontId, double em, bool outline = false);
// The request Text makes for a built-in font at CharSize s (600 session
// units an inch, a portrait page, no character transform): unit code 16
// for FONT_SCALABLE fonts, 3 for TrueType-kind ones.
ScalerRequest TextRequest(uint32_t fontId, bool scalableKind, float charSize, bool outline = false);
ScaledBitmap RenderScaled(ScalerRequest r, uint32_t index);
ScaledOutline RenderScaledOutline(ScalerRequest r, uint32_t index);

// A downloaded font served from a TrueType file: codes are Unicode values.
struct TtfDownload {
    TtfFile file;
    std::vector<uint8_t> tables;
    std::map<uint32_t, std::vector<uint8_t>> glyphs;   // by glyph id
    std::map<uint32_t, uint32_t> codes;                // code to glyph id
    ScalerDownload d{};

    bool load(const std::string &path);
    void sync();                    // after tables change
    void add(uint32_t unicode);     // the character and its components
    ScalerRequest request(double em, bool outline = false) const;
};

// A downloaded TrueType-format font written into a job from a font file:
// the header with its global tables ('GT'), then each character (format 1,
// class 0: the size, the glyph id, the glyph data); the components of
// composite glyphs come as code 0xFFFF.
struct TrueTypeJobFont {
    TtfFile file;
    bool load(const std::string &path) { return file.load(path); }
    std::vector<uint8_t> header(uint16_t symbolSet = 277) const;
    static std::vector<uint8_t> Char(uint32_t glyphId, const std::vector<uint8_t> &glyph);
    // BeginFontHeader to EndFontHeader (the header in pieces), then chars().
    void write(JobWriter &w, const std::string &name, const std::vector<uint32_t> &codes) const;
    // BeginChar .. EndChar: each code with the glyph of its own Unicode value
    // (or of glyphOf's).
    void chars(JobWriter &w, const std::string &name, const std::vector<uint32_t> &codes, uint32_t glyphOf = 0) const;
};

extern const char *const kDejaVuSansMono;
extern const char *const kDejaVuSans;

}  // namespace xltest

#endif
