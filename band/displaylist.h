/*
** displaylist.h: the page's per-band display lists, the band memory control,
** the raster codecs, the band renderer and the output band step.
**
** A page is cut into bands of 256 device lines. Every drawing operation ends
** as commands in the display list of each band it touches: 32-bit words held
** in a chain of 512-byte blocks. A band's list is played into a 1-bit band
** bitmap (two bit columns per device pixel, bit 31 the left-most, 1 = ink)
** only when the band is reduced to a stored bitmap: at EndPage, or earlier
** when memory runs short. Page output then pastes the stored bitmaps into
** its band buffer and turns the words into the strip's big-endian order.
**
** The records here are shared by every writer of the lists (the emitters,
** paint selection, the clip registry, the image strip store) and every
** reader (the band player and its executors, the output step).
**
** What crosses folders:
** - The emitters and paint selection, called by the painting code (vector),
**   Text (text) and images and patterns (image).
** - curRopWord, curPaintId, emitMode: the drawing state the painting code of
**   vector, text and image sets before it emits; the page reset here keeps
**   it right. curPaintTile, patternRecording, imageRunMode, curStripNode,
**   curPatternObject, spanPatternPhaseX: set by the image and pattern code.
** - clipKind, clipBox, clipRects, clipRectCount, clipRegistered: set by the
**   clip preparation (vector) for every drawing operation; the emitters,
**   Text and images read them.
** - glyphPlacing (set by text), quadFillActive and largePenDot (set by
**   vector): flags the emitters read.
** - bandTable, curBand, bandRunSlots, storedBands, storedBandTail, tileList,
**   tileSlot, tileCount: the image strip store and the pattern code (image)
**   record their commands, strips and tiles through them directly; the
**   strip store notes each run slot it opens (scm_NoteRunOpen: openRunFirst,
**   openRunLast), which the band module's closing of runs reads.
** - bandGlyphLists and dlBytes: Text (text) links its glyph records into the
**   bands and watches the lists' memory.
** - keepStripsRaw, the band memory calls and the page record: page output
**   (control).
** The band module calls up into vector (the pen dots' serials and use, the
** trapezoid sink), text (freeing glyph chains, txt_ResetGlyphMemory) and
** image (pat_RealizePattern, pat_RenderTile, patternTile).
*/
#ifndef XL_BAND_DISPLAYLIST_H
#define XL_BAND_DISPLAYLIST_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "kernel.h"

struct PageDesc;
struct PageRecord;
struct GlyphRecord;
struct PenDot;
struct PatternSelection;
struct RealizedPattern;

/* ========================================================================
** Display-list format
*/
constexpr int DL_BAND_COUNT = 80;        /* bands of the band table */
constexpr int DL_BAND_LINES = 256;       /* device lines of a band */
constexpr uint32_t DL_BLOCK_WORDS = 126; /* command words of a block */

/* Command codes, bits 24-30 of a command word. */
enum : uint32_t {
    DL_PHASE_ALT = 0x00,     /* read as DL_SET_PHASE; never written */
    DL_SET_ROP = 0x01,
    DL_SET_PHASE = 0x02,
    DL_GLYPH = 0x03,
    DL_GLYPH_TRAPS = 0x04,
    DL_PEN_DOT = 0x05,
    DL_PEN_DOT_TRAPS = 0x06,
    DL_BOX = 0x07,
    DL_RECT = 0x08,
    DL_TRAPS = 0x09,
    DL_TRAPEZOID = 0x0A,
    DL_TRIANGLE = 0x0B,
    DL_RASTER = 0x0C,
    DL_RASTER_TRAPS = 0x0D,
    DL_STORED_BAND = 0x0E,
    DL_RAW_ROWS = 0x0F,
    DL_PATTERN_GROUP = 0x10,
    DL_IMAGE_RUNS = 0x11,
    DL_CODE_COUNT = 0x12,
};

/* Paint ids (bits 12-23 of the paint-and-clip and paint-and-count forms,
** bits 0-23 of the paint form). */
enum : uint32_t {
    DL_PAINT_WHITE = 0,
    DL_PAINT_FIRST_APPENDED = 255, /* 1-254 are the gray levels */
    DL_PAINT_PTR = 4094,           /* a 64-bit tile-list entry address follows */
    DL_PAINT_BLACK = 4095,
};

inline constexpr uint32_t dl_Word(uint32_t code, uint32_t operand) {
    return (code & 0x7F) << 24 | (operand & 0xFFFFFF);
}
inline constexpr uint32_t dl_Code(uint32_t word) { return (word >> 24) & 0x7F; }
inline constexpr uint32_t dl_Operand(uint32_t word) { return word & 0xFFFFFF; }
/* Paint-and-clip and paint-and-count forms. */
inline constexpr uint32_t dl_PaintClipWord(uint32_t code, uint32_t paint, uint32_t low12) {
    return dl_Word(code, (paint & 0xFFF) << 12 | (low12 & 0xFFF));
}
inline constexpr uint32_t dl_RopWord(uint32_t rop) { return dl_Word(DL_SET_ROP, rop & 0xFF); }

/* A packed point: whole-pixel y in bits 16-31, x in bits 0-15, each 16-bit
** two's complement. */
inline constexpr uint32_t dl_PackPoint(int32_t x, int32_t y) {
    return static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16 | static_cast<uint16_t>(x);
}
/* The packed point of a 16.16 device coordinate pair (integer parts). */
inline constexpr uint32_t dl_PackFixedPoint(int32_t x, int32_t y) { return dl_PackPoint(x >> 16, y >> 16); }
inline constexpr int32_t dl_PointX(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
inline constexpr int32_t dl_PointY(uint32_t word) { return static_cast<int16_t>(word >> 16); }

/* ========================================================================
** The block store
*/
struct DlBlock {
    uint32_t words[DL_BLOCK_WORDS];
    DlBlock *link; /* next block of the band, null in the last */
};
static_assert(sizeof(DlBlock) == 512, "a display-list block is 512 bytes");

struct BandEntry {
    int32_t count;      /* commands in the list */
    int32_t cost;       /* render-cost estimate */
    DlBlock *first;     /* null while the band is empty */
    uint32_t *writePos; /* next free word of the last block */
    uint32_t *linkSlot; /* end of the last block's words: its link field */
};

extern BandEntry bandTable[DL_BAND_COUNT];
extern BandEntry *curBand;
extern int64_t dlBytes; /* 512 for every block held */

void scm_InitBandTable(void);
int scm_NewBlock(void);

/* ========================================================================
** Stored bands
*/
enum : int32_t { STORED_KIND_BAND = 0, STORED_KIND_STRIP = 1 };

struct StoredBand {
    StoredBand *prev, *next; /* the storedBands list */
    uint16_t wordsPerRow;    /* a band: wordsPerRow; an image strip: its width field */
    uint16_t rows;
    uint16_t x;              /* 0 for band pieces; an image strip's left pixel */
    uint16_t firstLine;      /* page line of the first row */
    int32_t kind;            /* STORED_KIND_BAND or STORED_KIND_STRIP */
    uint32_t compressedSize; /* raster-codec stream length; 0 for raw rows */
    uint8_t *data;           /* raw rows or the stream */
    uint16_t firstWord, lastWord; /* image strips: left and right pixel >> 5 */
    /* Words of one raw row as the data holds them. Every writer sets it: the
    ** band control wordsPerRow, the strip store its own row size; 0 in an old
    ** node means the size follows from the other fields (scm_StoredRowWords). */
    uint32_t rowWords;
};
static_assert(sizeof(StoredBand) == 48, "stored-band nodes are 48 bytes");

extern StoredBand *storedBands, *storedBandTail;
extern int32_t keepStripsRaw;
extern GlyphRecord *bandGlyphLists[DL_BAND_COUNT];

/* Codes `bytes` bytes of raw data into a fresh block of the stream's exact
** size: 1 done, 0 the stream is not shorter, -1 no area or copy to be had. */
int scm_CodeIntoBlock(const uint8_t *raw, uint32_t bytes, uint8_t **stream, uint32_t *length);

void scm_InitJob(void);
void scm_ResetPage(void);
void scm_ReclaimMemory(void);
/* BeginSession / EndSession: the session band buffer (codecBuffer). */
void scm_AllocSessionBuffer(void);
void scm_FreeSessionBuffer(void);
/* Renders band b into a stored band; EndPage calls it for every band with
** commands. Returns 0 when pageMemFailed was set. */
int scm_CreateBandBitmap(uint32_t band);
/* 1 when band b's display list holds commands. */
int scm_BandHasCommands(uint32_t band);
int scm_FlattenBands(uint32_t first, uint32_t last);
int scm_FlattenAllBands(void);
/* While one of these lives, the bands first..last that hold commands are
** played and coded ahead on the worker threads (bandahead.h), and
** scm_CreateBandBitmap takes their bits and streams instead of working them,
** making the same pool calls in the same order, those the play would have
** made included (the worker notes them in the band module's play log). A
** band whose play a worker may not make (a pattern tile rendered for it), or
** whose play's pool calls the budget might not cover, is played by
** scm_CreateBandBitmap itself, as with no workers. One at a time: a second
** one while the first lives does nothing. */
class BandFlattenAhead {
public:
    BandFlattenAhead(uint32_t first, uint32_t last);
    ~BandFlattenAhead();
    BandFlattenAhead(const BandFlattenAhead &) = delete;
    BandFlattenAhead &operator=(const BandFlattenAhead &) = delete;

private:
    int active_ = 0;
};

/* The page's band resources and the page record (job/job.h).
**
** scm_MovePageToRecord: EndPage, after every band with commands has been
** rendered (scm_CreateBandBitmap). The record arrives zeroed. For each band
** of the page whose band-table entry has a first block, record->bandChain[b],
** record->bandCount[b] and record->linkSlot[b] (the list's end) take the
** chain, its command count and its write position and the entry is emptied
** (the caller marks those bands BAND_OUT_LIST from bandChain); bands past the
** page are freed. record->storedBands takes the stored-band list and
** record->glyphList the per-band glyph lists joined end to end; the geometry
** words are set; the pen dots' in-use flags are cleared. When any band held
** commands, the halftone cache chain, the tile list and the clip-box registry
** move into the record too and record->listsMoved := 1; otherwise they are
** freed here. Returns 1 when any band held commands.
**
** scm_FreeRecordBands: after the page went out, frees what the move put into
** the record: the halftone cache chain, the stored bands with their data,
** the page glyph list, and when listsMoved every band's display-list blocks,
** the clip-box registry chunks and the tile-list chunks. It leaves the
** record's pointers null and does not free the record itself.
**
** scm_DiscardPageBands: a page dropped unprinted: frees every band's blocks
** and empties its entry, frees the per-band glyph lists, the stored-band list
** with its data, the clip-box registry, the tile list and the halftone cache
** chain, and clears the pen dots' in-use flags. Safe with nothing recorded.
*/
int scm_MovePageToRecord(PageRecord *record);
void scm_FreeRecordBands(PageRecord *record);
void scm_DiscardPageBands(void);

/* ========================================================================
** Recording state that the page reset and the band control keep right
** (the emitters use it)
*/
enum : int16_t { EMIT_RASTER = 0, EMIT_GLYPH = 1, EMIT_FILL = 2, EMIT_PEN_DOT = 4 };

struct RunSlot {
    uint32_t *word; /* the open run command word */
    int32_t open;
    /* Where the run's last record ends: a record joins the run only while
    ** nothing else has been written into the band after it. */
    const uint32_t *end;
    /* The header's command word with a count of 0 and what it names (paint
    ** tile, bitmap record or strip): a record of another paint or source
    ** starts a new run. */
    uint32_t head;
    const void *tile;
    const void *source;
    /* Where the run stands: in a pattern group (1), among image runs (2), in
    ** the band's own list (0); a record of another place starts a new run. */
    int32_t place;
};
extern uint32_t curRopWord, curPaintId;
extern struct HalftoneTile **curPaintTile; /* tile-list entry for paint id DL_PAINT_PTR */
extern int32_t patternRecording, imageRunMode;
extern int16_t emitMode;
extern RunSlot bandRunSlots[DL_BAND_COUNT];
/* The bands whose run slot may be open (first > last: none): every slot
** outside them is closed, so closing the runs of many bands touches only
** these. Whoever opens a slot notes its band. */
extern uint32_t openRunFirst, openRunLast;
inline void scm_NoteRunOpen(uint32_t band) {
    if (band < openRunFirst) openRunFirst = band;
    if (band > openRunLast) openRunLast = band;
}

/* ========================================================================
** Halftone tiles and the tile list
*/
enum : int32_t { HALFTONE_FORM_WORD = 1, HALFTONE_FORM_BITS = 2 };

/* A 1-bit tile: the header, then rows x wordsPerRow words, row after row;
** bit 31 is the left-most position, 1 = ink. Form 1: a row repeats every
** wordsPerRow words; form 2: every width positions. */
struct HalftoneTile {
    int32_t form;
    int32_t wordsPerRow;
    int32_t rows;
    int32_t width;
    uint32_t *rowData() { return reinterpret_cast<uint32_t *>(this + 1); }
    const uint32_t *rowData() const { return reinterpret_cast<const uint32_t *>(this + 1); }
};
static_assert(sizeof(HalftoneTile) == 16, "the tile header is four words");

constexpr int TILE_CHUNK_ENTRIES = 254;
struct TileChunk {
    HalftoneTile *tiles[TILE_CHUNK_ENTRIES];
    TileChunk *link;
    /* The page's phase values (first chunk only). */
    uint16_t secondPhaseY; /* the band player's gray y phase */
    uint16_t phaseX;
    uint16_t phaseY;       /* the source y phase of image runs */
    uint16_t phaseXAgain;  /* the source x phase of image runs */
    uint32_t phaseXWide;   /* handed to the raster-pattern renderer */
};
extern TileChunk *tileList;
extern HalftoneTile **tileSlot;
extern int32_t tileCount;

struct GrayTileEntry {
    uint64_t tile;    /* HalftoneTile address, or a marker */
    uint64_t paintId;
};
extern const std::array<uint8_t, 256> grayDarknessMap;

/* The set the page's settings choose (resolution code, tile set byte 1119,
** halftone choice byte 1112). */
int32_t scm_ChooseTileSet(void);
/* The gray table of a set, its tiles made on first use. */
const GrayTileEntry *scm_GrayTileTable(int32_t set);

void scm_BuildHalftoneTiles(void);
/* Appends a tile; its paint id is the new tileCount. 0 (pageMemFailed) when
** a further chunk cannot be had. */
int scm_AppendTile(HalftoneTile *tile);
/* Position p of a tile list (0-based), or null. */
HalftoneTile *scm_TileAt(const TileChunk *list, uint32_t position);

/* ========================================================================
** The clip-box registry
*/
struct ClipBoxEntry {
    uint16_t left, top, right, bottom; /* whole device pixels */
};
constexpr int CLIP_CHUNK_ENTRIES = 20;
struct ClipBoxChunk {
    ClipBoxEntry entries[CLIP_CHUNK_ENTRIES];
    ClipBoxChunk *link;
};
extern int32_t clipRegistered;

/* ========================================================================
** The clip as a drawing operation holds it (set by the clip preparation)
*/
enum : int32_t { CLIP_KIND_REGION = 0, CLIP_KIND_RECTS = 1, CLIP_KIND_BOX = 2 };
struct FixedRect {
    Fixed left, top, right, bottom;
};
constexpr int CLIP_RECTS_MAX = 4;
extern int32_t clipKind;
extern FixedRect clipBox;
extern FixedRect clipRects[CLIP_RECTS_MAX];
extern uint16_t clipRectCount;

/* ========================================================================
** Recording: the emitters and paint selection
**
** Every drawing operation ends here: each emitter takes one primitive in
** 16.16 device pixels and writes it into every band it touches, with the
** state commands the band still lacks (DL_SET_ROP, DL_SET_PHASE), its paint
** and clip-box ids, and raises the bands' cost estimates. Emitters report a
** refused block through pageMemFailed; those with a result return 0 then.
*/
/* The unit of painted and clipped area: the edges' x at the top and the
** bottom, their slopes dx/dy and the x bounds, 16.16 device pixels. The y of
** the top and of the bottom travel beside it. */
struct Trapezoid {
    Fixed xLeftTop, xRightTop;
    Fixed xLeftBottom, xRightBottom;
    Fixed slopeLeft, slopeRight;   /* dx/dy */
    Fixed boundLeft, boundRight;   /* smaller left x, larger right x */
};

/* Flags of the painting side and of Text that the emitters read (Text sets
** glyphPlacing, the stroker quadFillActive, the pen dot largePenDot). */
extern int32_t glyphPlacing;    /* Text places one glyph */
extern int32_t quadFillActive;  /* a wide stroke segment is filled */
extern int32_t largePenDot;     /* the pen dot's mask exceeds 1400 words */

extern StoredBand *curStripNode;
/* The pattern object of the current paint: the RealizedPattern that
** pat_RealizePattern made last; it names the groups the openers write. */
extern RealizedPattern *curPatternObject;

void scm_EmitRop(uint32_t band);
/* DL_RECT: a one-pixel-wide line piece, both ends included. 1, or 0 when a
** block was refused. */
int scm_EmitRectangle(Fixed x0, Fixed y0, Fixed x1, Fixed y1);
/* DL_BOX: columns x0 .. x1 - 1 and rows y0 .. y1 - 1 (x0 truncated, x1
** rounded); in image-run mode a span of the open DL_IMAGE_RUNS. 1, or 0. */
int scm_EmitBox(Fixed x0, Fixed y0, Fixed x1, Fixed y1);
/* DL_TRAPEZOID: the parallelogram P, P + U, P + V, P + U + V with P the top
** corner and 0 <= uy <= vy. Returns the clip-box id written into the
** command (1 to 4095), or 0 when nothing was written: the object lies
** outside the clip box, vy is 0, or a block was refused (pageMemFailed). */
int scm_EmitTrapezoid(Fixed x, Fixed y, Fixed ux, Fixed uy, Fixed vx, Fixed vy);
/* DL_TRIANGLE, (x0, y0) the top vertex. 1, or 0 when a block or a clip-box
** chunk was refused. */
int scm_EmitTriangle(Fixed x0, Fixed y0, Fixed x1, Fixed y1, Fixed x2, Fixed y2);
/* One trapezoid from yTop to yBottom into the run command of emitMode in
** every band it crosses; a refused block sets pageMemFailed. */
void scm_EmitTrapezoidRun(const Trapezoid *t, int32_t yTop, int32_t yBottom);
/* DL_GLYPH or DL_PEN_DOT of the bitmap whose top-left pixel is (x0, y0) and
** bottom-right pixel (x1, y1), or, under a rectangle or region clip, its
** pieces as run commands. 0 when the pattern group of the bitmap could not
** be widened (it lies outside the clip box) or a block was refused. */
int scm_EmitBitmap(Fixed x0, Fixed y0, Fixed x1, Fixed y1, const void *record);
/* The group openers, each in every band of the box; 1, or 0 when a block
** was refused (scm_ExtendPatternGroup also when the box lies outside the
** clip box). */
int scm_OpenPatternGroup(Fixed x0, Fixed y0, Fixed x1, Fixed y1);
int scm_ExtendPatternGroup(Fixed x0, Fixed y0, Fixed x1, Fixed y1);
int scm_OpenImageRunGroup(Fixed x0, Fixed y0, Fixed x1, Fixed y1);
/* Closes the open trapezoid run of every band from firstBand to lastBand. */
void vec_CloseBandRuns(uint32_t firstBand, uint32_t lastBand);

/* Turns a paint source (kind SRC_GRAY, SRC_NULL or SRC_PATTERN of the
** colour state, a gray level, the pattern selection) under halftone source 0
** current, 1 pen, 2 brush into curPaintId, curPaintTile and curPhaseWord,
** or starts the recording of a pattern. 0 when a pattern cannot be realised
** or a tile cannot be appended to the tile list. */
int scm_SelectPaint(int32_t kind, uint8_t level, const PatternSelection *pattern, int32_t source);

/* The pieces of a bitmap under a region clip: the region's trapezoids that
** meet the box from (x0, y0) to the edges x1, y1 (the pixels left of and
** above them), each clipped to it, into the run emitter as bitmap pieces
** (whole pixels, both edges included). 1, or 0 on failure. */
int scm_EmitBitmapToRegion(Fixed x0, Fixed y0, Fixed x1, Fixed y1);

/* One command into one band, for the emitters and the image strip store,
** which records its strip commands itself. */
enum : int32_t { BAND_SKIP = 0, BAND_READY = 1, BAND_REFUSED = -1 };
/* Opens a command in band b (curBand is set to it): a band without an open
** group while a pattern is recorded (or, with `spans`, while image runs are
** recorded) is skipped; a band without a block gets one; outside those
** modes DL_SET_ROP and DL_SET_PHASE are written where the band's caches
** differ (*stateWritten tells whether one was). */
int32_t scm_OpenBandCommand(uint32_t band, int spans, int *stateWritten);
/* Appends a command's words to curBand and counts it: to the open group's
** word count while a pattern is recorded, else one more command. 0 when a
** block was refused or the group's count would overflow. */
int scm_PutBandCommand(uint32_t band, const uint32_t *words, uint32_t count);
/* Adds to a band's cost estimate, saturating. */
void scm_AddCost(uint32_t band, int64_t amount);
/* Two words of a 64-bit address, low half first. */
uint32_t scm_PointerWords(uint32_t *out, const void *pointer);

/* ========================================================================
** Raster codec and bitmap run codec
*/
/* Decodes a stream of `streamLength` bytes into at most `outputLength`
** bytes from the buffer's start; returns the bytes written. Never reads or
** writes outside the two areas, whatever the stream says. */
uint32_t scm_DecompressRaster(uint8_t *output, uint32_t outputLength, const uint8_t *stream,
                              uint32_t streamLength);

int scm_EncodeBitmapRuns(uint32_t width, uint32_t rows, const uint32_t *bitmap, uint8_t *output,
                         uint32_t outputLength, uint32_t *streamLength);

/* ========================================================================
** Span primitives
*/
extern const std::array<uint32_t, 32> bandLeftEdgeMask;
extern const std::array<uint32_t, 32> bandRightEdgeMask;
extern const std::array<uint16_t, 256> bitDoublingTable;
/* The x phase of the image's span pattern, an overwriting member (set by
** the image code). */
extern uint32_t spanPatternPhaseX;

void band_FillSpanPatternWord(uint32_t *dst, int32_t a, int32_t b, const uint32_t *word);
void band_FillSpanPatternRow(uint32_t *dst, int32_t a, int32_t b, const uint32_t *row, int32_t n);

/* ========================================================================
** The output band step
*/
/* Page output: pastes band j's stored bitmaps into the cleared buffer (of
** BAND_BUFFER_SIZE bytes) and turns it into the strip's byte order. */
void band_RenderOutputBand(uint32_t band, PageDesc *desc, uint8_t *buffer);

#endif
