/*
** textstate.cpp: the page and session state of the text code: glyph memory
** counters and the retry lock, reset at BeginPage and after the whole page
** has been rendered early.
*/
#include "font.h"
#include "textint.h"

uint32_t glyphBytes = 0;
uint32_t uncachedGlyphBytes = 0;
int32_t fontRetryBlocked = 0;

void font_ResetPageGlyphs(void) {
    font_EmptyBandGlyphFreeLists();
    glyphBytes = 0;
    uncachedGlyphBytes = 0;
    fontRetryBlocked = 0;
}

void txt_ResetGlyphMemory(void) { uncachedGlyphBytes = 0; }
