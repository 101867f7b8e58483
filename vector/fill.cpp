/*
** fill.cpp: the scan-conversion fill: a path becomes trapezoids under the
** nonzero or even-odd rule.
**
** Algorithm: polygon edges are built from the path (curves flattened,
** horizontal edges dropped), sorted by top y, top x and slope, and swept
** from top to bottom with an active edge list kept in x order. Each slab
** between two event rows (an edge's top or bottom, or the crossing of two
** edges) emits, for every span that the winding rule puts inside, one
** trapezoid bounded by the span's two edges. A shape of exactly two edges
** with one y range is one trapezoid without the sweep.
**
** Each slab costs time linear in its active edges: the edges that start at
** a row are merged into the active list in one pass, and crossings are
** looked for between neighbours only.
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
};

struct EdgeBlock {
    EdgeBlock *link;
    FillEdge edges[EDGE_BLOCK_EDGES];
};

struct FillContext {
    EdgeBlock *firstBlock, *lastBlock;
    int32_t usedInLast;
    int32_t edgeCount;
    int32_t edgeFailed;
    FillEdge **sorted;
    FillEdge active;         /* sentinel of the circular active list */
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

int NewEdgeBlock(FillContext *f) {
    EdgeBlock *block = static_cast<EdgeBlock *>(mem_Alloc(sizeof(EdgeBlock)));
    if (!block && pageBandCount > 0) {
        scm_FlattenBands(0, pageBandCount - 1);
        block = static_cast<EdgeBlock *>(mem_Alloc(sizeof(EdgeBlock)));
    }
    if (!block) return 0;
    block->link = nullptr;
    if (f->lastBlock) f->lastBlock->link = block; else f->firstBlock = block;
    f->lastBlock = block;
    f->usedInLast = 0;
    return 1;
}

void FreeContext(FillContext *f) {
    for (EdgeBlock *b = f->firstBlock; b;) {
        EdgeBlock *next = b->link;
        mem_Free(b);
        b = next;
    }
    mem_Free(f->sorted);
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

int EmitSpan(const FillEdge *l, const FillEdge *r, Fixed yT, Fixed yB, TrapezoidSinkFn sink) {
    Trapezoid t;
    t.xLeftTop = l->curX;
    t.xRightTop = r->curX;
    t.xLeftBottom = l->nextX;
    t.xRightBottom = r->nextX;
    t.slopeLeft = l->slope;
    t.slopeRight = r->slope;
    if (t.xRightBottom < t.xLeftBottom) {
        /* The span's edges cross at the slab's bottom (rounding): meet in
        ** the middle. */
        const Fixed mid = xl_Saturate32((static_cast<int64_t>(t.xLeftBottom) + t.xRightBottom) / 2);
        t.xLeftBottom = t.xRightBottom = mid;
        const int64_t h = static_cast<int64_t>(yB) - yT;
        t.slopeLeft = DivFix(static_cast<int64_t>(mid) - t.xLeftTop, h);
        t.slopeRight = DivFix(static_cast<int64_t>(mid) - t.xRightTop, h);
    }
    t.boundLeft = WholeOf(std::min(t.xLeftTop, t.xLeftBottom));
    t.boundRight = WholeOf(std::max(t.xRightTop, t.xRightBottom));
    return sink(yT, yB, &t);
}

/* The parts of a slab outside every edge, for the exterior form. */
int EmitOuterParts(FillContext *f, Fixed yT, Fixed yB, TrapezoidSinkFn sink) {
    Trapezoid t;
    if (f->active.next == &f->active) {
        t = Trapezoid{INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 0, 0, INT32_MIN, 0x7FFF0000};
        return sink(yT, yB, &t);
    }
    const FillEdge *first = f->active.next, *last = f->active.prev;
    t = Trapezoid{INT32_MIN, first->curX, INT32_MIN, first->nextX, 0, first->slope, INT32_MIN,
                  WholeOf(std::max(first->curX, first->nextX))};
    if (!sink(yT, yB, &t)) return 0;
    t = Trapezoid{last->curX, INT32_MAX, last->nextX, INT32_MAX, last->slope, 0,
                  WholeOf(std::min(last->curX, last->nextX)), 0x7FFF0000};
    return sink(yT, yB, &t);
}

/*
** x at the slab's bottom for every active edge, cutting the slab at the
** crossings of neighbouring edges, in one walk of the list: an edge that
** ends left of its left neighbour crosses it inside the slab, and the slab
** is cut there. Only the neighbour's x at the new bottom is needed to go on;
** the edges passed before the last cut take theirs at the end. Returns the
** slab's bottom.
*/
Fixed FindCrossings(FillContext *f, Fixed yT, Fixed yB) {
    FillEdge *const end = &f->active;
    FillEdge *lastCut = end->next;
    for (FillEdge *e = end->next; e != end; e = e->next) {
        Fixed xb = XAt(e, yB);
        const FillEdge *p = e->prev;
        if (p != end && e->curX >= p->curX && xb < p->nextX) {
            if (e->curX == p->curX && e->slope == p->slope) {
                xb = p->nextX;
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

int EmitSpans(FillContext *f, int32_t rule, Fixed yT, Fixed yB, TrapezoidSinkFn sink) {
    FillEdge *const end = &f->active;
    FillEdge *e = end->next;
    int16_t winding = 0;
    const bool exterior = exteriorFill != 0;
    if (exterior && e != end) {
        winding = e->direction;
        e = e->next;
    }
    auto inside = [&](int16_t w) { return ((static_cast<int32_t>(w) & rule) != 0) != exterior; };
    const FillEdge *left = exterior && end->next != end && inside(winding) ? end->next : nullptr;
    for (; e != end; e = e->next) {
        const bool before = inside(winding);
        winding = static_cast<int16_t>(winding + e->direction);
        const bool after = inside(winding);
        if (!before && after) {
            left = e;
        } else if (before && !after && left) {
            if (!EmitSpan(left, e, yT, yB, sink)) return 0;
            left = nullptr;
        }
    }
    return exterior ? EmitOuterParts(f, yT, yB, sink) : 1;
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
            yB = FindCrossings(f, yT, yB);
            if (!EmitSpans(f, rule, yT, yB, sink)) return 0;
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
