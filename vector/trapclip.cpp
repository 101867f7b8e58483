/*
** trapclip.cpp: clipping of trapezoids and thin-line pieces to a box, and
** the painting sink for box and rectangle clips.
**
** Products and differences of 16.16 values are formed in fixed point while
** their operands' magnitudes sum to a signed 32-bit value, else in single
** precision on values divided by 65536 (region slabs reach from 0x80000000
** to 0x7FFFFFFF). The cut of a slab at the box sides works from the slab's
** corners in double precision.
*/
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "path.h"
#include "vecint.h"

int32_t imageActive = 0, scanActive = 0;

namespace {

bool Fits(Fixed a, Fixed b) {
    return std::llabs(static_cast<int64_t>(a)) + std::llabs(static_cast<int64_t>(b)) <= INT32_MAX;
}

float ToFloat(Fixed v) { return static_cast<float>(v) / 65536.0f; }

Fixed Mul(Fixed a, Fixed b) { return Fits(a, b) ? xl_FixMul(a, b) : vec_ToFixed(ToFloat(a) * ToFloat(b)); }
Fixed Add(Fixed a, Fixed b) { return Fits(a, b) ? a + b : vec_ToFixed(ToFloat(a) + ToFloat(b)); }
Fixed Sub(Fixed a, Fixed b) { return Fits(a, b) ? a - b : vec_ToFixed(ToFloat(a) - ToFloat(b)); }
Fixed Div(Fixed a, Fixed b) {
    if (b == 0) return a < 0 ? INT32_MIN : INT32_MAX;
    return Fits(a, b) ? xl_FixDiv(a, b) : vec_ToFixed(ToFloat(a) / ToFloat(b));
}

bool KeepThinSlabs() { return imageActive || scanActive; }

Fixed RoundToFixed(double v) { return vec_ToFixed(std::nearbyint(v) / 65536.0); }

/* One piece of a slab cut at the box sides: corners clamped into the box. */
int EmitPiece(double ya, double yb, double lta, double ltb, double rta, double rtb) {
    const Fixed yTop = RoundToFixed(ya), yBottom = RoundToFixed(yb);
    if (yBottom < yTop || (fill_SameEvent(yTop, yBottom) && !KeepThinSlabs())) return 1;
    Trapezoid t;
    t.xLeftTop = RoundToFixed(lta);
    t.xLeftBottom = RoundToFixed(ltb);
    t.xRightTop = RoundToFixed(rta);
    t.xRightBottom = RoundToFixed(rtb);
    if (t.xLeftTop >= t.xRightTop && t.xLeftBottom >= t.xRightBottom) return 1;  /* no width */
    const Fixed h = yBottom - yTop;
    t.slopeLeft = t.xLeftBottom == t.xLeftTop || h == 0 ? 0 : Div(Sub(t.xLeftBottom, t.xLeftTop), h);
    t.slopeRight = t.xRightBottom == t.xRightTop || h == 0 ? 0 : Div(Sub(t.xRightBottom, t.xRightTop), h);
    t.boundLeft = std::min(t.xLeftTop, t.xLeftBottom);
    t.boundRight = std::max(t.xRightTop, t.xRightBottom);
    return trapezoidSink(yTop, yBottom, &t);
}

}  // namespace

/*
** Clips one trapezoid to a box; the pieces go to trapezoidSink top to
** bottom, nothing outside the box.
*/
int fill_ClipTrapezoid(const Trapezoid *t, int32_t yTop, int32_t yBottom, Fixed boxLeft, Fixed boxRight,
                       Fixed boxTop, Fixed boxBottom) {
    if (boxLeft > boxRight) std::swap(boxLeft, boxRight);
    const Fixed lt = t->xLeftTop, rt = t->xRightTop, lb = t->xLeftBottom, rb = t->xRightBottom;
    if ((boxRight < lt && boxRight < lb) || (rt < boxLeft && rb < boxLeft) || boxBottom < yTop ||
        yBottom < boxTop)
        return 1;
    if (lt >= boxLeft && lb >= boxLeft && rt <= boxRight && rb <= boxRight && yTop >= boxTop &&
        yBottom <= boxBottom) {
        Trapezoid copy = *t;
        return trapezoidSink(yTop, yBottom, &copy);
    }
    if (boxLeft >= lt && boxLeft >= lb && boxRight <= rt && boxRight <= rb && boxTop >= yTop &&
        boxBottom <= yBottom) {
        if (fill_SameEvent(boxTop, boxBottom) && !KeepThinSlabs()) return 1;
        Trapezoid box{boxLeft, boxRight, boxLeft, boxRight, 0, 0, boxLeft, boxRight};
        return trapezoidSink(boxTop, boxBottom, &box);
    }

    /* Y clipping: the slab shrinks to the box's rows. */
    Fixed y0 = yTop, y1 = yBottom, xl0 = lt, xr0 = rt, xl1 = lb, xr1 = rb;
    if (boxBottom < y1) {
        if (fill_SameEvent(y0, boxBottom) && !KeepThinSlabs()) return 1;
        const Fixed dy = Sub(boxBottom, yTop);
        if (t->slopeLeft) xl1 = Add(lt, Mul(t->slopeLeft, dy));
        if (t->slopeRight) xr1 = Add(rt, Mul(t->slopeRight, dy));
        y1 = boxBottom;
    }
    if (boxTop > y0) {
        if (fill_SameEvent(boxTop, y1) && !KeepThinSlabs()) return 1;
        const Fixed dy = Sub(boxTop, yTop);
        if (t->slopeLeft) xl0 = Add(lt, Mul(t->slopeLeft, dy));
        if (t->slopeRight) xr0 = Add(rt, Mul(t->slopeRight, dy));
        y0 = boxTop;
    }

    /* X clipping: cut where an edge crosses a box side; in each piece an
    ** edge lies wholly inside or beyond one side, and is clamped. */
    const double bl = boxLeft, br = boxRight, ya = y0, yb = y1;
    const double la = xl0, lz = xl1, ra = xr0, rz = xr1;
    double cuts[6];
    int n = 0;
    cuts[n++] = ya;
    auto crossing = [&](double a, double z, double side) {
        if ((a - side) * (z - side) < 0.0) cuts[n++] = ya + (side - a) * (yb - ya) / (z - a);
    };
    if (yb > ya) {
        crossing(la, lz, bl);
        crossing(la, lz, br);
        crossing(ra, rz, bl);
        crossing(ra, rz, br);
    }
    cuts[n++] = yb;
    for (int i = 1; i < n; i++)  /* at most six: an insertion sort */
        for (int j = i; j > 0 && cuts[j] < cuts[j - 1]; j--) std::swap(cuts[j], cuts[j - 1]);
    auto at = [&](double a, double z, double y) {
        const double x = yb > ya ? a + (z - a) * (y - ya) / (yb - ya) : a;
        return std::clamp(x, bl, br);
    };
    int result = 1;
    for (int i = 0; i + 1 < n && result; i++) {
        const double u = cuts[i], v = cuts[i + 1];
        if (v <= u && !(n == 2 && KeepThinSlabs())) continue;
        result = EmitPiece(u, v, at(la, lz, u), at(la, lz, v), at(ra, rz, u), at(ra, rz, v));
    }
    return result;
}

/*
** The painting sink under a box or rectangle clip: slanted trapezoids are
** clipped against each rectangle, axis-aligned ones intersected as boxes.
*/
int fill_ClipToRects(int32_t yTop, int32_t yBottom, Trapezoid *t) {
    if ((t->xLeftTop == t->xRightTop && t->xLeftBottom == t->xRightBottom) || yTop == yBottom) return 1;
    const bool box = clipKind == CLIP_KIND_BOX;
    const int count = box ? 1 : std::min<int>(clipRectCount, CLIP_RECTS_MAX);
    for (int i = 0; i < count; i++) {
        const FixedRect &r = box ? clipBox : clipRects[i];
        if (t->slopeLeft || t->slopeRight) {
            if (!fill_ClipTrapezoid(t, yTop, yBottom, r.left, r.right, r.top, r.bottom)) return 0;
            continue;
        }
        const Fixed x0 = std::max(t->xLeftTop, r.left), x1 = std::min(t->xRightTop, r.right);
        const Fixed y0 = std::max(yTop, r.top), y1 = std::min(yBottom, r.bottom);
        if (x1 >= x0 && y1 >= y0 && !boxSink(x0, y0, x1, y1)) return 0;
    }
    return 1;
}

/*
** A thin-line piece against a box: inside it goes out unchanged; otherwise
** horizontal and vertical pieces are clamped, slanted ones cut where they
** cross the box's sides.
*/
int fill_ClipRectToBox(const RectRecord *piece, Fixed left, Fixed right, Fixed top, Fixed bottom) {
    RectRecord p = *piece;
    const Fixed minX = std::min(p.x0, p.x1), maxX = std::max(p.x0, p.x1);
    if (minX >= left && maxX <= right && p.y0 >= top && p.y1 <= bottom) return rectRecordSink(&p);
    if ((p.y0 >> 8) == (p.y1 >> 8)) {
        if (p.y0 < top || p.y0 > bottom) return 1;
        p.x0 = std::max(p.x0, left);
        p.x1 = std::min(p.x1, right);
        return p.x0 > p.x1 ? 1 : rectRecordSink(&p);
    }
    if ((p.x0 >> 8) == (p.x1 >> 8)) {
        if (p.x0 < left || p.x0 > right) return 1;
        p.y0 = std::max(p.y0, top);
        p.y1 = std::min(p.y1, bottom);
        return p.y0 > p.y1 ? 1 : rectRecordSink(&p);
    }
    /* Slanted, upper end first: the part of the line inside the box. */
    const double dx = static_cast<double>(p.x1) - p.x0, dy = static_cast<double>(p.y1) - p.y0;
    double t0 = 0.0, t1 = 1.0;
    const double d[4] = {-dx, dx, -dy, dy};
    const double q[4] = {static_cast<double>(p.x0) - left, static_cast<double>(right) - p.x0,
                         static_cast<double>(p.y0) - top, static_cast<double>(bottom) - p.y0};
    for (int i = 0; i < 4; i++) {
        if (d[i] == 0.0) {
            if (q[i] < 0.0) return 1;
            continue;
        }
        const double r = q[i] / d[i];
        if (d[i] < 0.0) t0 = std::max(t0, r); else t1 = std::min(t1, r);
    }
    if (t0 > t1) return 1;
    const double x0 = p.x0, y0 = p.y0;
    p.x0 = RoundToFixed(x0 + t0 * dx), p.y0 = RoundToFixed(y0 + t0 * dy);
    p.x1 = RoundToFixed(x0 + t1 * dx), p.y1 = RoundToFixed(y0 + t1 * dy);
    if (fill_SameEvent(p.y0, p.y1)) return 1;
    return rectRecordSink(&p);
}
