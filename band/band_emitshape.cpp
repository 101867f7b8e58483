/*
** band_emitshape.cpp: the emitters of parallelograms (DL_TRAPEZOID) and
** triangles (DL_TRIANGLE), whose geometry the band player works out line by
** line.
**
** Both are tested against the clip box first: an object wholly outside it
** writes nothing, one wholly inside carries DL_CLIP_NONE, any other the id
** of the clip box in the page's registry, and its band range is cut to the
** clip box's rows. The corner sums and the area terms of the cost are
** worked in 64 bits, so that coordinates near the 16.16 limits do not wrap.
*/
#include "bandint.h"

namespace {

int64_t AbsOf(int64_t v) { return v < 0 ? -v : v; }

/* The band-cost term of an area shape: 6 for a small one, else its painted
** words per band. */
int64_t AreaTerm(int64_t r, int64_t area, int64_t height) {
    if (height <= 0 || area <= 0) return 6;
    int64_t s = r * area / height;
    return s < 6144 ? 6 : s / 1024;
}

}  // namespace

int scm_EmitTrapezoid(Fixed x, Fixed y, Fixed ux, Fixed uy, Fixed vx, Fixed vy) {
    if (vy == 0 || vy < 0 || uy < 0) return 0;
    const int64_t px = x, py = y;
    const int64_t yb = py + uy + vy;
    const int64_t cx[4] = {px, px + ux, px + vx, px + ux + vx};
    int64_t minX = cx[0], maxX = cx[0];
    for (int64_t v : cx) {
        minX = band_Min(minX, v);
        maxX = band_Max(maxX, v);
    }
    const FixedRect c = clipBox;
    if (py > c.bottom || yb < c.top || minX > c.right || maxX < c.left) return 0;

    uint32_t words[12];
    uint32_t n = 1;
    words[0] = dl_PaintClipWord(DL_TRAPEZOID, curPaintId, 0);
    n += scm_PaintPointerWords(words + n, 0);
    int64_t firstRow, lastRow;
    if (minX >= c.left && py >= c.top && maxX <= c.right && yb <= c.bottom) {
        words[0] |= DL_CLIP_NONE;
        firstRow = py >> 16;
        lastRow = yb >> 16;
    } else {
        firstRow = band_Max(py, c.top) >> 16;
        lastRow = band_Min(yb, c.bottom) >> 16;
        if (!scm_ClipIdWords(&words[0], words, &n)) return 0;
    }
    const uint32_t id = dl_LowField(words[0]);
    const Fixed operands[6] = {x, y, ux, uy, vx, vy};
    for (Fixed v : operands) words[n++] = static_cast<uint32_t>(v);

    uint32_t firstBand, lastBand;
    if (!scm_RowBands(firstRow, lastRow, &firstBand, &lastBand)) return 0;
    const int64_t area = AbsOf(static_cast<int64_t>(xl_FixMulWide(ux, vy)) - xl_FixMulWide(vx, uy)) >> 16;
    const int64_t height = (static_cast<int64_t>(uy) + vy) >> 16;
    const bool small = static_cast<int64_t>(uy) + vy < 0x10000;
    int written = 0;
    for (uint32_t b = firstBand; b <= lastBand; b++) {
        int32_t state = scm_OpenBandCommand(b, 0, nullptr);
        if (state == BAND_REFUSED) return 0;
        if (state == BAND_SKIP) continue;
        if (!scm_PutBandCommand(b, words, n)) return 0;
        written = 1;
        if (patternRecording && !scm_PatternTileReady(curPatternObject)) continue;
        const int64_t r = scm_RowsInBand(b, firstRow, lastRow);
        scm_AddCost(b, (small ? 6 : AreaTerm(r, area, height)) + r / 5);
    }
    scm_MemoryRule();
    return written ? static_cast<int>(id) : 0;
}

int scm_EmitTriangle(Fixed x0, Fixed y0, Fixed x1, Fixed y1, Fixed x2, Fixed y2) {
    /* orientation: on which side of the edge from the top to the third
    ** vertex the second lies */
    int64_t g;
    if (y1 < y2) {
        const int64_t cut = static_cast<int64_t>(x0) +
                            xl_FixMulWide(static_cast<int64_t>(y1) - y0, xl_FixDivWide(static_cast<int64_t>(x2) - x0,
                                                                                   static_cast<int64_t>(y2) - y0));
        g = xl_FixMulWide(static_cast<int64_t>(x1) - cut, static_cast<int64_t>(y2) - y0);
    } else {
        const int64_t cut = static_cast<int64_t>(x0) +
                            xl_FixMulWide(static_cast<int64_t>(y2) - y0, xl_FixDivWide(static_cast<int64_t>(x1) - x0,
                                                                                   static_cast<int64_t>(y1) - y0));
        g = xl_FixMulWide(cut - x2, static_cast<int64_t>(y1) - y0);
    }
    Fixed ax = x1, ay = y1, bx = x2, by = y2;
    if (g < 0) {
        ax = x2;
        ay = y2;
        bx = x1;
        by = y1;
    }
    const int64_t bottom = band_Max(y1, y2);
    const int64_t minX = band_Min(x0, band_Min(x1, x2)), maxX = band_Max(x0, band_Max(x1, x2));
    const FixedRect c = clipBox;
    if (bottom < c.top || y0 > c.bottom || minX > c.right || maxX < c.left) return 1;

    uint32_t words[10];
    uint32_t n = 1;
    words[0] = dl_PaintClipWord(DL_TRIANGLE, curPaintId, 0);
    n += scm_PaintPointerWords(words + n, 0);
    int64_t rangeBottom = bottom;
    if (minX >= c.left && y0 >= c.top && maxX <= c.right && bottom <= c.bottom) {
        words[0] |= DL_CLIP_NONE;
    } else {
        rangeBottom = band_Min(bottom, c.bottom);
        if (!scm_ClipIdWords(&words[0], words, &n)) return 0;
    }
    int64_t firstRow = band_Max(y0, c.top) >> 16, lastRow = rangeBottom >> 16;
    const int32_t topRow = y0 >> 16;
    if (static_cast<int64_t>(y1) - y0 < 0x10000 && static_cast<int64_t>(y2) - y0 < 0x10000) {
        /* a flat triangle: all three on the top vertex's row, in its band */
        ay = by = y0;
        firstRow = lastRow = topRow;
    }
    words[n++] = dl_PackPoint(x0 >> 16, topRow);
    words[n++] = dl_PackPoint(ax >> 16, ay >> 16);
    words[n++] = dl_PackPoint(bx >> 16, by >> 16);

    uint32_t firstBand, lastBand;
    if (!scm_RowBands(firstRow, lastRow, &firstBand, &lastBand)) return 1;
    const int64_t area = AbsOf(g) >> 17;
    const int64_t height = ((bottom - y0) >> 16) + 1;
    for (uint32_t b = firstBand; b <= lastBand; b++) {
        int32_t state = scm_OpenBandCommand(b, 0, nullptr);
        if (state == BAND_REFUSED) return 0;
        if (state == BAND_SKIP) continue;
        if (!scm_PutBandCommand(b, words, n)) return 0;
        if (patternRecording && !scm_PatternTileReady(curPatternObject)) continue;
        const int64_t r = scm_RowsInBand(b, firstRow, lastRow);
        const int64_t s = r * area / height;
        scm_AddCost(b, (s < 6144 ? 6 : s / 1024) + r / 5);
    }
    return 1;
}
