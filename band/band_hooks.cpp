// The band display list is not built yet: no band ever holds commands, so
// every page goes out as blank bands.
#include "displaylist.h"

void scm_InitBandTable(void) {}
void scm_InitJob(void) {}
void scm_ReclaimMemory(void) {}
void scm_ResetPage(void) {}
void scm_BuildHalftoneTiles(void) {}
void scm_AllocSessionBuffer(void) {}
void scm_FreeSessionBuffer(void) {}
int scm_CreateBandBitmap(uint32_t) { return 1; }
int scm_BandHasCommands(uint32_t) { return 0; }
void band_RenderOutputBand(uint32_t, PageDesc *, uint8_t *) {}
int scm_MovePageToRecord(PageRecord *) { return 0; }
void scm_FreeRecordBands(PageRecord *) {}
void scm_DiscardPageBands(void) {}
