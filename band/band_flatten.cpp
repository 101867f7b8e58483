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
*/
#include <cstring>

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

int scm_CreateBandBitmap(uint32_t b) {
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
    std::memset(bitmap, 0, bytes);

    int32_t firstRow = static_cast<int32_t>(b) * DL_BAND_LINES;
    bandReplaying = 1;
    int rendered = band_PlayBandList(firstRow, firstRow + DL_BAND_LINES - 1, 0, static_cast<int32_t>(words * 32),
                                     static_cast<int32_t>(words), band->count, band->first, bitmap, tileList,
                                     clipBoxRegistry, band->writePos);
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
        if (scm_CodeIntoBlock(reinterpret_cast<const uint8_t *>(bitmap), bytes, &stream, &length) <= 0) continue;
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
