// The real-job check of text: PostScript pages of text written here are
// turned into PCL XL by Ghostscript's pxlmono device (bitmap font downloads,
// large sizes as images or paths), printed by xlrender and compared with
// Ghostscript's own 600-dpi rendering; the right-most 95 columns and the
// last 190 rows are not compared.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/host_tempdir.h"
#include "support/vec_reference.h"
#include "tools/xlcompare_lib.h"

using namespace xltest;

namespace {

struct TextJob {
    // Labels the output, and its first five characters name the job's files. They must differ
    // between jobs; "dense" is also looked up by name below.
    const char *name;
    // Only the marks of the page: the test adds the page setup before it and showpage after it.
    std::string body;
    bool landscape = false;
};

// Writes one line of PostScript that shows text at (x, y) in points. The text goes between
// parentheses as it is, so it must not need escaping, and the whole line has to fit in 255
// characters.
std::string Show(const char *font, double size, double x, double y, const std::string &text) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "/%s findfont %.1f scalefont setfont %.1f %.1f moveto (%s) show\n", font, size, x, y,
                  text.c_str());
    return buf;
}

std::vector<TextJob> Jobs() {
    std::string sizes;
    double y = 740;
    for (const char *font : {"Times-Roman", "Helvetica", "Courier"})
        for (double size : {6.0, 8.0, 10.0, 12.0, 18.0, 24.0}) {
            sizes += Show(font, size, 60, y, std::string(font) + " " + std::to_string(static_cast<int>(size)) +
                                                 " pt: The quick brown fox jumps 0123456789");
            // A font's six sizes take 174 points in all, so the 18 lines run from y = 740 down to
            // 258 and stay on the page.
            y -= size + 16;
        }
    std::string turns;
    // Each line turns about the middle of the 612 x 792 page. gsave and grestore keep the angles
    // from adding up.
    for (int angle : {30, 90, 180, 270}) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "gsave 306 396 translate %d rotate ", angle);
        turns += buf + Show("Times-Roman", 12, 30, 0, "Turned text, twelve points") + "grestore\n";
    }
    std::string dense;
    // The last baseline is 760 - 11.5 * 63 = 35.5, still on the page.
    for (int line = 0; line < 64; line++)
        dense += Show("Times-Roman", 10, 40, 760 - 11.5 * line,
                      "Line " + std::to_string(line) +
                          " of a dense page: pack my box with five dozen liquor jugs, sphinx of black quartz.");
    return {
        {"sizes", sizes},
        {"turns", turns},
        {"landscape",
         Show("Times-Roman", 12, 72, 520, "A landscape page in Times, twelve points") +
             Show("Helvetica", 18, 72, 400, "Helvetica eighteen") + Show("Courier", 10, 72, 300, "Courier ten"),
         true},
        {"white on black",
         "0 setgray 60 500 420 60 rectfill 1 setgray " + Show("Helvetica", 18, 72, 520, "White text on a black box") +
             "0 setgray\n"},
        {"dense", dense},
    };
}

class TextRealJob : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here keeps the test body from running, so missing tools show up as a
        // failure with their message, not as a skip.
        ASSERT_EQ(RealJobToolsMissing(), "");
    }
};

TEST_F(TextRealJob, GhostscriptTextPrintsAsGhostscriptRendersIt) {
    HostTempDir dir;
    for (const TextJob &job : Jobs()) {
        SCOPED_TRACE(job.name);
        const std::string device = job.landscape ? "<< /PageSize [612 792] /Orientation 1 >> setpagedevice\n"
                                                 : "<< /PageSize [612 792] >> setpagedevice\n";
        XlcBitmap reference, printed;
        ASSERT_EQ(PrintBothWays(dir.file(std::string(job.name).substr(0, 5)), "%!PS\n" + device + job.body + "showpage\n",
                                &reference, &printed),
                  "");
        // The landscape reference has to be turned to lie the same way as the printed page before
        // pixels can be compared.
        if (job.landscape) reference = xlc_TurnCounterclockwise(reference);
        // Measured from the reference after the turn, since turning swaps width and height.
        XlcRegion region{reference.width - 95, reference.height - 190, {}};
        const XlcSolidFigures f = xlc_CompareSolid(reference, printed, region);
        std::printf("[ figures  ] %-16s text ink %9llu reference, %9llu xlrender; within a pixel: %.3f%% / %.3f%%\n",
                    job.name, static_cast<unsigned long long>(f.referenceInk),
                    static_cast<unsigned long long>(f.candidateInk), 100 * f.ReferenceShare(), 100 * f.CandidateShare());
        // Two blank pages would agree, so the reference must hold a fair amount of ink.
        EXPECT_GT(f.referenceInk, 20000u);
        // Agreement is asked for at 99.5%, not pixel for pixel, as two different renderers made
        // the pages.
        EXPECT_TRUE(f.Agree(0.995));
        // Uses dense.pxl, which the comparison above has left in the directory.
        if (std::string(job.name) == "dense") {
            // figures only: the dense page end to end, page images written
            const XlrenderTiming t = TimeXlrender(dir.file("dense.pxl"), dir.file("timed"), 5);
            ASSERT_EQ(t.error, "");
            std::printf("[ figures  ] dense page end to end: %.1f pages a second, peak resident size %ld KiB\n",
                        t.pagesPerSecond, t.peakKiB);
        }
    }
}

}  // namespace
