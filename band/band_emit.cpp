/*
** band_emit.cpp: the emitters of one-pixel-wide line pieces (DL_RECT) and of
** boxes (DL_BOX), the latter also as the spans of an image-run group.
**
** Each writes its command into every band from its first row's to its last
** row's, raises each band's cost by an estimate of the words it will paint
** there, and then applies the memory rule. An image-run span raises the
** 64-bit span count of its band's open DL_IMAGE_RUNS instead of the band's
** command count; a band whose group passes 2000 spans is rendered at once
** and goes on with the fresh group the band control opens.
*/
#include <utility>

#include "bandint.h"
#include "job.h"

/* An image-run band is rendered once it holds more spans than this. */
constexpr int32_t IMAGE_RUN_SPANS_MAX = 2000;

int scm_EmitRectangle(Fixed x0, Fixed y0, Fixed x1, Fixed y1) {
    /* the upper end first; on one row the left end first */
    int64_t ax = x0 >> 16, ay = y0 >> 16, bx = x1 >> 16, by = y1 >> 16;
    if (by < ay || (by == ay && bx < ax)) {
        std::swap(ax, bx);
        std::swap(ay, by);
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    uint32_t firstBand, lastBand;
    if (!scm_RowBands(ay, by, &firstBand, &lastBand)) return 1;

    uint32_t words[8];
    uint32_t n = 0;
    words[n++] = dl_Word(DL_RECT, curPaintId);
    n += scm_PaintPointerWords(words + n, 0);
    words[n++] = dl_PackPoint(static_cast<int32_t>(ax), static_cast<int32_t>(ay));
    words[n++] = dl_PackPoint(static_cast<int32_t>(bx), static_cast<int32_t>(by));

    /* the x step per row, by magnitude: how many words a row touches */
    int64_t step = xl_FixDivWide(static_cast<int64_t>(x1) - x0, static_cast<int64_t>(y1) - y0);
    if (step < 0) step = -step;
    const int64_t width = ((step >> 16) + 31) & ~int64_t{31};

    for (uint32_t b = firstBand; b <= lastBand; b++) {
        int32_t state = scm_OpenBandCommand(b, 0, nullptr);
        if (state == BAND_REFUSED) return 0;
        if (state == BAND_SKIP) continue;
        if (!scm_PutBandCommand(b, words, n)) return 0;
        if (patternRecording && !scm_PatternTileReady(curPatternObject)) continue;
        const int64_t r = scm_RowsInBand(b, ay, by);
        const int64_t t = r * width / 1024;
        scm_AddCost(b, (t == 0 ? 6 : t) + r / 6);
    }
    scm_MemoryRule();
    return 1;
}

/* The 64-bit span count of band b's open image-run group grows by one. */
static int scm_CountSpan(uint32_t band) {
    if (!scm_Add64At(groupHeads[band], 1)) return 0;
    imageRunSpans[band] += 1;
    return 1;
}

int scm_EmitBox(Fixed x0, Fixed y0, Fixed x1, Fixed y1) {
    const bool spans = imageRunMode != 0;
    int64_t ax = x0 >> 16;
    int64_t bx = (x1 >> 16) + ((x1 & 0xFFFF) >= 0x8000 ? 1 : 0);
    if ((x0 & 0xFFFF) >= 0x8000 && (x1 & 0xFFFF) < 0x8000 && (x0 >> 16) == (x1 >> 16)) bx = ax + 1;
    if (bx > INT16_MAX) bx = INT16_MAX; /* a packed x holds 16 bits */
    const int64_t ay = y0 >> 16, by = y1 >> 16;
    if (!spans && (ay >= by || ax >= bx)) return 1;
    const int64_t lastRow = spans ? by : by - 1;
    uint32_t firstBand, lastBand;
    if (!scm_RowBands(ay, lastRow, &firstBand, &lastBand)) return 1;

    uint32_t words[8];
    uint32_t n = 0;
    words[n++] = dl_Word(DL_BOX, curPaintId);
    n += scm_PaintPointerWords(words + n, 0);
    words[n++] = dl_PackPoint(static_cast<int32_t>(ax), static_cast<int32_t>(ay));
    words[n++] = dl_PackPoint(static_cast<int32_t>(bx), static_cast<int32_t>(by));

    const int64_t w0 = ax, w1 = x1 >> 16; /* the whole x0 and the truncated x1 */
    const bool tilePaint = curPaintId >= DL_PAINT_FIRST_APPENDED && curPaintId <= DL_PAINT_PTR;
    const bool tileReady = patternRecording && scm_PatternTileReady(curPatternObject);

    for (uint32_t b = firstBand; b <= lastBand; b++) {
        int32_t state = scm_OpenBandCommand(b, 1, nullptr);
        if (state == BAND_REFUSED) return 0;
        if (state == BAND_SKIP) continue;
        if (spans) {
            if (!scm_PutWords(words, n) || !scm_CountSpan(b)) return 0;
        } else if (!scm_PutBandCommand(b, words, n)) {
            return 0;
        }
        const int64_t r = scm_RowsInBand(b, ay, lastRow);
        if (tileReady) {
            int64_t t = ((((w1 + 31) & ~int64_t{31}) - ((w0 + 31) & ~int64_t{31}) + 32) * r) / 512;
            scm_AddCost(b, t < 3 ? 3 : t + r / 16);
        } else if (!patternRecording) {
            int64_t t = ((((w1 + 31) & ~int64_t{31}) - (w0 & ~int64_t{31}) + 32) * r) / 1024;
            int64_t d = w1 - w0 < 32 ? 12 : 7;
            int64_t e = tilePaint ? (w1 - w0) / 32 : 0;
            scm_AddCost(b, t < 3 ? 3 : t + r / d + e);
        }
        if (spans && imageRunSpans[b] > IMAGE_RUN_SPANS_MAX && !patternRecording) {
            /* rendered at once; the band control opens a fresh group in it */
            scm_FlattenBands(b, b);
            if (groupHeads[b].block == nullptr) {
                pageMemFailed = 1; /* no group to go on with: the page fails */
                return 0;
            }
        }
    }
    if (!spans) scm_MemoryRule();
    return 1;
}
