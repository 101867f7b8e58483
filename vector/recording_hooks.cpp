// Stand-ins for the display list's recording side until it is built: the
// drawing state the emitters read, and emitters that record nothing. Delete
// each one when its real definition lands on the band side.
#include "recording.h"

uint32_t curRopWord = 0, curPaintId = 0;
int16_t emitMode = EMIT_MODE_FILL;
int32_t clipRegistered = 0;

void scm_EmitTrapezoidRun(const Trapezoid *, int32_t, int32_t) {}
int scm_EmitBox(Fixed, Fixed, Fixed, Fixed) { return 1; }
int scm_EmitRectangle(Fixed, Fixed, Fixed, Fixed) { return 1; }
int scm_SelectPaint(int32_t, uint8_t, const PatternSelection *, int32_t) { return 1; }
int scm_OpenPatternGroup(Fixed, Fixed, Fixed, Fixed) { return 1; }
int scm_FlattenBands(uint32_t, uint32_t) { return 1; }
void vec_CloseBandRuns(uint32_t, uint32_t) {}

// The colour state's pen and brush, as a job starts: both black.
PaintSource vec_PenSource(void) { return PaintSource{PAINT_SOURCE_GRAY, 0, nullptr}; }
PaintSource vec_BrushSource(void) { return PaintSource{PAINT_SOURCE_GRAY, 0, nullptr}; }
