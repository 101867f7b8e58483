/*
** imgint.h: what the image modules share among themselves: the one image
** state record, the rendering paths and the strip store's calls.
*/
#ifndef XL_IMAGE_IMGINT_H
#define XL_IMAGE_IMGINT_H

#include <cstdint>

#include "displaylist.h"
#include "image.h"
#include "kernel.h"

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
