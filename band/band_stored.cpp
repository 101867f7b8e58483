/*
** band_stored.cpp: stored bands and the recording side's job and page state.
**
** A StoredBand keeps one piece of a bitmap (a rendered band, a piece of one,
** or an image strip) raw or raster-coded; the page's nodes form one list.
** Under memory pressure the pool calls scm_ReclaimMemory, which codes every
** raw node it may. At EndPage the page's lists, nodes, tiles and clip boxes
** move into the page record and are freed after output.
*/
#include <cstring>

#include "bandint.h"
#include "bandplaylog.h"
#include "displaylist.h"
#include "font.h"
#include "gstate.h"
#include "job.h"
#include "path.h"

// Keeps the page's bitmap pieces, shrinks them when memory runs short and hands the finished page
// over. A compressedSize of 0 marks raw data: scm_ReclaimMemory turns such a node into a coded
// one, and scm_UnpackStoredRaster gives back the rows of either form. At the end of a page
// scm_MovePageToRecord passes the lists to a record, which scm_FreeRecordBands frees later, or
// scm_DiscardPageBands frees them directly. scm_ResetPage only forgets pointers, so one of these
// two has to come first.
StoredBand *storedBands = nullptr;
StoredBand *storedBandTail = nullptr;
int32_t bandReplaying = 0;
int32_t keepStripsRaw = 0;
int32_t reclaimBusy = 0;
uint8_t *codecBuffer = nullptr;
int32_t codecBufferReady = 0;
uint32_t codecBufferSize = 0;
int32_t codecBufferBusy = 0;
GlyphRecord *bandGlyphLists[DL_BAND_COUNT];

/* Recording state of the emitters that the page reset keeps right. */
uint32_t curRopWord = dl_RopWord(ROP_BAND_DEFAULT);
uint32_t curPhaseWord = dl_PhaseWord(0, 0);
uint32_t curPaintId = 0;
HalftoneTile **curPaintTile = nullptr;
int32_t patternRecording = 0;
int32_t imageRunMode = 0;
int16_t emitMode = EMIT_FILL;
uint32_t bandRopCache[DL_BAND_COUNT];
uint32_t bandPhaseCache[DL_BAND_COUNT];
DlPosition groupHeads[DL_BAND_COUNT];
RunSlot bandRunSlots[DL_BAND_COUNT];
// First above last marks an empty range.
uint32_t openRunFirst = DL_BAND_COUNT, openRunLast = 0;
ScanGroupSlot scanGroupSlots[DL_BAND_COUNT];
int32_t imageRunSpans[DL_BAND_COUNT];
uint32_t imageRunsWord = 0;
HalftoneTile **imageRunsTile = nullptr;

/* Flags the painting side and Text set around their calls of the emitters. */
int32_t glyphPlacing = 0;    /* set while Text places a glyph; the bitmap emitters read it */
int32_t quadFillActive = 0;  /* a wide stroke segment is filled */
int32_t largePenDot = 0;     /* the pen dot's mask exceeds 1400 words */

/* ------------------------------------------------------------------------
** Nodes
*/
uint32_t scm_StoredRowWords(const StoredBand *node) {
    if (node->rowWords != 0) return node->rowWords;
    if (node->kind == STORED_KIND_STRIP) {
        /* the strip store's row: band words from (x dot factor) >> 5 to
        ** ((x + width) dot factor) >> 5 */
        uint32_t factor = dotFactor != 0 ? dotFactor : 2;
        // For a strip, wordsPerRow holds the width in dots, not words. With factor 2, x 10 and
        // width 100 the ends are 220 >> 5 = 6 and 20 >> 5 = 0, so the row has 7 words, both end
        // words counted.
        uint32_t x0 = node->x, x1 = static_cast<uint32_t>(node->x) + node->wordsPerRow;
        return ((x1 * factor) >> 5) - ((x0 * factor) >> 5) + 1;
    }
    return node->wordsPerRow;
}

// The product is formed in 64 bits so that callers can compare it with MEM_MAX_REQUEST before they
// narrow it.
uint64_t scm_StoredRawBytes(const StoredBand *node) {
    return static_cast<uint64_t>(node->rows) * scm_StoredRowWords(node) * 4;
}

void scm_LinkStoredBand(StoredBand *node) {
    node->next = nullptr;
    node->prev = storedBandTail;
    if (storedBandTail != nullptr) storedBandTail->next = node;
    else storedBands = node;
    storedBandTail = node;
}

void scm_UnlinkStoredBand(StoredBand *node) {
    // The only node of a list has neither neighbour, hence the test against the head. A node that
    // is not linked is left alone, so a second unlink does nothing.
    bool linked = node->prev != nullptr || node->next != nullptr || storedBands == node;
    if (!linked) return;
    if (node->prev != nullptr) node->prev->next = node->next;
    else if (storedBands == node) storedBands = node->next;
    if (node->next != nullptr) node->next->prev = node->prev;
    else if (storedBandTail == node) storedBandTail = node->prev;
    node->prev = node->next = nullptr;
}

// Does not unlink: a node still on the page's list has to go through scm_UnlinkStoredBand first.
void scm_FreeStoredBand(StoredBand *node) {
    if (node->data != nullptr) mem_Free(node->data);
    mem_Free(node);
}

void scm_FreeStoredList(StoredBand *head) {
    while (head != nullptr) {
        StoredBand *next = head->next;
        scm_FreeStoredBand(head);
        head = next;
    }
}

/* ------------------------------------------------------------------------
** Job and page state
*/
void scm_CloseBandSlots(uint32_t band) {
    if (band >= DL_BAND_COUNT) return;
    bandRunSlots[band] = RunSlot{};
    scanGroupSlots[band] = ScanGroupSlot{nullptr, nullptr, 0};
    groupHeads[band] = DlPosition{nullptr, 0};
}

static void scm_PrimeCaches(void) {
    for (int b = 0; b < DL_BAND_COUNT; b++) {
        bandRopCache[b] = dl_RopWord(ROP_BAND_DEFAULT);
        bandPhaseCache[b] = dl_PhaseWord(0, 0);
        scm_CloseBandSlots(static_cast<uint32_t>(b));
        imageRunSpans[b] = 0;
    }
    openRunFirst = DL_BAND_COUNT;
    openRunLast = 0;
}

// Frees nothing, so lists still held here would be lost. bandTable and bandGlyphLists are not
// touched; the hand-off and the discard empty those.
static void scm_EmptyPageState(void) {
    scm_EmptyClipRegistry();
    tileList = tileListTail = nullptr;
    tileSlot = nullptr;
    tileCount = 0;
    storedBands = storedBandTail = nullptr;
    curPaintId = 0;
    curPaintTile = nullptr;
    bandReplaying = 0;
    reclaimBusy = 0;
    codecBufferBusy = 0;
    imageRunMode = 0;
    imageRunsWord = 0;
    imageRunsTile = nullptr;
    patternRecording = 0;
    scm_PrimeCaches();
}

void scm_InitJob(void) {
    vec_ResetPenDotSerial();
    scm_EmptyPageState();
    codecBuffer = nullptr;
    codecBufferReady = 0;
    keepStripsRaw = 0;
    std::memset(bandGlyphLists, 0, sizeof(bandGlyphLists));
    /* the pool skips a handler it holds already */
    mem_RegisterLowMemoryHandler(scm_ReclaimMemory);
    pGrayTileLookup = scm_LookupGrayTile;
    uint32_t factor = dotFactor != 0 ? dotFactor : 2;
    // The general formula rounds its quotient up: factor 2 gives 14032 + 255 = 14287, divided by
    // 256 is 55, and 55 * 8192 = 450560, the same as 0x6E000.
    if (xl_ResolutionCode() == 2) codecBufferSize = 0x6E000;
    else codecBufferSize = (factor * 7016 + 255) / 256 * 8192;
}

void scm_ResetPage(void) {
    vec_AdvancePenDotSerial();
    scm_EmptyPageState();
    curRopWord = dl_RopWord(ROP_BAND_DEFAULT);
    // Blocks moved to a record are freed without being taken off dlBytes, so the count starts anew
    // here.
    dlBytes = 0;
}

// Needs the size set by scm_InitJob. After a refusal codecBufferReady stays 0, and the coder
// allocates an area for each call instead.
void scm_AllocSessionBuffer(void) {
    if (codecBufferReady) return;
    codecBuffer = static_cast<uint8_t *>(mem_Alloc(codecBufferSize));
    codecBufferReady = codecBuffer != nullptr;
}

void scm_FreeSessionBuffer(void) {
    if (codecBuffer != nullptr) mem_Free(codecBuffer);
    codecBuffer = nullptr;
    codecBufferReady = 0;
    codecBufferBusy = 0;
}

int scm_BandHasCommands(uint32_t band) {
    return band < DL_BAND_COUNT && bandTable[band].first != nullptr && bandTable[band].count > 0;
}

/* ------------------------------------------------------------------------
** Low-memory reclaim
*/
/* Codes `bytes` bytes into a fresh block of the stream's exact size. 0 when
** the stream is not shorter; -1 when no area or copy could be had. */
/* The coder's area, and the stream's copy out of it; `coded` names a stream
** coded already, which is copied instead of the area's. */
static int scm_CodeBlock(const uint8_t *raw, uint32_t bytes, const uint8_t *coded, uint32_t codedLength,
                         uint8_t **stream, uint32_t *length) {
    if (bytes <= 14) return 0;
    uint8_t *area = nullptr;
    bool own = false;
    // One byte less than the raw data is enough, because only a shorter stream is of use: 100 raw
    // bytes need an area of 99.
    if (codecBufferReady && !codecBufferBusy && codecBufferSize >= bytes - 1) {
        area = codecBuffer;
        codecBufferBusy = 1; /* a reclaim inside the copy's allocation must not use it */
    } else {
        area = static_cast<uint8_t *>(mem_Alloc(bytes - 1));
        if (area == nullptr) return -1;
        own = true;
    }
    uint32_t n = coded != nullptr ? codedLength : scm_CompressRaster(area, bytes - 1, raw, bytes, 1);
    int result = 0;
    // A length of 0 counts as no gain, like a stream that is not shorter. The caller's stream and
    // length are set only with a result of 1.
    if (n > 0 && n < bytes) {
        uint8_t *copy = static_cast<uint8_t *>(mem_Alloc(n));
        if (copy != nullptr) {
            std::memcpy(copy, coded != nullptr ? coded : area, n);
            *stream = copy;
            *length = n;
            result = 1;
        } else {
            result = -1;
        }
    }
    if (own) mem_Free(area);
    else codecBufferBusy = 0;
    return result;
}

int scm_CodeIntoBlock(const uint8_t *raw, uint32_t bytes, uint8_t **stream, uint32_t *length) {
    return scm_CodeBlock(raw, bytes, nullptr, 0, stream, length);
}

// The coder is not run, so no raw data is needed; bytes still decides whether the stream counts as
// shorter.
int scm_CodeIntoBlockFrom(uint32_t bytes, const uint8_t *coded, uint32_t codedLength, uint8_t **stream,
                          uint32_t *length) {
    return scm_CodeBlock(nullptr, bytes, coded, codedLength, stream, length);
}

void scm_ReclaimMemory(void) {
    // The allocations made while coding can call this handler again. The inner call has to return
    // at once, or it could free the raw data the outer one is reading.
    if (reclaimBusy) return;
    reclaimBusy = 1;
    scm_HoldFlattenAhead(); /* no worker reads the nodes and dots changed below */
    band_DropMaskCache();
    vec_FreeIdlePenDots();
    for (StoredBand *node = storedBands; node != nullptr; node = node->next) {
        if (node->data == nullptr || node->compressedSize != 0) continue;
        if (node->kind == STORED_KIND_STRIP && keepStripsRaw) continue;
        uint64_t bytes = scm_StoredRawBytes(node);
        if (bytes > MEM_MAX_REQUEST) continue;
        uint8_t *stream = nullptr;
        uint32_t length = 0;
        int coded = scm_CodeIntoBlock(node->data, static_cast<uint32_t>(bytes), &stream, &length);
        // The node keeps its raw data and the walk goes on to the next one. A result of 0 also
        // leaves it raw, and a later reclaim tries it again.
        if (coded < 0) {
            pageMemFailed = 1;
        } else if (coded > 0) {
            // The raw data is freed only now that the coded copy exists. data and compressedSize
            // have to change together, since the size tells readers which form the data has.
            mem_Free(node->data);
            node->data = stream;
            node->compressedSize = length;
        }
    }
    reclaimBusy = 0;
}

// The caller owns the buffer. Null means an empty or oversized node or a refused allocation, and
// only the last sets pageMemFailed.
uint32_t *scm_UnpackStoredRaster(const StoredBand *node) {
    uint64_t bytes = scm_StoredRawBytes(node);
    if (bytes == 0 || bytes > MEM_MAX_REQUEST) return nullptr;
    uint32_t *buffer = static_cast<uint32_t *>(band_PlayAlloc(static_cast<uint32_t>(bytes)));
    if (buffer == nullptr) {
        pageMemFailed = 1;
        return nullptr;
    }
    // A node without data thus gives rows of zeros.
    std::memset(buffer, 0, static_cast<size_t>(bytes));
    if (node->data != nullptr) {
        if (node->compressedSize != 0)
            scm_DecompressRaster(reinterpret_cast<uint8_t *>(buffer), static_cast<uint32_t>(bytes), node->data,
                                 node->compressedSize);
        else
            std::memcpy(buffer, node->data, static_cast<size_t>(bytes));
    }
    return buffer;
}

/* ------------------------------------------------------------------------
** Page hand-off
*/
static void scm_FreeRecordChain(DlBlock *block) {
    while (block != nullptr) {
        DlBlock *next = block->link;
        mem_Free(block);
        block = next;
    }
}

// Empties each band's list and strings the chains together in band order: two records in band 0
// and one in band 3 give a chain of three. The tail is walked to its end so that the next chain
// hangs on the last record.
static GlyphRecord *scm_JoinGlyphLists(void) {
    GlyphRecord *head = nullptr, *tail = nullptr;
    for (int b = 0; b < DL_BAND_COUNT; b++) {
        GlyphRecord *chain = bandGlyphLists[b];
        bandGlyphLists[b] = nullptr;
        if (chain == nullptr) continue;
        if (tail != nullptr) tail->link = chain;
        else head = chain;
        tail = chain;
        while (tail->link != nullptr) tail = tail->link;
    }
    return head;
}

// Returns 1 when at least one band's list went into the record. Stored nodes and glyphs go over in
// either case; tiles, clip boxes and halftones go only along with a list and are freed here when
// none moved.
int scm_MovePageToRecord(PageRecord *record) {
    record->storedBands = storedBands;
    storedBands = storedBandTail = nullptr;
    record->wordsPerBandRow = wordsPerRow;
    record->bitsPerBandRow = wordsPerRow * 32;
    record->glyphList = scm_JoinGlyphLists();
    vec_ClearPenDotUse();
    int any = 0;
    for (uint32_t b = 0; b < DL_BAND_COUNT; b++) {
        record->bandChain[b] = nullptr;
        record->linkSlot[b] = nullptr;
        record->bandCount[b] = 0;
        BandEntry *band = &bandTable[b];
        if (band->first == nullptr) continue;
        if (b >= pageBandCount) {
            scm_ClearBand(band); /* nothing of it reaches the page */
            continue;
        }
        record->bandChain[b] = band->first;
        // This is the write position, where the list's words end, not the address of the block's
        // link.
        record->linkSlot[b] = band->writePos;
        record->bandCount[b] = band->count;
        // Zeroed directly, because scm_ClearBand would free the blocks the record now owns.
        std::memset(band, 0, sizeof(*band));
        any = 1;
    }
    HalftoneCacheBlock *halftones = gs_TakeHalftoneCache();
    if (any) {
        record->halftoneCache = halftones;
        record->tileList = tileList;
        record->clipBoxes = clipBoxRegistry;
        record->listsMoved = 1;
    } else {
        gs_FreeBlockChain(halftones);
        scm_FreeClipRegistry(clipBoxRegistry);
        scm_FreeTileList(tileList);
        record->halftoneCache = nullptr;
        record->tileList = nullptr;
        record->clipBoxes = nullptr;
        record->listsMoved = 0;
    }
    // These lists now belong to the record or are freed; a pointer kept here would let the next
    // page add to them or free them again.
    scm_EmptyClipRegistry();
    tileList = tileListTail = nullptr;
    tileSlot = nullptr;
    tileCount = 0;
    return any;
}

// Each pointer is cleared once its list is freed, so a second call finds nothing left to free.
// Stored nodes and glyphs do not depend on listsMoved, since the hand-off moves them in either
// case.
void scm_FreeRecordBands(PageRecord *record) {
    gs_FreeBlockChain(record->halftoneCache);
    record->halftoneCache = nullptr;
    scm_FreeStoredList(record->storedBands);
    record->storedBands = nullptr;
    if (record->glyphList != nullptr) font_FreeGlyphChain(record->glyphList);
    record->glyphList = nullptr;
    if (record->listsMoved) {
        for (int b = 0; b < DL_BAND_COUNT; b++) {
            scm_FreeRecordChain(record->bandChain[b]);
            record->bandChain[b] = nullptr;
            record->linkSlot[b] = nullptr;
            record->bandCount[b] = 0;
        }
        scm_FreeClipRegistry(record->clipBoxes);
        scm_FreeTileList(record->tileList);
        record->clipBoxes = nullptr;
        record->tileList = nullptr;
        record->listsMoved = 0;
    }
}

// Frees the page without a record. The loop covers the bands past pageBandCount too, and
// scm_ClearBand takes their blocks off dlBytes.
void scm_DiscardPageBands(void) {
    vec_ClearPenDotUse();
    gs_FreeBlockChain(gs_TakeHalftoneCache());
    for (int b = 0; b < DL_BAND_COUNT; b++) {
        scm_ClearBand(&bandTable[b]);
        if (bandGlyphLists[b] != nullptr) font_FreeGlyphChain(bandGlyphLists[b]);
        bandGlyphLists[b] = nullptr;
    }
    scm_FreeStoredList(storedBands);
    storedBands = storedBandTail = nullptr;
    scm_FreeClipRegistry(clipBoxRegistry);
    scm_EmptyClipRegistry();
    scm_FreeTileList(tileList);
    tileList = tileListTail = nullptr;
    tileSlot = nullptr;
    tileCount = 0;
}
