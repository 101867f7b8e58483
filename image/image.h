/*
** image.h: images and the image strip store, the JPEG decoder, raster
** patterns and scan lines.
*/
#ifndef XL_IMAGE_IMAGE_H
#define XL_IMAGE_IMAGE_H

#include <cstdint>

#include "kernel.h"

struct RealizedPattern;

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
/* The page's realised patterns and the session's, handed to the page record. */
extern RealizedPattern *pageRealizedPatterns;
extern RealizedPattern *sessionRealizedPatterns;

#endif
