// Fonts and text are not built yet: the job's start, its sessions and its
// pages call these resets, which have nothing to reset until they are.
#include "font.h"

GlyphRecord *glyphReleaseQueue = nullptr;

void font_InitFonts(void) {}
void font_PurgeGlyphCaches(void) {}
void font_FreeGlyphChain(GlyphRecord *) {}
void font_RemoveAllDownloaded(void) {}
void font_ResetScalerRequest(void) {}
void font_FlushScaler(void) {}
void font_ResetCurrentFont(void) {}
void font_ResetPageGlyphs(void) {}
void font_FreeBandGlyphFreeList(uint32_t) {}
void txt_ResetGlyphMemory(void) {}
