/*
** bezierpath.cpp: BezierPath and BezierRelPath: cubic curves from the
** current point, given as ControlPoint1, ControlPoint2 and EndPoint, or as
** groups of three points in embedded data, streamed in pieces of 384 bytes.
**
** BezierRelPath adds the three offsets of a curve to the curve's start
** point; with embedded data each curve starts at the previous one's end.
*/
#include "vecint.h"

namespace {

// Must stay a multiple of both curve sizes, 6 and 12 bytes, because StreamCurves carries no
// partial curve from one piece to the next.
constexpr uint32_t CURVE_PIECE_BYTES = 384;  /* 64 curves of 1-byte or 32 of 2-byte values */

// State carried from curve to curve. The base is in the path's own, already transformed
// coordinates, and only relative curves read it.
struct CurveWalk {
    bool relative;
    FPoint base;
};

// All three offsets count from the same base, not from each other. With base (100,100),
// transformed offsets (10,0), (20,10) and (30,10) give (110,100), (120,110) and (130,110), and the
// last becomes the next base.
int AddCurve(CurveWalk *walk, const float xy[6]) {
    FPoint d[3];
    for (int i = 0; i < 3; i++) {
        if (walk->relative) {
            // Offsets go through the vector transform because the base they are added to is
            // already transformed.
            const FPoint v = vec_TransformVector(xy[2 * i], xy[2 * i + 1]);
            d[i] = FPoint{walk->base.x + v.x, walk->base.y + v.y};
        } else {
            d[i] = vec_TransformPoint(xy[2 * i], xy[2 * i + 1]);
        }
    }
    for (const FPoint &p : d)
        if (!vec_AppendCurrent(p.x, p.y, PT_CURVE)) return 0;
    walk->base = d[2];
    return 1;
}

int StreamCurves(CurveWalk *walk, const PointBlock &block) {
    uint8_t piece[CURVE_PIECE_BYTES];
    const uint32_t curveBytes = 3 * block.pointBytes;
    for (uint32_t done = 0; done < block.length;) {
        // The last piece may be shorter: a block of 600 bytes is read as 384 and then 216.
        const uint32_t n = block.length - done < CURVE_PIECE_BYTES ? block.length - done : CURVE_PIECE_BYTES;
        if (!vec_ReadBlockBytes(piece, n)) return 0;
        for (uint32_t at = 0; at + curveBytes <= n; at += curveBytes) {
            float xy[6];
            for (uint32_t k = 0; k < 3; k++)
                vec_DecodePoint(piece + at, k, block.pointType, &xy[2 * k], &xy[2 * k + 1]);
            if (!AddCurve(walk, xy)) return 0;
        }
        done += n;
    }
    return 1;
}

int CurveOperator(bool relative) {
    // Tested ahead of the attributes, so this error wins over theirs; the start point fetched
    // below also needs a path that isn't empty.
    if (pathState.curPath.pointCount == 0) return xl_SetError(ERR_CURRENT_CURSOR_UNDEFINED, SUBSYS_GE);
    const AttributeEntry *control1 = nullptr, *control2 = nullptr, *end = nullptr;
    const AttributeEntry *count = nullptr, *type = nullptr;
    // Walking backwards means the last faulty attribute in the list is the one reported, while of
    // duplicates the first in the list is kept.
    for (int i = attrCount - 1; i >= 0; i--) {
        const AttributeEntry &e = attrList[i];
        switch (e.id) {
        case ATTR_CONTROL_POINT1:
        case ATTR_CONTROL_POINT2:
        case ATTR_END_POINT:
            if (!vec_IsPointTag(e.tag)) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL);
            (e.id == ATTR_CONTROL_POINT1 ? control1 : e.id == ATTR_CONTROL_POINT2 ? control2 : end) = &e;
            break;
        case ATTR_NUMBER_OF_POINTS:
            if (e.tag != DT_UBYTE && e.tag != DT_UINT16)
                return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL);
            // A count of 7 is refused, but 0 passes.
            if (xl_AttrUInt(&e, 0) % 3 != 0) return xl_SetError(ERR_ILLEGAL_DATA_LENGTH, SUBSYS_VECTOR);
            count = &e;
            break;
        case ATTR_POINT_TYPE:
            if (e.tag != DT_UBYTE) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL);
            if (xl_AttrUInt(&e, 0) > 3) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_VECTOR);
            type = &e;
            break;
        default:
            return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
        }
    }
    if (!vec_PrepareAppend(1)) return 0;
    const bool pointForm = control1 || control2 || end, listForm = count || type;
    // One attribute from each form is enough for this error, so EndPoint with PointType fails
    // here, whereas EndPoint alone fails on the next line as missing data.
    if (pointForm && listForm) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL);
    if (!(control1 && control2 && end) && !(count && type)) return xl_SetError(ERR_MISSING_DATA, SUBSYS_KERNEL);

    // Taken by value, so the walk holds no pointer into the path while curves are appended to it.
    const PathPoint last = *vec_LastPoint(&pathState.curPath);
    CurveWalk walk{relative, FPoint{last.x, last.y}};
    if (pointForm) {
        const float xy[6] = {xl_AttrReal(control1, 0), xl_AttrReal(control1, 1), xl_AttrReal(control2, 0),
                             xl_AttrReal(control2, 1), xl_AttrReal(end, 0),      xl_AttrReal(end, 1)};
        return AddCurve(&walk, xy);
    }
    PointBlock block;
    if (!vec_OpenPointBlock(&block, xl_AttrUInt(count, 0), xl_AttrUInt(type, 0), SUBSYS_GE,
                            relative ? POINT_SOURCE_ANY : POINT_SOURCE_BEFORE_LENGTH))
        return 0;
    return StreamCurves(&walk, block);
}

}  // namespace

int vec_BezierPath(void) { return CurveOperator(false); }
int vec_BezierRelPath(void) { return CurveOperator(true); }
