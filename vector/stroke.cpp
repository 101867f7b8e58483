/*
** stroke.cpp: the stroker's set-up and its walk of a path: the pen matrix
** and width, the half width and the thin decision, segment directions and
** offset vectors, the line-to and close callbacks, and the caps at the
** open ends of a subpath.
**
** Every segment P -> Q gets an offset vector n (its unit direction turned a
** quarter turn, times the half width) and a cap vector e (the unit
** direction times the half width); the piece's corners are P -/+ n and
** Q -/+ n. Directions come from a 129-entry arctangent table: the minor
** component over the major one indexes it, and a second table of vectors of
** length 2.0833 pixels, scaled once per width, gives n. Under a CTM that is
** no similarity (x and y scaled apart, or sheared) the direction is taken
** in pen space, through the inverse CTM, and n is mapped back by the CTM,
** so that the line's width follows it.
*/
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "gstate.h"
#include "strokeint.h"
#include "vecint.h"

StrokeState strokeState;

namespace {

struct Tables {
    std::array<Fixed, DIRECTION_ENTRIES> atan;
    std::array<FixedVec, DIRECTION_ENTRIES> direction;
    Tables() {
        for (int i = 0; i < DIRECTION_ENTRIES; i++) {
            const double theta = std::atan(i / 128.0);
            atan[i] = static_cast<Fixed>(theta * 65536.0);
            direction[i] = {static_cast<Fixed>(std::lround(DIRECTION_LENGTH * std::cos(theta))),
                            static_cast<Fixed>(std::lround(DIRECTION_LENGTH * std::sin(theta)))};
        }
    }
};
const Tables &StrokeTables() {
    static const Tables tables;
    return tables;
}

StrokeState &S = strokeState;

bool Combined() { return paintMode == PM_FILL_AND_STROKE; }

FixedVec WalkP() { return {walkPoints.prevX, walkPoints.prevY}; }
FixedVec WalkQ() { return {walkPoints.curX, walkPoints.curY}; }
void SetWalkP(FixedVec p) {
    walkPoints.prevX = p.x;
    walkPoints.prevY = p.y;
}

bool SameAt256(FixedVec a, FixedVec b) { return (a.x >> 8) == (b.x >> 8) && (a.y >> 8) == (b.y >> 8); }

/* Joins on or off for a join style; caps at vertices when they are off. */
void ApplyJoin(int32_t join) {
    S.join = join;
    S.joinsOn = !S.thin && join != JOIN_NONE;
    S.capsAtVertices = !S.joinsOn && !S.thin && (S.cap == CAP_ROUND || S.cap == CAP_TRIANGLE);
}

/* The pen matrix, its scale, conformity and inverse, from the CTM (kept
** while the CTM's linear terms stay the same). */
void CacheMatrix() {
    const float *m = graphicsState.ctm;
    if (S.ctmValid && m[0] == S.ctmTerms[0] && m[1] == S.ctmTerms[1] && m[2] == S.ctmTerms[2] &&
        m[3] == S.ctmTerms[3])
        return;
    S.ctmValid = 1;
    for (int i = 0; i < 4; i++) {
        S.ctmTerms[i] = m[i];
        S.penMatrix[i] = vec_ToFixed(m[i]);
    }
    const double m11 = m[0], m12 = m[1], m21 = m[2], m22 = m[3];
    const double det = m11 * m22 - m21 * m12;
    S.singular = 0;
    if (m11 == 0.0 && m12 == 0.0) {
        S.scale = static_cast<float>(std::max(std::fabs(m21), std::fabs(m22)));
        S.conformal = 1;
    } else if (m21 == 0.0 && m22 == 0.0) {
        S.scale = static_cast<float>(std::max(std::fabs(m11), std::fabs(m12)));
        S.conformal = 1;
    } else {
        S.scale = static_cast<float>(std::sqrt(std::fabs(det)));
        const double a = m11 * m11 + m12 * m12, b = m21 * m21 + m22 * m22;
        S.conformal = std::fabs(a - b) / (a + b) < 0.001;
    }
    if (!S.conformal) {
        if (det != 0.0 && std::isfinite(det)) {
            S.inverse[0] = m22 / det;
            S.inverse[1] = -m12 / det;
            S.inverse[2] = -m21 / det;
            S.inverse[3] = m11 / det;
        } else {
            /* No pen space to measure in: the line is drawn thin. */
            S.singular = 1;
            std::fill(std::begin(S.inverse), std::end(S.inverse), 0.0);
        }
    }
    if (!std::isfinite(S.scale)) S.scale = 0.0f;
}

/* The device-space image of a pen-space 16.16 vector. */
FixedVec PenToDevice(double x, double y) {
    const double m11 = S.ctmTerms[0], m12 = S.ctmTerms[1], m21 = S.ctmTerms[2], m22 = S.ctmTerms[3];
    return {vec_ToFixed((x * m11 + y * m21) / 65536.0), vec_ToFixed((x * m12 + y * m22) / 65536.0)};
}

void SegmentVector() {
    S.v = vec_Sub(WalkQ(), WalkP());
    if (S.thin) return;
    vec_SegmentAngle(S.v);
    S.e = {S.n.y, xl_Saturate32(-static_cast<int64_t>(S.n.x))};
}

void SegmentVectorPen() {
    S.v = vec_Sub(WalkQ(), WalkP());
    const double vx = S.v.x, vy = S.v.y;
    S.penX = vx * S.inverse[0] + vy * S.inverse[2];
    S.penY = vx * S.inverse[1] + vy * S.inverse[3];
    if (S.thin) return;
    /* The pen-space direction, scaled into 32 bits when it is long. */
    double px = S.penX, py = S.penY;
    const double big = std::max(std::fabs(px), std::fabs(py));
    if (big > 0x3FFFFFFF) {
        px = px / big * 0x3FFFFFFF;
        py = py / big * 0x3FFFFFFF;
    }
    vec_SegmentAngle(FixedVec{static_cast<Fixed>(px), static_cast<Fixed>(py)});
    const FixedVec nPen = S.n;
    S.n = PenToDevice(nPen.x, nPen.y);
    S.e = PenToDevice(nPen.y, -static_cast<double>(nPen.x));
}

void CallSegment() {
    if (S.conformal) SegmentVector(); else SegmentVectorPen();
}

/* The cap at an open end: start of the subpath (start with its first
** segment's n and e) or its end (the last piece's corners). */
void EndCap(bool atStart) {
    const FixedVec n = atStart ? S.firstN : S.n, e = atStart ? S.firstE : S.e;
    const FixedVec c1 = atStart ? vec_Sub(S.start, n) : S.E1;
    const bool axis = n.x == 0 || n.y == 0;
    switch (S.cap) {
    case CAP_SQUARE: {
        const FixedVec side = atStart ? vec_Neg(e) : e;
        if (axis) vec_FillRectClipped(c1, vec_Add(vec_Add(c1, vec_Twice(n)), side));
        else vec_EmitParallelogram(vec_Twice(n), side, c1);
        break;
    }
    case CAP_TRIANGLE:
        if (atStart) vec_EmitTriangle(c1, vec_Add(S.start, n), vec_Sub(S.start, e));
        else vec_EmitTriangle(S.E1, vec_Add(WalkP(), e), S.E2);
        break;
    default:
        break;
    }
}

/* The caps of an open subpath that has ended. */
void OpenSubpathCaps() {
    if (S.thin || S.noSegment) return;
    const FixedVec end = WalkP();
    const bool startOn = S.solid || dashRun.onAtSubpathStart;
    const bool endOn = S.solid || (dashRun.on && !S.dashAtVertex);
    if (S.cap == CAP_ROUND) {
        if (SameAt256(S.start, end)) {
            if (startOn || endOn) vec_StampPenDot(S.start.x, S.start.y);
            return;
        }
        if (startOn) vec_StampPenDot(S.start.x, S.start.y);
        if (endOn) vec_StampPenDot(end.x, end.y);
        return;
    }
    if (startOn) EndCap(true);
    if (endOn) EndCap(false);
}

/* The caps at the start of a closed dashed subpath whose dashes do not run
** through it: the first dash's start, the last dash's end. */
void DashEndsAtStart() {
    if (S.thin) return;
    const bool startOn = dashRun.onAtSubpathStart, endOn = dashRun.on && !S.dashAtVertex;
    if (S.cap == CAP_ROUND) {
        if (startOn || endOn) vec_StampPenDot(S.start.x, S.start.y);
        return;
    }
    if (endOn) EndCap(false);
    if (startOn) EndCap(true);
}

/* The fill edge from the walk's point to the subpath start (combined walk). */
void ClosingFillEdge() {
    if (!Combined()) return;
    const WalkPoints saved = walkPoints;
    walkPoints.curX = S.start.x;
    walkPoints.curY = S.start.y;
    fill_AddEdge();
    walkPoints = saved;
}

void BeginSubpath(FixedVec p) {
    S.start = p;
    SetWalkP(p);
    S.noSegment = 1;
    S.dashAtVertex = 0;
    if (!S.solid) vec_RestartDash();
}

/* One wide segment P -> Q: direction, the join or caps at P, the body. */
void StrokeSegment() {
    const FixedVec p = WalkP(), q = WalkQ();
    S.prevAngle = S.angle;
    S.prevE = S.e;
    CallSegment();
    S.S1 = vec_Sub(p, S.n);
    S.S2 = vec_Add(p, S.n);
    uint32_t flags = 0;
    if (S.noSegment) {
        S.firstN = S.n;
        S.firstE = S.e;
        S.firstEnd = q;
        S.noSegment = 0;
    } else if (!S.solid && S.dashAtVertex) {
        if (dashRun.on) flags |= CAP_AT_START;
        else if (S.joinsOn) vec_DrawJoin(p);
        else if (S.capsAtVertices) vec_VertexCaps(p);
    } else if (S.solid || dashRun.on) {
        if (S.joinsOn) vec_DrawJoin(p);
        else if (S.capsAtVertices) vec_VertexCaps(p);
    }
    S.E1 = vec_Sub(q, S.n);
    S.E2 = vec_Add(q, S.n);
    if (S.solid) vec_DrawSegmentBody(p, q, flags);
    else vec_DrawDashedSegment(flags);
    SetWalkP(q);
}

/* The line-to callback of a wide stroke. */
void StrokeLineTo() {
    if (Combined()) fill_AddEdge();
    if (SameAt256(WalkP(), WalkQ())) return;
    StrokeSegment();
}

/* The join (or the vertex caps) at the start of a closed subpath, between
** the closing segment and the first one. */
void JoinAtStart() {
    const FixedVec start = S.start;
    if (!S.joinsOn && !S.capsAtVertices) return;
    S.prevAngle = S.angle;
    S.prevE = S.e;
    walkPoints.prevX = start.x;
    walkPoints.prevY = start.y;
    walkPoints.curX = S.firstEnd.x;
    walkPoints.curY = S.firstEnd.y;
    CallSegment();
    walkPoints.curX = start.x;
    walkPoints.curY = start.y;
    S.S1 = vec_Sub(start, S.n);
    S.S2 = vec_Add(start, S.n);
    if (S.joinsOn) vec_DrawJoin(start);
    else vec_VertexCaps(start);
}

/* The close callback of a wide stroke. */
void StrokeClosePath() {
    const FixedVec p = WalkP(), start = S.start;
    const bool oneSegmentBack = !S.noSegment && SameAt256(p, S.firstEnd);
    walkPoints.curX = start.x;
    walkPoints.curY = start.y;
    if (S.solid && oneSegmentBack) {
        if (Combined()) fill_AddEdge();
        SetWalkP(start);
        return;
    }
    const int64_t dx = std::llabs(static_cast<int64_t>(start.x) - p.x);
    const int64_t dy = std::llabs(static_cast<int64_t>(start.y) - p.y);
    if (dx > 255 || dy > 255) {
        StrokeLineTo();
    } else if (Combined()) {
        fill_AddEdge();
    }
    SetWalkP(start);
    if (S.noSegment || oneSegmentBack) return;
    if (!S.solid) {
        const bool through = (dashRun.on && !S.dashAtVertex) || (!dashRun.on && S.dashAtVertex);
        if (!through || !dashRun.onAtSubpathStart) {
            /* The dashes meeting at the start are not joined: each end that
            ** is on there gets its cap, as at the ends of an open path. */
            DashEndsAtStart();
            return;
        }
    }
    JoinAtStart();
}

/* The thin stroke: one-pixel lines for the line-to and the close. */
void ThinLineTo() {
    if (Combined()) fill_AddEdge();
    vec_DrawThinPiece(WalkP(), WalkQ());
    SetWalkP(WalkQ());
}
void ThinClose() {
    walkPoints.curX = S.start.x;
    walkPoints.curY = S.start.y;
    ThinLineTo();
}

/* Curves: joins between the flattened pieces of a curve of a wide line with
** join none are bevelled from the second piece on. */
int32_t curvePieces = 0;
bool curveOverride = false;
void CurveLineTo() {
    if (curveOverride && curvePieces == 1) ApplyJoin(JOIN_BEVEL);
    curvePieces++;
    S.fromFineCurve = flattenTolerance < 0.5f;
    S.lineTo();
}

}  // namespace

Fixed vec_DivSat(int64_t a, int64_t b) { return a == 0 && b == 0 ? 0 : xl_FixDivWide(a, b); }

float vec_StrokeSetupWidth(void) {
    if (penDotFlattening || !S.setUp || paintMode == PM_FILL_ONLY) return 0.0f;
    return S.width;
}

int vec_StrokeSolid(void) { return S.solid; }

float vec_StrokeMargin(int mitered) {
    const float w = S.width * S.scale;
    const float margin = mitered && graphicsState.lineJoin == JOIN_MITER ? (graphicsState.miterLimit + 1.0f) * w : w;
    return std::isfinite(margin) ? std::min(margin, 65536.0f) : 0.0f;
}

void vec_SetHalfWidth(void) {
    const double h = S.width != 0.0f ? static_cast<double>(S.width) * 0.5 * S.scale : 0.0;
    const Fixed half = vec_ToFixed(h);
    if (S.width != 0.0f && !S.singular && (half > 0x8000 || !S.solid)) {
        S.thin = 0;
        /* The half width in device pixels, or in pen space under a CTM
        ** that is no similarity. */
        const Fixed ratio = S.conformal ? half : vec_ToFixed(S.width * 0.5);
        S.exactWidth = S.conformal && std::abs(half - DIRECTION_LENGTH) < 2048;
        if (ratio != S.ratio) {
            S.ratio = ratio;
            std::fill(std::begin(S.directionValid), std::end(S.directionValid), 0);
        }
    } else {
        S.thin = 1;
        S.n = {0, 0};
    }
}

void vec_SegmentAngle(FixedVec v) {
    const Tables &t = StrokeTables();
    const Fixed ax = v.x == INT32_MIN ? INT32_MAX : std::abs(v.x);
    const Fixed ay = v.y == INT32_MIN ? INT32_MAX : std::abs(v.y);
    const bool flat = ax > ay;
    const Fixed r = flat ? xl_FixDiv(ay, ax) : ay == 0 ? FIXED_ONE : xl_FixDiv(ax, ay);
    /* The quotient reaches 0x10000 at 45 degrees: the last entry, no
    ** interpolation past it. */
    const int32_t i = std::min(r >> 9, 128);
    Fixed a = t.atan[i];
    if (i < 128) a += static_cast<int16_t>((t.atan[i + 1] - t.atan[i]) & 0xFFFF) * (r & 0x1FF) >> 9;
    const int32_t j = std::min((r + 256) >> 9, 128);
    FixedVec d = t.direction[j];
    if (!S.exactWidth) {
        if (!S.directionValid[j]) {
            /* Scaled from the table's length to the half width, rounded
            ** once, so that widths of whole pixels keep whole corners. */
            const double k = static_cast<double>(S.ratio) / DIRECTION_LENGTH;
            S.directions[j] = {xl_Saturate32(std::llround(d.x * k)), xl_Saturate32(std::llround(d.y * k))};
            S.directionValid[j] = 1;
        }
        d = S.directions[j];
    }
    Fixed angle = flat ? a : FIXED_HALF_PI - a;
    FixedVec n = flat ? FixedVec{d.y, d.x} : d;
    if (v.x < 0) {
        n.y = -n.y;
        angle = FIXED_PI - angle;
    }
    if (v.y > 0) n.x = -n.x;
    else angle = -angle;
    S.n = n;
    S.angle = angle;
}

void vec_SetupStroke(void) {
    S.setUp = 1;
    S.cap = graphicsState.lineCap;
    const int32_t join = graphicsState.lineJoin;
    S.roundPen = S.cap == CAP_ROUND || join == JOIN_ROUND;
    if (S.roundPen) vec_MarkPenChanged();
    CacheMatrix();
    float w = graphicsState.penWidth;
    /* a scale of one pixel a unit in 16.16, truncated: [1, 1 + 1/65536) */
    const double scale16 = static_cast<double>(S.scale) * 65536.0;
    if (scale16 >= 65536.0 && scale16 < 65537.0 && (w == 1.0f || w == 2.0f)) w += 1.0f / (2.0f * w);
    S.width = w;
    S.solid = dashState.count == 0 || S.singular;
    vec_SetHalfWidth();
    if (!S.solid) {
        vec_StartDash();
    } else {
        dashRun.on = 1;
        dashRun.onAtSubpathStart = 1;
    }
    ApplyJoin(join);
    if (S.thin && S.solid) {
        S.lineTo = ThinLineTo;
        S.closePath = ThinClose;
    } else {
        S.lineTo = StrokeLineTo;
        S.closePath = StrokeClosePath;
        if (join == JOIN_MITER && static_cast<int32_t>(graphicsState.miterLimit) != S.miterLimitUsed) {
            S.miterLimitUsed = graphicsState.miterLimit;
            const double limit = std::max<double>(graphicsState.miterLimit, 1.0);
            const int32_t a = static_cast<int32_t>(std::asin(1.0 / limit) * 65536.0) + 4;
            S.miterThreshold = a & ~7;
        }
    }
    S.angle = S.prevAngle = 0;
    S.e = S.prevE = S.n = {0, 0};
    paintMode = PM_FILL_AND_STROKE;
}

int vec_WalkPath(const Path *path) {
    S.dashAtVertex = 0;
    S.failed = 0;
    quadFillActive = 0;
    const int32_t baseJoin = graphicsState.lineJoin;
    const bool overrideJoins = !S.thin && baseJoin == JOIN_NONE;
    bool arcOverride = false;
    bool open = false, closed = false;
    ApplyJoin(baseJoin);
    PathCursor cursor;
    vec_StartCursor(&cursor, path);
    for (const PathPoint *pt = vec_NextPoint(&cursor); pt; pt = vec_NextPoint(&cursor)) {
        const FixedVec point{vec_ToFixed(pt->x), vec_ToFixed(pt->y)};
        if (arcOverride && pt->type != PT_ARC && !(pt->type == PT_CLOSE && SameAt256(point, WalkP()))) {
            arcOverride = false;
            ApplyJoin(baseJoin);
        }
        switch (pt->type) {
        case PT_MOVE:
            if (open && !closed) {
                OpenSubpathCaps();
                ClosingFillEdge();
            }
            BeginSubpath(point);
            open = true;
            closed = false;
            break;
        case PT_LINE:
            if (!open || closed) {
                BeginSubpath(open ? S.start : point);
                open = true;
                closed = false;
            }
            walkPoints.curX = point.x;
            walkPoints.curY = point.y;
            S.lineTo();
            break;
        case PT_CURVE:
        case PT_ARC: {
            const PathPoint *c2 = vec_NextPoint(&cursor);
            const PathPoint *c3 = c2 ? vec_NextPoint(&cursor) : nullptr;
            if (!c3) break;
            if (!open || closed) {
                BeginSubpath(open ? S.start : WalkP());
                open = true;
                closed = false;
            }
            if (pt->type == PT_ARC && overrideJoins && !arcOverride) {
                arcOverride = true;
                ApplyJoin(JOIN_BEVEL);
            }
            const FixedVec p = WalkP();
            curveRegs = CurveRegisters{p.x, p.y, point.x, point.y, vec_ToFixed(c2->x), vec_ToFixed(c2->y),
                                       vec_ToFixed(c3->x), vec_ToFixed(c3->y)};
            curvePieces = 0;
            curveOverride = pt->type == PT_CURVE && overrideJoins && !arcOverride;
            vec_FlattenBezier(CurveLineTo);
            if (curveOverride) ApplyJoin(baseJoin);
            curveOverride = false;
            S.fromFineCurve = 0;
            break;
        }
        case PT_CLOSE:
            if (open && !closed) {
                S.closePath();
                closed = true;
            }
            break;
        default:
            break;
        }
    }
    if (open && !closed) {
        OpenSubpathCaps();
        ClosingFillEdge();
    }
    ApplyJoin(baseJoin);
    return !S.failed || strokeRecording ? 1 : 0;
}

int vec_StrokeRectangle(void) {
    const Path &cur = pathState.curPath;
    if (cur.minX < -25000.0f && cur.minY < -25000.0f && cur.maxX > 25000.0f && cur.maxY > 25000.0f) return 1;
    S.failed = 0;
    const Fixed minX = vec_ToFixed(cur.minX), minY = vec_ToFixed(cur.minY);
    const Fixed maxX = vec_ToFixed(cur.maxX), maxY = vec_ToFixed(cur.maxY);
    const FixedVec a{minX, minY}, b{maxX, minY}, c{maxX, maxY}, d{minX, maxY};
    const FixedVec corners[5] = {a, b, c, d, a};
    ApplyJoin(graphicsState.lineJoin);
    if (S.thin) {
        for (int i = 0; i < 4; i++) vec_DrawThinPiece(corners[i], corners[i + 1]);
        return !S.failed;
    }
    const WalkPoints saved = walkPoints;
    SetWalkP(a);
    walkPoints.curX = b.x, walkPoints.curY = b.y;
    CallSegment();
    const FixedVec nTop = S.n;
    SetWalkP(b);
    walkPoints.curX = c.x, walkPoints.curY = c.y;
    CallSegment();
    const FixedVec nRight = S.n;
    if (S.conformal && S.join == JOIN_MITER && S.miterThreshold <= 102942) {
        /* Square corners: each side one rectangle, long by the half width
        ** at both ends. */
        const Fixed hT = std::max(std::abs(nTop.x), std::abs(nTop.y));
        const Fixed hR = std::max(std::abs(nRight.x), std::abs(nRight.y));
        auto box = [](FixedVec p, Fixed h, FixedVec q) {
            vec_FillRectClipped(vec_Sub(p, FixedVec{h, h}), vec_Add(q, FixedVec{h, h}));
        };
        box(a, hT, b);
        box(d, hT, c);
        box(a, hR, d);
        box(b, hR, c);
    } else {
        S.start = a;
        S.noSegment = 1;
        S.angle = 0;
        S.e = {0, 0};
        SetWalkP(a);
        for (int i = 1; i <= 4; i++) {
            walkPoints.curX = corners[i].x;
            walkPoints.curY = corners[i].y;
            StrokeSegment();
        }
        JoinAtStart();
    }
    walkPoints = saved;
    return !S.failed;
}
