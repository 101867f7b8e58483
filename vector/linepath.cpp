/*
** linepath.cpp: LinePath and LineRelPath: straight segments to one
** EndPoint or to a list of points in embedded data.
**
** LineRelPath adds its offsets in user space when the user cursor maps
** exactly onto the current point (the path went there by SetCursor and
** LineRelPath), else in device space from the current point.
*/
#include "vecint.h"

// Held in user space. Here only the UserOffset mode moves it; the other two modes leave it as it
// was.
extern FPoint userCursor;

namespace {

constexpr uint32_t POINT_BUFFER_BYTES = 512;
// One buffer shared by every call, so its bytes hold only until the next point block is read.
uint8_t pointDataBuffer[POINT_BUFFER_BYTES];

enum class LineMode { Absolute, UserOffset, DeviceOffset };

// The state carried from one point to the next; the mode is chosen once per operator and holds for
// the whole list.
struct LineWalk {
    LineMode mode;
    FPoint previous;  /* device space: the point the next offset adds to */
};

/* x + dx truncated to an integer and wrapped to signed 16 bits. */
float WrapUserCoordinate(float v, float d) {
    // The sum is taken in double, then truncated toward zero: 10.5 + 0.75 gives 11. Keeping the
    // low 16 bits makes 32767 + 1 come out as -32768.
    const int32_t whole = vec_ToInt(static_cast<double>(v) + static_cast<double>(d));
    return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(whole)));
}

int AddPoint(LineWalk *walk, float x, float y) {
    FPoint d;
    switch (walk->mode) {
    case LineMode::Absolute:
        d = vec_TransformPoint(vec_HalveAtHighResolution(x), vec_HalveAtHighResolution(y));
        break;
    case LineMode::UserOffset:
        // The cursor is moved before the transform, so each offset adds to the truncated, wrapped
        // result of the one before, and rounding in device space does not build up.
        userCursor.x = WrapUserCoordinate(userCursor.x, x);
        userCursor.y = WrapUserCoordinate(userCursor.y, y);
        d = vec_TransformPoint(userCursor.x, userCursor.y);
        break;
    default: {
        // Only the offset is transformed, each component clamped to -30000..30000; the sum with
        // the previous point is not wrapped.
        const FPoint v = vec_TransformVector(x, y);
        d = FPoint{walk->previous.x + v.x, walk->previous.y + v.y};
        break;
    }
    }
    walk->previous = d;
    return vec_AppendCurrent(d.x, d.y, PT_LINE);
}

int LineOperator(bool relative) {
    if (attrCount == 0) return xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
    if (pathState.curPath.pointCount == 0) return xl_SetError(ERR_CURRENT_CURSOR_UNDEFINED, SUBSYS_GE);
    const AttributeEntry *end = nullptr, *count = nullptr, *type = nullptr;
    // Runs from the last entry to the first, so of repeated attributes the one with the lowest
    // index is kept.
    for (int i = attrCount - 1; i >= 0; i--) {
        const AttributeEntry &e = attrList[i];
        switch (e.id) {
        case ATTR_END_POINT:
            if (!vec_IsPointTag(e.tag)) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL);
            // The end point excludes the other two attributes. Each case tests for the opposite
            // form, so the clash is found in either order.
            if (count || type) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL);
            end = &e;
            break;
        case ATTR_NUMBER_OF_POINTS:
            if (e.tag != DT_UBYTE && e.tag != DT_UINT16)
                return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL);
            if (end) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL);
            count = &e;
            break;
        case ATTR_POINT_TYPE:
            if (e.tag != DT_UBYTE) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL);
            if (xl_AttrUInt(&e, 0) > 3) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_VECTOR);
            if (end) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL);
            type = &e;
            break;
        default:
            return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
        }
    }
    if (!end && !(count && type)) return xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);

    // The zero start is never read: Absolute ignores it, and the relative modes set it below.
    LineWalk walk{LineMode::Absolute, {0.0f, 0.0f}};
    if (relative) {
        const PathPoint last = *vec_LastPoint(&pathState.curPath);
        const FPoint cursor = vec_TransformPoint(userCursor.x, userCursor.y);
        walk.mode = cursor.x == last.x && cursor.y == last.y ? LineMode::UserOffset : LineMode::DeviceOffset;
        walk.previous = FPoint{last.x, last.y};
    }
    if (!vec_PrepareAppend(1)) return 0;
    if (end) return AddPoint(&walk, xl_AttrReal(end, 0), xl_AttrReal(end, 1));

    PointBlock block;
    if (!vec_OpenPointBlock(&block, xl_AttrUInt(count, 0), xl_AttrUInt(type, 0), SUBSYS_KERNEL,
                            POINT_SOURCE_AFTER_LENGTH))
        return 0;
    uint8_t *data = pointDataBuffer;
    // A block of exactly 512 bytes still fits the static buffer; 513 bytes take a pool block.
    if (block.length > POINT_BUFFER_BYTES) {
        data = static_cast<uint8_t *>(mem_Alloc(block.length));
        if (!data) {
            pageMemFailed = 1;
            return vec_NoMemory();
        }
    }
    // A failed read leaves ok at 0, which skips the loop but still reaches the release below.
    int ok = vec_ReadBlockBytes(data, block.length);
    for (uint32_t i = 0; ok && i < block.count; i++) {
        float x, y;
        vec_DecodePoint(data, i, block.pointType, &x, &y);
        // The first refused point ends the loop; points already appended are not taken back.
        ok = AddPoint(&walk, x, y);
    }
    if (data != pointDataBuffer) mem_Free(data);
    return ok;
}

}  // namespace

int vec_LinePath(void) { return LineOperator(false); }
int vec_LineRelPath(void) { return LineOperator(true); }
