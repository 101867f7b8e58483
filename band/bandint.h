/*
** bandint.h: what the band modules share among themselves: 16.16 arithmetic
** on 64-bit intermediates, and the recording protocol through which every
** emitter writes one command into one band.
**
** Sums and products of 16.16 values are worked in 64 bits (128 for the
** products) and saturated to the largest 32-bit value of the sign where a
** 32-bit result is needed, so that no coordinate of a job can overflow.
*/
#ifndef XL_BAND_BANDINT_H
#define XL_BAND_BANDINT_H

#include <cstdint>

#include "displaylist.h"

/* ------------------------------------------------------------------------
** Arithmetic
*/
inline int32_t band_Saturate(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}
/* Floor division and remainder by a positive divisor. */
inline int64_t band_FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
inline int64_t band_FloorMod(int64_t a, int64_t b) { return a - band_FloorDiv(a, b) * b; }
/* Whole pixel (floor) of a 16.16 value. */
inline int64_t band_Whole(int64_t v) { return band_FloorDiv(v, 0x10000); }
/* a x b in 16.16, rounded as xl_FixMul rounds (half away from zero) and
** saturated, for operands of any size. */
int32_t band_FixMul(int64_t a, int64_t b);
/* a / b in 16.16, rounded and saturated as xl_FixDiv. */
int32_t band_FixDiv(int64_t a, int64_t b);
inline int64_t band_Min(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t band_Max(int64_t a, int64_t b) { return a > b ? a : b; }

/* The device's resolution code (1 without a device record). */

/* ------------------------------------------------------------------------
** The recording protocol
*/
/* The bands of the rows r0 to r1 that the page has: 0 when none. */
int scm_RowBands(int64_t r0, int64_t r1, uint32_t *firstBand, uint32_t *lastBand);
/* Rows of r0..r1 inside band b. */
int64_t scm_RowsInBand(uint32_t band, int64_t r0, int64_t r1);

enum : int32_t { BAND_SKIP = 0, BAND_READY = 1, BAND_REFUSED = -1 };
/* Steps 1 to 3 for band b (curBand is set to it): a band without an open
** group while a pattern is recorded (or, with `spans`, while image runs are
** recorded) is skipped; a band without a block gets one; outside those
** modes DL_SET_ROP and DL_SET_PHASE are written where the band's caches
** differ (*stateWritten tells whether one was). */
int32_t scm_OpenBandCommand(uint32_t band, int spans, int *stateWritten);
/* Appends a command's words to curBand and counts it: to the open group's
** word count while a pattern is recorded, else one more command. 0 when a
** block was refused or the group's count would overflow. */
int scm_PutBandCommand(uint32_t band, const uint32_t *words, uint32_t count);
/* Raises the content count of band b's open DL_PATTERN_GROUP by n words,
** through the block store (the group word may lie in an earlier block). */
int scm_AddGroupWords(uint32_t band, uint32_t n);
/* The content count of band b's open group (0 when none). */
uint32_t scm_GroupWords(uint32_t band);
/* Adds to a band's cost estimate, saturating. */
void scm_AddCost(uint32_t band, int64_t amount);
/* Appends the paint pointer of curPaintId 4094 (outside pattern groups and,
** with `inGroupRuns`, image-run sub-commands that carry none); returns the
** words written. */
uint32_t scm_PaintPointerWords(uint32_t *out, int inGroupRuns);
/* Two words of a 64-bit address, low half first. */
uint32_t scm_PointerWords(uint32_t *out, const void *pointer);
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
