/*
** img_gray.cpp: image rows of gray bytes as paint: each row is cut into runs
** of equal gray, each run mapped to a device rectangle under the image's
** steps, its level turned into a paint (white, black or a halftone tile)
** and the rectangle recorded as a box of the image-run group or painted into
** the strip store. The gray paint selection serves raster-pattern tiles too.
**
** A row stands for the device lines from its coordinate to the next row's,
** less the last (the image's last row keeps it); a run for the columns from
** its first pixel to the next run's, less the last. Runs and rows narrower
** than a device pixel are not drawn: the next one starts where they did.
*/
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "displaylist.h"
#include "gstate.h"
#include "imgint.h"
#include "job.h"

SpanPaint imgSpanPaint = {SPAN_PAINT_WHITE, nullptr, 0};

namespace {

int64_t Floor16(int64_t v) { return v >= 0 ? v >> 16 : -((-v + 0xFFFF) >> 16); }

/* The paint of one run's gray byte; 0 when none could be had. */
int SelectRunPaint(uint8_t gray, int32_t mode) {
    uint32_t v = grayDarknessMap[gray];
    if (printJobInfo.economyMode == 1) v = static_cast<uint32_t>(std::floor(v * 0.7 + 0.5));
    if (v == 0 || v >= 255) {
        const bool black = v >= 255;
        if (mode == GRAY_PAINT_LIST) curPaintId = black ? DL_PAINT_BLACK : DL_PAINT_WHITE;
        else imgSpanPaint.state = black ? SPAN_PAINT_BLACK : SPAN_PAINT_WHITE;
        return 1;
    }
    const uint8_t level = static_cast<uint8_t>(255 - v);
    return imageState.useGrayCache ? img_SelectGrayCached(level, mode) : img_SelectGrayPaint(level, mode);
}

/* One run's rectangle in whole device pixels (columns and rows both
** included) to the list or the strips, cut by the clip rectangles of an
** exterior clip. */
int PutRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    const ImageState &im = imageState;
    auto put = [&](int64_t l, int64_t t, int64_t r, int64_t b) {
        if (l > r || t > b) return 1;
        if (!im.useStripStore) {
            /* an image-run span covers its corner pixels both included */
            return scm_EmitBox(static_cast<Fixed>(l << 16), static_cast<Fixed>(t << 16), static_cast<Fixed>(r << 16),
                               static_cast<Fixed>(b << 16));
        }
        return im.stripFillCallback(static_cast<int32_t>(t), static_cast<int32_t>(b), static_cast<int32_t>(l * dotFactor),
                                    static_cast<int32_t>((r + 1) * dotFactor - 1));
    };
    if (!im.clipRectMode) return put(x0, y0, x1, y1);
    for (int i = 0; i < clipRectCount && i < CLIP_RECTS_MAX; i++) {
        const FixedRect &c = clipRects[i];
        /* the pixels whose left edge lies in the rectangle */
        const int64_t l = std::max<int64_t>(x0, Floor16(static_cast<int64_t>(c.left) + 0xFFFF));
        const int64_t t = std::max<int64_t>(y0, Floor16(static_cast<int64_t>(c.top) + 0xFFFF));
        const int64_t r = std::min<int64_t>(x1, Floor16(static_cast<int64_t>(c.right) - 1));
        const int64_t b = std::min<int64_t>(y1, Floor16(static_cast<int64_t>(c.bottom) - 1));
        if (!put(l, t, r, b)) return 0;
    }
    return 1;
}

}  // namespace

void img_ClearGrayCache(void) {
    for (GrayCacheSlot &s : imageState.grayCache) s = GrayCacheSlot{-1, 0, nullptr};
    imageState.grayCacheNext = 0;
}

/* ------------------------------------------------------------------------
** Gray paint selection.
*/
namespace {

void SetSpanTile(const HalftoneTile *tile) {
    if (tile == nullptr) {
        imgSpanPaint.state = SPAN_PAINT_BLACK;
        return;
    }
    imgSpanPaint.state = SPAN_PAINT_TILE;
    imgSpanPaint.tile = tile;
}

bool IsMarker(uintptr_t tile) { return tile == GS_WHITE_MARKER || tile == GS_BLACK_MARKER || tile == 0; }

int SetSolid(uintptr_t tile, int32_t mode) {
    const bool white = tile == GS_WHITE_MARKER;
    if (mode == GRAY_PAINT_LIST) curPaintId = white ? DL_PAINT_WHITE : DL_PAINT_BLACK;
    else imgSpanPaint.state = white ? SPAN_PAINT_WHITE : SPAN_PAINT_BLACK;
    return 1;
}

}  // namespace

int img_SelectGrayPaint(uint8_t level, int32_t mode) {
    const bool builtin = colorState.matrixNotOwned != 0 || colorState.ditherNode == nullptr;
    if (builtin) {
        const GrayTileEntry &e = scm_GrayTileTable(scm_ChooseTileSet())[level];
        const uintptr_t tile = static_cast<uintptr_t>(e.tile);
        if (IsMarker(tile)) return SetSolid(tile, mode);
        if (mode == GRAY_PAINT_LIST) curPaintId = static_cast<uint32_t>(e.paintId);
        else SetSpanTile(reinterpret_cast<const HalftoneTile *>(tile));
        return 1;
    }
    if (level == 255) return SetSolid(GS_WHITE_MARKER, mode);
    if (level == 0) return SetSolid(GS_BLACK_MARKER, mode);
    DitherNode *node = colorState.ditherNode;
    DitherSlot *slot = &node->slots[level];
    if (slot->pattern == 0) gs_BuildHalftonePattern(level, slot, HT_CURRENT);
    const uintptr_t tile = slot->pattern;
    if (IsMarker(tile)) return SetSolid(tile, mode);
    if (mode == GRAY_PAINT_SPAN) {
        SetSpanTile(reinterpret_cast<const HalftoneTile *>(tile));
        return 1;
    }
    if (slot->paintId == 0) {
        if (tileList == nullptr) scm_BuildHalftoneTiles();
        if (!scm_AppendTile(reinterpret_cast<HalftoneTile *>(tile))) return 0;
        const uintptr_t id = tileCount >= static_cast<int32_t>(DL_PAINT_PTR) ? reinterpret_cast<uintptr_t>(tileSlot)
                                                                             : static_cast<uintptr_t>(tileCount);
        for (int lv = 0; lv < GRAY_LEVELS; lv++)
            if (node->slots[lv].pattern == tile) node->slots[lv].paintId = id;
    }
    if (slot->paintId < DL_PAINT_PTR) {
        curPaintId = static_cast<uint32_t>(slot->paintId);
    } else {
        curPaintId = DL_PAINT_PTR;
        curPaintTile = reinterpret_cast<HalftoneTile **>(slot->paintId);
    }
    return 1;
}

int img_SelectGrayCached(uint8_t level, int32_t mode) {
    ImageState &im = imageState;
    for (const GrayCacheSlot &s : im.grayCache) {
        if (s.level != level) continue;
        if (mode == GRAY_PAINT_LIST) curPaintId = s.paintId;
        else SetSpanTile(s.tile);
        return 1;
    }
    GrayCacheSlot &s = im.grayCache[im.grayCacheNext];
    im.grayCacheNext = (im.grayCacheNext + 1) % IMG_GRAY_CACHE_SLOTS;
    s.level = level;
    s.paintId = level;
    if (mode == GRAY_PAINT_SPAN) {
        if (tileList == nullptr) scm_BuildHalftoneTiles();
        s.tile = scm_TileAt(tileList, static_cast<uint32_t>(level) - 1);
        SetSpanTile(s.tile);
    } else {
        s.tile = nullptr;
        curPaintId = level;
    }
    return 1;
}

/* ------------------------------------------------------------------------
** The span paint into a row.
*/
void img_FillSpanWithPaint(uint32_t *dst, int32_t a, int32_t b, int32_t y) {
    if (a > b || a < 0) return;
    const SpanPaint &p = imgSpanPaint;
    const uint32_t first = static_cast<uint32_t>(a) >> 5, last = (static_cast<uint32_t>(b) >> 5) - first;
    if (p.state != SPAN_PAINT_TILE || p.tile == nullptr) {
        /* the edge words under their masks, the words between whole */
        const uint32_t ink = p.state == SPAN_PAINT_BLACK ? 0xFFFFFFFFu : 0u;
        const uint32_t leftMask = bandLeftEdgeMask[a & 31], rightMask = bandRightEdgeMask[b & 31];
        if (last == 0) {
            const uint32_t mask = leftMask & rightMask;
            dst[0] = (dst[0] & ~mask) | (ink & mask);
            return;
        }
        dst[0] = (dst[0] & ~leftMask) | (ink & leftMask);
        for (uint32_t k = 1; k < last; k++) dst[k] = ink;
        dst[last] = (dst[last] & ~rightMask) | (ink & rightMask);
        return;
    }
    const HalftoneTile *t = p.tile;
    const int64_t rows = t->rows > 0 ? t->rows : 1;
    const int64_t r = xl_FloorMod(static_cast<int64_t>(y) + p.phaseY, rows);
    const int32_t wpr = t->wordsPerRow > 0 ? t->wordsPerRow : 1;
    const uint32_t *row = t->rowData() + static_cast<size_t>(r) * static_cast<size_t>(wpr);
    if (t->form == HALFTONE_FORM_WORD) {
        if (wpr == 1) band_FillSpanPatternWord(dst, a, b, row);
        else band_FillSpanPatternRow(dst, a, b, row, wpr);
        return;
    }
    /* A bit-form row repeats every width positions, which need not be a
    ** multiple of 32: it is walked bit by bit here. The row fill
    ** (band_FillSpanPatternRow) repeats its row every 32 x words-per-row
    ** bits, so it would put a seam into every tile whose width is not a
    ** multiple of 32. */
    const int64_t width = std::max<int64_t>(1, std::min<int64_t>(t->width, static_cast<int64_t>(wpr) * 32));
    for (int64_t pos = a; pos <= b; pos++) {
        const int64_t q = (pos + spanPatternPhaseX) % width;
        const uint32_t bit = (row[q >> 5] >> (31 - (q & 31))) & 1;
        uint32_t &w = dst[(pos >> 5) - first];
        const uint32_t m = 0x80000000u >> (pos & 31);
        w = bit ? (w | m) : (w & ~m);
    }
}

/* ------------------------------------------------------------------------
** The run renderer.
*/
/* Eight bytes at a time, two words a step: the word XOR the run's byte
** repeated is zero where the bytes match, and its first nonzero byte in
** memory order ends the run. */
uint32_t img_GrayRunEnd(const uint8_t *gray, uint32_t i, uint32_t w) {
    const uint64_t repeated = 0x0101010101010101ull * gray[i];
    auto differs = [gray, repeated](uint32_t at) {
        uint64_t x;
        std::memcpy(&x, gray + at, 8);
        return x ^ repeated;
    };
    auto firstByte = [](uint64_t x) {
        const int bits = std::endian::native == std::endian::little ? std::countr_zero(x) : std::countl_zero(x);
        return static_cast<uint32_t>(bits) / 8;
    };
    uint32_t j = i + 1;
    for (; j + 16 <= w; j += 16) {
        const uint64_t x0 = differs(j), x1 = differs(j + 8);
        if ((x0 | x1) == 0) continue;
        return x0 != 0 ? j + firstByte(x0) : j + 8 + firstByte(x1);
    }
    if (j + 8 <= w) {
        const uint64_t x = differs(j);
        if (x != 0) return j + firstByte(x);
        j += 8;
    }
    while (j < w && gray[j] == gray[i]) j++;
    return j;
}

int img_RenderGrayRow(int32_t row, int32_t step) {
    ImageState &im = imageState;
    if (im.visibility == IMG_INVISIBLE) return 1;
    const uint8_t *gray = im.curRow + static_cast<size_t>(row) * im.sourceWidth;
    const bool alongX = im.xStepX != 0;
    const int64_t rowStep = alongX ? im.yStepY : im.yStepX;
    const int64_t pixelStep = alongX ? im.xStepX : im.xStepY;
    const int64_t boxRowLow = alongX ? im.boxTop >> 16 : im.boxLeft >> 16;
    const int64_t boxRowHigh = alongX ? im.boxBottom >> 16 : im.boxRight >> 16;
    const int64_t boxAlongLow = alongX ? im.boxLeft >> 16 : im.boxTop >> 16;
    const int64_t boxAlongHigh = alongX ? im.boxRight >> 16 : im.boxBottom >> 16;

    /* The device lines of the row. */
    const int64_t r0 = im.rowCoord, r1 = r0 + static_cast<int64_t>(step) * rowStep;
    im.rowCoord = static_cast<Fixed>(std::clamp<int64_t>(r1, INT32_MIN, INT32_MAX));
    const int64_t line0 = Floor16(r0), line1 = Floor16(r1);
    const bool lastRow = im.linesDone >= im.sourceHeight;
    if (!(line1 != line0 || line1 == boxRowLow || line1 == boxRowHigh || im.sourceHeight == 1)) return 1;
    int64_t lo, hi;
    if (rowStep >= 0) {
        lo = line0;
        hi = lastRow ? line1 : Floor16(r1 - FIXED_ONE);
        hi = std::max(hi, lo);
    } else {
        hi = line0;
        lo = lastRow ? line1 : Floor16(r1 + FIXED_ONE);
        lo = std::min(lo, hi);
    }
    lo = std::max(lo, boxRowLow);
    hi = std::min(hi, boxRowHigh);
    if (lo > hi) return 1;

    /* The runs of one gray along the row. */
    const int64_t overflow = alongX ? im.originOverflowX : im.originOverflowY;
    const int64_t start = static_cast<int64_t>(alongX ? im.originX : im.originY) + overflow * FIXED_ONE;
    const uint32_t w = im.sourceWidth;
    int64_t runStart = start;
    uint32_t i = 0;
    while (i < w) {
        const uint32_t j = img_GrayRunEnd(gray, i, w);
        const int64_t next = start + static_cast<int64_t>(j) * pixelStep;
        const bool lastRun = j == w;
        int64_t a, b;
        if (pixelStep >= 0) {
            a = Floor16(runStart);
            b = lastRun ? Floor16(next) : Floor16(next - FIXED_ONE);
        } else {
            b = Floor16(runStart);
            a = lastRun ? Floor16(next) : Floor16(next + FIXED_ONE);
        }
        const bool narrow = Floor16(runStart) == Floor16(next) && w != 1;
        if (!narrow) {
            if (a > b) std::swap(a, b);
            a = std::max(a, boxAlongLow);
            b = std::min(b, boxAlongHigh);
            if (a <= b) {
                /* The paint of the run's gray, */
                const int32_t mode = im.useStripStore ? GRAY_PAINT_SPAN : GRAY_PAINT_LIST;
                if (!SelectRunPaint(gray[i], mode)) return 0;
                /* and its rectangle. */
                const int ok = alongX ? PutRect(a, lo, b, hi) : PutRect(lo, a, hi, b);
                if (!ok) return 0;
            }
            runStart = next;
        }
        i = j;
    }
    return 1;
}
