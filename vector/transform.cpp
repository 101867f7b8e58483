/*
** transform.cpp: user space to device space through the CTM, the rectangle
** test, and the conversions of device coordinates to integers.
**
** Coordinates the job can push anywhere (SetPageScale, SetPageOrigin, huge
** user values) reach the store as floats of any size, even infinities; every
** conversion to an integer below goes through vec_ToFixed or vec_ToInt,
** which saturate instead of overflowing.
*/
#include <cfloat>
#include <cmath>

#include "gstate.h"
#include "path.h"
#include "vecint.h"

namespace {

/* The pull-back step for a stored value f: the smallest relative step that
** survives single precision at f's magnitude. */
float PullBackStep(float f) {
    if (f >= 1.0f && f < 10.0f) return 0.000001f;
    if (f >= 10.0f && f < 100.0f) return 0.00001f;
    if (f >= 100.0f && f < 10000.0f) return 0.001f;
    if (f >= 10000.0f && f < 100000.0f) return 0.01f;
    return 0.0f;
}

/*
** One coordinate: the two products in single precision, their sum with the
** translation in double. A positive sum that lay just below a whole pixel
** and that single precision rounded up to it (or nearly) is pulled back
** below it, so the pixel it lies in does not change.
*/
float MapCoordinate(float m1, float v1, float m2, float v2, float t) {
    const float p1 = m1 * v1, p2 = m2 * v2;
    const double sum = static_cast<double>(p1) + static_cast<double>(p2) + static_cast<double>(t);
    /* Beyond single precision's range the value saturates (a double that
    ** large has no float of its own). */
    float f = sum > FLT_MAX ? FLT_MAX : sum < -FLT_MAX ? -FLT_MAX : static_cast<float>(sum);
    if (f > 0.0f) {
        const float e = PullBackStep(f);
        if (e != 0.0f && std::trunc(static_cast<double>(f + e)) != std::trunc(sum)) f -= e;
    }
    return f;
}

float ClampOffset(float v) {
    if (std::isnan(v)) return 0.0f;
    if (v > 30000.0f) return 30000.0f;
    if (v < -30000.0f) return -30000.0f;
    return v;
}

}  // namespace

FPoint vec_TransformPoint(float x, float y) {
    const float *m = graphicsState.ctm;
    return FPoint{MapCoordinate(m[0], x, m[2], y, m[4]), MapCoordinate(m[1], x, m[3], y, m[5])};
}

FPoint vec_TransformVector(float dx, float dy) {
    const float *m = graphicsState.ctm;
    const float x = m[0] * dx + m[2] * dy;
    const float y = m[1] * dx + m[3] * dy;
    return FPoint{ClampOffset(x), ClampOffset(y)};
}

int vec_CtmKeepsAxes(void) {
    const float *m = graphicsState.ctm;
    return (m[1] == 0.0f && m[2] == 0.0f) || (m[0] == 0.0f && m[3] == 0.0f);
}

Fixed vec_ToFixed(double pixels) {
    if (std::isnan(pixels)) return 0;
    const double v = pixels * 65536.0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<Fixed>(v);
}

int32_t vec_ToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

/*
** The rectangle test: a move, three lines and a close whose four corners, in
** 16.16, pair up along the axes within half a pixel either way round.
*/
int vec_MarkRectanglePath(Path *path) {
    if (path->pointCount != 5) return 0;
    static constexpr int32_t TYPES[5] = {PT_MOVE, PT_LINE, PT_LINE, PT_LINE, PT_CLOSE};
    int64_t x[4], y[4];
    PathCursor cursor;
    vec_StartCursor(&cursor, path);
    for (int i = 0; i < 5; i++) {
        const PathPoint *pt = vec_NextPoint(&cursor);
        if (!pt || pt->type != TYPES[i]) return 0;
        if (i < 4) {
            x[i] = vec_ToFixed(pt->x);
            y[i] = vec_ToFixed(pt->y);
        }
    }
    auto near = [](int64_t u, int64_t v) { return u - v >= -0x8000 && u - v <= 0x8000; };
    const bool acrossFirst = near(y[0], y[1]) && near(x[1], x[2]) && near(y[2], y[3]) && near(x[3], x[0]);
    const bool downFirst = near(x[0], x[1]) && near(y[1], y[2]) && near(x[2], x[3]) && near(y[3], y[0]);
    if (!acrossFirst && !downFirst) return 0;
    path->flags |= PF_RECTANGLE;
    return 1;
}
