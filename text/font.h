/*
** font.h: fonts and text: the font list with the built-in directory and
** downloaded fonts, the glyph cache and glyph records, Text and TextPath.
*/
#ifndef XL_TEXT_FONT_H
#define XL_TEXT_FONT_H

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

void font_InitFonts(void);
/* Frees the glyph caches; the pool calls it when the heap refuses a block. */
void font_PurgeGlyphCaches(void);
void font_FreeGlyphChain(GlyphRecord *chain);
void font_RemoveAllDownloaded(void);
void font_ResetScalerRequest(void);
void font_FlushScaler(void);
void font_ResetCurrentFont(void);
/* BeginPage: empties the per-band glyph lists and the page's glyph counters. */
void font_ResetPageGlyphs(void);
/* The band memory control: band b's deferred glyph frees once the whole page
** is rendered, and Text's glyph memory counter after every band is. */
void font_FreeBandGlyphFreeList(uint32_t band);
void txt_ResetGlyphMemory(void);
/* The glyph release queue, handed to the page record at EndPage. */
extern GlyphRecord *glyphReleaseQueue;

#endif
