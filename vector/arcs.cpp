/*
** arcs.cpp: ArcPath, ChordPath, PiePath, EllipsePath and RoundRectanglePath,
** and their painting forms Chord, Pie, Ellipse and RoundRectangle.
**
** Algorithm: every elliptical piece is cubic Bezier segments of a fixed
** unit-circle table, four quarters for small ellipses and eight eighths for
** large ones, scaled by the radii about the centre; where an arc starts or
** ends inside a table segment a partial segment joins the point to the
** segment's end, its control points at h = (4/3) / (1 + sqrt(1 + t^2)) of
** the way to the tangents' meeting point (t the tangent length on the unit
** circle). Points are made in user space (y down; the table's y is up),
** mapped through the CTM once into a point buffer, and appended from there
** in the arc's direction.
*/
#include <array>
#include <cmath>
#include <utility>

#include "gstate.h"
#include "vecint.h"

namespace {

/* ------------------------------------------------------------------------
** The unit-circle table: segments 0-3 quarters from (1, 0), (0, 1), (-1, 0),
** (0, -1); segments 4-11 eighths from 0, 45, ... 315 degrees; counter-
** clockwise with y up.
*/
constexpr float QUARTER_K = 0.5522848f;
constexpr float EIGHTH_K = 0.2652165f;
constexpr float DIAGONAL = 0.7071068f;

struct TableSegment {
    float x[4], y[4];
};

constexpr std::array<float, 9> COS = {1, DIAGONAL, 0, -DIAGONAL, -1, -DIAGONAL, 0, DIAGONAL, 1};
constexpr std::array<float, 9> SIN = {0, DIAGONAL, 1, DIAGONAL, 0, -DIAGONAL, -1, -DIAGONAL, 0};

/* The segment from the unit point at step a to the one at step b (steps of
** 45 degrees), control points k along the tangents. */
constexpr TableSegment Segment(int a, int b, float k) {
    return TableSegment{{COS[a], COS[a] - k * SIN[a], COS[b] + k * SIN[b], COS[b]},
                        {SIN[a], SIN[a] + k * COS[a], SIN[b] - k * COS[b], SIN[b]}};
}

constexpr std::array<TableSegment, 12> unitCircleTable = {
    Segment(0, 2, QUARTER_K), Segment(2, 4, QUARTER_K), Segment(4, 6, QUARTER_K), Segment(6, 8, QUARTER_K),
    Segment(0, 1, EIGHTH_K),  Segment(1, 2, EIGHTH_K),  Segment(2, 3, EIGHTH_K),  Segment(3, 4, EIGHTH_K),
    Segment(4, 5, EIGHTH_K),  Segment(5, 6, EIGHTH_K),  Segment(6, 7, EIGHTH_K),  Segment(7, 8, EIGHTH_K),
};

/* ------------------------------------------------------------------------
** Arc state
*/
float arcCenterX, arcCenterY, arcRadiusX, arcRadiusY;
int32_t arcDirection;
FPoint *arcPoints = nullptr;
uint32_t arcPointCapacity = 0;
uint32_t arcPointCount = 0;

constexpr float LARGE_RADIUS = 2000.0f;

struct Rel {
    double x, y;  /* relative to the centre, y up */
};

int BadValue() { return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_VECTOR); }

/* The point buffer: entry 0 and room for n more. */
int AllocPoints(uint32_t n) {
    arcPoints = static_cast<FPoint *>(mem_Alloc((n + 1) * sizeof(FPoint)));
    arcPointCapacity = arcPoints ? n + 1 : 0;
    arcPointCount = 0;
    return arcPoints != nullptr;
}

void FreePoints() {
    if (arcPoints) mem_Free(arcPoints);
    arcPoints = nullptr;
    arcPointCapacity = 0;
}

FPoint MapRel(const Rel &p) {
    return vec_TransformPoint(static_cast<float>(arcCenterX + p.x), static_cast<float>(arcCenterY - p.y));
}

void Put(const FPoint &p) {
    if (arcPointCount + 1 < arcPointCapacity) arcPoints[++arcPointCount] = p;
}

bool UseEighths() { return std::fabs(arcRadiusX) >= LARGE_RADIUS || std::fabs(arcRadiusY) >= LARGE_RADIUS; }

/* The three last points of a table segment about the centre. */
void EmitArcSegment(int index) {
    const TableSegment &s = unitCircleTable[static_cast<size_t>(index)];
    for (int i = 1; i < 4; i++)
        Put(vec_TransformPoint(arcCenterX + arcRadiusX * s.x[i], arcCenterY - arcRadiusY * s.y[i]));
}

/* One cubic from p0 to p1 on the ellipse (radii non-negative). */
void EmitPartialArcSegment(const Rel &p0, const Rel &p1) {
    const FPoint d0 = MapRel(p0), d1 = MapRel(p1);
    if (std::fabs(d0.x - d1.x) < 1.0f && std::fabs(d0.y - d1.y) < 1.0f) return;
    const double rx = arcRadiusX, ry = arcRadiusY;
    const double ax = p0.x / rx, ay = p0.y / ry, bx = p1.x / rx, by = p1.y / ry;
    const double cosine = ax * bx + ay * by;
    if (1.0 + cosine <= 1e-9) return;  /* half a turn: never inside one segment */
    const double tx = (ax + bx) / (1.0 + cosine), ty = (ay + by) / (1.0 + cosine);
    const double t = std::hypot(tx - ax, ty - ay);
    const double h = (4.0 / 3.0) / (1.0 + std::sqrt(1.0 + t * t));
    const Rel corner{tx * rx, ty * ry};
    Put(MapRel(Rel{p0.x + h * (corner.x - p0.x), p0.y + h * (corner.y - p0.y)}));
    Put(MapRel(Rel{p1.x + h * (corner.x - p1.x), p1.y + h * (corner.y - p1.y)}));
    Put(d1);
}

/* Segments of the chosen set: m of them, the k-th from boundary k. */
int SegmentCount() { return UseEighths() ? 8 : 4; }
int TableIndex(int k, int m) { return m == 4 ? k : 4 + k; }
Rel Boundary(int k, int m) {
    const TableSegment &s = unitCircleTable[static_cast<size_t>(TableIndex(((k % m) + m) % m, m))];
    return Rel{arcRadiusX * s.x[0], arcRadiusY * s.y[0]};
}

double AngleOf(const Rel &p) {
    double a = std::atan2(p.y / arcRadiusY, p.x / arcRadiusX);
    if (a < 0) a += 2 * M_PI;
    return a;
}

/* The segment that holds p, and whether p is its start. */
int SegmentOf(const Rel &p, int m, bool *onBoundary) {
    for (int k = 0; k < m; k++) {
        const Rel b = Boundary(k, m);
        if (static_cast<float>(b.x) == static_cast<float>(p.x) && static_cast<float>(b.y) == static_cast<float>(p.y)) {
            *onBoundary = true;
            return k;
        }
    }
    *onBoundary = false;
    const int k = static_cast<int>(AngleOf(p) * m / (2 * M_PI));
    return k < 0 ? 0 : k >= m ? m - 1 : k;
}

/* Full ellipse from the point on the x axis. */
int BuildEllipse() {
    arcRadiusY = std::fabs(arcRadiusY);
    const bool eighths = UseEighths();
    if (!AllocPoints(eighths ? 25 : 13)) return 0;
    arcPoints[0] = vec_TransformPoint(arcCenterX + arcRadiusX, arcCenterY);
    const int m = eighths ? 8 : 4;
    int first = 0;
    if (arcRadiusX < 0) {
        arcRadiusX = -arcRadiusX;
        first = m / 2;
    }
    for (int i = 0; i < m; i++) EmitArcSegment(TableIndex((first + i) % m, m));
    return 1;
}

/* Full ellipse that starts and ends at p. */
int BuildEllipseFromPoint(const Rel &p) {
    arcRadiusX = std::fabs(arcRadiusX);
    arcRadiusY = std::fabs(arcRadiusY);
    const int m = SegmentCount();
    if (!AllocPoints(m == 8 ? 28 : 16)) return 0;
    arcPoints[0] = MapRel(p);
    bool boundary = false;
    const int k = SegmentOf(p, m, &boundary);
    if (boundary) {
        for (int i = 0; i < m; i++) EmitArcSegment(TableIndex((k + i) % m, m));
        return 1;
    }
    EmitPartialArcSegment(p, Boundary(k + 1, m));
    for (int i = 1; i < m; i++) EmitArcSegment(TableIndex((k + i) % m, m));
    EmitPartialArcSegment(Boundary(k, m), p);
    return 1;
}

/* Counter-clockwise arc from s to e (radii non-negative). */
int BuildArc(const Rel &s, const Rel &e) {
    const int m = SegmentCount();
    if (!AllocPoints(m == 8 ? 28 : 16)) return 0;
    arcPoints[0] = MapRel(s);
    bool sOn = false, eOn = false;
    const int sk = SegmentOf(s, m, &sOn), ek = SegmentOf(e, m, &eOn);
    int cur = sk;
    if (!sOn) {
        if (!eOn && ek == sk && AngleOf(e) > AngleOf(s)) {
            EmitPartialArcSegment(s, e);
            return 1;
        }
        EmitPartialArcSegment(s, Boundary(sk + 1, m));
        cur = (sk + 1) % m;
    }
    for (int guard = 0; cur != ek && guard < m; guard++, cur = (cur + 1) % m) EmitArcSegment(TableIndex(cur, m));
    if (!eOn) EmitPartialArcSegment(Boundary(ek, m), e);
    return 1;
}

/* Where the ray from the centre through a user point meets the ellipse. */
Rel ProjectOnEllipse(float x, float y) {
    const double dx = static_cast<double>(x) - arcCenterX, dy = static_cast<double>(arcCenterY) - y;
    const double rx = arcRadiusX, ry = arcRadiusY;
    if (dy == 0.0) return Rel{dx < 0 ? -std::fabs(rx) : std::fabs(rx), 0.0};
    if (dx == 0.0) return Rel{0.0, dy < 0 ? -std::fabs(ry) : std::fabs(ry)};
    const double s = dy / dx;
    double u = 1.0 / std::sqrt(1.0 / (rx * rx) + s * s / (ry * ry));
    if (dx < 0) u = -u;
    if (arcRadiusX < 0) u = -u;
    return Rel{u, s * u};
}

/* The shared front end of ArcPath, ChordPath and PiePath; fullFromPoint
** asks for the full ellipse through the start point. */
int BuildArcPoints(float sx, float sy, float ex, float ey, bool fullFromPoint) {
    if ((arcRadiusX < 0) != (arcRadiusY < 0)) arcDirection = -arcDirection;
    Rel s = ProjectOnEllipse(sx, sy), e = ProjectOnEllipse(ex, ey);
    if (arcDirection < 0) std::swap(s, e);
    if (static_cast<float>(s.x) == static_cast<float>(e.x) && static_cast<float>(s.y) == static_cast<float>(e.y))
        return fullFromPoint ? BuildEllipseFromPoint(s) : BuildEllipse();
    arcRadiusX = std::fabs(arcRadiusX);
    arcRadiusY = std::fabs(arcRadiusY);
    return BuildArc(s, e);
}

/* Appends the built arc in its direction; the first entry as firstType. */
int AppendArc(int32_t firstType, FPoint *first) {
    const uint32_t n = arcPointCount;
    for (uint32_t i = 0; i <= n; i++) {
        const FPoint &p = arcPoints[arcDirection < 0 ? n - i : i];
        const int32_t type = i == 0 ? firstType : i == 1 ? PT_CURVE : PT_ARC;
        if (i == 0) *first = p;
        if (!vec_AppendCurrent(p.x, p.y, type)) return 0;
    }
    return 1;
}

/* ------------------------------------------------------------------------
** Attributes
*/
struct ArcAttributes {
    const AttributeEntry *box = nullptr, *start = nullptr, *end = nullptr, *direction = nullptr, *dimension = nullptr;
};

enum : uint32_t { TAKES_DIRECTION = 1, TAKES_POINTS = 2, TAKES_DIMENSION = 4 };

int ReadAttributes(uint32_t takes, ArcAttributes *a) {
    for (int i = attrCount - 1; i >= 0; i--) {
        const AttributeEntry &e = attrList[i];
        bool typeOk = false;
        if (e.id == ATTR_BOUNDING_BOX) {
            typeOk = vec_IsBoxTag(e.tag);
            a->box = &e;
        } else if ((takes & TAKES_POINTS) && (e.id == ATTR_START_POINT || e.id == ATTR_END_POINT)) {
            typeOk = vec_IsPointTag(e.tag);
            (e.id == ATTR_START_POINT ? a->start : a->end) = &e;
        } else if ((takes & TAKES_DIRECTION) && e.id == ATTR_ARC_DIRECTION) {
            typeOk = e.tag == DT_UBYTE;
            a->direction = &e;
        } else if ((takes & TAKES_DIMENSION) && e.id == ATTR_ELLIPSE_DIMENSION) {
            typeOk = e.tag == DT_UBYTE_XY || e.tag == DT_UINT16_XY;
            a->dimension = &e;
        } else {
            return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
        }
        if (!typeOk) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL);
    }
    const bool missing = !a->box || ((takes & TAKES_POINTS) && (!a->start || !a->end)) ||
                         ((takes & TAKES_DIMENSION) && !a->dimension);
    return missing ? xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL) : 1;
}

struct Box {
    float x1, y1, x2, y2;
};
Box BoxOf(const AttributeEntry *e) { return Box{xl_AttrReal(e, 0), xl_AttrReal(e, 1), xl_AttrReal(e, 2), xl_AttrReal(e, 3)}; }

void SetEllipseOfBox(const Box &b) {
    arcCenterX = (b.x1 + b.x2) / 2;
    arcCenterY = (b.y1 + b.y2) / 2;
    arcRadiusX = (b.x2 - b.x1) / 2;
    arcRadiusY = (b.y2 - b.y1) / 2;
}

int AppendUser(float x, float y, int32_t type) {
    const FPoint p = vec_TransformPoint(x, y);
    return vec_AppendCurrent(p.x, p.y, type);
}

enum class ArcKind { Arc, Chord, Pie };

int ArcOperator(ArcKind kind) {
    ArcAttributes a;
    if (!ReadAttributes(TAKES_POINTS | (kind == ArcKind::Arc ? static_cast<uint32_t>(TAKES_DIRECTION) : 0u), &a)) return 0;
    arcDirection = 1;
    if (a.direction) {
        const uint32_t v = xl_AttrUInt(a.direction, 0);
        if (v > 1) return BadValue();
        arcDirection = v == 0 ? -1 : 1;
    }
    const Box box = BoxOf(a.box);
    SetEllipseOfBox(box);
    if (kind != ArcKind::Arc && !vec_PrepareAppend(1)) return 0;
    if (arcRadiusX == 0.0f || arcRadiusY == 0.0f)
        return kind == ArcKind::Arc ? 1 : AppendUser(box.x1, box.y1, PT_MOVE);
    const float sx = xl_AttrReal(a.start, 0), sy = xl_AttrReal(a.start, 1);
    const float ex = xl_AttrReal(a.end, 0), ey = xl_AttrReal(a.end, 1);
    if ((sx == arcCenterX && sy == arcCenterY) || (ex == arcCenterX && ey == arcCenterY)) return BadValue();
    const FPoint centre = vec_TransformPoint(arcCenterX, arcCenterY);
    if (!BuildArcPoints(sx, sy, ex, ey, kind == ArcKind::Pie)) return xl_NoMemoryNoFlags();
    int ok = 1;
    if (arcPointCount > 0) {
        FPoint first{};
        if (kind == ArcKind::Arc) ok = vec_PrepareAppend(1);
        if (ok && kind == ArcKind::Pie) ok = vec_AppendCurrent(centre.x, centre.y, PT_MOVE);
        if (ok) ok = AppendArc(kind == ArcKind::Pie ? PT_LINE : PT_MOVE, &first);
        if (ok && kind == ArcKind::Chord) ok = vec_AppendCurrent(first.x, first.y, PT_CLOSE);
        if (ok && kind == ArcKind::Pie)
            ok = vec_AppendCurrent(centre.x, centre.y, PT_LINE) && vec_AppendCurrent(centre.x, centre.y, PT_CLOSE);
    }
    FreePoints();
    if (ok && kind != ArcKind::Arc) ok = AppendUser(box.x1, box.y1, PT_MOVE);
    return ok;
}

/* Runs a Path operator on a fresh current path, paints it and leaves one
** move at the path's last point (the box's first corner). */
int PaintShape(int (*build)(void)) {
    vec_EmptyPath(&pathState.curPath);
    pathState.subpathChunk = nullptr;
    pathState.subpathIndex = 0;
    if (!build()) return 0;
    if (pathState.curPath.pointCount == 0) return 1;
    const PathPoint last = *vec_LastPoint(&pathState.curPath);
    const int32_t saved = attrCount;
    attrCount = 0;
    const int ok = vec_PaintPath();
    attrCount = saved;
    if (!ok) return 0;
    vec_EmptyPath(&pathState.curPath);
    pathState.subpathChunk = nullptr;
    pathState.subpathIndex = 0;
    return vec_AppendCurrent(last.x, last.y, PT_MOVE);
}

}  // namespace

int vec_ArcPath(void) { return ArcOperator(ArcKind::Arc); }
int vec_ChordPath(void) { return ArcOperator(ArcKind::Chord); }
int vec_PiePath(void) { return ArcOperator(ArcKind::Pie); }

int vec_EllipsePath(void) {
    ArcAttributes a;
    if (!ReadAttributes(0, &a)) return 0;
    if (!vec_PrepareAppend(1)) return 0;
    const Box b = BoxOf(a.box);
    arcCenterX = (b.x1 + b.x2) / 2;
    arcCenterY = (b.y1 + b.y2) / 2;
    arcRadiusX = (b.x1 - b.x2) / 2;
    arcRadiusY = (b.y1 - b.y2) / 2;
    arcDirection = (arcRadiusX < 0) != (arcRadiusY < 0) ? -1 : 1;
    if (arcRadiusX == 0.0f || arcRadiusY == 0.0f)
        return AppendUser(b.x2, b.y2, PT_MOVE) && AppendUser(b.x1, b.y1, PT_LINE) && AppendUser(b.x2, b.y2, PT_CLOSE);
    if (!BuildEllipse()) return xl_NoMemoryNoFlags();
    const uint32_t n = arcPointCount;
    const FPoint start = arcPoints[0];
    int ok = vec_AppendCurrent(start.x, start.y, PT_MOVE);
    for (uint32_t i = 0; ok && i < n; i++) {
        const FPoint &p = arcPoints[arcDirection < 0 ? n - 1 - i : i + 1];
        ok = vec_AppendCurrent(p.x, p.y, PT_ARC);
    }
    FreePoints();
    return ok && vec_AppendCurrent(start.x, start.y, PT_CLOSE) && AppendUser(b.x1, b.y1, PT_MOVE);
}

int vec_RoundRectanglePath(void) {
    ArcAttributes a;
    if (!ReadAttributes(TAKES_DIMENSION, &a)) return 0;
    Box b = BoxOf(a.box);
    if (b.x1 > b.x2 && b.y1 > b.y2) b = Box{b.x2, b.y2, b.x1, b.y1};
    const float halfW = (b.x2 - b.x1) / 2, halfH = (b.y2 - b.y1) / 2;
    if (halfW < 0 || halfH < 0) return BadValue();
    if (!vec_PrepareAppend(1)) return 0;
    const float rx = xl_AttrReal(a.dimension, 0) / 2, ry = xl_AttrReal(a.dimension, 1) / 2;
    if (rx > halfW || ry > halfH) return BadValue();
    if (halfW == 0 || halfH == 0) return AppendUser(b.x2, b.y2, PT_MOVE) && AppendUser(b.x1, b.y1, PT_CLOSE);
    if (rx == 0 || ry == 0) {
        const FPoint p1 = vec_TransformPoint(b.x1, b.y1), p2 = vec_TransformPoint(b.x2, b.y2);
        return vec_AppendCurrent(p1.x, p1.y, PT_MOVE) && vec_AppendCurrent(p1.x, p2.y, PT_LINE) &&
               vec_AppendCurrent(p2.x, p2.y, PT_LINE) && vec_AppendCurrent(p2.x, p1.y, PT_LINE) &&
               vec_AppendCurrent(p1.x, p1.y, PT_CLOSE);
    }
    if (rx == halfW && ry == halfH) {
        arcCenterX = (b.x1 + b.x2) / 2;
        arcCenterY = (b.y1 + b.y2) / 2;
        arcRadiusX = halfW;
        arcRadiusY = halfH;
        if (!BuildEllipse()) return xl_NoMemoryNoFlags();
        const FPoint start = arcPoints[0];
        int ok = vec_AppendCurrent(start.x, start.y, PT_MOVE);
        for (uint32_t i = 1; ok && i <= arcPointCount; i++) ok = vec_AppendCurrent(arcPoints[i].x, arcPoints[i].y, PT_CURVE);
        FreePoints();
        return ok && vec_AppendCurrent(start.x, start.y, PT_CLOSE) && AppendUser(b.x1, b.y1, PT_MOVE);
    }
    arcRadiusX = rx;
    arcRadiusY = ry;
    const bool eighths = rx >= LARGE_RADIUS || ry >= LARGE_RADIUS;
    if (!AllocPoints(eighths ? 24 : 12)) return xl_NoMemoryNoFlags();
    struct Corner {
        float cx, cy;
        int segment;  /* quarter; eighths 4 + 2 * segment and the next */
        float lineX, lineY;  /* the line to the corner's start */
    };
    const Corner corners[4] = {
        {b.x1 + rx, b.y2 - ry, 2, b.x1, b.y2 - ry},
        {b.x2 - rx, b.y2 - ry, 3, b.x2 - rx, b.y2},
        {b.x2 - rx, b.y1 + ry, 0, b.x2, b.y1 + ry},
        {b.x1 + rx, b.y1 + ry, 1, b.x1 + rx, b.y1},
    };
    const FPoint first = vec_TransformPoint(b.x1, b.y1 + ry);
    int ok = vec_AppendCurrent(first.x, first.y, PT_MOVE);
    for (const Corner &c : corners) {
        if (!ok) break;
        ok = AppendUser(c.lineX, c.lineY, PT_LINE);
        arcCenterX = c.cx;
        arcCenterY = c.cy;
        arcPointCount = 0;
        if (eighths) {
            EmitArcSegment(4 + 2 * c.segment);
            EmitArcSegment(5 + 2 * c.segment);
        } else {
            EmitArcSegment(c.segment);
        }
        for (uint32_t i = 1; ok && i <= arcPointCount; i++) ok = vec_AppendCurrent(arcPoints[i].x, arcPoints[i].y, PT_CURVE);
    }
    FreePoints();
    return ok && vec_AppendCurrent(first.x, first.y, PT_CLOSE) && AppendUser(b.x1, b.y1, PT_MOVE);
}

int vec_Chord(void) { return PaintShape(vec_ChordPath); }
int vec_Pie(void) { return PaintShape(vec_PiePath); }
int vec_Ellipse(void) { return PaintShape(vec_EllipsePath); }
int vec_RoundRectangle(void) { return PaintShape(vec_RoundRectanglePath); }
