/*
** band_triangle.cpp: the DL_TRIANGLE executor: three whole-pixel points, the
** top one first, painted line by line.
**
** The two edges from the top point are sampled at the top of each line in
** 16.16 until the higher of the other two points is reached; then the edge
** that ended gives way to the edge between the lower points. The bottom line
** spans the two bottom points when they share it, else holds the lowest
** point alone. Each edge is taken on a line from its start vertex directly,
** so a triangle cut by a band seam or a clip window starts every band on
** the values the whole triangle has there.
*/
#include "bandint.h"

namespace {

/* An edge from (sx, sy) with slope k at the top of a line. */
int64_t EdgeAt(int64_t sx, int64_t sy, int64_t k, int64_t line) { return (sx << 16) + k * (line - sy); }

int64_t SlopeOf(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return xl_FixDivWide((x1 - x0) * 0x10000, (y1 - y0) * 0x10000);
}

}  // namespace

void band_PlayTriangle(uint32_t word) {
    BandPlayer &pl = bandPlayer;
    uint32_t p[3];
    for (uint32_t &v : p) v = dl_ReadWord(&pl.reader);
    if (pl.reader.ended) return;
    const int clipped = dl_LowField(word) != DL_CLIP_NONE;
    int64_t x[3], y[3];
    /* the top point first, as the recording side writes it */
    int top = 0;
    for (int i = 1; i < 3; i++)
        if (dl_PointY(p[i]) < dl_PointY(p[top])) top = i;
    for (int i = 0; i < 3; i++) {
        x[i] = dl_PointX(p[(top + i) % 3]);
        y[i] = dl_PointY(p[(top + i) % 3]);
    }

    if (y[0] == y[1] && y[1] == y[2]) {
        /* all on one line: the span that holds the three */
        const int64_t l = band_Min(x[0], band_Min(x[1], x[2])), r = band_Max(x[0], band_Max(x[1], x[2]));
        band_PaintPixels(y[0], l, r, clipped);
        return;
    }
    const int64_t s01 = SlopeOf(x[0], y[0], x[1], y[1]);
    const int64_t s02 = SlopeOf(x[0], y[0], x[2], y[2]);
    const int64_t s12 = SlopeOf(x[1], y[1], x[2], y[2]);
    const int64_t mid = band_Min(y[1], y[2]), bottom = band_Max(y[1], y[2]);
    int64_t from = band_Max(y[0], pl.firstRow), to = band_Min(bottom, pl.lastRow);
    if (clipped) {
        from = band_Max(from, pl.clipTop);
        to = band_Min(to, pl.clipBottom);
    }
    for (int64_t line = from; line <= to; line++) {
        if (line == bottom) {
            if (y[1] == y[2]) band_PaintPixels(line, band_Min(x[1], x[2]), band_Max(x[1], x[2]), clipped);
            else {
                const int64_t lowest = y[1] > y[2] ? x[1] : x[2];
                band_PaintPixels(line, lowest, lowest, clipped);
            }
            continue;
        }
        int64_t a, b;
        if (line < mid) {
            a = EdgeAt(x[0], y[0], s01, line);
            b = EdgeAt(x[0], y[0], s02, line);
        } else if (y[1] < y[2]) {
            a = EdgeAt(x[1], y[1], s12, line);
            b = EdgeAt(x[0], y[0], s02, line);
        } else {
            a = EdgeAt(x[2], y[2], s12, line);
            b = EdgeAt(x[0], y[0], s01, line);
        }
        band_PaintPixels(line, band_Min(a, b) >> 16, band_Max(a, b) >> 16, clipped);
    }
}
