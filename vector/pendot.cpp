/*
** pendot.cpp: pen dots: the 1-bit mask of a circle of the pen's width,
** mapped through the CTM, stamped at every round cap and round join of a
** wide stroke.
**
** A dot is made once per pen matrix and width: the unit circle as four
** quarter cubics is scaled by the pen, flattened at one pixel, its vertices
** rounded to whole pixels and the convex polygon scan-filled row by row into
** a mask of odd width and height centred on the middle pixel. Masks of 256
** words and more are kept run-coded (when the coder makes them shorter).
** Dots are cached for the job, marked in use while a page's lists may name
** them, and freed by the low-memory reclaim once no list does.
*/
#include <algorithm>
#include <cmath>
#include <cstring>

#include "displaylist.h"
#include "strokeint.h"
#include "vecint.h"

int32_t penDotFlattening = 0;

namespace {

struct PenDotCache {
    PenDot *first, *last;
    PenDot *current;
    int32_t penChanged;
    int32_t ready;
    uint32_t serial;
};
PenDotCache cache{nullptr, nullptr, nullptr, 1, 0, 0};

constexpr uint32_t RAW_WORDS_LIMIT = 256;
constexpr uint32_t LARGE_DOT_WORDS = 1400;

/* The collected polygon of the circle's flattening, 16.16. */
struct DotPolygon {
    FixedVec *points;
    uint32_t count, capacity;
    int32_t failed;
};
DotPolygon polygon{nullptr, 0, 0, 0};

uint32_t MaskWords(const PenDot *dot) { return dot->height * ((dot->width + 31u) / 32u); }

void Use(PenDot *dot) {
    dot->inUse = 1;
    dot->pageSerial = cache.serial;
    cache.current = dot;
    cache.ready = 1;
    if (MaskWords(dot) > LARGE_DOT_WORDS) largePenDot = 1;
}

void Refuse() {
    pageMemFailed = 1;
    cache.ready = 0;
}

void CollectDotPoint() {
    DotPolygon &p = polygon;
    if (p.failed) return;
    if (p.count == p.capacity) {
        const uint32_t capacity = p.capacity ? p.capacity * 2 : 64;
        FixedVec *grown = static_cast<FixedVec *>(mem_Alloc(capacity * sizeof(FixedVec)));
        if (!grown) {
            p.failed = 1;
            return;
        }
        if (p.points) {
            std::memcpy(grown, p.points, p.count * sizeof(FixedVec));
            mem_Free(p.points);
        }
        p.points = grown;
        p.capacity = capacity;
    }
    p.points[p.count++] = {walkPoints.curX, walkPoints.curY};
}

/* Scan-fills the convex polygon (whole-pixel vertices about the centre)
** into the mask: in each row the bits from the left to the right edge, both
** ends included. Each edge is walked once over the rows it spans, widening
** those rows' ends, and each row's span is then set a word at a time, so
** the work is the edges' row spans plus the mask's words, not rows times
** edges. Returns 0 when the row table cannot be had. */
int FillConvexPolygonMask(const int32_t *xs, const int32_t *ys, uint32_t n, uint32_t *mask, uint32_t width,
                          uint32_t height) {
    int32_t *ends = static_cast<int32_t *>(mem_Alloc(static_cast<uint32_t>(height * 2 * sizeof(int32_t))));
    if (!ends) return 0;
    int32_t *los = ends, *his = ends + height;
    std::fill(los, los + height, INT32_MAX);
    std::fill(his, his + height, INT32_MIN);
    const uint32_t rowWords = (width + 31) / 32;
    const int32_t cx = static_cast<int32_t>(width / 2), cy = static_cast<int32_t>(height / 2);
    const int64_t top = -cy, bottom = static_cast<int64_t>(height) - 1 - cy;
    for (uint32_t i = 0; i < n; i++) {
        const int64_t ax = xs[i], ay = ys[i], bx = xs[(i + 1) % n], by = ys[(i + 1) % n];
        const int64_t y0 = std::max(std::min(ay, by), top), y1 = std::min(std::max(ay, by), bottom);
        for (int64_t y = y0; y <= y1; y++) {
            int64_t lo, hi;
            if (ay == by) {
                lo = std::min(ax, bx);
                hi = std::max(ax, bx);
            } else {
                const double x = ax + static_cast<double>(bx - ax) * (y - ay) / static_cast<double>(by - ay);
                lo = hi = static_cast<int64_t>(x < 0 ? std::ceil(x - 0.5) : std::floor(x + 0.5));
            }
            const size_t r = static_cast<size_t>(y + cy);
            los[r] = static_cast<int32_t>(std::min<int64_t>(los[r], lo));
            his[r] = static_cast<int32_t>(std::max<int64_t>(his[r], hi));
        }
    }
    for (uint32_t r = 0; r < height; r++) {
        if (los[r] > his[r]) continue;
        const int64_t c0 = std::clamp<int64_t>(static_cast<int64_t>(los[r]) + cx, 0, width - 1);
        const int64_t c1 = std::clamp<int64_t>(static_cast<int64_t>(his[r]) + cx, 0, width - 1);
        uint32_t *row = mask + static_cast<size_t>(r) * rowWords;
        const int64_t w0 = c0 >> 5, w1 = c1 >> 5;
        const uint32_t first = 0xFFFFFFFFu >> (c0 & 31), last = 0xFFFFFFFFu << (31 - (c1 & 31));
        if (w0 == w1) {
            row[w0] |= first & last;
            continue;
        }
        row[w0] |= first;
        std::fill(row + w0 + 1, row + w1, 0xFFFFFFFFu);
        row[w1] |= last;
    }
    mem_Free(ends);
    return 1;
}

/* The collected polygon made into a mask and a cached dot. */
void RasterizePenDot(const StrokeState &s) {
    DotPolygon &p = polygon;
    uint32_t n = p.count;
    if (n > 1 && p.points[n - 1].x == p.points[0].x && p.points[n - 1].y == p.points[0].y) n--;
    int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (uint32_t i = 0; i < n; i++) {
        minX = std::min<int64_t>(minX, p.points[i].x);
        maxX = std::max<int64_t>(maxX, p.points[i].x);
        minY = std::min<int64_t>(minY, p.points[i].y);
        maxY = std::max<int64_t>(maxY, p.points[i].y);
    }
    const int64_t hw = std::max(-minX, maxX), hh = std::max(-minY, maxY);
    if (hw <= 0xFFFF && hh <= 0xFFFF) {
        cache.ready = 0;  /* the dot lies within a pixel of its centre */
        return;
    }
    const int64_t width = 2 * ((hw + 0x8000) >> 16) + 1, height = 2 * ((hh + 0x8000) >> 16) + 1;
    const int64_t rowWords = (width + 31) / 32, words = height * rowWords, bytes = words * 4;
    if (width > 0xFFFF || height > 0xFFFF || bytes + static_cast<int64_t>(sizeof(PenDot)) > memBudget ||
        bytes > static_cast<int64_t>(MEM_MAX_REQUEST / 2)) {
        Refuse();
        return;
    }
    if (words > LARGE_DOT_WORDS) largePenDot = 1;
    int32_t *xs = static_cast<int32_t *>(mem_Alloc(static_cast<uint32_t>(n * 2 * sizeof(int32_t))));
    uint32_t *mask = static_cast<uint32_t *>(mem_Alloc(static_cast<uint32_t>(bytes)));
    uint8_t *stream = nullptr;
    PenDot *dot = nullptr;
    int32_t *ys = xs ? xs + n : nullptr;
    if (xs && mask) {
        for (uint32_t i = 0; i < n; i++) {
            xs[i] = static_cast<int32_t>((static_cast<int64_t>(p.points[i].x) + 0x8000) >> 16);
            ys[i] = static_cast<int32_t>((static_cast<int64_t>(p.points[i].y) + 0x8000) >> 16);
        }
        std::memset(mask, 0, static_cast<size_t>(bytes));
    }
    if (xs && mask &&
        FillConvexPolygonMask(xs, ys, n, mask, static_cast<uint32_t>(width), static_cast<uint32_t>(height))) {
        uint32_t keep = static_cast<uint32_t>(bytes), coded = 0;
        const uint8_t *source = reinterpret_cast<const uint8_t *>(mask);
        if (words >= RAW_WORDS_LIMIT) {
            stream = static_cast<uint8_t *>(mem_Alloc(static_cast<uint32_t>(bytes)));
            uint32_t length = 0;
            /* A mask the coder cannot shorten is kept raw. */
            if (stream && scm_EncodeBitmapRuns(static_cast<uint32_t>(width), static_cast<uint32_t>(height), mask,
                                               stream, static_cast<uint32_t>(bytes), &length) &&
                length > 0 && length < bytes) {
                keep = length;
                coded = 1;
                source = stream;
            }
        }
        dot = static_cast<PenDot *>(mem_Alloc(static_cast<uint32_t>(sizeof(PenDot) + keep)));
        if (dot) {
            std::memcpy(dot->mask(), source, keep);
            dot->m11 = s.penMatrix[0];
            dot->m12 = s.penMatrix[1];
            dot->m21 = s.penMatrix[2];
            dot->m22 = s.penMatrix[3];
            dot->penWidth = s.width;
            dot->width = static_cast<uint16_t>(width);
            dot->height = static_cast<uint16_t>(height);
            dot->runCoded = static_cast<int32_t>(coded);
            dot->maskBytes = keep;
            dot->next = nullptr;
            dot->prev = cache.last;
            if (cache.last) cache.last->next = dot;
            else cache.first = dot;
            cache.last = dot;
            Use(dot);
        }
    }
    if (!dot) Refuse();
    if (stream) mem_Free(stream);
    if (mask) mem_Free(mask);
    if (xs) mem_Free(xs);
}

}  // namespace

void vec_MarkPenChanged(void) { cache.penChanged = 1; }

void vec_GetPenDot(void) {
    const StrokeState &s = strokeState;
    cache.penChanged = 0;
    for (PenDot *d = cache.first; d; d = d->next) {
        if (d->m11 == s.penMatrix[0] && d->m12 == s.penMatrix[1] && d->m21 == s.penMatrix[2] &&
            d->m22 == s.penMatrix[3] && d->penWidth == s.width) {
            Use(d);
            return;
        }
    }
    cache.current = nullptr;
    cache.ready = 0;
    /* The unit circle as four quarter cubics, scaled by the pen. */
    static const int32_t circle[13][2] = {
        {32768, 0},      {32768, -18088},  {18088, -32768}, {0, -32768},     {-18088, -32768},
        {-32768, -18088}, {-32768, 0},     {-32768, 18088}, {-18088, 32768}, {0, 32768},
        {18088, 32768},  {32768, 18088},   {32768, 0}};
    double t[4];
    for (int i = 0; i < 4; i++) t[i] = static_cast<double>(s.penMatrix[i]) * s.width;
    Fixed px[13], py[13];
    for (int i = 0; i < 13; i++) {
        const double x = circle[i][0], y = circle[i][1];
        px[i] = vec_ToFixed((t[0] * x + t[2] * y) / 65536.0 / 65536.0);
        py[i] = vec_ToFixed((t[1] * x + t[3] * y) / 65536.0 / 65536.0);
    }
    const CurveRegisters savedCurve = curveRegs;
    const WalkPoints savedWalk = walkPoints;
    const float savedTolerance = flattenTolerance;
    penDotFlattening = 1;
    polygon = DotPolygon{nullptr, 0, 0, 0};
    walkPoints.curX = px[0];
    walkPoints.curY = py[0];
    CollectDotPoint();
    for (int k = 0; k < 4; k++) {
        const int b = 3 * k;
        curveRegs = CurveRegisters{px[b], py[b], px[b + 1], py[b + 1], px[b + 2], py[b + 2], px[b + 3], py[b + 3]};
        vec_FlattenBezier(CollectDotPoint);
    }
    penDotFlattening = 0;
    curveRegs = savedCurve;
    walkPoints = savedWalk;
    flattenTolerance = savedTolerance;
    if (polygon.failed) Refuse();
    else RasterizePenDot(s);
    if (polygon.points) mem_Free(polygon.points);
    polygon = DotPolygon{nullptr, 0, 0, 0};
}

void vec_StampPenDot(Fixed x, Fixed y) {
    if (cache.penChanged) vec_GetPenDot();
    PenDot *dot = cache.current;
    if (!cache.ready || !dot) return;
    dot->inUse = 1;
    const int64_t hw = static_cast<int64_t>(dot->width) << 15, hh = static_cast<int64_t>(dot->height) << 15;
    const Fixed x0 = xl_Saturate32(x - hw + 0x8000), y0 = xl_Saturate32(y - hh + 0x8000);
    const Fixed x1 = xl_Saturate32(x + hw), y1 = xl_Saturate32(y + hh);
    emitMode = EMIT_PEN_DOT;
    int ok;
    if (strokeRecording) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(dot);
        const uint32_t words[7] = {0x05000000u,
                                   static_cast<uint32_t>(x0), static_cast<uint32_t>(y0),
                                   static_cast<uint32_t>(x1), static_cast<uint32_t>(y1),
                                   static_cast<uint32_t>(a), static_cast<uint32_t>(static_cast<uint64_t>(a) >> 32)};
        ok = vec_RecordStroke(words, 7);
    } else {
        ok = vec_Recorded([&] { scm_EmitBitmap(x0, y0, x1, y1, dot); });
    }
    emitMode = EMIT_FILL;
    if (!ok) strokeState.failed = 1;
}

void vec_ForgetPenDots(void) { cache = PenDotCache{nullptr, nullptr, nullptr, 1, 0, 0}; }

void vec_ResetPenDotSerial(void) { cache.serial = 0; }
void vec_AdvancePenDotSerial(void) { cache.serial++; }

void vec_ClearPenDotUse(void) {
    for (PenDot *d = cache.first; d; d = d->next) d->inUse = 0;
}

void vec_FreeIdlePenDots(void) {
    PenDot *d = cache.first;
    while (d) {
        PenDot *next = d->next;
        if (!d->inUse) {
            if (d->prev) d->prev->next = d->next;
            else cache.first = d->next;
            if (d->next) d->next->prev = d->prev;
            else cache.last = d->prev;
            if (d == cache.current) {
                cache.current = nullptr;
                cache.ready = 0;
                cache.penChanged = 1;
            }
            mem_Free(d);
        }
        d = next;
    }
}

/* Test seams: the current dot and the cache's length. */
const PenDot *vec_CurrentPenDot(void) { return cache.ready ? cache.current : nullptr; }
int vec_PenDotCount(void) {
    int n = 0;
    for (const PenDot *d = cache.first; d; d = d->next) n++;
    return n;
}
