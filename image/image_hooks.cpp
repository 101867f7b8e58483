// Images are not built yet: the job's start, its sessions
// and its pages call these resets, which have nothing to reset.
#include "image.h"

void img_InitImage(void) {}
void img_InitStripStore(void) {}
void jpeg_ResetTables(void) {}
void jpeg_FreeTables(void) {}
void img_ReleaseImage(void) {}
void img_ReleaseStrips(void) {}
void img_ResetPage(void) {}
void img_ResetBandSlots(void) {}
