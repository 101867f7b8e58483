/*
** glyphsrc.cpp: the glyph source's lookups: the Line Printer bitmap tables
** by font id, and the symbol-set map blocks of the scalable built-ins (this
** source has none).
*/
#include "glyphsrc.h"
#include "glyphsrc_tables.h"

const BitmapFontTable *gsrc_BitmapFontTable(uint32_t fontId) {
    if (fontId < GLYPHSRC_FIRST_BITMAP_ID || fontId > GLYPHSRC_LAST_BITMAP_ID) return nullptr;
#if defined(XL_GLYPH_TABLES)
    return gsrc_LinePrinterTable(fontId - GLYPHSRC_FIRST_BITMAP_ID);
#else
    return nullptr;
#endif
}

const uint8_t *gsrc_SymbolSetMapBlock(int) { return nullptr; }
