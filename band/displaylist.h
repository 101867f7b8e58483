/*
** displaylist.h: the page's per-band display lists, the band memory control,
** the raster codecs, the band renderer and the output band step.
*/
#ifndef XL_BAND_DISPLAYLIST_H
#define XL_BAND_DISPLAYLIST_H

#include <cstdint>

#include "kernel.h"

struct PageDesc;
struct PageRecord;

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

/* ------------------------------------------------------------------------
** The page's band resources and the page record (job/job.h).
**
** scm_MovePageToRecord: EndPage, after every band with commands has been
** rendered (scm_CreateBandBitmap). The record arrives zeroed. For each of the
** 80 bands whose band-table entry has a first block, record->bandChain[b] and
** record->bandCount[b] take the chain and its command count and the entry is
** emptied (the caller marks those bands BAND_OUT_LIST from bandChain).
** record->storedBands takes the stored-band list and record->glyphList the
** per-band glyph lists joined end to end (emptying them). When any band held
** commands, the halftone cache chain, the tile list and the clip-box registry
** move into the record too and record->listsMoved := 1; otherwise they are
** freed here (the stored bands' in-use flags cleared, the halftone cache
** chain freed with gs_FreeBlockChain). Returns 1 when any band held commands.
**
** scm_FreeRecordBands: after the page went out, frees what the move put into
** the record: the halftone cache chain, the stored bands with their data,
** and when listsMoved every band's display-list blocks, the clip-box
** registry nodes and the tile-list chunks; the page glyph list. It leaves the
** record's pointers null and does not free the record itself.
**
** scm_DiscardPageBands: a page dropped unprinted (PageCopies 0, a failure,
** the end of the data): frees every band's display-list blocks and empties
** its band-table entry, frees the per-band glyph lists, clears the stored
** bands' in-use flags and frees the stored-band list with its data, the
** clip-box registry, the tile list and the halftone cache chain. Safe to call
** with nothing recorded.
*/
int scm_MovePageToRecord(PageRecord *record);
void scm_FreeRecordBands(PageRecord *record);
void scm_DiscardPageBands(void);

#endif
