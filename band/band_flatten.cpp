/*
** band_flatten.cpp: band memory control: rendering a band's list early into
** a stored bitmap.
**
** scm_CreateBandBitmap plays the band into a cleared bitmap (a recycled
** pool block: the memory of the last band's, accounted as a new one), frees
** its list and restarts it with one command that pastes the bitmap back: a
** DL_STORED_BAND naming the coded bitmap, or, when coding does not pay or
** finds no memory, a run of DL_RAW_ROWS naming raw row pieces sized to what
** the pool can still give. Later drawing appends to the new list, so a band
** can be flattened many times, each bitmap holding the previous one.
**
** Played ahead: while a BandFlattenAhead lives, worker threads play the
** coming bands into bitmaps of their own and code them (bandahead.h). The
** renderer's thread still reduces the bands one by one in order, taking and
** giving back exactly the pool blocks it takes without workers, but uses
** the workers' bits and streams instead of playing and coding, and makes
** the pool calls and page changes that the play of each band noted
** (bandplaylog.h) where the play would have made them. What a worker reads
** stays as it is, and alive, until the renderer has taken its band:
**   - the band's list: freed only after its band is taken (the snapshot of
**     its first block, end and count is checked at the take);
**   - the tile list, the clip registry, the page's realised patterns and
**     their ready tiles, and the pen dots the page names: only appended to
**     or freed while a page is recorded or after it is output (a pattern
**     whose tile must be rendered for the band is played on the renderer's
**     thread, pat_RenderTile working in the pattern module's state);
**   - glyph records: a cached glyph carries the stamp of the page that last
**     named it, and the purge that the pool runs when a request fails keeps
**     every record whose page has not been printed; an uncached glyph
**     belongs to the one band that names it and is freed after that band
**     is taken, a deferred one (bandGlyphFreeLists) after the last band
**     that names it;
**   - stored bands and image strips: each is named by one band, whose take
**     frees it; the low-memory reclaim, which re-codes them in place and
**     frees idle pen dots, first stops the run (band_AheadHold) and leaves
**     every band still to come to the renderer's thread, since their plays
**     were noted against the nodes as they stood.
** The player's own state (BandPlayer, brushes, painter, widened rows) is
** one per thread.
*/
#include <cstring>
#include <optional>
#include <vector>

#include "bandahead.h"
#include "bandplaylog.h"

#include "bandint.h"
#include "displaylist.h"
#include "font.h"
#include "gstate.h"
#include "job.h"

uint32_t spillRowLimit = 0;

/* 1 when the list already is a stored band: DL_STORED_BAND, or DL_SET_ROP
** and DL_STORED_BAND. */
static int band_IsStoredForm(const BandEntry *band) {
    if (band->count != 1 && band->count != 2) return 0;
    DlReader reader;
    dl_StartReader(&reader, band->first, band->writePos);
    uint32_t w0 = dl_ReadWord(&reader);
    if (reader.ended) return 0;
    if (band->count == 1) return dl_Code(w0) == DL_STORED_BAND;
    if (dl_Code(w0) != DL_SET_ROP) return 0;
    uint32_t w1 = dl_ReadWord(&reader);
    return !reader.ended && dl_Code(w1) == DL_STORED_BAND;
}

/* The list restarts in its one kept block. */
static void band_RestartList(BandEntry *band, DlBlock *kept) {
    kept->link = nullptr;
    band->first = kept;
    band->writePos = kept->words;
    band->linkSlot = kept->words + DL_BLOCK_WORDS;
    band->count = 0;
    band->cost = 0;
}

/* Frees all of the band's blocks but the last, which it returns. */
static DlBlock *band_KeepLastBlock(BandEntry *band) {
    DlBlock *kept = reinterpret_cast<DlBlock *>(band->linkSlot - DL_BLOCK_WORDS);
    DlBlock *block = band->first;
    while (block != kept) {
        DlBlock *next = block->link;
        mem_Free(block);
        dlBytes -= sizeof(DlBlock);
        block = next;
    }
    return kept;
}

/* In image-run mode the band's image-run group is opened again. */
static int band_ReopenImageRuns(uint32_t b, int32_t cost) {
    BandEntry *band = &bandTable[b];
    curRopWord = dl_RopWord(graphicsState.effectiveRop);
    if (curRopWord != bandRopCache[b]) {
        if (!scm_PutWord(curRopWord)) return 0;
        bandRopCache[b] = curRopWord;
        band->count += 1;
    }
    band->count += 1;
    if (!scm_PutWord(imageRunsWord)) return 0;
    if (dl_Operand(imageRunsWord) == DL_PAINT_PTR && !scm_PutPointer(imageRunsTile)) return 0;
    groupHeads[b] = scm_BandWritePosition(band);
    const uint32_t zero[2] = {0, 0};
    if (!scm_PutWords(zero, 2)) return 0;
    imageRunSpans[b] = 0;
    band->cost = cost;
    return 1;
}

static void band_PrimeBandCaches(uint32_t b) {
    bandRopCache[b] = dl_RopWord(ROP_BAND_DEFAULT);
    bandPhaseCache[b] = dl_PhaseWord(0, 0);
}

int scm_SpillBandRows(const uint32_t *bitmap, StoredBand *node, uint32_t firstLine) {
    BandEntry *band = curBand;
    uint32_t b = static_cast<uint32_t>(band - bandTable);
    uint32_t words = wordsPerRow;
    uint32_t rowBytes = words * 4;
    if (band->first == nullptr) return 0;
    DlBlock *kept = band_KeepLastBlock(band);
    band_RestartList(band, kept);

    StoredBand *head = nullptr, *tail = nullptr;
    uint32_t placed = 0;
    while (placed < DL_BAND_LINES) {
        uint32_t want = DL_BAND_LINES - placed;
        if (spillRowLimit != 0 && want > spillRowLimit) want = spillRowLimit;
        uint32_t *piece = nullptr;
        /* the largest piece the pool gives now: halve until one is had */
        while (want >= 1) {
            piece = static_cast<uint32_t *>(mem_Alloc(want * rowBytes));
            if (piece != nullptr) break;
            want /= 2;
        }
        if (piece == nullptr) {
            pageMemFailed = 1;
            break;
        }
        StoredBand *target = head == nullptr ? node : static_cast<StoredBand *>(mem_Alloc(sizeof(StoredBand)));
        if (target == nullptr) {
            mem_Free(piece);
            pageMemFailed = 1;
            break;
        }
        std::memcpy(piece, bitmap + static_cast<size_t>(placed) * words, static_cast<size_t>(want) * rowBytes);
        std::memset(target, 0, sizeof(*target));
        target->data = reinterpret_cast<uint8_t *>(piece);
        target->rows = static_cast<uint16_t>(want);
        target->wordsPerRow = static_cast<uint16_t>(words);
        target->rowWords = words;
        target->firstLine = static_cast<uint16_t>(firstLine + placed);
        target->kind = STORED_KIND_BAND;
        if (tail != nullptr) tail->next = target;
        else head = target;
        target->prev = tail;
        tail = target;
        placed += want;
    }
    if (head == nullptr) {
        scm_ClearBand(band);
        return 0;
    }
    band_PrimeBandCaches(b);
    for (StoredBand *piece = head; piece != nullptr;) {
        StoredBand *next = piece->next;
        scm_LinkStoredBand(piece);
        if (!scm_PutWord(dl_Word(DL_RAW_ROWS, 0)) || !scm_PutPointer(piece)) {
            /* the rest of the chain still belongs to the page */
            for (StoredBand *rest = next; rest != nullptr;) {
                StoredBand *after = rest->next;
                scm_LinkStoredBand(rest);
                rest = after;
            }
            return 0;
        }
        band->count += 1;
        band->cost += piece->rows / 6 + static_cast<int32_t>(words / 4);
        piece = next;
    }
    if (imageRunMode && !band_ReopenImageRuns(b, 5920)) return 0;
    return 1;
}

/* ------------------------------------------------------------------------
** Bands played ahead
*/
namespace {

/* A band as it stood when the run began. */
struct AheadBand {
    uint32_t band;
    const DlBlock *first;
    const uint32_t *end;
    int32_t count;
};

struct FlattenAhead {
    int32_t words;
    const TileChunk *tiles;
    const ClipBoxChunk *clips;
    AheadBand bands[DL_BAND_COUNT];
    uint32_t items[DL_BAND_COUNT];
    uint32_t count;
    uint32_t cursor; /* the first band not taken */
    bool held;       /* the reclaim stopped the run: the rest is the renderer's */
    std::optional<BandAheadRun> run;
};
FlattenAhead flattenAhead;
bool flattenAheadLive = false;

/* A worker's band bitmap: a slot keeps the band's stream, and its bits only
** when they do not code. */
thread_local std::vector<uint32_t> aheadBits;

/* The play log of this thread, set for one play. */
struct PlayLogScope {
    explicit PlayLogScope(BandPlayLog *log) {
        log->reset();
        bandPlayLog = log;
    }
    ~PlayLogScope() { bandPlayLog = nullptr; }
};

/* On a worker: plays and codes one band, noting its pool calls. A play that
** is refused is left to the renderer's thread. */
void band_PlayAhead(const void *context, uint32_t item, AheadSlot *slot) {
    const FlattenAhead &fa = *static_cast<const FlattenAhead *>(context);
    const AheadBand &band = fa.bands[item];
    const uint32_t words = static_cast<uint32_t>(fa.words);
    const uint32_t bytes = words * 4 * DL_BAND_LINES;
    aheadBits.resize(static_cast<size_t>(words) * DL_BAND_LINES);
    xl_ZeroFill(aheadBits.data(), bytes);
    if (slot->coded.size() < bytes - 1) slot->coded.resize(bytes - 1);
    const int32_t firstRow = static_cast<int32_t>(band.band) * DL_BAND_LINES;
    {
        BandPlayLog &log = *band_AheadSlotLog(slot);
        PlayLogScope scope(&log);
        try {
            slot->played = band_PlayBandList(firstRow, firstRow + DL_BAND_LINES - 1, 0, fa.words * 32, fa.words,
                                             band.count, band.first, aheadBits.data(), fa.tiles, fa.clips, band.end);
        } catch (const PlayRefused &) {
            /* the log is marked refused already */
        }
        if (log.refused) {
            log.reset();
            return;
        }
    }
    slot->codedLength = scm_CompressRaster(slot->coded.data(), bytes - 1,
                                           reinterpret_cast<const uint8_t *>(aheadBits.data()), bytes, 1);
    if (slot->codedLength >= bytes) slot->bitmap = aheadBits;
    slot->result = 1;
}

/* The worker's bits into the band bitmap: decoded from its stream when they
** coded. */
void band_AheadBits(const AheadSlot *slot, uint32_t *bitmap, uint32_t bytes) {
    if (slot->codedLength < bytes)
        scm_DecompressRaster(reinterpret_cast<uint8_t *>(bitmap), bytes, slot->coded.data(), slot->codedLength);
    else
        std::memcpy(bitmap, slot->bitmap.data(), bytes);
}

/* Band b's worked result, when the run holds one for it as the band stands
** now. Every band of the run before b is waited for first, so that no
** worker still reads a list the caller is about to change. */
const AheadSlot *band_TakeAhead(uint32_t b) {
    if (!flattenAheadLive || flattenAhead.held) return nullptr;
    FlattenAhead &fa = flattenAhead;
    uint32_t k = fa.cursor;
    while (k < fa.count && fa.bands[k].band < b) k++;
    for (uint32_t j = fa.cursor; j < k; j++) band_AheadTake(j);
    if (k >= fa.count || fa.bands[k].band != b) {
        fa.cursor = k;
        return nullptr;
    }
    fa.cursor = k + 1;
    const AheadSlot *slot = band_AheadTake(k);
    const BandEntry &entry = bandTable[b];
    const AheadBand &then = fa.bands[k];
    if (slot == nullptr || slot->result != 1 || entry.first != then.first || entry.writePos != then.end ||
        entry.count != then.count || static_cast<int32_t>(wordsPerRow) != fa.words || tileList != fa.tiles ||
        clipBoxRegistry != fa.clips)
        return nullptr;
    return slot;
}

}  // namespace

void scm_HoldFlattenAhead(void) {
    if (!flattenAheadLive || flattenAhead.held) return;
    band_AheadHold();
    flattenAhead.held = true;
}

BandFlattenAhead::BandFlattenAhead(uint32_t first, uint32_t last) {
    if (flattenAheadLive || band_AheadWorkers() == 0) return;
    uint32_t words = wordsPerRow;
    if (words == 0 || words > BAND_MAX_WORDS) return;
    FlattenAhead &fa = flattenAhead;
    fa.words = static_cast<int32_t>(words);
    fa.tiles = tileList;
    fa.clips = clipBoxRegistry;
    fa.count = 0;
    fa.cursor = 0;
    fa.held = false;
    if (last >= DL_BAND_COUNT) last = DL_BAND_COUNT - 1;
    for (uint32_t b = first; b <= last; b++) {
        const BandEntry &band = bandTable[b];
        if (!scm_BandHasCommands(b) || band.first == nullptr || band_IsStoredForm(&band)) continue;
        fa.bands[fa.count] = AheadBand{b, band.first, band.writePos, band.count};
        fa.items[fa.count] = fa.count;
        fa.count++;
    }
    fa.run.emplace(band_PlayAhead, &fa, fa.items, fa.count);
    if (!fa.run->active()) {
        fa.run.reset();
        return;
    }
    flattenAheadLive = true;
    active_ = 1;
}

BandFlattenAhead::~BandFlattenAhead() {
    if (!active_) return;
    flattenAhead.run.reset(); /* waits for the bands in work */
    flattenAheadLive = false;
}

static int band_CreateBandBitmap(uint32_t b, const AheadSlot *ahead);

int scm_CreateBandBitmap(uint32_t b) { return band_CreateBandBitmap(b, b < DL_BAND_COUNT ? band_TakeAhead(b) : nullptr); }

/* With `ahead`, the band's bits and stream are the worker's. */
static int band_CreateBandBitmap(uint32_t b, const AheadSlot *ahead) {
    if (b >= DL_BAND_COUNT) return 1;
    BandEntry *band = &bandTable[b];
    curBand = band;
    if (band->first == nullptr) return 1;
    if (band_IsStoredForm(band)) return 1;
    uint32_t words = wordsPerRow;
    if (words == 0 || words > BAND_MAX_WORDS) {
        pageMemFailed = 1;
        scm_ClearBand(band);
        return 0;
    }
    uint32_t bytes = words * 4 * DL_BAND_LINES;
    uint32_t *bitmap = static_cast<uint32_t *>(mem_AllocRecycled(bytes)); /* cleared below */
    if (bitmap == nullptr) {
        pageMemFailed = 1;
        scm_ClearBand(band);
        if (bandGlyphLists[b] != nullptr) font_FreeGlyphChain(bandGlyphLists[b]);
        bandGlyphLists[b] = nullptr;
        return 0;
    }
    /* a reclaim run for the bitmap may have coded a strip the worker read
    ** raw: its play no longer holds the calls this band makes now */
    if (flattenAhead.held) ahead = nullptr;
    int32_t firstRow = static_cast<int32_t>(b) * DL_BAND_LINES;
    bandReplaying = 1;
    int rendered = 0;
    /* the worker's play, its pool calls made here: unless the budget might
    ** not cover them, then the band is played here as with one thread */
    const int calls = ahead != nullptr ? band_MakePlayCalls(band_AheadSlotLog(ahead)) : 0;
    if (calls == 0) ahead = nullptr;
    if (ahead != nullptr) {
        rendered = calls > 0 ? ahead->played : 0; /* its bits come to the bitmap only if it is kept raw */
    } else {
        xl_ZeroFill(bitmap, bytes);
        rendered = band_PlayBandList(firstRow, firstRow + DL_BAND_LINES - 1, 0, static_cast<int32_t>(words * 32),
                                     static_cast<int32_t>(words), band->count, band->first, bitmap, tileList,
                                     clipBoxRegistry, band->writePos);
    }
    if (!rendered) pageMemFailed = 1;
    if (bandGlyphLists[b] != nullptr) font_FreeGlyphChain(bandGlyphLists[b]);
    bandGlyphLists[b] = nullptr;
    bandReplaying = 0;

    if (!rendered) {
        scm_ClearBand(band);
        mem_FreeRecycled(bitmap);
        return 0;
    }
    DlBlock *kept = band_KeepLastBlock(band);
    band_RestartList(band, kept);

    StoredBand *node = static_cast<StoredBand *>(mem_Alloc(sizeof(StoredBand)));
    if (node == nullptr) {
        pageMemFailed = 1;
        scm_ClearBand(band);
        mem_FreeRecycled(bitmap);
        return 0;
    }
    std::memset(node, 0, sizeof(*node));

    /* two tries at a coded copy, then the raw keep */
    for (int attempt = 0; attempt < 2; attempt++) {
        uint8_t *stream = nullptr;
        uint32_t length = 0;
        const int coded = ahead != nullptr
                              ? scm_CodeIntoBlockFrom(bytes, ahead->coded.data(), ahead->codedLength, &stream, &length)
                              : scm_CodeIntoBlock(reinterpret_cast<const uint8_t *>(bitmap), bytes, &stream, &length);
        if (coded <= 0) continue;
        node->compressedSize = length;
        node->data = stream;
        node->wordsPerRow = static_cast<uint16_t>(words);
        node->rowWords = words;
        node->rows = DL_BAND_LINES;
        node->x = 0;
        node->firstLine = static_cast<uint16_t>(firstRow);
        node->kind = STORED_KIND_BAND;
        mem_FreeRecycled(bitmap);
        band_PrimeBandCaches(b);
        scm_LinkStoredBand(node);
        if (!scm_PutWord(dl_Word(DL_STORED_BAND, 0)) || !scm_PutPointer(node)) return 0;
        band->count = 1;
        band->cost = attempt == 0 ? 0 : static_cast<int32_t>(words / 4);
        if (imageRunMode && !band_ReopenImageRuns(b, attempt == 0 ? 0 : 5920)) return 0;
        return pageMemFailed ? 0 : 1;
    }
    if (ahead != nullptr) band_AheadBits(ahead, bitmap, bytes);
    int kept_ok = scm_SpillBandRows(bitmap, node, static_cast<uint32_t>(firstRow));
    if (!kept_ok) {
        pageMemFailed = 1;
        if (node->data == nullptr) mem_Free(node);
    }
    mem_FreeRecycled(bitmap);
    return pageMemFailed ? 0 : 1;
}

void scm_FlattenCostliestBand(void) {
    uint32_t best = 0;
    uint32_t bestCost = 0;
    uint32_t bands = pageBandCount < DL_BAND_COUNT ? pageBandCount : DL_BAND_COUNT;
    for (uint32_t b = 0; b < bands; b++) {
        uint32_t cost = static_cast<uint32_t>(bandTable[b].cost);
        if (cost > bestCost) {
            bestCost = cost;
            best = b;
        }
    }
    if (bestCost == 0) return;
    scm_CloseBandSlots(best);
    scm_CreateBandBitmap(best);
    bandTable[best].cost = 0;
}

int scm_FlattenBands(uint32_t first, uint32_t last) {
    if (last >= DL_BAND_COUNT) last = DL_BAND_COUNT - 1;
    bool wholePage = first == 0 && last + 1 == pageBandCount;
    BandFlattenAhead ahead(first, last);
    for (uint32_t b = first; b <= last; b++) {
        scm_CloseBandSlots(b);
        if (scm_BandHasCommands(b)) scm_CreateBandBitmap(b);
        if (wholePage) font_FreeBandGlyphFreeList(b);
        if (pageMemFailed) return 0;
    }
    for (uint32_t b = first; b <= last; b++) bandTable[b].cost = 0;
    return 1;
}

int scm_FlattenAllBands(void) {
    BandFlattenAhead ahead(0, DL_BAND_COUNT - 1);
    for (uint32_t b = 0; b < DL_BAND_COUNT; b++) {
        scm_CloseBandSlots(b);
        if (scm_BandHasCommands(b)) {
            scm_CreateBandBitmap(b);
        } else if (bandGlyphLists[b] != nullptr) {
            font_FreeGlyphChain(bandGlyphLists[b]);
            bandGlyphLists[b] = nullptr;
        }
        if (pageMemFailed) return 0;
    }
    txt_ResetGlyphMemory();
    return 1;
}
