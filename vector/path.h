/*
** path.h: paths, clipping and painting: the path store and operators, the
** range clip, clip regions, fill, stroker and the painting operators.
*/
#ifndef XL_VECTOR_PATH_H
#define XL_VECTOR_PATH_H

#include <cstdint>

#include "kernel.h"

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
