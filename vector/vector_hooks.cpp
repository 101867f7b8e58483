// Paths are not built yet: the job's start and its pages call these, which
// have no path or clip to set up until they are.
#include "path.h"

void vec_InitPathState(void) {}
void vec_InitStroke(void) {}
void vec_ResetPathState(void) {}
int clip_SetClipToPage(void) { return 1; }
void vec_ResetPenDotSerial(void) {}
void vec_AdvancePenDotSerial(void) {}
void vec_FreeIdlePenDots(void) {}
void vec_ClearPenDotUse(void) {}
void vec_SavePathState(PathSaveArea *) {}
void vec_RestorePathState(const PathSaveArea *) {}
