// The parts of paths and painting that later work builds: the stroker with
// its pen dots, dashes and the deferred stroke list. Until then a pen
// strokes nothing.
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

/* The pen-dot cache. */
void vec_ResetPenDotSerial(void) {}
void vec_AdvancePenDotSerial(void) {}
void vec_FreeIdlePenDots(void) {}
void vec_ClearPenDotUse(void) {}
