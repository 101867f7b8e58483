// Images, patterns and scan lines are not built yet: the job's start, its
// sessions and its pages call these resets, which have nothing to reset.
#include "image.h"

RealizedPattern *pageRealizedPatterns = nullptr;
RealizedPattern *sessionRealizedPatterns = nullptr;

void img_InitImage(void) {}
void img_InitStripStore(void) {}
void scan_InitScan(void) {}
void pat_InitPatterns(void) {}
void jpeg_ResetTables(void) {}
void jpeg_FreeTables(void) {}
void img_ReleaseImage(void) {}
void img_ReleaseStrips(void) {}
void scan_ReleaseScan(void) {}
void pat_DeleteAllPatterns(void) {}
void pat_DeletePagePatterns(void) {}
void pat_FreeRealizedList(RealizedPattern *) {}
void img_ResetPage(void) {}
void img_ResetBandSlots(void) {}
/* No pattern is ever defined yet: every selection finds none. */
int pat_SelectPattern(int16_t, int) { return 2; }
int pat_PreparePatternSource(int, PatternSelection *) { return 1; }
void pat_PopGSLevel(int32_t) {}
/* No raster pattern is realised yet: the groups of a pattern paint name no
** pattern object, and the band player reads past them. */
int pat_RealizePattern(const PatternSelection *) { return 1; }
