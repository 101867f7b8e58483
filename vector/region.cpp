/*
** region.cpp: the clip region: its record and memory, the build that
** scan-converts the clip path into trapezoids filed by 256-line band, and
** the release and restore by which clip operators, the page reset and PopGS
** hand it back.
**
** A region's memory is a chain of 8192-byte blocks handed out by a bump
** pointer; nothing is freed singly: a failed build gives back the blocks
** opened since its mark, a release gives back all of them. Band nodes and
** trapezoids are carved at their aligned sizes. A trapezoid that crosses a
** band seam is cut there, each part filed in its own band, the cut x on both
** sides of the seam and the bounds at the seam whole pixels. A band's
** pieces are gathered as they come and sorted by left bound once, when the
** build ends.
**
** Every walk of the band list ends at the sentinel, in either direction.
*/
#include <algorithm>
#include <cstddef>
#include <utility>

#include "job.h"
#include "path.h"
#include "vecint.h"

namespace {

constexpr uint32_t REGION_BLOCK_BYTES = 8192;
constexpr uint32_t REGION_ALIGN = alignof(std::max_align_t);
constexpr uint32_t BLOCK_HEADER = (sizeof(void *) + REGION_ALIGN - 1) & ~(REGION_ALIGN - 1);
constexpr int32_t BAND_SHIFT = 24;  /* 256 lines in 16.16 */

/* The region bounds while a build runs: the page clip in 16.16. */
Fixed regionLeft, regionTop, regionRight, regionBottom;

Fixed WholeOf(Fixed v) { return fill_WholePixel(v); }
Fixed PageFixed(int32_t v) { return vec_ToFixed(static_cast<double>(v)); }

void ResetRecord(ClipRegion *r) {
    *r = ClipRegion{};
    r->holders = 1;
    r->freeBytes = -1;
    r->savedFree = -1;
    r->sentinel.yEnd = r->sentinel.yStart = INT32_MIN;
    r->sentinel.next = r->sentinel.prev = &r->sentinel;
}

/* Gives back the blocks opened after stop (null: all of them). */
void FreeBlocksTo(ClipRegion *r, void *stop) {
    while (r->blocks && r->blocks != stop) {
        void *previous = *static_cast<void **>(r->blocks);
        mem_Free(r->blocks);
        r->blocks = previous;
    }
}

void FreeRecord(ClipRegion *r) {
    if (!r) return;
    FreeBlocksTo(r, nullptr);
    mem_Free(r);
}

bool Empty(const ClipRegion *r) { return r->sentinel.next == &r->sentinel; }

/* x of an edge from (xTop at yTop) at y, saturated. */
Fixed EdgeAt(Fixed xTop, Fixed slope, Fixed yTop, Fixed y) {
    return xl_Saturate32(static_cast<int64_t>(xTop) + xl_FixMul(xl_Saturate32(static_cast<int64_t>(y) - yTop), slope));
}

RegionTrapezoid *NewRegionTrapezoid(const Trapezoid &t, int32_t yTop, int32_t yBottom) {
    RegionTrapezoid *r = static_cast<RegionTrapezoid *>(clip_AllocRegionBytes(sizeof(RegionTrapezoid)));
    if (!r) return nullptr;
    r->t = t;
    r->yTop = yTop;
    r->yBottom = yBottom;
    r->next = nullptr;
    return r;
}

/* Files one trapezoid that lies right of x = 0 into the band list, cut at
** the seams of the bands it crosses. */
int FileTrapezoid(ClipRegion *region, const Trapezoid &given, int32_t yTop, int32_t yBottom) {
    ClipBand *const sentinel = &region->sentinel;
    ClipBand *band = sentinel->prev;
    if (band == sentinel) return 1;
    RegionTrapezoid *piece = NewRegionTrapezoid(given, yTop, yBottom);
    if (!piece) return 0;
    /* Up to the band that holds the bottom. */
    while (WholeOf(piece->yBottom) < WholeOf(band->yStart) && band->prev != sentinel) band = band->prev;
    while (WholeOf(piece->yTop) < WholeOf(band->yStart) && band->prev != sentinel) {
        const Fixed g = band->yStart;
        Trapezoid &t = piece->t;
        const Fixed xl = EdgeAt(t.xLeftTop, t.slopeLeft, piece->yTop, g);
        const Fixed xr = EdgeAt(t.xRightTop, t.slopeRight, piece->yTop, g);
        if (!fill_SameEvent(g, piece->yBottom)) {
            RegionTrapezoid *lower = NewRegionTrapezoid(t, g, piece->yBottom);
            if (!lower) return 0;
            lower->t.xLeftTop = xl;
            lower->t.xRightTop = xr;
            if (t.slopeLeft > 0) lower->t.boundLeft = WholeOf(xl);
            if (t.slopeRight <= 0) lower->t.boundRight = WholeOf(xr);
            clip_InsertRegionTrapezoid(band, lower);
        }
        t.xLeftBottom = xl;
        t.xRightBottom = xr;
        if (t.slopeLeft <= 0) t.boundLeft = WholeOf(xl);
        if (t.slopeRight > 0) t.boundRight = WholeOf(xr);
        piece->yBottom = g;
        band = band->prev;
    }
    clip_InsertRegionTrapezoid(band, piece);
    return 1;
}

/* One piece of a trapezoid cut where its edges cross x = 0: negative x
** clamped to 0, slopes recomputed from the corners. */
int FileClampedPiece(ClipRegion *region, double y0, double y1, double lt, double lb, double rt, double rb) {
    const Fixed yTop = xl_Saturate32(static_cast<int64_t>(y0)), yBottom = xl_Saturate32(static_cast<int64_t>(y1));
    if (fill_SameEvent(yTop, yBottom)) return 1;
    auto clamp = [](double v) { return xl_Saturate32(static_cast<int64_t>(std::max(0.0, v))); };
    Trapezoid t{clamp(lt), clamp(rt), clamp(lb), clamp(rb), 0, 0, 0, 0};
    if (t.xRightTop <= 0 && t.xRightBottom <= 0) return 1;
    const Fixed h = xl_Saturate32(static_cast<int64_t>(yBottom) - yTop);
    if (t.xLeftBottom != t.xLeftTop) t.slopeLeft = xl_FixDiv(xl_Saturate32(static_cast<int64_t>(t.xLeftBottom) - t.xLeftTop), h);
    if (t.xRightBottom != t.xRightTop)
        t.slopeRight = xl_FixDiv(xl_Saturate32(static_cast<int64_t>(t.xRightBottom) - t.xRightTop), h);
    t.boundLeft = WholeOf(t.slopeLeft < 0 ? t.xLeftBottom : t.xLeftTop);
    t.boundRight = WholeOf(t.slopeRight < 0 ? t.xRightTop : t.xRightBottom);
    return FileTrapezoid(region, t, yTop, yBottom);
}

}  // namespace

/* ------------------------------------------------------------------------
** Region memory
*/
void *clip_AllocRegionBytes(uint32_t n) {
    ClipRegion *r = curClipRegion;
    if (!r || n > REGION_BLOCK_BYTES * 1024u) return nullptr;
    const uint32_t size = (n + REGION_ALIGN - 1) & ~(REGION_ALIGN - 1);
    if (r->freeBytes < 0 || static_cast<uint32_t>(r->freeBytes) < size) {
        const uint32_t blockBytes = (size + BLOCK_HEADER + REGION_BLOCK_BYTES - 1) / REGION_BLOCK_BYTES * REGION_BLOCK_BYTES;
        void *block = mem_Alloc(blockBytes);
        if (!block) return nullptr;
        *static_cast<void **>(block) = r->blocks;
        r->blocks = block;
        r->bump = static_cast<uint8_t *>(block) + BLOCK_HEADER;
        r->freeBytes = static_cast<int32_t>(blockBytes - BLOCK_HEADER);
    }
    void *out = r->bump;
    r->bump += size;
    r->freeBytes -= static_cast<int32_t>(size);
    r->handedOut += size;
    return out;
}

/* ------------------------------------------------------------------------
** Building
*/
int clip_AddRegionBands(Fixed yTop, Fixed yBottom, int perBand) {
    ClipRegion *r = curClipRegion;
    const Fixed top = std::max(yTop, regionTop), bottom = std::min(yBottom, regionBottom);
    if (bottom < top) return 1;
    auto append = [r](Fixed start, Fixed end) {
        ClipBand *band = static_cast<ClipBand *>(clip_AllocRegionBytes(sizeof(ClipBand)));
        if (!band) return 0;
        ClipBand *const sentinel = &r->sentinel;
        *band = ClipBand{end, start, nullptr, sentinel, sentinel->prev};
        sentinel->prev->next = band;
        sentinel->prev = band;
        return 1;
    };
    if (!perBand) return append(top, bottom);
    const int64_t first = static_cast<int64_t>(top) >> BAND_SHIFT, last = static_cast<int64_t>(bottom) >> BAND_SHIFT;
    Fixed start = top;
    for (int64_t index = first; index <= last; index++) {
        const Fixed end = index == last ? bottom : xl_Saturate32((index + 1) << BAND_SHIFT);
        if (!append(start, end)) return 0;
        start = end;
    }
    return 1;
}

/* While a build runs a band's list holds its pieces newest first; the build
** orders each list once when it ends (SortBand below). */
void clip_InsertRegionTrapezoid(ClipBand *band, RegionTrapezoid *r) {
    r->next = band->first;
    band->first = r;
}

namespace {

/* ------------------------------------------------------------------------
** Ordering a band: a stable bottom-up merge sort of its list by left bound,
** in place. Equal bounds keep their order of arrival: the result is the
** list that inserting each piece after every entry whose left bound is not
** greater would give, in n log n steps and without memory of its own.
*/
/* Merges two sorted lists; every piece of `a` arrived before those of `b`. */
RegionTrapezoid *Merge(RegionTrapezoid *a, RegionTrapezoid *b) {
    RegionTrapezoid *head = nullptr, **tail = &head;
    while (a && b) {
        RegionTrapezoid **from = b->t.boundLeft < a->t.boundLeft ? &b : &a;
        *tail = *from;
        tail = &(*from)->next;
        *from = (*from)->next;
    }
    *tail = a ? a : b;
    return head;
}

void SortBand(ClipBand *band) {
    /* The list holds the newest piece first: each piece taken from it
    ** arrived before every piece already in the bins. bins[k]: a sorted
    ** list of 2^k pieces, or null; a lower bin holds earlier pieces than a
    ** higher one. 64 bins hold any list. */
    RegionTrapezoid *bins[64] = {};
    int used = 0;
    for (RegionTrapezoid *next = band->first; next;) {
        RegionTrapezoid *carry = next;
        next = next->next;
        carry->next = nullptr;
        int k = 0;
        for (; k < used && bins[k]; k++) {
            carry = Merge(carry, bins[k]);
            bins[k] = nullptr;
        }
        bins[k] = carry;
        if (k == used) used++;
    }
    RegionTrapezoid *sorted = nullptr;
    for (int k = 0; k < used; k++)
        if (bins[k]) sorted = Merge(sorted, bins[k]);
    band->first = sorted;
}

void SortBands(ClipRegion *r) {
    for (ClipBand *band = r->sentinel.next; band != &r->sentinel; band = band->next) SortBand(band);
}

}  // namespace

/*
** The sink that files pieces into the region. Parts above row 0 are cut
** off; where an edge lies left of x = 0 the piece is cut where the edge
** crosses 0 and the part left of it clamped to 0, so the region never grows.
*/
int clip_AddRegionTrapezoid(int32_t yTop, int32_t yBottom, Trapezoid *t) {
    ClipRegion *region = curClipRegion;
    if (!region) return 1;
    if (yBottom < 0 || (t->xRightTop < 0 && t->xRightBottom < 0)) return 1;
    if (yTop < 0) {
        t->xLeftTop = EdgeAt(t->xLeftTop, t->slopeLeft, yTop, 0);
        if (t->slopeLeft > 0) t->boundLeft = WholeOf(t->xLeftTop);
        t->xRightTop = EdgeAt(t->xRightTop, t->slopeRight, yTop, 0);
        if (t->slopeRight > 0) t->boundRight = WholeOf(t->xRightBottom);
        yTop = 0;
    }
    if (t->xLeftTop >= 0 && t->xLeftBottom >= 0 && t->xRightTop >= 0 && t->xRightBottom >= 0)
        return FileTrapezoid(region, *t, yTop, yBottom);

    /* Cut at the rows where an edge crosses x = 0. */
    const double y0 = yTop, y1 = yBottom;
    const double lt = t->xLeftTop, lb = t->xLeftBottom, rt = t->xRightTop, rb = t->xRightBottom;
    double cuts[4] = {y0, y1, y1, y1};
    int n = 1;
    for (const auto &[a, z] : {std::pair{lt, lb}, std::pair{rt, rb}})
        if ((a < 0.0) != (z < 0.0) && y1 > y0) cuts[n++] = y0 + (0.0 - a) * (y1 - y0) / (z - a);
    cuts[n++] = y1;
    for (int i = 1; i < n; i++)  /* a handful: an insertion sort */
        for (int j = i; j > 0 && cuts[j] < cuts[j - 1]; j--) std::swap(cuts[j], cuts[j - 1]);
    auto at = [&](double a, double z, double y) { return y1 > y0 ? a + (z - a) * (y - y0) / (y1 - y0) : a; };
    for (int i = 0; i + 1 < n; i++) {
        const double u = cuts[i], v = cuts[i + 1];
        if (!FileClampedPiece(region, u, v, at(lt, lb, u), at(lt, lb, v), at(rt, rb, u), at(rt, rb, v))) return 0;
    }
    return 1;
}

/* The sink for a clip path that reaches beyond the page: pieces are first
** cut to the region bounds. */
int clip_AddBoundedTrapezoid(int32_t yTop, int32_t yBottom, Trapezoid *t) {
    if (yBottom < regionTop || regionBottom < yTop || t->boundRight < regionLeft || regionRight < t->boundLeft)
        return 1;
    return fill_ClipTrapezoid(t, yTop, yBottom, regionLeft, regionRight, regionTop, regionBottom);
}

namespace {

/* The pieces of an intersected clip path: five points a subpath, four
** corners and the close. */
int AddIntersectedPieces(const Path &clip, TrapezoidSinkFn sink) {
    PathCursor cursor;
    vec_StartCursor(&cursor, &clip);
    for (;;) {
        const PathPoint *p[5];
        for (int i = 0; i < 5; i++)
            if (!(p[i] = vec_NextPoint(&cursor))) return 1;
        const Fixed yTop = vec_ToFixed(p[0]->y), yBottom = vec_ToFixed(p[2]->y);
        if (yBottom < yTop) continue;
        Trapezoid t{vec_ToFixed(p[0]->x), vec_ToFixed(p[1]->x), vec_ToFixed(p[3]->x), vec_ToFixed(p[2]->x), 0, 0, 0, 0};
        const Fixed h = xl_Saturate32(static_cast<int64_t>(yBottom) - yTop);
        if (t.xLeftBottom != t.xLeftTop && h > 0)
            t.slopeLeft = xl_FixDiv(xl_Saturate32(static_cast<int64_t>(t.xLeftBottom) - t.xLeftTop), h);
        if (t.xRightBottom != t.xRightTop && h > 0)
            t.slopeRight = xl_FixDiv(xl_Saturate32(static_cast<int64_t>(t.xRightBottom) - t.xRightTop), h);
        t.boundLeft = WholeOf(t.slopeLeft < 0 ? t.xLeftBottom : t.xLeftTop);
        t.boundRight = WholeOf(t.slopeRight < 0 ? t.xRightTop : t.xRightBottom);
        if (!sink(yTop, yBottom, &t)) return 0;
    }
}

int SlabAcross(TrapezoidSinkFn sink, Fixed top, Fixed bottom) {
    Trapezoid t{regionLeft, regionRight, regionLeft, regionRight, 0, 0, regionLeft, regionRight};
    return sink(top, bottom, &t);
}

}  // namespace

/*
** Builds curClipRegion from the clip path unless it is built. An exterior
** clip is the complement that the fill's exterior form gives within the
** clip path's rows, and the full-width slabs above and below them.
*/
int clip_BuildRegion(int perBand) {
    if (!curClipRegion) {
        ClipRegion *created = static_cast<ClipRegion *>(mem_Alloc(sizeof(ClipRegion)));
        if (!created) return 0;
        ResetRecord(created);
        curClipRegion = created;
    }
    ClipRegion *r = curClipRegion;
    pathState.clipRegion = r;
    if (r->cursor) {
        r->cursor = Empty(r) ? &r->sentinel : r->sentinel.next;
        r->sentinel.yEnd = INT32_MAX;
        return 1;
    }
    r->mark = r->blocks;
    r->savedBump = r->bump;
    r->savedFree = r->freeBytes;
    r->savedHandedOut = r->handedOut;
    r->sentinel.next = r->sentinel.prev = &r->sentinel;

    regionLeft = PageFixed(pageClipRect.left);
    regionTop = PageFixed(pageClipRect.top);
    regionRight = PageFixed(pageClipRect.right);
    regionBottom = PageFixed(pageClipRect.bottom);

    const Path &clip = pathState.clipPath;
    const bool exterior = (pathState.clipFlags & CF_EXTERIOR) != 0;
    TrapezoidSinkFn sink = clip_AddRegionTrapezoid;
    const TrapezoidSinkFn outerSink = trapezoidSink;
    const int32_t outerPaintMode = paintMode;
    Fixed top = regionTop, bottom = regionBottom;
    if (exterior) {
        exteriorFill = 1;
        /* Without edges the fill records nothing: the exterior is then one
        ** slab from the region's top to its bottom. */
        fillExteriorTopY = fillExteriorStopY = regionTop;
    } else {
        top = vec_ToFixed(clip.minY);
        bottom = vec_ToFixed(clip.maxY);
        if (vec_ToFixed(clip.minX) < regionLeft || top < regionTop || vec_ToFixed(clip.maxX) > regionRight ||
            bottom > regionBottom) {
            sink = clip_AddBoundedTrapezoid;
            trapezoidSink = clip_AddRegionTrapezoid;
        }
    }

    int ok = clip_AddRegionBands(top, bottom, perBand);
    if (ok && (clip.flags & PF_INTERSECTED)) {
        ok = AddIntersectedPieces(clip, sink);
    } else if (ok) {
        paintMode = PM_FILL_ONLY;
        const Path copy = clip;
        ok = fill_FillPath(&copy, (pathState.clipFlags & CF_EVEN_ODD) ? FILL_RULE_EVEN_ODD : FILL_RULE_NONZERO, sink);
        paintMode = outerPaintMode;
        r->sentinel.yEnd = INT32_MAX;
    }
    if (ok && exteriorFill) {
        const Fixed firstEdge = fillExteriorTopY, stop = fillExteriorStopY;
        exteriorFill = 0;
        if (regionTop < firstEdge) ok = SlabAcross(sink, regionTop, firstEdge);
        if (ok && stop < regionBottom) ok = SlabAcross(sink, stop, regionBottom);
    }
    exteriorFill = 0;
    trapezoidSink = outerSink;
    if (!ok) {
        FreeBlocksTo(r, r->mark);
        r->bump = r->savedBump;
        r->freeBytes = r->savedFree;
        r->handedOut = r->savedHandedOut;
        r->sentinel = ClipBand{INT32_MIN, INT32_MIN, nullptr, &r->sentinel, &r->sentinel};
        r->cursor = nullptr;
        return 0;
    }
    SortBands(r);
    r->cursor = Empty(r) ? &r->sentinel : r->sentinel.next;
    r->sentinel.yEnd = INT32_MAX;
    return 1;
}

/* ------------------------------------------------------------------------
** Release, holders and restore
*/
void clip_ReleaseRegion(void) {
    ClipRegion *r = curClipRegion;
    if (!r) {
        pathState.clipRegion = nullptr;
        return;
    }
    if (r->holders <= 1) {
        /* The record stays current, ready for the next build. */
        FreeBlocksTo(r, nullptr);
        ResetRecord(r);
        return;
    }
    r->holders--;
    curClipRegion = nullptr;
    pathState.clipRegion = nullptr;
}

void clip_FreeRegion(void) {
    ClipRegion *r = curClipRegion;
    curClipRegion = nullptr;
    pathState.clipRegion = nullptr;
    if (!r) return;
    if (r->holders > 1) r->holders--; else FreeRecord(r);
}

void clip_HoldRegion(ClipRegion *region) {
    if (region) region->holders++;
}

/*
** PopGS: the saved path state is back in pathState, so its clipRegion field
** names the restored level's region; leaving is the field as the level being
** left had it. A region of the inner level alone is freed; one shared with
** the restored level loses a holder.
*/
void clip_RestoreRegion(ClipRegion *leaving, int clipShared) {
    ClipRegion *cur = curClipRegion;
    ClipRegion *const restored = pathState.clipRegion;
    if (cur && cur->holders <= 1) {
        if (clipShared && !restored) {
            /* The clip did not change: the inner level's region serves the
            ** outer one too. */
            if (cur != leaving) FreeRecord(cur);
            curClipRegion = leaving;
            pathState.clipRegion = leaving;
            return;
        }
        if (cur != restored) {
            FreeRecord(cur);
        } else {
            FreeBlocksTo(cur, nullptr);
            ResetRecord(cur);
        }
        if (leaving && leaving != cur && leaving != restored) {
            if (leaving->holders > 1) leaving->holders--; else FreeRecord(leaving);
        }
    } else if (cur) {
        cur->holders--;
    }
    curClipRegion = restored;
}

/* ------------------------------------------------------------------------
** Walks
*/
ClipBand *clip_BandAt(Fixed y) {
    ClipRegion *r = curClipRegion;
    if (!r || !r->cursor) return nullptr;
    ClipBand *const sentinel = &r->sentinel;
    ClipBand *band = r->cursor;
    if (band == sentinel) band = sentinel->next;
    const Fixed whole = WholeOf(y);
    while (band != sentinel && WholeOf(band->yEnd) < whole) band = band->next;
    if (band == sentinel) return nullptr;
    while (band->prev != sentinel && WholeOf(band->prev->yEnd) >= whole) band = band->prev;
    r->cursor = band;
    return band;
}

int clip_PaintBoxInRegion(Fixed minX, Fixed minY, Fixed maxX, Fixed maxY) {
    ClipRegion *r = curClipRegion;
    if (!r || !r->cursor) return 1;
    ClipBand *const sentinel = &r->sentinel;
    ClipBand *band = sentinel->next;
    while (band != sentinel && band->yEnd < minY) band = band->next;
    for (; band != sentinel && band->yStart < maxY; band = band->next) {
        for (const RegionTrapezoid *t = band->first; t && t->t.boundLeft <= maxX; t = t->next) {
            if (minX < static_cast<int64_t>(t->t.boundRight) + FIXED_ONE && minY < t->yBottom && maxY > t->yTop &&
                !fill_ClipTrapezoid(&t->t, t->yTop, t->yBottom, minX, maxX, minY, maxY))
                return 0;
        }
    }
    return 1;
}
