// Stand-ins for what later work builds, so that the recording side and the
// band player stand on their own until then; each goes when its real
// definition lands.
#include "displaylist.h"

// Flags of the painting side and of Text that the emitters read.
int32_t glyphPlacing = 0;
