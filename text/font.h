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
** current FontRecord.
*/
#ifndef XL_TEXT_FONT_H
#define XL_TEXT_FONT_H

#include <cstddef>
#include <cstdint>

#include "glyphsrc.h"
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
constexpr uint32_t FONT_NAME_ROOM = 16;

/* A downloaded TrueType-format character: filed in its code chain and in the
** glyph-id index of its font's header data. */
struct TrueTypeChar {
    TrueTypeChar *link;      /* code chain */
    TrueTypeChar *idLink;    /* glyph-id chain */
    uint16_t code;
    uint8_t format;          /* 2 */
    uint8_t charClass;
    uint16_t size;           /* the size word, class metrics raised to six bytes */
    uint8_t metrics[6];
    uint32_t glyphBytes;     /* bytes of glyph data, which begins with the glyph id */
    uint8_t *glyph() { return reinterpret_cast<uint8_t *>(this + 1); }
    const uint8_t *glyph() const { return reinterpret_cast<const uint8_t *>(this + 1); }
};

/* The header of a downloaded font, hung on its record by EndFontHeader. */
struct FontHeaderData {
    uint32_t totalPlus12;
    TrueTypeChar **glyphIdIndex;   /* 64 chain heads, made by the first TrueType character */
    uint32_t headerBytes;
    uint8_t *bytes() { return reinterpret_cast<uint8_t *>(this + 1); }
    const uint8_t *bytes() const { return reinterpret_cast<const uint8_t *>(this + 1); }
};

struct FontRecord {
    uint32_t allocSize;            /* the record with its name room */
    FontRecord *next, *prev;
    int32_t flags;
    uint16_t nameKind;             /* 0 ubyte name, 1 uint16 name */
    uint16_t nameLength;           /* elements */
    uint32_t nameChecksum;         /* sum of the elements */
    GlyphRecord **buckets;
    int32_t bucketCount;
    void **charTable;              /* 256 chains of BitmapChar or TrueTypeChar */
    FontHeaderData *header;        /* downloaded fonts */
    const BitmapFontTable *bitmapTable;  /* Line Printer fonts */
    uint32_t fontId;
    uint8_t *galleyData;           /* the 'GC' body in machine order */
    uint32_t galleyBytes;
    uint8_t veWritingMode;
    uint16_t veFirst, veLast;
    uint16_t symbolSet;            /* built-ins without a fixed set: the class */
    uint16_t fixedSet;
    uint8_t name[FONT_NAME_ROOM];  /* at least; longer names run on */
};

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
