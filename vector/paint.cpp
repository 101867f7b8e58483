/*
** paint.cpp: PaintPath and Rectangle: the guards that decide whether
** anything is painted, the ROP words of pen and brush, the fast paths for
** an axis-aligned rectangle under each clip kind, and the order of fill and
** stroke.
**
** The fill records through the painting sinks: a one-subpath rectangle as
** boxes, any other path through the scan-conversion fill and the box and
** rectangle sink (or the region sink). The stroke comes after the fill: a
** general path is walked once for both, its stroke pieces held in the
** deferred stroke list and replayed once the fill is recorded, so that the
** stroke lies above the fill in every band.
*/
#include <algorithm>
#include <cmath>

#include "displaylist.h"
#include "gstate.h"
#include "job.h"
#include "path.h"
#include "strokeint.h"
#include "vecint.h"


namespace {

/* The pen or the brush of the colour state. */
struct PaintSource {
    int32_t kind;  /* SRC_GRAY, SRC_NULL, SRC_PATTERN */
    uint8_t gray;
    const PatternSelection *pattern;
};

constexpr uint32_t ROP_COMMAND = 0x01000000u;   /* DL_SET_ROP */
constexpr uint32_t ROP_STROKE = 0x010000E2u;
constexpr uint32_t ROP_STROKE_THROUGH = 0x010000EAu;


bool OneSubpathRectangle(const Path &p) {
    return (p.flags & (PF_RECTANGLE | PF_SINGLE_SUBPATH)) == (PF_RECTANGLE | PF_SINGLE_SUBPATH);
}

/* The box of a pattern group: limited to the clip box, or, under an
** exterior clip, its whole pixels limited to the page clip. */
int OpenPatternGroup(Fixed left, Fixed top, Fixed right, Fixed bottom) {
    auto far = [](Fixed v) { return v < -(32000 << 16) ? static_cast<Fixed>(0x83000000) : v > (32000 << 16) ? 0x7D000000 : v; };
    left = far(left), top = far(top), right = far(right), bottom = far(bottom);
    if (pathState.clipFlags & CF_EXTERIOR) {
        auto limit = [](Fixed v, int32_t lo, int32_t hi) {
            const int32_t whole = std::clamp(v >> 16, lo, hi);
            return static_cast<Fixed>(static_cast<uint32_t>(whole) << 16 | (static_cast<uint32_t>(v) & 0xFFFF));
        };
        left = limit(left, pageClipRect.left, pageClipRect.right);
        right = limit(right, pageClipRect.left, pageClipRect.right);
        top = limit(top, pageClipRect.top, pageClipRect.bottom);
        bottom = limit(bottom, pageClipRect.top, pageClipRect.bottom);
    } else {
        left = std::clamp(left, clipBox.left, clipBox.right);
        right = std::clamp(right, clipBox.left, clipBox.right);
        top = std::clamp(top, clipBox.top, clipBox.bottom);
        bottom = std::clamp(bottom, clipBox.top, clipBox.bottom);
    }
    return scm_OpenPatternGroup(left, top, right, bottom);
}

Fixed NearestWhole(Fixed v) {
    const int64_t r = (static_cast<int64_t>(v) + 0x8000) & ~static_cast<int64_t>(0xFFFF);
    return r > INT32_MAX ? static_cast<Fixed>(0x7FFF0000) : static_cast<Fixed>(r);
}

/* A one-subpath rectangle under each clip kind. */
int FillRectangle(Fixed minX, Fixed minY, Fixed maxX, Fixed maxY, int classification) {
    if (clipKind == CLIP_KIND_BOX) {
        if (classification != 2) {
            if (minX < clipBox.left) minX = NearestWhole(clipBox.left);
            if (minY < clipBox.top) minY = NearestWhole(clipBox.top);
            maxX = std::min(maxX, clipBox.right);
            maxY = std::min(maxY, clipBox.bottom);
        }
        if (maxX <= minX || maxY <= minY) return 1;
        return fill_EmitBox(minX, minY, maxX, maxY);
    }
    if (clipKind == CLIP_KIND_RECTS) {
        if (classification == 1) return fill_EmitBox(minX, minY, maxX, maxY);
        for (int i = 0; i < clipRectCount && i < CLIP_RECTS_MAX; i++) {
            const FixedRect &r = clipRects[i];
            const Fixed x0 = std::max(minX, r.left), y0 = std::max(minY, r.top);
            const Fixed x1 = std::min(maxX, r.right), y1 = std::min(maxY, r.bottom);
            if (x1 >= x0 && y1 >= y0 && !fill_EmitBox(x0, y0, x1, y1)) return 0;
        }
        return 1;
    }
    return clip_PaintBoxInRegion(minX, minY, maxX, maxY);
}

/* The stroke, after the fill or alone. */
int Stroke(const PaintSource &pen, bool afterFill, bool fillSkipped) {
    const uint8_t rop3 = graphicsState.rop3;
    curRopWord = (rop3 == 0xA0 || rop3 == 0xF0) && graphicsState.effectiveRop == 0xEA ? ROP_STROKE_THROUGH
                                                                                         : ROP_STROKE;
    strokeRecording = 0;
    paintMode = PM_STROKE_ONLY;
    boxSink = fill_EmitBox;
    const Path &cur = pathState.curPath;
    const bool rectangle = OneSubpathRectangle(cur);
    const bool replay = afterFill && !fillSkipped && !rectangle;
    if (afterFill) vec_CloseBandRuns(0, MAX_BANDS - 1);
    if (!scm_SelectPaint(pen.kind, pen.gray, pen.pattern, 1)) {
        vec_FreeStrokeList();
        return xl_NoMemoryNoFlags();
    }
    if (pen.kind == SRC_PATTERN) {
        /* The group reaches as far as the stroke may. */
        const double e = vec_StrokeMargin(!rectangle);
        const double left = std::floor(cur.minX) - e, top = cur.minY - e, right = cur.maxX + e, bottom = cur.maxY + e;
        if (!OpenPatternGroup(vec_ToFixed(left), vec_ToFixed(top), vec_ToFixed(right), vec_ToFixed(bottom))) {
            vec_FreeStrokeList();
            return xl_NoMemoryNoFlags();
        }
    }
    if (replay) {
        vec_ReplayStrokeList();
        return 1;
    }
    if (rectangle && vec_StrokeSolid()) return vec_StrokeRectangle();
    return vec_WalkPath(&cur);
}

/* A bound, in device pixels, on how far the pen paints beyond a path's
** line: the pen width under the CTM's larger stretch, times the miter's
** reach for mitered joins, with square caps and a pixel of rounding. */
double PenReach() {
    const float *m = graphicsState.ctm;
    const double stretch = std::max(std::hypot(m[0], m[1]), std::hypot(m[2], m[3]));
    double reach = static_cast<double>(graphicsState.penWidth) * stretch;
    if (graphicsState.lineJoin == JOIN_MITER) reach *= std::max<double>(graphicsState.miterLimit, 1.0) + 1.0;
    reach = reach * 1.5 + 2.0;
    return std::isfinite(reach) ? std::clamp(reach, 0.0, 65536.0) : 0.0;
}

/* PaintPath of the current path (Rectangle and the arc painters call it
** with their attributes hidden). */
int PaintCurrentPath(void) {
    Path &cur = pathState.curPath;
    const Path &clip = pathState.clipPath;
    const PaintSource brush{colorState.brushSourceKind, colorState.brushGray, &colorState.brushPatternSelection};
    const PaintSource pen{colorState.penSourceKind, colorState.penGray, &colorState.penPatternSelection};
    const uint8_t rop = graphicsState.effectiveRop;
    const bool fillVoid = rop == 0xAA || (brush.kind == SRC_NULL && rop == 0xEA);
    if (cur.pointCount <= 1 || clip.pointCount == 0 || (graphicsState.rop3 == 0xAA && rop == 0xAA) ||
        (pen.kind == SRC_NULL && fillVoid))
        return 1;
    flattenTolerance = 1.0f;
    if (cur.minX < -32767.0f) cur.minX = -32766.0f;
    if (cur.minY < -32767.0f) cur.minY = -32766.0f;
    if (cur.maxX > 32767.0f) cur.maxX = 32767.0f;
    if (cur.maxY > 32767.0f) cur.maxY = 32767.0f;
    if (vec_BoxLeavesRange(&cur) && !(cur.flags & PF_RECTANGLE)) {
        if (!vec_ClipPathToRange()) return xl_NoMemoryNoFlags();
        if (cur.pointCount < 2) return 1;
    }
    if (!(cur.flags & PF_RECTANGLE)) vec_MarkRectanglePath(&cur);
    int classification = vec_ClassifyPathBox(&cur, &clip);
    if (classification == 1 && pen.kind != SRC_NULL) {
        /* The pen reaches past the path's line: widen the box by a bound on
        ** that reach before the path is dropped as off the page. */
        const double reach = PenReach();
        Path box{};
        box.minX = static_cast<float>(cur.minX - reach);
        box.minY = static_cast<float>(cur.minY - reach);
        box.maxX = static_cast<float>(cur.maxX + reach);
        box.maxY = static_cast<float>(cur.maxY + reach);
        classification = vec_ClassifyPathBox(&box, &clip);
    }
    if (!(pathState.clipFlags & CF_EXTERIOR) && classification == 1) return 1;
    if (!scm_PrepareClip()) return xl_NoMemoryNoFlags();
    if (pen.kind == SRC_NULL) paintMode = PM_FILL_ONLY; else vec_SetupStroke();
    trapezoidSink = fill_EmitTrapezoid;
    rectRecordSink = fill_EmitRectRecord;
    boxSink = fill_EmitBox;
    emitMode = EMIT_FILL;
    largePenDot = 0;

    if (fillVoid) {
        const int ok = Stroke(pen, false, false);
        largePenDot = 0;
        return ok;
    }

    Fixed minX = vec_ToFixed(cur.minX), maxX = vec_ToFixed(cur.maxX);
    Fixed minY = vec_ToFixed(cur.minY), maxY = vec_ToFixed(cur.maxY);
    if (maxX > minX && fill_WholePixel(maxX) == fill_WholePixel(minX)) maxX = fill_WholePixel(minX) + FIXED_ONE;
    if (maxY > minY && fill_WholePixel(maxY) == fill_WholePixel(minY)) maxY = fill_WholePixel(minY) + FIXED_ONE;
    const bool fillSkipped = !(fill_WholePixel(maxX) > fill_WholePixel(minX) && fill_WholePixel(maxY) > fill_WholePixel(minY));
    if (!fillSkipped) {
        curRopWord = ROP_COMMAND + rop;
        if (brush.kind == SRC_NULL) {
            curPaintId = DL_PAINT_BLACK;
        } else {
            if (!scm_SelectPaint(brush.kind, brush.gray, brush.pattern, 2)) return xl_NoMemoryNoFlags();
            if (brush.kind == SRC_PATTERN &&
                !OpenPatternGroup(minX + FIXED_ONE, minY, maxX, maxY - FIXED_ONE))
                return xl_NoMemoryNoFlags();
        }
        if (OneSubpathRectangle(cur)) {
            if (!FillRectangle(minX, minY, maxX, maxY, classification)) return 0;
        } else {
            if (paintMode != PM_FILL_ONLY && !vec_NewStrokeChunk()) paintMode = PM_FILL_ONLY;
            const int32_t rule = graphicsState.fillMode == 1 ? FILL_RULE_EVEN_ODD : FILL_RULE_NONZERO;
            const TrapezoidSinkFn sink = clipKind == CLIP_KIND_REGION ? fill_ClipToRegion : fill_ClipToRects;
            /* A failing sink has recorded its error; a refused edge store has not. */
            if (!fill_FillPath(&cur, rule, sink)) {
                vec_FreeStrokeList();
                return errorInfo.code ? 0 : xl_NoMemoryNoFlags();
            }
        }
    }
    int ok = 1;
    if (paintMode != PM_FILL_ONLY) ok = Stroke(pen, true, fillSkipped);
    largePenDot = 0;
    return ok;
}

}  // namespace

/*
** The box classes of a path against the clip path, with the page clip:
** 1 nothing can be visible, 2 the path lies inside the clip's box, 3 partly.
*/
int vec_ClassifyPathBox(const Path *p, const Path *clip) {
    const float l = static_cast<float>(pageClipRect.left), t = static_cast<float>(pageClipRect.top);
    const float r = static_cast<float>(pageClipRect.right), b = static_cast<float>(pageClipRect.bottom);
    if (clip->minX > r || clip->minY > b || clip->maxX < l || clip->maxY < t) return 1;
    if (p->maxX < l || p->minX > r || p->maxY < t || p->minY > b) return 1;
    if (clip->minX < l || clip->minY < t || clip->maxX > r || clip->maxY > b) return 3;
    if (p->minX >= clip->minX && p->maxX <= clip->maxX && p->minY >= clip->minY && p->maxY <= clip->maxY) return 2;
    if (p->maxX < clip->minX || p->minX > clip->maxX || p->maxY < clip->minY || p->minY > clip->maxY) return 1;
    return 3;
}

int vec_PaintPath(void) {
    if (attrCount > 0) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
    return PaintCurrentPath();
}

int vec_Rectangle(void) {
    if (attrCount == 0) return xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
    for (int i = attrCount - 1; i >= 0; i--) {
        const AttributeEntry &e = attrList[i];
        if (e.id != ATTR_BOUNDING_BOX) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
        if (e.tag != DT_UBYTE_BOX && e.tag != DT_UINT16_BOX && e.tag != DT_SINT16_BOX)
            return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL);
    }
    const AttributeEntry *box = &attrList[0];
    const float x1 = xl_AttrReal(box, 0), y1 = xl_AttrReal(box, 1);
    const float x2 = xl_AttrReal(box, 2), y2 = xl_AttrReal(box, 3);
    Path &cur = pathState.curPath;
    vec_EmptyPath(&cur);
    pathState.subpathChunk = nullptr;
    pathState.subpathIndex = 0;
    const FPoint p0 = vec_TransformPoint(x1, y1), p1 = vec_TransformPoint(x1, y2);
    const FPoint p2 = vec_TransformPoint(x2, y2), p3 = vec_TransformPoint(x2, y1);
    if (!vec_AppendPoint(&cur, p0.x, p0.y, PT_MOVE) || !vec_AppendPoint(&cur, p1.x, p1.y, PT_LINE) ||
        !vec_AppendPoint(&cur, p2.x, p2.y, PT_LINE) || !vec_AppendPoint(&cur, p3.x, p3.y, PT_LINE) ||
        !vec_AppendPoint(&cur, p0.x, p0.y, PT_CLOSE))
        return xl_NoMemoryNoFlags();
    cur.flags |= PF_SINGLE_SUBPATH | PF_CLOSED;
    if (vec_CtmKeepsAxes()) cur.flags |= PF_RECTANGLE; else cur.flags &= ~PF_RECTANGLE;
    const int32_t savedCount = attrCount;
    attrCount = 0;
    const int ok = PaintCurrentPath();
    attrCount = savedCount;
    if (!ok) return 0;
    vec_EmptyPath(&cur);
    pathState.subpathChunk = nullptr;
    pathState.subpathIndex = 0;
    return vec_AppendPoint(&cur, p0.x, p0.y, PT_MOVE) ? 1 : xl_NoMemoryNoFlags();
}
