/*
** band_shapespan.cpp: the one span of a shape filler: device pixels l to r
** of a page line painted with the current brush, after the limits of the
** band row and the band's lines, and for clipped shapes the clip window.
*/
#include "bandint.h"

void band_PaintPixels(int64_t y, int64_t l, int64_t r, int clipped) {
    const BandPlayer &pl = bandPlayer;
    if (l > r || y < pl.firstRow || y > pl.lastRow) return;
    int64_t a = 2 * l, b = 2 * r + 1;
    if (clipped) {
        if (y < pl.clipTop || y > pl.clipBottom) return;
        a = band_Max(a, pl.clipLeft);
        b = band_Min(b, pl.clipRight);
    }
    a = band_Max(a, pl.leftLimit);
    b = band_Min(b, static_cast<int64_t>(pl.rightLimit) - 1);
    if (a > b) return;
    const int32_t line = static_cast<int32_t>(y);
    band_FillBrushSpan(&bandBrush, line - pl.firstRow, static_cast<int32_t>(a), static_cast<int32_t>(b),
                       band_BrushRow(&bandBrush, line));
}
