/*
** textint.h: what the font and text modules share among themselves: the font
** list and the built-in directory, font downloads, the glyph cache, glyph
** records and their placement, the scaler's side of scaled glyphs, and the
** state of Text and TextPath. No other folder includes it.
*/
#ifndef XL_TEXT_TEXTINT_H
#define XL_TEXT_TEXTINT_H

#include "font.h"
#include "glyphsrc.h"

constexpr uint32_t GLYPH_VERTICAL = 0x80000000u;
constexpr uint32_t GLYPH_UNCACHED = 0x40000000u;
constexpr uint32_t GLYPH_STAMP_MASK = 0xFFFFu;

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
    uint32_t reserved;             /* unused: keeps the record's size, which a font's pool cost rests on */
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

enum : int32_t {
    FONT_KIND_BITMAP = 0,
    FONT_DOWNLOADED = 0x01,
    FONT_TRUETYPE = 0x02,
    FONT_SCALABLE = 0x04,
    FONT_VERTICAL = 0x08,
    FONT_RES_600 = 0x10,
    FONT_RES_1200 = 0x20,
    FONT_ALT_SCALABLE = 0x40,
};
/* A downloaded bitmap font (at 300, 600 or 1200 dots per inch) by its low
** flags (graphicsState.curFontFlags); with FONT_KIND_BITMAP, the built-in
** bitmap fonts, these are the fonts drawn without the scaler. */
constexpr bool font_IsDownloadedBitmap(uint32_t flags) {
    return flags == FONT_DOWNLOADED || flags == (FONT_DOWNLOADED | FONT_RES_600) ||
           flags == (FONT_DOWNLOADED | FONT_RES_1200);
}
constexpr uint32_t FONT_CHAR_CHAINS = 256;
constexpr uint32_t FONT_GLYPH_ID_CHAINS = 64;

/* A downloaded bitmap character: the link, the code, then the character's
** data from its byte 2 on (left, top, width, height big-endian, the rows). */
struct BitmapChar {
    BitmapChar *link;
    uint32_t dataBytes;      /* bytes of data from byte 2 on */
    uint16_t code;
    uint8_t *data() { return reinterpret_cast<uint8_t *>(this + 1); }
    const uint8_t *data() const { return reinterpret_cast<const uint8_t *>(this + 1); }
};

/* A record's name bytes. Names longer than FONT_NAME_ROOM run on past the
** declared array into the rest of the record's block, so reach them through
** the block, never by indexing the array. */
inline uint8_t *font_NameBytes(FontRecord *f) {
    return reinterpret_cast<uint8_t *>(f) + offsetof(FontRecord, name);
}
inline const uint8_t *font_NameBytes(const FontRecord *f) {
    return reinterpret_cast<const uint8_t *>(f) + offsetof(FontRecord, name);
}

/* A requested name: kind and elements. */
struct FontName {
    uint16_t kind;
    uint16_t length;
    const AttributeEntry *entry;   /* the FontName attribute */
};

constexpr int FONT_DIRECTORY_SIZE = 55;

extern FontRecord *fontList;
extern FontRecord *substituteFonts[3];  /* Courier, Symbol, Wingdings */
void font_DeleteFont(FontRecord *font);
/* The current font, or null when none is selected. */
FontRecord *font_CurrentFont(void);
/* Name lookup shared by the font operators. */
int font_NameFromAttr(const AttributeEntry *entry, FontName *name);
FontRecord *font_FindFont(const FontName &name);
/* Files a new record by its name and puts it at the head of the list; 0,
** with nothing changed, when the index cannot grow or holds the name. */
int font_AddFont(FontRecord *f);
/* Element i of a record's name (the font lookups use the index; the tests
** read a stored name through this). */
uint32_t font_NameElement(const FontRecord *font, uint32_t i);
int font_SymbolSetRow(uint16_t set);
const BitmapChar *font_FindBitmapChar(uint16_t code);
/* Report texts: a name's bytes (two per element for a uint16 name), the
** substitution text and the symbol-set text. Pool blocks owned by the caller
** (warnings); null when none can be had. */
uint8_t *font_FormatFontName(const FontName &name, uint16_t *length);
uint8_t *font_FormatSubstituteText(const FontName &name, uint16_t *length);
/* Texts of errors, in one module buffer that lives until the next one. */
const uint8_t *font_ErrorText(const uint8_t *text, uint32_t length, uint16_t *outLength);
int font_ErrorWithName(uint16_t code, const FontName &name);

/* ------------------------------------------------------------------------
** Font download.
*/
/* Session and job end: the blocks of a header still being loaded. */
void font_ResetDownload(void);
/* Job start: no download under way (nothing freed). */
void font_InitDownload(void);
/* A font being deleted stops being loaded. */
void font_ForgetLoadingFont(const FontRecord *font);

/* ------------------------------------------------------------------------
** Glyph cache.
*/
extern GlyphRecord *glyphReleaseTail;
extern GlyphRecord *bandGlyphFreeLists[80];

GlyphRecord *font_LookupGlyph(FontRecord *font, uint16_t code, uint32_t vertical, const uint32_t keys[4]);
int font_CacheGlyph(FontRecord *font, GlyphRecord *record);
void font_PurgeFontGlyphs(FontRecord *font);
void font_QueueFontGlyphs(FontRecord *font);
void font_DeferAllGlyphs(void);
void font_EmptyBandGlyphFreeLists(void);
/* 1 when a stamp lies after the printed pages (compared modulo 2^16). */
int font_StampPending(uint32_t stamp);

/* ------------------------------------------------------------------------
** Glyph records.
*/
struct GlyphMetrics {
    int16_t xOffset, yOffset;
    uint16_t width, height;
    GlyphRecord *record;
};
extern GlyphMetrics curGlyphMetrics;
extern uint8_t glyphQuarterTurns;
extern uint32_t glyphBytes;
/* Bytes reserved for glyphs made outside the cache (scalable glyphs). */
extern uint32_t uncachedGlyphBytes;
/* Each bit of a byte spread to 2 (or 4) bits, stored so that the bytes
** read left to right as pixels. */
extern const uint16_t *const glyphWiden2Table;
extern const uint32_t *const glyphWiden4Table;

int font_GetGlyph(uint16_t code);
GlyphRecord *font_MakeBuiltinGlyph(const BitmapGlyphEntry *entry, uint16_t code);
GlyphRecord *font_MakeDownloadedGlyph(const BitmapChar *ch, uint16_t code);
/* The turns work on byte-ordered rows of bytesPerRow bytes (the record's
** pitch); they return a new record and free the source, or null after
** freeing it when no block can be had. */
GlyphRecord *font_RotateGlyph90(GlyphRecord *g, uint32_t bytesPerRow);
GlyphRecord *font_RotateGlyph180(GlyphRecord *g, uint32_t bytesPerRow);
GlyphRecord *font_RotateGlyph270(GlyphRecord *g, uint32_t bytesPerRow);
/* Bytes of a record of the given size (header, rows, 4 spare bytes); 0 when
** the size does not fit a record. */
uint32_t font_GlyphBlockBytes(uint32_t width, uint32_t height);

/* ------------------------------------------------------------------------
** Scaled glyphs (the scaler's side).
*/
extern ScalerRequest scalerRequest;
void font_SetupScalerRequest(int outline);
/* 0: no glyph (or an error was recorded); 1: curGlyphMetrics is set, or the
** outline was appended to the current path. */
int font_GetScaledGlyph(int outline, uint16_t code);
/* The converters of a filled scaler buffer (bufferSize bytes, the result at
** +16). The bitmap becomes the record in place, its rows right after the
** header, or the buffer is freed and the result is null; the outline is
** appended at textCursor and the buffer freed. */
GlyphRecord *font_TakeScalerBitmap(uint8_t *buffer, uint32_t bufferSize, const uint32_t keys[4], uint16_t code);
int font_TakeScalerOutline(uint8_t *buffer, uint32_t bufferSize);
/* A bitmap glyph whose buffer cannot be had whole: 0, with
** InsufficientMemory when not even a row group can be had. */
int font_SplitGlyphRequest(uint32_t glyphBufferSize, int32_t workSize);
/* A downloaded font is deleted or its characters change; job end. */
void font_ForgetScaledFont(const FontRecord *font);
void font_ForgetAllScaledFonts(void);

/* ------------------------------------------------------------------------
** Text and TextPath.
*/
extern float charMatrix[4];
extern int32_t textCursor[2];
extern int32_t fontRetryBlocked;
int txt_DrawChar(uint16_t code);
void txt_PlaceGlyph(void);

#endif
