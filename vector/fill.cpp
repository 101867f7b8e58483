/*
** fill.cpp: the scan-conversion fill: a path becomes trapezoids under the
** nonzero or even-odd rule.
**
** Algorithm: polygon edges are built from the path (curves flattened,
** horizontal edges dropped), sorted by top y, top x and slope, and swept
** from top to bottom with an active edge list kept in x order. The rows
** where an edge starts or ends (vertex rows) cut the sweep into slabs; each
** slab emits, for every span that the winding rule puts inside, one
** trapezoid bounded by the span's two edges. A shape of exactly two edges
** with one y range is one trapezoid without the sweep.
**
** Edges that cross inside a slab are handled in one of two ways. Where the
** only edges out of order at the slab's bottom are ones that share an end
** (rounding near a common vertex), the slab is cut at that row as a whole,
** so fills without crossings keep the same trapezoids. Where edges really
** cross, the slab is swept event by event (a Bentley-Ottmann sweep): the
** crossings of neighbouring edges wait in a heap by y, each swaps its two
** edges in the list and updates the winding between them, and only the
** spans that the two edges bound, or that the swap splits or joins, are cut
** there; every other span runs on to the slab's bottom. A tree of flags over
** the list's positions finds the edges that bound the span around a swap.
**
** Each vertex row costs time linear in the active edges (the edges that
** start there are merged into the list in one pass, the spans are emitted
** in one walk); each crossing costs a logarithm of them.
**
** Every fill keeps its whole state in a context of its own, so a fill may
** run inside another (a sink that fills again) without disturbing it.
*/
#include <algorithm>

#include "displaylist.h"
#include "job.h"
#include "path.h"
#include "vecint.h"

int32_t exteriorFill = 0;
int32_t fillExteriorTopY = 0, fillExteriorStopY = 0;

namespace {

constexpr int EDGE_BLOCK_EDGES = 100;

struct FillEdge {
    FillEdge *next, *prev;   /* the active list */
    Fixed slope;             /* dx/dy */
    Fixed topX, topY, bottomX, bottomY;
    Fixed curX;              /* x at the slab's top */
    Fixed nextX;             /* x at the slab's bottom */
    int16_t direction;       /* +1 drawn downward, -1 upward */
    /* The crossing sweep's fields, set for a slab where edges cross. */
    int16_t wind;            /* the winding sum just right of the edge */
    uint8_t bound;           /* BOUND_NONE, BOUND_LEFT or BOUND_RIGHT of a span */
    Fixed pieceTop, pieceX;  /* where the open piece of its span starts, and x there */
    int32_t slot;            /* position in the active list */
};

constexpr uint8_t BOUND_NONE = 0, BOUND_LEFT = 1, BOUND_RIGHT = 2;

struct EdgeBlock {
    EdgeBlock *link;
    FillEdge edges[EDGE_BLOCK_EDGES];
};

/* An open piece of the exterior's outer part on one side: where it starts
** and the x there of the edge that bounds it. */
struct OuterPiece {
    Fixed top, x;
};
constexpr int OUTER_LEFT = 0, OUTER_RIGHT = 1;

struct FillContext {
    EdgeBlock *firstBlock, *lastBlock;
    int32_t usedInLast;
    int32_t edgeCount;
    int32_t edgeFailed;
    FillEdge **sorted;
    FillEdge active;         /* sentinel of the circular active list */
    /* The crossing sweep: the edges by position in the list; a heap of the
    ** crossings of neighbours, each key the row in its high half (made
    ** unsigned) and the left one's position in its low half, with where in
    ** the heap each position's crossing is (-1: none); a tree of flags over
    ** the positions (leaves from treeLeaves on) marking the edges that bound
    ** a span. Sized for the largest active list swept so; none until then. */
    FillEdge **bySlot;
    uint64_t *heap;
    int32_t *heapAt;
    int32_t heapCount;
    uint8_t *marks;
    int32_t capacity, treeLeaves;
    int32_t rule;
    TrapezoidSinkFn sink;
    Fixed slabTop, slabBottom;
    OuterPiece outer[2];     /* the exterior's open pieces left of the first edge, right of the last */
};

FillContext *curFill = nullptr;

/* dx / dy in 16.16 for 64-bit operands (dy > 0). */
Fixed DivFix(int64_t dx, int64_t dy) {
    while (dx > INT32_MAX || dx < -INT32_MAX || dy > INT32_MAX) {
        dx /= 4;
        dy /= 4;
    }
    return dy == 0 ? (dx < 0 ? INT32_MIN : INT32_MAX) : xl_FixDiv(static_cast<Fixed>(dx), static_cast<Fixed>(dy));
}

/* A block of the fill's own; when the pool refuses, every band of the page
** is rendered early and the request tried once more. */
void *AllocFillBytes(uint32_t size) {
    void *block = mem_Alloc(size);
    if (!block && pageBandCount > 0) {
        scm_FlattenBands(0, pageBandCount - 1);
        block = mem_Alloc(size);
    }
    return block;
}

int NewEdgeBlock(FillContext *f) {
    EdgeBlock *block = static_cast<EdgeBlock *>(AllocFillBytes(sizeof(EdgeBlock)));
    if (!block) return 0;
    block->link = nullptr;
    if (f->lastBlock) f->lastBlock->link = block; else f->firstBlock = block;
    f->lastBlock = block;
    f->usedInLast = 0;
    return 1;
}

void FreeCrossingStore(FillContext *f) {
    mem_Free(f->bySlot);
    mem_Free(f->heap);
    mem_Free(f->heapAt);
    mem_Free(f->marks);
    f->bySlot = nullptr;
    f->heap = nullptr;
    f->heapAt = nullptr;
    f->marks = nullptr;
    f->capacity = 0;
}

void FreeContext(FillContext *f) {
    for (EdgeBlock *b = f->firstBlock; b;) {
        EdgeBlock *next = b->link;
        mem_Free(b);
        b = next;
    }
    mem_Free(f->sorted);
    FreeCrossingStore(f);
    f->firstBlock = f->lastBlock = nullptr;
    f->sorted = nullptr;
}

/* ------------------------------------------------------------------------
** Edges of a path
*/
void AddEdgeFrom(Fixed x0, Fixed y0, Fixed x1, Fixed y1) {
    walkPoints.prevX = x0;
    walkPoints.prevY = y0;
    walkPoints.curX = x1;
    walkPoints.curY = y1;
    fill_AddEdge();
}

bool IsCurrentPath(const Path *p) {
    const Path &cur = pathState.curPath;
    return p == &cur || (p->pointCount && cur.pointCount && p->firstChunk == cur.firstChunk);
}

/*
** Builds the edges of a path. A path that leaves the guard square is range
** clipped first: curPath in place (and then walked as it stands after the
** rebuild, never through a header copy of the old chain), any other path
** into a temporary copy. *walked gets the path whose points were used.
*/
int BuildEdges(const Path *given, Path *temp, const Path **walked) {
    *walked = given;
    if (IsCurrentPath(given)) {
        Path &cur = pathState.curPath;
        if (vec_BoxLeavesRange(&cur) && !(cur.flags & PF_RECTANGLE) && !vec_ClipPathToRange()) return 0;
        *walked = &cur;
        if (cur.pointCount < 2) return 1;
    } else if (given->pointCount && vec_BoxLeavesRange(given)) {
        if (!vec_RangeClipInto(given, temp)) return 0;
        *walked = temp;
    }

    PathCursor cursor;
    vec_StartCursor(&cursor, *walked);
    bool havePrevious = false, subpathOpen = false;
    Fixed px = 0, py = 0, sx = 0, sy = 0;
    auto usable = [](const PathPoint *pt) { return vec_InFixedRange(pt->x) && vec_InFixedRange(pt->y); };
    for (const PathPoint *pt = vec_NextPoint(&cursor); pt; pt = vec_NextPoint(&cursor)) {
        if (pt->type == PT_CURVE || pt->type == PT_ARC) {
            const PathPoint *c2 = vec_NextPoint(&cursor);
            const PathPoint *c3 = c2 ? vec_NextPoint(&cursor) : nullptr;
            if (!c3 || !usable(pt) || !usable(c2) || !usable(c3)) continue;
            const Fixed ex = vec_ToFixed(c3->x), ey = vec_ToFixed(c3->y);
            if (!havePrevious) {
                px = sx = ex, py = sy = ey;
                havePrevious = subpathOpen = true;
                continue;
            }
            curveRegs = CurveRegisters{px, py, vec_ToFixed(pt->x), vec_ToFixed(pt->y), vec_ToFixed(c2->x),
                                       vec_ToFixed(c2->y), ex, ey};
            walkPoints.prevX = px;
            walkPoints.prevY = py;
            vec_FlattenBezier(fill_AddEdge);
            px = ex, py = ey;
            continue;
        }
        if (!usable(pt)) continue;
        const Fixed x = vec_ToFixed(pt->x), y = vec_ToFixed(pt->y);
        if (pt->type == PT_MOVE || !havePrevious) {
            if (subpathOpen) AddEdgeFrom(px, py, sx, sy);
            sx = x, sy = y;
            subpathOpen = true;
        } else if (pt->type == PT_CLOSE) {
            AddEdgeFrom(px, py, x, y);
            subpathOpen = false;
        } else {
            AddEdgeFrom(px, py, x, y);
        }
        px = x, py = y;
        havePrevious = true;
    }
    if (subpathOpen) AddEdgeFrom(px, py, sx, sy);
    return 1;
}

/* ------------------------------------------------------------------------
** The sweep
*/
Fixed XAt(const FillEdge *e, Fixed y) {
    if (y >= e->bottomY) return e->bottomX;
    return xl_Saturate32(static_cast<int64_t>(e->topX) + xl_FixMulWide(static_cast<int64_t>(y) - e->topY, e->slope));
}

void Unlink(FillEdge *e) {
    e->prev->next = e->next;
    e->next->prev = e->prev;
}

void LinkBefore(FillEdge *e, FillEdge *at) {
    e->next = at;
    e->prev = at->prev;
    at->prev->next = e;
    at->prev = e;
}

bool Before(const FillEdge *a, const FillEdge *b) {
    return a->curX < b->curX || (a->curX == b->curX && a->slope < b->slope);
}

/*
** The edges that start at the sweep's row, in their sorted order (top x,
** then slope: the active list's own order), merged into the active list in
** one pass. Each goes after every active edge that is not after it, where
** inserting them one at a time from the list's head would put it.
*/
void InsertStarting(FillContext *f, FillEdge *const *edges, int32_t count) {
    FillEdge *at = f->active.next;
    for (int32_t i = 0; i < count; i++) {
        FillEdge *e = edges[i];
        e->curX = e->topX;
        while (at != &f->active && !Before(e, at)) at = at->next;
        LinkBefore(e, at);
    }
}

Fixed WholeOf(Fixed v) { return fill_WholePixel(v); }

/*
** One trapezoid from yT to yB between a left edge (x lt at the top, lb at
** the bottom, slope sl) and a right edge. Where the right edge lies left of
** the left one at the bottom (their crossing, rounded) the two meet in the
** middle there, and likewise at the top; the slopes then run from top to
** bottom.
*/
int EmitPiece(Fixed yT, Fixed yB, Fixed lt, Fixed rt, Fixed lb, Fixed rb, Fixed sl, Fixed sr, TrapezoidSinkFn sink) {
    Trapezoid t{lt, rt, lb, rb, sl, sr, 0, 0};
    const int64_t h = static_cast<int64_t>(yB) - yT;
    if (t.xRightTop < t.xLeftTop) {
        t.xLeftTop = t.xRightTop = xl_Saturate32((static_cast<int64_t>(t.xLeftTop) + t.xRightTop) / 2);
        t.slopeLeft = DivFix(static_cast<int64_t>(t.xLeftBottom) - t.xLeftTop, h);
        t.slopeRight = DivFix(static_cast<int64_t>(t.xRightBottom) - t.xRightTop, h);
    }
    if (t.xRightBottom < t.xLeftBottom) {
        /* The span's edges cross at the slab's bottom (rounding): meet in
        ** the middle. */
        const Fixed mid = xl_Saturate32((static_cast<int64_t>(t.xLeftBottom) + t.xRightBottom) / 2);
        t.xLeftBottom = t.xRightBottom = mid;
        t.slopeLeft = DivFix(static_cast<int64_t>(mid) - t.xLeftTop, h);
        t.slopeRight = DivFix(static_cast<int64_t>(mid) - t.xRightTop, h);
    }
    t.boundLeft = WholeOf(std::min(t.xLeftTop, t.xLeftBottom));
    t.boundRight = WholeOf(std::max(t.xRightTop, t.xRightBottom));
    return sink(yT, yB, &t);
}

int EmitSpan(const FillEdge *l, const FillEdge *r, Fixed yT, Fixed yB, TrapezoidSinkFn sink) {
    return EmitPiece(yT, yB, l->curX, r->curX, l->nextX, r->nextX, l->slope, r->slope, sink);
}

/* The part of the plane left of the first edge (OUTER_LEFT) or right of
** the last one (OUTER_RIGHT), that edge given at its top and bottom x, for
** the exterior form. */
int EmitOuterPart(int side, const FillEdge *e, Fixed xTop, Fixed xBottom, Fixed yT, Fixed yB, TrapezoidSinkFn sink) {
    Trapezoid t = side == OUTER_LEFT
        ? Trapezoid{INT32_MIN, xTop, INT32_MIN, xBottom, 0, e->slope, INT32_MIN, WholeOf(std::max(xTop, xBottom))}
        : Trapezoid{xTop, INT32_MAX, xBottom, INT32_MAX, e->slope, 0, WholeOf(std::min(xTop, xBottom)), 0x7FFF0000};
    return sink(yT, yB, &t);
}

int EmitOuterParts(FillContext *f, Fixed yT, Fixed yB, TrapezoidSinkFn sink) {
    if (f->active.next == &f->active) {
        Trapezoid t{INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 0, 0, INT32_MIN, 0x7FFF0000};
        return sink(yT, yB, &t);
    }
    const FillEdge *first = f->active.next, *last = f->active.prev;
    return EmitOuterPart(OUTER_LEFT, first, first->curX, first->nextX, yT, yB, sink) &&
           EmitOuterPart(OUTER_RIGHT, last, last->curX, last->nextX, yT, yB, sink);
}

/* Two edges that share an end point: out of order near it only by rounding. */
bool ShareAnEnd(const FillEdge *a, const FillEdge *b) {
    auto same = [](Fixed x0, Fixed y0, Fixed x1, Fixed y1) { return x0 == x1 && y0 == y1; };
    return same(a->bottomX, a->bottomY, b->bottomX, b->bottomY) || same(a->topX, a->topY, b->topX, b->topY) ||
           same(a->topX, a->topY, b->bottomX, b->bottomY) || same(a->bottomX, a->bottomY, b->topX, b->topY);
}

/*
** x at the slab's bottom for every active edge, cutting the slab at the
** crossings of neighbouring edges that share an end, in one walk of the
** list: an edge that ends left of its left neighbour crosses it inside the
** slab, and the slab is cut there. Only the neighbour's x at the new bottom
** is needed to go on; the edges passed before the last cut take theirs at
** the end. Returns the slab's bottom; at the first pair out of order that
** shares no end (two edges that really cross) it sets *crossing (the caller
** then sweeps the whole slab).
*/
Fixed FindCrossings(FillContext *f, Fixed yT, Fixed yB, bool *crossing) {
    FillEdge *const end = &f->active;
    FillEdge *lastCut = end->next;
    *crossing = false;
    for (FillEdge *e = end->next; e != end; e = e->next) {
        Fixed xb = XAt(e, yB);
        const FillEdge *p = e->prev;
        if (p != end && e->curX >= p->curX && xb < p->nextX) {
            if (e->curX == p->curX && e->slope == p->slope) {
                xb = p->nextX;
            } else if (!ShareAnEnd(e, p)) {
                *crossing = true;
                return yB;
            } else {
                const double u = static_cast<double>(e->curX) - p->curX;
                const double w = static_cast<double>(xb) - p->nextX;
                int64_t m = yT + static_cast<int64_t>(u / (u - w) * (static_cast<double>(yB) - yT) + 0.5);
                if (m < static_cast<int64_t>(yT) + 16) m = static_cast<int64_t>(yT) + 16;
                if (m < yB) {
                    yB = static_cast<Fixed>(m);
                    lastCut = e;
                    xb = XAt(e, yB);
                }
            }
        }
        e->nextX = xb;
    }
    for (FillEdge *q = end->next; q != lastCut; q = q->next) q->nextX = XAt(q, yB);
    return yB;
}

bool Inside(int16_t w, int32_t rule) { return ((static_cast<int32_t>(w) & rule) != 0) != (exteriorFill != 0); }

int EmitSpans(FillContext *f, int32_t rule, Fixed yT, Fixed yB, TrapezoidSinkFn sink) {
    FillEdge *const end = &f->active;
    FillEdge *e = end->next;
    int16_t winding = 0;
    const bool exterior = exteriorFill != 0;
    if (exterior && e != end) {
        winding = e->direction;
        e = e->next;
    }
    const FillEdge *left = exterior && end->next != end && Inside(winding, rule) ? end->next : nullptr;
    for (; e != end; e = e->next) {
        const bool before = Inside(winding, rule);
        winding = static_cast<int16_t>(winding + e->direction);
        const bool after = Inside(winding, rule);
        if (!before && after) {
            left = e;
        } else if (before && !after && left) {
            if (!EmitSpan(left, e, yT, yB, sink)) return 0;
            left = nullptr;
        }
    }
    return exterior ? EmitOuterParts(f, yT, yB, sink) : 1;
}

/* ------------------------------------------------------------------------
** The crossing sweep of one slab
*/

/* x of an edge at a row of the slab being swept: the values the slab's
** top and bottom were given there, exact x between. */
Fixed SlabX(const FillContext *f, const FillEdge *e, Fixed y) {
    if (y <= f->slabTop) return e->curX;
    if (y >= f->slabBottom) return e->nextX;
    return XAt(e, y);
}

uint8_t BoundOf(bool before, bool after) { return before == after ? BOUND_NONE : after ? BOUND_LEFT : BOUND_RIGHT; }

/* The positions the crossing sweep gives count edges: the least power of
** two of at least 64 that holds them; 0 past 2^27. */
int32_t LeavesFor(int32_t count) {
    int32_t leaves = 64;
    while (leaves < count) {
        if (leaves > (1 << 26)) return 0;
        leaves *= 2;
    }
    return leaves;
}

/* Makes the crossing sweep's store hold count edges (LeavesFor positions);
** 0 when the pool refuses it. */
int EnsureCapacity(FillContext *f, int32_t count) {
    if (count <= f->capacity) return 1;
    FreeCrossingStore(f);
    const int32_t leaves = LeavesFor(count);
    if (!leaves) return 0;
    const uint32_t n = static_cast<uint32_t>(leaves);
    f->bySlot = static_cast<FillEdge **>(AllocFillBytes(n * sizeof(FillEdge *)));
    f->heap = f->bySlot ? static_cast<uint64_t *>(AllocFillBytes(n * sizeof(uint64_t))) : nullptr;
    f->heapAt = f->heap ? static_cast<int32_t *>(AllocFillBytes(n * sizeof(int32_t))) : nullptr;
    f->marks = f->heapAt ? static_cast<uint8_t *>(AllocFillBytes(2 * n)) : nullptr;
    if (!f->marks) return 0;
    f->capacity = leaves;
    return 1;
}

/* The flag tree: a node is set when a leaf below it marks an edge that
** bounds a span. */
void SetMark(FillContext *f, int32_t slot, bool on) {
    uint8_t *const m = f->marks;
    int32_t node = f->treeLeaves + slot;
    if (m[node] == on) return;
    m[node] = on;
    for (node >>= 1; node >= 1; node >>= 1) {
        const uint8_t v = m[2 * node] | m[2 * node + 1];
        if (m[node] == v) break;
        m[node] = v;
    }
}

/* The marked slot nearest left of gap g (slots below g), or -1. */
int32_t MarkedLeftOf(const FillContext *f, int32_t g) {
    const uint8_t *const m = f->marks;
    const int32_t leaves = f->treeLeaves;
    if (g <= 0) return -1;
    int32_t node = leaves + g - 1;
    if (!m[node]) {
        for (;;) {
            if (node <= 1) return -1;
            if ((node & 1) && m[node - 1]) {
                node--;
                break;
            }
            node >>= 1;
        }
        while (node < leaves) node = m[2 * node + 1] ? 2 * node + 1 : 2 * node;
    }
    return node - leaves;
}

/* The marked slot nearest right of gap g (slots from g on), or -1. */
int32_t MarkedRightOf(const FillContext *f, int32_t g) {
    const uint8_t *const m = f->marks;
    const int32_t leaves = f->treeLeaves;
    if (g >= leaves) return -1;
    int32_t node = leaves + g;
    if (!m[node]) {
        for (;;) {
            if (node <= 1) return -1;
            if (!(node & 1) && m[node + 1]) {
                node++;
                break;
            }
            node >>= 1;
        }
        while (node < leaves) node = m[2 * node] ? 2 * node : 2 * node + 1;
    }
    return node - leaves;
}

/* The heap of pending crossings, smallest key first (a binary heap; heapAt
** follows each entry as it moves). */
int32_t PositionOf(uint64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key)); }
Fixed RowOf(uint64_t key) { return static_cast<Fixed>(static_cast<uint32_t>(key >> 32) ^ 0x80000000u); }

void HeapPlace(FillContext *f, uint64_t key, int32_t at) {
    f->heap[at] = key;
    f->heapAt[PositionOf(key)] = at;
}

void HeapUp(FillContext *f, int32_t at) {
    const uint64_t key = f->heap[at];
    while (at > 0 && key < f->heap[(at - 1) / 2]) {
        HeapPlace(f, f->heap[(at - 1) / 2], at);
        at = (at - 1) / 2;
    }
    HeapPlace(f, key, at);
}

void HeapDown(FillContext *f, int32_t at) {
    const uint64_t key = f->heap[at];
    for (;;) {
        int32_t child = 2 * at + 1;
        if (child >= f->heapCount) break;
        if (child + 1 < f->heapCount && f->heap[child + 1] < f->heap[child]) child++;
        if (!(f->heap[child] < key)) break;
        HeapPlace(f, f->heap[child], at);
        at = child;
    }
    HeapPlace(f, key, at);
}

void HeapRemove(FillContext *f, int32_t position) {
    const int32_t at = f->heapAt[position];
    if (at < 0) return;
    f->heapAt[position] = -1;
    if (at == --f->heapCount) return;
    const uint64_t moved = f->heap[f->heapCount];
    HeapPlace(f, moved, at);
    HeapUp(f, at);
    HeapDown(f, f->heapAt[PositionOf(moved)]);
}

/* Gives the crossing at a position its key, adding it when it waits for
** none yet. */
void HeapSet(FillContext *f, uint64_t key) {
    const int32_t position = PositionOf(key);
    const int32_t at = f->heapAt[position];
    if (at < 0) {
        HeapPlace(f, key, f->heapCount);
        HeapUp(f, f->heapCount++);
        return;
    }
    const uint64_t old = f->heap[at];
    f->heap[at] = key;
    if (key < old) HeapUp(f, at); else HeapDown(f, at);
}

/*
** Schedules the crossing of the neighbours at slots g and g + 1, the two
** seen from row y0 on: they cross inside the slab when the right one ends
** left of the left one at the slab's bottom. The crossing row is where the
** straight line between their x at y0 and at the bottom meets, within the
** slab; crossings of one row go left to right.
*/
void Schedule(FillContext *f, int32_t g, Fixed y0) {
    const FillEdge *a = f->bySlot[g];
    const FillEdge *b = a->next;
    if (b == &f->active || b->nextX >= a->nextX) {
        HeapRemove(f, g);
        return;
    }
    const double u = static_cast<double>(SlabX(f, b, y0)) - SlabX(f, a, y0);
    const double w = static_cast<double>(b->nextX) - a->nextX;
    const double span = static_cast<double>(f->slabBottom) - y0;
    double m = u <= 0 ? y0 : y0 + u / (u - w) * span + 0.5;
    if (!(m >= y0)) m = y0;
    if (m > f->slabBottom) m = f->slabBottom;
    const uint32_t row = static_cast<uint32_t>(static_cast<Fixed>(m)) ^ 0x80000000u;
    HeapSet(f, static_cast<uint64_t>(row) << 32 | static_cast<uint32_t>(g));
}

struct Span {
    FillEdge *left, *right;
};

/* The span that holds gap g (between slots g - 1 and g), when both its
** edges exist. */
bool SpanAround(const FillContext *f, int32_t g, Span *s) {
    const int32_t l = MarkedLeftOf(f, g), r = MarkedRightOf(f, g);
    if (l < 0 || r < 0) return false;
    *s = Span{f->bySlot[l], f->bySlot[r]};
    return true;
}

/* The distinct spans that hold the inside ones of gaps g .. g + 2. */
int32_t SpansAround(const FillContext *f, int32_t g, const bool inside[3], Span out[3]) {
    int32_t n = 0;
    for (int32_t k = 0; k < 3; k++) {
        Span s;
        if (!inside[k] || !SpanAround(f, g + k, &s)) continue;
        if (n > 0 && out[n - 1].left == s.left && out[n - 1].right == s.right) continue;
        out[n++] = s;
    }
    return n;
}

/* Ends the open outer piece on one side, bounded by edge from, at row m. */
int EndOuterPiece(FillContext *f, int side, const FillEdge *from, Fixed m) {
    const OuterPiece &o = f->outer[side];
    return fill_SameEvent(o.top, m) || EmitOuterPart(side, from, o.x, SlabX(f, from, m), o.top, m, f->sink);
}

/* The same where edge to takes over from edge from: the next piece starts
** at m. */
int CutOuterPart(FillContext *f, int side, const FillEdge *from, const FillEdge *to, Fixed m) {
    if (!EndOuterPiece(f, side, from, m)) return 0;
    f->outer[side] = OuterPiece{m, SlabX(f, to, m)};
    return 1;
}

/*
** Edge a and its right neighbour b cross at row m: the two swap places, and
** the winding between them is updated from their directions. Where that
** changes which side is inside, the spans around the two (bounded by a or
** b, or split or joined between them) end their pieces at m and the spans
** that hold those gaps now start new ones. Under either rule no such span
** keeps both its edges: a span's piece is never ended and started again.
*/
int Cross(FillContext *f, FillEdge *a, FillEdge *b, Fixed m) {
    FillEdge *const end = &f->active;
    FillEdge *const p = a->prev, *const c = b->next;
    const int32_t rule = f->rule, g = a->slot;
    const int16_t w0 = p == end ? 0 : p->wind;
    const int16_t between = static_cast<int16_t>(w0 + b->direction);
    const bool before[3] = {Inside(w0, rule), Inside(a->wind, rule), Inside(b->wind, rule)};
    const bool after[3] = {before[0], Inside(between, rule), before[2]};
    const bool changes = !(before[0] == before[1] && before[1] == before[2] && before[1] == after[1]);

    Span gone[3], made[3];
    const int32_t nGone = changes ? SpansAround(f, g, before, gone) : 0;
    Unlink(b);
    LinkBefore(b, a);
    b->slot = g;
    a->slot = g + 1;
    f->bySlot[g] = b;
    f->bySlot[g + 1] = a;
    const int16_t right = b->wind;
    b->wind = between;
    a->wind = right;
    b->bound = BoundOf(after[0], after[1]);
    a->bound = BoundOf(after[1], after[2]);
    SetMark(f, g, b->bound != BOUND_NONE);
    SetMark(f, g + 1, a->bound != BOUND_NONE);
    const int32_t nMade = changes ? SpansAround(f, g, after, made) : 0;

    TrapezoidSinkFn sink = f->sink;
    for (int32_t k = 0; k < nGone; k++) {
        const Span &s = gone[k];
        if (fill_SameEvent(s.left->pieceTop, m)) continue;
        if (!EmitPiece(s.left->pieceTop, m, s.left->pieceX, s.right->pieceX, SlabX(f, s.left, m),
                       SlabX(f, s.right, m), s.left->slope, s.right->slope, sink))
            return 0;
    }
    if (exteriorFill && p == end && !CutOuterPart(f, OUTER_LEFT, a, b, m)) return 0;
    if (exteriorFill && c == end && !CutOuterPart(f, OUTER_RIGHT, b, a, m)) return 0;
    for (int32_t k = 0; k < nMade; k++) {
        const Span &s = made[k];
        s.left->pieceTop = s.right->pieceTop = m;
        s.left->pieceX = SlabX(f, s.left, m);
        s.right->pieceX = SlabX(f, s.right, m);
    }

    Schedule(f, g + 1, m);
    Schedule(f, g, m);
    if (p != end) Schedule(f, g - 1, m);
    return 1;
}

/*
** A slab from yT to the vertex row yB in which edges cross: the crossings
** are taken in y order, each cutting only the spans it changes; at yB every
** open piece ends, spans left to right and then, in the exterior form, the
** outer parts, as a slab without crossings emits them.
*/
int SweepCrossings(FillContext *f, int32_t rule, Fixed yT, Fixed yB, TrapezoidSinkFn sink) {
    FillEdge *const end = &f->active;
    int32_t count = 0;
    for (FillEdge *e = end->next; e != end; e = e->next) {
        Fixed xb = XAt(e, yB);
        const FillEdge *p = e->prev;
        if (p != end && e->curX >= p->curX && xb < p->nextX && e->curX == p->curX && e->slope == p->slope)
            xb = p->nextX;
        e->nextX = xb;
        count++;
    }
    if (!EnsureCapacity(f, count)) return 0;
    f->rule = rule;
    f->sink = sink;
    f->slabTop = yT;
    f->slabBottom = yB;
    f->heapCount = 0;
    f->treeLeaves = LeavesFor(count);
    std::fill(f->marks, f->marks + 2 * f->treeLeaves, uint8_t{0});
    int16_t winding = 0;
    int32_t slot = 0;
    for (FillEdge *e = end->next; e != end; e = e->next) {
        const bool before = Inside(winding, rule);
        winding = static_cast<int16_t>(winding + e->direction);
        e->wind = winding;
        e->bound = BoundOf(before, Inside(winding, rule));
        e->pieceTop = yT;
        e->pieceX = e->curX;
        e->slot = slot;
        f->heapAt[slot] = -1;
        f->bySlot[slot] = e;
        f->marks[f->treeLeaves + slot] = e->bound != BOUND_NONE;
        slot++;
    }
    for (int32_t node = f->treeLeaves - 1; node >= 1; node--)
        f->marks[node] = f->marks[2 * node] | f->marks[2 * node + 1];
    f->outer[OUTER_LEFT] = OuterPiece{yT, end->next->curX};
    f->outer[OUTER_RIGHT] = OuterPiece{yT, end->prev->curX};

    for (int32_t g = 0; g + 1 < count; g++) Schedule(f, g, yT);
    while (f->heapCount > 0) {
        FillEdge *const a = f->bySlot[PositionOf(f->heap[0])];
        if (!Cross(f, a, a->next, RowOf(f->heap[0]))) return 0;
    }

    const FillEdge *left = nullptr;
    for (const FillEdge *e = end->next; e != end; e = e->next) {
        if (e->bound == BOUND_LEFT) {
            left = e;
        } else if (e->bound == BOUND_RIGHT && left) {
            if (!fill_SameEvent(left->pieceTop, yB) &&
                !EmitPiece(left->pieceTop, yB, left->pieceX, e->pieceX, left->nextX, e->nextX, left->slope, e->slope,
                           sink))
                return 0;
            left = nullptr;
        }
    }
    return !exteriorFill ||
           (EndOuterPiece(f, OUTER_LEFT, end->next, yB) && EndOuterPiece(f, OUTER_RIGHT, end->prev, yB));
}

void Advance(FillContext *f, Fixed yB) {
    FillEdge *const end = &f->active;
    for (FillEdge *e = end->next; e != end;) {
        FillEdge *next = e->next;
        if (e->bottomY <= yB) Unlink(e); else e->curX = e->nextX;
        e = next;
    }
    for (FillEdge *e = end->next; e != end;) {
        FillEdge *next = e->next;
        FillEdge *at = e->prev;
        while (at != end && Before(e, at)) at = at->prev;
        if (at != e->prev) {
            Unlink(e);
            LinkBefore(e, at->next);
        }
        e = next;
    }
}

int ScanEdges(FillContext *f, Fixed stopY, int32_t rule, TrapezoidSinkFn sink) {
    const int32_t n = f->edgeCount;
    FillEdge **sorted = f->sorted;
    if (exteriorFill) {
        fillExteriorTopY = sorted[0]->topY;
        fillExteriorStopY = stopY;
    }
    Fixed yT = sorted[0]->topY;
    if (yT >= stopY) return 1;
    FillEdge *const end = &f->active;
    end->next = end->prev = end;
    int32_t waiting = 0;
    for (;;) {
        const int32_t first = waiting;
        while (waiting < n && sorted[waiting]->topY <= yT) waiting++;
        InsertStarting(f, sorted + first, waiting - first);
        if (end->next == end && waiting >= n) {
            /* The exterior goes on full width below the last edge, down to
            ** the stop (control points may lie below the shape). */
            if (!exteriorFill || fill_SameEvent(yT, stopY) || yT > stopY) return 1;
            Trapezoid t{INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 0, 0, INT32_MIN, 0x7FFF0000};
            return sink(yT, stopY, &t);
        }
        Fixed yB = waiting < n ? sorted[waiting]->topY : INT32_MAX;
        for (FillEdge *e = end->next; e != end; e = e->next) yB = std::min(yB, e->bottomY);
        if (fill_SameEvent(yT, yB)) {
            for (FillEdge *e = end->next; e != end; e = e->next) e->nextX = XAt(e, yB);
        } else {
            bool crossing = false;
            const Fixed cut = FindCrossings(f, yT, yB, &crossing);
            if (crossing) {
                if (!SweepCrossings(f, rule, yT, yB, sink)) return 0;
            } else {
                yB = cut;
                if (!EmitSpans(f, rule, yT, yB, sink)) return 0;
            }
        }
        Advance(f, yB);
        if (yB >= stopY) return 1;
        yT = yB;
    }
}

/* Two edges of one y range, drawn in opposite directions, one right of or
** on the other at both ends: one trapezoid. */
int TwoEdgeShortcut(FillContext *f, TrapezoidSinkFn sink, int *result) {
    FillEdge *a = &f->firstBlock->edges[0], *b = &f->firstBlock->edges[1];
    if (a->topY != b->topY || a->bottomY != b->bottomY || a->direction == b->direction) return 0;
    if (!(b->topX >= a->topX && b->bottomX >= a->bottomX)) {
        if (!(a->topX >= b->topX && a->bottomX >= b->bottomX)) return 0;
        std::swap(a, b);
    }
    Trapezoid t{a->topX, b->topX, a->bottomX, b->bottomX, a->slope, b->slope, 0, 0};
    t.boundLeft = WholeOf(a->slope < 0 ? t.xLeftBottom : t.xLeftTop);
    t.boundRight = WholeOf(b->slope < 0 ? t.xRightTop : t.xRightBottom);
    *result = sink(a->topY, a->bottomY, &t);
    return 1;
}

}  // namespace

/* ------------------------------------------------------------------------
** The edge callback
*/
void fill_AddEdge(void) {
    FillContext *f = curFill;
    if (!f || f->edgeFailed) return;
    const Fixed px = walkPoints.prevX, py = walkPoints.prevY, cx = walkPoints.curX, cy = walkPoints.curY;
    if ((py >> 8) == (cy >> 8)) return;  /* horizontal at 1/256 pixel */
    if (f->usedInLast == EDGE_BLOCK_EDGES && !NewEdgeBlock(f)) {
        f->edgeFailed = 1;
        return;
    }
    FillEdge *e = &f->lastBlock->edges[f->usedInLast++];
    const bool down = py < cy;
    e->topX = down ? px : cx;
    e->topY = down ? py : cy;
    e->bottomX = down ? cx : px;
    e->bottomY = down ? cy : py;
    e->direction = down ? 1 : -1;
    e->slope = DivFix(static_cast<int64_t>(e->bottomX) - e->topX, static_cast<int64_t>(e->bottomY) - e->topY);
    e->curX = e->nextX = e->topX;
    e->next = e->prev = nullptr;
    f->edgeCount++;
}

/* ------------------------------------------------------------------------
** The fill
*/
int fill_FillPath(const Path *path, int32_t rule, TrapezoidSinkFn sink) {
    FillContext context{};
    FillContext *const outer = curFill;
    const WalkPoints outerWalk = walkPoints;
    const CurveRegisters outerCurve = curveRegs;
    int result = 1;
    if (!NewEdgeBlock(&context)) return 0;
    curFill = &context;

    Path temp{};
    const Path *walked = path;
    if (paintMode == PM_FILL_ONLY) {
        result = BuildEdges(path, &temp, &walked);
    } else {
        strokeRecording = 1;
        boxSink = fill_RecordBox;
        result = vec_WalkPath(path);
        strokeRecording = 0;
        boxSink = fill_EmitBox;
    }

    if (!result || context.edgeFailed) {
        result = 0;
    } else if (context.edgeCount == 0) {
        result = 1;
    } else if (context.edgeCount == 2 && !exteriorFill && TwoEdgeShortcut(&context, sink, &result)) {
        /* done */
    } else {
        context.sorted = static_cast<FillEdge **>(
            mem_Alloc(static_cast<uint32_t>(context.edgeCount) * sizeof(FillEdge *)));
        if (!context.sorted) {
            result = 0;
        } else {
            int32_t k = 0;
            for (EdgeBlock *b = context.firstBlock; b; b = b->link) {
                const int32_t used = b == context.lastBlock ? context.usedInLast : EDGE_BLOCK_EDGES;
                for (int32_t i = 0; i < used; i++) context.sorted[k++] = &b->edges[i];
            }
            std::sort(context.sorted, context.sorted + k, [](const FillEdge *a, const FillEdge *b) {
                if (a->topY != b->topY) return a->topY < b->topY;
                if (a->topX != b->topX) return a->topX < b->topX;
                return a->slope < b->slope;
            });
            result = ScanEdges(&context, vec_ToFixed(walked->maxY), rule, sink);
        }
    }

    FreeContext(&context);
    if (temp.pointCount) vec_FreeChunks(temp.firstChunk);
    curFill = outer;
    walkPoints = outerWalk;
    curveRegs = outerCurve;
    return result;
}
