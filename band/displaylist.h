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
*/
#ifndef XL_BAND_DISPLAYLIST_H
#define XL_BAND_DISPLAYLIST_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "kernel.h"

/* The band player's state is one per thread: the renderer's thread and the
** workers that play bands ahead (bandahead.h) each have their own. It is a
** few hundred bytes, reached from the hot loops without a call into the
** loader (the initial-exec model; the buffers of a worker's own are on the
** heap, not here). */
#define XL_PLAYER_TLS thread_local __attribute__((tls_model("initial-exec")))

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
/* The widest band row a page can have: BeginPage takes the page width as a
** signed 16-bit value, doubled by the dot factor. */
constexpr uint32_t BAND_MAX_WORDS = 2048;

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

/* Clip-box ids (bits 0-11 of the paint-and-clip form). */
enum : uint32_t {
    DL_CLIP_PTR = 4094,  /* a 64-bit ClipBoxEntry address follows */
    DL_CLIP_NONE = 4095, /* the object lies inside the clip box */
};

constexpr uint32_t ROP_BAND_DEFAULT = 0xC0; /* P AND S: every band starts with it */

inline constexpr uint32_t dl_Word(uint32_t code, uint32_t operand) {
    return (code & 0x7F) << 24 | (operand & 0xFFFFFF);
}
inline constexpr uint32_t dl_Code(uint32_t word) { return (word >> 24) & 0x7F; }
inline constexpr uint32_t dl_Operand(uint32_t word) { return word & 0xFFFFFF; }
/* Paint-and-clip and paint-and-count forms. */
inline constexpr uint32_t dl_PaintClipWord(uint32_t code, uint32_t paint, uint32_t low12) {
    return dl_Word(code, (paint & 0xFFF) << 12 | (low12 & 0xFFF));
}
inline constexpr uint32_t dl_PaintField(uint32_t word) { return (word >> 12) & 0xFFF; }
inline constexpr uint32_t dl_LowField(uint32_t word) { return word & 0xFFF; }
inline constexpr uint32_t dl_RopWord(uint32_t rop) { return dl_Word(DL_SET_ROP, rop & 0xFF); }
/* DL_SET_PHASE: x phase in bits 0-7, y phase in bits 8-15. Phases of 256 or
** more (wide downloaded tiles) carry their bits 8-11 in bits 16-19 (x) and
** 20-23 (y); a list written with 8-bit phases reads the same. */
inline constexpr uint32_t dl_PhaseWord(uint32_t x, uint32_t y) {
    return dl_Word(DL_SET_PHASE, (x & 0xFF) | (y & 0xFF) << 8 | (x & 0xF00) << 8 | (y & 0xF00) << 12);
}
inline constexpr uint32_t dl_PhaseX(uint32_t word) { return (word & 0xFF) | ((word >> 8) & 0xF00); }
inline constexpr uint32_t dl_PhaseY(uint32_t word) { return ((word >> 8) & 0xFF) | ((word >> 12) & 0xF00); }

/* A packed point: whole-pixel y in bits 16-31, x in bits 0-15, each 16-bit
** two's complement. */
inline constexpr uint32_t dl_PackPoint(int32_t x, int32_t y) {
    return static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16 | static_cast<uint16_t>(x);
}
/* The packed point of a 16.16 device coordinate pair (integer parts). */
inline constexpr uint32_t dl_PackFixedPoint(int32_t x, int32_t y) { return dl_PackPoint(x >> 16, y >> 16); }
inline constexpr int32_t dl_PointX(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
inline constexpr int32_t dl_PointY(uint32_t word) { return static_cast<int16_t>(word >> 16); }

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

/* A position in a band's list: a block and a word index in it. Words at and
** after a position are read and written through the block links, so that a
** 64-bit value that straddles two blocks is handled whole. */
struct DlPosition {
    DlBlock *block;
    uint32_t index;
};

extern BandEntry bandTable[DL_BAND_COUNT];
extern BandEntry *curBand;
extern int64_t dlBytes; /* 512 for every block held */

void scm_InitBandTable(void);
int scm_NewBlock(void);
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
extern int32_t bandReplaying;
extern int32_t keepStripsRaw;
extern int32_t reclaimBusy;
extern uint8_t *codecBuffer;
extern int32_t codecBufferReady;
extern uint32_t codecBufferSize;
extern int32_t codecBufferBusy; /* a stream waits in codecBuffer for its copy */
extern GlyphRecord *bandGlyphLists[DL_BAND_COUNT];

/* Codes `bytes` bytes of raw data into a fresh block of the stream's exact
** size: 1 done, 0 the stream is not shorter, -1 no area or copy to be had. */
int scm_CodeIntoBlock(const uint8_t *raw, uint32_t bytes, uint8_t **stream, uint32_t *length);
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
void scm_FlattenCostliestBand(void);
int scm_FlattenBands(uint32_t first, uint32_t last);
int scm_FlattenAllBands(void);
/* While one of these lives, the bands first..last that hold commands are
** played and coded ahead on the worker threads (bandahead.h), and
** scm_CreateBandBitmap takes their bits and streams instead of working them,
** making the same pool calls in the same order, those the play would have
** made included (bandplaylog.h). A band whose play a worker may not make (a
** pattern tile rendered for it), or whose play's pool calls the budget
** might not cover, is played by scm_CreateBandBitmap itself, as with no
** workers. One at a time: a second one while the first lives does nothing. */
class BandFlattenAhead {
public:
    BandFlattenAhead(uint32_t first, uint32_t last);
    ~BandFlattenAhead();
    BandFlattenAhead(const BandFlattenAhead &) = delete;
    BandFlattenAhead &operator=(const BandFlattenAhead &) = delete;

private:
    int active_ = 0;
};
/* The low-memory reclaim changes stored bands in place: the bands of a live
** BandFlattenAhead that are not worked yet are left to the renderer's
** thread, and no worker reads page state any longer. */
void scm_HoldFlattenAhead(void);
int scm_SpillBandRows(const uint32_t *bitmap, StoredBand *node, uint32_t firstLine);
/* Test seam: the most rows a raw piece may take (0: no limit). */
extern uint32_t spillRowLimit;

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
struct ScanGroupSlot {
    uint32_t *firstCorner;
    uint32_t *secondCorner;
    int32_t open;
};

extern uint32_t curRopWord, curPhaseWord, curPaintId;
extern struct HalftoneTile **curPaintTile; /* tile-list entry for paint id DL_PAINT_PTR */
extern int32_t patternRecording, imageRunMode;
extern int16_t emitMode;
extern uint32_t bandRopCache[DL_BAND_COUNT], bandPhaseCache[DL_BAND_COUNT];
/* The band's open DL_PATTERN_GROUP command word or, in image-run mode, the
** 64-bit span count of its open DL_IMAGE_RUNS; block null when none. */
extern DlPosition groupHeads[DL_BAND_COUNT];
extern RunSlot bandRunSlots[DL_BAND_COUNT];
/* The bands whose run slot may be open (first > last: none): every slot
** outside them is closed, so closing the runs of many bands touches only
** these. Whoever opens a slot notes its band. */
extern uint32_t openRunFirst, openRunLast;
inline void scm_NoteRunOpen(uint32_t band) {
    if (band < openRunFirst) openRunFirst = band;
    if (band > openRunLast) openRunLast = band;
}
extern ScanGroupSlot scanGroupSlots[DL_BAND_COUNT];
extern int32_t imageRunSpans[DL_BAND_COUNT];
extern uint32_t imageRunsWord;               /* DL_IMAGE_RUNS | paint id of the image */
extern struct HalftoneTile **imageRunsTile;  /* its tile-list entry when the id is DL_PAINT_PTR */
/* Closes the band's run, group slot and scan-group slot. */
void scm_CloseBandSlots(uint32_t band);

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

extern TileChunk *tileList, *tileListTail;
extern HalftoneTile **tileSlot;
extern int32_t tileCount;

/* The built-in sets. */
enum : int32_t { TILE_SET_A = 0, TILE_SET_B, TILE_SET_C, TILE_SET_D, TILE_SET_E, TILE_SET_COUNT };
constexpr uint64_t HALFTONE_BLACK_MARKER = 0xFFFFFFFFu;
constexpr uint64_t HALFTONE_WHITE_MARKER = 0xEEEEEEEEu;
struct GrayTileEntry {
    uint64_t tile;    /* HalftoneTile address, or a marker */
    uint64_t paintId;
};
/* Entry k of set s: {tile k of the set, k}; 0 black, 255 white. Filled when
** the set is first used (scm_GrayTileTable). */
extern GrayTileEntry grayTileTables[TILE_SET_COUNT][256];
extern const std::array<uint8_t, 256> grayDarknessMap;

/* The set the page's settings choose (resolution code, tile set byte 1119,
** halftone choice byte 1112). */
int32_t scm_ChooseTileSet(void);
/* The gray table of a set, its tiles made on first use. */
const GrayTileEntry *scm_GrayTileTable(int32_t set);
/* The page's set's tile (or marker) and paint id of a gray level. */
int scm_LookupGrayTile(uint8_t level, uintptr_t *tile, uintptr_t *paintId);
/* Tile k (1-254) of a set. */
const HalftoneTile *scm_BuiltinTile(int32_t set, int32_t level);
/* Ink pixels of tile `level` of a set out of the tile's width x rows. */
uint32_t scm_BuiltinInkCount(int32_t set, int32_t level);

void scm_BuildHalftoneTiles(void);
/* Appends a tile; its paint id is the new tileCount. 0 (pageMemFailed) when
** a further chunk cannot be had. */
int scm_AppendTile(HalftoneTile *tile);
/* Position p of a tile list (0-based), or null. */
HalftoneTile *scm_TileAt(const TileChunk *list, uint32_t position);
void scm_FreeTileList(TileChunk *list);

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

extern ClipBoxChunk *clipBoxRegistry, *clipBoxLastChunk;
extern ClipBoxEntry *curClipEntry;
extern int32_t clipBoxCount, curClipId, clipRegistered;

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

/* Flags of the painting side and of Text that the emitters read. */
extern int32_t glyphPlacing;    /* Text places one glyph */
extern int32_t quadFillActive;  /* a wide stroke segment is filled */
extern int32_t largePenDot;     /* the pen dot's mask exceeds 1400 words */

/* The bitmap that scm_EmitBitmap hands to the run emitter under a rectangle
** or region clip, and the image strip of raster mode. */
extern Fixed emitBitmapX, emitBitmapY;
extern const void *emitBitmapRecord;
extern StoredBand *curStripNode;
/* The pattern object of the current paint: the RealizedPattern that
** pat_RealizePattern made last; it names the groups the openers write. */
extern RealizedPattern *curPatternObject;

void scm_EmitRop(uint32_t band);
void scm_EmitPaintState(uint32_t band);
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
/* Raises a glyph record's band byte to a band its command reaches. */
void scm_RaiseGlyphBand(const void *record, uint32_t band);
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

/* What the group openers keep of the pattern object: whether its repeating
** tile was made ahead (commands inside its groups raise band costs only
** then), and the bands whose lists name it (widen 0: the object's range
** becomes first..last; 1: it grows to take them in). */
int32_t scm_PatternTileReady(const RealizedPattern *pattern);
void scm_NotePatternBands(RealizedPattern *pattern, int32_t firstBand, int32_t lastBand, int32_t widen);
/* The pieces of a bitmap under a region clip: the region's trapezoids that
** meet the box from (x0, y0) to the edges x1, y1 (the pixels left of and
** above them), each clipped to it, into the run emitter as bitmap pieces
** (whole pixels, both edges included). 1, or 0 on failure. */
int scm_EmitBitmapToRegion(Fixed x0, Fixed y0, Fixed x1, Fixed y1);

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
/* Decodes a stream of `streamLength` bytes into at most `outputLength`
** bytes from the buffer's start; returns the bytes written. Never reads or
** writes outside the two areas, whatever the stream says. */
uint32_t scm_DecompressRaster(uint8_t *output, uint32_t outputLength, const uint8_t *stream,
                              uint32_t streamLength);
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

int scm_EncodeBitmapRuns(uint32_t width, uint32_t rows, const uint32_t *bitmap, uint8_t *output,
                         uint32_t outputLength, uint32_t *streamLength);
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
extern const std::array<uint32_t, 32> bandLeftEdgeMask;
extern const std::array<uint32_t, 32> bandRightEdgeMask;
extern const std::array<uint16_t, 256> bitDoublingTable;
extern XL_PLAYER_TLS uint32_t bandPhaseX; /* x phase of the last DL_SET_PHASE, in positions */
/* x phases of the overwriting members: the image's span pattern and the paint
** source (set by the image and pattern code). */
extern uint32_t spanPatternPhaseX, spanPaintPhaseX;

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

void band_FillSpanPatternWord(uint32_t *dst, int32_t a, int32_t b, const uint32_t *word);
void band_FillSpanPatternRow(uint32_t *dst, int32_t a, int32_t b, const uint32_t *row, int32_t n);
void band_FillSpanPaintRow(uint32_t *dst, int32_t a, int32_t b, const uint32_t *row, int32_t n);
void band_SkipSpanFill(uint32_t *dst, int32_t a, int32_t b);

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
extern uint32_t bandWideRow[BAND_WIDE_ROW_WORDS];
/* The widened-row buffer of this thread: bandWideRow on the renderer's
** thread, one of its own on a worker that plays bands ahead (set by
** band_AttachPaintScratch). */
extern XL_PLAYER_TLS uint32_t *bandThreadWideRow;
inline uint32_t *band_WideRowBuffer(void) { return bandThreadWideRow != nullptr ? bandThreadWideRow : bandWideRow; }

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
/* Page output: pastes band j's stored bitmaps into the cleared buffer (of
** BAND_BUFFER_SIZE bytes) and turns it into the strip's byte order. */
void band_RenderOutputBand(uint32_t band, PageDesc *desc, uint8_t *buffer);
/* The same from a page record into a buffer of `bufferBytes` bytes: nothing
** is written past it. */
void band_RenderRecordBand(const PageRecord *record, uint32_t band, uint8_t *buffer, uint32_t bufferBytes);
void band_PlayOutputList(uint32_t firstLine, uint32_t words, int32_t count, const DlBlock *first,
                         const uint32_t *end, uint32_t *buffer, uint32_t bufferWords);
void band_PasteOutputStoredBitmap(const StoredBand *node, uint32_t *buffer, uint32_t firstLine, uint32_t words,
                                  uint32_t bufferWords);
void band_SwapBandWords(uint32_t *destination, const uint32_t *source, uint32_t count);

#endif
