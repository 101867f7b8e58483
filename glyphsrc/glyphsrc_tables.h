/*
** glyphsrc_tables.h: inside the glyph source: the generated Line Printer
** tables (gen/lptables.cpp), indexed by font id - 0xFFF6.
*/
#ifndef XL_GLYPHSRC_TABLES_H
#define XL_GLYPHSRC_TABLES_H

#include "glyphsrc.h"

const BitmapFontTable *gsrc_LinePrinterTable(uint32_t index);

#endif
