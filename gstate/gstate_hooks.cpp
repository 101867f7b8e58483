// The graphics-state stack, colour and line style are not built yet: the
// job, its sessions and its pages call these resets.
#include "gstate.h"

GraphicsState graphicsState;
int32_t gsDepth = 0;

void gs_PopAllGS(void) {}
void gs_PopAllGSForSession(void) {}
void gs_ResetPageAttributes(void) {}
void gs_ResetRop(void) {}
void gs_InitColorState(void) {}
void gs_ResetColorState(void) {}
void gs_ResetLineStyle(void) {}
void gs_FreeBlockChain(HalftoneCacheBlock *) {}
HalftoneCacheBlock *gs_TakePageHalftoneCache(void) { return nullptr; }
