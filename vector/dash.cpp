/*
** dash.cpp: dashed strokes: the dash pattern and offset turned into a start
** state once per paint, and each segment cut into on and off pieces along
** the pattern, which runs on across the vertices of a subpath and starts
** afresh at every subpath.
**
** Lengths are 64-bit 16.16 values: device pixels under a CTM that keeps
** shapes (each element times the CTM's scale), user units measured in pen
** space under any other CTM. A negative element counts as 0; a pattern whose
** sum is 0 draws nothing. A point along a segment is found by its share of
** the segment's length, so no step overflows however long the segment.
*/
#include <algorithm>
#include <cmath>

#include "gstate.h"
#include "strokeint.h"
#include "vecint.h"

DashRun dashRun;

namespace {

StrokeState &S = strokeState;

constexpr int64_t LENGTH_LIMIT = static_cast<int64_t>(1) << 52;

int64_t ToLength(double units) {
    if (!std::isfinite(units) || units <= 0.0) return 0;
    const double v = units * 65536.0;
    return v >= static_cast<double>(LENGTH_LIMIT) ? LENGTH_LIMIT : static_cast<int64_t>(v);
}

void NextElement(DashRun &d) {
    d.index = d.index + 1 >= d.count ? 0 : d.index + 1;
    d.on = !d.on;
    d.remaining = d.lengths[d.index];
}

FixedVec Along(FixedVec p, FixedVec v, int64_t at, int64_t length) {
    const double t = static_cast<double>(at) / static_cast<double>(length);
    return {xl_Saturate32(std::llround(p.x + t * v.x)), xl_Saturate32(std::llround(p.y + t * v.y))};
}

}  // namespace

void vec_StartDash(void) {
    DashRun &d = dashRun;
    S.solid = 0;
    const double scale = S.conformal ? S.scale : 1.0;
    d.count = std::clamp<int32_t>(dashState.count, 0, 256);
    d.total = 0;
    for (int32_t i = 0; i < d.count; i++) {
        const float v = dashState.values ? dashState.values[i] : 0.0f;
        d.lengths[i] = ToLength(scale * std::max(v, 0.0f));
        d.total += d.lengths[i];
    }
    if (d.total <= 0) {
        /* Nothing is ever drawn. */
        d.startIndex = 0;
        d.startOn = 0;
        d.startRemaining = LENGTH_LIMIT;
        vec_RestartDash();
        return;
    }
    const double offset = scale * dashState.offset;
    int64_t o = std::isfinite(offset) ? static_cast<int64_t>(std::clamp(offset * 65536.0, -9.0e15, 9.0e15)) : 0;
    /* A negative offset is raised by whole pattern lengths. */
    if (o < 0) {
        o = d.total - (-o) % d.total;
        if (o == d.total) o = 0;
    }
    /* An odd count repeats with on and off swapped: the period is twice
    ** the sum. */
    const int64_t period = d.count & 1 ? 2 * d.total : d.total;
    o %= period;
    int32_t index = 0, on = 1;
    while (o > d.lengths[index] || (o == d.lengths[index] && o > 0)) {
        o -= d.lengths[index];
        index = index + 1 >= d.count ? 0 : index + 1;
        on = !on;
    }
    d.startIndex = index;
    d.startOn = on;
    d.startRemaining = d.lengths[index] - o;
    vec_RestartDash();
}

void vec_RestartDash(void) {
    DashRun &d = dashRun;
    d.index = d.startIndex;
    d.on = d.startOn;
    d.remaining = d.startRemaining;
    d.onAtSubpathStart = d.on;
}

int64_t vec_DashSegmentLength(void) {
    if (S.conformal) return ToLength(std::hypot(static_cast<double>(S.v.x), static_cast<double>(S.v.y)) / 65536.0);
    return ToLength(std::hypot(S.penX, S.penY) / 65536.0);
}

void vec_DrawDashedSegment(uint32_t flags) {
    DashRun &d = dashRun;
    const FixedVec p{walkPoints.prevX, walkPoints.prevY}, q{walkPoints.curX, walkPoints.curY};
    S.dashAtVertex = 0;
    if (d.total <= 0) return;
    const int64_t length = vec_DashSegmentLength();
    if (length <= 0) {
        S.dashAtVertex = 1;
        return;
    }
    int64_t left = length, at = 0;
    FixedVec from = p;
    /* Each pass ends one element inside the segment; elements of length 0
    ** still step the pattern on, and a pattern with any length moves along
    ** within count passes. */
    while (d.remaining < left) {
        at += d.remaining;
        left -= d.remaining;
        const FixedVec to = Along(p, S.v, at, length);
        if (d.on) vec_DrawSegmentBody(from, to, flags | CAP_AT_END);
        from = to;
        NextElement(d);
        flags = CAP_AT_START;
    }
    if (d.on) vec_DrawSegmentBody(from, q, flags | (d.remaining == left ? static_cast<uint32_t>(CAP_AT_END) : 0u));
    d.remaining -= left;
    if (d.remaining == 0) {
        S.dashAtVertex = 1;
        NextElement(d);
    }
}
