/*
** pathops.cpp: the operators that start, move and close the current path:
** NewPath, SetCursor, SetCursorRel, CloseSubPath and RectanglePath.
**
** Handlers walk attrList from the last entry to the first, so where an
** attribute comes twice the one nearest the start of the list counts.
*/
#include "vecint.h"

/* The user-space position of the last SetCursor, advanced by LineRelPath
** while it works in user space; it keeps its value across pages. */
FPoint userCursor = {0.0f, 0.0f};

namespace {

/* One required xy attribute of the given id: MissingAttribute when the
** list is empty, IllegalAttribute for any other id, IllegalAttributeDataType
** for a type outside ubyte, uint16 and sint16 xy. */
const AttributeEntry *PointAttribute(uint16_t id) {
    const AttributeEntry *found = nullptr;
    for (int i = attrCount - 1; i >= 0; i--) {
        const AttributeEntry &e = attrList[i];
        if (e.id != id) {
            xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
            return nullptr;
        }
        if (!vec_IsPointTag(e.tag)) {
            xl_SetError(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL);
            return nullptr;
        }
        found = &e;
    }
    return found;
}

}  // namespace

int vec_NewPath(void) {
    if (attrCount > 0) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
    if (pathState.curPath.pointCount == 0) return 1;
    vec_EmptyPath(&pathState.curPath);
    pathState.subpathChunk = nullptr;
    pathState.subpathIndex = 0;
    return 1;
}

int vec_SetCursor(void) {
    if (attrCount == 0) return xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
    const AttributeEntry *point = PointAttribute(ATTR_POINT);
    if (!point) return 0;
    const float x = vec_HalveAtHighResolution(xl_AttrReal(point, 0));
    const float y = vec_HalveAtHighResolution(xl_AttrReal(point, 1));
    userCursor = FPoint{x, y};
    const FPoint d = vec_TransformPoint(x, y);
    if (!vec_PrepareAppend(0)) return 0;
    return vec_AppendCurrent(d.x, d.y, PT_MOVE);
}

int vec_SetCursorRel(void) {
    if (attrCount == 0) return xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
    if (pathState.curPath.pointCount == 0) return xl_SetError(ERR_CURRENT_CURSOR_UNDEFINED, SUBSYS_GE);
    const AttributeEntry *point = PointAttribute(ATTR_POINT);
    if (!point) return 0;
    const FPoint v = vec_TransformVector(xl_AttrReal(point, 0), xl_AttrReal(point, 1));
    const PathPoint last = *vec_LastPoint(&pathState.curPath);
    if (!vec_PrepareAppend(0)) return 0;
    return vec_AppendCurrent(last.x + v.x, last.y + v.y, PT_MOVE);
}

int vec_CloseSubPath(void) {
    if (attrCount > 0) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
    Path &cur = pathState.curPath;
    if (cur.pointCount == 0 || vec_LastPoint(&cur)->type == PT_CLOSE) return 1;
    if (!vec_PrepareAppend(0)) return 0;
    float x = 0.0f, y = 0.0f;
    vec_SubpathStart(&x, &y);
    return vec_AppendCurrent(x, y, PT_CLOSE);
}

int vec_RectanglePath(void) {
    if (attrCount == 0) return xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
    const AttributeEntry *box = nullptr;
    for (int i = attrCount - 1; i >= 0; i--) {
        const AttributeEntry &e = attrList[i];
        if (e.id != ATTR_BOUNDING_BOX) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
        if (!vec_IsBoxTag(e.tag)) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL);
        box = &e;
    }
    const float x1 = xl_AttrReal(box, 0), y1 = xl_AttrReal(box, 1);
    const float x2 = xl_AttrReal(box, 2), y2 = xl_AttrReal(box, 3);
    const FPoint p0 = vec_TransformPoint(x1, y1), p1 = vec_TransformPoint(x1, y2);
    const FPoint p2 = vec_TransformPoint(x2, y2), p3 = vec_TransformPoint(x2, y1);
    if (!vec_PrepareAppend(0)) return 0;
    if (!vec_AppendCurrent(p0.x, p0.y, PT_MOVE) || !vec_AppendCurrent(p1.x, p1.y, PT_LINE) ||
        !vec_AppendCurrent(p2.x, p2.y, PT_LINE) || !vec_AppendCurrent(p3.x, p3.y, PT_LINE) ||
        !vec_AppendCurrent(p0.x, p0.y, PT_CLOSE))
        return 0;
    if (pathState.curPath.pointCount == 5 && vec_CtmKeepsAxes()) pathState.curPath.flags |= PF_RECTANGLE;
    return 1;
}
