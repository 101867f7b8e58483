// Stand-ins for what later work builds, so that the recording side and the
// band player stand on their own until then; each goes when its real
// definition lands.
#include "displaylist.h"

// The clip region (its band nodes and trapezoids come with the region clip
// of the painting side): a bitmap under a region clip records nothing yet.
int scm_EmitBitmapToRegion(Fixed, Fixed, Fixed, Fixed) { return 1; }

// Flags of the painting side and of Text that the emitters read.
int32_t glyphPlacing = 0;
