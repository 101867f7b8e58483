/*
** imgint.h: what the image modules share among themselves: the one image
** state record, the row data shared with raster patterns, the gray paint,
** the JPEG decoder's tables and calls, the raster-pattern store, the
** rendering paths and the strip store's calls. No other folder includes it.
*/
#ifndef XL_IMAGE_IMGINT_H
#define XL_IMAGE_IMGINT_H

#include <cstdint>

#include "displaylist.h"
#include "image.h"
#include "kernel.h"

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
/* The end of the run of equal bytes that starts at gray[i] (i < w): the
** first j > i with gray[j] != gray[i], or w. */
uint32_t img_GrayRunEnd(const uint8_t *gray, uint32_t i, uint32_t w);
/* Overwrites band positions a..b of a row (dst holds the word of a) with
** the span paint's row for page line y. */
void img_FillSpanWithPaint(uint32_t *dst, int32_t a, int32_t b, int32_t y);

/* ------------------------------------------------------------------------
** The JPEG decoder (baseline and extended sequential Huffman, 8-bit).
** One block is one whole JPEG image; only the first component is kept.
*/
struct JpegDecoder;
extern JpegDecoder jpegDecoder;
/* The flags of the calls below, by name. */
enum : int { JPEG_ONE_MCU_ROW = 0, JPEG_WHOLE_IMAGE = 1 };          /* wholeImage */
enum : int { JPEG_OUTPUT_GIVEN = 0, JPEG_OUTPUT_ALLOCATED = 1 };    /* allocateOutput */
enum : int { JPEG_AT_OUTPUT_START = 0, JPEG_AT_RUNNING_OFFSET = 1 }; /* atOffset */
enum : int { JPEG_KEEP_OUTPUT = 0, JPEG_FREE_OUTPUT = 1 };          /* alsoOutput */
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
/* Frees the decoder's buffers, and the output too with alsoOutput (when the
** decoder allocated it). */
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

/* ------------------------------------------------------------------------
** Raster patterns
*/
enum : uint16_t { PERSIST_TEMPORARY = 0, PERSIST_PAGE = 1, PERSIST_SESSION = 2 };

extern RasterPattern *rasterPatternHead, *rasterPatternTail;
extern RasterPattern *brushPattern, *penPattern, *lastSelectedPattern;
void pat_RenderTileRow(RealizedPattern *record, uint32_t row);
void pat_FillTileSpan(int32_t top, int32_t bottom, int32_t leftBit, int32_t rightBit);
/* Frees one record with what it owns, unlinked by the caller. */
void pat_FreeRealized(RealizedPattern *record);
/* A definition still open at EndPage is closed. */
void pat_CloseDefinition(void);

enum : int32_t { IMG_PATH_RUNS = 5, IMG_PATH_DIRECT = 15, IMG_PATH_ROTATED = 20 };
enum : int32_t { IMG_VISIBLE_RECT = 1, IMG_VISIBLE_REGION = 2, IMG_INVISIBLE = 3 };
enum : int32_t { POLARITY_ONE_WHITE = 1, POLARITY_ONE_BLACK = 0, POLARITY_UNDECIDED = 2 };

constexpr uint32_t IMG_DATA_BLOCK_SIZE = 2048;
constexpr int IMG_GRAY_CACHE_SLOTS = 4;
/* The widest and tallest device position an image takes. */
constexpr int32_t IMG_COORD_LIMIT = 32767;

struct GrayCacheSlot {
    int32_t level;            /* -1 empty */
    uint32_t paintId;
    const HalftoneTile *tile;
};

typedef int (*RowBlockCallback)(void);
typedef int (*StripFillCallback)(int32_t top, int32_t bottom, int32_t leftBit, int32_t rightBit);

struct ImageState {
    uint8_t colorMapping, colorDepth;
    uint16_t sourceWidth, sourceHeight;
    uint32_t rawRowBytes, rowBytes;
    int32_t rgbDirect;
    PixelFormat format;
    Fixed xStepX, xStepY, yStepX, yStepY;
    Fixed originX, originY;
    int32_t originOverflowX, originOverflowY;
    int32_t hasOrigin;
    Fixed boxLeft, boxTop, boxRight, boxBottom;
    int32_t visibility;
    int32_t path;
    int32_t bitPolarity;
    int32_t useStripStore;
    uint8_t clipRectMode;
    RowBlockCallback rowBlockCallback;
    StripFillCallback stripFillCallback;
    int32_t imageOpen;
    int32_t blockDone;
    int32_t linesRead;
    int32_t linesDone;
    uint8_t columnChunked;
    Fixed columnLimitLeft, columnLimitRight;
    uint8_t wideImage;
    uint8_t flattenAfter;
    int64_t cells;
    uint8_t *dataBlock;
    uint8_t *bigBlock;
    uint32_t bigBlockSize;
    uint8_t *rowBuffer;
    uint32_t rowBufferSize;
    uint8_t *bitRowCopy;
    uint32_t bitRowCopySize;
    uint8_t *rowBlock;
    uint32_t rowBlockSize, rowBlockRows, rowBlockStride, rowBlockUsed;
    GrayCacheSlot grayCache[IMG_GRAY_CACHE_SLOTS];
    int32_t grayCacheNext;
    int32_t useGrayCache;     /* the built-in screen: img_SelectGrayCached */
    const uint8_t *curRow;    /* the gray row img_RenderGrayRow reads */
    Fixed rowCoord;           /* the walk's current row coordinate */
};
extern ImageState imageState;

/* ------------------------------------------------------------------------
** Gray runs.
*/
int img_RenderGrayRow(int32_t row, int32_t step);
int img_RowNoop(void);
int img_FillStripRect(int32_t top, int32_t bottom, int32_t leftBit, int32_t rightBit);

/* ------------------------------------------------------------------------
** Row placement of the 1-bit paths.
*/
int img_PutRowsDirect(void);
int img_PutRowsRotated(void);

/* ------------------------------------------------------------------------
** The strip store.
*/
int img_SetupStrips(int64_t cells);
void img_FreeStripRecords(void);
uint32_t *img_GetStripRow(int32_t row);
/* Source rows (stride bytes apart, 4-byte groups read as little-endian
** words, bit 31 the left-most pixel) into device rows: `rows` rows from
** firstRow on, each moving by `direction` (1 down, -1 up); source bit
** `bitPhase` of the first word lands on device column x0, and columns x0 to
** x1 are written. */
int img_StoreRow(const uint8_t *source, uint32_t stride, uint32_t bitPhase, int32_t firstRow, int32_t rows,
                 int32_t direction, int32_t x0, int32_t x1);
/* A block of source rows turned a quarter: source row k lands on device
** column column0 + k x columnDirection, source pixel p on device row
** row0 + p x rowDirection. Only device rows top..bottom and columns
** left..right are written. Bits are ink when 0 under polarity 1 and when 1
** under polarity 0. */
int img_StoreRowRotated(const uint8_t *source, uint32_t stride, uint32_t sourceRows, uint32_t sourcePixels,
                        int32_t column0, int32_t columnDirection, int32_t row0, int32_t rowDirection, int32_t left,
                        int32_t right, int32_t top, int32_t bottom, int32_t polarity);
int img_CompressStrip(int32_t index);
int img_RestoreStrip(int32_t index);
int img_FlushStrips(void);
int img_EmitStrips(void);
/* Images emitted on the page since the last early render. */
extern int32_t pageImageCount;
extern int64_t pageImageCells;

#endif
