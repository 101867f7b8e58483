/*
** band_emitstate.cpp: the recording protocol that every emitter follows for
** each band it writes into, the per-band state commands, cost estimates,
** paint and clip-box words, and the memory rule.
**
** A band is written only where the band player will be in the right state:
** DL_SET_ROP and DL_SET_PHASE go in where the band's cache differs from the
** operation's words (a phase only for tile paints), so a page of uniform
** paint carries one of each per band. While a pattern is recorded, commands
** go into the band's open DL_PATTERN_GROUP instead, without state or paint
** pointers, and the group's word count grows with them.
*/
#include "bandint.h"
#include "gstate.h"
#include "job.h"

/* Drawing state of the emitters (the ROP, phase and paint words, modes and
** per-band caches live with the band control, band_stored.cpp). */
Fixed emitBitmapX = 0, emitBitmapY = 0;
const void *emitBitmapRecord = nullptr;
StoredBand *curStripNode = nullptr;

/* The memory rule's threshold of the remaining pool budget. */
constexpr int32_t EMIT_MEMORY_THRESHOLD = 0x640000;
/* The largest content count a DL_PATTERN_GROUP word holds. */
constexpr uint32_t GROUP_WORDS_MAX = 0xFFFFFF;

int scm_RowBands(int64_t r0, int64_t r1, uint32_t *firstBand, uint32_t *lastBand) {
    const int64_t bands = pageBandCount < DL_BAND_COUNT ? pageBandCount : DL_BAND_COUNT;
    if (bands <= 0 || r1 < r0 || r1 < 0) return 0;
    const int64_t lastLine = bands * DL_BAND_LINES - 1;
    if (r0 > lastLine) return 0;
    if (r0 < 0) r0 = 0;
    if (r1 > lastLine) r1 = lastLine;
    *firstBand = static_cast<uint32_t>(r0 / DL_BAND_LINES);
    *lastBand = static_cast<uint32_t>(r1 / DL_BAND_LINES);
    return 1;
}

int64_t scm_RowsInBand(uint32_t band, int64_t r0, int64_t r1) {
    const int64_t top = static_cast<int64_t>(band) * DL_BAND_LINES;
    const int64_t a = band_Max(r0, top), b = band_Min(r1, top + DL_BAND_LINES - 1);
    return b >= a ? b - a + 1 : 0;
}

/* The operation's ROP word and, for tile paints, its phase word, where the
** band's caches differ. */
static int32_t scm_PutStateWords(uint32_t band, int *stateWritten) {
    BandEntry *entry = &bandTable[band];
    if (curRopWord != bandRopCache[band]) {
        if (!scm_PutWord(curRopWord)) return BAND_REFUSED;
        bandRopCache[band] = curRopWord;
        entry->count += 1;
        if (stateWritten) *stateWritten = 1;
    }
    if (curPaintId != DL_PAINT_WHITE && curPaintId != DL_PAINT_BLACK && curPhaseWord != bandPhaseCache[band]) {
        if (!scm_PutWord(curPhaseWord)) return BAND_REFUSED;
        bandPhaseCache[band] = curPhaseWord;
        entry->count += 1;
        if (stateWritten) *stateWritten = 1;
    }
    return BAND_READY;
}

int32_t scm_OpenBandCommand(uint32_t band, int spans, int *stateWritten) {
    if (stateWritten) *stateWritten = 0;
    if (band >= DL_BAND_COUNT) return BAND_SKIP;
    curBand = &bandTable[band];
    const bool runsOpen = spans && imageRunMode;
    if ((patternRecording || runsOpen) && groupHeads[band].block == nullptr) return BAND_SKIP;
    /* a pattern's commands go only into an open DL_PATTERN_GROUP (the head
    ** of an image-run group is its span count) */
    if (patternRecording && !runsOpen) {
        uint32_t head = 0;
        if (!scm_ReadWordAt(groupHeads[band], 0, &head) || dl_Code(head) != DL_PATTERN_GROUP) return BAND_SKIP;
    }
    /* Between the spans of an open image-run group only spans and runs may
    ** stand: any other command would be read as one of its spans. */
    if (imageRunMode && !spans) return BAND_SKIP;
    if (curBand->first == nullptr && !scm_NewBlock()) return BAND_REFUSED;
    if (patternRecording || runsOpen) return BAND_READY;
    return scm_PutStateWords(band, stateWritten);
}

uint32_t scm_GroupWords(uint32_t band) {
    uint32_t word = 0;
    if (band >= DL_BAND_COUNT || groupHeads[band].block == nullptr) return 0;
    if (!scm_ReadWordAt(groupHeads[band], 0, &word) || dl_Code(word) != DL_PATTERN_GROUP) return 0;
    return dl_Operand(word);
}

int scm_AddGroupWords(uint32_t band, uint32_t n) {
    uint32_t word = 0;
    if (band >= DL_BAND_COUNT || groupHeads[band].block == nullptr) return 0;
    if (!scm_ReadWordAt(groupHeads[band], 0, &word) || dl_Code(word) != DL_PATTERN_GROUP) return 0;
    uint64_t words = static_cast<uint64_t>(dl_Operand(word)) + n;
    if (words > GROUP_WORDS_MAX) {
        pageMemFailed = 1; /* a group that large cannot be counted: the page fails */
        return 0;
    }
    return scm_WriteWordAt(groupHeads[band], 0, dl_Word(DL_PATTERN_GROUP, static_cast<uint32_t>(words)));
}

int scm_PutBandCommand(uint32_t band, const uint32_t *words, uint32_t count) {
    if (!scm_PutWords(words, count)) return 0;
    if (patternRecording) return scm_AddGroupWords(band, count);
    bandTable[band].count += 1;
    return 1;
}

void scm_AddCost(uint32_t band, int64_t amount) {
    if (band >= DL_BAND_COUNT || amount <= 0) return;
    int64_t cost = static_cast<int64_t>(bandTable[band].cost) + amount;
    bandTable[band].cost = cost > INT32_MAX ? INT32_MAX : static_cast<int32_t>(cost);
}

uint32_t scm_PointerWords(uint32_t *out, const void *pointer) {
    uint64_t value = reinterpret_cast<uintptr_t>(pointer);
    out[0] = static_cast<uint32_t>(value);
    out[1] = static_cast<uint32_t>(value >> 32);
    return 2;
}

uint32_t scm_PaintPointerWords(uint32_t *out, int inGroupRuns) {
    if (curPaintId != DL_PAINT_PTR || patternRecording || inGroupRuns) return 0;
    return scm_PointerWords(out, curPaintTile);
}

int scm_ClipIdWords(uint32_t *word, uint32_t *out, uint32_t *count) {
    if (clipRegistered && curClipId > 0) {
        *word |= static_cast<uint32_t>(curClipId);
    } else if (!scm_RegisterClipBox(clipBox.left, clipBox.top, clipBox.right, clipBox.bottom, word)) {
        return 0;
    }
    if (dl_LowField(*word) == DL_CLIP_PTR) *count += scm_PointerWords(out + *count, curClipEntry);
    return 1;
}

void scm_MemoryRule(void) {
    if (memBudget < EMIT_MEMORY_THRESHOLD && !patternRecording) scm_FlattenCostliestBand();
}

/* ------------------------------------------------------------------------
** State commands on their own
*/
void scm_EmitRop(uint32_t band) {
    curRopWord = dl_RopWord(graphicsState.effectiveRop);
    if (band >= DL_BAND_COUNT || curRopWord == bandRopCache[band]) return;
    curBand = &bandTable[band];
    if (curBand->first == nullptr && !scm_NewBlock()) return;
    if (!scm_PutWord(curRopWord)) return;
    bandRopCache[band] = curRopWord;
    curBand->count += 1;
}

void vec_CloseBandRuns(uint32_t firstBand, uint32_t lastBand) {
    if (openRunFirst > openRunLast) return; /* none open */
    const uint32_t from = firstBand > openRunFirst ? firstBand : openRunFirst;
    const uint32_t to = lastBand < openRunLast ? lastBand : openRunLast;
    for (uint32_t b = from; b <= to && b < DL_BAND_COUNT; b++) bandRunSlots[b].open = 0;
    if (firstBand <= openRunFirst && lastBand >= openRunLast) {
        openRunFirst = DL_BAND_COUNT;
        openRunLast = 0;
    }
}
