// The scaled-text benchmark: a dense page of 64 lines of 10-point
// "CG Times        " end to end through xlrender (pages a second, peak
// memory), and the scaler's glyphs made a second on their own. The figures
// go to the test's output; nothing is timed against a limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/host_tempdir.h"
#include "support/jobwriter.h"
#include "support/scaler_paste.h"
#include "support/vec_reference.h"

using namespace xltest;

namespace {

// Builds a page of 64 text lines, times xlrender on it as a separate program, and in a second test
// times direct calls to the scaler. Both tests skip when the scaler is not built in, and their
// assertions check that the work was done. Ten points are 600 * 10 / 72, about 83.3 pixels, and
// the last line stands at 300 + 95 * 63 = 6285.
std::vector<uint8_t> DensePage() {
    const std::string line = "Line of a dense page: pack my box with five dozen liquor jugs, sphinx of black quartz.";
    JobWriter w;
    w.beginSession().openDataSource().beginPage();
    w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
    w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE);
    w.setFont("CG Times        ", 277, 600.0f * 10 / 72);
    for (int i = 0; i < 64; i++) w.textAt(300, static_cast<int16_t>(300 + 95 * i), line, 46);
    return w.endPage().closeDataSource().endSession().bytes();
}

TEST(ScaledBenchmark, DensePageEndToEndThroughXlrender) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    // A missing program fails the test instead of skipping it.
    ASSERT_FALSE(FindProgram(XlrenderPath()).empty()) << "xlrender is not built at " << XlrenderPath();
    HostTempDir dir;
    const std::string job = dir.file("dense.pxl");
    ASSERT_TRUE(host_WriteFile(job, DensePage()));
    const XlrenderTiming t = TimeXlrender(job, dir.file("out"), 3);
    ASSERT_EQ(t.error, "");
    // The timing means something only if a page came out.
    ASSERT_TRUE(host_FileExists(dir.file("out/page-001.png")));
    std::printf("[ figures  ] dense page, 64 lines of 10-pt CG Times through xlrender: %.2f pages a second, "
                "peak resident %ld KiB (largest child)\n", t.pagesPerSecond, t.peakKiB);
}

TEST(ScaledBenchmark, GlyphsMadeASecond) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    struct Case {
        const char *what;
        float size;
        bool outline;
    } cases[] = {{"10-pt bitmaps", 600.0f * 10 / 72, false}, {"72-pt bitmaps", 600, false},
                 {"10-pt outlines", 600.0f * 10 / 72, true}};
    for (const Case &c : cases) {
        ScalerRequest r = TextRequest(28, true, c.size, c.outline);
        std::vector<uint8_t> buffer;
        int made = 0;
        const auto start = std::chrono::steady_clock::now();
        // Codes 33 to 126 make 94 glyphs a round: 1880 in 20 rounds, or 282 in the 3 rounds of the
        // large size, whose glyphs have far more pixels.
        const int rounds = c.size > 100 ? 3 : 20;
        for (int round = 0; round < rounds; round++)
            for (uint32_t code = 33; code < 127; code++) {
                // The size call has to come first: it gives glyphBufferSize for this glyph, from
                // which the buffer of the fill call is made. The vector is reused, so it allocates
                // only when a glyph needs more than its capacity.
                ASSERT_EQ(scaler_SizeGlyph(&r, code), 1);
                buffer.resize(r.glyphBufferSize + 16);
                ASSERT_EQ(scaler_FillGlyph(&r, code, buffer.data(), static_cast<uint32_t>(buffer.size())), 1);
                made++;
            }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("[ figures  ] scaler, %s of CG Times: %.0f glyphs made a second\n", c.what, made / seconds);
    }
}

}  // namespace
