/*
** glyphsrc.h: the glyph source of the built-in fonts, as the text code sees
** it: the bitmap tables of the Line Printer fonts, the symbol-set map blocks
** and the request and result forms of the font scaler.
**
** The glyph source is a library of its own beside the platform layer; the
** renderer reads only the forms declared here. Without tables (a build with
** XL_GLYPH_TABLES off) every lookup gives none and the built-in fonts have no
** glyphs; downloaded fonts need nothing from here.
*/
#ifndef XL_GLYPHSRC_GLYPHSRC_H
#define XL_GLYPHSRC_GLYPHSRC_H

#include <cstdint>

#if defined(XL_GLYPHSRC_BUILD)
#define GLYPHSRC_EXPORT __attribute__((visibility("default")))
#else
#define GLYPHSRC_EXPORT
#endif

/* One glyph of a bitmap font, drawn for 300 dots per inch: height rows of
** (width + 7) / 8 bytes, the most significant bit the left-most pixel,
** 1 = ink. top is the distance from the baseline up to the top row. */
struct BitmapGlyphEntry {
    int16_t left;
    int16_t top;
    uint16_t width;
    uint16_t height;
    const uint8_t *rows;
};

/* The glyphs of one bitmap font, codes firstCode..lastCode; a null entry is
** a code without a glyph. */
struct BitmapFontTable {
    uint16_t firstCode;
    uint16_t lastCode;
    const BitmapGlyphEntry *const *glyphs;  /* lastCode - firstCode + 1 entries */
};

/* The request a scalable glyph is made from. The scaler writes the two
** sizes; the rest is filled by the text code. */
struct ScalerRequest {
    uint32_t glyphBufferSize;
    int32_t workSize;
    int32_t fontIdWord;
    int32_t scaleX, scaleY;        /* 16.16 */
    uint16_t bold;                 /* bold value x 32768 */
    int16_t symbolSetTag;          /* 0x8000 for downloaded fonts */
    int16_t modeWord;
    const void *fontData;          /* a downloaded font's header data */
    int16_t optionWord;
    int16_t constantOne;
    int32_t matrix[4];             /* the character matrix, truncated */
    int16_t outlineUnitCode;
    void *result;                  /* the buffer the scaler fills */
};

/* Byte offsets of a bitmap result, from 16 bytes into the result buffer. */
enum : uint32_t {
    SCALER_BITMAP_PITCH = 0,       /* int16 bytes per row delivered */
    SCALER_BITMAP_XCORR = 4,       /* int16 x correction */
    SCALER_BITMAP_YCORR = 6,       /* int16 y correction */
    SCALER_BITMAP_WIDTH = 8,       /* uint16, 0: no glyph */
    SCALER_BITMAP_HEIGHT = 10,     /* uint16 */
    SCALER_BITMAP_XORIGIN = 12,    /* int32, 1/16 pixel */
    SCALER_BITMAP_YORIGIN = 16,    /* int32, 1/16 pixel */
    SCALER_BITMAP_ROWS = 28,
};

/* Byte offsets of an outline result, from the same place. */
enum : uint32_t {
    SCALER_OUTLINE_EXPONENT = 24,  /* int16: coordinates x 2^e */
    SCALER_OUTLINE_CONTOURS = 42,  /* uint16 contour count */
    SCALER_OUTLINE_RECORDS = 44,   /* 10-byte contour records */
};

/* The offset of a result inside its buffer. */
constexpr uint32_t SCALER_RESULT_OFFSET = 16;

/* The ids of the ten Line Printer fonts. */
constexpr uint32_t GLYPHSRC_FIRST_BITMAP_ID = 0xFFF6;
constexpr uint32_t GLYPHSRC_LAST_BITMAP_ID = 0xFFFF;

extern "C" {

/* The bitmap table of a built-in bitmap font, by its font id; null for any
** other id and in a build without tables. */
GLYPHSRC_EXPORT const BitmapFontTable *gsrc_BitmapFontTable(uint32_t fontId);

/* The symbol-set map block of the scalable built-ins of one kind (scalable 0:
** the TrueType-kind fonts, 1: the others), or null when the source has none:
** big-endian, bytes 4-5 entry count, 6-7 entry size, entries from byte 8. */
GLYPHSRC_EXPORT const uint8_t *gsrc_SymbolSetMapBlock(int scalable);

}

#endif
