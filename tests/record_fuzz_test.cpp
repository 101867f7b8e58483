// Random primitives of any geometry through every emitter, under every paint,
// clip kind, mode and group, with early rendering under memory pressure:
// every list stays readable to its end, nothing is painted outside the band
// buffers, and every page prints (the sanitizer build checks the memory).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "bandint.h"
#include "displaylist.h"
#include "font.h"
#include "gstate.h"
#include "image.h"
#include "job.h"
#include "path.h"
#include "support/record_page.h"

namespace {

// Runs a random mix of paints, clips and shapes through the recorder and checks the band lists
// after each operation. Make builds the glyphs, dots and tiles once, and AppendTiles enters the
// tiles in the tile list before Paint may pick one. Each of the six pages then takes 300
// operations, where an operation is a single primitive, a pattern group or an image-run group. The
// emitters read paint, clip and mode from globals, so helpers set these before a call and put the
// modes back after it. Coordinates are 16.16 fixed point, and sums are clamped so that extreme
// values stay defined.
Fixed Saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<Fixed>(v); }
// a + b without overflow
Fixed Add(Fixed a, int64_t b) { return Saturate(static_cast<int64_t>(a) + b); }

class RecordFuzz : public xltest::RecordFixture {
protected:
    // The same seed repeats a run of the same build, so a failure can be replayed through the
    // variable. Text that is not a number gives seed 0, as atoi returns 0 for it.
    std::mt19937 rng{std::getenv("XL_RECORD_FUZZ_SEED") ? static_cast<uint32_t>(std::atoi(std::getenv("XL_RECORD_FUZZ_SEED")))
                                                        : 20240917u};
    // Owns the memory that glyphs and dots point into. Each record has its own allocation, so the
    // pointers hold when the vector grows.
    std::vector<std::unique_ptr<uint8_t[]>> store;
    std::vector<const void *> glyphs, dots;
    std::vector<std::vector<uint32_t>> tiles;
    /* a pattern without pixels: its groups render a paper tile */
    RealizedPattern patternObject{};

    // Half of the draws take the default: -100 to just under 5100 pixels, with fractions.
    Fixed Coord() {
        switch (rng() % 6) {
        case 0: return static_cast<Fixed>(rng());                                 // anything
        // Whole pixels from -3000 to 66999. 16.16 ends just below 32768, so a draw of 40000
        // becomes INT32_MAX.
        case 1: return Saturate((static_cast<int64_t>(rng() % 70000) - 3000) << 16);  // beyond the page
        case 2: return static_cast<Fixed>(rng() % (300 << 16));
        default: return static_cast<Fixed>(rng() % (5200u << 16)) - (100 << 16);
        }
    }
    // Every band's list holds exactly its count of whole commands.
    static bool ListsReadToTheirEnd() {
        for (uint32_t b = 0; b < pageBandCount; b++) {
            const BandEntry &e = bandTable[b];
            if (e.first == nullptr) continue;
            DlReader reader;
            dl_StartReader(&reader, e.first, e.writePos);
            for (int32_t i = 0; i < e.count; i++) {
                uint32_t word = dl_ReadWord(&reader);
                // An end reached here means that the list holds fewer words than its count of
                // commands needs.
                if (reader.ended || !dl_SkipCommand(&reader, word) || reader.ended) return false;
            }
            // One read past the last command must hit the end. A word left over would leave the
            // flag clear and show a count that is too low.
            dl_ReadWord(&reader);
            if (!reader.ended) return false;
        }
        return true;
    }
    Fixed Small() { return static_cast<Fixed>(rng() % (400u << 16)) - (200 << 16); }
    void Make() {
        for (int i = 0; i < 8; i++) {
            bool glyph = i < 4;
            uint16_t w = static_cast<uint16_t>(1 + rng() % 120), h = static_cast<uint16_t>(1 + rng() % 120);
            // Rows are padded to whole words: a width of 33 takes 2 words, and the 31 spare bits
            // are filled with random data too.
            uint32_t words = (w + 31u) / 32u;
            size_t header = glyph ? sizeof(GlyphRecord) : sizeof(PenDot);
            auto &mem = store.emplace_back(new uint8_t[header + size_t(words) * h * 4 + 64]());
            uint32_t *rows;
            if (glyph) {
                GlyphRecord *g = reinterpret_cast<GlyphRecord *>(mem.get());
                g->width = w;
                g->height = h;
                g->bandByte = static_cast<uint8_t>(rng() % 90);
                rows = g->rows();
                glyphs.push_back(g);
            } else {
                PenDot *d = reinterpret_cast<PenDot *>(mem.get());
                d->width = w;
                d->height = h;
                rows = d->mask();
                dots.push_back(d);
            }
            for (uint32_t k = 0; k < words * h; k++) rows[k] = rng();
        }
        for (int i = 0; i < 40; i++) {
            int form = rng() % 3 ? HALFTONE_FORM_WORD : HALFTONE_FORM_BITS;
            int wpr = 1 + rng() % 12, rows = 1 + rng() % 20;
            // The word form is always as wide as its words, 32 * wpr. The bit form may end at any
            // pixel within them.
            int width = form == HALFTONE_FORM_WORD ? 32 * wpr : 1 + rng() % (32 * wpr);
            std::vector<uint32_t> t = {static_cast<uint32_t>(form), static_cast<uint32_t>(wpr),
                                       static_cast<uint32_t>(rows), static_cast<uint32_t>(width)};
            for (int k = 0; k < wpr * rows; k++) t.push_back(rng());
            tiles.push_back(std::move(t));
        }
    }
    void AppendTiles() {
        for (auto &t : tiles) ASSERT_EQ(scm_AppendTile(reinterpret_cast<HalftoneTile *>(t.data())), 1);
    }
    // Sets the paint globals directly instead of through scm_SelectPaint, so ROPs 0x00 and 0xFF
    // also meet gray and tile paints, which selection would turn into plain white or black.
    void Paint() {
        switch (rng() % 6) {
        case 0: curPaintId = DL_PAINT_WHITE; break;
        case 1: curPaintId = DL_PAINT_BLACK; break;
        // Ids from 255 on are the appended tiles, since the built-in ones take 1 to 254. With 40
        // tiles the highest id is 294.
        case 2: curPaintId = 255 + rng() % static_cast<uint32_t>(tiles.size()); break;
        case 3:
            curPaintId = DL_PAINT_PTR;
            curPaintTile = &tileList->link->tiles[rng() % tiles.size()];
            break;
        default: curPaintId = 1 + rng() % 254; break;
        }
        curPhaseWord = rng() % 3 ? dl_PhaseWord(rng() % 4096, rng() % 4096) : dl_PhaseWord(0, 0);
        const uint8_t rops[] = {0xC0, 0x66, 0x5A, 0x55, 0xEE, 0xCC, 0x00, 0xFF};
        SetRop(rops[rng() % 8]);
    }
    void Clip() {
        clipKind = rng() % 4 == 0 ? CLIP_KIND_RECTS : CLIP_KIND_BOX;
        Fixed a = Coord(), b = Coord(), c = Coord(), d = Coord();
        // Sorts the corners into left, top, right, bottom: a = 50 and b = 10 give left 10 and
        // right 50. The clip rectangles below stay unsorted.
        clipBox = FixedRect{a < b ? a : b, c < d ? c : d, a < b ? b : a, c < d ? d : c};
        if (rng() % 3 == 0) ClipToPage();
        clipRegistered = 0;
        clipRectCount = static_cast<uint16_t>(rng() % 5);
        for (auto &r : clipRects) r = FixedRect{Coord(), Coord(), Coord(), Coord()};
        vec_CloseBandRuns(0, DL_BAND_COUNT - 1);
    }
    // Results are dropped because 0 is also a normal answer, as for a bitmap outside the clip.
    void Primitive() {
        switch (rng() % 7) {
        case 0: scm_EmitBox(Coord(), Coord(), Coord(), Coord()); break;
        case 1: scm_EmitRectangle(Coord(), Coord(), Coord(), Coord()); break;
        case 2: {
            Fixed uy = static_cast<Fixed>(rng() % (40u << 16)), vy = Add(uy, rng() % (300u << 16));
            // vy was derived from the old uy, so the two ends can now come in either order.
            if (rng() % 8 == 0) uy = static_cast<Fixed>(rng());
            scm_EmitTrapezoid(Coord(), Coord(), Small(), uy, Small(), vy);
            break;
        }
        case 3: {
            Fixed x = Coord(), y = Coord();
            scm_EmitTriangle(x, y, Add(x, Small()), Add(y, rng() % (300u << 16)), Add(x, Small()),
                             Add(y, rng() % (300u << 16)));
            break;
        }
        case 4: {
            emitMode = rng() % 2 ? EMIT_GLYPH : EMIT_PEN_DOT;
            glyphPlacing = emitMode == EMIT_GLYPH && rng() % 2;
            const void *record = emitMode == EMIT_GLYPH ? glyphs[rng() % glyphs.size()] : dots[rng() % dots.size()];
            uint16_t w = emitMode == EMIT_GLYPH ? static_cast<const GlyphRecord *>(record)->width
                                                : static_cast<const PenDot *>(record)->width;
            uint16_t h = emitMode == EMIT_GLYPH ? static_cast<const GlyphRecord *>(record)->height
                                                : static_cast<const PenDot *>(record)->height;
            Fixed x = Coord(), y = Coord();
            // The far corner is inclusive: a 10 pixel wide record at x = 100 ends at 109.
            scm_EmitBitmap(x, y, Add(x, (w - 1) << 16), Add(y, (h - 1) << 16), record);
            emitMode = EMIT_FILL;
            glyphPlacing = 0;
            break;
        }
        default: {
            Trapezoid t{};
            t.xLeftTop = Coord();
            t.xRightTop = Add(t.xLeftTop, rng() % (500u << 16));
            // At most 3.125 pixels a row to either side, 200 / 64.
            t.slopeLeft = Small() / 64;
            t.slopeRight = Small() / 64;
            Fixed top = Coord(), bottom = Add(top, rng() % (600u << 16));
            int64_t h = (static_cast<int64_t>(bottom) - top) >> 16;
            // The bottom edge must agree with the slope: 100 at the top, slope 2 and 50 rows give
            // 200. h is 64 bits wide, so the product cannot overflow before the clamp.
            t.xLeftBottom = Saturate(t.xLeftTop + h * t.slopeLeft);
            t.xRightBottom = Saturate(t.xRightTop + h * t.slopeRight);
            quadFillActive = rng() % 5 == 0;
            scm_EmitTrapezoidRun(&t, top, bottom);
            quadFillActive = 0;
            break;
        }
        }
    }
};

TEST_F(RecordFuzz, RandomPrimitivesRecordReadAndPrint) {
    Make();
    AppendTiles();
    const int32_t budget = memBudget;
    for (int page = 0; page < 6; page++) {
        for (int op = 0; op < 300; op++) {
            memBudget = rng() % 10 == 0 ? 0x600000 : budget;  // now and then the memory rule renders
            Paint();
            if (op % 7 == 0) Clip();
            int group = rng() % 12;
            if (group == 0) {
                // a pattern's groups
                PatternSelection selection{};
                ASSERT_EQ(scm_SelectPaint(SRC_PATTERN, 0, &selection, HT_BRUSH), 1);
                curPatternObject = &patternObject;
                // The bounds are random and the primitives need not meet them. In bands without a
                // group they record nothing.
                scm_OpenPatternGroup(Coord(), Coord(), Coord(), Coord());
                for (int i = 0; i < 5; i++) Primitive();
                patternRecording = 0;
            } else if (group == 1) {
                // image runs: spans, and runs among them
                if (rng() % 3 == 0) {
                    // In a third of these cases the image runs are recorded inside a pattern
                    // group.
                    curPatternObject = &patternObject;
                    patternRecording = 1;
                }
                Fixed x0 = Coord(), y0 = Coord();
                scm_OpenImageRunGroup(x0, y0, Add(x0, Small()), Add(y0, rng() % (600u << 16)));
                imageRunMode = 1;
                for (int i = 0; i < 40; i++) {
                    // Four of the 40 steps, i = 8, 17, 26 and 35, put a trapezoid run between the
                    // spans.
                    if (i % 9 == 8) {
                        Trapezoid t{Coord(), 0, 0, 0, 0, 0, 0, 0};
                        t.xRightTop = t.xRightBottom = Add(t.xLeftTop, 20 << 16);
                        t.xLeftBottom = t.xLeftTop;
                        Fixed y = Add(y0, rng() % (300u << 16));
                        scm_EmitTrapezoidRun(&t, y, Add(y, 3 << 16));
                    } else {
                        Paint();
                        Fixed x = Coord(), y = Add(y0, rng() % (300u << 16));
                        // Top and bottom are the same row. With imageRunMode set this is a span of
                        // one row, while outside it such a box is empty and records nothing.
                        scm_EmitBox(x, y, Add(x, Small()), y);
                    }
                }
                imageRunMode = 0;
                patternRecording = 0;
            } else {
                Primitive();
            }
            // Checked after each operation, so a failure names the one that broke a list.
            ASSERT_TRUE(ListsReadToTheirEnd()) << "page " << page << " operation " << op;
        }
        memBudget = budget;
        // every list reads to its end and prints
        for (uint32_t b = 0; b < pageBandCount; b++) xltest::ListOf(b);
        xltest::PageImage image = xltest::Output();
        EXPECT_FALSE(image.Empty());
        // A refused allocation sets this flag for the page, so it is cleared before the next one
        // starts.
        pageMemFailed = 0;
        // The built-in tiles come first again, so that the appended ones get the ids from 255 that
        // Paint counts on.
        scm_BuildHalftoneTiles();
        AppendTiles();
        ClipToPage();
    }
}

}  // namespace
