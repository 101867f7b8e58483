/*
** strokeprim.cpp: the stroke's area primitives: axis-aligned rectangles,
** parallelograms (segment bodies), convex quadrilaterals (miters) and
** triangles (bevels, triangle caps), put on the page against the clip kind.
**
** Under a clip box the display list takes boxes, parallelograms and
** triangles whole (the band player clips them to the registered box), or,
** while the deferred stroke list records, the list takes the same shapes.
** Under clip rectangles or a region a shape is cut into horizontal slabs:
** the shape's vertices sorted by y, and between two neighbouring vertex
** rows the two edges that span the rows bound one trapezoid. A slab whose
** rows agree at 1/256 pixel is empty and skipped.
*/
#include <algorithm>
#include <cmath>

#include "displaylist.h"
#include "strokeint.h"
#include "vecint.h"

namespace {

int64_t Cross(FixedVec a, FixedVec b) {
    return static_cast<int64_t>(a.x) * b.y - static_cast<int64_t>(a.y) * b.x;
}

Fixed RoundUpWhole(int64_t v) { return xl_Saturate32((v + 0x7FFF) & ~static_cast<int64_t>(0xFFFF)); }

int Box(Fixed left, Fixed top, Fixed right, Fixed bottom) {
    return strokeRecording ? fill_RecordBox(left, top, right, bottom) : fill_EmitBox(left, top, right, bottom);
}

/* x of the edge a-b at row y, within the edge's x range, rounded. */
Fixed EdgeX(FixedVec a, FixedVec b, double y) {
    if (a.y == b.y || y <= std::min(a.y, b.y)) return a.y < b.y ? a.x : b.x;
    if (y >= std::max(a.y, b.y)) return a.y < b.y ? b.x : a.x;
    const double x = a.x + (static_cast<double>(b.x) - a.x) * (y - a.y) / (static_cast<double>(b.y) - a.y);
    return xl_Saturate32(static_cast<int64_t>(x < 0 ? x - 0.5 : x + 0.5));
}

/* A convex polygon of up to four vertices, in order round its outline, cut
** into slabs that go to the trapezoid clip of the clip kind. */
int FillConvex(const FixedVec *v, int n) {
    Fixed ys[4];
    for (int i = 0; i < n; i++) {
        int j = i;
        for (; j > 0 && ys[j - 1] > v[i].y; j--) ys[j] = ys[j - 1];
        ys[j] = v[i].y;
    }
    const TrapezoidSinkFn sink = clipKind == CLIP_KIND_REGION ? fill_ClipToRegion : fill_ClipToRects;
    for (int s = 0; s + 1 < n; s++) {
        const Fixed ya = ys[s], yb = ys[s + 1];
        if (yb <= ya || fill_SameEvent(ya, yb)) continue;
        const double mid = (static_cast<double>(ya) + yb) / 2;
        int edges[2], found = 0;
        double at[2];
        for (int i = 0; i < n && found < 2; i++) {
            const FixedVec a = v[i], b = v[(i + 1) % n];
            if (std::min(a.y, b.y) <= mid && std::max(a.y, b.y) >= mid && a.y != b.y) {
                edges[found] = i;
                at[found++] = EdgeX(a, b, mid);
            }
        }
        if (found < 2) continue;
        const int l = at[0] <= at[1] ? edges[0] : edges[1], r = at[0] <= at[1] ? edges[1] : edges[0];
        const FixedVec la = v[l], lb = v[(l + 1) % n], ra = v[r], rb = v[(r + 1) % n];
        Trapezoid t;
        t.xLeftTop = EdgeX(la, lb, ya);
        t.xLeftBottom = EdgeX(la, lb, yb);
        t.xRightTop = EdgeX(ra, rb, ya);
        t.xRightBottom = EdgeX(ra, rb, yb);
        t.slopeLeft = vec_DivSat(static_cast<int64_t>(lb.x) - la.x, static_cast<int64_t>(lb.y) - la.y);
        t.slopeRight = vec_DivSat(static_cast<int64_t>(rb.x) - ra.x, static_cast<int64_t>(rb.y) - ra.y);
        if (t.xLeftTop == t.xLeftBottom) t.slopeLeft = 0;
        if (t.xRightTop == t.xRightBottom) t.slopeRight = 0;
        t.boundLeft = std::min(t.xLeftTop, t.xLeftBottom);
        t.boundRight = std::max(t.xRightTop, t.xRightBottom);
        if (!sink(ya, yb, &t)) return 0;
    }
    return 1;
}

}  // namespace

int vec_FillRectClipped(FixedVec a, FixedVec b) {
    int64_t left = std::min(a.x, b.x), right = std::max(a.x, b.x);
    int64_t top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
    if (clipKind == CLIP_KIND_BOX) {
        const FixedRect &c = clipBox;
        if (left < c.left) left = RoundUpWhole(c.left);
        if (top < c.top) top = RoundUpWhole(c.top);
        if (right <= 0x7FFEFFFF) right += FIXED_ONE;
        if (bottom <= 0x7FFEFFFF) bottom += FIXED_ONE;
        right = std::min<int64_t>(right, RoundUpWhole(c.right));
        bottom = std::min<int64_t>(bottom, RoundUpWhole(c.bottom));
        if ((right >> 16) < (left >> 16) || (bottom >> 16) < (top >> 16)) return 1;
        return Box(xl_Saturate32(left), xl_Saturate32(top), xl_Saturate32(right), xl_Saturate32(bottom));
    }
    if (clipKind == CLIP_KIND_RECTS) {
        for (int i = 0; i < clipRectCount && i < CLIP_RECTS_MAX; i++) {
            const FixedRect &c = clipRects[i];
            const int64_t l = std::max<int64_t>(left, c.left), t = std::max<int64_t>(top, c.top);
            const int64_t r = std::min<int64_t>(right, c.right), btm = std::min<int64_t>(bottom, c.bottom);
            if (r >= l && btm >= t && !Box(xl_Saturate32(l), xl_Saturate32(t), xl_Saturate32(r), xl_Saturate32(btm)))
                return 0;
        }
        return 1;
    }
    return clip_PaintBoxInRegion(xl_Saturate32(left), xl_Saturate32(top), xl_Saturate32(right), xl_Saturate32(bottom));
}

int vec_EmitParallelogram(FixedVec w, FixedVec v, FixedVec base) {
    if (Cross(w, v) == 0) return 1;
    if (w.y < 0) {
        base = vec_Add(base, w);
        w = vec_Neg(w);
    }
    if (v.y < 0) {
        base = vec_Add(base, v);
        v = vec_Neg(v);
    }
    if (v.y < w.y) std::swap(w, v);
    if (clipKind == CLIP_KIND_BOX) {
        if (strokeRecording) {
            const uint32_t words[7] = {0x0A000000u,
                                       static_cast<uint32_t>(base.x), static_cast<uint32_t>(base.y),
                                       static_cast<uint32_t>(w.x), static_cast<uint32_t>(w.y),
                                       static_cast<uint32_t>(v.x), static_cast<uint32_t>(v.y)};
            return vec_RecordStroke(words, 7);
        }
        return vec_Recorded([&] { scm_EmitTrapezoid(base.x, base.y, w.x, w.y, v.x, v.y); });
    }
    const FixedVec endW = vec_Add(base, w), endV = vec_Add(base, v), far = vec_Add(endW, v);
    /* The second side's line at the first side's end height: the end
    ** lying right of it is P1. */
    const double xv = base.x + static_cast<double>(v.x) * w.y / static_cast<double>(v.y);
    const bool wRight = endW.x > xv;
    return vec_FillQuad(base, wRight ? endW : endV, far, wRight ? endV : endW);
}

int vec_FillQuad(FixedVec p0, FixedVec p1, FixedVec p2, FixedVec p3) {
    quadFillActive = 1;
    const FixedVec q[4] = {p0, p1, p2, p3};
    const int ok = FillConvex(q, 4);
    quadFillActive = 0;
    return ok;
}

int vec_FillQuadPoints(FixedVec p0, FixedVec p1, FixedVec p2, FixedVec p3) {
    const FixedVec q[4] = {p0, p1, p2, p3};
    return FillConvex(q, 4);
}

int vec_EmitTriangle(FixedVec p0, FixedVec p1, FixedVec p2) {
    if (Cross(vec_Sub(p1, p0), vec_Sub(p2, p0)) == 0) return 1;
    if (p1.y < p0.y && p1.y <= p2.y) {
        std::swap(p0, p1);
        std::swap(p1, p2);
    } else if (p2.y < p0.y && p2.y < p1.y) {
        std::swap(p0, p2);
        std::swap(p1, p2);
    }
    if (clipKind != CLIP_KIND_BOX) return vec_FillTriangle(p0, p1, p2);
    if (strokeRecording) {
        const uint32_t words[4] = {0x0B000000u, dl_PackFixedPoint(p0.x, p0.y), dl_PackFixedPoint(p1.x, p1.y),
                                   dl_PackFixedPoint(p2.x, p2.y)};
        return vec_RecordStroke(words, 4);
    }
    return vec_Recorded([&] { scm_EmitTriangle(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y); });
}

int vec_FillTriangle(FixedVec p0, FixedVec p1, FixedVec p2) {
    const FixedVec q[3] = {p0, p1, p2};
    return FillConvex(q, 3);
}
