/*
** bandint.h: what the band modules share among themselves: the recording
** protocol through which every emitter writes one command into one band,
** and the band player's painting helpers.
**
** Sums and products of 16.16 values are worked in 64 bits (128 for the
** products) and saturated to the largest 32-bit value of the sign where a
** 32-bit result is needed (the kernel's wide forms), so that no coordinate
** of a job can overflow.
*/
#ifndef XL_BAND_BANDINT_H
#define XL_BAND_BANDINT_H

#include <cstdint>

#include "displaylist.h"

/* ------------------------------------------------------------------------
** Arithmetic (the saturations, floor division and 16.16 forms for wide
** operands are the kernel's: xl_Saturate32, xl_FloorDiv, xl_FixMulWide, ...)
*/
inline int64_t band_Min(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t band_Max(int64_t a, int64_t b) { return a > b ? a : b; }

/* ------------------------------------------------------------------------
** The recording protocol
*/
/* The bands of the rows r0 to r1 that the page has: 0 when none. */
int scm_RowBands(int64_t r0, int64_t r1, uint32_t *firstBand, uint32_t *lastBand);
/* Rows of r0..r1 inside band b. */
int64_t scm_RowsInBand(uint32_t band, int64_t r0, int64_t r1);

/* Raises the content count of band b's open DL_PATTERN_GROUP by n words,
** through the block store (the group word may lie in an earlier block). */
int scm_AddGroupWords(uint32_t band, uint32_t n);
/* The content count of band b's open group (0 when none). */
uint32_t scm_GroupWords(uint32_t band);
/* Appends the paint pointer of curPaintId 4094 (outside pattern groups and,
** with `inGroupRuns`, image-run sub-commands that carry none); returns the
** words written. */
uint32_t scm_PaintPointerWords(uint32_t *out, int inGroupRuns);
/* The clip-box id of an object that crosses the clip box ORed into *word,
** and the words of its entry pointer appended (id 4094). 0 when the
** registry could not file the box. */
int scm_ClipIdWords(uint32_t *word, uint32_t *out, uint32_t *count);
/* The memory rule: renders the costliest band while the budget runs low. */
void scm_MemoryRule(void);
/* The run emitter with a result: 0 when a block was refused. */
int scm_EmitRun(const Trapezoid *t, int32_t yTop, int32_t yBottom);

/* ------------------------------------------------------------------------
** The band player's painting helpers for the shape fillers and groups
*/
/* The clip window of a command's clip-box id (DL_CLIP_PTR reads its entry
** pointer), cut to the band; the previous command's window is kept. */
void band_ClipPrefix(uint32_t clipId);
/* The group painters whose rules differ from the main list's executors:
** DL_TRAPS takes whole pixels by floor, DL_TRAPEZOID always the wide rule
** (a flat U in one band between two lines along V), DL_RASTER_TRAPS no
** extra line and no sharing of the strip. */
void band_PaintGroupTraps(uint32_t word);
void band_PaintGroupTrapezoid(uint32_t word);
void band_PaintGroupRasterTraps(uint32_t word);
/* A painting command (codes 3 to 13) after its paint prefix: its clip
** prefix where it has one, then its executor; inside a pattern group
** (`inGroup`) the group forms of the three above. */
void band_PlayPainting(uint32_t word, int inGroup);
/* DL_IMAGE_RUNS inside a group: run boxes with the run's paint as source. */
void band_PlayTileRunGroup(uint32_t word);
/* Paints device pixels l..r of page line y with the brush, cut to the band
** (and, with `clipped`, to the clip window); nothing when empty. */
void band_PaintPixels(int64_t y, int64_t l, int64_t r, int clipped);

#endif
