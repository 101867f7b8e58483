// The shape fillers: parallelograms under the wide and the thin rule,
// triangles with flat tops and on one line, shapes cut by band seams and
// clip boxes, and image strips pasted whole or through clip trapezoids.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bandint.h"
#include "displaylist.h"
#include "font.h"
#include "job.h"
#include "support/record_page.h"

namespace {

using xltest::BandRuns;
using xltest::Cat;
using xltest::CodesOf;
using xltest::Fx;
using xltest::ListOf;

class RecordShape : public xltest::RecordFixture {
protected:
    // Rows y0..y1 of a band's bitmap as their ink runs.
    static std::vector<std::string> Rows(const std::vector<uint32_t> &bits, uint32_t y0, uint32_t y1) {
        std::vector<std::string> out;
        for (uint32_t y = y0; y <= y1; y++) out.push_back(BandRuns(bits, y));
        return out;
    }
    static std::vector<std::string> PageRows(const xltest::PageImage &page, int y0, int y1) {
        std::vector<std::string> out;
        for (int y = y0; y <= y1; y++) out.push_back(page.Runs(y));
        return out;
    }
    static std::pair<int, int> Span(const std::string &runs) {
        int a = 0, b = 0;
        std::sscanf(runs.c_str(), "%d-%d", &a, &b);
        return {a, b};
    }
};

TEST_F(RecordShape, TheWideRuleSpansEveryPointOfTheShapeOnALine) {
    // P0 (10, 20), U (-2, 2), V (8, 4): su -1, sv 2, U on the left
    ASSERT_EQ(scm_EmitTrapezoid(Fx(10), Fx(20), Fx(-2), Fx(2), Fx(8), Fx(4)), static_cast<int>(DL_CLIP_NONE));
    EXPECT_EQ(Rows(xltest::PlayBand(0), 19, 27),
              (std::vector<std::string>{"", "9-12", "8-14", "8-16", "10-18", "12-18", "14-17", "16-16", ""}));
}

TEST_F(RecordShape, ThinShapesFollowTheirStripAndStayConnected) {
    struct Case {
        double px, py, ux, uy, vx, vy;
        std::vector<std::string> rows;  // from floor(py)
    } cases[] = {
        // on one line: XL 9, XR 17, the first half only
        {10, 5.25, 4, 0.25, 2, 0.25, {"9-13", ""}},
        // two lines below the first: halves at the ends, the columns between
        {10, 5.25, 4, 0.5, 2, 1.5, {"9-13", "9-17", "13-17", ""}},
        // the line before the last six short of XR is widened to it, five short it stays
        {100, 0, 1, 0.25, 16, 4, {"100-100", "100-104", "100-108", "104-118", "108-117", ""}},
        {100, 0, 1, 0.25, 12, 4, {"100-100", "100-103", "100-106", "103-109", "106-113", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "P0 " << c.px << "," << c.py << " V " << c.vx << "," << c.vy);
        ASSERT_NE(scm_EmitTrapezoid(Fx(c.px), Fx(c.py), Fx(c.ux), Fx(c.uy), Fx(c.vx), Fx(c.vy)), 0);
        uint32_t top = static_cast<uint32_t>(c.py);
        EXPECT_EQ(Rows(xltest::PlayBand(0), top, top + static_cast<uint32_t>(c.rows.size()) - 1), c.rows);
        scm_ClearBand(&bandTable[0]);
    }
}

TEST_F(RecordShape, AThinStripDriftingRightLeavesNoGapBetweenLines) {
    // ten lines, three pixels right a line, half a line high: in one band,
    // and across the seam below row 255
    ASSERT_NE(scm_EmitTrapezoid(Fx(100), Fx(50.5), Fx(4), Fx(0.5), Fx(30), Fx(10)), 0);
    ASSERT_NE(scm_EmitTrapezoid(Fx(100), Fx(250.5), Fx(4), Fx(0.5), Fx(30), Fx(10)), 0);
    EXPECT_EQ(CodesOf(1), std::vector<uint32_t>{DL_TRAPEZOID});
    xltest::PageImage page = xltest::Output();
    for (int top : {50, 250}) {
        EXPECT_EQ(page.Runs(top - 1), "");
        int previousRight = -1;
        for (int y = top; y <= top + 11; y++) {
            std::string runs = page.Runs(y);
            ASSERT_NE(runs, "") << "row " << y;
            EXPECT_EQ(runs.find(' '), std::string::npos) << "row " << y << ": " << runs;
            auto [left, right] = Span(runs);
            if (previousRight >= 0) {
                EXPECT_LE(left, previousRight) << "row " << y;
            }
            EXPECT_GE(left, 99);
            EXPECT_LE(right, 135);
            previousRight = right;
        }
        EXPECT_EQ(page.Runs(top + 12), "");
    }
}

TEST_F(RecordShape, AShapeAcrossABandSeamPrintsAsTheSameShapeInsideABand) {
    // wide rule: the same parallelogram 128 lines higher lies in band 0 alone
    const double px = 100.3, py = 200.7, ux = -20.2, uy = 30.6, vx = 80.1, vy = 90.9;
    ASSERT_NE(scm_EmitTrapezoid(Fx(px), Fx(py), Fx(ux), Fx(uy), Fx(vx), Fx(vy)), 0);
    ASSERT_NE(scm_EmitTrapezoid(Fx(px + 1000), Fx(py - 128), Fx(ux), Fx(uy), Fx(vx), Fx(vy)), 0);
    EXPECT_EQ(CodesOf(1), std::vector<uint32_t>{DL_TRAPEZOID});
    xltest::PageImage page = xltest::Output();
    int inked = 0;
    for (int y = 200; y <= 323; y++) {
        std::string across = page.Runs(y), inside;
        // the copy's runs moved back by 1000 pixels
        std::string copy = page.Runs(y - 128);
        ASSERT_FALSE(copy.empty() && !across.empty()) << "row " << y;
        if (!copy.empty()) {
            auto [a, b] = Span(copy);
            inside = std::to_string(a - 1000) + "-" + std::to_string(b - 1000);
        }
        EXPECT_EQ(across, inside) << "row " << y;
        inked += !across.empty();
    }
    EXPECT_GT(inked, 100);
}

TEST_F(RecordShape, ATriangleAcrossABandSeamPrintsAsTheSameTriangleInsideABand) {
    ASSERT_EQ(scm_EmitTriangle(Fx(300), Fx(230), Fx(420), Fx(290), Fx(250), Fx(275)), 1);
    ASSERT_EQ(scm_EmitTriangle(Fx(1300), Fx(30), Fx(1420), Fx(90), Fx(1250), Fx(75)), 1);
    EXPECT_EQ(CodesOf(0), (std::vector<uint32_t>{DL_TRIANGLE, DL_TRIANGLE}));
    EXPECT_EQ(CodesOf(1), std::vector<uint32_t>{DL_TRIANGLE});
    xltest::PageImage page = xltest::Output();
    for (int y = 230; y <= 290; y++) {
        std::string copy = page.Runs(y - 200), moved;
        if (!copy.empty()) {
            auto [a, b] = Span(copy);
            moved = std::to_string(a - 1000) + "-" + std::to_string(b - 1000);
        }
        EXPECT_EQ(page.Runs(y), moved) << "row " << y;
    }
    EXPECT_EQ(page.Runs(290), "420-420");
}

TEST_F(RecordShape, TrianglesWithFlatTopsAndOnOneLine) {
    // given as (0, 0), (8, 0), (4, 4): a flat top ending in one pixel
    ASSERT_EQ(scm_EmitTriangle(Fx(0), Fx(0), Fx(8), Fx(0), Fx(4), Fx(4)), 1);
    // all three on line 7, in either order of the lower two
    ASSERT_EQ(scm_EmitTriangle(Fx(2), Fx(7), Fx(9), Fx(7), Fx(5), Fx(7)), 1);
    ASSERT_EQ(scm_EmitTriangle(Fx(22), Fx(7), Fx(25), Fx(7), Fx(29), Fx(7)), 1);
    // lower vertices less than a pixel below the top: one line, one band
    ASSERT_EQ(scm_EmitTriangle(Fx(40), Fx(255.5), Fx(50), Fx(256.25), Fx(45), Fx(256.4)), 1);
    auto band0 = ListOf(0);
    ASSERT_EQ(band0.size(), 4u);
    EXPECT_TRUE(CodesOf(1).empty());
    EXPECT_EQ(band0[3].words[1], dl_PackPoint(40, 255));
    EXPECT_EQ(dl_PointY(band0[3].words[2]), 255);
    EXPECT_EQ(dl_PointY(band0[3].words[3]), 255);
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    EXPECT_EQ(Rows(bits, 0, 5), (std::vector<std::string>{"0-8", "1-7", "2-6", "3-5", "4-4", ""}));
    EXPECT_EQ(BandRuns(bits, 7), "2-9 22-29");
    EXPECT_EQ(BandRuns(bits, 255), "40-50");
}

TEST_F(RecordShape, TheSecondWrittenVertexLiesRightOfTheEdgeToTheThird) {
    ASSERT_EQ(scm_EmitTriangle(Fx(100), Fx(0), Fx(90), Fx(10), Fx(110), Fx(10)), 1);
    ASSERT_EQ(scm_EmitTriangle(Fx(200), Fx(0), Fx(210), Fx(10), Fx(190), Fx(10)), 1);
    auto list = ListOf(0);
    EXPECT_EQ(list[0].words[2], dl_PackPoint(110, 10));
    EXPECT_EQ(list[0].words[3], dl_PackPoint(90, 10));
    EXPECT_EQ(list[1].words[2], dl_PackPoint(210, 10));
    EXPECT_EQ(list[1].words[3], dl_PackPoint(190, 10));
}

TEST_F(RecordShape, ClippedShapesPrintTheirUnclippedPixelsInsideTheClipBox) {
    // the same shapes unclipped, 2000 pixels further right, give the reference
    const double box[4] = {105, 24, 140, 70};
    auto shapes = [&](double dx) {
        ASSERT_NE(scm_EmitTrapezoid(Fx(100 + dx), Fx(20.5), Fx(-8.3), Fx(12.2), Fx(50.7), Fx(40.9)), 0);
        ASSERT_EQ(scm_EmitTriangle(Fx(120 + dx), Fx(10), Fx(160 + dx), Fx(66), Fx(95 + dx), Fx(80)), 1);
    };
    shapes(2000);
    ClipTo(box[0], box[1], box[2], box[3]);
    shapes(0);
    EXPECT_EQ(clipBoxCount, 1);  // one box filed for both
    auto list = ListOf(0);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(dl_LowField(list[2].words[0]), 1u);
    EXPECT_EQ(dl_LowField(list[3].words[0]), 1u);
    xltest::PageImage page = xltest::Output();
    // the clip window: pixels (105 + 0.5 rounded) to (140 - 0.5), rows likewise
    const int l = 105, r = 139, t = 24, b = 69;
    int inked = 0;
    for (int y = 0; y < 100; y++)
        for (int x = 90; x < 170; x++) {
            bool reference = page.Ink(x + 2000, y);
            bool inside = x >= l && x <= r && y >= t && y <= b;
            ASSERT_EQ(page.Ink(x, y), reference && inside) << x << "," << y;
            inked += page.Ink(x, y);
        }
    EXPECT_GT(inked, 500);
}

TEST_F(RecordShape, ShapesAcrossThePageEdgesPrintTheirPartOnThePage) {
    // each shape beside a copy wholly on the page: the part on the page matches
    ASSERT_EQ(scm_EmitTrapezoid(Fx(-10.5), Fx(100.25), Fx(-5), Fx(10), Fx(30), Fx(20)), 1);  // over the left edge
    ASSERT_EQ(scm_EmitTrapezoid(Fx(189.5), Fx(100.25), Fx(-5), Fx(10), Fx(30), Fx(20)), static_cast<int>(DL_CLIP_NONE));
    ASSERT_EQ(scm_EmitTriangle(Fx(100), Fx(7150), Fx(130), Fx(7200), Fx(80), Fx(7190)), 1);  // over the bottom
    ASSERT_EQ(scm_EmitTriangle(Fx(100), Fx(7050), Fx(130), Fx(7100), Fx(80), Fx(7090)), 1);
    std::vector<uint8_t> glyph(sizeof(GlyphRecord) + 20 * 4, 0);
    GlyphRecord *g = reinterpret_cast<GlyphRecord *>(glyph.data());
    g->width = 20;
    g->height = 20;
    for (int r = 0; r < 20; r++) g->rows()[r] = 0xFFFFF000u;
    emitMode = EMIT_GLYPH;
    ASSERT_EQ(scm_EmitBitmap(Fx(4985), Fx(500), Fx(5004), Fx(519), g), 1);  // over the right edge
    xltest::PageImage page = xltest::Output();
    int inked = 0;
    for (int y = 100; y <= 131; y++) {
        for (int x = 0; x < 30; x++) {
            ASSERT_EQ(page.Ink(x, y), page.Ink(x + 200, y)) << x << "," << y;
            inked += page.Ink(x, y);
        }
    }
    EXPECT_GT(inked, 50);
    for (int y = 7150; y <= 7167; y++) EXPECT_EQ(page.Runs(y), page.Runs(y - 100)) << "row " << y;
    EXPECT_NE(page.Runs(7167), "");
    EXPECT_EQ(page.Runs(500), "4985-4991");
    EXPECT_EQ(page.Runs(519), "4985-4991");
    EXPECT_EQ(page.Runs(520), "");
}

TEST_F(RecordShape, DegenerateParallelogramsWriteOrPaintNothingAmiss) {
    EXPECT_EQ(scm_EmitTrapezoid(Fx(10), Fx(10), Fx(5), Fx(0), Fx(5), Fx(0)), 0);  // vy 0
    EXPECT_TRUE(CodesOf(0).empty());
    // U taller than V as a list holds it: the player exchanges them
    xltest::Record(0, {dl_PaintClipWord(DL_TRAPEZOID, DL_PAINT_BLACK, DL_CLIP_NONE), static_cast<uint32_t>(Fx(10)),
                       static_cast<uint32_t>(Fx(20)), static_cast<uint32_t>(Fx(8)), static_cast<uint32_t>(Fx(4)),
                       static_cast<uint32_t>(Fx(-2)), static_cast<uint32_t>(Fx(2))});
    EXPECT_EQ(Rows(xltest::PlayBand(0), 20, 26),
              (std::vector<std::string>{"9-12", "8-14", "8-16", "10-18", "12-18", "14-17", "16-16"}));
}

// An image strip: raw rows of band words from the strip's first word.
struct Strip {
    StoredBand *node = nullptr;
    static Strip Make(uint16_t x, uint16_t width, uint16_t firstLine, uint16_t rows, uint32_t fill) {
        Strip s;
        s.node = static_cast<StoredBand *>(mem_Alloc(sizeof(StoredBand)));
        std::memset(s.node, 0, sizeof(StoredBand));
        s.node->x = x;
        s.node->wordsPerRow = width;
        s.node->firstLine = firstLine;
        s.node->rows = rows;
        s.node->kind = STORED_KIND_STRIP;
        uint32_t words = (2u * (x + width)) / 32 - (2u * x) / 32 + 1;
        s.node->rowWords = words;
        s.node->data = static_cast<uint8_t *>(mem_Alloc(words * rows * 4));
        uint32_t *d = reinterpret_cast<uint32_t *>(s.node->data);
        for (uint32_t i = 0; i < words * rows; i++) d[i] = fill;
        scm_LinkStoredBand(s.node);
        return s;
    }
};

TEST_F(RecordShape, ARasterStripPastesFromItsFirstPosition) {
    Strip strip = Strip::Make(17, 14, 40, 3, 0xFFFFFFFFu);
    std::vector<uint32_t> words = Cat({{dl_Word(DL_RASTER, DL_PAINT_BLACK)}, xltest::Ptr(strip.node)});
    xltest::Record(0, words);
    // the same strip coded
    Strip coded = Strip::Make(17, 14, 50, 10, 0xFFFFFFFFu);
    std::vector<uint8_t> area(4096);
    uint32_t bytes = 10 * coded.node->rowWords * 4;
    uint32_t n = scm_CompressRaster(area.data(), static_cast<uint32_t>(area.size()), coded.node->data, bytes, 1);
    ASSERT_LT(n, bytes);
    mem_Free(coded.node->data);
    coded.node->data = static_cast<uint8_t *>(mem_Alloc(n));
    std::memcpy(coded.node->data, area.data(), n);
    coded.node->compressedSize = n;
    xltest::Record(0, Cat({{dl_Word(DL_RASTER, DL_PAINT_BLACK)}, xltest::Ptr(coded.node)}));
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    for (uint32_t y : {40u, 41u, 42u, 50u, 55u, 59u}) {
        EXPECT_EQ(bits[y * wordsPerRow + 0], 0u);
        EXPECT_EQ(bits[y * wordsPerRow + 1], 0x3FFFFFFFu) << "positions 34 to 63";
        EXPECT_EQ(bits[y * wordsPerRow + 2], 0u);
    }
    EXPECT_EQ(BandRuns(bits, 43), "");
    EXPECT_EQ(BandRuns(bits, 60), "");
    // while the band is reduced the strip is pasted once and freed
    ASSERT_EQ(scm_CreateBandBitmap(0), 1);
    EXPECT_EQ(storedBands, storedBandTail);  // only the band's own node is left
    EXPECT_EQ(storedBands->kind, STORED_KIND_BAND);
}

TEST_F(RecordShape, RasterRecordsAtRopCcTakeOneMoreLineAtSixHundredDpi) {
    Strip strip = Strip::Make(0, 63, 10, 20, 0xFFFFFFFFu);
    auto record = [](int16_t l, int16_t r, int16_t top, int16_t bottom, int16_t lb, int16_t rb) {
        return std::vector<uint32_t>{static_cast<uint32_t>(static_cast<uint16_t>(r)) << 16 | static_cast<uint16_t>(l),
                                     static_cast<uint32_t>(static_cast<uint16_t>(rb)) << 16 | static_cast<uint16_t>(lb),
                                     dl_PackPoint(top, bottom)};
    };
    xltest::Record(0, {dl_RopWord(0xCC)});
    // a rectangle over rows 12..14 and edges from 20..24 on row 16 to 26..30 on row 19
    xltest::Record(0, Cat({{dl_PaintClipWord(DL_RASTER_TRAPS, DL_PAINT_BLACK, 2)}, xltest::Ptr(strip.node),
                           record(2, 5, 12, 14, 2, 5), record(20, 24, 16, 19, 26, 30)}));
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    // each record one line longer, the edges stepped over the longer record
    EXPECT_EQ(Rows(bits, 11, 21), (std::vector<std::string>{"", "2-5", "2-5", "2-5", "2-5", "20-24", "21-25",
                                                            "23-27", "24-28", "26-30", ""}));
}

TEST_F(RecordShape, AStripOfMoreThan4000RecordsStaysListedWhileTheBandIsReduced) {
    Strip strip = Strip::Make(0, 63, 0, 200, 0xFFFFFFFFu);
    std::vector<uint32_t> words = Cat({{dl_PaintClipWord(DL_RASTER_TRAPS, DL_PAINT_BLACK, 4001)}, xltest::Ptr(strip.node)});
    for (int i = 0; i < 4001; i++) {
        int16_t y = static_cast<int16_t>(i % 200);
        words.push_back(dl_PackPoint(1, 3));
        words.push_back(dl_PackPoint(1, 3));
        words.push_back(dl_PackPoint(y, y));
    }
    xltest::Record(0, words);
    ASSERT_EQ(scm_CreateBandBitmap(0), 1);
    bool listed = false;
    for (StoredBand *n = storedBands; n != nullptr; n = n->next) listed |= n == strip.node;
    EXPECT_TRUE(listed);
    xltest::PageImage page = xltest::Output();
    EXPECT_EQ(page.Runs(0), "1-3");
    EXPECT_EQ(page.Runs(199), "1-3");
}

}  // namespace
