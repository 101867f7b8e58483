/*
** band_emitbitmap.cpp: the bitmap emitter: glyphs and pen dots.
**
** Under a clip box a bitmap is one DL_GLYPH or DL_PEN_DOT per band it
** crosses, naming its record and its own top-left pixel; the band player
** cuts it to the clip window. Under clip rectangles the bitmap's pieces
** inside each rectangle, and under a clip region its pieces inside the
** region's trapezoids, go to the run emitter as the records of a
** DL_GLYPH_TRAPS or DL_PEN_DOT_TRAPS. The bitmap's corners are its top-left
** and bottom-right pixels (both included); the pieces are worked in whole
** pixels on the same terms, so that no row or column of a piece is lost.
*/
#include <utility>

#include "bandint.h"
#include "font.h"
#include "path.h"

namespace {

struct BitmapSize {
    int64_t width, height;
    int64_t extra;    /* the cost of a run-coded pen dot's mask */
};

BitmapSize SizeOf(const void *record, bool glyph) {
    if (glyph) {
        const GlyphRecord *g = static_cast<const GlyphRecord *>(record);
        return BitmapSize{g->width, g->height, 0};
    }
    const PenDot *dot = static_cast<const PenDot *>(record);
    BitmapSize size{dot->width, dot->height, 0};
    if (dot->runCoded)
        size.extra = ((size.width + 31) & ~int64_t{31}) * size.height / 256 + size.height / 4 + size.width / 4;
    return size;
}

void CloseAllRuns(void) { vec_CloseBandRuns(0, DL_BAND_COUNT - 1); }

/* A clip rectangle in the whole pixels whose centres it holds. */
void RectPixels(const FixedRect &rect, int64_t *l, int64_t *t, int64_t *r, int64_t *b) {
    *l = xl_FloorDiv(static_cast<int64_t>(rect.left) + 0x8000, 0x10000);
    *t = xl_FloorDiv(static_cast<int64_t>(rect.top) + 0x8000, 0x10000);
    *r = xl_FloorDiv(static_cast<int64_t>(rect.right) - 0x8000, 0x10000);
    *b = xl_FloorDiv(static_cast<int64_t>(rect.bottom) - 0x8000, 0x10000);
}

/* The pieces of the bitmap inside each clip rectangle, as rectangle runs. */
int EmitUnderRects(Fixed x0, Fixed y0, Fixed x1, Fixed y1) {
    const int64_t c0 = x0 >> 16, c1 = x1 >> 16, r0 = y0 >> 16, r1 = y1 >> 16;
    /* the run emitter takes whole rows below the top row unless the pieces
    ** are placed row by row already (a glyph being placed) */
    const bool aligned = !glyphPlacing && !quadFillActive;
    const uint32_t rects = clipRectCount < CLIP_RECTS_MAX ? clipRectCount : CLIP_RECTS_MAX;
    for (uint32_t i = 0; i < rects; i++) {
        int64_t l, t, r, b;
        RectPixels(clipRects[i], &l, &t, &r, &b);
        l = band_Max(l, c0);
        t = band_Max(t, r0);
        r = band_Min(r, c1);
        b = band_Min(b, r1);
        if (r < l || b < t) continue;
        const Fixed left = xl_Saturate32(l * 0x10000), right = xl_Saturate32(r * 0x10000);
        Trapezoid piece{left, right, left, right, 0, 0, left, right};
        const int32_t top = xl_Saturate32(t * 0x10000);
        const int32_t bottom = xl_Saturate32(b * 0x10000 + (aligned ? 0x10000 : 0));
        if (!scm_EmitRun(&piece, top, bottom)) return 0;
    }
    return 1;
}

/* The edge after the pixel that holds v. */
Fixed AfterPixel(Fixed v) { return xl_Saturate32((static_cast<int64_t>(v) >> 16 << 16) + 0x10000); }

/* A piece of a region trapezoid inside the bitmap's box, in the fill's
** terms (a pixel is inside when its centre is), handed to the run emitter
** in the terms of bitmap pieces (both edges' whole pixels included). */
int EmitRegionPiece(int32_t yTop, int32_t yBottom, Trapezoid *t) {
    Trapezoid piece = *t;
    const auto shift = [](Fixed v, int32_t d) { return xl_Saturate32(static_cast<int64_t>(v) + d); };
    piece.xLeftTop = shift(piece.xLeftTop, 0x8000);
    piece.xLeftBottom = shift(piece.xLeftBottom, 0x8000);
    piece.xRightTop = shift(piece.xRightTop, -0x8000);
    piece.xRightBottom = shift(piece.xRightBottom, -0x8000);
    piece.boundLeft = shift(piece.boundLeft, 0x8000);
    piece.boundRight = shift(piece.boundRight, -0x8000);
    /* Unless it aligns rows, the run emitter takes the rows from the top's
    ** to the bottom's, each at the x's of the top: give it the rows whose
    ** centres the piece holds, with the x's there. */
    if (glyphPlacing || quadFillActive) {
        const int64_t first = xl_FloorDiv(static_cast<int64_t>(yTop) + 0x7FFF, 0x10000);
        const int64_t last = xl_FloorDiv(static_cast<int64_t>(yBottom) + 0x7FFF, 0x10000) - 1;
        if (last < first) return 1;
        const double h = static_cast<double>(yBottom) - yTop;
        auto at = [&](Fixed a, Fixed z, int64_t row) {
            const double y = static_cast<double>(row) * 65536.0 + 32768.0;
            return xl_Saturate32(static_cast<int64_t>(h > 0 ? a + (static_cast<double>(z) - a) * (y - yTop) / h : a));
        };
        Trapezoid rows = piece;
        rows.xLeftTop = at(piece.xLeftTop, piece.xLeftBottom, first);
        rows.xRightTop = at(piece.xRightTop, piece.xRightBottom, first);
        rows.xLeftBottom = at(piece.xLeftTop, piece.xLeftBottom, last);
        rows.xRightBottom = at(piece.xRightTop, piece.xRightBottom, last);
        return scm_EmitRun(&rows, xl_Saturate32(first * 0x10000), xl_Saturate32(last * 0x10000));
    }
    return scm_EmitRun(&piece, yTop, yBottom);
}

}  // namespace

/* A glyph's band byte names the last band whose list names the glyph: the
** band whose rendering may free it. It only rises. */
void scm_RaiseGlyphBand(const void *record, uint32_t band) {
    if (record == nullptr) return;
    GlyphRecord *g = static_cast<GlyphRecord *>(const_cast<void *>(record));
    const uint32_t b = band < DL_BAND_COUNT ? band : DL_BAND_COUNT - 1;
    if (g->bandByte < b) g->bandByte = static_cast<uint8_t>(b);
}

/* The pixels of a bitmap's box inside the region: every region trapezoid
** that meets the box, clipped to it. */
int scm_EmitBitmapToRegion(Fixed x0, Fixed y0, Fixed x1, Fixed y1) {
    const TrapezoidSinkFn outer = trapezoidSink;
    trapezoidSink = EmitRegionPiece;
    const int ok = clip_PaintBoxInRegion(fill_WholePixel(x0), fill_WholePixel(y0), x1, y1);
    trapezoidSink = outer;
    return ok;
}

int scm_EmitBitmap(Fixed x0, Fixed y0, Fixed x1, Fixed y1, const void *record) {
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    if (record == nullptr) return 1;
    const bool glyph = emitMode == EMIT_GLYPH;
    if (patternRecording && emitMode != EMIT_PEN_DOT && !scm_ExtendPatternGroup(x0, y0, x1, y1)) return 0;
    const BitmapSize size = SizeOf(record, glyph);

    if (clipKind != CLIP_KIND_BOX) {
        const int16_t mode = emitMode;
        if (!glyph) emitMode = EMIT_PEN_DOT;
        emitBitmapX = x0;
        emitBitmapY = y0;
        emitBitmapRecord = record;
        CloseAllRuns();
        int ok = clipKind == CLIP_KIND_RECTS ? EmitUnderRects(x0, y0, x1, y1) : scm_EmitBitmapToRegion(x0, y0, AfterPixel(x1), AfterPixel(y1));
        CloseAllRuns();
        emitMode = mode;
        return ok;
    }

    const FixedRect c = clipBox;
    uint32_t words[10];
    uint32_t n = 1;
    words[0] = dl_PaintClipWord(glyph ? DL_GLYPH : DL_PEN_DOT, curPaintId, 0);
    n += scm_PaintPointerWords(words + n, 0);
    int64_t firstRow, lastRow, u, v;
    if (x0 >= c.left && y0 >= c.top && x1 <= c.right && y1 <= c.bottom) {
        words[0] |= DL_CLIP_NONE;
        firstRow = y0 >> 16;
        lastRow = y1 >> 16;
        u = x0 >> 16;
        v = x1 >> 16;
    } else {
        const int64_t right = band_Min(x1, c.right), left = band_Max(x0, c.left);
        if (left > right) return 1;
        const int64_t bottom = band_Min(y1, c.bottom), top = band_Max(y0, c.top);
        if (bottom < top) return 1;
        firstRow = top >> 16;
        lastRow = bottom >> 16;
        u = left >> 16;
        v = right >> 16;
        if (!scm_ClipIdWords(&words[0], words, &n)) return 0;
    }
    words[n++] = dl_PackFixedPoint(x0, y0);
    n += scm_PointerWords(words + n, record);

    uint32_t firstBand, lastBand;
    if (!scm_RowBands(firstRow, lastRow, &firstBand, &lastBand)) return 1;
    if (glyph) scm_RaiseGlyphBand(record, lastBand);
    const bool tileReady = patternRecording && scm_PatternTileReady(curPatternObject);
    const bool tilePaint = curPaintId != DL_PAINT_WHITE && curPaintId != DL_PAINT_BLACK;
    for (uint32_t b = firstBand; b <= lastBand; b++) {
        int32_t state = scm_OpenBandCommand(b, 0, nullptr);
        if (state == BAND_REFUSED) return 0;
        if (state == BAND_SKIP) continue;
        if (!scm_PutBandCommand(b, words, n)) return 0;
        const int64_t r = scm_RowsInBand(b, firstRow, lastRow);
        if (tileReady) {
            scm_AddCost(b, size.extra + ((v & ~int64_t{31}) - (u & ~int64_t{31}) + 64) * r / 1024 + r / 16);
        } else if (!patternRecording && !largePenDot) {
            int64_t e = ((((v + 31) & ~int64_t{31}) - (u & ~int64_t{31}) + 32) * r) / 1024;
            if (tilePaint && e < 11) e = 11;
            else if (e < 4) e = 3;
            scm_AddCost(b, e + r / 9 + size.extra);
        }
    }
    return 1;
}
