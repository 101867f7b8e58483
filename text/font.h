/*
** font.h: fonts and text: the font list with the built-in directory and
** downloaded fonts, the glyph cache and glyph records, Text and TextPath.
*/
#ifndef XL_TEXT_FONT_H
#define XL_TEXT_FONT_H

#include <cstdint>

#include "kernel.h"

struct GlyphRecord;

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
/* The glyph release queue, handed to the page record at EndPage. */
extern GlyphRecord *glyphReleaseQueue;

#endif
