/*
** band_raster.cpp: the executors of image strips: DL_RASTER pastes a strip
** through the current paint and ROP, DL_RASTER_TRAPS the parts of a strip
** inside the trapezoids of a clip region.
**
** A strip row holds the bits of the band row it lands on, band-word aligned:
** its word k is band word 2x / 32 + k, so a span takes the strip row word
** for its first band word as its source, word for word. A compressed strip
** is unpacked for the command and released after it. While a band is being
** reduced to a stored bitmap the strip's node is freed after its last use,
** since the new bitmap holds its rows; a strip with more than 4000 records
** is named by further commands, so it and the stored bands after it in the
** band are kept.
*/
#include "bandint.h"
#include "bandplaylog.h"

namespace {

/* More records than this in one command: the strip is named again. */
constexpr uint32_t STRIP_SHARED_RECORDS = 4000;

struct StripView {
    const uint32_t *rows;
    uint32_t *unpacked; /* the decoded copy of a compressed strip */
    int64_t x, width, firstLine, rowCount;
    int64_t rowWords, firstWord;
};

bool OpenStrip(const StoredBand *node, StripView &view) {
    view = StripView{};
    if (node == nullptr || node->data == nullptr) return false;
    view.x = node->x;
    view.width = node->wordsPerRow;
    view.firstLine = node->firstLine;
    view.rowCount = node->rows;
    view.rowWords = scm_StoredRowWords(node);
    view.firstWord = (2 * view.x) >> 5;
    if (node->compressedSize != 0) {
        view.unpacked = scm_UnpackStoredRaster(node);
        if (view.unpacked == nullptr) return false;
        view.rows = view.unpacked;
    } else {
        view.rows = reinterpret_cast<const uint32_t *>(node->data);
    }
    return view.rowWords > 0;
}

/* The unpacked copy goes; while the band is reduced, so does the node. */
void CloseStrip(StoredBand *node, StripView &view) {
    if (view.unpacked != nullptr) band_PlayFree(view.unpacked);
    view.unpacked = nullptr;
    if (node != nullptr && bandPlayer.replaying) {
        band_PlayUnlinkNode(node);
        band_PlayFreeNode(node);
    }
}

/* Pixels l..r of page line y from the strip row that lands there, within
** the strip, its row's words and the band row. */
void StripSpan(const StripView &v, int64_t y, int64_t l, int64_t r) {
    const BandPlayer &pl = bandPlayer;
    const int64_t row = y - v.firstLine;
    if (y < pl.firstRow || y > pl.lastRow || row < 0 || row >= v.rowCount) return;
    int64_t a = band_Max(2 * l, 2 * v.x), b = band_Min(2 * r + 1, 2 * (v.x + v.width + 1) - 1);
    b = band_Min(b, (v.firstWord + v.rowWords) * 32 - 1);
    a = band_Max(a, pl.leftLimit);
    b = band_Min(b, static_cast<int64_t>(pl.rightLimit) - 1);
    if (a > b) return;
    const uint32_t *src = v.rows + static_cast<size_t>(row) * v.rowWords + ((a >> 5) - v.firstWord);
    uint32_t *dst = pl.bitmap + static_cast<size_t>(y - pl.firstRow) * pl.words + (a >> 5);
    const int32_t ia = static_cast<int32_t>(a), ib = static_cast<int32_t>(b);
    const BandBrush &brush = bandBrush;
    if (brush.kind == BRUSH_GROUP) {
        band_RopSpanRowGroup(dst, ia, ib, src, band_BrushRow(&brush, static_cast<int32_t>(y)), brush.wordsPerRow);
    } else if (brush.kind != BRUSH_TILE) {
        band_RopSpanRow(dst, ia, ib, src);
    } else if (brush.form == HALFTONE_FORM_WORD) {
        band_RopSpanRowTile(dst, ia, ib, src, band_BrushRow(&brush, static_cast<int32_t>(y)), brush.wordsPerRow);
    } else {
        /* a bit-form tile paints the strip's rectangle through the pattern */
        band_RopSpanInkTileBits(dst, ia, ib, band_BrushRow(&brush, static_cast<int32_t>(y)), brush.width);
    }
}

}  // namespace

void band_PlayRaster(uint32_t) {
    BandPlayer &pl = bandPlayer;
    StoredBand *node = static_cast<StoredBand *>(const_cast<void *>(dl_ReadPointer(&pl.reader)));
    if (pl.reader.ended) return;
    StripView view;
    if (OpenStrip(node, view)) {
        const int64_t from = band_Max(view.firstLine, pl.firstRow);
        const int64_t to = band_Min(view.firstLine + view.rowCount - 1, pl.lastRow);
        for (int64_t y = from; y <= to; y++) StripSpan(view, y, view.x, view.x + view.width);
    }
    CloseStrip(node, view);
}

/* The records of a strip under a clip region; inside a pattern group
** (`group`) without the extra line at ROP 0xCC and without the rule that
** keeps a strip named by many records. */
static void PlayRasterTraps(uint32_t word, bool group) {
    BandPlayer &pl = bandPlayer;
    const uint32_t count = dl_LowField(word);
    StoredBand *node = static_cast<StoredBand *>(const_cast<void *>(dl_ReadPointer(&pl.reader)));
    if (pl.reader.ended) return;
    if (!group && count > STRIP_SHARED_RECORDS) bandPlayer.replaying = 0;
    StripView view;
    if (!OpenStrip(node, view)) {
        dl_SkipWords(&pl.reader, 3ull * count);
        CloseStrip(node, view);
        return;
    }
    const int64_t extraLine = !group && bandRopCode == 0xCC ? xl_ResolutionCode() : 0;
    for (uint32_t k = 0; k < count; k++) {
        const uint32_t w0 = dl_ReadWord(&pl.reader), w1 = dl_ReadWord(&pl.reader), w2 = dl_ReadWord(&pl.reader);
        if (pl.reader.ended) break;
        const int64_t leftTop = static_cast<int16_t>(w0 & 0xFFFF), rightTop = static_cast<int16_t>(w0 >> 16);
        const int64_t leftBottom = static_cast<int16_t>(w1 & 0xFFFF), rightBottom = static_cast<int16_t>(w1 >> 16);
        const int64_t top = static_cast<int16_t>(w2 & 0xFFFF);
        const int64_t bottom = static_cast<int16_t>(w2 >> 16) + extraLine;
        const int64_t from = band_Max(top, pl.firstRow), to = band_Min(bottom, pl.lastRow);
        if (leftTop == leftBottom && rightTop == rightBottom) {
            for (int64_t y = from; y <= to; y++) StripSpan(view, y, leftTop, rightTop);
            continue;
        }
        /* the edges in 16.16 from the top, the last line on the end values */
        const int64_t left0 = leftTop << 16, right0 = rightTop << 16;
        const int64_t left1 = leftBottom << 16, right1 = rightBottom << 16;
        const int64_t r = bottom - top;
        int64_t leftStep, rightStep;
        if (r > 2) {
            leftStep = xl_FixDivWide(left1 - left0, r << 16);
            rightStep = xl_FixDivWide(right1 - right0, r << 16);
        } else {
            leftStep = left1 - (left1 + left0) / 2;
            rightStep = right1 - (right1 + right0) / 2;
        }
        for (int64_t y = from; y <= to; y++) {
            int64_t left = left0 + leftStep * (y - top), right = right0 + rightStep * (y - top);
            if (y == bottom && y > top) {
                left = band_Max(left1, view.x << 16);
                right = right1;
            }
            StripSpan(view, y, xl_FloorDiv(left, 0x10000), xl_FloorDiv(right, 0x10000));
        }
    }
    CloseStrip(node, view);
}

void band_PlayRasterTraps(uint32_t word) { PlayRasterTraps(word, false); }

void band_PaintGroupRasterTraps(uint32_t word) { PlayRasterTraps(word, true); }
