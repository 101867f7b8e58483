/*
** band_emitrun.cpp: the trapezoid run emitter, through which path fills,
** strokes, scan lines, clipped glyphs and pen dots and clipped image strips
** reach the bands.
**
** A trapezoid is cut at the band seams into one record per band; a record
** joins the band's open run command (one header, up to 4093 records) while
** the run is the last thing in the band and names the same paint and source,
** else a new run starts with a full header. Fill records carry the 16.16 x
** of both edges at the record's first and last row; the others whole pixels
** only. Rows are aligned so that the x's of a row are those of its lower
** edge, except while a glyph is placed or a wide stroke segment is filled,
** where the pieces arrive in whole rows already.
*/
#include "bandint.h"
#include "font.h"
#include "path.h"

namespace {

/* The largest count of records behind one run header. */
constexpr uint32_t RUN_RECORDS_MAX = 4093;

struct RunPlan {
    uint32_t code;        /* DL_TRAPS, DL_GLYPH_TRAPS, DL_PEN_DOT_TRAPS, DL_RASTER_TRAPS */
    uint32_t recordWords; /* 5 or 3 */
    const void *source;   /* the bitmap record or the strip the header names */
    int inImageRuns;      /* a sub-command of the open image-run group */
};

RunPlan PlanFor(int16_t mode) {
    switch (mode) {
    case EMIT_GLYPH: return RunPlan{DL_GLYPH_TRAPS, TRAP_WORDS_SHORT, emitBitmapRecord, 0};
    case EMIT_PEN_DOT: return RunPlan{DL_PEN_DOT_TRAPS, TRAP_WORDS_SHORT, emitBitmapRecord, 0};
    case EMIT_RASTER: return RunPlan{DL_RASTER_TRAPS, TRAP_WORDS_SHORT, curStripNode, 0};
    default: return RunPlan{DL_TRAPS, TRAP_WORDS_FILL, nullptr, 0};
    }
}

/* The header words of a new run: command (count 0), paint pointer, the
** bitmap's position and record or the strip. */
uint32_t HeaderWords(const RunPlan &plan, uint32_t *out) {
    uint32_t n = 0;
    out[n++] = dl_PaintClipWord(plan.code, curPaintId, 0);
    n += scm_PaintPointerWords(out + n, plan.inImageRuns);
    if (plan.code == DL_GLYPH_TRAPS || plan.code == DL_PEN_DOT_TRAPS) {
        out[n++] = dl_PackFixedPoint(emitBitmapX, emitBitmapY);
        n += scm_PointerWords(out + n, emitBitmapRecord);
    } else if (plan.code == DL_RASTER_TRAPS) {
        n += scm_PointerWords(out + n, curStripNode);
    }
    return n;
}

/* An x as the records hold it: not left of the page, within 16.16. */
int64_t RecordX(int64_t v) { return v < 0 ? 0 : v > INT32_MAX ? INT32_MAX : v; }
uint32_t WholeOf(int64_t v) { return static_cast<uint32_t>(RecordX(v) >> 16) & 0xFFFF; }
uint32_t FractionOf(int64_t v) { return static_cast<uint32_t>(RecordX(v)) & 0xFFFF; }
int64_t RoundUp(int64_t v) { return (v & 0xFFFF) != 0 ? (v | 0xFFFF) + 1 : v; }

uint32_t RecordWords(const RunPlan &plan, int64_t l0, int64_t r0, int64_t l1, int64_t r1, int64_t row0, int64_t row1,
                     uint32_t *out) {
    out[0] = WholeOf(r0) << 16 | WholeOf(l0);
    out[1] = WholeOf(r1) << 16 | WholeOf(l1);
    out[2] = static_cast<uint32_t>(row1 & 0xFFFF) << 16 | static_cast<uint32_t>(row0 & 0xFFFF);
    if (plan.recordWords == TRAP_WORDS_SHORT) return 3;
    if (quadFillActive) out[0] |= TRAP_CLOSED_RIGHT;
    out[3] = FractionOf(l0) << 16 | FractionOf(r0);
    out[4] = FractionOf(l1) << 16 | FractionOf(r1);
    return 5;
}

/* The extra cost of a run-coded pen dot's mask. */
int64_t PenDotExtra(void) {
    if (emitMode != EMIT_PEN_DOT || emitBitmapRecord == nullptr) return 0;
    const PenDot *dot = static_cast<const PenDot *>(emitBitmapRecord);
    if (!dot->runCoded) return 0;
    const int64_t w = dot->width, h = dot->height;
    return ((w + 31) & ~int64_t{31}) * h / 256 + h / 4 + w / 4;
}

/* Adds one record to band b: to its open run when that may take it, else
** behind a new header. 0 when a block was refused. */
int PutRecord(uint32_t b, const RunPlan &plan, const uint32_t *record, uint32_t recordCount, int stateWritten,
              int *started) {
    BandEntry *band = &bandTable[b];
    RunSlot &slot = bandRunSlots[b];
    uint32_t head = dl_PaintClipWord(plan.code, curPaintId, 0);
    const void *tile = curPaintId == DL_PAINT_PTR ? static_cast<const void *>(curPaintTile) : nullptr;
    const int32_t place = (patternRecording ? 1 : 0) | (plan.inImageRuns ? 2 : 0);
    if (slot.open && slot.word != nullptr && !stateWritten && slot.end == band->writePos && slot.head == head &&
        slot.tile == tile && slot.source == plan.source && slot.place == place &&
        dl_LowField(*slot.word) + 1 <= RUN_RECORDS_MAX) {
        if (!scm_PutWords(record, recordCount)) return 0;
        *slot.word += 1;
        slot.end = band->writePos;
        if (patternRecording) return scm_AddGroupWords(b, recordCount);
        return 1;
    }
    uint32_t words[16];
    uint32_t n = HeaderWords(plan, words);
    for (uint32_t i = 0; i < recordCount; i++) words[n++] = record[i];
    slot.open = 0;
    uint32_t *at = band->writePos;
    if (!scm_PutWords(words, n)) return 0;
    *at += 1; /* the header's record count */
    slot = RunSlot{at, 1, band->writePos, head, tile, plan.source, place};
    scm_NoteRunOpen(b);
    *started = 1;
    if (plan.inImageRuns) {
        if (!scm_Add64At(groupHeads[b], 1)) return 0;
        imageRunSpans[b] += 1;
        return 1;
    }
    if (patternRecording) return scm_AddGroupWords(b, n);
    band->count += 1;
    return 1;
}

}  // namespace

int scm_EmitRun(const Trapezoid *t, int32_t yTop, int32_t yBottom) {
    if (t == nullptr) return 1;
    /* the image runs of a pattern group hold boxes only */
    if (imageRunMode && patternRecording) return 1;
    RunPlan plan = PlanFor(emitMode);
    plan.inImageRuns = imageRunMode != 0;
    const bool bitmapPieces = emitMode == EMIT_GLYPH || emitMode == EMIT_PEN_DOT;
    const bool aligned = !glyphPlacing && !quadFillActive;

    int64_t lt = t->xLeftTop, rt = t->xRightTop, lb = t->xLeftBottom, rb = t->xRightBottom;
    const int64_t sl = t->slopeLeft, sr = t->slopeRight;
    const int64_t top = yTop, bottom = yBottom;
    const int64_t firstRow = top >> 16;
    if (!bitmapPieces) {
        if (firstRow == (bottom >> 16)) return 1;
        if (rt - lt < 0x8000 && rb - lb < 0x8000) return 1;
    } else if ((rt >> 16) < (lt >> 16) && (rb >> 16) < (lb >> 16)) {
        return 1; /* bitmap pieces come in whole pixels, both edges included */
    }

    int64_t lastRow, yRef;
    if (aligned) {
        const int64_t fb = bottom & 0xFFFF;
        if (fb != 0) {
            lb -= xl_FixMulWide(fb, sl);
            rb -= xl_FixMulWide(fb, sr);
        }
        lastRow = (bottom >> 16) - 1;
        const int64_t ft = top & 0xFFFF;
        if (ft == 0) {
            lt += sl;
            rt += sr;
        } else {
            const int64_t g = 0x10000 - ft;
            const int64_t lm = lt + xl_FixMulWide(g, sl), rm = rt + xl_FixMulWide(g, sr);
            if (firstRow == (bottom >> 16) - 1) {
                lt = band_Min(lt, lm);
                rt = band_Max(rt, rm);
            } else {
                lt = lm;
                rt = rm;
            }
        }
        yRef = firstRow << 16;
    } else {
        lastRow = bottom >> 16;
        yRef = top;
    }
    if (lastRow < firstRow || lastRow < 0) return 1;
    /* the x's at the lower edge of a row */
    auto xAt = [&](int64_t base, int64_t slope, int64_t row) { return base + xl_FixMulWide((row << 16) - yRef, slope); };
    const int64_t startRow = band_Max(firstRow, 0);
    uint32_t firstBand, lastBand;
    if (!scm_RowBands(startRow, lastRow, &firstBand, &lastBand)) return 1;
    if (emitMode == EMIT_GLYPH) scm_RaiseGlyphBand(emitBitmapRecord, lastBand);
    const int64_t trueLastBand = lastRow / DL_BAND_LINES;
    const bool roundRight = plan.code == DL_RASTER_TRAPS && xl_ResolutionCode() == 2;
    const int64_t extra = PenDotExtra();
    const bool tileReady = patternRecording && scm_PatternTileReady(curPatternObject);

    /* a trapezoid that starts above the page starts at row 0 */
    int64_t curL = firstRow < 0 ? xAt(lt, sl, 0) : lt, curR = firstRow < 0 ? xAt(rt, sr, 0) : rt;
    int64_t prevL = 0, prevR = 0;
    int started = 0;
    for (uint32_t b = firstBand; b <= lastBand; b++) {
        const int64_t row0 = b == firstBand ? startRow : static_cast<int64_t>(b) * DL_BAND_LINES;
        int64_t row1, endL, endR;
        if (static_cast<int64_t>(b) == trueLastBand) {
            row1 = lastRow;
            endL = lb;
            endR = rb;
        } else {
            row1 = static_cast<int64_t>(b) * DL_BAND_LINES + DL_BAND_LINES - 1;
            endL = xAt(lt, sl, row1);
            endR = xAt(rt, sr, row1);
            endL = band_Min(endL, endR);
        }
        if (b != firstBand) {
            curL = prevL + sl;
            curR = prevR + sr;
        }
        prevL = endL;
        prevR = endR;
        const int64_t writeR0 = roundRight && b == firstBand ? RoundUp(curR) : curR;
        const int64_t writeR1 = roundRight ? RoundUp(endR) : endR;

        int stateWritten = 0;
        int32_t state = scm_OpenBandCommand(b, 1, &stateWritten);
        if (state == BAND_REFUSED) return 0;
        if (state == BAND_SKIP) continue;
        uint32_t record[5];
        uint32_t count = RecordWords(plan, curL, writeR0, endL, writeR1, row0, row1, record);
        if (!PutRecord(b, plan, record, count, stateWritten, &started)) return 0;

        const int64_t r = row1 - row0 + 1;
        int64_t w = (band_Max(0, (RecordX(endR) >> 16) - (RecordX(endL) >> 16))) +
                    (band_Max(0, (RecordX(curR) >> 16) - (RecordX(curL) >> 16)));
        int64_t tcost = ((w + 31) & ~int64_t{31}) * r / 1024;
        const int64_t e = started ? extra : 0;
        if (patternRecording) {
            if (!tileReady) continue;
            if (scm_GroupWords(b) > 272) bandTable[b].cost = 0x7000;
            scm_AddCost(b, band_Max(tcost, 3) + e);
        } else if (!largePenDot) {
            scm_AddCost(b, (tcost < 3 ? 3 : tcost + r / 6) + e);
        }
    }
    if (plan.code != DL_RASTER_TRAPS) scm_MemoryRule();
    return 1;
}

void scm_EmitTrapezoidRun(const Trapezoid *t, int32_t yTop, int32_t yBottom) { scm_EmitRun(t, yTop, yBottom); }
