/*
** clipops.cpp: the clip operators SetClipReplace, SetClipIntersect,
** SetClipRectangle and SetPathToClip, and the path members through which
** an interior intersection becomes the new clip path.
**
** The clip is a device-space path with two flags (even-odd, exterior); its
** region is built lazily by the next drawing operation, and every operator
** that changes the clip releases the old one. An interior intersection
** fills one path against the other: every piece the clippers hand on
** becomes a closed subpath of four corners in intersectPath, which then
** becomes the clip path (flagged PF_INTERSECTED, so the region build takes
** its pieces back as they are).
*/
#include <algorithm>

#include "displaylist.h"
#include "gstate.h"
#include "job.h"
#include "vecint.h"

namespace {

enum : uint8_t { REGION_INTERIOR = 0, REGION_EXTERIOR = 1 };


void EmptyCurrentPath() {
    vec_EmptyPath(&pathState.curPath);
    pathState.subpathChunk = nullptr;
    pathState.subpathIndex = 0;
}

void ReleaseRegion() {
    clip_ReleaseRegion();
    pathState.clipRegion = nullptr;
}

/* The ClipRegion attribute (and, when box is given, BoundingBox), walked
** from the last attribute to the first; valueKind is the subsystem of a
** value above 1. Then the mode test: exterior needs the even-odd clip mode. */
int ReadClipAttributes(uint8_t valueKind, uint8_t *region, const AttributeEntry **box) {
    const AttributeEntry *found = nullptr;
    if (box) *box = nullptr;
    for (int i = attrCount - 1; i >= 0; i--) {
        const AttributeEntry &e = attrList[i];
        if (e.id == ATTR_CLIP_REGION) {
            if (e.tag != DT_UBYTE) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL);
            found = &e;
        } else if (box && e.id == ATTR_BOUNDING_BOX) {
            if (!vec_IsBoxTag(e.tag)) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL);
            *box = &e;
        } else {
            return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
        }
    }
    if (!found || (box && !*box)) return xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
    const uint32_t value = xl_AttrUInt(found, 0);
    if (value > 1) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_VALUE, valueKind);
    if (value == REGION_EXTERIOR && graphicsState.clipMode == 0)
        return xl_SetError(ERR_CLIP_MODE_MISMATCH, SUBSYS_VECTOR);
    *region = static_cast<uint8_t>(value);
    return 1;
}

/* The page rectangle as a closed subpath of path. */
int AppendPageRectangle(Path *path) {
    const float l = static_cast<float>(pageClipRect.left), t = static_cast<float>(pageClipRect.top);
    const float r = static_cast<float>(pageClipRect.right), b = static_cast<float>(pageClipRect.bottom);
    return vec_AppendPoint(path, l, t, PT_MOVE) && vec_AppendPoint(path, l, b, PT_LINE) &&
           vec_AppendPoint(path, r, b, PT_LINE) && vec_AppendPoint(path, r, t, PT_LINE) &&
           vec_AppendPoint(path, l, t, PT_CLOSE);
}

/* clipPath takes curPath's chain and holders; curPath is left empty. */
void MoveCurrentToClip() {
    Path &clip = pathState.clipPath;
    clip = pathState.curPath;
    clip.flags &= ~(PF_INTERSECTED | PF_PAGE);
    pathState.curPath = Path{};
    pathState.subpathChunk = nullptr;
    pathState.subpathIndex = 0;
}

bool IsRectangle(Path *p) {
    if (!(p->flags & PF_RECTANGLE)) vec_MarkRectanglePath(p);
    return (p->flags & (PF_RECTANGLE | PF_SINGLE_SUBPATH)) == (PF_RECTANGLE | PF_SINGLE_SUBPATH);
}

FixedRect BoxOf(const Path &p) {
    return FixedRect{vec_ToFixed(p.minX), vec_ToFixed(p.minY), vec_ToFixed(p.maxX), vec_ToFixed(p.maxY)};
}

/* A point inside the path (winding under the clip's rule); used only for a
** path whose every edge stays off the page. */
bool PageCentreInside(const Path &path, bool evenOdd) {
    const double cx = (static_cast<double>(pageClipRect.left) + pageClipRect.right) / 2.0;
    const double cy = (static_cast<double>(pageClipRect.top) + pageClipRect.bottom) / 2.0;
    int winding = 0;
    double px = 0, py = 0, sx = 0, sy = 0;
    bool open = false;
    auto edge = [&](double x0, double y0, double x1, double y1) {
        if ((y0 <= cy) == (y1 <= cy)) return;
        const double x = x0 + (cy - y0) * (x1 - x0) / (y1 - y0);
        if (x > cx) winding += y1 > y0 ? 1 : -1;
    };
    PathCursor cursor;
    vec_StartCursor(&cursor, &path);
    for (const PathPoint *pt = vec_NextPoint(&cursor); pt; pt = vec_NextPoint(&cursor)) {
        if (pt->type == PT_MOVE) {
            if (open) edge(px, py, sx, sy);
            sx = pt->x, sy = pt->y;
            open = true;
        } else {
            edge(px, py, pt->x, pt->y);
            if (pt->type == PT_CLOSE) open = false;
        }
        px = pt->x, py = pt->y;
    }
    if (open) edge(px, py, sx, sy);
    return evenOdd ? (winding & 1) != 0 : winding != 0;
}

/* The segment a-b cut to the page clip rectangle; 0 when it misses it. */
bool SegmentMeetsPage(const double a[2], const double b[2]) {
    const double lo[2] = {static_cast<double>(pageClipRect.left), static_cast<double>(pageClipRect.top)};
    const double hi[2] = {static_cast<double>(pageClipRect.right), static_cast<double>(pageClipRect.bottom)};
    double t0 = 0.0, t1 = 1.0;
    for (int axis = 0; axis < 2; axis++) {
        const double d = b[axis] - a[axis];
        const double p[2] = {-d, d}, q[2] = {a[axis] - lo[axis], hi[axis] - a[axis]};
        for (int k = 0; k < 2; k++) {
            if (p[k] == 0.0) {
                if (q[k] < 0.0) return false;
                continue;
            }
            const double r = q[k] / p[k];
            if (p[k] < 0.0) t0 = std::max(t0, r); else t1 = std::min(t1, r);
        }
    }
    return t0 <= t1;
}

/* 1 when a segment (or the box of a curve's points) meets the page. */
bool TouchesPage(const PathPoint *from, const PathPoint *const *points, int n) {
    double lo[2] = {from->x, from->y}, hi[2] = {from->x, from->y};
    for (int i = 0; i < n; i++) {
        lo[0] = std::min<double>(lo[0], points[i]->x), hi[0] = std::max<double>(hi[0], points[i]->x);
        lo[1] = std::min<double>(lo[1], points[i]->y), hi[1] = std::max<double>(hi[1], points[i]->y);
    }
    if (hi[0] < pageClipRect.left || lo[0] > pageClipRect.right || hi[1] < pageClipRect.top ||
        lo[1] > pageClipRect.bottom)
        return false;
    if (n != 1) return true;  /* a curve whose box meets the page: assume it does */
    const double a[2] = {from->x, from->y}, b[2] = {points[0]->x, points[0]->y};
    return SegmentMeetsPage(a, b);
}

}  // namespace

/*
** A clip path whose points all lie far off the page becomes the page
** rectangle, but only when it surrounds the page: no edge of it meets the
** page and the page's centre lies inside it.
*/
int clip_LimitClipPath(void) {
    Path &cur = pathState.curPath;
    PathCursor cursor;
    vec_StartCursor(&cursor, &cur);
    const PathPoint *previous = nullptr, *start = nullptr;
    for (const PathPoint *pt = vec_NextPoint(&cursor); pt; pt = vec_NextPoint(&cursor)) {
        if (pt->x >= -10000.0f && pt->x <= 10000.0f && pt->y >= -10000.0f && pt->y <= 10000.0f) return 1;
        if (pt->type == PT_MOVE || !previous) {
            if (previous && start && TouchesPage(previous, &start, 1)) return 1;
            start = pt;
        } else if (pt->type == PT_CURVE || pt->type == PT_ARC) {
            const PathPoint *c[3] = {pt, vec_NextPoint(&cursor), nullptr};
            c[2] = c[1] ? vec_NextPoint(&cursor) : nullptr;
            if (!c[2]) break;
            for (const PathPoint *q : {c[1], c[2]})
                if (q->x >= -10000.0f && q->x <= 10000.0f && q->y >= -10000.0f && q->y <= 10000.0f) return 1;
            if (TouchesPage(previous, c, 3)) return 1;
            pt = c[2];
        } else if (TouchesPage(previous, &pt, 1)) {
            return 1;
        }
        previous = pt;
    }
    if (previous && start && TouchesPage(previous, &start, 1)) return 1;
    if (!PageCentreInside(cur, graphicsState.clipMode == 1)) return 1;
    EmptyCurrentPath();
    return AppendPageRectangle(&cur) ? 1 : xl_NoMemoryNoFlags();
}

int clip_SetClipReplace(void) {
    uint8_t region = 0;
    if (!ReadClipAttributes(SUBSYS_STATE, &region, nullptr)) return 0;
    vec_EmptyPath(&pathState.clipPath);
    Path &cur = pathState.curPath;
    if (cur.pointCount == 0) {
        /* Nothing is visible now; no stale region may be walked. */
        ReleaseRegion();
        return 1;
    }
    pathState.clipFlags = static_cast<uint8_t>((graphicsState.clipMode == 1 ? CF_EVEN_ODD : 0) |
                                               (region == REGION_EXTERIOR ? CF_EXTERIOR : 0));
    const float limit = vec_RangeLimit();
    if (region == REGION_INTERIOR && cur.minX < -limit && cur.minY < -limit && cur.maxX > limit && cur.maxY > limit &&
        !clip_LimitClipPath())
        return 0;
    if (!vec_FlushStaticChunk()) return xl_NoMemoryNoFlags();
    MoveCurrentToClip();
    ReleaseRegion();
    return 1;
}

int clip_SetClipRectangle(void) {
    uint8_t region = 0;
    const AttributeEntry *box = nullptr;
    if (!ReadClipAttributes(SUBSYS_KERNEL, &region, &box)) return 0;
    const float x1 = xl_AttrReal(box, 0), y1 = xl_AttrReal(box, 1);
    const float x2 = xl_AttrReal(box, 2), y2 = xl_AttrReal(box, 3);
    const FPoint p0 = vec_TransformPoint(x1, y1), p1 = vec_TransformPoint(x1, y2);
    const FPoint p2 = vec_TransformPoint(x2, y2), p3 = vec_TransformPoint(x2, y1);
    Path &clip = pathState.clipPath;
    vec_EmptyPath(&clip);
    EmptyCurrentPath();
    if (!vec_AppendPoint(&clip, p0.x, p0.y, PT_MOVE) || !vec_AppendPoint(&clip, p1.x, p1.y, PT_LINE) ||
        !vec_AppendPoint(&clip, p2.x, p2.y, PT_LINE) || !vec_AppendPoint(&clip, p3.x, p3.y, PT_LINE) ||
        !vec_AppendPoint(&clip, p0.x, p0.y, PT_CLOSE))
        return xl_NoMemoryNoFlags();
    pathState.clipFlags = region == REGION_EXTERIOR ? CF_EXTERIOR : 0;
    clip.flags |= PF_SINGLE_SUBPATH | PF_CLOSED;
    if (vec_CtmKeepsAxes()) clip.flags |= PF_RECTANGLE;
    ReleaseRegion();
    /* The tray offsets widen the box (not the points) of a clip set after
    ** the page origin was moved more than once. */
    if (pageOriginCount > 1 && pageOpen && printJobInfo.originClipFix != 0) {
        const int32_t r = xl_ResolutionCode();
        const int16_t l = pageTrayOffset[0], t = pageTrayOffset[1], rt = pageTrayOffset[2], b = pageTrayOffset[3];
        if (l > 1) clip.minX -= static_cast<float>(l);
        if (rt > 95 * r) clip.maxX += static_cast<float>(rt);
        if (t > 1) clip.minY -= static_cast<float>(t);
        if (b > 95 * r) clip.maxY += static_cast<float>(b - 95 * r);
    }
    return 1;
}

int clip_SetPathToClip(void) {
    if (attrCount > 0) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
    Path &cur = pathState.curPath;
    vec_ReleasePath(&cur);
    cur = pathState.clipPath;
    pathState.subpathChunk = nullptr;
    pathState.subpathIndex = 0;
    if (cur.pointCount == 0) return 1;
    cur.firstChunk->refCount++;
    if (vec_LastPoint(&cur)->type == PT_CLOSE) return 1;
    /* The open subpath starts at the last move. */
    PathChunk *chunk = cur.firstChunk;
    for (uint32_t seen = 0; chunk; chunk = chunk->next) {
        const uint32_t used = chunk == cur.lastChunk ? cur.lastCount : static_cast<uint32_t>(chunk->capacity);
        for (uint32_t i = 0; i < used; i++)
            if (vec_ChunkPoints(chunk)[i].type == PT_MOVE) {
                pathState.subpathChunk = chunk;
                pathState.subpathIndex = i;
            }
        seen += used;
        if (chunk == cur.lastChunk || seen >= cur.pointCount) break;
    }
    return 1;
}

/* ------------------------------------------------------------------------
** SetClipIntersect
*/
namespace {

int ExteriorIntersect() {
    Path &clip = pathState.clipPath;
    vec_EmptyPath(&clip);
    if (pathState.curPath.pointCount == 0) {
        if (!AppendPageRectangle(&clip)) return xl_NoMemoryNoFlags();
        clip.flags |= PF_RECTANGLE | PF_SINGLE_SUBPATH | PF_CLOSED | PF_PAGE;
        pathState.clipFlags = 0;
        ReleaseRegion();
        return 1;
    }
    if (!vec_FlushStaticChunk()) return xl_NoMemoryNoFlags();
    pathState.clipFlags = CF_EVEN_ODD | CF_EXTERIOR;
    MoveCurrentToClip();
    ReleaseRegion();
    return 1;
}

/* The exterior of the clip path within box: the fill's exterior form covers
** the clip path's rows; the rows of the box above and below them are added
** here, the whole box when the path has no edge. */
int FillExteriorInBox(const Path &clip, const FixedRect &box) {
    exteriorFill = 1;
    fillExteriorTopY = fillExteriorStopY = box.top;
    const Path copy = clip;
    int ok = fill_FillPath(&copy, (pathState.clipFlags & CF_EVEN_ODD) ? FILL_RULE_EVEN_ODD : FILL_RULE_NONZERO,
                           fill_ClipToRects);
    exteriorFill = 0;
    const Fixed firstEdge = fillExteriorTopY, stop = fillExteriorStopY;
    if (ok && box.top < firstEdge)
        ok = clip_BoxToPath(box.left, box.top, box.right, std::min(firstEdge, box.bottom));
    if (ok && stop < box.bottom) ok = clip_BoxToPath(box.left, std::max(stop, box.top), box.right, box.bottom);
    return ok;
}

int InteriorIntersect() {
    Path &clip = pathState.clipPath, &cur = pathState.curPath;
    if (clip.pointCount == 0 || cur.pointCount == 0) {
        vec_EmptyPath(&clip);
        EmptyCurrentPath();
        ReleaseRegion();
        return 1;
    }
    const bool clipRect = IsRectangle(&clip), curRect = IsRectangle(&cur);
    vec_EmptyPath(&intersectPath);
    trapezoidSink = clip_TrapezoidToPath;
    rectRecordSink = clip_RectRecordToPath;
    boxSink = clip_BoxToPath;
    paintMode = PM_FILL_ONLY;
    const int32_t modeRule = graphicsState.clipMode == 1 ? FILL_RULE_EVEN_ODD : FILL_RULE_NONZERO;
    int ok = 1;
    if (clipRect) {
        if (pathState.clipFlags & CF_EXTERIOR) {
            ok = scm_PrepareClip();
        } else {
            clipKind = CLIP_KIND_BOX;
            clipBox = BoxOf(clip);
        }
        if (ok && curRect && clipKind == CLIP_KIND_BOX) {
            const FixedRect a = BoxOf(cur), b = clipBox;
            const Fixed l = std::max(a.left, b.left), t = std::max(a.top, b.top);
            const Fixed r = std::min(a.right, b.right), bt = std::min(a.bottom, b.bottom);
            if (r >= l && bt >= t) ok = clip_BoxToPath(l, t, r, bt);
        } else if (ok && curRect) {
            const FixedRect a = BoxOf(cur);
            Trapezoid t{a.left, a.right, a.left, a.right, 0, 0, a.left, a.right};
            ok = fill_ClipToRects(a.top, a.bottom, &t);
        } else if (ok) {
            ok = fill_FillPath(&cur, modeRule, fill_ClipToRects);
        }
    } else if (curRect) {
        clipKind = CLIP_KIND_BOX;
        clipBox = BoxOf(cur);
        if (pathState.clipFlags & CF_EXTERIOR) {
            ok = FillExteriorInBox(clip, clipBox);
        } else {
            const Path copy = clip;
            ok = fill_FillPath(&copy, (pathState.clipFlags & CF_EVEN_ODD) ? FILL_RULE_EVEN_ODD : FILL_RULE_NONZERO,
                               fill_ClipToRects);
        }
    } else {
        clipKind = CLIP_KIND_REGION;
        ok = clip_BuildRegion(0);
        if (ok) ok = fill_FillPath(&cur, modeRule, fill_ClipToRegion);
    }
    trapezoidSink = fill_EmitTrapezoid;
    rectRecordSink = fill_EmitRectRecord;
    boxSink = fill_EmitBox;
    if (!ok) {
        vec_EmptyPath(&intersectPath);
        if (!errorInfo.code) xl_NoMemoryNoFlags();
        return 0;
    }
    vec_ReleasePath(&clip);
    clip = intersectPath;
    clip.flags |= PF_CLOSED | PF_INTERSECTED;
    if (clip.pointCount == 5) clip.flags |= PF_SINGLE_SUBPATH; else clip.flags &= ~PF_SINGLE_SUBPATH;
    if (clip.pointCount == 0) clip = Path{};
    pathState.clipFlags = 0;
    intersectPath = Path{};
    EmptyCurrentPath();
    ReleaseRegion();
    return 1;
}

}  // namespace

int clip_SetClipIntersect(void) {
    uint8_t region = 0;
    if (!ReadClipAttributes(SUBSYS_KERNEL, &region, nullptr)) return 0;
    return region == REGION_EXTERIOR ? ExteriorIntersect() : InteriorIntersect();
}

/* ------------------------------------------------------------------------
** The path members
*/
namespace {

float Pixels(Fixed v) { return static_cast<float>(static_cast<double>(v) / 65536.0); }

int AppendQuad(Fixed x0, Fixed y0, Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) {
    Path *p = &intersectPath;
    if (!vec_AppendPoint(p, Pixels(x0), Pixels(y0), PT_MOVE) || !vec_AppendPoint(p, Pixels(x1), Pixels(y1), PT_LINE) ||
        !vec_AppendPoint(p, Pixels(x2), Pixels(y2), PT_LINE) || !vec_AppendPoint(p, Pixels(x3), Pixels(y3), PT_LINE) ||
        !vec_AppendPoint(p, Pixels(x0), Pixels(y0), PT_CLOSE))
        return xl_NoMemoryNoFlags();
    return 1;
}

}  // namespace

int clip_TrapezoidToPath(int32_t yTop, int32_t yBottom, Trapezoid *t) {
    return AppendQuad(t->xLeftTop, yTop, t->xRightTop, yTop, t->xRightBottom, yBottom, t->xLeftBottom, yBottom);
}

int clip_RectRecordToPath(const RectRecord *piece) {
    return AppendQuad(piece->x0, piece->y0, piece->x0, piece->y0, piece->x1, piece->y1, piece->x1, piece->y1);
}

int clip_BoxToPath(Fixed x0, Fixed y0, Fixed x1, Fixed y1) {
    return AppendQuad(x0, y0, x1, y0, x1, y1, x0, y1);
}
