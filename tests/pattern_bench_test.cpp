// The pattern and scan-line benchmark, end to end through xlrender: a page
// of 5,000 rectangles filled with a checker pattern (its tile made ahead), a
// page of 200 rectangles of a 300 x 300 pattern (rendered per group) and a
// page of 100,000 scan-line runs. The figures go to the test's output: pages
// per second and the peak memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/host_tempdir.h"
#include "support/jobwriter.h"
#include "support/pattern_jobs.h"
#include "support/vec_geom.h"
#include "support/vec_reference.h"

using namespace xltest;

namespace {

// Builds the job for either rectangle page. The seeds are fixed, so the same arguments give the
// same bytes and the timings of different runs compare the same work.
std::vector<uint8_t> Rectangles(bool large, int count) {
    JobWriter w = PatternPage();
    if (large) {
        // 300 one-bit pixels take 38 bytes, padded to 40, hence the 40 bytes a row below. The
        // bytes alternate between 0x0F and 0xF0 and change places every five rows.
        PatternDef d{1, 1, 300, 300};
        std::vector<uint8_t> rows;
        for (int y = 0; y < 300; y++)
            for (int x = 0; x < 40; x++) rows.push_back(static_cast<uint8_t>((x + y / 5) % 2 ? 0xF0 : 0x0F));
        DefinePattern(w, d, rows);
    } else {
        DefinePattern(w, CheckerDef(1), CheckerRows());
    }
    w.s16(1).attr(ATTR_PATTERN_SELECT_ID).op(OP_SET_BRUSH_SOURCE);
    Lcg rng(large ? 31 : 37);
    for (int i = 0; i < count; i++) {
        const int cx = static_cast<int>(rng.Uniform(100, 4500)), cy = static_cast<int>(rng.Uniform(100, 6000));
        // A span of 600 lets a large rectangle reach across about two cells of the 300-pixel
        // pattern.
        const int span = large ? 600 : 300;
        const int w2 = static_cast<int>(rng.Uniform(2, span)), h2 = static_cast<int>(rng.Uniform(2, span));
        w.u16box(static_cast<uint16_t>(cx), static_cast<uint16_t>(cy), static_cast<uint16_t>(cx + w2),
                 static_cast<uint16_t>(cy + h2))
            .attr(ATTR_BOUNDING_BOX)
            .op(OP_RECTANGLE);
    }
    return w.endPage().closeDataSource().endSession().bytes();
}

// 5,000 lines with 20 pairs each make the 100,000 runs, sent as ten blocks of 500 lines. The lines
// take consecutive y values from 100 to 5099, so no two share a row.
std::vector<uint8_t> ScanRuns() {
    JobWriter w = PatternPage();
    w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE).op(OP_BEGIN_SCAN);
    Lcg rng(41);
    constexpr int LINES = 5000, PAIRS = 20;
    for (int block = 0; block < LINES / 500; block++) {
        std::vector<uint8_t> b = {3};
        // Writes the low byte first: 0x1234 goes out as 0x34, 0x12.
        auto put16 = [&](int v) {
            b.push_back(static_cast<uint8_t>(v));
            b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        };
        for (int k = 0; k < 500; k++) {
            put16(static_cast<int>(rng.Uniform(0, 400)));
            put16(100 + block * 500 + k);
            put16(PAIRS);
            b.push_back(0);
            for (int p = 0; p < PAIRS; p++) {
                b.push_back(static_cast<uint8_t>(rng.Uniform(1, 200)));
                b.push_back(static_cast<uint8_t>(rng.Uniform(1, 40)));
            }
        }
        w.u16(500).attr(ATTR_NUMBER_OF_SCAN_LINES).op(OP_SCAN_LINE_REL).data(b);
    }
    w.op(OP_END_SCAN);
    return w.endPage().closeDataSource().endSession().bytes();
}

// No speed limit is checked. The test fails when the program is absent, reports an error or leaves
// no first page, and the figures are just printed. A change that makes rendering slower therefore
// shows in the output and not in the result.
TEST(PatternBenchmark, EndToEndThroughXlrender) {
    ASSERT_FALSE(FindProgram(XlrenderPath()).empty()) << "xlrender is not built at " << XlrenderPath();
    HostTempDir dir;
    const struct {
        const char *name;
        std::vector<uint8_t> job;
    } jobs[] = {
        {"5,000 pattern rectangles (tile ahead)", Rectangles(false, 5000)},
        {"200 rectangles of a 300 x 300 pattern", Rectangles(true, 200)},
        {"100,000 scan-line runs", ScanRuns()},
    };
    for (const auto &j : jobs) {
        const std::string path = dir.file("job.pxl");
        ASSERT_TRUE(host_WriteFile(path, j.job));
        const XlrenderTiming t = TimeXlrender(path, dir.file("out"), 3);
        ASSERT_EQ(t.error, "");
        ASSERT_TRUE(host_FileExists(dir.file("out/page-001.png")));
        std::printf("[ figures  ] %s through xlrender: %.2f pages a second, peak resident %ld KiB (largest child)\n",
                    j.name, t.pagesPerSecond, t.peakKiB);
    }
}

}  // namespace
