// The trapezoid run emitter: trapezoids cut at the band seams into records
// of run commands, rows aligned to their lower edges, runs of at most 4093
// records, headers that name their paint and source, and the pieces of
// glyphs and pen dots under clip rectangles, all printed back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bandint.h"
#include "displaylist.h"
#include "font.h"
#include "job.h"
#include "path.h"
#include "support/record_page.h"

namespace {

using xltest::CodesOf;
using xltest::Fx;
using xltest::ListOf;

class RecordRun : public xltest::RecordFixture {
protected:
    // A trapezoid from its edges' x at the top and the bottom over y0..y1.
    void Run(double lt, double rt, double lb, double rb, double y0, double y1) {
        Trapezoid t{};
        t.xLeftTop = Fx(lt);
        t.xRightTop = Fx(rt);
        t.xLeftBottom = Fx(lb);
        t.xRightBottom = Fx(rb);
        t.slopeLeft = xl_FixDiv(t.xLeftBottom - t.xLeftTop, Fx(y1) - Fx(y0));
        t.slopeRight = xl_FixDiv(t.xRightBottom - t.xRightTop, Fx(y1) - Fx(y0));
        t.boundLeft = t.xLeftTop < t.xLeftBottom ? t.xLeftTop : t.xLeftBottom;
        t.boundRight = t.xRightTop > t.xRightBottom ? t.xRightTop : t.xRightBottom;
        scm_EmitTrapezoidRun(&t, Fx(y0), Fx(y1));
    }
    // A solid mask of w x h pixels, as a glyph or a pen dot.
    const void *Mask(bool glyph, uint16_t w, uint16_t h) {
        uint32_t words = (w + 31u) / 32u;
        size_t header = glyph ? sizeof(GlyphRecord) : sizeof(PenDot);
        auto &store = masks_.emplace_back(new uint8_t[header + size_t(words) * h * 4 + 8]());
        uint32_t *rows;
        if (glyph) {
            GlyphRecord *g = reinterpret_cast<GlyphRecord *>(store.get());
            g->width = w;
            g->height = h;
            rows = g->rows();
        } else {
            PenDot *d = reinterpret_cast<PenDot *>(store.get());
            d->width = w;
            d->height = h;
            rows = d->mask();
        }
        for (uint32_t r = 0; r < h; r++)
            for (uint32_t x = 0; x < w; x++) rows[r * words + x / 32] |= 0x80000000u >> (x % 32);
        return store.get();
    }
    std::vector<std::unique_ptr<uint8_t[]>> masks_;
};

TEST_F(RecordRun, ARectangleAcrossTheSeamPrintsItsRowsAndColumns) {
    Run(10, 20, 10, 20, 250, 270);
    EXPECT_EQ(CodesOf(0), std::vector<uint32_t>{DL_TRAPS});
    EXPECT_EQ(CodesOf(1), std::vector<uint32_t>{DL_TRAPS});
    xltest::PageImage page = xltest::Output();
    EXPECT_EQ(page.Runs(249), "");
    for (int y = 250; y < 270; y++) EXPECT_EQ(page.Runs(y), "10-19") << "row " << y;
    EXPECT_EQ(page.Runs(270), "");
}

TEST_F(RecordRun, ASlantedRunKeepsItsEdgesAcrossTheSeam) {
    // both edges one pixel right per row; a row takes the x's of its lower edge
    Run(10, 40, 30, 60, 250, 270);
    auto band0 = ListOf(0), band1 = ListOf(1);
    ASSERT_EQ(band0.size(), 1u);
    ASSERT_EQ(band1.size(), 1u);
    EXPECT_EQ(band0[0].words[3], dl_PackPoint(250, 255));  // rows 250..255
    EXPECT_EQ(band1[0].words[3], dl_PackPoint(256, 269));
    xltest::PageImage page = xltest::Output();
    for (int y = 250; y < 270; y++) {
        std::string expected = std::to_string(y - 239) + "-" + std::to_string(y - 210);
        EXPECT_EQ(page.Runs(y), expected) << "row " << y;
    }
    EXPECT_EQ(page.Runs(270), "");
}

TEST_F(RecordRun, FractionalEndsPaintTheRowsTheyCover) {
    Run(100, 110, 100, 110, 10.5, 20.25);  // rows 10 to 19
    Run(200, 210, 200, 210, 30.0, 30.75);  // one whole part: nothing
    Run(300, 300.25, 300, 300.25, 40, 50); // narrower than half a pixel: nothing
    xltest::PageImage page = xltest::Output();
    EXPECT_EQ(page.Runs(9), "");
    EXPECT_EQ(page.Runs(10), "100-109");
    EXPECT_EQ(page.Runs(19), "100-109");
    EXPECT_EQ(page.Runs(20), "");
    EXPECT_EQ(page.Runs(30), "");
    EXPECT_EQ(page.Runs(45), "");
}

TEST_F(RecordRun, TheFourThousandNinetyFourthRecordOpensASecondRun) {
    for (int i = 0; i < 4094; i++) {
        double y = i % 200;
        Run(2 * (i % 50), 2 * (i % 50) + 1, 2 * (i % 50), 2 * (i % 50) + 1, y, y + 1);
    }
    auto list = ListOf(0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(dl_LowField(list[0].words[0]), 4093u);
    EXPECT_EQ(dl_LowField(list[1].words[0]), 1u);
    EXPECT_EQ(list[0].words.size(), 1u + 5u * 4093u);
    EXPECT_EQ(bandTable[0].count, 2);
    xltest::PageImage page = xltest::Output();
    EXPECT_TRUE(page.Ink(0, 0));
    EXPECT_TRUE(page.Ink(2 * (4093 % 50), 4093 % 200));
}

TEST_F(RecordRun, ARunAfterAnotherCommandStartsAFreshHeader) {
    Run(0, 10, 0, 10, 0, 5);
    ASSERT_EQ(scm_EmitBox(Fx(20), Fx(0), Fx(30), Fx(5)), 1);
    Run(40, 50, 40, 50, 0, 5);  // joining the first run would put it after the box
    curPaintId = 128;
    Run(60, 70, 60, 70, 0, 5);  // another paint: another run
    EXPECT_EQ(CodesOf(0), (std::vector<uint32_t>{DL_TRAPS, DL_BOX, DL_TRAPS, DL_TRAPS}));
    vec_CloseBandRuns(0, 0);
    Run(80, 90, 80, 90, 0, 5);  // closed: a new run too
    EXPECT_EQ(CodesOf(0).size(), 5u);
    curPaintId = DL_PAINT_BLACK;
    Run(100, 110, 100, 110, 0, 5);
    xltest::PageImage page = xltest::Output();
    std::string runs = page.Runs(2);
    EXPECT_EQ(runs.substr(0, 15), "0-9 20-29 40-49");
    EXPECT_EQ(runs.substr(runs.size() - 7), "100-109");
}

TEST_F(RecordRun, RunHeadersOfPaintFourThousandNinetyFourCarryTheTileAddress) {
    static const uint32_t tileWords[5] = {HALFTONE_FORM_WORD, 1, 1, 32, 0xCCCCCCCCu};
    ASSERT_EQ(scm_AppendTile(reinterpret_cast<HalftoneTile *>(const_cast<uint32_t *>(tileWords))), 1);
    curPaintId = DL_PAINT_PTR;
    curPaintTile = tileSlot;
    Run(0, 32, 0, 32, 0, 4);
    Run(0, 32, 0, 32, 4, 8);  // joins the run
    curPaintId = 64;
    Run(0, 32, 0, 32, 8, 9);
    auto list = ListOf(0);
    ASSERT_EQ(list.size(), 2u);
    ASSERT_EQ(list[0].words.size(), 3u + 2u * 5u);
    EXPECT_EQ(dl_LowField(list[0].words[0]), 2u);
    uint64_t address = reinterpret_cast<uintptr_t>(tileSlot);
    EXPECT_EQ(list[0].words[1], static_cast<uint32_t>(address));
    EXPECT_EQ(list[0].words[2], static_cast<uint32_t>(address >> 32));
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    for (uint32_t row = 0; row < 8; row++) EXPECT_EQ(bits[row * wordsPerRow], 0xCCCCCCCCu) << "row " << row;
    const HalftoneTile *gray = scm_TileAt(tileList, 63);
    EXPECT_EQ(bits[8 * wordsPerRow], gray->rowData()[(8 % gray->rows) * gray->wordsPerRow]);
}

TEST_F(RecordRun, GlyphPiecesUnderClipRectanglesKeepEveryRowAndColumn) {
    emitMode = EMIT_GLYPH;
    glyphPlacing = 1;
    clipKind = CLIP_KIND_RECTS;
    clipRectCount = 2;
    clipRects[0] = FixedRect{Fx(0), Fx(0), Fx(104), Fx(1000)};  // pixels 0..103
    clipRects[1] = FixedRect{Fx(106), Fx(52), Fx(200), Fx(53)}; // pixels 106.., row 52 only
    const void *glyph = Mask(true, 10, 6);                      // pixels 100..109, rows 50..55
    ASSERT_EQ(scm_EmitBitmap(Fx(100), Fx(50), Fx(109), Fx(55), glyph), 1);
    const void *dash = Mask(true, 1, 1);
    ASSERT_EQ(scm_EmitBitmap(Fx(3), Fx(60), Fx(3), Fx(60), dash), 1);  // one pixel
    glyphPlacing = 0;
    emitMode = EMIT_PEN_DOT;
    const void *dot = Mask(false, 5, 5);
    ASSERT_EQ(scm_EmitBitmap(Fx(20), Fx(70), Fx(24), Fx(74), dot), 1);
    const void *line = Mask(false, 7, 1);
    ASSERT_EQ(scm_EmitBitmap(Fx(40), Fx(80), Fx(46), Fx(80), line), 1);
    // the glyph's two pieces share one run; each further bitmap has its own
    EXPECT_EQ(CodesOf(0),
              (std::vector<uint32_t>{DL_GLYPH_TRAPS, DL_GLYPH_TRAPS, DL_PEN_DOT_TRAPS, DL_PEN_DOT_TRAPS}));
    EXPECT_EQ(dl_LowField(ListOf(0)[0].words[0]), 2u);
    xltest::PageImage page = xltest::Output();
    EXPECT_EQ(page.Runs(49), "");
    EXPECT_EQ(page.Runs(50), "100-103");
    EXPECT_EQ(page.Runs(52), "100-103 106-109");
    EXPECT_EQ(page.Runs(55), "100-103");
    EXPECT_EQ(page.Runs(56), "");
    EXPECT_EQ(page.Runs(60), "3-3");
    for (int y = 70; y <= 74; y++) EXPECT_EQ(page.Runs(y), "20-24") << "row " << y;
    EXPECT_EQ(page.Runs(75), "");
    EXPECT_EQ(page.Runs(80), "40-46");
}

TEST_F(RecordRun, RunsInsideImageRunGroupsAreCountedAsItsSpans) {
    ASSERT_EQ(scm_OpenImageRunGroup(Fx(0), Fx(10), Fx(200), Fx(20)), 1);
    imageRunMode = 1;
    ASSERT_EQ(scm_EmitBox(Fx(0), Fx(10), Fx(9), Fx(10)), 1);  // a span: pixels 0..9 and rows 10..10
    Run(20, 30, 20, 30, 12, 14);
    Run(40, 50, 40, 50, 12, 14);  // joins the run: no further span
    ASSERT_EQ(scm_EmitBox(Fx(60), Fx(15), Fx(69), Fx(16)), 1);
    imageRunMode = 0;
    ASSERT_EQ(scm_EmitBox(Fx(0), Fx(30), Fx(5), Fx(31)), 1);  // after the group
    auto list = ListOf(0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].code, DL_IMAGE_RUNS);
    EXPECT_EQ(list[0].words[1], 3u);  // three spans: box, run, box
    EXPECT_EQ(imageRunSpans[0], 3);
    xltest::PageImage page = xltest::Output();
    EXPECT_EQ(page.Runs(10), "0-9");
    EXPECT_EQ(page.Runs(12), "20-29 40-49");
    EXPECT_EQ(page.Runs(13), "20-29 40-49");
    EXPECT_EQ(page.Runs(15), "60-69");
    EXPECT_EQ(page.Runs(16), "60-69");
    EXPECT_EQ(page.Runs(30), "0-4");
}

}  // namespace
