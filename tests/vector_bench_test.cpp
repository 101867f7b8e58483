// The fill benchmark: a page of 10,000 random polygons and a page of 10,000
// rectangles. The figures go to the test's output: pages per second and the
// peak memory, end to end through xlrender, and the path operators and the
// fill on their own in this process.
#include <gtest/gtest.h>

#include "displaylist.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gstate.h"
#include "job.h"
#include "kernel.h"
#include "kernint.h"
#include "path.h"
#include "vecint.h"
#include "support/host_tempdir.h"
#include "support/jobwriter.h"
#include "support/page_job.h"
#include "support/vec_geom.h"
#include "support/vec_reference.h"
#include "support/vec_run.h"

using namespace xltest;

namespace {

// Builds drawings from seeded random numbers, runs them and prints speed figures. One test feeds
// the bare operators to RunOperators in this process; the others write a complete job to a
// temporary directory and time the xlrender program on it. Speeds are reported but not compared
// with a limit: the tests fail on errors, a missing page file or pool blocks that are not given
// back. The printed texts spell out the shape counts, so they have to be changed together with the
// constants and loops.
constexpr int SHAPES = 10000;

// A rectangle or a random polygon of 3 to 8 corners within 150 units of
// (cx, cy), painted.
void RandomRectangle(JobWriter &w, Lcg &rng, int cx, int cy, double lo, double hi) {
    // Width and height are drawn in separate declarators, so their order in the random sequence is
    // fixed. A rectangle may run past the right edge: x 5000 plus 300 is beyond the page width of
    // 5100.
    const int w2 = static_cast<int>(rng.Uniform(lo, hi)), h2 = static_cast<int>(rng.Uniform(lo, hi));
    w.u16box(static_cast<uint16_t>(cx), static_cast<uint16_t>(cy), static_cast<uint16_t>(cx + w2),
             static_cast<uint16_t>(cy + h2))
        .attr(ATTR_BOUNDING_BOX)
        .op(OP_RECTANGLE);
}

void RandomPolygon(JobWriter &w, Lcg &rng, int cx, int cy) {
    // The remainder is 0 to 5, giving 3 to 8 corners. The cursor is the first corner, so the loop
    // adds one point fewer: a triangle sends two.
    const int corners = 3 + static_cast<int>(rng.Next() % 6);
    w.op(OP_NEW_PATH).s16xy(static_cast<int16_t>(cx), static_cast<int16_t>(cy)).attr(ATTR_POINT).op(OP_SET_CURSOR);
    std::vector<uint8_t> points;
    for (int k = 1; k < corners; k++)
        for (const double v : {cx + rng.Uniform(-150, 150), cy + rng.Uniform(-150, 150)}) {
            // The centre can be 100 and the offset -150, so coordinates may be negative. Going
            // through int16_t first keeps the conversion defined: -50 becomes 0xFFCE and is stored
            // low byte first as CE FF.
            const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(v));
            points.push_back(static_cast<uint8_t>(u));
            points.push_back(static_cast<uint8_t>(u >> 8));
        }
    // The count is in points, not bytes. It must agree with the data that follows the operator,
    // four bytes to a point.
    w.u16(static_cast<uint16_t>(corners - 1)).attr(ATTR_NUMBER_OF_POINTS).ub(3).attr(ATTR_POINT_TYPE)
        .op(OP_LINE_PATH).data(points);
    w.op(OP_PAINT_PATH);
}

// The drawing of one Letter page (600 units an inch, 5100 x 6600).
std::vector<uint8_t> Drawing(bool polygons) {
    JobWriter w;
    w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
    // Without a pen the shapes are filled and not stroked, so the figures measure the fill.
    w.ub(0).attr(ATTR_NULL_PEN).op(OP_SET_PEN_SOURCE);
    // Fixed seeds give the same page on each run, so figures can be compared. Gray, position and
    // shape draw from one sequence; an extra draw anywhere changes the shapes after it.
    Lcg rng(polygons ? 17 : 23);
    for (int i = 0; i < SHAPES; i++) {
        w.ub(static_cast<uint8_t>(rng.Next() % 256)).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE);
        const int cx = static_cast<int>(rng.Uniform(100, 5000)), cy = static_cast<int>(rng.Uniform(100, 6300));
        if (polygons) RandomPolygon(w, rng, cx, cy); else RandomRectangle(w, rng, cx, cy, 2, 300);
    }
    return w.bytes();
}

// Adds the session and page operators that xlrender needs around the drawing. They are kept out of
// Drawing because the test in this process runs the bare operators.
std::vector<uint8_t> Job(bool polygons) {
    JobWriter w;
    w.beginSession().openDataSource().beginPage();
    w.raw(Drawing(polygons));
    return w.endPage().closeDataSource().endSession().bytes();
}

TEST(FillBenchmark, PathOperatorsAndFillOnTheirOwn) {
    for (const bool polygons : {true, false}) {
        const std::vector<uint8_t> drawing = Drawing(polygons);
        VecReset();
        // The drawing has no page operators, so the test sets up the raster operation, the empty
        // attribute list and the page clip itself. This has to follow VecReset and come before the
        // block count, so that the clip is not taken for something the fill left behind.
        graphicsState.rop3 = graphicsState.effectiveRop = 0xFC;
        attrCount = 0;
        ASSERT_TRUE(clip_SetClipToPage());
        const int64_t before = mem_LiveBlocks();
        const int32_t budgetBefore = memBudget;
        const auto start = std::chrono::steady_clock::now();
        const int rounds = 5;
        for (int r = 0; r < rounds; r++) ASSERT_TRUE(RunOperators(drawing)) << errorInfo.code;
        // The clock stops before the clean-up below, so releasing the path and the bands is not
        // part of the figure.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The last path and the recorded bands still hold memory after the rounds. Both must go
        // before the block count is compared, or they would show up as a difference.
        vec_EmptyPath(&pathState.curPath);
        scm_DiscardPageBands();  // what the fill recorded, and the tile list paint selection built
        EXPECT_EQ(mem_LiveBlocks(), before);
        // For example, 0.5 seconds for the five rounds gives 10 pages a second and 10 us a shape
        // over 50,000 shapes. The bytes held are printed but not checked.
        std::printf("[ figures  ] %s, path operators and fill (emitters not counted): %.1f pages a second, "
                    "%.2f us a shape, pool blocks back: %d bytes held\n",
                    polygons ? "10,000 polygons" : "10,000 rectangles", rounds / seconds,
                    1e6 * seconds / (rounds * SHAPES), budgetBefore - memBudget);
        vec_ResetPathState();
        clip_FreeRegion();
    }
}

// Whole pages through the xlrender program, page files included.
TEST(FillBenchmark, EndToEndThroughXlrender) {
    // A program that has not been built fails the test here, with its path in the message, before
    // a job is written.
    ASSERT_FALSE(FindProgram(XlrenderPath()).empty()) << "xlrender is not built at " << XlrenderPath();
    HostTempDir dir;
    for (const bool polygons : {true, false}) {
        const std::string job = dir.file(polygons ? "polygons.pxl" : "rectangles.pxl");
        ASSERT_TRUE(host_WriteFile(job, Job(polygons)));
        const XlrenderTiming t = TimeXlrender(job, dir.file("out"), 3);
        // The error text is checked before the figures are used, so a failed run shows its reason
        // rather than a meaningless speed.
        ASSERT_EQ(t.error, "");
        ASSERT_TRUE(host_FileExists(dir.file("out/page-001.pbm")));
        std::printf("[ figures  ] %s through xlrender: %.2f pages a second, peak resident %ld KiB (largest child)\n",
                    polygons ? "10,000 polygons" : "10,000 rectangles", t.pagesPerSecond, t.peakKiB);
    }
}

// A page under a nested clip (a triangle inside a circle as a producer sends
// it: about 2000 one-row rectangles): 1000 polygons and 200 rectangles
// painted under it, then the same under a circle of 64 corners.
std::vector<uint8_t> ClipJob(bool nested) {
    JobWriter w;
    w.beginSession().openDataSource().beginPage();
    w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
    w.ub(0).attr(ATTR_NULL_PEN).op(OP_SET_PEN_SOURCE);
    w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE);
    if (nested) {
        // Steps by two units from 1300 to 5298, which makes 2000 rows, each a rectangle two units
        // high.
        for (int y = 1300; y < 5300; y += 2) {
            // Half the circle's width at the middle of the row, for radius 2000 about (2550,
            // 3300). The triangle in the next line has its tip at y 1000 and grows to a half width
            // of 1950 at y 5300.
            const double dy = y + 1 - 3300.0, half = std::sqrt(std::max(0.0, 2000.0 * 2000.0 - dy * dy));
            const double t = (y + 1 - 1000.0) / 4300.0;
            // The narrower shape sets each side. At y 1300 the circle allows about 63 and the
            // triangle 136, so the row runs from 2486 to 2613. At y 3300 the triangle is narrower
            // with about 1043, giving 1506 to 3593.
            const int l = static_cast<int>(std::max(2550 - half, 2550 - 1950 * t));
            const int r = static_cast<int>(std::min(2550 + half, 2550 + 1950 * t));
            if (r <= l) continue;
            w.u16box(static_cast<uint16_t>(l), static_cast<uint16_t>(y), static_cast<uint16_t>(r),
                     static_cast<uint16_t>(y + 2))
                .attr(ATTR_BOUNDING_BOX)
                .op(OP_RECTANGLE_PATH);
        }
    } else {
        // The cursor starts at angle 0, x 2550 + 2400. The outline has radii 2400 and 3000, and
        // its 64th point returns to within a unit of the start, after which the close joins the
        // ends.
        w.s16xy(4950, 3300).attr(ATTR_POINT).op(OP_SET_CURSOR);
        std::vector<uint8_t> points;
        for (int i = 1; i <= 64; i++)
            for (const double v : {2550 + 2400 * std::cos(2 * M_PI * i / 64), 3300 + 3000 * std::sin(2 * M_PI * i / 64)}) {
                const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(v));
                points.push_back(static_cast<uint8_t>(u));
                points.push_back(static_cast<uint8_t>(u >> 8));
            }
        w.u16(64).attr(ATTR_NUMBER_OF_POINTS).ub(3).attr(ATTR_POINT_TYPE).op(OP_LINE_PATH).data(points);
        w.op(OP_CLOSE_SUB_PATH);
    }
    // Takes the path built so far as the clip, so it must come after the outline and before the
    // shapes. RandomPolygon opens with a new path, which keeps the outline out of what is painted.
    w.ub(0).attr(ATTR_CLIP_REGION).op(OP_SET_CLIP_REPLACE);
    // Both variants use the same seed and so draw the same 1200 shapes. The difference between the
    // two figures comes from the clip.
    Lcg rng(41);
    for (int i = 0; i < 1200; i++) {
        const int cx = static_cast<int>(rng.Uniform(200, 4900)), cy = static_cast<int>(rng.Uniform(200, 6400));
        if (i < 1000) RandomPolygon(w, rng, cx, cy); else RandomRectangle(w, rng, cx, cy, 20, 420);
    }
    return w.endPage().closeDataSource().endSession().bytes();
}

TEST(FillBenchmark, ClipPagesEndToEndThroughXlrender) {
    ASSERT_FALSE(FindProgram(XlrenderPath()).empty()) << "xlrender is not built at " << XlrenderPath();
    HostTempDir dir;
    for (const bool nested : {true, false}) {
        const std::string job = dir.file(nested ? "nested.pxl" : "circle.pxl");
        ASSERT_TRUE(host_WriteFile(job, ClipJob(nested)));
        const XlrenderTiming t = TimeXlrender(job, dir.file("out"), 3);
        ASSERT_EQ(t.error, "");
        ASSERT_TRUE(host_FileExists(dir.file("out/page-001.pbm")));
        std::printf("[ figures  ] 1000 polygons and 200 rectangles under a %s through xlrender: %.2f pages a second\n",
                    nested ? "nested clip (2000 rectangles)" : "circle clip", t.pagesPerSecond);
    }
}

// A page of strokes: 100 polylines of 100 segments in widths of 1, 5 and 40
// pixels, solid, dashed and round-joined, through the xlrender program.
std::vector<uint8_t> StrokeJob() {
    JobWriter w;
    w.beginSession().openDataSource().beginPage();
    w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
    // Without a brush PaintPath strokes the polyline and does not fill it.
    w.ub(0).attr(ATTR_NULL_BRUSH).op(OP_SET_BRUSH_SOURCE);
    w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_PEN_SOURCE);
    Lcg rng(31);
    for (int i = 0; i < 100; i++) {
        const uint16_t widths[3] = {1, 5, 40};
        w.u16(widths[i % 3]).attr(ATTR_PEN_WIDTH).op(OP_SET_PEN_WIDTH);
        // The width changes with each polyline and the style after every three, so nine in a row
        // cover the combinations: 0 to 2 are solid, 3 to 5 dashed, 6 to 8 have round caps and
        // joins, and 9 is solid again.
        const int style = (i / 3) % 3;
        w.ub(style == 2 ? 1 : 0).attr(ATTR_LINE_CAP_STYLE).op(OP_SET_LINE_CAP);
        w.ub(style == 2 ? 1 : 0).attr(ATTR_LINE_JOIN_STYLE).op(OP_SET_LINE_JOIN);
        // Cap, join and dash are sent for each polyline, since a setting would otherwise carry
        // over from the one before. The solid style therefore has to cancel the dash explicitly.
        if (style == 1) w.u16Array({20, 10}).attr(ATTR_LINE_DASH_STYLE).op(OP_SET_LINE_DASH);
        else w.ub(0).attr(ATTR_SOLID_LINE).op(OP_SET_LINE_DASH);
        double x = rng.Uniform(300, 4700), y = rng.Uniform(300, 6200);
        w.op(OP_NEW_PATH).s16xy(static_cast<int16_t>(x), static_cast<int16_t>(y)).attr(ATTR_POINT).op(OP_SET_CURSOR);
        std::vector<uint8_t> points;
        for (int k = 0; k < 100; k++) {
            const double a = rng.Uniform(0, 2 * M_PI);
            // Each step is 60 units in a random direction, held to 100..5000 by 100..6500 so that
            // the centre line stays on the page. A step that meets the limit is shortened. The
            // position is kept as a double and cut to an integer when written, so rounding does
            // not add up along the line.
            x = std::fmin(std::fmax(x + 60 * std::cos(a), 100), 5000);
            y = std::fmin(std::fmax(y + 60 * std::sin(a), 100), 6500);
            for (const double v : {x, y}) {
                const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(v));
                points.push_back(static_cast<uint8_t>(u));
                points.push_back(static_cast<uint8_t>(u >> 8));
            }
        }
        // The 100 points follow the cursor, so they make 100 segments; over 100 polylines that is
        // the 10,000 in the printed text.
        w.u16(100).attr(ATTR_NUMBER_OF_POINTS).ub(3).attr(ATTR_POINT_TYPE).op(OP_LINE_PATH).data(points);
        w.op(OP_PAINT_PATH);
    }
    return w.endPage().closeDataSource().endSession().bytes();
}

TEST(StrokeBenchmark, StrokePageEndToEndThroughXlrender) {
    ASSERT_FALSE(FindProgram(XlrenderPath()).empty()) << "xlrender is not built at " << XlrenderPath();
    HostTempDir dir;
    const std::string job = dir.file("strokes.pxl");
    ASSERT_TRUE(host_WriteFile(job, StrokeJob()));
    const XlrenderTiming t = TimeXlrender(job, dir.file("out"), 3);
    ASSERT_EQ(t.error, "");
    ASSERT_TRUE(host_FileExists(dir.file("out/page-001.pbm")));
    std::printf("[ figures  ] 10,000 stroke segments through xlrender: %.2f pages a second, peak resident %ld KiB\n",
                t.pagesPerSecond, t.peakKiB);
}

// One self-crossing polygon of whole-pixel corners in a box, filled under
// the nonzero (fill mode 0) or even-odd (1) rule.
std::vector<uint8_t> CrossingPolygonJob(int corners, int x0, int y0, int width, int height, int mode) {
    Lcg rng(43);
    Corners points;
    for (int i = 0; i < corners; i++)
        points.push_back({x0 + static_cast<int>(rng.Next() % static_cast<uint32_t>(width + 1)),
                          y0 + static_cast<int>(rng.Next() % static_cast<uint32_t>(height + 1))});
    return OnePage([&](JobWriter &w) {
        w.ub(static_cast<uint8_t>(mode)).attr(ATTR_FILL_MODE).op(OP_SET_FILL_MODE);
        Polygon(w, points).op(OP_PAINT_PATH);
    });
}

// Random polygons whose edges cross each other about corners * corners / 10
// times, end to end through xlrender: 2,000 and 4,000 corners across the
// page under both rules (each well under a second), and 20,000 in a box of
// 40 x 40 pixels (tens of millions of crossings, a few seconds). The limits
// are generous; a sweep that cuts every span at every crossing takes 8 to
// 10 s on the first two, 67 to 78 s on the next two and 27 s on the box.
TEST(FillScale, SelfCrossingPolygonJobsThroughXlrender) {
    if (UnderSanitizer()) GTEST_SKIP() << "the sanitizers slow the renderer tenfold: times say nothing here";
    ASSERT_FALSE(FindProgram(XlrenderPath()).empty()) << "xlrender is not built at " << XlrenderPath();
    HostTempDir dir;
    struct Case {
        const char *name;
        int corners, x0, y0, width, height, mode;
        double limit;  /* seconds */
    };
    const Case cases[] = {
        {"2,000 corners across the page, nonzero", 2000, 100, 100, 4900, 6400, 0, 3},
        {"2,000 corners across the page, even-odd", 2000, 100, 100, 4900, 6400, 1, 3},
        {"4,000 corners across the page, nonzero", 4000, 100, 100, 4900, 6400, 0, 3},
        {"4,000 corners across the page, even-odd", 4000, 100, 100, 4900, 6400, 1, 3},
        {"20,000 corners in 40 x 40 pixels, nonzero", 20000, 2000, 3000, 40, 40, 0, 25},
    };
    for (const Case &c : cases) {
        const std::string job = dir.file("crossing.pxl");
        ASSERT_TRUE(host_WriteFile(job, CrossingPolygonJob(c.corners, c.x0, c.y0, c.width, c.height, c.mode)));
        const XlrenderTiming t = TimeXlrender(job, dir.file("out"), 1);
        ASSERT_EQ(t.error, "") << c.name;
        ASSERT_TRUE(host_FileExists(dir.file("out/page-001.pbm")));
        const double seconds = t.pagesPerSecond > 0 ? 1 / t.pagesPerSecond : 0;
        std::printf("[ figures  ] %s through xlrender: %.2f s\n", c.name, seconds);
        EXPECT_LT(seconds, c.limit) << c.name;
    }
}

}  // namespace
