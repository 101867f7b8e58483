/*
** image.h: images and the image strip store, the JPEG decoder, raster
** patterns and scan lines.
**
** What crosses folders: the image, pattern and scan-line operators and the
** page, session and job resets (control), with pageRealizedPatterns, the
** patterns realised for the page, which EndPage frees once it is out;
** pattern selection and the pattern levels of PushGS and PopGS (gstate);
** and the band player's raster-pattern paint: pat_RealizePattern,
** pat_RenderTile and patternTile, the tile the group player fills (band).
*/
#ifndef XL_IMAGE_IMAGE_H
#define XL_IMAGE_IMAGE_H

#include <cstdint>

#include "gstate.h"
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

/* ------------------------------------------------------------------------
** Image operators (0xB0-0xB2).
*/
int img_BeginImage(void);
int img_ReadImage(void);
int img_EndImage(void);
/* Job end: the image's buffers, the data block and the strip records. */
void img_FreeJob(void);
/* EndPage and a dropped page: an image still open is released with its
** strips, and the operator lock it held is cleared. */
void img_ClosePage(void);

/* ------------------------------------------------------------------------
** Gray paint of image rows and pattern tiles.
*/
struct HalftoneTile;

/* ------------------------------------------------------------------------
** The JPEG decoder (baseline and extended sequential Huffman, 8-bit).
** One block is one whole JPEG image; only the first component is kept.
*/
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
/* The page's realised patterns: every record a drawing operation of the
** page made; EndPage and a dropped page free them once the bands are drawn. */
extern RealizedPattern *pageRealizedPatterns;

/* ------------------------------------------------------------------------
** Raster patterns
*/
/* The rows of a defined pattern. For direct mapping `pixels` holds one gray
** byte a pixel, SourceWidth bytes a row. For indexed mapping `indexRows`
** keeps the rows as the job sent them (packed indices at a stride of
** SourceWidth bytes) and `pixels` the grays the last selection mapped them
** to through its palette. */
struct RasterPatternData {
    uint8_t *pixels;
    uint16_t persistence;
    uint32_t pixelsSize;
    uint32_t realizeCount;   /* records made from the pattern */
    uint8_t *indexRows;
    uint32_t indexRowsSize;
};

struct RasterPattern {
    uint8_t colorMapping;    /* 0 direct, 1 indexed */
    uint8_t colorDepth;      /* 0, 1, 2: 1, 4, 8 bits */
    uint16_t sourceWidth, sourceHeight;
    int16_t id;
    uint16_t persistence;
    uint16_t destWidth, destHeight;
    int32_t colorSpace;      /* the colour space when it was defined */
    int32_t baseSpace;       /* the palette's base space under an indexed space */
    int32_t directRgb;       /* three bytes a pixel */
    RasterPatternData *data;
    RasterPattern *next;     /* older */
    RasterPattern *prev;     /* newer */
    void *spare;             /* unused: keeps the block's pool cost and so where a job runs out of memory */
    int32_t gsLevel;
};

/* The device-space form of a pattern as a brush or pen. */
struct RealizedPattern {
    int32_t originX, originY;    /* the phase: the pattern's origin pixel within a cell */
    int32_t cellWidth, cellHeight; /* device pixels of one cell, at least 1 */
    Fixed xStepX, xStepY, yStepX, yStepY; /* one source pixel along a row, one row (clamped) */
    int32_t unit[4];             /* the signs of the CTM terms a, b, c, d */
    uint16_t destWidth, destHeight;
    int32_t tileWidth, tileHeight; /* the repeating tile's pixels, when made ahead */
    uint16_t sourceWidth, sourceHeight;
    RasterPatternData *data;
    RealizedPattern *next, *prev;
    ColorState *colorCopy;       /* the private colour state (sharedColor 0) */
    int32_t sharedColor;
    int16_t useCount;
    int16_t firstBand, lastBand;
    int32_t tileReady;
    uint32_t pixelCopySize;
    uint8_t *pixelCopy;          /* indexed patterns: the grays at realisation */
    uint32_t *tile;              /* the repeating tile, two bits a pixel */
    RasterPattern *pattern;      /* cleared when the pattern goes */
};

/* The tile box of pat_RenderTile (device pixels, both ends included) and
** what it made: the tile's rows, their words and the box's first band word. */
struct PatternTileState {
    int32_t left, top, right, bottom;
    uint32_t *rows;
    int32_t wordsPerRow, rowCount;
    int32_t leftWord;
};
extern PatternTileState patternTile;

int scan_BeginScan(void);
int scan_ScanLineRel(void);
int scan_EndScan(void);
/* EndPage: a scan still open is closed and its lock released. */
void scan_ClosePage(void);

int pat_BeginRastPattern(void);
int pat_ReadRastPattern(void);
int pat_EndRastPattern(void);
/* Renders the record into a fresh zeroed tile over patternTile's box; 1, or
** 0 (InsufficientMemory recorded) when no tile can be had. */
int pat_RenderTile(RealizedPattern *record);

#endif
