/*
** regionclip.cpp: painting under the clip region: the trapezoid sink that
** intersects each piece with the region trapezoids of the bands it crosses,
** and the clipping of thin-line pieces to the region.
**
** Algorithm (two trapezoids): over their common rows the intersection lies
** between the larger of the two left edges and the smaller of the two right
** edges. Both are straight between the rows where two of the four edges
** cross, so the rows are cut there and each slab with width is one piece.
** Edges are evaluated from their corners in double precision; pieces leave
** in 16.16 through trapezoidSink, top to bottom.
*/
#include <algorithm>
#include <cmath>

#include "path.h"
#include "vecint.h"

namespace {

Fixed WholeOf(Fixed v) { return fill_WholePixel(v); }

/* A straight edge from (a at y0) to (z at y1). */
struct Edge {
    double a, z, y0, y1;
    double At(double y) const { return y1 > y0 ? a + (z - a) * (y - y0) / (y1 - y0) : a; }
};

Fixed SlopeOf(Fixed top, Fixed bottom, Fixed h) {
    if (top == bottom || h <= 0) return 0;
    const double s = (static_cast<double>(bottom) - top) / h * 65536.0;
    return xl_RoundSaturate32(s);
}

int EmitIntersection(Fixed yTop, Fixed yBottom, double lt, double rt, double lb, double rb) {
    if (rt < lt) lt = rt = (lt + rt) / 2.0;
    if (rb < lb) lb = rb = (lb + rb) / 2.0;
    Trapezoid t{xl_RoundSaturate32(lt), xl_RoundSaturate32(rt), xl_RoundSaturate32(lb), xl_RoundSaturate32(rb), 0, 0, 0, 0};
    const Fixed h = yBottom - yTop;
    t.slopeLeft = SlopeOf(t.xLeftTop, t.xLeftBottom, h);
    t.slopeRight = SlopeOf(t.xRightTop, t.xRightBottom, h);
    t.boundLeft = std::min(t.xLeftTop, t.xLeftBottom);
    t.boundRight = std::max(t.xRightTop, t.xRightBottom);
    return trapezoidSink(yTop, yBottom, &t);
}

/* The intersection of T (rows tTop to tBottom) and R over [top, bottom]. */
int IntersectTrapezoids(const Trapezoid &t, Fixed tTop, Fixed tBottom, const RegionTrapezoid &r, Fixed top,
                        Fixed bottom) {
    if (bottom <= top || fill_SameEvent(top, bottom)) return 1;
    const Edge tl{static_cast<double>(t.xLeftTop), static_cast<double>(t.xLeftBottom), static_cast<double>(tTop),
                  static_cast<double>(tBottom)};
    const Edge tr{static_cast<double>(t.xRightTop), static_cast<double>(t.xRightBottom), tl.y0, tl.y1};
    const Edge rl{static_cast<double>(r.t.xLeftTop), static_cast<double>(r.t.xLeftBottom),
                  static_cast<double>(r.yTop), static_cast<double>(r.yBottom)};
    const Edge rr{static_cast<double>(r.t.xRightTop), static_cast<double>(r.t.xRightBottom), rl.y0, rl.y1};
    const double ya = top, yb = bottom;
    double cuts[6];
    int n = 0;
    cuts[n++] = ya;
    auto crossing = [&](const Edge &e, const Edge &f) {
        const double da = e.At(ya) - f.At(ya), db = e.At(yb) - f.At(yb);
        if ((da < 0.0 && db > 0.0) || (da > 0.0 && db < 0.0)) cuts[n++] = ya + (yb - ya) * da / (da - db);
    };
    crossing(tl, rl);
    crossing(tr, rr);
    crossing(tl, rr);
    crossing(rl, tr);
    cuts[n++] = yb;
    for (int i = 1; i < n; i++)  /* a handful: an insertion sort */
        for (int j = i; j > 0 && cuts[j] < cuts[j - 1]; j--) std::swap(cuts[j], cuts[j - 1]);
    Fixed from = top;
    for (int i = 1; i < n; i++) {
        const Fixed to = i == n - 1 ? bottom : xl_RoundSaturate32(cuts[i]);
        if (to <= from || fill_SameEvent(from, to)) continue;
        const double u = from, v = to;
        const double lu = std::max(tl.At(u), rl.At(u)), lv = std::max(tl.At(v), rl.At(v));
        const double ru = std::min(tr.At(u), rr.At(u)), rv = std::min(tr.At(v), rr.At(v));
        if (ru <= lu && rv <= lv) {
            from = to;
            continue;
        }
        if (!EmitIntersection(from, to, lu, ru, lv, rv)) return 0;
        from = to;
    }
    return 1;
}

bool ZeroWidth(const Trapezoid &t) { return t.xLeftTop == t.xRightTop && t.xLeftBottom == t.xRightBottom; }
bool AxisAligned(const Trapezoid &t) { return t.slopeLeft == 0 && t.slopeRight == 0; }

}  // namespace

/*
** The painting sink under a clip region. The walk starts at the first band
** that reaches the piece's top and takes each band's trapezoids in left
** bound order while they may still meet the piece.
*/
int fill_ClipToRegion(int32_t yTop, int32_t yBottom, Trapezoid *t) {
    if (yTop == yBottom || ZeroWidth(*t)) return 1;
    ClipBand *band = clip_BandAt(yTop);
    if (!band) return 1;
    const ClipBand *const sentinel = &curClipRegion->sentinel;
    const Fixed lastRow = WholeOf(yBottom);
    const bool aligned = AxisAligned(*t);
    for (; band != sentinel && WholeOf(band->yStart) <= lastRow; band = band->next) {
        for (const RegionTrapezoid *r = band->first; r && r->t.boundLeft <= t->boundRight; r = r->next) {
            if (t->boundLeft > r->t.boundRight || r->yBottom < yTop || r->yTop >= yBottom) continue;
            int ok;
            if (ZeroWidth(r->t) || r->yTop == r->yBottom) {
                if (!quadFillActive) continue;
                ok = IntersectTrapezoids(*t, yTop, yBottom, *r, std::max(yTop, r->yTop), std::min(yBottom, r->yBottom));
            } else if (!aligned) {
                ok = AxisAligned(r->t)
                         ? fill_ClipTrapezoid(t, yTop, yBottom, r->t.xLeftTop, r->t.xRightTop, r->yTop, r->yBottom)
                         : IntersectTrapezoids(*t, yTop, yBottom, *r, std::max(yTop, r->yTop),
                                               std::min(yBottom, r->yBottom));
            } else {
                ok = fill_ClipTrapezoid(&r->t, r->yTop, r->yBottom, t->xLeftTop, t->xRightTop, yTop, yBottom);
            }
            if (!ok) return 0;
        }
    }
    return 1;
}

/* ------------------------------------------------------------------------
** Thin-line pieces
*/
int fill_ClipRectRecordToRegion(const RectRecord *piece) {
    const Fixed y0 = std::min(piece->y0, piece->y1), y1 = std::max(piece->y0, piece->y1);
    const Fixed x0 = std::min(piece->x0, piece->x1), x1 = std::max(piece->x0, piece->x1);
    ClipBand *band = clip_BandAt(y0);
    if (!band) return 1;
    const ClipBand *const sentinel = &curClipRegion->sentinel;
    for (; band != sentinel && WholeOf(band->yStart) <= y1; band = band->next) {
        for (const RegionTrapezoid *r = band->first; r && r->t.boundLeft <= x1; r = r->next) {
            if (static_cast<int64_t>(r->t.boundRight) + FIXED_ONE < x0 || r->yBottom < y0 || y1 < r->yTop) continue;
            const int ok = AxisAligned(r->t)
                               ? fill_ClipRectToBox(piece, r->t.xLeftTop, r->t.xRightTop, r->yTop, r->yBottom)
                               : fill_ClipRectToTrapezoid(piece, r, r->yTop, r->yBottom);
            if (!ok) return 0;
        }
    }
    return 1;
}

/*
** A thin-line piece against one region trapezoid: the part of the segment
** that lies within the trapezoid's rows and between its edges (each bound a
** linear condition along the segment), keeping the piece's slope.
*/
int fill_ClipRectToTrapezoid(const RectRecord *piece, const RegionTrapezoid *r, int32_t yTop, int32_t yBottom) {
    const double x0 = piece->x0, y0 = piece->y0, dx = static_cast<double>(piece->x1) - x0,
                 dy = static_cast<double>(piece->y1) - y0;
    const Edge left{static_cast<double>(r->t.xLeftTop), static_cast<double>(r->t.xLeftBottom),
                    static_cast<double>(yTop), static_cast<double>(yBottom)};
    const Edge right{static_cast<double>(r->t.xRightTop), static_cast<double>(r->t.xRightBottom), left.y0, left.y1};
    const double h = left.y1 - left.y0;
    const double sl = h > 0 ? (left.z - left.a) / h : 0.0, sr = h > 0 ? (right.z - right.a) / h : 0.0;
    /* a + b t >= 0 for t in [0, 1]. */
    const double a[4] = {y0 - left.y0, left.y1 - y0, x0 - left.At(y0), right.At(y0) - x0};
    const double b[4] = {dy, -dy, dx - sl * dy, sr * dy - dx};
    double t0 = 0.0, t1 = 1.0;
    for (int i = 0; i < 4; i++) {
        if (b[i] == 0.0) {
            if (a[i] < 0.0) return 1;
            continue;
        }
        const double t = -a[i] / b[i];
        if (b[i] > 0.0) t0 = std::max(t0, t); else t1 = std::min(t1, t);
    }
    if (t0 > t1) return 1;
    if (t0 == 0.0 && t1 == 1.0) return rectRecordSink(piece);
    RectRecord p = *piece;
    p.x0 = xl_RoundSaturate32(x0 + t0 * dx);
    p.y0 = xl_RoundSaturate32(y0 + t0 * dy);
    p.x1 = xl_RoundSaturate32(x0 + t1 * dx);
    p.y1 = xl_RoundSaturate32(y0 + t1 * dy);
    return rectRecordSink(&p);
}
