/*
** displaylist.h: the page's per-band display lists, the band memory control,
** the raster codecs, the band renderer and the output band step.
*/
#ifndef XL_BAND_DISPLAYLIST_H
#define XL_BAND_DISPLAYLIST_H

#include <cstdint>

#include "kernel.h"

struct PageDesc;

void scm_InitBandTable(void);
/* Job start: the band memory control, its session band buffer size, and the
** registration of scm_ReclaimMemory with the pool. */
void scm_InitJob(void);
void scm_ReclaimMemory(void);
void scm_ResetPage(void);
void scm_BuildHalftoneTiles(void);
/* BeginSession / EndSession: the session band buffer. */
void scm_AllocSessionBuffer(void);
void scm_FreeSessionBuffer(void);
/* Renders band b into a stored band; EndPage calls it for every band with
** commands. */
int scm_CreateBandBitmap(uint32_t band);
/* 1 when band b's display list holds commands. */
int scm_BandHasCommands(uint32_t band);
/* Page output: pastes band j's stored bitmaps into the cleared buffer and
** turns it into the strip's byte order. */
void band_RenderOutputBand(uint32_t band, PageDesc *desc, uint8_t *buffer);

#endif
