/*
** glyphsrc_scaler.h: the font scaler of the glyph source, as the renderer
** sees it.
**
** The renderer fills a ScalerRequest for the current font, size and
** character matrix, asks the scaler how large the glyph's result is
** (scaler_SizeGlyph), allocates that much and 16 bytes more, and has the
** scaler fill it (scaler_FillGlyph). The result lies 16 bytes into the
** buffer, as a bitmap or as an outline:
**
**   bitmap:  +0 int16 bytes per row, +4 int16 x correction, +6 int16 y
**            correction, +8 uint16 width (0: no glyph), +10 uint16 height,
**            +12 int32 x origin, +16 int32 y origin (1/16 pixel; an offset
**            is origin / 16 minus its correction), rows from +28 as native
**            32-bit words, the left-most pixel in bit 31, 1 = ink;
**   outline: +24 int16 exponent e (coordinates times 2^e), +42 uint16
**            contour count, from +44 one 10-byte record per contour (steps,
**            points, -, type-byte offset, point offset; offsets from +44),
**            points int32 x, y with y up; type 1 a line to the point, type 3
**            a cubic ending at the point whose controls are the two points
**            before it; the first point of a contour has type 0.
**
** Indexes: a built-in font's index is what the symbol-set map gave for the
** character code (a Unicode value, or the face's own code for the symbol
** faces); a downloaded font's index is the character code, which the
** scaler resolves through the font's own characters.
**
** The scaler's faces and its memory are its own (not the job's pool). Every
** call is safe from any thread; calls are serialised inside.
*/
#ifndef XL_GLYPHSRC_SCALER_H
#define XL_GLYPHSRC_SCALER_H

#include <cstdint>

#if defined(XL_GLYPHSRC_BUILD)
#define SCALER_API extern "C" __attribute__((visibility("default")))
#else
#define SCALER_API extern "C"
#endif

/* Mode word: the low two bits are 3 for an outline request. */
constexpr uint16_t SCALER_MODE_OUTLINE = 0x0003;
constexpr uint16_t SCALER_MODE_BITMAP_BASE = 0x3000;
constexpr uint16_t SCALER_MODE_DOWNLOAD_BASE = 0x2400;
constexpr uint16_t SCALER_MODE_FLAGS = 0x8040;
constexpr uint16_t SCALER_MODE_DOWNLOAD_FLAGS = 0x8050;
/* Option word. */
constexpr uint16_t SCALER_OPTION_BASE = 4;
constexpr uint16_t SCALER_OPTION_DOWNLOAD = 8;
constexpr uint16_t SCALER_OPTION_SUBSTITUTE = 512;
constexpr uint16_t SCALER_OPTION_VERTICAL_MASK = 0x0F00;
/* Symbol-set word of a downloaded font. */
constexpr int16_t SCALER_TAG_DOWNLOAD = static_cast<int16_t>(0x8000);
/* The high half of a built-in font's id word: its font set. */
constexpr uint16_t SCALER_FONTSET_BUILTIN = 1;
constexpr uint16_t SCALER_FONTSET_DINGBATS = 2;
/* Outline unit codes: how the four matrix words give pixels per em. */
constexpr int16_t SCALER_UNITS_EIGHTHS = 3;   /* m / 8 */
constexpr int16_t SCALER_UNITS_SCALABLE = 16; /* m * 8782 / 65536 */

/* Offsets of the result fields, from the result's start (buffer + 16). */
constexpr uint32_t SCALER_RESULT_OFFSET = 16;
constexpr uint32_t SCALER_BITMAP_PITCH = 0;
constexpr uint32_t SCALER_BITMAP_XCORR = 4;
constexpr uint32_t SCALER_BITMAP_YCORR = 6;
constexpr uint32_t SCALER_BITMAP_WIDTH = 8;
constexpr uint32_t SCALER_BITMAP_HEIGHT = 10;
constexpr uint32_t SCALER_BITMAP_XORIGIN = 12;
constexpr uint32_t SCALER_BITMAP_YORIGIN = 16;
constexpr uint32_t SCALER_BITMAP_ROWS = 28;
constexpr uint32_t SCALER_OUTLINE_EXPONENT = 24;
constexpr uint32_t SCALER_OUTLINE_COUNT = 42;
constexpr uint32_t SCALER_OUTLINE_RECORDS = 44;
constexpr uint32_t SCALER_CONTOUR_RECORD = 10;
/* Point types of an outline. */
enum : uint8_t { SCALER_PT_START = 0, SCALER_PT_LINE = 1, SCALER_PT_CONTROL = 2, SCALER_PT_CUBIC = 3 };

/* A downloaded TrueType-format font: its global tables and a way to its
** characters. The renderer owns everything named here; the scaler reads it
** only inside its calls, and keeps a face made from it only while `serial`
** stays the same (the renderer gives a new serial whenever the font's
** characters change, and calls scaler_ForgetDownload when it goes). */
struct ScalerDownload {
    const void *owner;          /* the font; the key of scaler_ForgetDownload */
    uint64_t serial;
    const uint8_t *tables;      /* the font's global TrueType tables */
    uint32_t tablesLength;
    /* The glyph id of a character code; 0 when the font has no such character. */
    int (*glyphIdOfCode)(const void *owner, uint32_t code, uint32_t *glyphId);
    /* The glyph data of a glyph id (after its 2-byte id); 0 when absent. */
    int (*glyphData)(const void *owner, uint32_t glyphId, const uint8_t **data, uint32_t *length);
};

struct ScalerRequest {
    uint32_t glyphBufferSize;  /* written by scaler_SizeGlyph */
    int32_t workSize;          /* written by scaler_SizeGlyph */
    int32_t fontIdWord;        /* font set << 16 | id; 0 for a download */
    int32_t scaleX, scaleY;    /* 16.16 */
    uint16_t bold;             /* emboldening in 1/32768 em */
    int16_t symbolSetTag;
    uint16_t modeWord;
    const ScalerDownload *fontData;  /* downloads only */
    uint16_t optionWord;
    int16_t one;
    int32_t matrix[4];         /* glyph (X, Y), Y down, goes to (m0 X + m1 Y, m2 X + m3 Y) */
    int16_t outlineUnits;
    void *result;              /* buffer + 16 while the scaler fills it */
    uint32_t requestCount;
};

/* Sets req->glyphBufferSize and req->workSize for the glyph of index.
** Returns 1 when the font has the glyph (it may have no ink), 0 when not
** (both sizes are then 0). */
SCALER_API int scaler_SizeGlyph(ScalerRequest *req, uint32_t index);
/* Fills buffer (bufferSize bytes, at least glyphBufferSize + 16) with the
** glyph's result at buffer + 16. Returns 1, or 0 when the glyph cannot be
** made or does not fit (the result's width or contour count is then 0). */
SCALER_API int scaler_FillGlyph(ScalerRequest *req, uint32_t index, uint8_t *buffer,
                                uint32_t bufferSize);
/* Drops whatever the scaler keeps of a downloaded font. */
SCALER_API void scaler_ForgetDownload(const void *owner);
SCALER_API void scaler_ForgetAllDownloads(void);
/* The symbol-set map block of a font kind (the renderer's FONT_TRUETYPE
** 0x02 or FONT_SCALABLE 0x04), big-endian: bytes 4-5 entry count, 6-7 entry
** size, entries from byte 8 (0-1 tag, 8-9 first code, 10-11 code count,
** 12-15 offset of the map of uint16 indexes, 0 = none). Null for other kinds
** or without a scaler. */
SCALER_API const uint8_t *scaler_MapBlock(uint32_t fontKind, uint32_t *length);
/* The face file of a built-in font id, or null (no face). */
SCALER_API const char *scaler_FaceFile(uint32_t fontId);
/* 1 when this build has a working scaler. */
SCALER_API int scaler_Available(void);

#endif
