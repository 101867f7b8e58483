// The parts of paths and painting that later work builds: the stroker with
// its pen dots, dashes and the deferred stroke list, clip regions, and the
// path members of SetClipIntersect. Until then a pen strokes nothing, and
// a clip that is no rectangle has no region to paint into.
#include "path.h"

void vec_InitStroke(void) {}

/* The stroker: no stroke is ever set up, so PaintPath fills only. */
float vec_StrokeSetupWidth(void) { return 0.0f; }
void vec_SetupStroke(void) { paintMode = PM_FILL_ONLY; }
int vec_WalkPath(const Path *) { return 1; }
int vec_StrokeRectangle(void) { return 1; }

/* The deferred stroke list. */
int vec_NewStrokeChunk(void) { return 0; }
void vec_ReplayStrokeList(void) {}
int vec_RecordStrokeTrapezoid(int32_t, int32_t, const Trapezoid *) { return 1; }
int vec_RecordStrokeRect(const RectRecord *) { return 1; }
int fill_RecordBox(Fixed, Fixed, Fixed, Fixed) { return 1; }

/* Clip regions: none is ever built. */
int clip_BuildRegion(int) { return 1; }
void clip_ReleaseRegion(void) {}
void clip_RestoreRegion(ClipRegion *, int) {}
void clip_HoldRegion(ClipRegion *) {}
int fill_ClipToRegion(int32_t, int32_t, Trapezoid *) { return 1; }
int clip_PaintBoxInRegion(Fixed, Fixed, Fixed, Fixed) { return 1; }

/* SetClipIntersect's path members. */
int clip_TrapezoidToPath(int32_t, int32_t, Trapezoid *) { return 1; }

/* The pen-dot cache. */
void vec_ResetPenDotSerial(void) {}
void vec_AdvancePenDotSerial(void) {}
void vec_FreeIdlePenDots(void) {}
void vec_ClearPenDotUse(void) {}
