/*
** band_groups.cpp: the group openers: pattern groups, the groups that glyphs
** and scan lines widen one object at a time, and image-run groups.
**
** A DL_PATTERN_GROUP names its box and the pattern object and counts the
** words of the commands painted with the pattern's tile that follow it;
** the band's groupHeads entry marks it while the emitters add to it. A
** DL_IMAGE_RUNS counts the spans of image rows after it in 64 bits; in
** image-run mode groupHeads marks that count instead. Each opener first
** writes the operation's DL_SET_ROP where the band's cache differs, since
** the commands inside a group carry no state of their own.
*/
#include <algorithm>
#include <utility>

#include "bandint.h"
#include "gstate.h"

namespace {

/* A band ready for a group header: its block, the operation's ROP. */
int OpenGroupBand(uint32_t b) {
    curBand = &bandTable[b];
    if (curBand->first == nullptr && !scm_NewBlock()) return 0;
    if (curRopWord != bandRopCache[b]) {
        if (!scm_PutWord(curRopWord)) return 0;
        bandRopCache[b] = curRopWord;
        curBand->count += 1;
    }
    return 1;
}

void OrderBox(Fixed *x0, Fixed *y0, Fixed *x1, Fixed *y1) {
    if (*x1 < *x0) std::swap(*x0, *x1);
    if (*y1 < *y0) std::swap(*y0, *y1);
}

}  // namespace

int scm_OpenPatternGroup(Fixed x0, Fixed y0, Fixed x1, Fixed y1) {
    OrderBox(&x0, &y0, &x1, &y1);
    uint32_t firstBand, lastBand;
    if (!scm_RowBands(y0 >> 16, y1 >> 16, &firstBand, &lastBand)) return 1;
    scm_NotePatternBands(curPatternObject, static_cast<int32_t>(firstBand), static_cast<int32_t>(lastBand), 0);
    uint32_t words[5] = {dl_Word(DL_PATTERN_GROUP, 0), dl_PackFixedPoint(x0, y0), dl_PackFixedPoint(x1, y1), 0, 0};
    scm_PointerWords(words + 3, curPatternObject);
    for (uint32_t b = firstBand; b <= lastBand; b++) {
        if (!OpenGroupBand(b)) return 0;
        groupHeads[b] = scm_BandWritePosition(curBand);
        if (!scm_PutWords(words, 5)) {
            groupHeads[b] = DlPosition{nullptr, 0};
            return 0;
        }
        curBand->count += 1;
    }
    return 1;
}

int scm_ExtendPatternGroup(Fixed x0, Fixed y0, Fixed x1, Fixed y1) {
    OrderBox(&x0, &y0, &x1, &y1);
    const Fixed left = x0 > clipBox.left ? x0 : clipBox.left, top = y0 > clipBox.top ? y0 : clipBox.top;
    const Fixed right = x1 < clipBox.right ? x1 : clipBox.right, bottom = y1 < clipBox.bottom ? y1 : clipBox.bottom;
    if (right < left || bottom < top) return 0;
    uint32_t firstBand, lastBand;
    if (!scm_RowBands(top >> 16, bottom >> 16, &firstBand, &lastBand)) return 0;
    scm_NotePatternBands(curPatternObject, static_cast<int32_t>(firstBand), static_cast<int32_t>(lastBand), 1);
    const uint32_t topLeft = dl_PackFixedPoint(left, top), bottomRight = dl_PackFixedPoint(right, bottom);
    for (uint32_t b = firstBand; b <= lastBand; b++) {
        ScanGroupSlot &slot = scanGroupSlots[b];
        if (slot.open && slot.firstCorner != nullptr && slot.secondCorner != nullptr) {
            const uint32_t a = *slot.firstCorner, z = *slot.secondCorner;
            *slot.firstCorner = dl_PackPoint(std::min(dl_PointX(a), dl_PointX(topLeft)),
                                             std::min(dl_PointY(a), dl_PointY(topLeft)));
            *slot.secondCorner = dl_PackPoint(std::max(dl_PointX(z), dl_PointX(bottomRight)),
                                              std::max(dl_PointY(z), dl_PointY(bottomRight)));
            continue;
        }
        slot.open = 0;
        if (!OpenGroupBand(b)) return 0;
        groupHeads[b] = scm_BandWritePosition(curBand);
        if (!scm_PutWord(dl_Word(DL_PATTERN_GROUP, 0))) {
            groupHeads[b] = DlPosition{nullptr, 0};
            return 0;
        }
        uint32_t *first = curBand->writePos;
        if (!scm_PutWord(topLeft)) return 0;
        uint32_t *second = curBand->writePos;
        if (!scm_PutWord(bottomRight) || !scm_PutPointer(curPatternObject)) return 0;
        curBand->count += 1;
        slot = ScanGroupSlot{first, second, 1};
    }
    return 1;
}

int scm_OpenImageRunGroup(Fixed x0, Fixed y0, Fixed x1, Fixed y1) {
    OrderBox(&x0, &y0, &x1, &y1);
    const bool recording = patternRecording != 0;
    imageRunsWord = dl_Word(DL_IMAGE_RUNS, curPaintId);
    imageRunsTile = curPaintId == DL_PAINT_PTR ? curPaintTile : nullptr;
    curRopWord = dl_RopWord(graphicsState.effectiveRop);
    /* in image-run mode a band's group head is its span count: a band the
    ** group does not reach has none */
    for (DlPosition &head : groupHeads) head = DlPosition{nullptr, 0};
    uint32_t firstBand, lastBand;
    if (!scm_RowBands(y0 >> 16, y1 >> 16, &firstBand, &lastBand)) return 1;
    if (recording)
        scm_NotePatternBands(curPatternObject, static_cast<int32_t>(firstBand), static_cast<int32_t>(lastBand), 1);
    uint32_t header[5] = {dl_Word(DL_PATTERN_GROUP, 1), dl_PackFixedPoint(x0, y0), dl_PackFixedPoint(x1, y1), 0, 0};
    scm_PointerWords(header + 3, curPatternObject);
    uint32_t runs[3];
    uint32_t n = 0;
    runs[n++] = imageRunsWord;
    n += scm_PaintPointerWords(runs + n, 0);
    const uint32_t zero[2] = {0, 0};
    for (uint32_t b = firstBand; b <= lastBand; b++) {
        if (!OpenGroupBand(b)) return 0;
        if (recording && !scm_PutWords(header, 5)) return 0;
        curBand->count += 1;
        if (!scm_PutWords(runs, n)) return 0;
        const DlPosition count = scm_BandWritePosition(curBand);
        if (!scm_PutWords(zero, 2)) return 0;
        groupHeads[b] = count;
        imageRunSpans[b] = 0;
    }
    return 1;
}
