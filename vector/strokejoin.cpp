/*
** strokejoin.cpp: the pieces of a wide stroke: segment bodies with their
** caps, the joins at vertices (miter, round, bevel), the caps drawn at
** vertices when joins are off, and the one-pixel pieces of a thin line.
**
** A join looks at the turn from the previous piece's direction to this
** one's: the outer corners are the ends of the two offset lines on the
** outside of the turn. Joins whose outer corners lie close together are
** left out (under two pixels) or bevelled (under five), whatever the style:
** at that size the difference does not show. A miter is the intersection of
** the two outer offset lines, bevelled instead when its length would exceed
** the miter limit.
*/
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gstate.h"
#include "strokeint.h"
#include "vecint.h"

namespace {

StrokeState &S = strokeState;

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

bool Near(Fixed a, Fixed b) { return Abs64(static_cast<int64_t>(a) - b) <= 64; }

void Note(int ok) {
    if (!ok) S.failed = 1;
}

/* The CTM magnified more than five times against the page's. */
bool Magnified() {
    auto ratio = [](float a, float page) { return page == 0.0f ? 0.0f : std::fabs(a / page); };
    return ratio(graphicsState.ctm[0], graphicsState.pageCtm[0]) > 5.0f ||
           ratio(graphicsState.ctm[3], graphicsState.pageCtm[3]) > 5.0f;
}

void Bevel(bool outerTwo, FixedVec vertex) {
    if (outerTwo) Note(vec_EmitTriangle(S.E2, vertex, S.S2));
    else Note(vec_EmitTriangle(S.E1, S.S1, vertex));
}

/* The miter of the two outer offset lines; a bevel when they are parallel
** or meet far away. */
void Miter(FixedVec vertex, FixedVec outerNew, FixedVec outerPrev, bool outerTwo) {
    const double dpx = S.prevE.x, dpy = S.prevE.y, dnx = S.e.x, dny = S.e.y;
    const double cross = dpx * dny - dpy * dnx;
    const double scale = std::max(std::fabs(dpx), std::fabs(dpy)) * std::max(std::fabs(dnx), std::fabs(dny));
    if (scale == 0.0 || std::fabs(cross) < scale * 1e-9) {
        Bevel(outerTwo, vertex);
        return;
    }
    const double wx = static_cast<double>(outerNew.x) - outerPrev.x, wy = static_cast<double>(outerNew.y) - outerPrev.y;
    const double t = (wx * dny - wy * dnx) / cross;
    const double mx = outerPrev.x + t * dpx, my = outerPrev.y + t * dpy;
    if (!std::isfinite(mx) || !std::isfinite(my) || std::fabs(mx - outerPrev.x) > 0x10000000 ||
        std::fabs(my - outerPrev.y) > 0x10000000) {
        Bevel(outerTwo, vertex);
        return;
    }
    const FixedVec m{xl_Saturate32(std::llround(mx)), xl_Saturate32(std::llround(my))};
    if (clipKind == CLIP_KIND_BOX) {
        Note(vec_EmitTriangle(vertex, outerNew, m));
        Note(vec_EmitTriangle(vertex, m, outerPrev));
        return;
    }
    FixedVec q[4] = {vertex, outerNew, m, outerPrev};
    int top = 0;
    for (int i = 1; i < 4; i++)
        if (q[i].y < q[top].y) top = i;
    Note(vec_FillQuadPoints(q[top], q[(top + 1) & 3], q[(top + 2) & 3], q[(top + 3) & 3]));
}

}  // namespace

void vec_DrawThinPiece(FixedVec p, FixedVec q) {
    RectRecord r;
    FixedVec a = p, b = q;
    if ((p.y >> 8) == (q.y >> 8)) {
        if (b.x < a.x) std::swap(a, b);
        r = {a.x, a.y, b.x, b.y, 0};
    } else {
        if (b.y < a.y) std::swap(a, b);
        r = {a.x, a.y, b.x, b.y,
             vec_DivSat(static_cast<int64_t>(b.x) - a.x, static_cast<int64_t>(b.y) - a.y)};
    }
    if (clipKind == CLIP_KIND_REGION) {
        Note(fill_ClipRectRecordToRegion(&r));
    } else if (clipKind == CLIP_KIND_BOX) {
        Note(fill_ClipRectToBox(&r, clipBox.left, clipBox.right, clipBox.top, clipBox.bottom));
    } else {
        for (int i = 0; i < clipRectCount && i < CLIP_RECTS_MAX; i++) {
            const FixedRect &c = clipRects[i];
            Note(fill_ClipRectToBox(&r, c.left, c.right, c.top, c.bottom));
        }
    }
}

void vec_DrawSegmentBody(FixedVec p, FixedVec q, uint32_t flags) {
    if (S.thin) {
        vec_DrawThinPiece(p, q);
        return;
    }
    const FixedVec n = S.n, e = S.e;
    FixedVec s = p, t = q;
    if (S.cap == CAP_SQUARE) {
        if (flags & CAP_AT_START) s = vec_Sub(p, e);
        if (flags & CAP_AT_END) t = vec_Add(q, e);
    }
    const FixedVec s1 = vec_Sub(s, n), s2 = vec_Add(s, n), e1 = vec_Sub(t, n), e2 = vec_Add(t, n);
    const bool rect = (Near(e1.x, e2.x) && Near(s1.x, s2.x) && Near(e1.y, s1.y) && Near(s2.y, e2.y)) ||
                      (Near(e1.y, e2.y) && Near(s1.y, s2.y) && Near(e1.x, s1.x) && Near(s2.x, e2.x));
    if (rect) Note(vec_FillRectClipped(s1, e2));
    else Note(vec_EmitParallelogram(vec_Twice(n), vec_Sub(t, s), s1));
    if (S.cap == CAP_ROUND) {
        if (flags & CAP_AT_START) vec_StampPenDot(p.x, p.y);
        if (flags & CAP_AT_END) vec_StampPenDot(q.x, q.y);
    } else if (S.cap == CAP_TRIANGLE) {
        if (flags & CAP_AT_START) Note(vec_EmitTriangle(vec_Sub(p, n), vec_Add(p, n), vec_Sub(p, e)));
        if (flags & CAP_AT_END) Note(vec_EmitTriangle(vec_Sub(q, n), vec_Add(q, e), vec_Add(q, n)));
    }
}

void vec_VertexCaps(FixedVec vertex) {
    if (S.cap == CAP_ROUND) {
        vec_StampPenDot(vertex.x, vertex.y);
    } else if (S.cap == CAP_TRIANGLE) {
        Note(vec_EmitTriangle(S.E1, vec_Add(vertex, S.prevE), S.E2));
        Note(vec_EmitTriangle(S.S1, S.S2, vec_Sub(vertex, S.e)));
    }
}

void vec_DrawJoin(FixedVec vertex) {
    const int64_t delta = static_cast<int64_t>(S.angle) - S.prevAngle;
    const bool outerTwo = (delta < 0 && -delta < FIXED_PI) || delta >= FIXED_PI;
    const int64_t turn = Abs64(delta);
    const int64_t interior = turn < FIXED_PI ? FIXED_PI - turn : turn - FIXED_PI;
    const int32_t join = S.join;
    if (interior <= 5) {
        /* The path folds back on itself. */
        if (join == JOIN_ROUND) vec_StampPenDot(vertex.x, vertex.y);
        return;
    }
    if (Abs64(interior - FIXED_PI) < 6) return;
    const FixedVec outerPrev = outerTwo ? S.E2 : S.E1, outerNew = outerTwo ? S.S2 : S.S1;
    const FixedVec innerPrev = outerTwo ? S.E1 : S.E2;
    if (((innerPrev.x >> 16) == (outerNew.x >> 16) && (innerPrev.y >> 16) == (outerNew.y >> 16))) return;
    const int64_t apart = Abs64(static_cast<int64_t>(outerPrev.x) - outerNew.x) +
                          Abs64(static_cast<int64_t>(outerPrev.y) - outerNew.y);
    if (apart < 0x1FFFF) return;
    if (join == JOIN_BEVEL || apart < 0x4FFFF) {
        Bevel(outerTwo, vertex);
        return;
    }
    if (join == JOIN_MITER) {
        const int64_t half = interior >> 1;
        const bool bevel = S.fromFineCurve && Magnified() ? half < S.miterThreshold || interior < 51470
                                                          : half < S.miterThreshold;
        if (bevel) Bevel(outerTwo, vertex);
        else Miter(vertex, outerNew, outerPrev, outerTwo);
    } else if (join == JOIN_ROUND) {
        vec_StampPenDot(vertex.x, vertex.y);
    }
}
