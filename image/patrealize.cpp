/*
** patrealize.cpp: the device-space form of a raster pattern as a pen or a
** brush, and the rendering of its 1-bit tiles.
**
** Realisation fixes the pattern's cell (its destination size in device
** pixels under the signs of the CTM), the phase of its origin within a cell,
** and what the colour state gives its grays: the device's own screen, or a
** private copy of the paint's downloaded dither. A cell repeat small enough
** (the least common multiple of the cell with 32 pixels across and 16 lines
** down) is rendered once into a repeating tile; larger patterns are rendered
** by the band player for the box of each group.
**
** Tile rendering: each source row is cut into runs of equal gray; a run's
** device rectangle takes the pixels whose centres it holds, so that at any
** scale every device pixel of a cell comes from exactly one source pixel;
** the rectangle is repeated over every cell the tile box meets, and filled
** with paper, ink or the halftone word of its gray. Tile rows are band rows:
** two bits a pixel.
*/
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "image.h"
#include "imgint.h"
#include "job.h"

RealizedPattern *pageRealizedPatterns = nullptr;
PatternTileState patternTile;

namespace {

RealizedPattern *pageRealizedTail = nullptr;

/* The largest tile made ahead, in bytes of its pixels at one bit each. */
constexpr uint64_t TILE_AHEAD_BYTES = 10240;

/* What the fill of one span paints. */
enum SpanKind { SPAN_WHITE, SPAN_BLACK, SPAN_SCREEN, SPAN_DITHER };
struct TilePaint {
    SpanKind kind;
    const HalftoneTile *tile;
    uint32_t phaseX, phaseY;  /* the page's phase (screen) or the dither origin */
};
TilePaint tilePaint;

/* A whole device coordinate in -32768..32767: one turn of 65536 brings a
** wrapped value back, the rest is clamped. */
int64_t Wrap16(double v) {
    if (!(v == v)) return 0;
    if (v > 1e9) v = 1e9;
    if (v < -1e9) v = -1e9;
    int64_t x = static_cast<int64_t>(v);
    if (x > 32767) x -= 65536;
    else if (x < -32768) x += 65536;
    return x < -32768 ? -32768 : x > 32767 ? 32767 : x;
}

/* The gray's paint for the tile: paper, ink, or a halftone word or row,
** through the gray paint selection of image rows (no darkness map). */
void SelectTilePaint(uint8_t gray) {
    if (gray == 0 || gray == 255) {
        tilePaint.kind = gray == 0 ? SPAN_BLACK : SPAN_WHITE;
        return;
    }
    const ColorState &cs = colorState;
    const bool builtin = cs.matrixNotOwned || cs.ditherNode == nullptr;
    if (builtin) img_SelectGrayCached(gray, GRAY_PAINT_SPAN);
    else img_SelectGrayPaint(gray, GRAY_PAINT_SPAN);
    const SpanPaint &paint = imgSpanPaint;
    if (paint.state != SPAN_PAINT_TILE || paint.tile == nullptr) {
        tilePaint.kind = paint.state == SPAN_PAINT_WHITE ? SPAN_WHITE : SPAN_BLACK;
        return;
    }
    tilePaint.tile = paint.tile;
    if (builtin) {
        tilePaint.kind = SPAN_SCREEN;
        tilePaint.phaseX = feedPhaseWords[4];
        tilePaint.phaseY = feedPhaseWords[2];
    } else {
        tilePaint.kind = SPAN_DITHER;
        tilePaint.phaseX = cs.matrix.originX;
        tilePaint.phaseY = cs.matrix.originY;
    }
}

/* The colour state a record's tile is rendered under. */
struct ColorSwap {
    RealizedPattern *record;
    ColorState saved;
    int32_t savedNotOwned;
    explicit ColorSwap(RealizedPattern *r) : record(r), saved(), savedNotOwned(colorState.matrixNotOwned) {
        if (r->sharedColor || r->colorCopy == nullptr) {
            colorState.matrixNotOwned = 1;
        } else {
            saved = colorState;
            colorState = *r->colorCopy;
        }
    }
    ~ColorSwap() {
        if (record->sharedColor || record->colorCopy == nullptr) {
            colorState.matrixNotOwned = savedNotOwned;
        } else {
            *record->colorCopy = colorState;
            colorState = saved;
        }
    }
};

/* The private colour state of a paint with a downloaded dither: its
** matrix and a node of its own with the paint's built patterns. */
int CopyColorState(RealizedPattern *r, int forPen) {
    const ColorState &cs = colorState;
    const int ht = forPen ? HT_PEN : HT_BRUSH;
    ColorState *copy = static_cast<ColorState *>(mem_Alloc(sizeof(ColorState)));
    if (copy == nullptr) return 0;
    *copy = cs;
    copy->ditherNode = nullptr;
    copy->matrix.data = nullptr;
    r->colorCopy = copy;
    DitherNode *node = static_cast<DitherNode *>(mem_Alloc(sizeof(DitherNode)));
    if (node == nullptr) return 0;
    std::memset(node, 0, sizeof(*node));
    if (const DitherNode *from = *gs_NodeRef(ht)) std::memcpy(node->slots, from->slots, sizeof(node->slots));
    copy->ditherNode = node;
    copy->matrixNotOwned = 0;
    const DitherBinding *binding = gs_Binding(ht);
    copy->matrix = *binding;
    copy->matrix.shareCount = 0;
    copy->matrix.data = nullptr;
    copy->matrixDesc = *gs_MatrixDesc(ht);
    const uint64_t bytes = static_cast<uint64_t>(binding->width) * binding->height;
    if (binding->data != nullptr && bytes > 0) {
        if (bytes > HT_MAX_PATTERN_BYTES * 8) return 0;
        copy->matrix.data = static_cast<uint8_t *>(mem_Alloc(static_cast<uint32_t>(bytes)));
        if (copy->matrix.data == nullptr) return 0;
        std::memcpy(copy->matrix.data, binding->data, static_cast<size_t>(bytes));
    }
    return 1;
}

uint64_t Lcm(uint64_t a, uint64_t b) { return a == 0 || b == 0 ? 0 : a / std::gcd(a, b) * b; }

/* Source point (i, r) of a cell relative to the cell's base corner, 16.16. */
struct CellGeometry {
    int64_t aW, bW, cH, dH; /* signed destination extents along the row and the column */
    int64_t w, h;
    int64_t x(int64_t i, int64_t r) const { return (i * aW << 16) / w + (r * cH << 16) / h; }
    int64_t y(int64_t i, int64_t r) const { return (i * bW << 16) / w + (r * dH << 16) / h; }
};

CellGeometry GeometryOf(const RealizedPattern *r) {
    CellGeometry g;
    g.aW = static_cast<int64_t>(r->unit[0]) * r->destWidth;
    g.bW = static_cast<int64_t>(r->unit[1]) * r->destWidth;
    g.cH = static_cast<int64_t>(r->unit[2]) * r->destHeight;
    g.dH = static_cast<int64_t>(r->unit[3]) * r->destHeight;
    g.w = r->sourceWidth > 0 ? r->sourceWidth : 1;
    g.h = r->sourceHeight > 0 ? r->sourceHeight : 1;
    return g;
}

/* The first and last device pixel whose centre lies in [lo, hi) (16.16). */
void CentrePixels(int64_t lo, int64_t hi, int64_t *first, int64_t *last) {
    if (hi < lo) std::swap(lo, hi);
    *first = xl_FloorDiv(lo - 0x8000 + 0xFFFF, 0x10000);
    *last = xl_FloorDiv(hi - 0x8000 + 0xFFFF, 0x10000) - 1;
}

/* The repetition of the cells over the tile box. */
struct CellRange {
    int64_t originX, originY;      /* left and top pixel of cell 0 */
    int64_t firstX, lastX, firstY, lastY;
    int64_t baseX, baseY;          /* the base corner's offset within a cell */
};
CellRange cellRange;

}  // namespace

/* ------------------------------------------------------------------------
** Realisation
*/
int pat_RealizePattern(const PatternSelection *selection) {
    curPatternObject = nullptr;
    if (selection == nullptr) return 1;
    const int forPen = selection == &colorState.penPatternSelection;
    RasterPattern *p = forPen ? penPattern : brushPattern;
    if (p == nullptr || p->data == nullptr || p->data->pixels == nullptr) return 1;

    const int32_t a = selection->unit[0], b = selection->unit[1], c = selection->unit[2], d = selection->unit[3];
    int64_t ox, oy;
    if (selection->given & PATSEL_ORIGIN) {
        ox = Wrap16(static_cast<double>(selection->originX) * a + static_cast<double>(selection->originY) * c +
                    selection->tx);
        oy = Wrap16(static_cast<double>(selection->originX) * b + static_cast<double>(selection->originY) * d +
                    selection->ty);
    } else {
        ox = Wrap16(selection->tx);
        oy = Wrap16(selection->ty);
    }
    const int64_t W = static_cast<uint16_t>(selection->destWidth), H = static_cast<uint16_t>(selection->destHeight);
    if (W % 16 == 0 && H % 16 == 0 && (pageOrientation == 2 || pageOrientation == 3)) oy += 1;
    const int64_t w = p->sourceWidth, h = p->sourceHeight;

    RealizedPattern *r = static_cast<RealizedPattern *>(mem_Alloc(sizeof(RealizedPattern)));
    if (r == nullptr) return xl_NoMemoryFlagMemAndPage();
    std::memset(r, 0, sizeof(*r));
    r->prev = pageRealizedTail;
    if (pageRealizedTail != nullptr) pageRealizedTail->next = r;
    else pageRealizedPatterns = r;
    pageRealizedTail = r;
    r->pattern = p;
    r->sharedColor = *gs_NotOwnedRef(forPen ? HT_PEN : HT_BRUSH) != 0 || *gs_NodeRef(forPen ? HT_PEN : HT_BRUSH) == nullptr;
    if (!r->sharedColor && !CopyColorState(r, forPen)) return xl_NoMemoryFlagMemAndPage();

    r->unit[0] = a, r->unit[1] = b, r->unit[2] = c, r->unit[3] = d;
    r->destWidth = static_cast<uint16_t>(W);
    r->destHeight = static_cast<uint16_t>(H);
    r->xStepX = xl_Saturate32((a * W << 16) / w);
    r->xStepY = xl_Saturate32((b * W << 16) / w);
    r->yStepX = xl_Saturate32((c * H << 16) / h);
    r->yStepY = xl_Saturate32((d * H << 16) / h);
    int64_t cw = r->xStepX == 0 ? c * H : a * W, ch = r->xStepX == 0 ? b * W : d * H;
    if (a == 0 && b == 0 && c == 0 && d == 0) cw = ch = 0;
    cw = cw < 0 ? -cw : cw;
    ch = ch < 0 ? -ch : ch;
    r->cellWidth = static_cast<int32_t>(cw == 0 ? 1 : cw);
    r->cellHeight = static_cast<int32_t>(ch == 0 ? 1 : ch);
    r->originX = static_cast<int32_t>(xl_FloorMod(ox, r->cellWidth));
    r->originY = static_cast<int32_t>(xl_FloorMod(oy, r->cellHeight));
    r->sourceWidth = p->sourceWidth;
    r->sourceHeight = p->sourceHeight;
    r->data = p->data;
    if (p->colorMapping == 1) {
        r->pixelCopy = static_cast<uint8_t *>(mem_Alloc(p->data->pixelsSize));
        if (r->pixelCopy == nullptr) return xl_NoMemoryFlagMemAndPage();
        std::memcpy(r->pixelCopy, p->data->pixels, p->data->pixelsSize);
        r->pixelCopySize = p->data->pixelsSize;
    }
    p->data->realizeCount++;
    r->useCount = 0;
    r->firstBand = 100;
    r->lastBand = -1;

    uint64_t tw = static_cast<uint64_t>(r->cellWidth), th = static_cast<uint64_t>(r->cellHeight);
    if (!r->sharedColor && r->colorCopy != nullptr) {
        tw = Lcm(tw, r->colorCopy->matrix.width ? r->colorCopy->matrix.width : 1);
        th = Lcm(th, r->colorCopy->matrix.height ? r->colorCopy->matrix.height : 1);
    }
    tw = Lcm(tw, 32);
    th = Lcm(th, 16);
    if (tw > 0 && tw <= 8 * TILE_AHEAD_BYTES && th <= 8 * TILE_AHEAD_BYTES && tw * th / 8 < TILE_AHEAD_BYTES) {
        patternTile.left = 0;
        patternTile.top = 0;
        patternTile.right = static_cast<int32_t>(tw - 1);
        patternTile.bottom = static_cast<int32_t>(th - 1);
        if (!pat_RenderTile(r)) return 0;
        r->tile = patternTile.rows;
        patternTile.rows = nullptr;
        r->tileWidth = static_cast<int32_t>(tw);
        r->tileHeight = static_cast<int32_t>(th);
        r->tileReady = 1;
    }
    curPatternObject = r;
    return 1;
}

/* ------------------------------------------------------------------------
** Tiles
*/
int pat_RenderTile(RealizedPattern *record) {
    PatternTileState &t = patternTile;
    t.rows = nullptr;
    if (record == nullptr || t.right < t.left || t.bottom < t.top) return 1;
    const int64_t words = ((static_cast<int64_t>(t.right) * 2) >> 5) - ((static_cast<int64_t>(t.left) * 2) >> 5) + 1;
    const int64_t rows = static_cast<int64_t>(t.bottom) - t.top + 1;
    const uint64_t bytes = static_cast<uint64_t>(words) * static_cast<uint64_t>(rows) * 4;
    if (bytes > MEM_MAX_REQUEST) return xl_NoMemoryFlagMemAndPage();
    t.rows = static_cast<uint32_t *>(mem_Alloc(static_cast<uint32_t>(bytes)));
    if (t.rows == nullptr) return xl_NoMemoryFlagMemAndPage();
    std::memset(t.rows, 0, static_cast<size_t>(bytes));
    t.wordsPerRow = static_cast<int32_t>(words);
    t.rowCount = static_cast<int32_t>(rows);
    t.leftWord = static_cast<int32_t>((static_cast<int64_t>(t.left) * 2) >> 5);

    const int64_t cw = record->cellWidth > 0 ? record->cellWidth : 1, ch = record->cellHeight > 0 ? record->cellHeight : 1;
    CellRange &cr = cellRange;
    cr.originX = record->originX - (record->originX > 0 ? cw : 0);
    cr.originY = record->originY - (record->originY > 0 ? ch : 0);
    cr.firstX = xl_FloorDiv(t.left - cr.originX, cw);
    cr.lastX = xl_FloorDiv(t.right - cr.originX, cw);
    cr.firstY = xl_FloorDiv(t.top - cr.originY, ch);
    cr.lastY = xl_FloorDiv(t.bottom - cr.originY, ch);
    /* cells whose steps point left (up) are drawn from their right (bottom) edge */
    cr.baseX = (record->xStepX > 0 || record->yStepX > 0) ? 0 : cw;
    cr.baseY = (record->xStepY > 0 || record->yStepY > 0) ? 0 : ch;

    if (record->data == nullptr || record->data->pixels == nullptr) return 1;
    /* a band may be drawn while an image is recorded: its span paint stays */
    const uint32_t savedPhase = spanPatternPhaseX;
    const SpanPaint savedPaint = imgSpanPaint;
    ColorSwap swap(record);
    img_ClearGrayCache();
    for (uint32_t row = 0; row < record->sourceHeight; row++) pat_RenderTileRow(record, row);
    spanPatternPhaseX = savedPhase;
    imgSpanPaint = savedPaint;
    return 1;
}

void pat_RenderTileRow(RealizedPattern *record, uint32_t row) {
    const uint8_t *pixels = record->pixelCopy != nullptr ? record->pixelCopy : record->data->pixels;
    const uint8_t *line = pixels + static_cast<size_t>(row) * record->sourceWidth;
    const CellGeometry g = GeometryOf(record);
    const CellRange &cr = cellRange;
    const PatternTileState &t = patternTile;
    const int64_t cw = record->cellWidth > 0 ? record->cellWidth : 1, ch = record->cellHeight > 0 ? record->cellHeight : 1;
    const uint32_t width = record->sourceWidth;
    for (uint32_t i0 = 0; i0 < width;) {
        uint32_t i1 = i0 + 1;
        while (i1 < width && line[i1] == line[i0]) i1++;
        const uint8_t gray = line[i0];
        const int64_t xa = g.x(i0, row), xb = g.x(i1, row + 1), ya = g.y(i0, row), yb = g.y(i1, row + 1);
        int64_t px0, px1, py0, py1;
        CentrePixels(xa, xb, &px0, &px1);
        CentrePixels(ya, yb, &py0, &py1);
        i0 = i1;
        if (px0 > px1 || py0 > py1 || gray == 255) continue; /* the tile starts as paper */
        SelectTilePaint(gray);
        if (tilePaint.kind == SPAN_WHITE) continue;
        for (int64_t ky = cr.firstY; ky <= cr.lastY; ky++) {
            const int64_t cellTop = cr.originY + ky * ch + cr.baseY;
            const int64_t top = std::max<int64_t>(cellTop + py0, t.top), bottom = std::min<int64_t>(cellTop + py1, t.bottom);
            if (top > bottom) continue;
            for (int64_t kx = cr.firstX; kx <= cr.lastX; kx++) {
                const int64_t cellLeft = cr.originX + kx * cw + cr.baseX;
                const int64_t left = std::max<int64_t>(cellLeft + px0, t.left), right = std::min<int64_t>(cellLeft + px1, t.right);
                if (left > right) continue;
                pat_FillTileSpan(static_cast<int32_t>(top), static_cast<int32_t>(bottom),
                                 static_cast<int32_t>(2 * left), static_cast<int32_t>(2 * right + 1));
            }
        }
    }
}

void pat_FillTileSpan(int32_t top, int32_t bottom, int32_t leftBit, int32_t rightBit) {
    const PatternTileState &t = patternTile;
    if (t.rows == nullptr) return;
    const int32_t a = leftBit - 32 * t.leftWord, b = rightBit - 32 * t.leftWord;
    if (a < 0 || b < a || (b >> 5) >= t.wordsPerRow) return;
    for (int32_t y = top; y <= bottom; y++) {
        const int32_t index = y - t.top;
        if (index < 0 || index >= t.rowCount) continue;
        uint32_t *dst = t.rows + static_cast<size_t>(index) * t.wordsPerRow + (a >> 5);
        switch (tilePaint.kind) {
        case SPAN_BLACK: {
            const uint32_t ink = 0xFFFFFFFFu;
            band_FillSpanPatternWord(dst, a, b, &ink);
            break;
        }
        case SPAN_SCREEN: {
            const HalftoneTile *tile = tilePaint.tile;
            const int64_t rows = tile->rows > 0 ? tile->rows : 1;
            const int64_t r = xl_FloorMod(static_cast<int64_t>(y) + tilePaint.phaseY, rows);
            const uint32_t word = tile->rowData()[static_cast<size_t>(r) * tile->wordsPerRow];
            spanPatternPhaseX = tilePaint.phaseX & 31;
            band_FillSpanPatternWord(dst, a, b, &word);
            break;
        }
        case SPAN_DITHER: {
            const HalftoneTile *tile = tilePaint.tile;
            const int64_t rows = tile->rows > 0 ? tile->rows : 1;
            const int64_t n = tile->wordsPerRow > 0 ? tile->wordsPerRow : 1;
            const int64_t r = xl_FloorMod(static_cast<int64_t>(y) - tilePaint.phaseY, rows);
            /* the pattern's words stand where the page's words are */
            spanPatternPhaseX =
                static_cast<uint32_t>(xl_FloorMod(static_cast<int64_t>(tilePaint.phaseX) - 32 * t.leftWord, 32 * n));
            band_FillSpanPatternRow(dst, a, b, tile->rowData() + static_cast<size_t>(r) * n, static_cast<int32_t>(n));
            break;
        }
        default:
            break;
        }
    }
}

/* ------------------------------------------------------------------------
** Lifetimes
*/
void pat_FreeRealized(RealizedPattern *record) {
    if (record == nullptr) return;
    if (ColorState *copy = record->colorCopy) {
        if (copy->ditherNode != nullptr) mem_Free(copy->ditherNode);
        if (copy->matrix.data != nullptr) mem_Free(copy->matrix.data);
        mem_Free(copy);
    }
    if (record->tile != nullptr) mem_Free(record->tile);
    if (record->pixelCopy != nullptr) mem_Free(record->pixelCopy);
    if (record == curPatternObject) curPatternObject = nullptr;
    mem_Free(record);
}

/* Every record of the page: the bands that name them are drawn (or
** dropped) by the time the page's patterns go. */
void pat_FreeRealizedList(RealizedPattern *list) {
    if (list == nullptr) return;
    const bool pageList = list == pageRealizedPatterns;
    while (list != nullptr) {
        RealizedPattern *next = list->next;
        pat_FreeRealized(list);
        list = next;
    }
    if (pageList) pageRealizedPatterns = pageRealizedTail = nullptr;
}
