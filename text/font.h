/*
** font.h: fonts and text: the font list with the built-in directory and
** downloaded fonts, the glyph cache and glyph records, Text and TextPath.
**
** What crosses folders: the font and text operators and the page and job
** resets (control); glyphReleaseQueue, the glyph records a page no longer
** needs, which page output (control) hands to the page record (job) and
** frees; the glyph chains and glyph memory that the band store frees and
** resets (band); and font_PurgeGlyphCaches, which the memory pool (kernel)
** calls before it refuses a request. The graphics state (gstate) holds the
** current FontRecord by pointer only; the record is the font list's own.
*/
#ifndef XL_TEXT_FONT_H
#define XL_TEXT_FONT_H

#include <cstddef>
#include <cstdint>

#include "kernel.h"

/* One rendered glyph: the header, then height rows of (width + 31) / 32
** words (bit 31 the left-most pixel, 1 = ink) and 4 spare bytes. Display
** lists reference it in place. */
struct GlyphRecord {
    GlyphRecord *link;
    uint32_t stamp;   /* low 16 bits page stamp; bit 31 vertical, bit 30 uncached */
    uint16_t code;
    uint8_t bandByte;
    int16_t xOffset;
    int16_t yOffset;
    uint16_t width, height;
    uint32_t keys[4];
    uint32_t *rows() { return reinterpret_cast<uint32_t *>(this + 1); }
    const uint32_t *rows() const { return reinterpret_cast<const uint32_t *>(this + 1); }
};

/* ------------------------------------------------------------------------
** The font list.
*/
void font_InitFonts(void);
/* Job end: frees every record of the list. */
void font_FreeFonts(void);
void font_ResetCurrentFont(void);
int font_SetFont(void);
int font_RemoveFont(void);
void font_RemoveAllDownloaded(void);

/* ------------------------------------------------------------------------
** Font download.
*/
int font_BeginFontHeader(void);
int font_ReadFontHeader(void);
int font_EndFontHeader(void);
int font_BeginChar(void);
int font_ReadChar(void);
int font_EndChar(void);

/* ------------------------------------------------------------------------
** Glyph cache.
*/
extern GlyphRecord *glyphReleaseQueue;

/* Frees the glyph caches; the pool calls it when the heap refuses a block. */
void font_PurgeGlyphCaches(void);
void font_FreeGlyphChain(GlyphRecord *chain);
/* BeginPage: empties the per-band glyph lists and the page's glyph counters. */
void font_ResetPageGlyphs(void);
/* The band memory control: band b's deferred glyph frees once the whole page
** is rendered, and Text's glyph memory counter after every band is. */
void font_FreeBandGlyphFreeList(uint32_t band);

/* ------------------------------------------------------------------------
** Scaled glyphs (the scaler's side).
*/
void font_ResetScalerRequest(void);
void font_FlushScaler(void);

/* ------------------------------------------------------------------------
** Text and TextPath.
*/
int txt_Text(void);
int txt_TextPath(void);
void txt_ResetGlyphMemory(void);

#endif
