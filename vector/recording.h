/*
** recording.h: what the painting code uses of the display list's recording
** side: the drawing state that the emitters read, the emitters themselves,
** paint selection, and the early rendering of bands.
**
** Contracts relied on (all coordinates 16.16 device pixels):
** - scm_EmitTrapezoidRun(t, yTop, yBottom): records one trapezoid of the
**   current paint into every band it crosses (run commands per emitMode);
**   reports a refused block only through pageMemFailed.
** - scm_EmitBox(x0, y0, x1, y1): columns x0 .. x1 - 1 and rows y0 .. y1 - 1
**   (x0 truncated, x1 rounded); an empty box records nothing; 1, or 0 with
**   pageMemFailed set.
** - scm_EmitRectangle(x0, y0, x1, y1): a one-pixel line piece; as above.
** - scm_SelectPaint(kind, level, pattern, source): the paint id of a gray
**   (kind 1), null (2: curPaintId left as it is) or raster pattern (3) in
**   curPaintId (and curPhaseWord); source 1 pen, 2 brush; 0 when a pattern
**   cannot be realised.
** - scm_OpenPatternGroup(x0, y0, x1, y1): opens the pattern's group in every
**   band of the box; 0 on failure.
** The drawing state (curRopWord, curPaintId, emitMode, clipRegistered), the
** run slots of the bands and scm_FlattenBands are the band store's.
*/
#ifndef XL_VECTOR_RECORDING_H
#define XL_VECTOR_RECORDING_H

#include <cstdint>

#include "displaylist.h"
#include "path.h"

struct PatternSelection;

/* The emitters and paint selection (stand-ins in recording_hooks.cpp). */
void scm_EmitTrapezoidRun(const Trapezoid *t, int32_t yTop, int32_t yBottom);
int scm_EmitBox(Fixed x0, Fixed y0, Fixed x1, Fixed y1);
int scm_EmitRectangle(Fixed x0, Fixed y0, Fixed x1, Fixed y1);
int scm_SelectPaint(int32_t kind, uint8_t level, const PatternSelection *pattern, int32_t source);
int scm_OpenPatternGroup(Fixed x0, Fixed y0, Fixed x1, Fixed y1);
/* Marks the open trapezoid run of each band from first to last closed, so the
** next trapezoid there starts a run command of its own. */
void vec_CloseBandRuns(uint32_t firstBand, uint32_t lastBand);

#endif
