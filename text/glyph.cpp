/*
** glyph.cpp: glyph records: one character of the current font turned into
** the 1-bit bitmap the band renderer reads, scaled to the device resolution
** by whole factors (each source bit spread to 2 or 4 bits and each row
** repeated), turned by the page's quarter turns, and put into the font's
** glyph cache.
**
** Rows are built in byte order (the first byte holds the left-most pixels)
** and turned into native 32-bit words last, so the turns work on bytes.
** Sizes and offsets that would not fit the record's 16-bit fields give no
** glyph.
*/
#include <bit>
#include <cstring>

#include "font.h"
#include "gstate.h"
#include "textint.h"

// Chooses, for the current font, where a character's pixels come from and publishes the finished
// glyph in curGlyphMetrics. Built-in and downloaded bitmaps meet in MakeGlyph, which tries the
// cache first and on a miss allocates, widens, turns, keys and caches a record; other fonts go to
// font_GetScaledGlyph, which fills curGlyphMetrics itself. The current font, charMatrix and
// glyphQuarterTurns are shared state read during the call, so they must be set beforehand. A turn
// replaces the record and frees the old one, so keys and word conversion come after it.
GlyphMetrics curGlyphMetrics;
// Taken modulo 4. It is not part of the cache key, so a cache hit returns the glyph with the turn
// in force when it was made.
uint8_t glyphQuarterTurns = 0;

namespace {

/* A byte's bits each spread to n bits, most significant first. */
constexpr uint32_t Spread(uint32_t b, int n) {
    // Each step makes room for n bits and fills them if the source bit is set: 0xA0 gives 0xCC00
    // for n = 2 and 0xF0F00000 for n = 4.
    uint32_t v = 0;
    for (int i = 7; i >= 0; i--) {
        v <<= n;
        if (b >> i & 1) v |= (1u << n) - 1;
    }
    return v;
}

/* The value whose bytes in memory read as the big-endian bytes of v. */
constexpr uint16_t MemoryOrder16(uint16_t v) {
    return std::endian::native == std::endian::little ? static_cast<uint16_t>(v >> 8 | v << 8) : v;
}
constexpr uint32_t MemoryOrder32(uint32_t v) {
    return std::endian::native == std::endian::little
               ? (v >> 24) | (v >> 8 & 0xFF00u) | (v << 8 & 0xFF0000u) | (v << 24)
               : v;
}

constexpr std::array<uint16_t, 256> BuildWiden2() {
    std::array<uint16_t, 256> t{};
    // For b = 0x80 the spread value is 0xC000; a little-endian machine stores 0x00C0, so that
    // copying the entry to memory yields the bytes C0 00, left-most pixels first.
    for (uint32_t b = 0; b < 256; b++) t[b] = MemoryOrder16(static_cast<uint16_t>(Spread(b, 2)));
    return t;
}
constexpr std::array<uint32_t, 256> BuildWiden4() {
    std::array<uint32_t, 256> t{};
    for (uint32_t b = 0; b < 256; b++) t[b] = MemoryOrder32(Spread(b, 4));
    return t;
}
constexpr std::array<uint16_t, 256> WIDEN2 = BuildWiden2();
constexpr std::array<uint32_t, 256> WIDEN4 = BuildWiden4();

// Bytes per row, rounded up to whole 32-bit words: width 32 gives 4, width 33 gives 8.
uint32_t Pitch(uint32_t width) { return (width + 31) / 32 * 4; }

bool FitsInt16(int64_t v) { return v >= -32768 && v <= 32767; }

uint8_t *Bytes(GlyphRecord *g) { return reinterpret_cast<uint8_t *>(g->rows()); }

GlyphRecord *NewRecord(uint32_t width, uint32_t height) {
    const uint32_t bytes = font_GlyphBlockBytes(width, height);
    // Zero is font_GlyphBlockBytes's answer for a block too large to request, not an empty glyph.
    if (bytes == 0 || static_cast<int64_t>(bytes) > memBudget) return nullptr;
    GlyphRecord *g = static_cast<GlyphRecord *>(mem_Alloc(bytes));
    if (!g) return nullptr;
    // The rows must start at zero because SetBit only ever sets bits.
    std::memset(g, 0, bytes);
    g->width = static_cast<uint16_t>(width);
    g->height = static_cast<uint16_t>(height);
    return g;
}

int Bit(const uint8_t *rows, uint32_t pitch, uint32_t c, uint32_t r) {
    // Bit 7 is the left-most pixel: column 10 is in byte 1, shifted down by 5.
    return rows[r * pitch + c / 8] >> (7 - c % 8) & 1;
}
void SetBit(uint8_t *rows, uint32_t pitch, uint32_t c, uint32_t r) {
    rows[r * pitch + c / 8] |= static_cast<uint8_t>(0x80u >> (c % 8));
}

/* A turned copy: new pixel of (c, r) from map, new size, new offsets. */
template <typename MapFn>
GlyphRecord *Turn(GlyphRecord *g, uint32_t bytesPerRow, uint32_t nw, uint32_t nh, int64_t nx, int64_t ny, MapFn map) {
    // Consumes g whether or not it succeeds, so a caller must replace its pointer with the result.
    // bytesPerRow describes the old rows; the new pitch follows from nw.
    GlyphRecord *t = nullptr;
    if (FitsInt16(nx) && FitsInt16(ny)) t = NewRecord(nw, nh);
    if (!t) {
        mem_Free(g);
        return nullptr;
    }
    // The keys are not carried over, which is why MakeGlyph writes them after the turn.
    t->stamp = g->stamp;
    t->code = g->code;
    t->xOffset = static_cast<int16_t>(nx);
    t->yOffset = static_cast<int16_t>(ny);
    const uint8_t *src = Bytes(g);
    uint8_t *dst = Bytes(t);
    const uint32_t dp = Pitch(nw);
    for (uint32_t r = 0; r < g->height; r++)
        for (uint32_t c = 0; c < g->width; c++)
            if (Bit(src, bytesPerRow, c, r)) {
                uint32_t x, y;
                map(c, r, &x, &y);
                SetBit(dst, dp, x, y);
            }
    mem_Free(g);
    return t;
}

/* The common part of both kinds: scale by k, turn, key, convert, cache. */
GlyphRecord *MakeGlyph(int32_t left, int32_t top, uint32_t width, uint32_t height, const uint8_t *rows, uint32_t k,
                       uint16_t code, bool countBytes) {
    FontRecord *font = font_CurrentFont();
    uint32_t keys[4];
    std::memcpy(keys, charMatrix, sizeof keys);
    // A hit also restamps the record with the current page generation, which keeps a purge from
    // freeing it while that page is pending.
    if (GlyphRecord *hit = font_LookupGlyph(font, code, 0, keys)) return hit;

    // Products are formed in 64 bits and checked before narrowing, so a large width cannot wrap
    // into a small one.
    const uint64_t nw = static_cast<uint64_t>(width) * k, nh = static_cast<uint64_t>(height) * k;
    // The top offset gains one row when scaled: a top of 20 becomes 20, 41 or 81 for k = 1, 2 or
    // 4.
    const int64_t nx = static_cast<int64_t>(left) * k, ny = static_cast<int64_t>(top) * k + (k > 1 ? 1 : 0);
    if (nw > 0xFFFF || nh > 0xFFFF || !FitsInt16(nx) || !FitsInt16(ny)) return nullptr;
    GlyphRecord *g = NewRecord(static_cast<uint32_t>(nw), static_cast<uint32_t>(nh));
    if (!g) return nullptr;
    const uint32_t blockBytes = font_GlyphBlockBytes(g->width, g->height);
    // Source rows are packed to whole bytes, output rows to whole words. A widened row still fits
    // its pitch: width 9 at k = 4 reads 2 bytes, writes 8, and 36 pixels need a pitch of 8.
    const uint32_t sb = (width + 7) / 8, p = Pitch(g->width);
    uint8_t *out = Bytes(g);
    for (uint32_t r = 0; r < height; r++) {
        const uint8_t *s = rows + static_cast<size_t>(r) * sb;
        uint8_t *d = out + static_cast<size_t>(r) * k * p;
        for (uint32_t i = 0; i < sb; i++) {
            if (k == 1) d[i] = s[i];
            else if (k == 2) std::memcpy(d + 2 * i, &WIDEN2[s[i]], 2);
            else std::memcpy(d + 4 * i, &WIDEN4[s[i]], 4);
        }
        // Source row r fills output rows r * k to r * k + k - 1; the first is built and the others
        // are copied from it.
        for (uint32_t j = 1; j < k; j++) std::memcpy(d + j * p, d, p);
    }
    /* bits of the last source byte past the width stay clear */
    if (g->width % 8)
        for (uint32_t r = 0; r < g->height; r++) {
            uint8_t *d = out + static_cast<size_t>(r) * p;
            d[g->width / 8] &= static_cast<uint8_t>(0xFF00u >> (g->width % 8));
            for (uint32_t i = g->width / 8 + 1; i < p; i++) d[i] = 0;
        }
    g->xOffset = static_cast<int16_t>(nx);
    g->yOffset = static_cast<int16_t>(ny);
    g->code = code;
    // p is the pitch before the turn. Quarter turns swap width and height, so the pitch is worked
    // out again below.
    switch (glyphQuarterTurns & 3) {
    case 1: g = font_RotateGlyph90(g, p); break;
    case 2: g = font_RotateGlyph180(g, p); break;
    case 3: g = font_RotateGlyph270(g, p); break;
    default: break;
    }
    if (!g) return nullptr;
    std::memcpy(g->keys, keys, sizeof keys);
    // The lookup above asks for a non-vertical glyph, and in downloaded vertical fonts it compares
    // this flag, so the flag must be clear for the record to be found again.
    g->stamp &= ~GLYPH_VERTICAL;
    g->code = code;
    uint32_t *words = g->rows();
    const uint32_t count = g->height * (Pitch(g->width) / 4);
    for (uint32_t i = 0; i < count; i++) {
        uint8_t b[4];
        std::memcpy(b, &words[i], 4);
        // The bytes 80 00 00 01 become 0x80000001, putting the left-most pixel in the top bit. Bit
        // and SetBit address bytes, so no turn may follow this.
        words[i] = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                   static_cast<uint32_t>(b[2]) << 8 | b[3];
    }
    if (!font_CacheGlyph(font, g)) {
        /* the error stands; Text's retry may make it again */
        mem_Free(g);
        return nullptr;
    }
    // Adds 4 bytes and rounds up to a multiple of 16: 100 counts as 112, 109 as 128. Cache hits
    // return earlier and add nothing.
    if (countBytes) glyphBytes += (blockBytes + 19) / 16 * 16;
    return g;
}

// Built-in bitmaps scale by 1, 2 or 4 for resolution codes 0, 1 and above. A downloaded font's
// resolution flags lower the factor: above code 1 it is 4 with neither flag, 2 with FONT_RES_600
// and 1 with FONT_RES_1200.
uint32_t ScaleFactor(bool downloaded, int32_t flags) {
    const int code = xl_ResolutionCode();
    if (!downloaded) return code == 0 ? 1 : code == 1 ? 2 : 4;
    if (code == 0) return 1;
    if (code == 1) return (flags & FONT_RES_600) ? 1 : 2;
    if (flags & FONT_RES_1200) return 1;
    return (flags & FONT_RES_600) ? 2 : 4;
}

uint32_t BE16(const uint8_t *p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }

}  // namespace

// Entries are in memory order, so they must be copied to the rows as bytes, not shifted as
// numbers.
const uint16_t *const glyphWiden2Table = WIDEN2.data();
const uint32_t *const glyphWiden4Table = WIDEN4.data();

uint32_t font_GlyphBlockBytes(uint32_t width, uint32_t height) {
    // The 64-bit sum cannot wrap before the limit is tested.
    const uint64_t bytes = sizeof(GlyphRecord) + static_cast<uint64_t>(height) * Pitch(width) + 4;
    return bytes > MEM_MAX_REQUEST ? 0 : static_cast<uint32_t>(bytes);
}

// Turns counter-clockwise: the right-most column becomes the top row. A 10 x 16 glyph at offsets
// (2, 12) becomes 16 x 10 at (-12, 11). Offsets are negated in 64 bits, so -32768 becomes 32768
// and Turn rejects it.
GlyphRecord *font_RotateGlyph90(GlyphRecord *g, uint32_t bytesPerRow) {
    const uint32_t W = g->width, H = g->height;
    return Turn(g, bytesPerRow, H, W, -int64_t{g->yOffset}, int64_t{W} + g->xOffset - 1,
                [W](uint32_t c, uint32_t r, uint32_t *x, uint32_t *y) {
                    *x = r;
                    *y = W - 1 - c;
                });
}

// Both axes are mirrored and the size stays, so the pitch does too.
GlyphRecord *font_RotateGlyph180(GlyphRecord *g, uint32_t bytesPerRow) {
    const uint32_t W = g->width, H = g->height;
    return Turn(g, bytesPerRow, W, H, -int64_t{W} - g->xOffset, int64_t{H} - g->yOffset - 1,
                [W, H](uint32_t c, uint32_t r, uint32_t *x, uint32_t *y) {
                    *x = W - 1 - c;
                    *y = H - 1 - r;
                });
}

// Turns clockwise: the bottom row becomes the left-most column. A 10 x 16 glyph at (2, 12) becomes
// 16 x 10 at (-3, -2).
GlyphRecord *font_RotateGlyph270(GlyphRecord *g, uint32_t bytesPerRow) {
    const uint32_t W = g->width, H = g->height;
    return Turn(g, bytesPerRow, H, W, int64_t{g->yOffset} - H + 1, -int64_t{g->xOffset},
                [H](uint32_t c, uint32_t r, uint32_t *x, uint32_t *y) {
                    *x = H - 1 - r;
                    *y = c;
                });
}

GlyphRecord *font_MakeBuiltinGlyph(const BitmapGlyphEntry *entry, uint16_t code) {
    return MakeGlyph(entry->left, entry->top, entry->width, entry->height, entry->rows, ScaleFactor(false, 0), code,
                     false);
}

GlyphRecord *font_MakeDownloadedGlyph(const BitmapChar *ch, uint16_t code) {
    const uint8_t *d = ch->data();
    // The data opens with four big-endian 16-bit fields, left, top, width and height, with the
    // rows from byte 8. Only the offsets are signed: 0xFFFE is read as -2.
    const int32_t left = static_cast<int16_t>(BE16(d)), top = static_cast<int16_t>(BE16(d + 2));
    const FontRecord *font = font_CurrentFont();
    return MakeGlyph(left, top, BE16(d + 4), BE16(d + 6), d + 8, ScaleFactor(true, font ? font->flags : 0), code,
                     true);
}

// Returns 0 when there is no glyph to place. Test the result before using curGlyphMetrics, since a
// failed bitmap character leaves the previous one's values there.
int font_GetGlyph(uint16_t code) {
    FontRecord *font = font_CurrentFont();
    if (!font) return 0;
    GlyphRecord *g = nullptr;
    const uint16_t flags = graphicsState.curFontFlags;
    if (flags == FONT_KIND_BITMAP) {
        const BitmapFontTable *t = font->bitmapTable;
        // The range test must precede the subtraction that indexes the table; codes inside the
        // range may still have a null entry.
        if (!t || code < t->firstCode || code > t->lastCode) return 0;
        const BitmapGlyphEntry *e = t->glyphs[code - t->firstCode];
        if (!e) return 0;
        g = font_MakeBuiltinGlyph(e, code);
    } else if (font_IsDownloadedBitmap(flags)) {
        const BitmapChar *ch = font_FindBitmapChar(code);
        if (!ch) return 0;
        const uint8_t *d = ch->data();
        if (BE16(d + 4) == 0 && BE16(d + 6) == 0) return 0;
        g = font_MakeDownloadedGlyph(ch, code);
    } else {
        // The first argument asks for a bitmap rather than an outline. Results 0 and 255 pass
        // through; others become 1.
        const int r = font_GetScaledGlyph(0, code);
        return r == 0 ? 0 : r == 255 ? 255 : 1;
    }
    if (!g) return 0;
    // Size and offsets are those after scaling and turning. The pointer is borrowed: the font's
    // cache owns the record.
    curGlyphMetrics = GlyphMetrics{g->xOffset, g->yOffset, g->width, g->height, g};
    return 1;
}
