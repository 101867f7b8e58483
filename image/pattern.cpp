/*
** pattern.cpp: raster patterns: BeginRastPattern, ReadRastPattern and
** EndRastPattern, the list of defined patterns, their selection by id for
** the pen and the brush, their scope across graphics-state levels and their
** deletion at EndPage and EndSession.
**
** A pattern is kept as one gray byte a pixel (direct mapping) or as the
** indices the job sent (indexed mapping), which a selection maps through the
** palette of its own time once the palette has been checked. The list holds
** the newest pattern first; a pattern defined under an id that exists hides
** the older one from selection without deleting it. A temporary pattern is
** visible at the graphics-state level it was defined at and deeper only.
*/
#include <cstring>

#include "gsattr.h"
#include "image.h"
#include "imgint.h"
#include "job.h"

// Neighbours in the list: prev leads to the newer pattern and next to the older one, so the tail
// is the oldest.
RasterPattern *rasterPatternHead = nullptr, *rasterPatternTail = nullptr;
// These point into the list and own nothing. DeleteWhere clears whichever of them names a pattern
// it is about to free.
RasterPattern *brushPattern = nullptr, *penPattern = nullptr, *lastSelectedPattern = nullptr;

namespace {

/* The definition in progress. */
struct PatternDefinition {
    // Already linked into the list while its rows arrive; the list owns it, this pointer does not.
    RasterPattern *pattern;
    uint32_t rawRowBytes;   /* bytes of one row as sent, before padding */
    // Also the start line the next block has to name, since blocks must arrive in order.
    uint32_t linesRead;
    // Set only once every buffer of the pattern exists, so a Begin that ran out of memory leaves
    // ReadRastPattern refusing blocks.
    int32_t open;
    // Set as soon as a block's length has been accepted, even a length of 0; EndRastPattern
    // requires it.
    int32_t blockRead;
};
PatternDefinition def;

/* The most bytes a pattern's pixels may take: more cannot be had. */
constexpr uint64_t PATTERN_MAX_PIXEL_BYTES = 0x7F000000u;

constexpr uint8_t DETAIL_JPEG_DEPTH = 26;
constexpr uint8_t DETAIL_SPACE_CMYK = 27;

int Fail(uint16_t code, uint8_t kind) { return xl_SetError(code, kind); }

/* Every record realised from the pattern loses its link to it. */
void FreePattern(RasterPattern *p) {
    for (RealizedPattern *r = pageRealizedPatterns; r != nullptr; r = r->next)
        if (r->pattern == p) r->pattern = nullptr;
    if (RasterPatternData *d = p->data) {
        if (d->pixels != nullptr) mem_Free(d->pixels);
        if (d->indexRows != nullptr) mem_Free(d->indexRows);
        mem_Free(d);
    }
    mem_Free(p);
}

// A missing neighbour means the pattern was the head or the tail, so that end of the list moves
// instead.
void Unlink(RasterPattern *p) {
    if (p->prev != nullptr) p->prev->next = p->next;
    else rasterPatternHead = p->next;
    if (p->next != nullptr) p->next->prev = p->prev;
    else rasterPatternTail = p->prev;
    p->next = p->prev = nullptr;
}

/* Deletes the patterns `doomed` accepts, oldest first. */
template <typename Pred> void DeleteWhere(Pred doomed) {
    RasterPattern *p = rasterPatternTail;
    while (p != nullptr) {
        // Taken before the test, because p may be freed in this pass and its links with it.
        RasterPattern *newer = p->prev;
        if (doomed(p)) {
            // Every pointer that could still name this pattern is cleared before the memory goes.
            // Selections of surviving patterns stay as they are.
            if (p == brushPattern) brushPattern = nullptr;
            if (p == penPattern) penPattern = nullptr;
            if (p == lastSelectedPattern) lastSelectedPattern = nullptr;
            if (p == def.pattern) def.pattern = nullptr;
            Unlink(p);
            FreePattern(p);
        }
        p = newer;
    }
}

// A temporary pattern defined at level 2 is seen at levels 2 and 3 but not at level 1; other
// persistences ignore the level.
bool Visible(const RasterPattern *p, int32_t depth) {
    return p->persistence != PERSIST_TEMPORARY || p->gsLevel <= depth;
}

RasterPattern *FindVisible(int16_t id, int32_t depth) {
    // The newest match wins. If the newest pattern with this id is temporary and out of scope, the
    // search goes on and an older one shows through again.
    for (RasterPattern *p = rasterPatternHead; p != nullptr; p = p->next)
        if (p->id == id && Visible(p, depth)) return p;
    return nullptr;
}

/* The space a pattern's bytes are read in: the base space under an indexed one. */
int32_t EffectiveSpace(int32_t space, int32_t base) { return space == COLOR_SPACE_INDEXED ? base : space; }

uint8_t *ZeroedBlock(uint64_t bytes) {
    // Checked in 64 bits before the size is narrowed for the allocator. A pattern of 65535 by
    // 65535 asks for 4294836233 bytes and gets null, just as it would from a failed allocation.
    if (bytes > PATTERN_MAX_PIXEL_BYTES) return nullptr;
    uint8_t *block = static_cast<uint8_t *>(mem_Alloc(static_cast<uint32_t>(bytes)));
    if (block != nullptr) std::memset(block, 0, static_cast<size_t>(bytes));
    return block;
}

/* ------------------------------------------------------------------------
** Row placement
*/
/* One decoded row (rawRowBytes bytes) into the pattern's buffers at `line`:
** grays for direct mapping, the indices as sent for indexed mapping. */
void PlaceRow(const uint8_t *raw, uint32_t line) {
    RasterPattern &p = *def.pattern;
    RasterPatternData &d = *p.data;
    const uint32_t w = p.sourceWidth;
    uint8_t *out = d.pixels + static_cast<size_t>(line) * w;
    if (p.colorMapping == 1) {
        const uint32_t n = def.rawRowBytes < w ? def.rawRowBytes : w;
        std::memcpy(d.indexRows + static_cast<size_t>(line) * w, raw, n);
        std::memcpy(out, raw, n);
        return;
    }
    PixelFormat format{};
    format.depth = p.colorDepth;
    format.rgb = static_cast<uint8_t>(p.directRgb);
    format.invert = static_cast<uint8_t>(p.directRgb && EffectiveSpace(p.colorSpace, p.baseSpace) == COLOR_SPACE_CMY);
    img_ExpandRow(raw, out, w, format);
}

/* Uncompressed rows of `rowBytes` bytes each (their padding included). */
int PlainRows(const uint8_t *block, uint32_t length, uint32_t rows, uint32_t rowBytes, uint32_t *used) {
    for (uint32_t r = 0; r < rows; r++) {
        // The end of the row is computed in 64 bits, as rows times row bytes can pass 32 bits.
        // Each row is checked before it is read, so the rows ahead of a shortfall have already
        // been placed.
        const uint64_t end = static_cast<uint64_t>(r + 1) * rowBytes;
        if (end > length) return Fail(ERR_MISSING_DATA, SUBSYS_KERNEL);
        PlaceRow(block + static_cast<size_t>(r) * rowBytes, def.linesRead + r);
    }
    *used = rows * rowBytes;
    return 1;
}

int RunLengthRows(const uint8_t *block, uint32_t length, uint32_t rows, uint32_t rowBytes, uint32_t *used) {
    uint8_t *row = static_cast<uint8_t *>(mem_Alloc(rowBytes + 8));
    if (row == nullptr) return xl_NoMemoryFlagMemAndPage();
    std::memset(row, 0, rowBytes + 8);
    RleReader reader;
    img_StartRle(&reader, block, length);
    int ok = 1;
    for (uint32_t r = 0; r < rows && ok; r++) {
        if (!img_DecodeRleRow(&reader, row, rowBytes)) ok = Fail(ERR_MISSING_DATA, SUBSYS_KERNEL);
        else PlaceRow(row, def.linesRead + r);
    }
    mem_Free(row);
    *used = reader.pos;
    return ok;
}

/* A JPEG block: the whole frame, decoded straight into the pixels; the
** bytes stay as decoded (indices for indexed mapping). */
int JpegRows(uint32_t length) {
    RasterPattern &p = *def.pattern;
    const uint8_t saved = jpegPatternMapping;
    jpegPatternMapping = 0;
    int ok = jpeg_Start(JPEG_WHOLE_IMAGE, length, p.sourceWidth, p.sourceHeight, &jpegDecoder, p.data->pixels,
                        JPEG_OUTPUT_GIVEN);
    if (ok) ok = jpeg_DecodeAll(&jpegDecoder);
    jpegPatternMapping = saved;
    if (!ok) {
        jpeg_FreeTables();
        jpeg_ReleaseBuffers(JPEG_FREE_OUTPUT, &jpegDecoder);
        return 0;
    }
    jpeg_ReleaseBuffers(JPEG_KEEP_OUTPUT, &jpegDecoder);
    if (p.colorMapping == 1)
        std::memcpy(p.data->indexRows, p.data->pixels, static_cast<size_t>(p.sourceWidth) * p.sourceHeight);
    return 1;
}

/* ------------------------------------------------------------------------
** Selection helpers
*/
int8_t UnitOf(float v) { return v > 0.0001f ? 1 : v < -0.0001f ? -1 : 0; }

/* The indices of an indexed pattern as grays through the current palette. */
void MapIndices(RasterPattern &p) {
    const ColorState &cs = colorState;
    RasterPatternData &d = *p.data;
    const uint32_t w = p.sourceWidth;
    for (uint32_t y = 0; y < p.sourceHeight; y++) {
        // Reads the kept indices and overwrites only the pixels, so the same pattern can be mapped
        // again later through another palette.
        const uint8_t *in = d.indexRows + static_cast<size_t>(y) * w;
        uint8_t *out = d.pixels + static_cast<size_t>(y) * w;
        for (uint32_t x = 0; x < w; x++) {
            uint32_t index;
            // The leftmost pixel is in the highest bits. At depth 0, x = 10 reads bit 5 of byte 1;
            // at depth 1, x = 3 reads the low half of byte 1.
            if (p.colorDepth == 0) index = in[x >> 3] >> (7 - (x & 7)) & 1;
            else if (p.colorDepth == 1) index = in[x >> 1] >> ((x & 1) ? 0 : 4) & 0xF;
            else index = in[x];
            // An index past the end of the palette becomes 0 instead of reading beyond it.
            out[x] = index < cs.paletteSize ? cs.palette[index] : 0;
        }
    }
}

}  // namespace

/* ------------------------------------------------------------------------
** Operators
*/
int pat_BeginRastPattern(void) {
    enum { A_DEPTH, A_MAPPING, A_DEST, A_PERSIST, A_ID, A_HEIGHT, A_WIDTH, A_COUNT };
    static const GsAttrRule rules[A_COUNT] = {
        {ATTR_COLOR_DEPTH, {DT_UBYTE}, SUBSYS_IMAGE},
        {ATTR_COLOR_MAPPING, {DT_UBYTE}, SUBSYS_IMAGE},
        {ATTR_DESTINATION_SIZE, {DT_UINT16_XY}, SUBSYS_IMAGE},
        {ATTR_PATTERN_PERSISTENCE, {DT_UBYTE}, SUBSYS_IMAGE},
        {ATTR_PATTERN_DEFINE_ID, {DT_SINT16}, SUBSYS_IMAGE},
        {ATTR_SOURCE_HEIGHT, {DT_UINT16}, SUBSYS_IMAGE},
        {ATTR_SOURCE_WIDTH, {DT_UINT16}, SUBSYS_IMAGE},
    };
    if (attrCount < 1) return Fail(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
    const AttributeEntry *a[A_COUNT];
    if (!gs_WalkAttrs(rules, A_COUNT, a)) return 0;
    for (const AttributeEntry *e : a)
        if (e == nullptr) return Fail(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);

    const uint32_t depth = xl_AttrUInt(a[A_DEPTH], 0), mapping = xl_AttrUInt(a[A_MAPPING], 0);
    if (mapping > 1 || depth > 2) return Fail(ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_IMAGE);
    const ColorState &cs = colorState;
    const int32_t space = EffectiveSpace(cs.colorSpace, cs.paletteBaseSpace);
    if (space == COLOR_SPACE_CIELAB)
        return xl_SetErrorInfo(ERR_INTERNAL_ERROR, SUBSYS_IMAGE, DETAIL_SPACE_CMYK, nullptr, 0, nullptr, 0);
    const bool rgbSpace = gs_IsThreeComponentSpace(space);
    const int32_t directRgb = mapping == 0 && rgbSpace;
    if (directRgb && depth != 2) return Fail(ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_IMAGE);
    const uint32_t w = xl_AttrUInt(a[A_WIDTH], 0), h = xl_AttrUInt(a[A_HEIGHT], 0);
    const uint32_t dw = xl_AttrUInt(a[A_DEST], 0), dh = xl_AttrUInt(a[A_DEST], 1);
    const uint32_t persistence = xl_AttrUInt(a[A_PERSIST], 0);
    if (w == 0 || h == 0 || dw == 0 || dh == 0 || persistence > 2) return Fail(ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_IMAGE);

    RasterPattern *p = static_cast<RasterPattern *>(mem_Alloc(sizeof(RasterPattern)));
    if (p == nullptr) return xl_NoMemoryFlagMemAndPage();
    std::memset(p, 0, sizeof(*p));
    p->colorMapping = static_cast<uint8_t>(mapping);
    p->colorDepth = static_cast<uint8_t>(depth);
    p->sourceWidth = static_cast<uint16_t>(w);
    p->sourceHeight = static_cast<uint16_t>(h);
    p->id = static_cast<int16_t>(xl_AttrSInt(a[A_ID], 0));
    p->persistence = static_cast<uint16_t>(persistence);
    p->destWidth = static_cast<uint16_t>(dw);
    p->destHeight = static_cast<uint16_t>(dh);
    p->colorSpace = cs.colorSpace;
    p->baseSpace = cs.colorSpace == COLOR_SPACE_INDEXED ? cs.paletteBaseSpace : 0;
    p->directRgb = directRgb;
    p->gsLevel = gsDepth;
    p->next = rasterPatternHead;
    if (rasterPatternHead != nullptr) rasterPatternHead->prev = p;
    else rasterPatternTail = p;
    rasterPatternHead = p;
    def = PatternDefinition{};
    def.pattern = p;

    RasterPatternData *d = static_cast<RasterPatternData *>(mem_Alloc(sizeof(RasterPatternData)));
    if (d == nullptr) return xl_NoMemoryFlagMemAndPage();
    std::memset(d, 0, sizeof(*d));
    p->data = d;
    d->persistence = p->persistence;
    const uint64_t bytes = static_cast<uint64_t>(w) * h + 8;
    d->pixels = ZeroedBlock(bytes);
    if (d->pixels == nullptr) return xl_NoMemoryFlagMemAndPage();
    d->pixelsSize = static_cast<uint32_t>(bytes);
    if (mapping == 1) {
        d->indexRows = ZeroedBlock(bytes);
        if (d->indexRows == nullptr) return xl_NoMemoryFlagMemAndPage();
        d->indexRowsSize = static_cast<uint32_t>(bytes);
    }
    def.rawRowBytes = depth == 0 ? (w + 7) / 8 : depth == 1 ? (w + 1) / 2 : w * (directRgb ? 3 : 1);
    def.open = 1;
    def.blockRead = 0;
    nextOperator = 0xB4;
    nextOperatorAlt = 0;
    return 1;
}

int pat_ReadRastPattern(void) {
    enum { A_HEIGHT, A_COMPRESS, A_START, A_PAD, A_LENGTH, A_COUNT };
    static const GsAttrRule rules[A_COUNT] = {
        {ATTR_BLOCK_HEIGHT, {DT_UINT16}, SUBSYS_IMAGE},
        {ATTR_COMPRESS_MODE, {DT_UBYTE}, SUBSYS_IMAGE},
        {ATTR_START_LINE, {DT_UINT16}, SUBSYS_IMAGE},
        {ATTR_PAD_BYTES_MULTIPLE, {DT_UBYTE}, SUBSYS_IMAGE},
        {ATTR_BLOCK_BYTE_LENGTH, {DT_UINT32}, SUBSYS_IMAGE},
    };
    if (!def.open || def.pattern == nullptr) return Fail(ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL);
    if (attrCount < 1) return Fail(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
    const AttributeEntry *a[A_COUNT];
    if (!gs_WalkAttrs(rules, A_COUNT, a)) return 0;
    if (a[A_HEIGHT] == nullptr || a[A_COMPRESS] == nullptr || a[A_START] == nullptr)
        return Fail(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
    // Without the attribute, rows are padded to a multiple of 4 bytes.
    uint32_t pad = 4;
    if (a[A_PAD] != nullptr) {
        pad = xl_AttrUInt(a[A_PAD], 0);
        if (pad < 1 || pad > 4) return Fail(ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_IMAGE);
    }
    const RasterPattern &p = *def.pattern;
    const uint32_t start = xl_AttrUInt(a[A_START], 0), rows = xl_AttrUInt(a[A_HEIGHT], 0);
    if (start != def.linesRead || static_cast<uint64_t>(start) + rows > p.sourceHeight)
        return Fail(ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_IMAGE);
    const uint32_t compress = xl_AttrUInt(a[A_COMPRESS], 0);
    if (compress == 2 && p.colorDepth != 2)
        return xl_SetErrorInfo(ERR_INTERNAL_ERROR, SUBSYS_JPEG, DETAIL_JPEG_DEPTH, nullptr, 0, nullptr, 0);
    if (compress > 2) return Fail(ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_IMAGE);
    /* a JPEG block is the whole frame: anything else would not fit the pixels */
    if (compress == 2 && (start != 0 || rows != p.sourceHeight)) return Fail(ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_IMAGE);

    uint32_t length = 0;
    if (!img_ReadBlockLength(&length)) return 0;
    // The declared length is optional, but when given it must equal the length read from the block
    // itself.
    if (a[A_LENGTH] != nullptr) {
        const uint32_t declared = xl_AttrUInt(a[A_LENGTH], 0);
        if (declared < length) return Fail(ERR_EXTRA_DATA, SUBSYS_KERNEL);
        if (declared > length) return Fail(ERR_MISSING_DATA, SUBSYS_KERNEL);
    }
    def.blockRead = 1;
    nextOperator = 0xB4;
    nextOperatorAlt = 0xB5;
    // An empty block counts its rows as read and leaves them at the zeros the buffers were filled
    // with.
    if (length == 0) {
        def.linesRead += rows;
        return 1;
    }
    if (compress == 2) {
        if (!JpegRows(length)) return 0;
        def.linesRead += rows;
        return 1;
    }

    const uint32_t raw = def.rawRowBytes;
    // Rounds up to the padding multiple: 5 raw bytes become 8 with a padding of 4, 6 with 2, and
    // stay 5 with 1.
    const uint32_t rowBytes = pad == 4 ? (raw + 3) / 4 * 4 : (raw + pad - 1) / pad * pad;
    // Here the exact size is known in advance, so a wrong length is refused before any row is
    // placed. With a padding of 4, PlainRows or the check on used bytes finds it.
    if (compress == 0 && pad != 4) {
        const uint64_t want = static_cast<uint64_t>(rows) * rowBytes;
        if (want < length) return Fail(ERR_EXTRA_DATA, SUBSYS_KERNEL);
        if (want > length) return Fail(ERR_MISSING_DATA, SUBSYS_KERNEL);
    }
    const uint8_t *block = img_ReadBlockData(length);
    if (block == nullptr) return 0;
    uint32_t used = 0;
    const int ok = compress == 0 ? PlainRows(block, length, rows, rowBytes, &used)
                                 : RunLengthRows(block, length, rows, rowBytes, &used);
    if (!ok) return 0;
    // Bytes left over after the last row are an error, and the rows are then not counted although
    // they were placed.
    if (used < length) return Fail(ERR_EXTRA_DATA, SUBSYS_KERNEL);
    def.linesRead += rows;
    return 1;
}

int pat_EndRastPattern(void) {
    if (!def.blockRead) return Fail(ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL);
    if (attrCount > 0) return Fail(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
    // Lines count as read only when their block succeeded, so this asks for the full height. The
    // finished pattern simply stays in the list.
    if (def.pattern != nullptr && def.linesRead < def.pattern->sourceHeight) return Fail(ERR_MISSING_DATA, SUBSYS_IMAGE);
    pat_CloseDefinition();
    return 1;
}

void pat_CloseDefinition(void) {
    // The expected operators are reset only when a definition is under way, so a call at any other
    // time leaves them alone. An unfinished pattern is not removed from the list here.
    if (def.open || def.blockRead) {
        nextOperator = 0;
        nextOperatorAlt = 0;
    }
    def = PatternDefinition{};
}

/* ------------------------------------------------------------------------
** Selection and scope
*/
int pat_SelectPattern(int16_t id, int forPen) {
    RasterPattern *p = FindVisible(id, gsDepth);
    // An unknown or out-of-scope id returns 2 rather than an error, and the pen and brush keep
    // their earlier patterns.
    if (p == nullptr) {
        lastSelectedPattern = nullptr;
        return 2;
    }
    lastSelectedPattern = p;
    (forPen ? penPattern : brushPattern) = p;
    return 1;
}

int pat_PreparePatternSource(int forPen, PatternSelection *selection) {
    RasterPattern *p = forPen ? penPattern : brushPattern;
    if (p == nullptr) return Fail(ERR_RASTER_PATTERN_UNDEFINED, SUBSYS_PATMGR);
    if (!(selection->given & PATSEL_DEST_SIZE)) {
        selection->destWidth = static_cast<int16_t>(p->destWidth);
        selection->destHeight = static_cast<int16_t>(p->destHeight);
    }
    const float *m = graphicsState.ctm;
    for (int i = 0; i < 4; i++) selection->unit[i] = UnitOf(m[i]);
    selection->tx = m[4];
    selection->ty = m[5];

    const ColorState &cs = colorState;
    if (p->colorMapping == 1) {
        if (cs.palette == nullptr || cs.colorSpace != COLOR_SPACE_INDEXED)
            return Fail(ERR_MISSING_PALETTE, SUBSYS_IMAGE);
        if (cs.paletteBaseSpace != EffectiveSpace(p->colorSpace, p->baseSpace))
            return Fail(ERR_IMAGE_PALETTE_MISMATCH, SUBSYS_IMAGE);
        const uint32_t entries = p->colorDepth == 0 ? 2 : p->colorDepth == 1 ? 16 : 256;
        if (cs.paletteSize != entries || cs.paletteValid != 1) return Fail(ERR_IMAGE_PALETTE_MISMATCH, SUBSYS_IMAGE);
        MapIndices(*p);
        return 1;
    }
    const int32_t now = EffectiveSpace(cs.colorSpace, cs.paletteBaseSpace);
    if (now != EffectiveSpace(p->colorSpace, p->baseSpace)) {
        const bool grayPattern = EffectiveSpace(p->colorSpace, p->baseSpace) == COLOR_SPACE_GRAY;
        if (now == COLOR_SPACE_CIELAB || (grayPattern && p->colorDepth != 2))
            return xl_SetErrorInfo(ERR_INTERNAL_ERROR, SUBSYS_IMAGE, DETAIL_SPACE_CMYK, nullptr, 0, nullptr, 0);
    }
    return 1;
}

void pat_PopGSLevel(int32_t depth) {
    /* the restored selections name their patterns by id again */
    const ColorState &cs = colorState;
    // Expects colorState to hold the restored level already. The lookup runs afresh because the
    // pointers may name patterns that are not visible at this depth.
    brushPattern = cs.brushSourceKind == SRC_PATTERN ? FindVisible(cs.brushPatternSelection.id, depth) : nullptr;
    penPattern = cs.penSourceKind == SRC_PATTERN ? FindVisible(cs.penPatternSelection.id, depth) : nullptr;
    // A selection gone out of scope falls back to an older visible pattern with the same id, or to
    // null.
    if (lastSelectedPattern != nullptr && !Visible(lastSelectedPattern, depth))
        lastSelectedPattern = FindVisible(lastSelectedPattern->id, depth);
}

/* ------------------------------------------------------------------------
** Lifetimes
*/
void pat_DeletePagePatterns(void) {
    pat_CloseDefinition();
    // Temporary patterns go along with the page ones. A session pattern survives, and so does its
    // place as pen or brush pattern.
    DeleteWhere([](const RasterPattern *p) { return p->persistence != PERSIST_SESSION; });
    lastSelectedPattern = nullptr;
}

void pat_DeleteAllPatterns(void) {
    pat_CloseDefinition();
    pat_FreeRealizedList(pageRealizedPatterns);
    DeleteWhere([](const RasterPattern *) { return true; });
    rasterPatternHead = rasterPatternTail = nullptr;
    brushPattern = penPattern = lastSelectedPattern = nullptr;
}

// Frees nothing and only resets the pointers, so patterns still in the list must have been deleted
// beforehand.
void pat_InitPatterns(void) {
    rasterPatternHead = rasterPatternTail = nullptr;
    brushPattern = penPattern = lastSelectedPattern = nullptr;
    pageRealizedPatterns = nullptr;
    def = PatternDefinition{};
}
