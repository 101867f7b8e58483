/*
** image.h: images and the image strip store, the JPEG decoder, raster
** patterns and scan lines.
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
** Row data shared with raster patterns: embedded blocks, run-length rows
** and the expansion of 1-, 4- and 8-bit and RGB pixels to one gray byte.
*/
/* Reads the data tag and length of a block (0xFA four bytes, 0xFB one):
** 1; 0 after recording MissingData under SUBSYS_KERNEL for another tag, or
** after a reader failure (nothing recorded). */
int img_ReadBlockLength(uint32_t *length);
/* Reads `length` bytes of a block into a buffer kept for it: the fixed
** 2048-byte block below 2048 bytes, else a larger one that is kept until
** img_FreeBigBlock. Every buffer keeps one spare byte behind the data. Null
** after recording InsufficientMemory (or after a reader failure). */
uint8_t *img_ReadBlockData(uint32_t length);
void img_FreeBigBlock(void);

/* The run-length reader of one block: control byte c 0-127 copies c + 1
** bytes, 129-255 repeats one byte 257 - c times, 128 is refused. A run that
** passes a row end is carried into the next row. */
struct RleReader {
    const uint8_t *data;
    uint32_t length;
    uint32_t pos;
    uint32_t pendingCount;  /* bytes of a run still to come */
    int32_t pendingRepeat;  /* 1 a repeat of pendingByte, 0 literals from pos */
    uint8_t pendingByte;
};
void img_StartRle(RleReader *reader, const uint8_t *data, uint32_t length);
/* Fills `rowBytes` bytes of row; 0 when the block ends first or holds the
** control byte 128 (the caller reports MissingData). */
int img_DecodeRleRow(RleReader *reader, uint8_t *row, uint32_t rowBytes);

/* How a row's pixels turn into gray bytes. */
struct PixelFormat {
    uint8_t depth;        /* 0 one bit, 1 four bits, 2 eight bits a pixel */
    uint8_t indexed;      /* palette[pixel] */
    uint8_t rgb;          /* three bytes a pixel, direct */
    uint8_t invert;       /* 255 - g for the colour space 3 (RGB, direct) */
    const uint8_t *palette;
    uint16_t paletteSize; /* pixel values past it read 0 */
};
/* The pixel format of the current colour state for a depth and mapping. */
PixelFormat img_PixelFormat(uint8_t depth, uint8_t indexed);
/* Bytes of a source row of `width` pixels without padding. */
uint64_t img_RawRowBytes(uint32_t width, const PixelFormat &format);
/* Expands `width` pixels from src into gray bytes at dst (dst may equal src
** for 8-bit and RGB data, which shrink or keep their size in place). */
void img_ExpandRow(const uint8_t *src, uint8_t *dst, uint32_t width, const PixelFormat &format);

/* ------------------------------------------------------------------------
** Gray paint of image rows and pattern tiles.
*/
enum : int32_t { GRAY_PAINT_LIST = 0, GRAY_PAINT_SPAN = 1 };
/* The span paint that GRAY_PAINT_SPAN selects: white, black or a tile. */
enum : int32_t { SPAN_PAINT_WHITE = 0, SPAN_PAINT_BLACK = 1, SPAN_PAINT_TILE = 2 };
struct HalftoneTile;
struct SpanPaint {
    int32_t state;
    const HalftoneTile *tile;   /* SPAN_PAINT_TILE */
    int32_t phaseY;             /* row r of the page uses tile row (r + phaseY) mod rows */
};
extern SpanPaint imgSpanPaint;
/* Sets the paint of a gray level (0 black .. 255 white): mode
** GRAY_PAINT_LIST curPaintId (and curPaintTile), GRAY_PAINT_SPAN
** imgSpanPaint. 1, or 0 when a downloaded pattern could not be listed. */
int img_SelectGrayPaint(uint8_t level, int32_t mode);
/* The same for the built-in screen through a four-slot cache. */
int img_SelectGrayCached(uint8_t level, int32_t mode);
void img_ClearGrayCache(void);
/* Overwrites band positions a..b of a row (dst holds the word of a) with
** the span paint's row for page line y. */
void img_FillSpanWithPaint(uint32_t *dst, int32_t a, int32_t b, int32_t y);

/* ------------------------------------------------------------------------
** The JPEG decoder (baseline and extended sequential Huffman, 8-bit).
** One block is one whole JPEG image; only the first component is kept.
*/
struct JpegDecoder;
extern JpegDecoder jpegDecoder;
/* Starts a block of blockLength bytes read through pReadBytes. wholeImage:
** the output holds width x height bytes, else one MCU row of lines.
** allocateOutput: the decoder allocates the output, else `output` is used.
** The frame must be width x height. 1, or 0 with the error recorded. */
int jpeg_Start(int wholeImage, uint32_t blockLength, uint32_t width, uint32_t height, JpegDecoder *decoder,
               uint8_t *output, int allocateOutput);
/* Decodes the next MCU row into the output (at the running offset when
** atOffset, else at its start); after the last, checks EOI and the length.
** 1, or 0 with the error recorded. */
int jpeg_ReadScanlines(int atOffset, JpegDecoder *decoder);
/* Every remaining MCU row at the running offset, up to the end. */
int jpeg_DecodeAll(JpegDecoder *decoder);
void jpeg_ReleaseBuffers(int alsoOutput, JpegDecoder *decoder);
/* What the last call delivered and the decoder's state. */
int jpeg_Ended(const JpegDecoder *decoder);
uint32_t jpeg_LinesDelivered(const JpegDecoder *decoder);
uint8_t *jpeg_Output(const JpegDecoder *decoder);
/* The ColorMapping that palette mapping of decoded bytes follows while no
** image is open (the raster pattern being defined): 1 indexed. */
extern uint8_t jpegPatternMapping;
/* A test switch: 1 (the default) makes the blocks that decode from zero
** bits alone, past the end of the entropy data, from the first of them; 0
** decodes each of them in full, for the tests that compare both. */
extern uint8_t jpegReuseZeroBlocks;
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
enum : uint16_t { PERSIST_TEMPORARY = 0, PERSIST_PAGE = 1, PERSIST_SESSION = 2 };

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
    RealizedPattern *realized;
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

extern RasterPattern *rasterPatternHead, *rasterPatternTail;
extern RasterPattern *brushPattern, *penPattern, *lastSelectedPattern;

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
void pat_RenderTileRow(RealizedPattern *record, uint32_t row);
void pat_FillTileSpan(int32_t top, int32_t bottom, int32_t leftBit, int32_t rightBit);
/* Frees one record with what it owns, unlinked by the caller. */
void pat_FreeRealized(RealizedPattern *record);
/* A definition still open at EndPage is closed. */
void pat_CloseDefinition(void);

#endif
