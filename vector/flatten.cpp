/*
** flatten.cpp: curve flattening: a cubic Bezier in 16.16 device pixels
** becomes straight pieces within a flatness tolerance, handed one by one to
** a segment callback.
**
** Algorithm: recursive halving (de Casteljau at t = 1/2) on an explicit
** stack, depth first, so pieces come out in order from the start to the end.
** A piece is flat when both control points lie within the tolerance of its
** chord, measured along the chord's minor axis. Midpoints are formed from
** halves, (a >> 1) + (b >> 1), so no sum can overflow.
*/
#include <algorithm>
#include <cmath>

#include "gstate.h"
#include "path.h"
#include "vecint.h"

CurveRegisters curveRegs;
WalkPoints walkPoints;
float flattenTolerance = 1.0f;

namespace {

constexpr int STACK_ENTRIES = 200;
constexpr int MAX_PENDING = 198;

struct FixedCubic {
    Fixed x[4], y[4];
};

bool SameBlock(Fixed a, Fixed b) { return (static_cast<uint32_t>(a) >> 21) == (static_cast<uint32_t>(b) >> 21); }

/* 0.2 pixel for small curves of a stroke under a CTM magnified more than
** five times against the page's, else 1 pixel. */
float ChooseTolerance(void) {
    if (vec_StrokeSetupWidth() == 0.0f) return 1.0f;
    bool magnified = false;
    for (int i = 0; i < 4; i++) {
        const float page = graphicsState.pageCtm[i];
        const float ratio = page == 0.0f ? 0.0f : std::fabs(graphicsState.ctm[i] / page);
        if (ratio > 5.0f) magnified = true;
    }
    const CurveRegisters &c = curveRegs;
    if (magnified && SameBlock(c.x1, c.x2) && SameBlock(c.y1, c.y2)) return 0.2f;
    return 1.0f;
}

Fixed Half(Fixed a, Fixed b) { return (a >> 1) + (b >> 1); }

void SplitHalf(const FixedCubic &c, FixedCubic *first, FixedCubic *second) {
    auto split = [](const Fixed *v, Fixed *a, Fixed *b) {
        const Fixed m01 = Half(v[0], v[1]), m12 = Half(v[1], v[2]), m23 = Half(v[2], v[3]);
        const Fixed m012 = Half(m01, m12), m123 = Half(m12, m23), mid = Half(m012, m123);
        a[0] = v[0], a[1] = m01, a[2] = m012, a[3] = mid;
        b[0] = mid, b[1] = m123, b[2] = m23, b[3] = v[3];
    };
    split(c.x, first->x, second->x);
    split(c.y, first->y, second->y);
}

/* Distance of a control point from the chord, along the chord's minor axis. */
bool ControlNearChord(const FixedCubic &c, int i, double allowed) {
    const double dx = static_cast<double>(c.x[3]) - c.x[0], dy = static_cast<double>(c.y[3]) - c.y[0];
    double deviation;
    if (std::fabs(dy) < std::fabs(dx))
        deviation = c.y[0] + dy * (static_cast<double>(c.x[i]) - c.x[0]) / dx - c.y[i];
    else
        deviation = c.x[0] + dx * (static_cast<double>(c.y[i]) - c.y[0]) / dy - c.x[i];
    return std::fabs(deviation) <= allowed;
}

bool Flat(const FixedCubic &c, double tolerance) {
    const int64_t dx = static_cast<int64_t>(c.x[3]) - c.x[0], dy = static_cast<int64_t>(c.y[3]) - c.y[0];
    if (dx == 0 && dy == 0) {
        for (int i = 1; i < 3; i++)
            if (c.x[i] != c.x[0] || c.y[i] != c.y[0]) return false;
        return true;
    }
    const int64_t major = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    const double allowed = major <= 15 ? tolerance / 2 : tolerance;
    return ControlNearChord(c, 1, allowed) && ControlNearChord(c, 2, allowed);
}

void Emit(SegmentFn callback, Fixed x, Fixed y) {
    walkPoints.curX = x;
    walkPoints.curY = y;
    callback();
    if (paintMode == PM_FILL_ONLY) {
        walkPoints.prevX = walkPoints.curX;
        walkPoints.prevY = walkPoints.curY;
    }
}

}  // namespace

void vec_FlattenBezier(SegmentFn callback) {
    const CurveRegisters &r = curveRegs;
    if ((r.x0 == r.x1 && r.x1 == r.x2 && r.x2 == r.x3) || (r.y0 == r.y1 && r.y1 == r.y2 && r.y2 == r.y3)) {
        walkPoints.curX = r.x3;
        walkPoints.curY = r.y3;
        callback();
        return;
    }
    FixedCubic *stack = static_cast<FixedCubic *>(mem_Alloc(STACK_ENTRIES * sizeof(FixedCubic)));
    if (!stack) {
        /* No room to halve it: its chord keeps the outline joined, and the
        ** page reports the shortage. */
        pageMemFailed = 1;
        Emit(callback, r.x3, r.y3);
        return;
    }
    flattenTolerance = ChooseTolerance();
    const double tolerance = static_cast<double>(flattenTolerance) * 65536.0;
    int top = STACK_ENTRIES - 1;
    stack[top] = FixedCubic{{r.x0, r.x1, r.x2, r.x3}, {r.y0, r.y1, r.y2, r.y3}};
    while (top < STACK_ENTRIES) {
        const FixedCubic c = stack[top];
        const int pending = STACK_ENTRIES - 1 - top;
        if (Flat(c, tolerance) || pending >= MAX_PENDING) {
            /* A curve that would need more halvings than the stack holds
            ** goes on as its chord. */
            Emit(callback, c.x[3], c.y[3]);
            top++;
            continue;
        }
        SplitHalf(c, &stack[top - 1], &stack[top]);
        top--;
    }
    mem_Free(stack);
}
