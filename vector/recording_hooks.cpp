// Stand-ins for the display list's recording side until it is built:
// emitters that record nothing and a paint selection that selects nothing.
// Delete each one when its real definition lands on the band side.
#include "recording.h"

void scm_EmitTrapezoidRun(const Trapezoid *, int32_t, int32_t) {}
int scm_EmitBox(Fixed, Fixed, Fixed, Fixed) { return 1; }
int scm_EmitRectangle(Fixed, Fixed, Fixed, Fixed) { return 1; }
int scm_SelectPaint(int32_t, uint8_t, const PatternSelection *, int32_t) { return 1; }
int scm_OpenPatternGroup(Fixed, Fixed, Fixed, Fixed) { return 1; }
