/*
** glyphsrc.cpp: the glyph source's lookups: the Line Printer bitmap tables
** by font id. The symbol-set map blocks come with the scaler
** (ft_faces.cpp, scaler_none.cpp).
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
