/*
** bandint.h: what the band modules share among themselves: the inner fields
** of the list words, the block store's positions and readers, the stored
** bands' codec buffer, the recording protocol through which every emitter
** writes one command into one band, the tile sets, the clip-box registry,
** the band player with its painting helpers, the raster operations and span
** primitives, and the worker pool of the bands worked ahead. No other
** folder includes it.
**
** Sums and products of 16.16 values are worked in 64 bits (128 for the
** products) and saturated to the largest 32-bit value of the sign where a
** 32-bit result is needed (the kernel's wide forms), so that no coordinate
** of a job can overflow.
*/
#ifndef XL_BAND_BANDINT_H
#define XL_BAND_BANDINT_H

#include <cstdint>

#include "bandahead.h"
#include "displaylist.h"

/* ========================================================================
** The worker pool of the bands worked ahead (bandahead.h)
*/
/* Six workers play the 50-page polygon job three times as fast as one
** thread, at about a megabyte each; more add little. */
constexpr uint32_t BAND_AHEAD_MAX = 6;
/* Worker threads of the pool: set before a job (0 = from the hardware,
** 1 = none, the renderer's thread alone; at most BAND_AHEAD_MAX + 1). */
void band_SetAheadThreads(uint32_t threads);
/* Worker threads a run uses now. */
uint32_t band_AheadWorkers(void);
/* Worker threads alive now, and items worked off the renderer's thread
** since the process started (for the tests). */
uint32_t band_AheadThreadsAlive(void);
uint64_t band_AheadItemsWorked(void);
/* Ends the claiming of items of the active run and waits until no worker
** works one: from then on nothing of the run reads page state (the items
** worked so far can still be taken). Nothing without an active run. */
void band_AheadHold(void);
/* The log of the pool calls and page changes of the play worked in a slot
** of the pool (bandplaylog.h): one a slot, kept and freed with the slots. */
struct BandPlayLog;
BandPlayLog *band_AheadSlotLog(const AheadSlot *slot);

/* ========================================================================
** Thread-local state
*/
/* The band player's state is one per thread: the renderer's thread and the
** workers that play bands ahead (bandahead.h) each have their own. It is a
** few hundred bytes, reached from the hot loops without a call into the
** loader (the initial-exec model; the buffers of a worker's own are on the
** heap, not here). */
#define XL_PLAYER_TLS thread_local __attribute__((tls_model("initial-exec")))

/* ========================================================================
** Display-list format
*/
/* The widest band row a page can have: BeginPage takes the page width as a
** signed 16-bit value, doubled by the dot factor. */
constexpr uint32_t BAND_MAX_WORDS = 2048;

/* Clip-box ids (bits 0-11 of the paint-and-clip form). */
enum : uint32_t {
    DL_CLIP_PTR = 4094,  /* a 64-bit ClipBoxEntry address follows */
    DL_CLIP_NONE = 4095, /* the object lies inside the clip box */
};

constexpr uint32_t ROP_BAND_DEFAULT = 0xC0; /* P AND S: every band starts with it */
inline constexpr uint32_t dl_PaintField(uint32_t word) { return (word >> 12) & 0xFFF; }
inline constexpr uint32_t dl_LowField(uint32_t word) { return word & 0xFFF; }
/* DL_SET_PHASE: x phase in bits 0-7, y phase in bits 8-15. Phases of 256 or
** more (wide downloaded tiles) carry their bits 8-11 in bits 16-19 (x) and
** 20-23 (y); a list written with 8-bit phases reads the same. */
inline constexpr uint32_t dl_PhaseWord(uint32_t x, uint32_t y) {
    return dl_Word(DL_SET_PHASE, (x & 0xFF) | (y & 0xFF) << 8 | (x & 0xF00) << 8 | (y & 0xF00) << 12);
}
inline constexpr uint32_t dl_PhaseX(uint32_t word) { return (word & 0xFF) | ((word >> 8) & 0xF00); }
inline constexpr uint32_t dl_PhaseY(uint32_t word) { return ((word >> 8) & 0xFF) | ((word >> 12) & 0xF00); }

/* TrapRecord: the records of the four run commands. Three words for
** DL_GLYPH_TRAPS, DL_PEN_DOT_TRAPS and DL_RASTER_TRAPS, five for DL_TRAPS. */
struct TrapRecord {
    uint32_t top;       /* right x (bits 16-31), left x (0-15) at the first row; bit 31: closed right edge (DL_TRAPS) */
    uint32_t bottom;    /* right x, left x at the last row */
    uint32_t rows;      /* last row (bits 16-31), first row (0-15) */
    uint32_t topFrac;   /* DL_TRAPS: fractions of the left x (16-31) and right x (0-15) at the first row */
    uint32_t bottomFrac;/* DL_TRAPS: the same at the last row */
};
constexpr uint32_t TRAP_CLOSED_RIGHT = 0x80000000u;
constexpr uint32_t TRAP_WORDS_SHORT = 3;
constexpr uint32_t TRAP_WORDS_FILL = 5;

/* ========================================================================
** The block store
*/
/* A position in a band's list: a block and a word index in it. Words at and
** after a position are read and written through the block links, so that a
** 64-bit value that straddles two blocks is handled whole. */
struct DlPosition {
    DlBlock *block;
    uint32_t index;
};
int scm_PutWord(uint32_t word);
int scm_PutWords(const uint32_t *words, uint32_t count);
/* Appends a 64-bit value as two words, low half first. */
int scm_PutPointer(const void *pointer);
/* Frees every block of a chain; lowers dlBytes by 512 for each. */
void scm_FreeBlockChain(DlBlock *first);
/* Frees the band's blocks and empties its entry. */
void scm_ClearBand(BandEntry *band);
/* The position of the band's next free word. */
DlPosition scm_BandWritePosition(const BandEntry *band);
/* Reads or writes the word `offset` words after a position, following the
** links; 0 when the list ends before it. */
int scm_ReadWordAt(DlPosition position, uint32_t offset, uint32_t *word);
int scm_WriteWordAt(DlPosition position, uint32_t offset, uint32_t word);
int scm_Add64At(DlPosition position, uint64_t amount);

/* A reader of a band's list: one word at a time across the links, never
** past the list's end. */
struct DlReader {
    const DlBlock *block;
    uint32_t index;
    const DlBlock *endBlock; /* the block holding the end position, or null: no bound */
    uint32_t endIndex;
    int32_t ended;           /* set when a read found no more words */
    uint64_t wordsRead;
};
void dl_StartReader(DlReader *reader, const DlBlock *first, const uint32_t *end);
uint32_t dl_ReadWord(DlReader *reader);
uint64_t dl_ReadWord64(DlReader *reader);
const void *dl_ReadPointer(DlReader *reader);
void dl_SkipWords(DlReader *reader, uint64_t count);
/* Reads one whole command (its words after the command word) and discards
** it; the command word has already been read. A DL_PATTERN_GROUP takes its
** content with it. 0 for a code outside the list format. */
int dl_SkipCommand(DlReader *reader, uint32_t word);
/* Reads past the content of a DL_PATTERN_GROUP of `wordCount` words. */
int dl_SkipGroupContent(DlReader *reader, uint32_t wordCount);

/* ========================================================================
** Stored bands
*/
extern int32_t bandReplaying;
extern int32_t reclaimBusy;
extern uint8_t *codecBuffer;
extern int32_t codecBufferReady;
extern uint32_t codecBufferSize;
extern int32_t codecBufferBusy; /* a stream waits in codecBuffer for its copy */
/* The same with the stream already coded (scm_CompressRaster of the raw
** bytes into bytes - 1 bytes gave `coded`, `codedLength`): the same areas
** are taken and given back, in the same order, and the result is the same. */
int scm_CodeIntoBlockFrom(uint32_t bytes, const uint8_t *coded, uint32_t codedLength, uint8_t **stream,
                          uint32_t *length);
/* The words of one raw row of a node's data. */
uint32_t scm_StoredRowWords(const StoredBand *node);
/* Bytes of the node's raw data: rows x row words x 4. */
uint64_t scm_StoredRawBytes(const StoredBand *node);
void scm_LinkStoredBand(StoredBand *node);   /* at the tail of storedBands */
void scm_UnlinkStoredBand(StoredBand *node);
void scm_FreeStoredBand(StoredBand *node);   /* node and data, unlinked first by the caller */
void scm_FreeStoredList(StoredBand *head);   /* a whole list with its data */
void scm_FlattenCostliestBand(void);
/* The low-memory reclaim changes stored bands in place: the bands of a live
** BandFlattenAhead not taken yet, worked or not, are left to the renderer's
** thread, and no worker reads page state any longer. */
void scm_HoldFlattenAhead(void);
int scm_SpillBandRows(const uint32_t *bitmap, StoredBand *node, uint32_t firstLine);
/* Test seam: the most rows a raw piece may take (0: no limit). */
extern uint32_t spillRowLimit;

/* ========================================================================
** Recording state that the page reset and the band control keep right
** (the emitters use it)
*/
struct ScanGroupSlot {
    uint32_t *firstCorner;
    uint32_t *secondCorner;
    int32_t open;
};
extern uint32_t curPhaseWord;
extern uint32_t bandRopCache[DL_BAND_COUNT], bandPhaseCache[DL_BAND_COUNT];
/* The band's open DL_PATTERN_GROUP command word or, in image-run mode, the
** 64-bit span count of its open DL_IMAGE_RUNS; block null when none. */
extern DlPosition groupHeads[DL_BAND_COUNT];
extern ScanGroupSlot scanGroupSlots[DL_BAND_COUNT];
extern int32_t imageRunSpans[DL_BAND_COUNT];
extern uint32_t imageRunsWord;               /* DL_IMAGE_RUNS | paint id of the image */
extern struct HalftoneTile **imageRunsTile;  /* its tile-list entry when the id is DL_PAINT_PTR */
/* Closes the band's run, group slot and scan-group slot. */
void scm_CloseBandSlots(uint32_t band);

/* ========================================================================
** Halftone tiles and the tile list
*/
extern TileChunk *tileListTail;

/* The built-in sets. */
enum : int32_t { TILE_SET_A = 0, TILE_SET_B, TILE_SET_C, TILE_SET_D, TILE_SET_E, TILE_SET_COUNT };
constexpr uint64_t HALFTONE_BLACK_MARKER = 0xFFFFFFFFu;
constexpr uint64_t HALFTONE_WHITE_MARKER = 0xEEEEEEEEu;
/* Entry k of set s: {tile k of the set, k}; 0 black, 255 white. Filled when
** the set is first used (scm_GrayTileTable). */
extern GrayTileEntry grayTileTables[TILE_SET_COUNT][256];
/* The page's set's tile (or marker) and paint id of a gray level. */
int scm_LookupGrayTile(uint8_t level, uintptr_t *tile, uintptr_t *paintId);
/* Tile k (1-254) of a set. */
const HalftoneTile *scm_BuiltinTile(int32_t set, int32_t level);
/* Ink pixels of tile `level` of a set out of the tile's width x rows. */
uint32_t scm_BuiltinInkCount(int32_t set, int32_t level);
void scm_FreeTileList(TileChunk *list);

/* ========================================================================
** The clip-box registry
*/
extern ClipBoxChunk *clipBoxRegistry, *clipBoxLastChunk;
extern ClipBoxEntry *curClipEntry;
extern int32_t clipBoxCount, curClipId;

/* Entry id - 1 of a registry, or null. */
const ClipBoxEntry *scm_ClipEntryAt(const ClipBoxChunk *registry, uint32_t id);
void scm_FreeClipRegistry(ClipBoxChunk *registry);
void scm_EmptyClipRegistry(void);

/* Files a clip box (16.16 device pixels) and ORs its id into *word: the id
** of the last filed box when it is the same box, else the next id (1, 2, 3,
** ..., from 4094 on the pointer id, the entry following the command's paint
** pointer). 0 with pageMemFailed set and nothing filed when a new chunk
** cannot be had, so that no command ever carries an id of no box. */
int scm_RegisterClipBox(Fixed left, Fixed top, Fixed right, Fixed bottom, uint32_t *word);

/* ========================================================================
** Recording: the emitters and paint selection
**
** Every drawing operation ends here: each emitter takes one primitive in
** 16.16 device pixels and writes it into every band it touches, with the
** state commands the band still lacks (DL_SET_ROP, DL_SET_PHASE), its paint
** and clip-box ids, and raises the bands' cost estimates. Emitters report a
** refused block through pageMemFailed; those with a result return 0 then.
*/
/* The bitmap that scm_EmitBitmap hands to the run emitter under a rectangle
** or region clip, and the image strip of raster mode. */
extern Fixed emitBitmapX, emitBitmapY;
extern const void *emitBitmapRecord;
/* Raises a glyph record's band byte to a band its command reaches. */
void scm_RaiseGlyphBand(const void *record, uint32_t band);

/* What the group openers keep of the pattern object: whether its repeating
** tile was made ahead (commands inside its groups raise band costs only
** then), and the bands whose lists name it (widen 0: the object's range
** becomes first..last; 1: it grows to take them in). */
int32_t scm_PatternTileReady(const RealizedPattern *pattern);
void scm_NotePatternBands(RealizedPattern *pattern, int32_t firstBand, int32_t lastBand, int32_t widen);

/* ========================================================================
** Raster codec and bitmap run codec
*/
constexpr uint32_t RASTER_HEADER_BYTES = 12;
constexpr uint32_t RASTER_BLOCK_BYTES = 252;
constexpr uint32_t RASTER_NOT_CODED = 0xFFFFFFFFu; /* the stream did not fit its area */

/* Codes `length` bytes into `output` (at most `capacity` bytes written).
** Returns the stream length; the input length (nothing written) for 14 bytes
** or less; RASTER_NOT_CODED when the stream would not fit. Callers keep a
** stream only when its length is above 0 and below the input length. */
uint32_t scm_CompressRaster(uint8_t *output, uint32_t capacity, const uint8_t *input, uint32_t length,
                            uint32_t channels);
/* The same decode with every 32-bit word's bytes reversed on the way, in
** one pass: the output is what scm_DecompressRaster and then reversing the
** bytes of every word it touched would leave (a last word the decode fills
** only in part keeps its other bytes, reversed with it). That word must lie
** in the buffer whole. */
uint32_t scm_DecompressRasterSwapped(uint8_t *output, uint32_t outputLength, const uint8_t *stream,
                                     uint32_t streamLength);
/* A new cleared pool buffer with the node's data decoded (rows x row words),
** or null with pageMemFailed set. */
uint32_t *scm_UnpackStoredRaster(const StoredBand *node);
/* Decodes rows first..last (numbered from 1) of a stream into `output`,
** one after the other; 0 when the stream is damaged, would overrun the rows or
** needs memory it cannot have. */
int scm_DecodeBitmapRuns(uint32_t width, const uint8_t *stream, uint32_t streamLength, uint32_t *output,
                         uint32_t firstRow, uint32_t lastRow);
uint32_t *scm_UnpackBitmapRecord(const PenDot *dot);
/* Run lengths of one row of `rowBytes` bytes (a multiple of 4): white,
** black, white, ...; 0 when there are more than `capacity` runs. */
int scm_SplitRowRuns(const uint32_t *row, uint32_t rowBytes, uint32_t *runs, uint32_t *runCount,
                     uint32_t capacity);

/* ========================================================================
** Raster operations
*/
typedef uint32_t (*RopFunction)(uint32_t s, uint32_t d);
extern const RopFunction ropTable[256];
extern XL_PLAYER_TLS uint32_t ropPatternWord;
extern XL_PLAYER_TLS RopFunction bandRopFunction;
extern XL_PLAYER_TLS uint32_t bandRopCode;
/* Sets bandRopCode and bandRopFunction together. */
void band_SetRop(uint32_t code);
/* A ROP3 in the white-is-1 form of PCL XL in the ink form of the lists. */
uint8_t rop_ToInkPolarity(uint8_t code);

/* ========================================================================
** Span primitives
*/
extern XL_PLAYER_TLS uint32_t bandPhaseX; /* x phase of the last DL_SET_PHASE, in positions */

/* The tile of a pattern group (filled by the group player). */
struct BandGroupTile {
    const uint32_t *rows;
    int32_t rowCount;
    int32_t wordsPerRow;
    int32_t repeats;   /* 1: the pattern's own repeating tile */
    int16_t topLine;
    int32_t leftWord;  /* a rendered tile's first band word */
    uint16_t boxLeft, boxRight, boxTop, boxBottom;
};
extern XL_PLAYER_TLS BandGroupTile bandGroupTile;

typedef void (*SpanFill)(uint32_t *dst, int32_t a, int32_t b, const uint32_t *pattern, int32_t n);

void band_RopSpanInk(uint32_t *dst, int32_t a, int32_t b);
void band_RopSpanInkTile(uint32_t *dst, int32_t a, int32_t b, const uint32_t *tileRow, int32_t n);
void band_RopSpanInkTileBits(uint32_t *dst, int32_t a, int32_t b, const uint32_t *tileRow, int32_t width);
void band_RopSpanShifted(uint32_t *dst, int32_t a, int32_t b, int32_t s, const uint32_t *src, int32_t noLast,
                         int32_t withPrevious);
void band_RopSpanShiftedTile(uint32_t *dst, int32_t a, int32_t b, int32_t s, const uint32_t *src,
                             const uint32_t *tileRow, int32_t noLast, int32_t withPrevious, int32_t n);
void band_RopSpanShiftedTileBits(uint32_t *dst, int32_t a, int32_t b, int32_t s, const uint32_t *src,
                                 const uint32_t *tileRow, int32_t noLast, int32_t withPrevious, int32_t width);
void band_RopSpanWordTile(uint32_t *dst, int32_t a, int32_t b, const uint32_t *srcWord, const uint32_t *tileRow,
                          int32_t n);
void band_RopSpanRowTile(uint32_t *dst, int32_t a, int32_t b, const uint32_t *srcRow, const uint32_t *tileRow,
                         int32_t n);
void band_RopSpanConstTile(uint32_t *dst, int32_t a, int32_t b, int32_t constant, const uint32_t *tileRow,
                           int32_t n);
void band_RopSpanRow(uint32_t *dst, int32_t a, int32_t b, const uint32_t *srcRow);
/* One given word as S for every word of the span, the current pattern. */
void band_RopSpanWord(uint32_t *dst, int32_t a, int32_t b, const uint32_t *srcWord);
void band_RopSpanShiftedGroup(uint32_t *dst, int32_t a, int32_t b, int32_t s, const uint32_t *src,
                              const uint32_t *groupRow, int32_t noLast, int32_t withPrevious, int32_t n);
void band_RopSpanInkGroup(uint32_t *dst, int32_t a, int32_t b, const uint32_t *groupRow, int32_t n);
void band_RopSpanRowGroup(uint32_t *dst, int32_t a, int32_t b, const uint32_t *srcRow, const uint32_t *groupRow,
                          int32_t n);
void band_RopSpanConstGroup(uint32_t *dst, int32_t a, int32_t b, int32_t constant, const uint32_t *groupRow,
                            int32_t n);

/* Widens 1-bit mask rows (ceil(width / 32) words a row) to two bits a pixel:
** every source word becomes two destination words. */
void band_ExpandMaskRows(uint32_t rows, uint32_t width, const uint32_t *source, uint32_t *destination,
                         uint32_t dotFactor);
/* The widened-row buffer: room for the widest mask row (65535 pixels), one
** zero word before and after. */
constexpr uint32_t BAND_WIDE_ROW_WORDS = 4096 + 2;
/* The widened-row buffer of this thread: the renderer's thread has one, and
** so has each worker that plays bands ahead (set by band_AttachPaintScratch). */
uint32_t *band_WideRowBuffer(void);

/* ========================================================================
** The band player
*/
/* BRUSH_GROUP: the tile of the pattern group being played (bandGroupTile). */
enum : int16_t { BRUSH_WHITE = 0, BRUSH_INK = -1, BRUSH_TILE = 1, BRUSH_GROUP = 2 };
struct BandBrush {
    int16_t kind;
    int32_t form;
    int32_t wordsPerRow;
    int32_t rows;
    int32_t width;
    const uint32_t *rowData;
    int32_t appended;
};

/* Module state of the player, shared with its executors. */
struct BandPlayer {
    DlReader reader;
    int32_t firstRow, lastRow;
    int32_t leftLimit, rightLimit;
    int32_t words;           /* W: words of a bitmap row */
    uint32_t *bitmap;
    const TileChunk *tiles;
    const ClipBoxChunk *clips;
    uint32_t phaseY;         /* y phase of the last DL_SET_PHASE */
    uint32_t grayPhaseY, sourcePhaseY, sourcePhaseX, patternPhase;
    int32_t clipLeft, clipTop, clipRight, clipBottom;
    int64_t lastPaintId;     /* -1: empty */
    const void *lastPaintSlot;
    int64_t lastClipId;
    const void *lastClipEntry;
    int64_t lastRunPaintId;
    const void *lastRunSlot;
    /* The last run-coded pen dot unpacked: its record and rows (null:
    ** empty), kept while consecutive stamps name it; maskBusy while an
    ** executor paints from the rows. */
    const void *maskRecord;
    uint32_t *maskRows;
    uint32_t maskBytes;
    int32_t maskBusy;
    /* Its rows inside the band, widened (mask words wideFirst..wideLast of
    ** rows wideTop on, wideStride words a row): null when none. */
    uint32_t *wideRows;
    uint32_t wideTop, wideCount, wideFirst, wideLast, wideStride;
    /* Pasted stored bands and strips are freed after their use (the band
    ** is being reduced, bandReplaying); cleared for the rest of the band by
    ** a strip named again. */
    int32_t replaying;
};
extern XL_PLAYER_TLS BandPlayer bandPlayer;
/* Frees the unpacked pen-dot rows of the band player (not while an executor
** paints from them): at band start and end, and when memory runs low. */
void band_DropMaskCache(void);
extern XL_PLAYER_TLS BandBrush bandBrush, bandRunBrush;

/* Plays a band's list into a cleared bitmap of 256 rows of `words` words.
** `end` bounds the list (the band's write position), or null. Returns 0 when
** a pattern group failed. */
int band_PlayBandList(int32_t firstRow, int32_t lastRow, int32_t leftLimit, int32_t rightLimit, int32_t words,
                      int32_t count, const DlBlock *first, uint32_t *bitmap, const TileChunk *tiles,
                      const ClipBoxChunk *clips, const uint32_t *end);
void band_SelectHalftoneBrush(const TileChunk *tiles, uint32_t paintId, const void *slot);
void band_SelectRunBrush(const TileChunk *tiles, uint32_t paintId, const void *slot);
void band_SelectClipBox(const ClipBoxChunk *registry, uint32_t id, const void *entry);
/* The brush's tile row for page line y (tile brushes). */
const uint32_t *band_BrushRow(const BandBrush *brush, int32_t y);
int32_t band_BrushRowIndex(const BandBrush *brush, int32_t y);
/* One ink-source span of band positions a..b on bitmap row `row` with the
** brush's row for that line. */
void band_FillBrushSpan(const BandBrush *brush, int32_t row, int32_t a, int32_t b, const uint32_t *tileRow);
/* Positions a..b of a band row (dst: the row's word of a) painted with a
** brush (S all ones) under the current raster operation, as
** band_RopSpanInk, band_RopSpanInkTile, band_RopSpanInkTileBits or (a group
** brush) band_RopSpanInkGroup paint them; the set-up is kept from span to
** span while the brush, raster operation, phase and pattern word stay, the
** rotated tile rows while the brush does. band_ForgetBrushPainter drops what
** is kept (a new band, a new brush). */
void band_PaintBrushSpan(const BandBrush *brush, uint32_t *dst, int32_t a, int32_t b, const uint32_t *tileRow);
/* Spans painted in turn as band_PaintBrushSpan paints each, the set-up
** looked at once (an executor gathers a record's spans). */
struct BrushSpan {
    uint32_t *dst;
    int32_t a, b;
    const uint32_t *tileRow;
};
void band_PaintBrushSpans(const BandBrush *brush, const BrushSpan *spans, uint32_t count);
void band_ForgetBrushPainter(void);
/* A worker thread that plays bands paints with a painter, pattern row and
** widened-row buffer of its own, taken from the heap (outside the pool)
** while it lives: 1 done, 0 no memory. */
int band_AttachPaintScratch(void);
void band_DetachPaintScratch(void);

void band_PasteStoredBitmap(uint32_t word);
void band_PlayRunGroup(uint32_t word);
void band_FillRunBox(uint32_t word);

/* Mask and area executors. */
void band_PlayBitmap(uint32_t word);
void band_PlayBitmapTraps(uint32_t word);
void band_PlayBox(uint32_t word);
void band_PlayRect(uint32_t word);
void band_PlayTraps(uint32_t word);
/* Executors of the shape fillers and pattern groups. */
void band_PlayTrapezoid(uint32_t word);
void band_PlayTriangle(uint32_t word);
void band_PlayRaster(uint32_t word);
void band_PlayRasterTraps(uint32_t word);
int band_PlayTileGroup(const void *pattern, int32_t x0, int32_t top, int32_t x1, int32_t bottom, uint32_t wordCount,
                       const ClipBoxChunk *registry, const TileChunk *tiles);

/* ========================================================================
** The output band step
*/
/* The same from a page record into a buffer of `bufferBytes` bytes: nothing
** is written past it. */
void band_RenderRecordBand(const PageRecord *record, uint32_t band, uint8_t *buffer, uint32_t bufferBytes);
void band_PlayOutputList(uint32_t firstLine, uint32_t words, int32_t count, const DlBlock *first,
                         const uint32_t *end, uint32_t *buffer, uint32_t bufferWords);
void band_PasteOutputStoredBitmap(const StoredBand *node, uint32_t *buffer, uint32_t firstLine, uint32_t words,
                                  uint32_t bufferWords);
void band_SwapBandWords(uint32_t *destination, const uint32_t *source, uint32_t count);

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
