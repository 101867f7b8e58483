/*
** textplace.cpp: glyph placement: the glyph of curGlyphMetrics at the text
** cursor, handed to the bitmap emitter in 16.16 device pixels.
**
** A cached glyph is named in place by every band it crosses; the cache frees
** it only when its page is done. A glyph made outside the cache belongs to
** the display list: it is freed when a band that names it has been
** rendered, so one that crosses band borders is cut into one piece per band
** and each piece is owned by the band that names it.
*/
#include <cstring>

#include "displaylist.h"
#include "font.h"
#include "job.h"
#include "textint.h"

namespace {

constexpr int64_t PLACE_LIMIT = 32767;

Fixed Fx(int64_t v) { return static_cast<Fixed>(v * 65536); }

void Own(GlyphRecord *g, uint32_t band) {
    g->link = bandGlyphLists[band];
    bandGlyphLists[band] = g;
}

bool OnPage(int64_t x0, int64_t top, int64_t right, int64_t bottom) {
    return x0 <= pageClipRect.right && top <= pageClipRect.bottom && right >= pageClipRect.left &&
           bottom >= pageClipRect.top;
}

/* An uncached glyph, cut at band borders; each piece owned by its band. */
void PlaceUncached(GlyphRecord *g, int64_t x0, int64_t top) {
    const int64_t h = g->height, right = x0 + g->width - 1, bottom = top + h - 1;
    if (bottom < 0 || top > clipBox.bottom >> 16 || x0 > clipBox.right >> 16 || !OnPage(x0, top, right, bottom)) {
        mem_Free(g);
        return;
    }
    const int64_t firstRow = top < 0 ? 0 : top;
    if (firstRow / DL_BAND_LINES == bottom / DL_BAND_LINES && top >= 0) {
        const uint32_t band = static_cast<uint32_t>(bottom / DL_BAND_LINES);
        if (band >= DL_BAND_COUNT) {
            mem_Free(g);
            return;
        }
        scm_EmitBitmap(Fx(x0), Fx(top), Fx(right), Fx(bottom), g);
        Own(g, band);
        return;
    }
    /* one piece per band, from the first visible row on */
    const uint32_t wordsPerRow = (g->width + 31u) / 32u;
    for (int64_t row = firstRow; row <= bottom;) {
        const int64_t bandEnd = (row / DL_BAND_LINES + 1) * DL_BAND_LINES - 1;
        const int64_t last = bandEnd < bottom ? bandEnd : bottom;
        const uint32_t band = static_cast<uint32_t>(row / DL_BAND_LINES);
        const uint32_t rows = static_cast<uint32_t>(last - row + 1);
        if (band >= DL_BAND_COUNT || row > pageClipRect.bottom) break;
        if (last >= pageClipRect.top) {
            GlyphRecord *piece = static_cast<GlyphRecord *>(mem_Alloc(font_GlyphBlockBytes(g->width, rows)));
            if (!piece) {
                pageMemFailed = 1;
                break;
            }
            std::memcpy(piece, g, sizeof *piece);
            piece->height = static_cast<uint16_t>(rows);
            std::memcpy(piece->rows(), g->rows() + static_cast<size_t>(row - top) * wordsPerRow,
                        static_cast<size_t>(rows) * wordsPerRow * 4);
            scm_EmitBitmap(Fx(x0), Fx(row), Fx(right), Fx(last), piece);
            Own(piece, band);
        }
        row = last + 1;
    }
    mem_Free(g);
}

}  // namespace

void txt_PlaceGlyph(void) {
    const GlyphMetrics &m = curGlyphMetrics;
    GlyphRecord *g = m.record;
    if (!g) return;
    const int64_t x0 = int64_t{textCursor[0]} + m.xOffset, top = int64_t{textCursor[1]} - m.yOffset;
    const bool uncached = g->stamp & GLYPH_UNCACHED;
    const int64_t right = x0 + m.width - 1, bottom = top + m.height - 1;
    /* beyond the page, or past what 16.16 coordinates hold */
    const bool placeable = m.width > 0 && m.height > 0 && x0 <= pageClipRect.right && top <= pageClipRect.bottom &&
                           x0 >= -PLACE_LIMIT && top >= -PLACE_LIMIT && right <= PLACE_LIMIT && bottom <= PLACE_LIMIT;
    if (!placeable) {
        if (uncached) mem_Free(g);
        return;
    }
    if (uncached) {
        PlaceUncached(g, x0, top);
        return;
    }
    scm_EmitBitmap(Fx(x0), Fx(top), Fx(right), Fx(bottom), g);
}
