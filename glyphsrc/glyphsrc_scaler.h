/*
** glyphsrc_scaler.h: the font scaler of the glyph source, as the renderer
** sees it.
**
** The renderer fills a ScalerRequest (glyphsrc.h) for the current font,
** size and character matrix, asks the scaler how large the glyph's result is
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
** A downloaded font's request has font id word 0 and fontData pointing to
** a ScalerDownload (below).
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

#include "glyphsrc.h"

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

/* The contour records of an outline result. */
constexpr uint32_t SCALER_CONTOUR_RECORD = 10;
constexpr uint32_t SCALER_CONTOUR_STEPS = 0;
constexpr uint32_t SCALER_CONTOUR_POINTS = 2;
constexpr uint32_t SCALER_CONTOUR_TYPES_AT = 6;
constexpr uint32_t SCALER_CONTOUR_POINTS_AT = 8;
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

extern "C" {

/* Sets req->glyphBufferSize and req->workSize for the glyph of index.
** Returns 1 when the font has the glyph (it may have no ink), 0 when not
** (both sizes are then 0). */
GLYPHSRC_EXPORT int scaler_SizeGlyph(ScalerRequest *req, uint32_t index);
/* Fills buffer (bufferSize bytes, at least glyphBufferSize + 16) with the
** glyph's result at buffer + 16. Returns 1, or 0 when the glyph cannot be
** made or does not fit (the result's width or contour count is then 0). */
GLYPHSRC_EXPORT int scaler_FillGlyph(ScalerRequest *req, uint32_t index, uint8_t *buffer,
                                     uint32_t bufferSize);
/* Drops whatever the scaler keeps of a downloaded font. */
GLYPHSRC_EXPORT void scaler_ForgetDownload(const void *owner);
GLYPHSRC_EXPORT void scaler_ForgetAllDownloads(void);
/* The face file of a built-in font id, or null (no face). */
GLYPHSRC_EXPORT const char *scaler_FaceFile(uint32_t fontId);
/* 1 when this build has a working scaler. */
GLYPHSRC_EXPORT int scaler_Available(void);

}

#endif
