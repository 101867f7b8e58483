/*
** image.h: images and the image strip store, the JPEG decoder, raster
** patterns and scan lines.
*/
#ifndef XL_IMAGE_IMAGE_H
#define XL_IMAGE_IMAGE_H

#include <cstdint>

#include "kernel.h"

struct RealizedPattern;
struct PatternSelection;

void img_InitImage(void);
void img_InitStripStore(void);
void scan_InitScan(void);
void pat_InitPatterns(void);
void jpeg_ResetTables(void);
void jpeg_FreeTables(void);
void img_ReleaseImage(void);
void img_ReleaseStrips(void);
void scan_ReleaseScan(void);
void pat_DeleteAllPatterns(void);
void pat_DeletePagePatterns(void);
void pat_FreeRealizedList(RealizedPattern *list);
void img_ResetPage(void);
void img_ResetBandSlots(void);
/* Pattern selection for SetPenSource and SetBrushSource (forPen 1 or 0):
** 1 when a visible pattern has the id, 2 when none has. */
int pat_SelectPattern(int16_t id, int forPen);
/* After a selection: completes the pen's or brush's selection record (the
** pattern's own destination size when none was given) and prepares the
** placement with the current colour state (palette mapping, colour-space
** conversion); 1, or 0 after recording the error. */
int pat_PreparePatternSource(int forPen, PatternSelection *selection);
/* The device-space form of the pen's or brush's raster pattern for paint
** selection: makes the record, points curPatternObject (displaylist.h) at
** it, and renders its tile ahead when small enough. 1, or 0 after recording
** InsufficientMemory. */
int pat_RealizePattern(const PatternSelection *selection);
/* PopGS has restored the level at this depth: temporary patterns defined
** deeper go out of scope for the brush, the pen and the last selection. */
void pat_PopGSLevel(int32_t depth);
/* The page's realised patterns and the session's, handed to the page record. */
extern RealizedPattern *pageRealizedPatterns;
extern RealizedPattern *sessionRealizedPatterns;

#endif
