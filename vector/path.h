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
/* SetClipToPage; BeginPage calls it with attrCount 0. */
int clip_SetClipToPage(void);

#endif
