// Pixel tables: whole jobs (600 session units an inch, portrait, a null pen)
// through the exports and the recording formatter, and the pixels of the
// strips that come out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "bandint.h"
#include "displaylist.h"
#include "job.h"
#include "support/harness.h"
#include "support/jobwriter.h"
#include "support/page_job.h"
#include "tools/xlcompare_lib.h"

using namespace xltest;

namespace {

TEST(PixelTables, RectangleInksExactlyItsColumnsAndRows) {
    // At 600 units an inch a unit is one pixel. The right and bottom edges are exclusive, so the
    // box inks 100 columns by 50 rows.
    const JobRun run = RunJob(OnePage([](JobWriter &w) {
        w.u16box(100, 100, 200, 150).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE);
    }));
    const PsPage &page = OnlyPage(run);
    int wrong = 0;
    // The window reaches ten pixels past each side, so that ink spilling over an edge is counted
    // as well as ink missing inside.
    for (int y = 90; y < 160; y++)
        for (int x = 90; x < 210; x++) {
            const bool inside = x >= 100 && x <= 199 && y >= 100 && y <= 149;
            if (Ink(page, x, y) != inside) wrong++;
        }
    EXPECT_EQ(wrong, 0) << "columns 100-199 of rows 100-149, nothing else";
}

TEST(PixelTables, StarCentreFollowsTheFillRule) {
    std::vector<std::pair<int, int>> star;
    // Each step turns by 144 degrees, so five corners go round the centre twice. The centre has
    // winding two, which nonzero inks and even-odd leaves open. The first corner is the top one,
    // at (1000, 400).
    for (int i = 0; i < 5; i++) {
        const double a = -M_PI / 2 + i * 4 * M_PI / 5;
        star.push_back({static_cast<int>(std::lround(1000 + 600 * std::cos(a))),
                        static_cast<int>(std::lround(1000 + 600 * std::sin(a)))});
    }
    for (const int mode : {0, 1}) {
        const JobRun run = RunJob(OnePage([&](JobWriter &w) {
            w.ub(static_cast<uint8_t>(mode)).attr(ATTR_FILL_MODE).op(OP_SET_FILL_MODE);
            Polygon(w, star).op(OP_PAINT_PATH);
        }));
        const PsPage &page = OnlyPage(run);
        EXPECT_EQ(Ink(page, 1000, 1000), mode == 0) << (mode == 0 ? "nonzero inks the centre" : "even-odd leaves it");
        // Fifty pixels below the top corner the winding is one, so both rules must ink it. This
        // shows that the star was painted at all when the even-odd centre is blank.
        EXPECT_TRUE(Ink(page, 1000, 450)) << "the top point under both rules";
    }
}

TEST(PixelTables, ShapesOverBandSeamsHaveNoSeam) {
    // A triangle and a slanted band across the seams at rows 256 and 512.
    const JobRun run = RunJob(OnePage([](JobWriter &w) {
        Polygon(w, {{300, 200}, {700, 230}, {420, 560}}).op(OP_PAINT_PATH);
        Polygon(w, {{800, 100}, {840, 100}, {1240, 700}, {1200, 700}}).op(OP_PAINT_PATH);
    }));
    const PsPage &page = OnlyPage(run);
    // Rows 240 to 529 take in both seams, and both shapes cover all of these rows.
    for (int y = 240; y < 530; y++) {
        int triangle = 0, strip = 0;
        for (int x = 280; x < 720; x++) triangle += Ink(page, x, y);
        for (int x = 780; x < 1260; x++) strip += Ink(page, x, y);
        // The triangle's width changes from row to row, so only an empty row counts as a fault
        // here. The slanted band is 40 pixels wide on each row, which allows the tighter check of
        // 38 to 42.
        EXPECT_GT(triangle, 0) << "row " << y;
        EXPECT_GE(strip, 38) << "row " << y;
        EXPECT_LE(strip, 42) << "row " << y;
    }
}

TEST(PixelTables, GrayRampInksAsItsTiles) {
    // Sixteen rectangles from black to white, each a whole number of tile
    // periods wide and high: their ink share in the strip bits falls with
    // the gray and is the share of the tile of that gray.
    std::vector<int> levels;
    // The levels run 0, 17, 34 and so on to 255, so both solid ends are included.
    for (int i = 0; i < 16; i++) levels.push_back(i * 17);
    const JobRun run = RunJob(OnePage([&](JobWriter &w) {
        for (size_t i = 0; i < levels.size(); i++) {
            // The boxes stand four to a row, 1200 apart across and 1500 down. Box 5 starts at
            // (1300, 1600). The measuring loop below repeats this formula and must change with it.
            const int x = 100 + static_cast<int>(i % 4) * 1200, y = 100 + static_cast<int>(i / 4) * 1500;
            w.ub(static_cast<uint8_t>(levels[i])).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE);
            w.u16box(static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(x + 1000),
                     static_cast<uint16_t>(y + 1200))
                .attr(ATTR_BOUNDING_BOX)
                .op(OP_RECTANGLE);
        }
    }));
    const PsPage &page = OnlyPage(run);
    XlcBitmap raw;
    std::string error;
    ASSERT_TRUE(xlc_ParsePbm(page.pbm, page.pbmLength, &raw, &error)) << error;
    // The tile set is chosen here under the default job record, to learn the tile size and ink
    // counts that the printed page is measured against.
    printJobInfo = JobOptions::DefaultRecord();
    const int32_t set = scm_ChooseTileSet();
    // The tile of level 128 gives the period for all sixteen levels.
    const HalftoneTile *tile = scm_BuiltinTile(set, 128);
    ASSERT_NE(tile, nullptr);
    // Starts above the largest possible share of 1, so the first level passes the falling check.
    double previous = 2.0;
    for (size_t i = 0; i < levels.size(); i++) {
        const int x = 100 + static_cast<int>(i % 4) * 1200, y = 100 + static_cast<int>(i / 4) * 1500;
        const XlcShare s = xlc_InkShare(raw, XlcBox{x, y, x + 1000, y + 1200}, static_cast<uint32_t>(tile->width),
                                        static_cast<uint32_t>(tile->rows), 2);
        ASSERT_TRUE(s.windowFits) << "level " << levels[i];
        const int level = levels[i];
        // Levels 0 and 255 are expected as solid black and bare paper, without asking for a tile.
        // For the others the share is the tile's inked pixels over its area.
        const double expected = level == 0 ? 1.0 : level == 255 ? 0.0
            : static_cast<double>(scm_BuiltinInkCount(set, level)) / (static_cast<double>(tile->width) * tile->rows);
        std::printf("[ figures  ] gray %3d: ink share %.4f, its tile %.4f\n", level, s.Share(), expected);
        EXPECT_NEAR(s.Share(), expected, 0.01) << "level " << level;
        EXPECT_LE(s.Share(), previous) << "falls from black to white, level " << level;
        previous = s.Share();
    }
}

}  // namespace
