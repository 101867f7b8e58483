// Scan lines in whole jobs: the runs a block of (gap, length) pairs paints,
// the errors of the three operators, the merging of one-pixel runs under a
// quarter turn, exterior clips, and a pattern brush.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "bandint.h"
#include "displaylist.h"
#include "gstate.h"
#include "path.h"
#include "support/harness.h"
#include "support/job_fakes.h"
#include "support/job_errors.h"
#include "support/jobwriter.h"
#include "support/page_job.h"
#include "support/pattern_jobs.h"
#include "tools/xlcompare_lib.h"

using namespace xltest;

namespace {

// Notes the CTM and the band lists' commands.
constexpr uint8_t OP_SNAPSHOT = 0xAA;

// One reading of the job's state, taken by TakeSnap while the job runs. The translation is kept as
// float because that is how the tests read it from the CTM before casting to int; boxes and rects
// are totals over the bands.
struct Snap {
    float tx = 0, ty = 0;
    int boxes = 0, rects = 0;
};
// Filled by the snapshot handler in job order and read after the run. Entry 0 comes from
// ScanPage's own snapshot, so a snapshot that a test adds lands at index 1 or later.
std::vector<Snap> snaps;

// Counts commands per band list, so a shape filed in two bands counts twice. An expected count of
// 1 therefore also says that the shape sits in a single band.
int CountCodes(uint32_t code) {
    int n = 0;
    for (uint32_t b = 0; b < DL_BAND_COUNT; b++) {
        const BandEntry &e = bandTable[b];
        if (e.first == nullptr) continue;
        DlReader r;
        dl_StartReader(&r, e.first, e.writePos);
        for (int32_t i = 0; i < e.count; i++) {
            const uint32_t word = dl_ReadWord(&r);
            // A list that runs out before its stated count ends the walk for this band only; the
            // bands after it are still counted.
            if (r.ended) break;
            if (dl_Code(word) == code) n++;
            // The operands have to be stepped over here, or the next pass would take an operand
            // for a command word.
            if (!dl_SkipCommand(&r, word)) break;
        }
    }
    return n;
}

int TakeSnap() {
    Snap s;
    s.tx = graphicsState.ctm[4];
    s.ty = graphicsState.ctm[5];
    s.boxes = CountCodes(DL_BOX);
    s.rects = CountCodes(DL_RECT);
    snaps.push_back(s);
    return 1;
}

// The common start of these jobs: a pattern page with gray level 0 as the brush, then a snapshot.
// That snapshot records the translation before a test changes the origin or the rotation.
JobWriter ScanPage() {
    JobWriter w = PatternPage();
    w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE).op(OP_SNAPSHOT);
    return w;
}

class ScanJob : public ::testing::Test {
protected:
    // The list is global to the tests, so without this clearing snaps[0] could belong to an
    // earlier test.
    void SetUp() override { snaps.clear(); }
    // The CTM's translation after SetPageOrigin (0, 0) on a fresh page.
    std::pair<int, int> Translation() {
        // Runs a complete job of its own just to learn the translation. Tests then subtract it
        // from their coordinates to aim at device pixels, which holds as long as they set the same
        // page origin (0, 0) themselves.
        JobWriter w = ScanPage();
        w.s16xy(0, 0).attr(ATTR_PAGE_ORIGIN).op(OP_SET_PAGE_ORIGIN).op(OP_SNAPSHOT);
        w.endPage().closeDataSource().endSession();
        Run(w);
        // The last entry is the one taken after SetPageOrigin; the first is ScanPage's. The list
        // is emptied afterwards so that the caller's job starts again at index 0.
        const std::pair<int, int> t{static_cast<int>(snaps.back().tx), static_cast<int>(snaps.back().ty)};
        snaps.clear();
        return t;
    }
    // Every job of this fixture goes through here, so the pool check also covers Translation's job
    // and the one that ends in an error.
    JobRun Run(const JobWriter &w) {
        JobRun run = RunJob(w.bytes());
        EXPECT_EQ(run.poolBlocksLeft, 0) << "the job's modules gave every block back";
        return run;
    }
    xlfake::ScopedHandler snapshot{OP_SNAPSHOT, TakeSnap};
};

// A scan-line block: the format byte, then lines of (x, y, byte pairs).
struct Line {
    // x and y are where the line starts; each pair is a gap to skip and then a length to paint,
    // counted from the end of the run before.
    int16_t x, y;
    std::vector<std::pair<int, int>> pairs;
};
// Each line is x, y and the pair count in 16 bits, low byte first, then a pair type (0 for bytes,
// 2 for 16-bit values) and the pairs. One line {10, 20, {{5, 3}}} gives 3, 10 0, 20 0, 1 0, 0, 5
// 3: ten bytes with the pair type at index 7, which the error cases rely on.
std::vector<uint8_t> Block(const std::vector<Line> &lines, bool wordPairs = false) {
    std::vector<uint8_t> b = {3};
    // The cast to 16 bits before the shift keeps negative coordinates in two's complement: -2 is
    // written as FE FF.
    auto put16 = [&](int v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    };
    for (const Line &l : lines) {
        put16(l.x);
        put16(l.y);
        put16(static_cast<int>(l.pairs.size()));
        b.push_back(wordPairs ? 2 : 0);
        for (auto [gap, length] : l.pairs) {
            if (wordPairs) {
                put16(gap);
                put16(length);
            } else {
                // Byte pairs keep just the low eight bits, so a gap or length above 255 needs
                // wordPairs.
                b.push_back(static_cast<uint8_t>(gap));
                b.push_back(static_cast<uint8_t>(length));
            }
        }
    }
    return b;
}

// Sends the line count, the operator and its data block together, so the count always matches the
// block. The caller puts BeginScan before it and EndScan after it.
JobWriter &ScanLines(JobWriter &w, const std::vector<Line> &lines, bool wordPairs = false) {
    return w.u16(static_cast<uint16_t>(lines.size())).attr(ATTR_NUMBER_OF_SCAN_LINES).op(OP_SCAN_LINE_REL)
        .data(Block(lines, wordPairs));
}


// Both ends are included and the columns come out in ascending order, so comparing with a list
// checks the gaps as well as the ink.
std::vector<int> InkOfRow(const PsPage &page, int y, int x0, int x1) {
    std::vector<int> xs;
    for (int x = x0; x <= x1; x++)
        if (Ink(page, x, y)) xs.push_back(x);
    return xs;
}

TEST_F(ScanJob, RunsFollowTheirGapsAlongTheLine) {
    JobWriter w = ScanPage();
    w.op(OP_BEGIN_SCAN);
    // From x 10, gap 5 leads to 15 and paints 15 to 17; the position is then 18, gap 2 leads to 20
    // and paints 20 to 23.
    ScanLines(w, {{10, 20, {{5, 3}, {2, 4}}}}).op(OP_END_SCAN);
    // 16-bit pairs and a run on the page's first row
    w.op(OP_BEGIN_SCAN);
    // From x 30 the first pair paints 30 and 31; the gap of 300 counts from 32 and leads to 332. A
    // gap that large does not fit a byte pair.
    ScanLines(w, {{30, 40, {{0, 2}, {300, 1}}}}, true).op(OP_END_SCAN);
    w.endPage().closeDataSource().endSession();
    const JobRun run = Run(w);
    ASSERT_FALSE(run.hasError) << run.error.name;
    ASSERT_EQ(run.stream.pages.size(), 1u);
    const PsPage &page = run.stream.pages[0];
    const int tx = static_cast<int>(snaps[0].tx), ty = static_cast<int>(snaps[0].ty);
    std::vector<int> want;
    for (int x : {15, 16, 17, 20, 21, 22, 23}) want.push_back(x + tx);
    EXPECT_EQ(InkOfRow(page, 20 + ty, 0, 400), want);
    EXPECT_TRUE(InkOfRow(page, 19 + ty, 0, 400).empty());
    EXPECT_TRUE(InkOfRow(page, 21 + ty, 0, 400).empty());
    EXPECT_EQ(InkOfRow(page, 40 + ty, 0, 400), (std::vector<int>{30 + tx, 31 + tx, 332 + tx}));
}

TEST_F(ScanJob, ARunOnTheFirstRowPrints) {
    const auto [tx, ty] = Translation();
    JobWriter w = ScanPage();
    w.s16xy(0, 0).attr(ATTR_PAGE_ORIGIN).op(OP_SET_PAGE_ORIGIN);
    w.op(OP_BEGIN_SCAN);
    // Subtracting the translation cancels it on the page, so the run starts at device column 100
    // in device row 0.
    ScanLines(w, {{static_cast<int16_t>(100 - tx), static_cast<int16_t>(-ty), {{0, 10}}}}).op(OP_END_SCAN);
    w.endPage().closeDataSource().endSession();
    const JobRun run = Run(w);
    ASSERT_FALSE(run.hasError) << run.error.name;
    const PsPage &page = run.stream.pages[0];
    std::vector<int> want;
    for (int x = 100; x < 110; x++) want.push_back(x);
    EXPECT_EQ(InkOfRow(page, 0, 0, 400), want);
}

TEST_F(ScanJob, RefusedScansGiveTheirErrors) {
    const std::vector<JobErrorCase> cases = {
        {"format byte 2",
         [](JobWriter &w) {
             std::vector<uint8_t> b = Block({{10, 20, {{5, 3}}}});
             b[0] = 2;
             w.op(OP_BEGIN_SCAN).op(OP_SCAN_LINE_REL).data(b);
         },
         "IllegalDataValue", SUBSYS_IMAGE, 0},
        {"a byte over",
         [](JobWriter &w) {
             std::vector<uint8_t> b = Block({{10, 20, {{5, 3}}}});
             b.push_back(0);
             w.op(OP_BEGIN_SCAN).op(OP_SCAN_LINE_REL).data(b);
         },
         "ExtraData", SUBSYS_KERNEL, 0},
        {"a byte short",
         [](JobWriter &w) {
             // The byte removed is the length of the only pair, so the block ends in the middle of
             // a pair.
             std::vector<uint8_t> b = Block({{10, 20, {{5, 3}}}});
             b.pop_back();
             w.op(OP_BEGIN_SCAN).op(OP_SCAN_LINE_REL).data(b);
         },
         "MissingData", SUBSYS_KERNEL, 0},
        {"a pair type of 1",
         [](JobWriter &w) {
             std::vector<uint8_t> b = Block({{10, 20, {{5, 3}}}});
             // Index 7 is the pair type of the first line; Block itself writes 0 or 2 there.
             b[7] = 1;
             w.op(OP_BEGIN_SCAN).op(OP_SCAN_LINE_REL).data(b);
         },
         "IllegalDataValue", SUBSYS_IMAGE, 0},
        {"line count of a wrong type",
         [](JobWriter &w) {
             // The count goes out as a single byte here, where ScanLines sends 16 bits.
             w.op(OP_BEGIN_SCAN).ub(1).attr(ATTR_NUMBER_OF_SCAN_LINES).op(OP_SCAN_LINE_REL).data(Block({{1, 1, {}}}));
         },
         "IllegalAttributeDataType", SUBSYS_SCANLINE, 0},
        {"a skewed page",
         [](JobWriter &w) { w.s16(45).attr(ATTR_PAGE_ANGLE).op(OP_SET_PAGE_ROTATION).op(OP_BEGIN_SCAN); },
         "InternalError", SUBSYS_SCANLINE, 22},
        {"EndScan after BeginScan", [](JobWriter &w) { w.op(OP_BEGIN_SCAN).op(OP_END_SCAN); },
         "IllegalOperatorSequence", SUBSYS_KERNEL, 0},
        {"no data source",
         [](JobWriter &w) {
             w.closeDataSource().op(OP_BEGIN_SCAN).op(OP_SCAN_LINE_REL).data({});
         },
         "DataSourceNotOpened", SUBSYS_IMAGE, 0},
        {"a block tag missing",
         [](JobWriter &w) { w.op(OP_BEGIN_SCAN).op(OP_SCAN_LINE_REL).ub(3); },
         "MissingData", SUBSYS_KERNEL, 0},
    };
    ExpectJobErrors(cases, ScanPage);
}

TEST_F(ScanJob, OnePixelRunsOfAQuarterTurnBecomeOneBox) {
    JobWriter w = ScanPage();
    w.s16xy(2000, 2000).attr(ATTR_PAGE_ORIGIN).op(OP_SET_PAGE_ORIGIN);
    w.s16(90).attr(ATTR_PAGE_ANGLE).op(OP_SET_PAGE_ROTATION);
    std::vector<Line> lines;
    // each line a column left of the one before
    for (int16_t k = 9; k >= 0; k--) lines.push_back(Line{100, k, {{0, 5}}});
    w.op(OP_BEGIN_SCAN);
    ScanLines(w, lines).op(OP_END_SCAN).op(OP_SNAPSHOT);
    w.endPage().closeDataSource().endSession();
    const JobRun run = Run(w);
    ASSERT_FALSE(run.hasError) << run.error.name;
    ASSERT_EQ(snaps.size(), 2u);
    // The snapshot follows EndScan but precedes the end of the page, so it sees the lists once the
    // scan is complete.
    EXPECT_EQ(snaps[1].boxes, 1) << "ten one-pixel columns side by side";
    EXPECT_EQ(snaps[1].rects, 0);
    // the box is 10 columns by 5 rows
    const PsPage &page = run.stream.pages[0];
    int ink = 0;
    // Ink is summed over a wide window, so the check fixes the size of the box, 10 x 5 = 50
    // pixels, but not its exact place.
    for (int y = 1500; y < 2500; y++)
        for (int x = 1500; x < 2500; x++) ink += Ink(page, x, y);
    EXPECT_EQ(ink, 50);
}

TEST_F(ScanJob, ExteriorClipPrintsOnlyOutsideItsRectangle) {
    const auto [tx, ty] = Translation();
    JobWriter v = ScanPage();
    v.s16xy(0, 0).attr(ATTR_PAGE_ORIGIN).op(OP_SET_PAGE_ORIGIN);
    // the outside of device rectangle 200..300 x 200..300
    v.ub(1).attr(ATTR_CLIP_MODE).op(OP_SET_CLIP_MODE);
    v.s16box(static_cast<int16_t>(200 - tx), static_cast<int16_t>(200 - ty), static_cast<int16_t>(300 - tx),
             static_cast<int16_t>(300 - ty))
        .attr(ATTR_BOUNDING_BOX).ub(1).attr(ATTR_CLIP_REGION).op(OP_SET_CLIP_RECTANGLE);
    v.op(OP_BEGIN_SCAN);
    ScanLines(v, {{static_cast<int16_t>(220 - tx), static_cast<int16_t>(250 - ty), {{0, 30}}},    // inside
                  {static_cast<int16_t>(150 - tx), static_cast<int16_t>(260 - ty), {{0, 200}}}})  // across
        .op(OP_END_SCAN);
    v.endPage().closeDataSource().endSession();
    const JobRun run = Run(v);
    ASSERT_FALSE(run.hasError) << run.error.name;
    const PsPage &page = run.stream.pages[0];
    EXPECT_TRUE(InkOfRow(page, 250, 0, 600).empty()) << "a run inside the excluded rectangle prints nothing";
    std::vector<int> want;
    // The excluded rectangle is half open: column 200 is the first one missing and column 300
    // prints again.
    for (int x = 150; x < 350; x++)
        if (x < 200 || x >= 300) want.push_back(x);
    EXPECT_EQ(InkOfRow(page, 260, 0, 600), want);
}

TEST_F(ScanJob, PatternBrushPaintsTheRuns) {
    JobWriter w = ScanPage();
    DefinePattern(w, CheckerDef(1), CheckerRows());
    w.s16(1).attr(ATTR_PATTERN_SELECT_ID).s16xy(0, 0).attr(ATTR_PATTERN_ORIGIN).op(OP_SET_BRUSH_SOURCE);
    std::vector<Line> lines;
    // Each line paints 100 to 131, skips 132 to 139 and paints 140 to 155.
    for (int16_t y = 100; y < 132; y++) lines.push_back(Line{100, y, {{0, 32}, {8, 16}}});
    w.op(OP_BEGIN_SCAN);
    ScanLines(w, lines).op(OP_END_SCAN);
    w.endPage().closeDataSource().endSession();
    const JobRun run = Run(w);
    ASSERT_FALSE(run.hasError) << run.error.name;
    const PsPage &page = run.stream.pages[0];
    const int tx = static_cast<int>(snaps[0].tx), ty = static_cast<int>(snaps[0].ty);
    int misses = 0;
    // The columns reach past both runs and include the gap between them, so stray ink counts as a
    // miss too.
    for (int y = 100; y < 132; y++)
        for (int x = 90; x < 170; x++) {
            const bool inRun = (x >= 100 && x < 132) || (x >= 140 && x < 156);
            // Cells are 4 pixels wide and high. At (100, 100) the sum is 25 + 25 = 50, even, so no
            // ink; at (104, 100) it is 51, so ink.
            const bool want = inRun && (x / 4 + y / 4) % 2 != 0;  // the origin is the translation
            if (Ink(page, x + tx, y + ty) != want) misses++;
        }
    EXPECT_EQ(misses, 0);
}

TEST_F(ScanJob, RegionClipKeepsTheRunsInsideIt) {
    const auto [tx, ty] = Translation();
    JobWriter w = ScanPage();
    w.s16xy(0, 0).attr(ATTR_PAGE_ORIGIN).op(OP_SET_PAGE_ORIGIN);
    // an ellipse about device (600, 500) with radii 300 and 200
    w.s16box(static_cast<int16_t>(300 - tx), static_cast<int16_t>(300 - ty), static_cast<int16_t>(900 - tx),
             static_cast<int16_t>(700 - ty))
        .attr(ATTR_BOUNDING_BOX).op(OP_ELLIPSE_PATH);
    // The ellipse path becomes the clip first and is then dropped by NewPath, before the scan
    // begins.
    w.ub(0).attr(ATTR_CLIP_REGION).op(OP_SET_CLIP_REPLACE).op(OP_NEW_PATH).op(OP_BEGIN_SCAN);
    std::vector<Line> lines;
    // Two adjoining runs of 350 cover device columns 250 to 949 on rows 250 to 749, so the ellipse
    // lies wholly within the painted area and its edge alone decides what shows. Lengths of 350
    // call for 16-bit pairs.
    for (int y = 250; y < 750; y++)
        lines.push_back(Line{static_cast<int16_t>(250 - tx), static_cast<int16_t>(y - ty), {{0, 350}, {0, 350}}});
    ScanLines(w, lines, true).op(OP_END_SCAN);
    w.endPage().closeDataSource().endSession();
    const JobRun run = Run(w);
    ASSERT_FALSE(run.hasError) << run.error.name;
    const PsPage &page = run.stream.pages[0];
    int64_t inside = 0, missing = 0, outside = 0;
    for (int y = 240; y < 760; y++)
        for (int x = 240; x < 960; x++) {
            // The pixel's centre is scaled so that r is 1 on the ellipse. Pixels between 0.98 and
            // 1.02 are not judged, which leaves a margin of about 6 pixels across and 4 down on
            // either side of the edge at the axes.
            const double u = (x + 0.5 - 600) / 300, v = (y + 0.5 - 500) / 200;
            const double r = std::sqrt(u * u + v * v);
            const bool ink = Ink(page, x, y);
            if (r < 0.98) {
                inside++;
                missing += !ink;
            } else if (r > 1.02) {
                outside += ink;
            }
        }
    // The ellipse scaled by 0.98 holds about 181000 pixels, so this bound shows that the two zero
    // counts were not reached by testing almost nothing.
    EXPECT_GT(inside, 150000);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(outside, 0);
}

TEST_F(ScanJob, EndPageClosesAnOpenScanOrPatternDefinition) {
    JobWriter w = ScanPage();
    // The page ends with the scan still open. The operators of the next page would be out of
    // sequence if that state lived on.
    w.op(OP_BEGIN_SCAN).endPage().beginPage().ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
    w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE).u16box(100, 100, 200, 200).attr(ATTR_BOUNDING_BOX)
        .op(OP_RECTANGLE);
    // The definition is begun and never finished; the page end that follows has to close it, or
    // the third page's operators would be refused.
    BeginPattern(w, CheckerDef(1));
    w.endPage().beginPage().ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
    w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE).u16box(100, 100, 200, 200).attr(ATTR_BOUNDING_BOX)
        .op(OP_RECTANGLE);
    SelectPattern(w, 1);  // the unfinished page pattern went with its page
    w.endPage().closeDataSource().endSession();
    const JobRun run = Run(w);
    // The third page draws its rectangle but fails at the pattern selection, before its own end,
    // so it does not reach the stream.
    EXPECT_EQ(run.stream.pages.size(), 2u) << "the third ends at the selection";
    EXPECT_EQ(run.error.name, std::string("RasterPatternUndefined")) << "and not IllegalOperatorSequence";
}

}  // namespace
