// The parts of paths and painting that later work builds: clip regions and
// the path members of SetClipIntersect. Until then a clip that is no
// rectangle has no region to paint into.
#include "path.h"

/* Clip regions: none is ever built. */
int clip_BuildRegion(int) { return 1; }
void clip_ReleaseRegion(void) {}
void clip_RestoreRegion(ClipRegion *, int) {}
void clip_HoldRegion(ClipRegion *) {}
int fill_ClipToRegion(int32_t, int32_t, Trapezoid *) { return 1; }
int fill_ClipRectRecordToRegion(const RectRecord *) { return 1; }
int clip_PaintBoxInRegion(Fixed, Fixed, Fixed, Fixed) { return 1; }

/* SetClipIntersect's path members. */
int clip_TrapezoidToPath(int32_t, int32_t, Trapezoid *) { return 1; }
