/*
** rangeclip.cpp: the range clip: rebuilds a path whose points leave a guard
** square around the page so that every coordinate lies inside it, before
** the 16.16 fill and stroke code sees the path.
**
** Algorithm: the path is mapped through the clamp C(x, y) = (clamp x,
** clamp y) to the square. Each segment is split where it crosses one of the
** four border lines, so that every piece lies in one region of the plane
** (inside, beyond one side, beyond a corner), where C is affine; the pieces'
** clamped end points are the new path. C moves every outside point to the
** nearest point of the square along a path that stays outside its interior,
** so every point inside the square keeps its winding number: the fill
** inside the square is exact, whatever the path does outside. Runs of points
** along one border line fold into their two ends.
**
** Curves that lie inside stay curves; curves wholly beyond one side become
** one segment (their clamped image lies on that border line); the others
** are halved until a piece is inside, beyond one side, or flat (1 pixel
** where its control box meets the square, 100 pixels where it lies outside).
**
** An open subpath is closed by the fill with a straight edge from its end
** to its start. When that edge would cross the square differently from the
** original closing segment, the new subpath starts where the closing
** segment leaves the square and ends where it enters, so that the fill's
** closing edge is exactly the visible part of the original one, and a
** stroke of the open subpath draws nothing of it.
*/
#include <algorithm>
#include <cmath>

#include "path.h"
#include "vecint.h"

namespace {

constexpr int FLATTEN_STACK_ENTRIES = 200;
constexpr int FLATTEN_MAX_PENDING = 98;
constexpr double FLAT_NEAR = 1.0;    /* pixels, pieces that meet the square */
constexpr double FLAT_FAR = 100.0;   /* pixels, pieces wholly outside it */
constexpr double COORD_LIMIT = 1e30; /* larger values (and infinities) are taken as this */

struct Cubic {
    double x[4], y[4];
};

struct RangeWalk {
    Path *dst;
    double limit;
    double lastX, lastY;     /* the walk position, not clamped */
    int pendingMove;         /* the subpath's move is not placed yet */
    float moveX, moveY;      /* where it goes */
    float histX[2], histY[2];/* the last points placed in the subpath */
    int histCount;
    int failed;
    Cubic *stack;            /* taken on first need, freed at the end */
    int stackRefused;
};

double Sanitize(double v) {
    if (std::isnan(v)) return 0.0;
    return std::clamp(v, -COORD_LIMIT, COORD_LIMIT);
}

bool Inside(double x, double y, double l) { return x >= -l && x <= l && y >= -l && y <= l; }

void Place(RangeWalk &w, float x, float y, int32_t type) {
    if (w.failed) return;
    if (!vec_AppendPoint(w.dst, x, y, type)) {
        vec_NoMemory();
        w.failed = 1;
    }
}

void PlacePendingMove(RangeWalk &w) {
    if (!w.pendingMove) return;
    w.pendingMove = 0;
    Place(w, w.moveX, w.moveY, PT_MOVE);
    w.histX[0] = w.moveX;
    w.histY[0] = w.moveY;
    w.histCount = 1;
}

bool OnOneBorder(const RangeWalk &w, float x, float y) {
    const float l = static_cast<float>(w.limit);
    for (const float b : {l, -l}) {
        if (w.histX[0] == b && w.histX[1] == b && x == b) return true;
        if (w.histY[0] == b && w.histY[1] == b && y == b) return true;
    }
    return false;
}

/* One clamped point of a segment's image. */
void EmitPoint(RangeWalk &w, double x, double y) {
    PlacePendingMove(w);
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const int last = w.histCount - 1;
    if (w.histCount && fx == w.histX[last] && fy == w.histY[last]) return;
    if (w.histCount == 2 && OnOneBorder(w, fx, fy)) {
        vec_ReplaceLastPoint(w.dst, fx, fy);
        w.histX[1] = fx;
        w.histY[1] = fy;
        return;
    }
    Place(w, fx, fy, PT_LINE);
    if (w.histCount == 2) {
        w.histX[0] = w.histX[1];
        w.histY[0] = w.histY[1];
        w.histCount = 1;
    }
    w.histX[w.histCount] = fx;
    w.histY[w.histCount] = fy;
    w.histCount++;
}

/* The line step: the clamped image of the segment from the walk position
** to (x, y), split at the border lines. */
void RangeLineTo(RangeWalk &w, double x, double y) {
    const double l = w.limit, x0 = w.lastX, y0 = w.lastY;
    struct Split {
        double t;
        int axis;  /* 0 x, 1 y */
        double border;
    } splits[4];
    int n = 0;
    for (const double b : {l, -l}) {
        if ((x0 - b) * (x - b) < 0.0) splits[n++] = Split{(b - x0) / (x - x0), 0, b};
        if ((y0 - b) * (y - b) < 0.0) splits[n++] = Split{(b - y0) / (y - y0), 1, b};
    }
    for (int i = 1; i < n; i++)  /* at most four: an insertion sort */
        for (int j = i; j > 0 && splits[j].t < splits[j - 1].t; j--) std::swap(splits[j], splits[j - 1]);
    for (int i = 0; i < n; i++) {
        double px = x0 + splits[i].t * (x - x0), py = y0 + splits[i].t * (y - y0);
        if (splits[i].axis == 0) px = splits[i].border; else py = splits[i].border;
        EmitPoint(w, std::clamp(px, -l, l), std::clamp(py, -l, l));
    }
    EmitPoint(w, std::clamp(x, -l, l), std::clamp(y, -l, l));
    w.lastX = x;
    w.lastY = y;
}

bool CubicInside(const Cubic &c, double l) {
    for (int i = 0; i < 4; i++)
        if (!Inside(c.x[i], c.y[i], l)) return false;
    return true;
}

bool CubicBeyondOneSide(const Cubic &c, double l) {
    const auto all = [&](auto test) {
        for (int i = 0; i < 4; i++)
            if (!test(c.x[i], c.y[i])) return false;
        return true;
    };
    return all([&](double x, double) { return x > l; }) || all([&](double x, double) { return x < -l; }) ||
           all([&](double, double y) { return y > l; }) || all([&](double, double y) { return y < -l; });
}

/* Both control points within tolerance of the chord's line (a chord of no
** length: both at the start). */
bool CubicFlat(const Cubic &c, double l) {
    const double minX = std::min({c.x[0], c.x[1], c.x[2], c.x[3]}), maxX = std::max({c.x[0], c.x[1], c.x[2], c.x[3]});
    const double minY = std::min({c.y[0], c.y[1], c.y[2], c.y[3]}), maxY = std::max({c.y[0], c.y[1], c.y[2], c.y[3]});
    const double tolerance = maxX < -l || minX > l || maxY < -l || minY > l ? FLAT_FAR : FLAT_NEAR;
    const double dx = c.x[3] - c.x[0], dy = c.y[3] - c.y[0];
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length == 0.0)
        return c.x[1] == c.x[0] && c.y[1] == c.y[0] && c.x[2] == c.x[0] && c.y[2] == c.y[0];
    for (int i = 1; i <= 2; i++)
        if (std::fabs((c.x[i] - c.x[0]) * dy - (c.y[i] - c.y[0]) * dx) > tolerance * length) return false;
    return true;
}

void SplitCubic(const Cubic &c, Cubic *first, Cubic *second) {
    auto half = [](const double *v, double *a, double *b) {
        const double m01 = (v[0] + v[1]) * 0.5, m12 = (v[1] + v[2]) * 0.5, m23 = (v[2] + v[3]) * 0.5;
        const double m012 = (m01 + m12) * 0.5, m123 = (m12 + m23) * 0.5, mid = (m012 + m123) * 0.5;
        a[0] = v[0], a[1] = m01, a[2] = m012, a[3] = mid;
        b[0] = mid, b[1] = m123, b[2] = m23, b[3] = v[3];
    };
    half(c.x, first->x, second->x);
    half(c.y, first->y, second->y);
}

void EmitCurve(RangeWalk &w, const Cubic &c) {
    PlacePendingMove(w);
    for (int i = 1; i <= 3; i++) Place(w, static_cast<float>(c.x[i]), static_cast<float>(c.y[i]), PT_CURVE);
    w.histX[0] = static_cast<float>(c.x[3]);
    w.histY[0] = static_cast<float>(c.y[3]);
    w.histCount = 1;
    w.lastX = c.x[3];
    w.lastY = c.y[3];
}

/* The curve step: a cubic from the walk position. */
void RangeCurveTo(RangeWalk &w, const Cubic &curve) {
    const double l = w.limit;
    if (CubicInside(curve, l)) return EmitCurve(w, curve);
    if (!w.stack && !w.stackRefused) {
        w.stack = static_cast<Cubic *>(mem_Alloc(FLATTEN_STACK_ENTRIES * sizeof(Cubic)));
        if (!w.stack) w.stackRefused = 1;
    }
    if (!w.stack) {
        /* No room to halve it: its chord keeps the path joined, and the
        ** page reports the shortage. */
        pageMemFailed = 1;
        return RangeLineTo(w, curve.x[3], curve.y[3]);
    }
    int n = 0;
    w.stack[n++] = curve;
    while (n > 0 && !w.failed) {
        const Cubic c = w.stack[--n];
        if (CubicInside(c, l)) {
            EmitCurve(w, c);
        } else if (CubicBeyondOneSide(c, l) || n >= FLATTEN_MAX_PENDING || CubicFlat(c, l)) {
            RangeLineTo(w, c.x[3], c.y[3]);
        } else {
            Cubic first, second;
            SplitCubic(c, &first, &second);
            w.stack[n++] = second;
            w.stack[n++] = first;
        }
    }
}

/* The walk over one subpath of the source. */
struct SubpathPlan {
    bool rotated;            /* begins where the closing segment leaves the square */
    double beginX, beginY;
    bool closeTail;          /* ends with the closing segment's part before it enters */
    double tailX, tailY;
};

/* Looks ahead from just after a subpath's move to its end: when the
** subpath stays open, the fill closes it from its last point to its start. */
SubpathPlan PlanSubpath(PathCursor ahead, double startX, double startY, double l) {
    SubpathPlan plan{false, 0, 0, false, 0, 0};
    double endX = startX, endY = startY;
    for (const PathPoint *pt = vec_NextPoint(&ahead); pt && pt->type != PT_MOVE; pt = vec_NextPoint(&ahead)) {
        if (pt->type == PT_CLOSE) return plan;  /* closed: no implicit closing segment */
        endX = Sanitize(pt->x);
        endY = Sanitize(pt->y);
    }
    const bool endInside = Inside(endX, endY, l), startInside = Inside(startX, startY, l);
    if (endInside && startInside) return plan;
    double cut0[2] = {endX, endY}, cut1[2] = {startX, startY};
    if (!vec_ClipSegmentToRange(cut0, cut1)) {
        plan.closeTail = !endInside;  /* the whole closing segment lies outside */
        plan.tailX = startX;
        plan.tailY = startY;
        return plan;
    }
    if (!startInside) {
        plan.rotated = true;
        plan.beginX = cut1[0];
        plan.beginY = cut1[1];
    }
    if (!endInside) {
        plan.closeTail = true;
        plan.tailX = cut0[0];
        plan.tailY = cut0[1];
    }
    return plan;
}

void BeginSubpath(RangeWalk &w, const SubpathPlan &plan, double startX, double startY) {
    const double l = w.limit;
    w.histCount = 0;
    w.pendingMove = 1;
    if (plan.rotated) {
        w.moveX = static_cast<float>(plan.beginX);
        w.moveY = static_cast<float>(plan.beginY);
        w.lastX = plan.beginX;
        w.lastY = plan.beginY;
        RangeLineTo(w, startX, startY);
    } else {
        w.moveX = static_cast<float>(std::clamp(startX, -l, l));
        w.moveY = static_cast<float>(std::clamp(startY, -l, l));
        w.lastX = startX;
        w.lastY = startY;
    }
}

void EndSubpath(RangeWalk &w, const SubpathPlan &plan) {
    if (plan.closeTail && !w.pendingMove) RangeLineTo(w, plan.tailX, plan.tailY);
}

}  // namespace

float vec_RangeLimit(void) { return xl_ResolutionCode() == 2 ? PATH_RANGE_LIMIT_HIGH : PATH_RANGE_LIMIT; }

int vec_BoxLeavesRange(const Path *p) {
    const float l = vec_RangeLimit();
    return !(p->minX >= -l && p->maxX <= l && p->minY >= -l && p->maxY <= l);
}

/*
** Segment cut (Liang-Barsky): the part of p0-p1 inside the square, or 0
** when nothing of it is inside.
*/
int vec_ClipSegmentToRange(double p0[2], double p1[2]) {
    const double l = vec_RangeLimit();
    const double dx = p1[0] - p0[0], dy = p1[1] - p0[1];
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {p0[0] + l, l - p0[0], p0[1] + l, l - p0[1]};
    for (int i = 0; i < 4; i++) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return 0;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0.0) t0 = std::max(t0, r); else t1 = std::min(t1, r);
        if (t0 > t1) return 0;
    }
    const double x0 = p0[0], y0 = p0[1];
    p0[0] = std::clamp(x0 + t0 * dx, -l, l);
    p0[1] = std::clamp(y0 + t0 * dy, -l, l);
    p1[0] = std::clamp(x0 + t1 * dx, -l, l);
    p1[1] = std::clamp(y0 + t1 * dy, -l, l);
    return 1;
}

int vec_RangeClipInto(const Path *src, Path *dst) {
    RangeWalk w{};
    w.dst = dst;
    w.limit = vec_RangeLimit();
    SubpathPlan plan{};
    bool inSubpath = false;
    double startX = 0.0, startY = 0.0;
    PathCursor cursor;
    vec_StartCursor(&cursor, src);
    for (const PathPoint *pt = vec_NextPoint(&cursor); pt && !w.failed; pt = vec_NextPoint(&cursor)) {
        const double x = Sanitize(pt->x), y = Sanitize(pt->y);
        if (!inSubpath && pt->type != PT_MOVE) {
            /* A path that does not start with a move starts at its point. */
            inSubpath = true;
            plan = SubpathPlan{};
            startX = x, startY = y;
            BeginSubpath(w, plan, x, y);
            continue;
        }
        switch (pt->type) {
        case PT_MOVE:
            if (inSubpath) EndSubpath(w, plan);
            inSubpath = true;
            startX = x, startY = y;
            plan = PlanSubpath(cursor, x, y, w.limit);
            BeginSubpath(w, plan, x, y);
            break;
        case PT_CURVE:
        case PT_ARC: {
            const PathPoint *c2 = vec_NextPoint(&cursor);
            const PathPoint *c3 = c2 ? vec_NextPoint(&cursor) : nullptr;
            if (!c3) {
                RangeLineTo(w, x, y);  /* a curve cut short: its points as lines */
                if (c2) RangeLineTo(w, Sanitize(c2->x), Sanitize(c2->y));
                break;
            }
            const Cubic curve{{w.lastX, x, Sanitize(c2->x), Sanitize(c3->x)},
                              {w.lastY, y, Sanitize(c2->y), Sanitize(c3->y)}};
            RangeCurveTo(w, curve);
            break;
        }
        case PT_CLOSE:
            /* The closing segment, and a close when the start lies inside. */
            if (!w.pendingMove) {
                RangeLineTo(w, startX, startY);
                if (Inside(startX, startY, w.limit)) {
                    Place(w, static_cast<float>(startX), static_cast<float>(startY), PT_CLOSE);
                    w.histX[0] = static_cast<float>(startX);
                    w.histY[0] = static_cast<float>(startY);
                    w.histCount = 1;
                }
            }
            w.lastX = startX;
            w.lastY = startY;
            plan = SubpathPlan{};
            break;
        default:
            RangeLineTo(w, x, y);
            break;
        }
    }
    if (inSubpath && !w.failed) EndSubpath(w, plan);
    mem_Free(w.stack);
    return w.failed ? 0 : 1;
}

/* Rebuilds curPath in place. A shared chain is left to its other holders;
** a private one is freed once the new path stands. */
int vec_ClipPathToRange(void) {
    Path &cur = pathState.curPath;
    if (cur.pointCount == 0) return 1;
    bool owned = true;
    if (cur.firstChunk->refCount > 0) {
        cur.firstChunk->refCount--;
        owned = false;
    } else if (!vec_FlushStaticChunk()) {
        return vec_NoMemory();
    }
    const Path old = cur;
    cur = Path{};
    const int ok = vec_RangeClipInto(&old, &cur);
    if (owned) vec_FreeChunks(old.firstChunk);
    return ok;
}
