// The font scaler's side of scalable glyphs is not built yet: no scalable
// glyph is made, and the request has nothing to set up, reset or flush.
#include "font.h"

ScalerRequest scalerRequest;

void font_SetupScalerRequest(int) {}
void font_ResetScalerRequest(void) {}
void font_FlushScaler(void) {}
int font_GetScaledGlyph(int, uint16_t) { return 0; }
