/*
** pagestate.cpp: the state of the open session and page that the drawing
** modules read.
**
** The session and page operators set it (BeginSession, BeginPage and the page
** transforms); the drawing modules read whether a page and a data source are
** open, the page's orientation, clip rectangle, tray offsets and band
** geometry, and the counters of pages put out.
*/
#include "job.h"

/* The session. */
uint16_t pageOpen = 0, dataSourceOpen = 0, dataLowByteFirst = 0;
int32_t pagesDone = 0;

/* The page. */
uint8_t dotFactor = 2;
uint8_t pageOrientation = 0, curOrientation = 0;
uint16_t halftoneRotation = 1;
int32_t rotatedFeed = 0;
uint16_t pageOriginCount = 0;
int16_t pageTrayOffset[4] = {0, 0, 0, 0};
uint32_t feedPhaseWords[5] = {0, 0, 0, 0, 0};
ClipRect pageClipRect = {0, 0, 0, 0};
uint32_t wordsPerRow = 0, pageBandCount = 0, bitsPerBandRow = 0;

/* Pages put out. */
int32_t pageGeneration = 1, pagesPrinted = 0, pagesOutstanding = 0;
