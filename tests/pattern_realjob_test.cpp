// The real-job check of raster patterns and scan lines. Ghostscript's PCL XL
// device writes neither (it turns PostScript pattern fills into rectangles),
// so the jobs here are written by the tests' job writer, and the same pixels
// as PostScript (the pattern's cells as rectfills, grays as setgray fills)
// are rendered by Ghostscript at 600 dpi for the reference. One-bit patterns
// must agree within a pixel at every edge; halftoned ones by the ink share
// of 8 x 8 blocks. The right-most 95 columns and the last 190 rows are not
// compared.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "gstate.h"
#include "image.h"
#include "imgint.h"
#include "support/harness.h"
#include "support/host_tempdir.h"
#include "support/img_job.h"
#include "support/job_fakes.h"
#include "support/jobwriter.h"
#include "support/page_job.h"
#include "support/pattern_jobs.h"
#include "support/vec_reference.h"
#include "tools/xlcompare_lib.h"

using namespace xltest;

namespace {

// An operator byte that the fixture's handler takes over. The probe job sends it once, after
// PatternPage, to read the matrix at the point where the drawing jobs begin to draw.
constexpr uint8_t OP_SNAPSHOT = 0xAA;
float snapTx = 0, snapTy = 0;
// Runs inside RunJob as the handler of OP_SNAPSHOT, so snapTx and snapTy hold a value only after
// the probe job has been run.
int TakeTranslation() {
    snapTx = graphicsState.ctm[4];
    snapTy = graphicsState.ctm[5];
    return 1;
}

using InkRule = std::function<bool(int x, int y)>;

// One drawing and its expected result. A job sets either ink or grays, and the test takes its way
// of comparing from whether ink is set. The draw function works in user units, while box and ink
// are in device pixels, shifted by (tx, ty).
struct PatternRealJob {
    const char *name;
    std::function<void(JobWriter &, int tx, int ty)> draw;  // after PatternPage
    XlcBox box;                                              // where the drawing lies, device pixels
    InkRule ink;                                             // one-bit jobs: the reference's pixels
    std::function<std::string()> grays = {};                 // halftoned jobs: the reference's PostScript
};

// Rounds down, not towards zero, for a positive b: FloorDiv(-1, 4) is -((1 + 3) / 4) = -1. Plain
// division would give 0 and make the squares on either side of zero run together.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The checker of s-pixel squares whose paper corner is at (ox, oy).
InkRule Checker(int ox, int oy, int s) {
    // An even sum is paper and an odd one ink: with s = 4, (ox, oy) gives 0 + 0 and is paper, (ox
    // + 4, oy) gives 1 + 0 and is ink. The test is against 0 because a negative odd sum leaves -1,
    // not 1.
    return [=](int x, int y) { return (FloorDiv(x - ox, s) + FloorDiv(y - oy, s)) % 2 != 0; };
}
InkRule InBox(const XlcBox &b, InkRule inner) {
    // The box is half open, as the loops in RunsAsPostScript are: x1 and y1 themselves are
    // outside.
    return [=](int x, int y) { return x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1 && inner(x, y); };
}

// The star's corners about (cx, cy), in device pixels.
Corners Star(int cx, int cy, int r) {
    Corners c;
    for (int i = 0; i < 5; i++) {
        // Starts at the top, since y grows downwards, and steps 144 degrees, so each edge skips a
        // corner and the edges cross. The middle is wound twice, which the nonzero rule fills and
        // an even-odd rule would leave empty.
        const double a = -M_PI / 2 + i * 4 * M_PI / 5;
        c.push_back({static_cast<int>(std::lround(cx + r * std::cos(a))), static_cast<int>(std::lround(cy + r * std::sin(a)))});
    }
    return c;
}
// Inside the star by the nonzero rule, at the pixel's centre.
bool InStar(const Corners &c, double x, double y) {
    // Counts the edges crossed by a ray going right from the point, adding one for a downward edge
    // and taking one off for an upward edge.
    int winding = 0;
    for (size_t i = 0; i < c.size(); i++) {
        const auto [x0, y0] = c[i];
        const auto [x1, y1] = c[(i + 1) % c.size()];
        // Counts one end of the edge but not the other, so a ray through a corner is not counted
        // twice. Level edges never pass this test, so the division by y1 - y0 below cannot be by
        // zero.
        if ((y0 <= y) != (y1 <= y)) {
            const double t = (y - y0) / (y1 - y0);
            if (x < x0 + t * (x1 - x0)) winding += y1 > y0 ? 1 : -1;
        }
    }
    return winding != 0;
}

// PostScript of a one-bit drawing: each row's ink runs as rectfills, in
// device pixels from the top left, inset by a quarter pixel so that
// Ghostscript's fill (every pixel a shape touches) takes just their pixels.
std::string RunsAsPostScript(const XlcBox &box, const InkRule &ink) {
    std::string s;
    char buf[64];
    for (int y = box.y0; y < box.y1; y++)
        for (int x = box.x0; x < box.x1;) {
            if (!ink(x, y)) {
                x++;
                continue;
            }
            int end = x;
            while (end < box.x1 && ink(end, y)) end++;
            // Ink at x = 10 to 13 in row 7 has end = 14 and gives "10.25 7.25 3.5 .5 rectfill".
            // That spans 10.25 to 13.75 and touches just those four pixels; a run of one pixel is
            // half a pixel wide.
            std::snprintf(buf, sizeof buf, "%d.25 %d.25 %d.5 .5 rectfill\n", x, y, end - x - 1);
            s += buf;
            x = end;
        }
    return s;
}

// A checker of 5-pixel squares in which a set bit is paper, so its ink falls where Checker(tx, ty,
// 5) has it. The 300 pixels hold 60 squares, an even number, so the checker runs on unbroken from
// one tile to the next.
std::vector<uint8_t> Bits300() {
    std::vector<uint8_t> rows;
    for (int y = 0; y < 300; y++) {
        std::vector<uint8_t> row(40, 0);  // 38 bytes, padded to 40
        for (int x = 0; x < 300; x++)
            if ((x / 5 + y / 5) % 2 == 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        rows.insert(rows.end(), row.begin(), row.end());
    }
    return rows;
}

// Scan-line data of one run a line for `lines` lines from (x, y).
std::vector<uint8_t> ScanBlock(int16_t x, int16_t y, int lines, const std::function<std::pair<int, int>(int)> &run) {
    std::vector<uint8_t> b = {3};
    // Writes the low byte first. The cast to uint16_t before the shift makes the high byte right
    // for a negative value too.
    auto put16 = [&](int v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    };
    for (int k = 0; k < lines; k++) {
        const auto [gap, length] = run(k);
        // A line takes 11 bytes: x, y, the number of runs, a one-byte 2, then the gap before the
        // ink and its length. The gap counts from x, which is how scanInk in Jobs reads it.
        put16(x);
        put16(y + k);
        put16(1);
        b.push_back(2);
        put16(gap);
        put16(length);
    }
    return b;
}

// Builds the jobs for one page translation. The same numbers appear twice in a job, plain in draw
// and with tx and ty added in the box and the ink, so a change to one needs the same change in the
// other.
std::vector<PatternRealJob> Jobs(int tx, int ty) {
    const XlcBox rect{400 + tx, 500 + ty, 1400 + tx, 1300 + ty};
    const Corners star = Star(2600 + tx, 1600 + ty, 700);
    // Defines the pattern anew on each use, because each job is a run of its own. With origin set,
    // the cells shift by (5, 3), which the star's reference repeats as Checker(tx + 5, ty + 3, 4).
    auto selectChecker = [](JobWriter &w, bool origin) {
        DefinePattern(w, CheckerDef(1), CheckerRows());
        w.s16(1).attr(ATTR_PATTERN_SELECT_ID);
        if (origin) w.s16xy(5, 3).attr(ATTR_PATTERN_ORIGIN);
        w.op(OP_SET_BRUSH_SOURCE);
    };
    auto scanRun = [](int k) { return std::pair<int, int>{(k * 7) % 90, 200 + (k * 13) % 400}; };
    std::vector<PatternRealJob> jobs;
    jobs.push_back({"checker box",
                    [=](JobWriter &w, int, int) {
                        selectChecker(w, false);
                        w.u16box(400, 500, 1400, 1300).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE);
                    },
                    rect, InBox(rect, Checker(tx, ty, 4))});
    jobs.push_back({"checker star",
                    [=](JobWriter &w, int tx_, int ty_) {
                        selectChecker(w, true);
                        Corners user;
                        // The corners were rounded in device pixels, so the translation is taken
                        // off again here and the renderer puts it back. Job and reference thus
                        // share the same whole-number corners.
                        for (auto [x, y] : star) user.push_back({x - tx_, y - ty_});
                        Polygon(w, user).op(OP_PAINT_PATH);
                    },
                    XlcBox{1850 + tx, 850 + ty, 3350 + tx, 2350 + ty},
                    [=](int x, int y) { return InStar(star, x + 0.5, y + 0.5) && Checker(tx + 5, ty + 3, 4)(x, y); }});
    // At 1300 by 1200 pixels the box is larger than four tiles each way, so the repeat of the
    // 300-pixel pattern is tested as well as its first copy.
    const XlcBox big{300 + tx, 2500 + ty, 1600 + tx, 3700 + ty};
    jobs.push_back({"300-pixel pattern",
                    [](JobWriter &w, int, int) {
                        PatternDef d{2, PERSIST_PAGE, 300, 300};
                        DefinePattern(w, d, Bits300());
                        w.s16(2).attr(ATTR_PATTERN_SELECT_ID).op(OP_SET_BRUSH_SOURCE);
                        w.u16box(300, 2500, 1600, 3700).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE);
                    },
                    big, InBox(big, Checker(tx, ty, 5))});
    const XlcBox scan{2000 + tx, 3000 + ty, 2800 + tx, 3300 + ty};
    auto scanInk = [=](int x, int y) {
        const int k = y - (3000 + ty);
        // Rows outside the block have no run, and scanRun is not meant for a negative line number.
        if (k < 0 || k >= 300) return false;
        const auto [gap, length] = scanRun(k);
        return x >= 2000 + tx + gap && x < 2000 + tx + gap + length;
    };
    jobs.push_back({"scan lines",
                    [=](JobWriter &w, int, int) {
                        w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE).op(OP_BEGIN_SCAN);
                        // The count given in the attribute must equal the number of lines that
                        // ScanBlock writes.
                        w.u16(300).attr(ATTR_NUMBER_OF_SCAN_LINES).op(OP_SCAN_LINE_REL).data(ScanBlock(2000, 3000, 300, scanRun));
                        w.op(OP_END_SCAN);
                    },
                    scan, scanInk});
    jobs.push_back({"pattern scan lines",
                    [=](JobWriter &w, int, int) {
                        selectChecker(w, false);
                        w.op(OP_BEGIN_SCAN);
                        w.u16(300).attr(ATTR_NUMBER_OF_SCAN_LINES).op(OP_SCAN_LINE_REL).data(ScanBlock(2000, 3000, 300, scanRun));
                        w.op(OP_END_SCAN);
                    },
                    scan, [=](int x, int y) { return scanInk(x, y) && Checker(tx, ty, 4)(x, y); }});
    // images painted with the checker brush under the default ROP: ink
    // where the image's pixel is ink and the brush's too; a one-bit image
    // (through the strip store) and a large black-and-white gray one (as runs)
    auto imageInk = [](int i, int j) { return (i / 4 + j / 4) % 2 == 0; };
    for (const bool large : {false, true}) {
        // An image pixel covers 640 / 16 = 40 or 320 / 16 = 20 device pixels a side, both
        // multiples of the checker's 4-pixel square.
        const int size = large ? 640 : 320, scale = size / 16, x0 = large ? 2200 : 3200, y0 = large ? 3700 : 4500;
        const XlcBox box{x0 + tx, y0 + ty, x0 + size + tx, y0 + size + ty};
        jobs.push_back({large ? "patterned gray image" : "patterned 1-bit image",
                        [=](JobWriter &w, int, int) {
                            selectChecker(w, false);
                            ImageSpec desc;
                            desc.depth = large ? 2 : 0;
                            desc.width = desc.height = 16;
                            desc.destWidth = desc.destHeight = static_cast<uint16_t>(size);
                            std::vector<uint8_t> rows;
                            for (int j = 0; j < 16; j++) {
                                if (large) {
                                    for (int i = 0; i < 16; i++) rows.push_back(imageInk(i, j) ? 0 : 255);
                                } else {
                                    uint16_t bits = 0;  // a set bit is paper
                                    for (int i = 0; i < 16; i++)
                                        if (!imageInk(i, j)) bits = static_cast<uint16_t>(bits | (0x8000 >> i));
                                    // Two bytes of pixels and two of padding make up a four-byte
                                    // row.
                                    rows.insert(rows.end(), {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits), 0, 0});
                                }
                            }
                            PlaceImage(w, static_cast<int16_t>(x0), static_cast<int16_t>(y0), desc, rows);
                        },
                        box, [=](int x, int y) {
                            // These indices mean something only inside the box, so the box tests
                            // come before imageInk. The checker is still counted from (tx, ty),
                            // not from the image's corner.
                            const int i = (x - box.x0) / scale, j = (y - box.y0) / scale;
                            return x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1 && imageInk(i, j) &&
                                   Checker(tx, ty, 4)(x, y);
                        }});
    }
    // an 8-bit gray pattern: four columns of 0, 96, 176, 255, 40 pixels each
    const XlcBox gray{480 + tx, 4000 + ty, 1760 + tx, 4640 + ty};
    jobs.push_back({"gray pattern",
                    [](JobWriter &w, int, int) {
                        PatternDef d{3, PERSIST_PAGE, 4, 1, 2};
                        // Four source pixels stretched over 160 make each column 40 pixels wide,
                        // the step used for the reference's bars.
                        d.destWidth = 160;
                        d.destHeight = 16;
                        DefinePattern(w, d, {0, 96, 176, 255});
                        w.s16(3).attr(ATTR_PATTERN_SELECT_ID).s16xy(0, 0).attr(ATTR_PATTERN_ORIGIN).op(OP_SET_BRUSH_SOURCE);
                        w.u16box(480, 4000, 1760, 4640).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE);
                    },
                    gray, nullptr, [=]() {
                        std::string s;
                        char buf[96];
                        const int levels[4] = {0, 96, 176, 255};
                        // The box starts at 480, a multiple of the 160-pixel period, so the first
                        // bar is column 0 and each bar covers exactly one column.
                        for (int x = gray.x0; x < gray.x1; x += 40) {
                            const int column = FloorDiv(x - tx, 40) % 4;
                            std::snprintf(buf, sizeof buf, "%.4f setgray %d %d 40 %d rectfill\n",
                                          levels[(column + 4) % 4] / 255.0, x, gray.y0, gray.y1 - gray.y0);
                            s += buf;
                        }
                        return s;
                    }});
    return jobs;
}

class PatternRealJobCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so missing tools are reported
        // once and not as a failure of each job.
        ASSERT_EQ(RealJobToolsMissing(), "");
    }
    xlfake::ScopedHandler snapshot{OP_SNAPSHOT, TakeTranslation};
};

TEST_F(PatternRealJobCheck, PatternsAndScanLinesPrintAsGhostscriptRendersTheSamePixels) {
    {
        // An empty page is run first to learn the translation. It starts from the same PatternPage
        // as the drawing jobs, so what it finds holds for them too.
        JobWriter probe = PatternPage();
        probe.op(OP_SNAPSHOT).endPage().closeDataSource().endSession();
        RunJob(probe.bytes());
    }
    const int tx = static_cast<int>(snapTx), ty = static_cast<int>(snapTy);
    HostTempDir dir;
    for (const PatternRealJob &job : Jobs(tx, ty)) {
        SCOPED_TRACE(job.name);
        JobWriter w = PatternPage();
        job.draw(w, tx, ty);
        w.endPage().closeDataSource().endSession();
        const JobRun run = RunJob(w.bytes());
        ASSERT_FALSE(run.hasError) << run.error.name;
        ASSERT_EQ(run.stream.pages.size(), 1u);
        const PsPage &page = run.stream.pages[0];

        const std::string body = job.ink ? RunsAsPostScript(job.box, job.ink) : job.grays();
        // Turns PostScript's space into 600 dpi pixels counted downwards from the top left: pixel
        // row 600 lies at 792 - 600 * 72 / 600 = 720 points. The boxes can then be written out
        // unchanged.
        const std::string text = "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
                                 "0 792 translate 72 600 div dup neg scale\n" + body + "showpage\n";
        const std::string ps = dir.file("job.ps"), prefix = dir.file("ref");
        ASSERT_TRUE(host_WriteFile(ps, std::vector<uint8_t>(text.begin(), text.end())));
        ASSERT_EQ(GsToPbm(ps, prefix), "");
        XlcBitmap reference;
        std::string error;
        ASSERT_TRUE(xlc_ReadPbm(prefix + "-001.pbm", &reference, &error)) << error;
        // Takes the reference's size, so that both bitmaps can be compared pixel by pixel.
        XlcBitmap printed = xlc_Blank(reference.width, reference.height);
        for (uint32_t y = 0; y < reference.height; y++)
            for (uint32_t x = 0; x < reference.width; x++)
                if (Ink(page, static_cast<int>(x), static_cast<int>(y))) xlc_Set(&printed, x, y);

        if (job.ink) {
            // The region spans the page rather than the job's box, so ink printed astray is looked
            // at too.
            const XlcRegion region{reference.width - 95, reference.height - 190, {}};
            const XlcSolidFigures f = xlc_CompareSolid(reference, printed, region);
            std::printf("[ figures  ] %-20s ink %9llu reference, %9llu xlrender; within a pixel: %.3f%% / %.3f%%\n",
                        job.name, static_cast<unsigned long long>(f.referenceInk),
                        static_cast<unsigned long long>(f.candidateInk), 100 * f.ReferenceShare(), 100 * f.CandidateShare());
            // Guards against an empty reference, for which a share of agreement would mean little.
            EXPECT_GT(f.referenceInk, 10000u);
            EXPECT_TRUE(f.Agree(0.99));
        } else {
            // Halftone dots need not fall on the same pixels in both renderings, so only the ink
            // in each block is compared. The box of 1280 by 640 pixels holds 160 * 80 = 12800
            // blocks.
            const XlcBlockFigures f = xlc_CompareBlocks(reference, printed, job.box, 8);
            std::printf("[ figures  ] %-20s %llu blocks, ink %.3f reference, %.3f xlrender, correlation %.4f\n", job.name,
                        static_cast<unsigned long long>(f.blocks), f.referenceMean, f.candidateMean, f.correlation);
            EXPECT_GT(f.blocks, 1000u);
            EXPECT_GE(f.correlation, 0.97);
        }
    }
}

}  // namespace
