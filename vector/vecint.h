/*
** vecint.h: what the path operators share among themselves: attribute type
** tests, the common steps before an append, and the reading of embedded
** point data.
*/
#ifndef XL_VECTOR_VECINT_H
#define XL_VECTOR_VECINT_H

#include <cstdint>

#include "kernel.h"
#include "path.h"

/* Attribute data types the path operators take. */
inline int vec_IsPointTag(uint8_t tag) { return tag == DT_UBYTE_XY || tag == DT_UINT16_XY || tag == DT_SINT16_XY; }
inline int vec_IsBoxTag(uint8_t tag) { return tag == DT_UBYTE_BOX || tag == DT_UINT16_BOX || tag == DT_SINT16_BOX; }

int vec_NoMemory(void);            /* InsufficientMemory under SUBSYS_KERNEL; 0 */
/* At 1200 dots per inch a user coordinate of -32767 stands for -16383.5. */
float vec_HalveAtHighResolution(float v);

/* Before an append to curPath: copy a shared chain; and, with reopen, start
** a new subpath with a move at the point of a closing entry. 0 after
** recording InsufficientMemory. */
int vec_PrepareAppend(int reopen);
/* Appends to curPath; a refusal records InsufficientMemory. */
int vec_AppendCurrent(float x, float y, int32_t type);

/* Embedded point data after an operator: NumberOfPoints points of a
** PointType (0 ubyte, 1 sbyte, 2 uint16, 3 sint16 for each of x and y). */
struct PointBlock {
    uint32_t count;
    uint32_t pointType;
    uint32_t pointBytes;  /* 2 or 4 */
    uint32_t length;      /* the block's bytes, equal to count x pointBytes */
};
/* When the data source must be open: never, after the tag (BezierPath), or
** after the length is checked (LinePath, LineRelPath). */
enum : int { POINT_SOURCE_ANY = 0, POINT_SOURCE_BEFORE_LENGTH = 1, POINT_SOURCE_AFTER_LENGTH = 2 };
/* Reads the block's tag and length and checks them; missingTagKind is the
** subsystem kind of MissingData for a wrong tag. 0 after recording the error
** (or after a reader failure). */
int vec_OpenPointBlock(PointBlock *block, uint32_t count, uint32_t pointType, uint8_t missingTagKind,
                       int sourceCheck);
/* Reads n bytes of the block; 0 on a reader failure. */
int vec_ReadBlockBytes(uint8_t *dest, uint32_t n);
/* Point i of raw block data as floats, in the data source's byte order. */
void vec_DecodePoint(const uint8_t *data, uint32_t i, uint32_t pointType, float *x, float *y);

/* Runs an emitter with the page's shortage flag cleared and reports whether
** this call was refused (InsufficientMemory recorded); the flag is then set
** again as before. */
template <typename Emit>
int vec_Recorded(Emit emit) {
    const int32_t before = pageMemFailed;
    pageMemFailed = 0;
    emit();
    const int32_t failed = pageMemFailed;
    pageMemFailed = before | failed;
    return failed ? xl_SetError(ERR_INSUFFICIENT_MEMORY, SUBSYS_KERNEL) : 1;
}

#endif
