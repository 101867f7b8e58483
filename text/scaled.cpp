/*
** scaled.cpp: glyphs of scalable fonts, the renderer's side of the font
** scaler.
**
** Text and TextPath fill the scaler request once per string for the current
** font, size and character matrix (font_SetupScalerRequest). Each character
** is then mapped through the symbol-set map to the scaler's index, looked
** up in the glyph cache, sized by the scaler, given memory (rendering the
** page's bands early when glyph memory grows), filled, and converted: a
** bitmap result becomes a GlyphRecord for placement, an outline result is
** appended to the current path. Bold glyphs, glyphs above 16 KB and vertical
** codes outside the font's range are made outside the cache; the display
** list owns them.
**
** Nothing the scaler delivers is trusted: sizes, pitch, offsets, contour
** records and point types are checked against the buffer before use.
*/
#include <cmath>
#include <cstring>

#include "displaylist.h"
#include "font.h"
#include "glyphsrc_scaler.h"
#include "gstate.h"
#include "path.h"
#include "textint.h"

ScalerRequest scalerRequest;

namespace {

/* PCL symbol sets (number x 32 + letter - 64) and the scaler's tags: two
** letters stored low byte first, or a negative number. Sorted by set. */
constexpr int16_t Tag(char lo, char hi) {
    return static_cast<int16_t>(static_cast<uint8_t>(lo) | static_cast<uint8_t>(hi) << 8);
}
constexpr uint16_t Set(uint32_t number, char letter) {
    return static_cast<uint16_t>(number * 32 + (letter - 64));
}

struct SetTag {
    uint16_t set;
    int16_t tag;
};

constexpr SetTag SYMBOL_SET_TAGS[42] = {
    {Set(0, 'D'), Tag('D', 'N')},  {Set(0, 'I'), Tag('I', 'T')},  {Set(0, 'N'), Tag('E', '1')},
    {Set(0, 'S'), Tag('S', 'W')},  {Set(0, 'U'), Tag('U', 'S')},  {Set(1, 'E'), Tag('U', 'K')},
    {Set(1, 'F'), Tag('F', 'R')},  {Set(1, 'G'), Tag('G', 'R')},  {Set(1, 'U'), Tag('L', 'G')},
    {Set(2, 'N'), Tag('E', '2')},  {Set(2, 'S'), Tag('S', 'P')},  {Set(3, 'R'), Tag('C', 'P')},
    {Set(5, 'M'), Tag('M', 'S')},  {Set(5, 'N'), Tag('E', '5')},  {Set(5, 'T'), Tag('W', 'T')},
    {Set(6, 'J'), Tag('P', 'B')},  {Set(6, 'M'), Tag('V', 'M')},  {Set(6, 'N'), Tag('E', '6')},
    {Set(7, 'J'), Tag('D', 'T')},  {Set(8, 'M'), Tag('M', '8')},  {Set(8, 'U'), Tag('R', '8')},
    {Set(9, 'E'), Tag('W', 'E')},  {Set(9, 'J'), Tag('P', 'U')},  {Set(9, 'T'), Tag('P', 'T')},
    {Set(9, 'U'), Tag('W', 'O')},  {Set(10, 'J'), Tag('T', 'S')}, {Set(10, 'U'), Tag('P', 'C')},
    {Set(11, 'U'), Tag('P', 'D')}, {Set(12, 'J'), Tag('M', 'C')}, {Set(12, 'U'), Tag('P', 'M')},
    {Set(13, 'J'), Tag('V', 'I')}, {Set(14, 'J'), Tag('V', 'U')}, {Set(14, 'L'), Tag('L', '$')},
    {Set(15, 'U'), Tag('P', 'I')}, {Set(17, 'U'), Tag('P', 'E')}, {Set(18, 'N'), -4},
    {Set(19, 'K'), -2},            {Set(19, 'L'), Tag('W', 'L')}, {Set(19, 'M'), Tag('S', 'Y')},
    {Set(19, 'U'), Tag('W', '1')}, {Set(26, 'U'), Tag('P', 'V')}, {Set(579, 'L'), Tag('W', 'D')},
};
static_assert([] {
    for (size_t i = 1; i < 42; i++)
        if (SYMBOL_SET_TAGS[i - 1].set >= SYMBOL_SET_TAGS[i].set) return false;
    return true;
}(), "the tag table is sorted by set");

constexpr uint16_t SET_18N = Set(18, 'N');   /* 590: codes pass unmapped */
constexpr uint16_t SET_19K = Set(19, 'K');   /* 619: no map */
constexpr uint32_t WINGDINGS_ID = 45;
constexpr uint32_t CACHE_LIMIT = 16384;      /* larger glyphs are made outside the cache */
constexpr uint32_t UNCACHED_EXTRA = 2048;
constexpr uint32_t UNCACHED_FLUSH = 3670016;
constexpr uint32_t GROUP_EXTRA = 2092;
constexpr int GROUP_TRIES = 99;
constexpr int32_t EXPONENT_LIMIT = 16;

/* The map of the current request's symbol set. */
struct SymbolSetMap {
    bool valid;
    const uint8_t *map;        /* big-endian uint16 indexes */
    uint16_t first, last;
};
SymbolSetMap setMap;

/* The downloaded font of the current request, and the serial that tells
** the scaler when a font's characters have changed. */
ScalerDownload download;
uint64_t downloadSerial = 1;
uint32_t requestCount = 0;

uint32_t Be16(const uint8_t *p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t Be32(const uint8_t *p) { return Be16(p) << 16 | Be16(p + 2); }

int16_t TagOfSet(uint16_t set, const FontRecord *font) {
    if (set == SET_18N) return -4;
    if ((font->flags & FONT_ALT_SCALABLE) && font->fontId == 34) return 2636;
    for (const SetTag &t : SYMBOL_SET_TAGS) {
        if (t.set > set) break;
        if (t.set == set) return t.tag;
    }
    return 0;
}

/* Finds the tag's map in the block of the font's kind, every offset checked
** against the block's length (its bytes 0-3). */
void FindMap(int16_t tag, const FontRecord *font) {
    setMap = SymbolSetMap{};
    const uint8_t *block = gsrc_SymbolSetMapBlock((font->flags & FONT_TRUETYPE) ? 0 : 1);
    if (!block) return;
    const uint64_t length = Be32(block);
    if (length < 8) return;
    const uint32_t count = Be16(block + 4), size = Be16(block + 6);
    if (size < 16 || 8 + static_cast<uint64_t>(count) * size > length) return;
    const uint8_t lo = static_cast<uint8_t>(tag & 0xFF), hi = static_cast<uint8_t>(static_cast<uint16_t>(tag) >> 8);
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *e = block + 8 + static_cast<size_t>(i) * size;
        if (e[0] != lo || e[1] != hi) continue;
        const uint32_t first = Be16(e + 8), codes = Be16(e + 10), at = Be32(e + 12);
        if (codes == 0 || first + codes - 1 > 0xFFFF || at + 2ull * codes > length) return;
        setMap.valid = true;
        setMap.map = block + at;
        setMap.first = static_cast<uint16_t>(first);
        setMap.last = static_cast<uint16_t>(first + codes - 1);
        return;
    }
}

/* The body of the font header's 'GT' segment, or null. */
const uint8_t *GlobalTables(const FontRecord *font, uint32_t *length) {
    const FontHeaderData *h = font->header;
    if (!h || h->headerBytes < 8) return nullptr;
    const uint8_t *b = h->bytes();
    const uint64_t n = h->headerBytes;
    for (uint64_t at = 8; at + 6 <= n;) {
        const uint32_t tag = Be16(b + at), size = Be32(b + at + 2);
        if (tag == 0xFFFF || at + 6 + size > n) return nullptr;
        if (tag == 0x4754) {   /* 'GT' */
            *length = size;
            return b + at + 6;
        }
        at += 6 + size;
    }
    return nullptr;
}

/* The downloaded font's characters, for the scaler. */
const TrueTypeChar *CharOfCode(const FontRecord *font, uint32_t code) {
    if (!font->charTable || code > 0xFFFF) return nullptr;
    for (auto *c = static_cast<const TrueTypeChar *>(font->charTable[code & 0xFF]); c; c = c->link)
        if (c->code == code) return c;
    return nullptr;
}

int GlyphIdOfCode(const void *owner, uint32_t code, uint32_t *glyphId) {
    const TrueTypeChar *c = CharOfCode(static_cast<const FontRecord *>(owner), code);
    if (!c || c->glyphBytes < 2) return 0;
    *glyphId = Be16(c->glyph());
    return 1;
}

int GlyphData(const void *owner, uint32_t glyphId, const uint8_t **data, uint32_t *length) {
    const FontRecord *font = static_cast<const FontRecord *>(owner);
    if (!font->header || !font->header->glyphIdIndex) return 0;
    for (const TrueTypeChar *c = font->header->glyphIdIndex[glyphId % FONT_GLYPH_ID_CHAINS]; c; c = c->idLink) {
        if (c->glyphBytes < 2 || Be16(c->glyph()) != glyphId) continue;
        *data = c->glyph() + 2;
        *length = c->glyphBytes - 2;
        return 1;
    }
    return 0;
}

int32_t MatrixWord(float v) {
    if (!(v == v)) return 0;
    return static_cast<int32_t>(std::fmax(-2147483520.0f, std::fmin(2147483520.0f, v)));
}

uint16_t BoldWord(float bold) {
    if (!(bold == bold) || bold <= 0) return 0;
    return static_cast<uint16_t>(std::lround(std::fmin(bold * 32768.0f, 65535.0f)));
}

/* One block of the pool, with the two retries of glyph memory: render
** every band, then reclaim band memory. */
void *AllocWithRetries(uint32_t size) {
    void *block = mem_Alloc(size);
    if (!block) {
        scm_FlattenAllBands();
        block = mem_Alloc(size);
    }
    if (!block) {
        scm_ReclaimMemory();
        block = mem_Alloc(size);
    }
    return block;
}

bool DownloadedTrueType(const FontRecord *font) {
    return (font->flags & FONT_DOWNLOADED) && (font->flags & FONT_TRUETYPE);
}

/* Takes back what a glyph that was not made had reserved. */
void Unreserve(bool uncached, uint32_t reserved) {
    uint32_t &counter = uncached ? uncachedGlyphBytes : glyphBytes;
    counter = counter > reserved ? counter - reserved : 0;
}

}  // namespace

void font_SetupScalerRequest(int outline) {
    const FontRecord *font = font_CurrentFont();
    if (!font) return;
    const GraphicsState &gs = graphicsState;
    ScalerRequest &r = scalerRequest;
    const bool dl = DownloadedTrueType(font);
    const uint16_t set = gs.curSymbolSet;
    const int16_t tag = TagOfSet(set, font);
    if (set != SET_19K) FindMap(tag, font);
    else setMap = SymbolSetMap{};
    r.symbolSetTag = dl ? SCALER_TAG_DOWNLOAD : tag;

    r.fontData = nullptr;
    if (dl) {
        r.fontIdWord = 0;
        download = ScalerDownload{};
        download.owner = font;
        download.serial = downloadSerial;
        download.tables = GlobalTables(font, &download.tablesLength);
        download.glyphIdOfCode = GlyphIdOfCode;
        download.glyphData = GlyphData;
        r.fontData = &download;
    } else if (font->fontId == WINGDINGS_ID) {
        r.fontIdWord = static_cast<int32_t>(uint32_t{SCALER_FONTSET_DINGBATS} << 16);
    } else {
        r.fontIdWord = static_cast<int32_t>(uint32_t{SCALER_FONTSET_BUILTIN} << 16 | (font->fontId & 0xFFFF));
    }

    uint32_t mode = dl ? SCALER_MODE_DOWNLOAD_BASE : SCALER_MODE_BITMAP_BASE;
    if (outline) mode |= SCALER_MODE_OUTLINE;
    mode += dl ? SCALER_MODE_DOWNLOAD_FLAGS : SCALER_MODE_FLAGS;
    r.modeWord = static_cast<int16_t>(static_cast<uint16_t>(mode));
    uint32_t option = SCALER_OPTION_BASE;
    if (dl) option += SCALER_OPTION_DOWNLOAD;
    if (gs.charSubMode) option += SCALER_OPTION_SUBSTITUTE;
    r.optionWord = static_cast<int16_t>(option);
    r.bold = outline ? 0 : BoldWord(gs.charBoldValue);
    r.constantOne = 1;
    for (int i = 0; i < 4; i++) r.matrix[i] = MatrixWord(charMatrix[i]);
    r.outlineUnitCode = (font->flags & (FONT_TRUETYPE | FONT_ALT_SCALABLE)) ? SCALER_UNITS_EIGHTHS : SCALER_UNITS_SCALABLE;
    r.result = nullptr;
    requestCount++;
}

void font_ResetScalerRequest(void) {
    scalerRequest.scaleX = FIXED_ONE;
    scalerRequest.scaleY = FIXED_ONE;
    requestCount = 0;
}

void font_FlushScaler(void) {}

void font_ForgetScaledFont(const FontRecord *font) {
    downloadSerial++;
    if (font) scaler_ForgetDownload(font);
}

void font_ForgetAllScaledFonts(void) {
    downloadSerial++;
    scaler_ForgetAllDownloads();
}

GlyphRecord *font_TakeScalerBitmap(uint8_t *buffer, uint32_t bufferSize, const uint32_t keys[4], uint16_t code) {
    const uint8_t *res = buffer + SCALER_RESULT_OFFSET;
    int16_t pitch, xCorr, yCorr;
    uint16_t width, height;
    int32_t xOrigin, yOrigin;
    std::memcpy(&pitch, res + SCALER_BITMAP_PITCH, 2);
    std::memcpy(&xCorr, res + SCALER_BITMAP_XCORR, 2);
    std::memcpy(&yCorr, res + SCALER_BITMAP_YCORR, 2);
    std::memcpy(&width, res + SCALER_BITMAP_WIDTH, 2);
    std::memcpy(&height, res + SCALER_BITMAP_HEIGHT, 2);
    std::memcpy(&xOrigin, res + SCALER_BITMAP_XORIGIN, 4);
    std::memcpy(&yOrigin, res + SCALER_BITMAP_YORIGIN, 4);
    const uint32_t words = (uint32_t{width} + 31) / 32;
    const int64_t xOffset = int64_t{xOrigin / 16} - xCorr, yOffset = int64_t{yOrigin / 16} - yCorr;
    /* the delivered rows must lie in the buffer, and the repacked record
    ** (header, rows of whole words, 4 spare bytes) in the same block */
    const bool fits = width > 0 && height > 0 && pitch > 0 && pitch % 4 == 0 &&
                      static_cast<uint32_t>(pitch) >= 4 * words &&
                      SCALER_RESULT_OFFSET + SCALER_BITMAP_ROWS + uint64_t(pitch) * height <= bufferSize &&
                      font_GlyphBlockBytes(width, height) != 0 && font_GlyphBlockBytes(width, height) <= bufferSize &&
                      xOffset >= -32768 && xOffset <= 32767 && yOffset >= -32768 && yOffset <= 32767;
    if (!fits) {
        mem_Free(buffer);
        return nullptr;
    }
    GlyphRecord *g = reinterpret_cast<GlyphRecord *>(buffer);
    /* rows from +44 at the delivered pitch to +40 in whole words: each row
    ** moves down, so a forward copy never overwrites rows still to move */
    uint8_t *to = reinterpret_cast<uint8_t *>(g->rows());
    const uint8_t *from = res + SCALER_BITMAP_ROWS;
    const uint32_t rowBytes = 4 * words;
    const uint32_t tail = width % 32 ? ~0u << (32 - width % 32) : ~0u;
    for (uint32_t r = 0; r < height; r++) {
        std::memmove(to + size_t{r} * rowBytes, from + size_t{r} * static_cast<uint32_t>(pitch), rowBytes);
        uint32_t last;
        std::memcpy(&last, to + size_t{r} * rowBytes + rowBytes - 4, 4);
        last &= tail;
        std::memcpy(to + size_t{r} * rowBytes + rowBytes - 4, &last, 4);
    }
    std::memset(to + size_t{height} * rowBytes, 0, 4);
    g->link = nullptr;
    g->stamp = graphicsState.charSubMode ? GLYPH_VERTICAL : 0;
    g->code = code;
    g->bandByte = 0;
    g->xOffset = static_cast<int16_t>(xOffset);
    g->yOffset = static_cast<int16_t>(yOffset);
    g->width = width;
    g->height = height;
    std::memcpy(g->keys, keys, sizeof g->keys);
    curGlyphMetrics = GlyphMetrics{g->xOffset, g->yOffset, g->width, g->height, g};
    return g;
}

int font_TakeScalerOutline(uint8_t *buffer, uint32_t bufferSize) {
    const uint8_t *res = buffer + SCALER_RESULT_OFFSET;
    const uint64_t room = bufferSize - SCALER_RESULT_OFFSET;
    int16_t exponent;
    uint16_t count;
    std::memcpy(&exponent, res + SCALER_OUTLINE_EXPONENT, 2);
    std::memcpy(&count, res + SCALER_OUTLINE_CONTOURS, 2);
    const uint8_t *base = res + SCALER_OUTLINE_RECORDS;
    /* check every contour before the path takes a point */
    bool sound = exponent >= -EXPONENT_LIMIT && exponent <= EXPONENT_LIMIT &&
                 SCALER_OUTLINE_RECORDS + uint64_t{count} * SCALER_CONTOUR_RECORD <= room;
    uint64_t points = 0;
    for (uint32_t i = 0; sound && i < count; i++) {
        const uint8_t *rec = base + i * SCALER_CONTOUR_RECORD;
        uint16_t steps, n, typeAt, pointAt;
        std::memcpy(&steps, rec + SCALER_CONTOUR_STEPS, 2);
        std::memcpy(&n, rec + SCALER_CONTOUR_POINTS, 2);
        std::memcpy(&typeAt, rec + SCALER_CONTOUR_TYPES_AT, 2);
        std::memcpy(&pointAt, rec + SCALER_CONTOUR_POINTS_AT, 2);
        sound = steps == n && SCALER_OUTLINE_RECORDS + uint64_t{typeAt} + n <= room &&
                SCALER_OUTLINE_RECORDS + uint64_t{pointAt} + 8ull * n <= room;
        points += n;
    }
    if (!sound || points == 0) {
        mem_Free(buffer);
        return 0;
    }
    const float k = std::ldexp(1.0f, exponent);
    const float cx = static_cast<float>(textCursor[0]), cy = static_cast<float>(textCursor[1]);
    Path *path = &pathState.curPath;
    int ok = 1;
    for (uint32_t i = 0; ok && i < count; i++) {
        const uint8_t *rec = base + i * SCALER_CONTOUR_RECORD;
        uint16_t n, typeAt, pointAt;
        std::memcpy(&n, rec + SCALER_CONTOUR_POINTS, 2);
        std::memcpy(&typeAt, rec + SCALER_CONTOUR_TYPES_AT, 2);
        std::memcpy(&pointAt, rec + SCALER_CONTOUR_POINTS_AT, 2);
        if (n == 0) continue;
        const uint8_t *types = base + typeAt;
        const uint8_t *pts = base + pointAt;
        auto append = [&](uint32_t p, int32_t type) {
            int32_t xy[2];
            std::memcpy(xy, pts + 8 * size_t{p}, 8);
            return vec_AppendPoint(path, cx + xy[0] * k, cy - xy[1] * k, type);
        };
        /* from the last point back to the first, then closed */
        ok = append(n - 1u, PT_MOVE);
        for (uint32_t at = n - 1u; ok && at > 0;) {
            if (types[at] == SCALER_PT_LINE) {
                ok = append(at - 1, PT_LINE);
                at -= 1;
            } else if (types[at] == SCALER_PT_CUBIC) {
                if (at < 3) break;   /* a cubic never reaches past the first point */
                ok = append(at - 1, PT_CURVE) && append(at - 2, PT_CURVE) && append(at - 3, PT_CURVE);
                at -= 3;
            } else {
                at -= 1;
            }
        }
        if (ok) ok = append(0, PT_CLOSE);
    }
    mem_Free(buffer);
    if (!ok) return xl_SetError(ERR_INSUFFICIENT_MEMORY, SUBSYS_TEXT);
    return 1;
}

int font_SplitGlyphRequest(uint32_t glyphBufferSize, int32_t workSize) {
    /* A probe: the largest share of the glyph's rows that the pool can give,
    ** each try's block given back at once. */
    const uint32_t rowBytes = glyphBufferSize > SCALER_BITMAP_ROWS ? glyphBufferSize - SCALER_BITMAP_ROWS : 0;
    int k = 0;
    for (int tryK = 1; tryK <= GROUP_TRIES && !k; tryK++) {
        void *probe = mem_Alloc(rowBytes / static_cast<uint32_t>(tryK) + GROUP_EXTRA);
        if (probe) {
            mem_Free(probe);
            k = tryK;
        }
    }
    if (!k) return xl_SetError(ERR_INSUFFICIENT_MEMORY, SUBSYS_TEXT);
    /* A probe: the scaler works in memory of its own, so the pool is only
    ** asked whether the job could give the scaler's work size (after the
    ** usual retries), and has it back at once. */
    if (workSize > 0) {
        void *work = AllocWithRetries(static_cast<uint32_t>(workSize));
        if (!work) return xl_SetError(ERR_INSUFFICIENT_MEMORY, SUBSYS_TEXT);
        mem_Free(work);
    }
    /* Nothing renders or places row groups: the memory is there, but the
    ** glyph is not drawn, and no group is kept. */
    return 0;
}

int font_GetScaledGlyph(int outline, uint16_t code) {
    FontRecord *font = font_CurrentFont();
    if (!font) return 0;
    const GraphicsState &gs = graphicsState;
    ScalerRequest &req = scalerRequest;
    const bool downloaded = font->flags & FONT_DOWNLOADED;

    uint32_t index = code;
    if (!downloaded && gs.curSymbolSet != SET_18N) {
        index = 0;
        if (setMap.valid && code >= setMap.first && code <= setMap.last)
            index = Be16(setMap.map + 2 * size_t{static_cast<uint16_t>(code - setMap.first)});
    }
    if (index == 0) return 0;
    const uint16_t key = downloaded ? code : static_cast<uint16_t>(index);

    uint32_t lo = 0, hi = 255;
    if (font->veWritingMode == 1) lo = font->veFirst, hi = font->veLast;
    const bool inRange = gs.writingMode != 1 || (code >= lo && code <= hi);

    const uint16_t mode = static_cast<uint16_t>(req.modeWord);
    if ((mode & 0x3000) != 0x3000) {
        uint32_t bits = gs.writingMode == 1 ? (downloaded ? 0xD00 : 0xF00) : 0;
        if (gs.charSubMode) bits += 0x200;
        req.optionWord = static_cast<int16_t>((static_cast<uint16_t>(req.optionWord) & ~SCALER_OPTION_VERTICAL_MASK) | bits);
    }

    uint32_t keys[4];
    std::memcpy(keys, charMatrix, sizeof keys);
    const bool bitmap = !outline;
    if (bitmap && req.bold == 0 && inRange) {
        if (GlyphRecord *hit = font_LookupGlyph(font, key, gs.charSubMode, keys)) {
            curGlyphMetrics = GlyphMetrics{hit->xOffset, hit->yOffset, hit->width, hit->height, hit};
            return 1;
        }
    }

    if (!scaler_SizeGlyph(&req, index) || req.glyphBufferSize == 0) return 0;
    const uint32_t m = req.glyphBufferSize;
    if (m > MEM_MAX_REQUEST - UNCACHED_EXTRA - SCALER_RESULT_OFFSET) return 0;
    const bool uncached = bitmap && (m > CACHE_LIMIT || req.bold != 0 || !inRange);
    uint32_t size = m, reserved = 0;
    if (uncached) {
        size += UNCACHED_EXTRA;
        if (uncachedGlyphBytes > UNCACHED_FLUSH) scm_FlattenAllBands();
        uncachedGlyphBytes += size;
        reserved = size;
    } else if (bitmap) {
        reserved = (m + 31) & ~15u;
        glyphBytes += reserved;
    }
    const uint32_t bufferSize = size + SCALER_RESULT_OFFSET;
    uint8_t *buffer = static_cast<uint8_t *>(AllocWithRetries(bufferSize));
    if (!buffer) {
        if (outline) return xl_SetError(ERR_INSUFFICIENT_MEMORY, SUBSYS_TEXT);
        Unreserve(uncached, reserved);
        return font_SplitGlyphRequest(m, req.workSize);
    }
    void *boldWork = nullptr;
    if (req.bold != 0 && bitmap) {
        boldWork = mem_Alloc(bufferSize);
        if (!boldWork) {
            mem_Free(buffer);
            Unreserve(uncached, reserved);
            return xl_SetError(ERR_INSUFFICIENT_MEMORY, SUBSYS_TEXT);
        }
    }
    /* A probe, as in font_SplitGlyphRequest: the work size is asked of the
    ** pool and given back at once; the scaler's own memory is its own. */
    if (req.workSize > 0) {
        void *work = AllocWithRetries(static_cast<uint32_t>(req.workSize));
        if (!work) {
            mem_Free(boldWork);
            mem_Free(buffer);
            Unreserve(uncached, reserved);
            return xl_SetError(ERR_INSUFFICIENT_MEMORY, SUBSYS_TEXT);
        }
        mem_Free(work);
    }
    std::memset(buffer, 0, SCALER_RESULT_OFFSET + SCALER_OUTLINE_RECORDS < bufferSize
                               ? SCALER_RESULT_OFFSET + SCALER_OUTLINE_RECORDS : bufferSize);
    const int filled = scaler_FillGlyph(&req, index, buffer, bufferSize);
    req.result = nullptr;
    mem_Free(boldWork);
    if (outline) {
        if (!filled) {
            mem_Free(buffer);
            return 0;
        }
        return font_TakeScalerOutline(buffer, bufferSize);
    }
    GlyphRecord *g = filled ? font_TakeScalerBitmap(buffer, bufferSize, keys, key) : nullptr;
    if (!filled) mem_Free(buffer);
    if (!g) {
        Unreserve(uncached, reserved);
        return 0;
    }
    if (uncached) {
        g->stamp |= GLYPH_UNCACHED;
        return 1;
    }
    if (!font_CacheGlyph(font, g)) {
        /* the error stands; Text's retry makes the glyph again */
        mem_Free(g);
        Unreserve(false, reserved);
        curGlyphMetrics = GlyphMetrics{};
        return 0;
    }
    return 1;
}
