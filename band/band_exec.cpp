/*
** band_exec.cpp: the mask and area executors of the band player: glyphs and
** pen dots, whole or cut by clip trapezoids, boxes, one-pixel-wide segments
** and runs of 16.16 trapezoid records.
**
** Each reads its operands through the player's reader, turns its geometry
** into spans of band positions (pixel x covers positions 2x and 2x + 1),
** limits them to the band, and paints them with the current brush: masks
** through the shifted-source primitives from a widened row, areas through
** the ink-source primitives. The brush's tile row follows the line.
*/
#include <climits>
#include <cstring>

#include "bandint.h"
#include "bandplaylog.h"
#include "font.h"
#include "path.h"

namespace {

/* The band positions a..b limited to the band row. */
bool LimitSpan(int64_t &a, int64_t &b) {
    const BandPlayer &pl = bandPlayer;
    if (a < pl.leftLimit) a = pl.leftLimit;
    if (b > pl.rightLimit - 1) b = pl.rightLimit - 1;
    return a <= b;
}

/* The brush's tile row for the first painted line, advanced per line (a
** group's tile by the line itself). */
struct BrushRows {
    const BandBrush *brush;
    int32_t index;
    int32_t line;
    void start(const BandBrush *b, int32_t y) {
        brush = b;
        line = y;
        // The index is looked up once here and then stepped by next(), so start() must be given
        // the first line that is walked.
        index = b->kind == BRUSH_TILE ? band_BrushRowIndex(b, y) : 0;
    }
    // Null for a brush that is neither tile nor group.
    const uint32_t *row() const {
        if (brush->kind == BRUSH_GROUP) return band_BrushRow(brush, line);
        return brush->kind == BRUSH_TILE ? brush->rowData + static_cast<size_t>(index) * brush->wordsPerRow : nullptr;
    }
    // Must be called once for every line walked, painted or not, or the tile falls out of step
    // with the page. With 8 rows, index 7 steps to 8 and wraps to 0.
    void next() {
        line++;
        if (brush->kind == BRUSH_TILE && ++index >= brush->rows) index = 0;
    }
};

void AreaSpan(const BrushRows &rows, int64_t line, int64_t a, int64_t b) {
    if (!LimitSpan(a, b)) return;
    band_FillBrushSpan(&bandBrush, static_cast<int32_t>(line - bandPlayer.firstRow), static_cast<int32_t>(a),
                       static_cast<int32_t>(b), rows.row());
}

/* A record's spans gathered to be painted in one call, in the order they
** come. */
struct SpanBatch {
    static constexpr uint32_t SIZE = 256;
    BrushSpan spans[SIZE];
    uint32_t count = 0;
    void add(const BrushRows &rows, int64_t line, int64_t a, int64_t b) {
        if (!LimitSpan(a, b)) return;
        const BandPlayer &pl = bandPlayer;
        const int32_t row = static_cast<int32_t>(line - pl.firstRow), ia = static_cast<int32_t>(a);
        spans[count++] = BrushSpan{pl.bitmap + static_cast<size_t>(row) * pl.words + (ia >> 5), ia,
                                   static_cast<int32_t>(b), rows.row()};
        if (count == SIZE) flush();
    }
    void flush() {
        band_PaintBrushSpans(&bandBrush, spans, count);
        count = 0;
    }
};

/* Widens words first..last of one mask row into the thread's wide-row
** buffer (after its leading zero word); the other words of the widened row
** are left as they were, so a caller reads only those of the columns it
** limited the row to. */
const uint32_t *WidenRow(const uint32_t *row, uint32_t words, uint32_t first, uint32_t last) {
    if (words > (BAND_WIDE_ROW_WORDS - 2) / 2) words = (BAND_WIDE_ROW_WORDS - 2) / 2;
    if (last >= words) last = words - 1;
    uint32_t *wide = band_WideRowBuffer();
    wide[0] = 0;
    if (first <= last) band_ExpandMaskRows(1, (last - first + 1) * 32, row + first, wide + 1 + 2 * first, 2);
    wide[1 + 2 * words] = 0;
    return wide + 1;
}

/* The mask words a mask at pixel maskX needs for band positions lo..hi,
** with a widened word of room either side for the shifted reads. */
struct MaskWords {
    uint32_t first = 0, last = 0;
    void limit(int64_t maskX, int64_t lo, int64_t hi, uint32_t words) {
        int64_t base = xl_FloorDiv(2 * maskX, 32);
        int64_t wideLo = xl_FloorDiv(lo, 32) - base - 2, wideHi = xl_FloorDiv(hi, 32) - base + 2;
        if (wideLo < 0) wideLo = 0;
        if (wideHi > 2 * static_cast<int64_t>(words) - 1) wideHi = 2 * static_cast<int64_t>(words) - 1;
        first = static_cast<uint32_t>(wideLo / 2);
        last = wideHi < wideLo ? 0 : static_cast<uint32_t>(wideHi / 2);
        if (wideHi < wideLo) first = 1; /* nothing */
    }
};

/* The widened rows of the player's unpacked dot for its rows inside the
** band (top.. top + count - 1), kept while the stamps that follow need the
** same rows and words; null when the dot is not the player's or no memory
** could be had (the caller then widens row by row). */
const uint32_t *WideWindow(const uint32_t *rows, uint32_t words, uint32_t top, uint32_t count, const MaskWords &need) {
    BandPlayer &pl = bandPlayer;
    if (rows != pl.maskRows || count == 0 || need.first > need.last) return nullptr;
    if (pl.wideRows != nullptr && pl.wideTop == top && pl.wideCount == count && pl.wideFirst == need.first &&
        pl.wideLast == need.last)
        return pl.wideRows;
    if (pl.wideRows != nullptr) band_PlayFree(pl.wideRows);
    pl.wideRows = nullptr;
    uint32_t capped = words > (BAND_WIDE_ROW_WORDS - 2) / 2 ? (BAND_WIDE_ROW_WORDS - 2) / 2 : words;
    uint32_t last = need.last >= capped ? capped - 1 : need.last;
    if (need.first > last) return nullptr;
    uint32_t stride = 2 * capped + 2;
    uint64_t bytes = static_cast<uint64_t>(count) * stride * 4;
    if (bytes > MEM_MAX_REQUEST) return nullptr;
    uint32_t *wide = static_cast<uint32_t *>(band_PlayAlloc(static_cast<uint32_t>(bytes)));
    if (wide == nullptr) return nullptr;
    std::memset(wide, 0, static_cast<size_t>(bytes));
    for (uint32_t r = 0; r < count; r++)
        band_ExpandMaskRows(1, (last - need.first + 1) * 32, rows + static_cast<size_t>(top + r) * words + need.first,
                            wide + static_cast<size_t>(r) * stride + 1 + 2 * need.first, 2);
    pl.wideRows = wide;
    pl.wideTop = top;
    pl.wideCount = count;
    pl.wideFirst = need.first;
    pl.wideLast = need.last;
    pl.wideStride = stride;
    return wide;
}

/* The window of a dot placed at line maskY: its rows inside the band. */
const uint32_t *BandWindow(const uint32_t *rows, uint32_t words, int32_t height, int64_t maskY,
                           const MaskWords &need) {
    const BandPlayer &pl = bandPlayer;
    int64_t r0 = band_Max(pl.firstRow - maskY, 0), r1 = band_Min(pl.lastRow - maskY, height - 1);
    if (r0 > r1) return nullptr;
    return WideWindow(rows, words, static_cast<uint32_t>(r0), static_cast<uint32_t>(r1 - r0 + 1), need);
}

/* Mask row r widened: from the window when there is one, else into the wide-row buffer. */
const uint32_t *WideRow(const uint32_t *window, const uint32_t *rows, uint32_t words, int64_t r,
                        const MaskWords &need) {
    const BandPlayer &pl = bandPlayer;
    if (window != nullptr) return window + static_cast<size_t>(r - pl.wideTop) * pl.wideStride + 1;
    return WidenRow(rows + static_cast<size_t>(r) * words, words, need.first, need.last);
}

/* Paints positions a..b of a line from a widened mask row placed at pixel maskX. */
void MaskSpan(const BrushRows &rows, int64_t line, int64_t a, int64_t b, int64_t maskX, const uint32_t *wide,
              uint32_t wideWords) {
    const BandPlayer &pl = bandPlayer;
    int64_t origin = 2 * maskX;
    int64_t maskEnd = origin + 32 * static_cast<int64_t>(wideWords) - 1;
    if (a < origin) a = origin;
    if (b > maskEnd) b = maskEnd;
    if (!LimitSpan(a, b)) return;
    int32_t s = static_cast<int32_t>(xl_FloorMod(origin, 32));
    int64_t firstSource = xl_FloorDiv(a, 32) - xl_FloorDiv(origin, 32);
    const uint32_t *src = wide + firstSource;
    int32_t withPrevious = (a & 31) < s;
    int32_t noLast = (b & 31) < s;
    uint32_t *dst = pl.bitmap + static_cast<size_t>(line - pl.firstRow) * pl.words + (a >> 5);
    int32_t ia = static_cast<int32_t>(a), ib = static_cast<int32_t>(b);
    const BandBrush &brush = bandBrush;
    if (brush.kind == BRUSH_GROUP)
        band_RopSpanShiftedGroup(dst, ia, ib, s, src, rows.row(), noLast, withPrevious, brush.wordsPerRow);
    else if (brush.kind != BRUSH_TILE) band_RopSpanShifted(dst, ia, ib, s, src, noLast, withPrevious);
    else if (brush.form == HALFTONE_FORM_WORD)
        band_RopSpanShiftedTile(dst, ia, ib, s, src, rows.row(), noLast, withPrevious, brush.wordsPerRow);
    else band_RopSpanShiftedTileBits(dst, ia, ib, s, src, rows.row(), noLast, withPrevious, brush.width);
}

/* A mask record: its size and rows (a run-coded pen dot's rows are the
** player's unpacked copy, kept from stamp to stamp while the record stays
** the same and held busy until release). */
struct Mask {
    int32_t width = 0, height = 0;
    const uint32_t *rows = nullptr;
    bool cached = false;
    uint32_t words() const { return (static_cast<uint32_t>(width) + 31) / 32; }
    // Clearing the flag makes a second call harmless, so the explicit release at the end of a
    // player and the destructor can both run.
    void release() {
        if (cached) bandPlayer.maskBusy = 0;
        cached = false;
    }
    ~Mask() { release(); }
};

/* The unpacked rows of a run-coded dot: the player's copy when it holds this
** record, else a fresh unpacking that replaces it (null when refused). */
const uint32_t *UnpackedDot(const PenDot *dot) {
    BandPlayer &pl = bandPlayer;
    if (pl.maskRows != nullptr && pl.maskRecord == dot && pl.maskBytes == dot->maskBytes) return pl.maskRows;
    band_DropMaskCache();
    uint32_t *rows = scm_UnpackBitmapRecord(dot);
    if (rows == nullptr) return nullptr;
    pl.maskRecord = dot;
    pl.maskRows = rows;
    pl.maskBytes = dot->maskBytes;
    return rows;
}

bool OpenMask(uint32_t code, const void *record, Mask &mask) {
    if (record == nullptr) return false;
    if (code == DL_GLYPH || code == DL_GLYPH_TRAPS) {
        const GlyphRecord *glyph = static_cast<const GlyphRecord *>(record);
        mask.width = glyph->width;
        mask.height = glyph->height;
        mask.rows = glyph->rows();
        return true;
    }
    const PenDot *dot = static_cast<const PenDot *>(record);
    mask.width = dot->width;
    mask.height = dot->height;
    if (dot->runCoded) {
        mask.rows = UnpackedDot(dot);
        if (mask.rows == nullptr) return false;
        mask.cached = true;
        bandPlayer.maskBusy = 1;
    } else {
        mask.rows = dot->mask();
    }
    return true;
}

} // namespace

void band_DropMaskCache(void) {
    BandPlayer &pl = bandPlayer;
    if (pl.maskBusy) return;
    if (pl.wideRows != nullptr) band_PlayFree(pl.wideRows);
    pl.wideRows = nullptr;
    if (pl.maskRows != nullptr) band_PlayFree(pl.maskRows);
    pl.maskRows = nullptr;
    pl.maskRecord = nullptr;
    pl.maskBytes = 0;
}

namespace {

/* Nearest pixel of a 16.16 value. */
int64_t NearPixel(int64_t v) { return xl_FloorDiv(v + 0x8000, 0x10000); }

} // namespace

/* ------------------------------------------------------------------------
** Bitmaps
*/
void band_PlayBitmap(uint32_t word) {
    BandPlayer &pl = bandPlayer;
    uint32_t position = dl_ReadWord(&pl.reader);
    const void *record = dl_ReadPointer(&pl.reader);
    if (pl.reader.ended) return;
    Mask mask;
    if (!OpenMask(dl_Code(word), record, mask)) return;
    int64_t x = dl_PointX(position), y = dl_PointY(position);
    int64_t x0 = 2 * x, x1 = 2 * (x + mask.width) - 1;
    int64_t y0 = y, y1 = y + mask.height - 1;
    if (dl_LowField(word) != DL_CLIP_NONE) {
        if (x0 < pl.clipLeft) x0 = pl.clipLeft;
        if (x1 > pl.clipRight) x1 = pl.clipRight;
        if (y0 < pl.clipTop) y0 = pl.clipTop;
        if (y1 > pl.clipBottom) y1 = pl.clipBottom;
    }
    if (y0 < pl.firstRow) y0 = pl.firstRow;
    if (y1 > pl.lastRow) y1 = pl.lastRow;
    if (mask.width > 0 && y0 <= y1 && LimitSpan(x0, x1)) {
        BrushRows rows;
        rows.start(&bandBrush, static_cast<int32_t>(y0));
        uint32_t words = mask.words();
        MaskWords need;
        need.limit(x, x0, x1, words);
        const uint32_t *window = mask.cached ? BandWindow(mask.rows, words, mask.height, y, need) : nullptr;
        for (int64_t line = y0; line <= y1; line++) {
            const uint32_t *wide = WideRow(window, mask.rows, words, line - y, need);
            MaskSpan(rows, line, x0, x1, x, wide, 2 * words);
            rows.next();
        }
    }
    mask.release();
}

void band_PlayBitmapTraps(uint32_t word) {
    BandPlayer &pl = bandPlayer;
    uint32_t count = dl_LowField(word);
    uint32_t position = dl_ReadWord(&pl.reader);
    const void *record = dl_ReadPointer(&pl.reader);
    Mask mask;
    if (pl.reader.ended || !OpenMask(dl_Code(word), record, mask)) {
        dl_SkipWords(&pl.reader, 3ull * count);
        return;
    }
    int64_t mx = dl_PointX(position), my = dl_PointY(position);
    uint32_t words = mask.words();
    MaskWords need;
    need.limit(mx, band_Max(2 * mx, pl.leftLimit), band_Min(2 * (mx + mask.width) - 1, pl.rightLimit - 1), words);
    const uint32_t *window = mask.cached ? BandWindow(mask.rows, words, mask.height, my, need) : nullptr;
    for (uint32_t k = 0; k < count && !pl.reader.ended; k++) {
        uint32_t w0 = dl_ReadWord(&pl.reader), w1 = dl_ReadWord(&pl.reader), w2 = dl_ReadWord(&pl.reader);
        if (pl.reader.ended) break;
        int64_t leftTop = static_cast<int16_t>(w0 & 0xFFFF), rightTop = static_cast<int16_t>(w0 >> 16);
        int64_t leftBottom = static_cast<int16_t>(w1 & 0xFFFF), rightBottom = static_cast<int16_t>(w1 >> 16);
        int64_t top = static_cast<int16_t>(w2 & 0xFFFF), bottom = static_cast<int16_t>(w2 >> 16);
        int64_t left = leftTop << 16, right = rightTop << 16;
        int64_t leftEnd = leftBottom << 16, rightEnd = rightBottom << 16;
        int64_t r = bottom - top;
        int64_t leftStep, rightStep;
        if (r > 2) {
            leftStep = xl_FixDivWideCapped(leftEnd - left, r << 16);
            rightStep = xl_FixDivWideCapped(rightEnd - right, r << 16);
        } else {
            leftStep = leftEnd - (leftEnd + left) / 2;
            rightStep = rightEnd - (rightEnd + right) / 2;
        }
        BrushRows rows;
        rows.start(&bandBrush, static_cast<int32_t>(top));
        for (int64_t line = top; line <= bottom; line++) {
            if (line > top) {
                if (line == bottom) {
                    left = leftEnd;
                    right = rightEnd;
                    if (left < (mx << 16)) left = mx << 16;
                } else {
                    left += leftStep;
                    right += rightStep;
                }
            }
            int64_t maskRow = line - my;
            if (line >= pl.firstRow && line <= pl.lastRow && maskRow >= 0 && maskRow < mask.height) {
                int64_t a = 2 * xl_FloorDiv(left, 0x10000);
                int64_t b = 2 * (xl_FloorDiv(right, 0x10000) + 1) - 1;
                int64_t maskLeft = 2 * mx, maskRight = 2 * (mx + mask.width) - 1;
                if (a < maskLeft) a = maskLeft;
                if (b > maskRight) b = maskRight;
                if (a <= b) {
                    const uint32_t *wide = WideRow(window, mask.rows, words, maskRow, need);
                    MaskSpan(rows, line, a, b, mx, wide, 2 * words);
                }
            }
            rows.next();
        }
    }
    mask.release();
}

/* ------------------------------------------------------------------------
** Areas
*/
void band_PlayBox(uint32_t) {
    BandPlayer &pl = bandPlayer;
    uint32_t c0 = dl_ReadWord(&pl.reader), c1 = dl_ReadWord(&pl.reader);
    if (pl.reader.ended) return;
    int64_t x0 = dl_PointX(c0), y0 = dl_PointY(c0), x1 = dl_PointX(c1), y1 = dl_PointY(c1);
    int64_t a = 2 * x0, b = 2 * x1 - 1;
    int64_t top = y0 > pl.firstRow ? y0 : pl.firstRow;
    int64_t bottom = (y1 - 1) < pl.lastRow ? y1 - 1 : pl.lastRow;
    if (top > bottom || !LimitSpan(a, b)) return;
    BrushRows rows;
    rows.start(&bandBrush, static_cast<int32_t>(top));
    for (int64_t line = top; line <= bottom; line++) {
        AreaSpan(rows, line, a, b);
        rows.next();
    }
}

void band_PlayRect(uint32_t) {
    BandPlayer &pl = bandPlayer;
    uint32_t c0 = dl_ReadWord(&pl.reader), c1 = dl_ReadWord(&pl.reader);
    if (pl.reader.ended) return;
    int64_t x0 = dl_PointX(c0), y0 = dl_PointY(c0), x1 = dl_PointX(c1), y1 = dl_PointY(c1);
    if (y1 < y0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    if (y0 == y1) {
        if (y0 < pl.firstRow || y0 > pl.lastRow) return;
        int64_t lo = x0 < x1 ? x0 : x1, hi = x0 < x1 ? x1 : x0;
        BrushRows rows;
        rows.start(&bandBrush, static_cast<int32_t>(y0));
        AreaSpan(rows, y0, 2 * lo, 2 * (hi + 1) - 1);
        return;
    }
    int64_t slope = x0 == x1 ? 0 : xl_FixDivWideCapped((x1 - x0) << 16, (y1 - y0) << 16);
    int64_t x = x0 << 16, end = x1 << 16;
    int64_t line = y0;
    if (line < pl.firstRow) {
        x += (pl.firstRow - line) * slope;
        line = pl.firstRow;
    }
    int64_t last = y1 < pl.lastRow ? y1 : pl.lastRow;
    if (line > last) return;
    BrushRows rows;
    rows.start(&bandBrush, static_cast<int32_t>(line));
    for (; line <= last; line++) {
        int64_t far = x + slope;
        if (slope >= 0 && far > end) far = end;
        if (slope < 0 && far < end) far = end;
        int64_t lo = slope >= 0 ? x : far, hi = slope >= 0 ? far : x;
        AreaSpan(rows, line, 2 * xl_FloorDiv(lo, 0x10000), 2 * (xl_FloorDiv(hi, 0x10000) + 1) - 1);
        x = far;
        rows.next();
    }
}

/* Trapezoid records; inside a pattern group (`floorRule`) x values are
** taken to whole pixels by floor rather than to the nearest. */
static void PlayTraps(uint32_t word, bool floorRule) {
    BandPlayer &pl = bandPlayer;
    uint32_t count = dl_LowField(word);
    SpanBatch batch;
    for (uint32_t k = 0; k < count; k++) {
        uint32_t w[5];
        for (uint32_t &v : w) v = dl_ReadWord(&pl.reader);
        if (pl.reader.ended) break;
        bool closed = (w[0] & TRAP_CLOSED_RIGHT) != 0;
        int64_t leftTop = static_cast<int64_t>(static_cast<int16_t>(w[0] & 0xFFFF)) * 0x10000 + (w[3] >> 16);
        int64_t rightTop = static_cast<int64_t>((w[0] >> 16) & 0x7FFF) * 0x10000 + (w[3] & 0xFFFF);
        int64_t leftBottom = static_cast<int64_t>(static_cast<int16_t>(w[1] & 0xFFFF)) * 0x10000 + (w[4] >> 16);
        int64_t rightBottom = static_cast<int64_t>(static_cast<int16_t>(w[1] >> 16)) * 0x10000 + (w[4] & 0xFFFF);
        int64_t top = static_cast<int16_t>(w[2] & 0xFFFF), bottom = static_cast<int16_t>(w[2] >> 16);
        int64_t lines = bottom - top + 1 > 1 ? bottom - top + 1 : 1;
        auto leftPixel = [floorRule](int64_t v) { return floorRule ? xl_FloorDiv(v, 0x10000) : NearPixel(v); };
        auto rightPixel = [closed, floorRule](int64_t v) {
            const int64_t p = floorRule ? xl_FloorDiv(v, 0x10000) : NearPixel(v);
            return closed ? p : p - 1;
        };
        /* only the record's lines within the band are walked: line i's ends
        ** are the top ends plus i steps */
        const int64_t first = band_Max(0, pl.firstRow - top), last = band_Min(lines - 1, pl.lastRow - top);
        if (first > last) continue;
        BrushRows rows;
        rows.start(&bandBrush, static_cast<int32_t>(top + first));
        if (leftTop == leftBottom && rightTop == rightBottom) {
            int64_t l = leftPixel(leftTop), r = rightPixel(rightTop);
            if (!closed && !floorRule && NearPixel(rightTop) <= l) continue;
            if (r < l) continue;
            for (int64_t i = first; i <= last; i++) {
                batch.add(rows, top + i, 2 * l, 2 * (r + 1) - 1);
                rows.next();
            }
            continue;
        }
        int64_t leftStep = 0, rightStep = 0;
        if (lines > 1) {
            if (leftBottom != leftTop) leftStep = xl_FixDivWideCapped(leftBottom - leftTop, (bottom - top) << 16);
            if (rightBottom != rightTop) rightStep = xl_FixDivWideCapped(rightBottom - rightTop, (bottom - top) << 16);
        }
        int64_t left = leftTop + first * leftStep, right = rightTop + first * rightStep;
        for (int64_t i = first; i <= last; i++) {
            int64_t l = leftPixel(left), r = rightPixel(right);
            int64_t a = 2 * l, b = 2 * (r + 1) - 1;
            const bool shown = floorRule ? (r >= l && r != -1) : (r >= l && a >= 0 && b <= 65535);
            if (shown) batch.add(rows, top + i, a, b);
            left += leftStep;
            right += rightStep;
            rows.next();
        }
    }
    batch.flush();
}

void band_PlayTraps(uint32_t word) { PlayTraps(word, false); }

void band_PaintGroupTraps(uint32_t word) { PlayTraps(word, true); }
