/*
** pointdata.cpp: embedded point data of the line and curve operators, and
** the steps every path operator takes before it appends.
**
** A point list follows its operator as an embedded block (0xFB with a
** one-byte length, 0xFA with four bytes, little-endian) of NumberOfPoints x,y
** pairs of one PointType; 16-bit values come in the byte order the data
** source declared.
*/
#include "job.h"
#include "vecint.h"

// Checks and decodes the point data behind an operator and readies the current path for new
// points. A point block is opened first, which proves its length against the point count; its
// bytes are then read and decoded point by point. The int functions return 1 to go on and 0 on
// failure.
int vec_NoMemory(void) { return xl_SetError(ERR_INSUFFICIENT_MEMORY, SUBSYS_KERNEL); }


// Only exactly -32767 at resolution code 2 changes, to -16383.5.
float vec_HalveAtHighResolution(float v) {
    return xl_ResolutionCode() == 2 && v == -32767.0f ? v * 0.5f : v;
}

int vec_PrepareAppend(int reopen) {
    Path &cur = pathState.curPath;
    if (cur.pointCount == 0) return 1;
    // A chain with other holders must become private first, or the append would alter their path
    // too.
    if (cur.firstChunk->refCount > 0 && !vec_UnsharePath(&cur)) return vec_NoMemory();
    if (reopen) {
        const PathPoint last = *vec_LastPoint(&cur);
        // After a close, a move to the same point starts a new subpath there for the segments that
        // follow.
        if (last.type == PT_CLOSE && !vec_AppendPoint(&cur, last.x, last.y, PT_MOVE)) return vec_NoMemory();
    }
    return 1;
}

int vec_AppendCurrent(float x, float y, int32_t type) {
    return vec_AppendPoint(&pathState.curPath, x, y, type) ? 1 : vec_NoMemory();
}

/* ------------------------------------------------------------------------
** The block
*/
int vec_ReadBlockBytes(uint8_t *dest, uint32_t n) {
    if (n) pReadBytes(dest, n);
    return inputFailed ? 0 : 1;
}

// On failure the block may be partly filled; length is set only on success. sourceCheck decides
// whether a closed data source or a wrong length is reported first.
int vec_OpenPointBlock(PointBlock *block, uint32_t count, uint32_t pointType, uint8_t missingTagKind,
                       int sourceCheck) {
    const uint8_t tag = pReadByte();
    if (inputFailed) return 0;
    if (tag != DT_EMBEDDED_DATA && tag != DT_EMBEDDED_DATA_BYTE)
        return xl_SetError(ERR_MISSING_DATA, missingTagKind);
    if (sourceCheck == POINT_SOURCE_BEFORE_LENGTH && !dataSourceOpen)
        return xl_SetErrorInfo(ERR_DATA_SOURCE_NOT_OPENED, SUBSYS_VECTOR, 0, nullptr, 0, nullptr, 0);
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (tag == DT_EMBEDDED_DATA_BYTE) {
        bytes[0] = pReadByte();
    } else {
        pReadBytes(bytes, 4);
    }
    if (inputFailed) return 0;
    // The one-byte form leaves the upper bytes zero; 2C 01 00 00 gives 300.
    const uint32_t length = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    block->count = count;
    block->pointType = pointType;
    block->pointBytes = pointType < 2 ? 2 : 4;
    // In 32 bits, 0x40000000 points of 4 bytes would wrap to 0 and match an empty block.
    const uint64_t expected = static_cast<uint64_t>(count) * block->pointBytes;
    if (length > expected) return xl_SetError(ERR_EXTRA_DATA, SUBSYS_VECTOR);
    if (length < expected) return xl_SetError(ERR_MISSING_DATA, SUBSYS_VECTOR);
    if (sourceCheck == POINT_SOURCE_AFTER_LENGTH && !dataSourceOpen)
        return xl_SetErrorInfo(ERR_DATA_SOURCE_NOT_OPENED, SUBSYS_VECTOR, 0, nullptr, 0, nullptr, 0);
    block->length = length;
    return 1;
}

// No bounds check here: i must be below the block's count.
void vec_DecodePoint(const uint8_t *data, uint32_t i, uint32_t pointType, float *x, float *y) {
    if (pointType < 2) {
        const uint8_t *p = data + 2 * i;
        *x = pointType == 0 ? static_cast<float>(p[0]) : static_cast<float>(static_cast<int8_t>(p[0]));
        *y = pointType == 0 ? static_cast<float>(p[1]) : static_cast<float>(static_cast<int8_t>(p[1]));
        return;
    }
    const uint8_t *p = data + 4 * i;
    auto value = [&](const uint8_t *b) {
        // Bytes 01 02 give 513 low byte first, otherwise 258.
        const uint16_t u = dataLowByteFirst ? static_cast<uint16_t>(b[0] | b[1] << 8)
                                            : static_cast<uint16_t>(b[1] | b[0] << 8);
        return pointType == 2 ? static_cast<float>(u) : static_cast<float>(static_cast<int16_t>(u));
    };
    *x = value(p);
    *y = value(p + 2);
}
