/*
** path.h: paths, clipping and painting: the path store and operators, the
** range clip, clip regions, fill, stroker and the painting operators.
*/
#ifndef XL_VECTOR_PATH_H
#define XL_VECTOR_PATH_H

#include <cstdint>

#include "kernel.h"

/* A cached pen-dot mask: raw rows of (width + 31) / 32 words, bit 31 the
** left-most pixel, or the bitmap run stream of scm_EncodeBitmapRuns. */
struct PenDot {
    int32_t m11, m12, m21, m22; /* pen matrix key, x 65536 */
    float penWidth;
    uint16_t width, height;     /* mask size in pixels (odd) */
    int32_t runCoded;           /* 1: the mask is a run stream */
    int32_t inUse;
    PenDot *next, *prev;
    uint32_t pageSerial;
    uint32_t maskBytes;         /* bytes of the mask or stream that follow */
    uint32_t *mask() { return reinterpret_cast<uint32_t *>(this + 1); }
    const uint32_t *mask() const { return reinterpret_cast<const uint32_t *>(this + 1); }
};

/* The pen-dot cache's page serial and its low-memory reclaim (the band
** memory control calls these). */
void vec_ResetPenDotSerial(void);
void vec_AdvancePenDotSerial(void);
void vec_FreeIdlePenDots(void);
/* A page's lists were handed over or dropped: every dot's in-use flag is
** cleared, so that the reclaim may free the dots no later page uses. */
void vec_ClearPenDotUse(void);

void vec_InitPathState(void);
void vec_InitStroke(void);
void vec_ResetPathState(void);
/* What a saved graphics-state level keeps of the path and clip state. The
** path store gives it its fields; until then it is room only. */
struct PathSaveArea {
    uint64_t words[16];
};
/* PushGS saves the path and clip state into a level (adding the holders the
** path store counts); PopGS restores it from there. */
void vec_SavePathState(PathSaveArea *area);
void vec_RestorePathState(const PathSaveArea *area);
/* SetClipToPage; BeginPage calls it with attrCount 0. */
int clip_SetClipToPage(void);

#endif
