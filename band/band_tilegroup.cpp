/*
** band_tilegroup.cpp: pattern groups in the band player: the commands
** painted with a raster pattern, played with the pattern's tile as the
** pattern operand of the raster operation.
**
** A group takes the pattern's repeating tile when it was made ahead, else a
** tile rendered for the group's box within the band (freed after the
** group). Its commands carry no paint of their own: the group tile stands
** in for the brush, and each command is drawn by the main list's executor
** (or its group form where the rules differ). State commands inside a group
** outlive it, as they do in the main list.
*/
#include "bandint.h"
#include "bandplaylog.h"
#include "image.h"

namespace {

/* Words read by the reader since `before`. */
uint64_t ReadSince(uint64_t before) { return bandPlayer.reader.wordsRead - before; }

/* One run box of the group's DL_IMAGE_RUNS: the run's paint as S, the
** group tile as P (by word, as every group painter takes it). */
void PaintRunBox(uint32_t word) {
    BandPlayer &pl = bandPlayer;
    const uint32_t paintId = dl_Operand(word);
    const uint32_t c0 = dl_ReadWord(&pl.reader), c1 = dl_ReadWord(&pl.reader);
    if (pl.reader.ended) return;
    if (static_cast<int64_t>(paintId) != pl.lastRunPaintId) {
        pl.lastRunPaintId = paintId;
        pl.lastRunSlot = nullptr;
        /* no tile reference stands inside a group: the pointer form paints ink */
        if (paintId == DL_PAINT_WHITE) bandRunBrush.kind = BRUSH_WHITE;
        else if (paintId == DL_PAINT_BLACK || paintId == DL_PAINT_PTR) bandRunBrush.kind = BRUSH_INK;
        else band_SelectRunBrush(pl.tiles, paintId, nullptr);
    }
    const int64_t a = band_Max(2 * static_cast<int64_t>(dl_PointX(c0)), pl.leftLimit);
    const int64_t b = band_Min(2 * (static_cast<int64_t>(dl_PointX(c1)) + 1) - 1, pl.rightLimit - 1);
    const int64_t top = band_Max(dl_PointY(c0), pl.firstRow), bottom = band_Min(dl_PointY(c1), pl.lastRow);
    if (a > b || top > bottom) return;
    const BandBrush &run = bandRunBrush;
    const int64_t words = (b >> 5) - (a >> 5) + 1;
    const int64_t runRows = run.rows > 0 ? run.rows : 1;
    uint32_t runSourceRow[BAND_MAX_WORDS + 2]; /* S: a word repeated over the span's words */
    for (int64_t y = top; y <= bottom; y++) {
        uint32_t *dst = pl.bitmap + static_cast<size_t>(y - pl.firstRow) * pl.words + (a >> 5);
        const uint32_t *tileRow = band_BrushRow(&bandBrush, static_cast<int32_t>(y));
        if (run.kind == BRUSH_TILE) {
            const int64_t r = xl_FloorMod(y + pl.sourcePhaseY, runRows);
            const uint32_t s = run.rowData[static_cast<size_t>(r) * run.wordsPerRow];
            for (int64_t k = 0; k < words; k++) runSourceRow[k] = s;
            band_RopSpanRowGroup(dst, static_cast<int32_t>(a), static_cast<int32_t>(b), runSourceRow, tileRow,
                                 bandBrush.wordsPerRow);
        } else {
            band_RopSpanConstGroup(dst, static_cast<int32_t>(a), static_cast<int32_t>(b),
                                   run.kind == BRUSH_INK ? -1 : 0, tileRow, bandBrush.wordsPerRow);
        }
    }
}

}  // namespace

void band_PlayTileRunGroup(uint32_t) {
    BandPlayer &pl = bandPlayer;
    pl.lastRunPaintId = -1;
    const uint64_t runs = dl_ReadWord64(&pl.reader);
    for (uint64_t i = 0; i < runs && !pl.reader.ended; i++) {
        const uint32_t sub = dl_ReadWord(&pl.reader);
        if (pl.reader.ended) break;
        if (dl_Code(sub) == DL_BOX) PaintRunBox(sub);
        else band_PaintGroupTraps(sub);
    }
}

int band_PlayTileGroup(const void *object, int32_t x0, int32_t top, int32_t x1, int32_t bottom, uint32_t wordCount,
                       const ClipBoxChunk *, const TileChunk *) {
    BandPlayer &pl = bandPlayer;
    RealizedPattern *pattern = static_cast<RealizedPattern *>(const_cast<void *>(object));
    if (pattern == nullptr) return dl_SkipGroupContent(&pl.reader, wordCount), 1;

    BandGroupTile &g = bandGroupTile;
    uint32_t *rendered = nullptr;
    if (pattern->tileReady && pattern->tile != nullptr) {
        g.rows = pattern->tile;
        g.rowCount = pattern->tileHeight;
        g.wordsPerRow = 2 * pattern->tileWidth / 32;
        g.repeats = 1;
        g.topLine = 0;
        g.leftWord = 0;
    } else {
        /* the group's box in whole band words, within the band's columns */
        const int64_t firstPixel = xl_FloorDiv(band_Max(2 * static_cast<int64_t>(x0), pl.leftLimit), 32) * 16;
        const int64_t lastPixel = xl_FloorDiv(band_Min(2 * static_cast<int64_t>(x1) + 1, pl.rightLimit - 1), 32) * 16 + 15;
        const int32_t left = static_cast<int32_t>(band_Max(firstPixel, xl_FloorDiv(pl.leftLimit, 2)));
        const int32_t right = static_cast<int32_t>(band_Min(lastPixel, xl_FloorDiv(pl.rightLimit - 1, 2)));
        if (left > right || top > bottom) {
            dl_SkipGroupContent(&pl.reader, wordCount);
            band_PlayCountDown(pattern);
            return 1;
        }
        /* the tile is rendered from the pattern's page state: on the renderer's thread */
        band_PlayRefuse();
        patternTile.left = left;
        patternTile.right = right;
        patternTile.top = top;
        patternTile.bottom = bottom;
        if (!pat_RenderTile(pattern)) {
            band_PlayCountDown(pattern);
            return 0;
        }
        rendered = patternTile.rows;
        patternTile.rows = nullptr;
        g.rows = rendered;
        g.rowCount = patternTile.rowCount;
        g.wordsPerRow = patternTile.wordsPerRow;
        g.repeats = 0;
        g.topLine = static_cast<int16_t>(top);
        g.leftWord = patternTile.leftWord;
    }
    g.boxLeft = static_cast<uint16_t>(x0);
    g.boxRight = static_cast<uint16_t>(x1);
    g.boxTop = static_cast<uint16_t>(top);
    g.boxBottom = static_cast<uint16_t>(bottom);
    bandBrush.kind = BRUSH_GROUP;
    bandBrush.form = HALFTONE_FORM_WORD;
    bandBrush.rowData = g.rows;
    bandBrush.rows = g.rowCount > 0 ? g.rowCount : 1;
    bandBrush.wordsPerRow = g.wordsPerRow > 0 ? g.wordsPerRow : 1;
    bandBrush.width = 32 * bandBrush.wordsPerRow;
    bandBrush.appended = 0;

    int64_t left = wordCount;
    while (left > 0 && !pl.reader.ended) {
        const uint32_t word = dl_ReadWord(&pl.reader);
        if (pl.reader.ended) break;
        left--;
        const uint32_t code = dl_Code(word);
        const uint64_t before = pl.reader.wordsRead;
        switch (code) {
        case DL_IMAGE_RUNS:
            band_PlayTileRunGroup(word); /* its runs lie outside the group's count */
            continue;
        case DL_SET_ROP:
            band_SetRop(word & 0xFF);
            continue;
        case DL_PHASE_ALT:
        case DL_SET_PHASE:
            bandPhaseX = dl_PhaseX(word);
            pl.phaseY = dl_PhaseY(word);
            continue;
        case DL_GLYPH:
        case DL_PEN_DOT:
        case DL_TRAPEZOID:
        case DL_TRIANGLE:
        case DL_GLYPH_TRAPS:
        case DL_PEN_DOT_TRAPS:
        case DL_BOX:
        case DL_RECT:
        case DL_TRAPS:
        case DL_RASTER:
        case DL_RASTER_TRAPS:
            band_PlayPainting(word, 1);
            break;
        default:
            /* no painter: the rest of the group cannot be read in step */
            dl_SkipWords(&pl.reader, static_cast<uint64_t>(left));
            left = 0;
            continue;
        }
        left -= static_cast<int64_t>(ReadSince(before));
    }

    pl.lastPaintId = -1;
    pl.lastPaintSlot = nullptr;
    bandBrush.kind = BRUSH_INK;
    bandBrush.rowData = nullptr;
    if (rendered != nullptr) mem_Free(rendered);
    band_PlayCountDown(pattern);
    return 1;
}

/* ------------------------------------------------------------------------
** What the recording side keeps of the pattern object
*/
int32_t scm_PatternTileReady(const RealizedPattern *pattern) { return pattern != nullptr && pattern->tileReady; }

void scm_NotePatternBands(RealizedPattern *pattern, int32_t firstBand, int32_t lastBand, int32_t widen) {
    if (pattern == nullptr || firstBand > lastBand) return;
    if (!widen || pattern->lastBand < pattern->firstBand) {
        pattern->firstBand = static_cast<int16_t>(firstBand);
        pattern->lastBand = static_cast<int16_t>(lastBand);
    } else {
        if (firstBand < pattern->firstBand) pattern->firstBand = static_cast<int16_t>(firstBand);
        if (lastBand > pattern->lastBand) pattern->lastBand = static_cast<int16_t>(lastBand);
    }
    pattern->useCount = static_cast<int16_t>(pattern->lastBand - pattern->firstBand + 1);
}
