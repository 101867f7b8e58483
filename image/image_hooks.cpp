// Scan lines are not built yet: the job's start, its
// sessions and its pages call these resets, which have nothing to reset.
#include "image.h"

void scan_InitScan(void) {}
void scan_ReleaseScan(void) {}
