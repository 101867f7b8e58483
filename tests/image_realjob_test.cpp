// The real-job check of images: PostScript images written here (a gray ramp,
// a photo-like RGB picture, a scaled-down gray picture, 1-bit checkers at one
// pixel a sample, turned a quarter, scaled, and under a rectangle and a
// circle clip) are turned into PCL XL by Ghostscript's pxlmono device (run-
// length rows, and JPEG for the photo), printed by xlrender, and compared
// with Ghostscript's own 600-dpi rendering. 1-bit images must agree within a
// pixel at every edge; halftoned ones by the 8 x 8-block ink shares rising
// and falling with the reference's. The right-most 95 columns and the last
// 190 rows are not compared.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/host_tempdir.h"
#include "support/harness.h"
#include "support/vec_reference.h"
#include "tools/xlcompare_lib.h"

using namespace xltest;

namespace {

// Hex rows of an image's samples.
std::string Hex(uint32_t w, uint32_t h, uint32_t components, const std::function<uint8_t(uint32_t, uint32_t, uint32_t)> &f) {
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++)
            for (uint32_t c = 0; c < components; c++) {
                const uint8_t v = f(x, y, c);
                s += digits[v >> 4];
                s += digits[v & 15];
            }
        s += '\n';
    }
    return s;
}

// 1-bit rows, bit 1 white as PostScript's image takes them.
std::string Bits(uint32_t w, uint32_t h, const std::function<bool(uint32_t, uint32_t)> &black) {
    const uint32_t rb = (w + 7) / 8;
    return Hex(rb, h, 1, [&](uint32_t bx, uint32_t y, uint32_t) {
        uint8_t v = 0;
        for (uint32_t k = 0; k < 8; k++)
            if (bx * 8 + k < w && !black(bx * 8 + k, y)) v |= static_cast<uint8_t>(0x80 >> k);
        return v;
    });
}

uint8_t Photo(uint32_t x, uint32_t y, uint32_t c, uint32_t w, uint32_t h) {
    const double dx = x - w * 0.6, dy = y - h * 0.4;
    double v = 40 + 160.0 * x / w + 30 * std::sin((y + 13.0 * c) / 9.0);
    if (dx * dx + dy * dy < w * h / 12.0) v = 230 - 50.0 * c;
    else if ((x / 17 + y / 23) % 7 == 0) v = 15 + 10.0 * c;
    return static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, v))));
}

struct ImageJob {
    const char *name;
    std::string body;          // drawing in device pixels, y down
    int compressMode = 1;
    std::vector<XlcBox> halftoned = {};
};

std::vector<ImageJob> Jobs() {
    const auto checker = [](uint32_t x, uint32_t y) { return ((x / 8 + y / 8) % 2 == 1) || x < 3; };
    const std::string checkerBits = Bits(400, 300, checker);
    const std::string image1 = " 400 300 1 [400 0 0 300 0 0] <\n" + checkerBits + "> image grestore\n";
    const std::string photo = Hex(200, 150, 3, [](uint32_t x, uint32_t y, uint32_t c) { return Photo(x, y, c, 200, 150); });
    return {
        {"gray ramp",
         "gsave 600 600 translate 1200 800 scale 300 200 8 [300 0 0 200 0 0] <\n" +
             Hex(300, 200, 1, [](uint32_t x, uint32_t, uint32_t) { return static_cast<uint8_t>(x * 255 / 299); }) +
             "> image grestore\n",
         1, {{600, 600, 1800, 1400}}},
        {"RGB photo, JPEG", "gsave 500 500 translate 1200 900 scale 200 150 8 [200 0 0 150 0 0] <\n" + photo +
                                "> false 3 colorimage grestore\n",
         2, {{500, 500, 1700, 1400}}},
        {"RGB photo, runs", "gsave 500 500 translate 1200 900 scale 200 150 8 [200 0 0 150 0 0] <\n" + photo +
                                "> false 3 colorimage grestore\n",
         1, {{500, 500, 1700, 1400}}},
        {"scaled-down gray", "gsave 600 2600 translate 300 200 scale 600 400 8 [600 0 0 400 0 0] <\n" +
                                 Hex(600, 400, 1, [](uint32_t x, uint32_t y, uint32_t) { return Photo(x, y, 0, 600, 400); }) +
                                 "> image grestore\n",
         1, {{600, 2600, 900, 2800}}},
        {"checker one to one", "gsave 500 700 translate 400 300 scale" + image1},
        {"checker turned", "gsave 1500 700 translate 90 rotate 400 300 scale" + image1},
        {"checker scaled", "gsave 500 700 translate 1000 750 scale" + image1},
        {"checkers clipped",
         "gsave 700 700 300 200 rectclip 500 500 translate 800 600 scale" + image1 +
             "gsave newpath 1200 2500 300 0 360 arc clip 800 2100 translate 800 800 scale" + image1},
    };
}

class ImageRealJobCheck : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RealJobToolsMissing(), "");
    }
};

TEST_F(ImageRealJobCheck, GhostscriptImagesPrintAsGhostscriptRendersThem) {
    HostTempDir dir;
    for (const ImageJob &job : Jobs()) {
        SCOPED_TRACE(job.name);
        const std::string base = dir.file("image");
        const std::string ps = base + ".ps", pxl = base + ".pxl", out = base + "-out";
        const std::string text = "%!PS\n<< /PageSize [612 792] >> setpagedevice\n0 792 translate 72 600 div dup neg scale\n" +
                                 job.body + "showpage\n";
        ASSERT_TRUE(host_WriteFile(ps, std::vector<uint8_t>(text.begin(), text.end())));
        ASSERT_EQ(GsToPclXl(ps, pxl, job.compressMode), "");
        ASSERT_EQ(GsToPbm(ps, base + "-ref"), "");
        const CommandResult run = RunCommand({XlrenderPath(), pxl, "-o", out, "-q", "--format", "pbm"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        XlcBitmap reference, printed;
        std::string error;
        ASSERT_TRUE(xlc_ReadPbm(base + "-ref-001.pbm", &reference, &error)) << error;
        ASSERT_TRUE(xlc_ReadPbm(out + "/page-001.pbm", &printed, &error)) << error;
        if (job.halftoned.empty()) {
            const XlcRegion region{reference.width - 95, reference.height - 190, {}};
            const XlcSolidFigures f = xlc_CompareSolid(reference, printed, region);
            std::printf("[ figures  ] %-18s ink %9llu reference, %9llu xlrender; within a pixel: %.3f%% / %.3f%%\n",
                        job.name, static_cast<unsigned long long>(f.referenceInk),
                        static_cast<unsigned long long>(f.candidateInk), 100 * f.ReferenceShare(), 100 * f.CandidateShare());
            EXPECT_GT(f.referenceInk, 10000u);
            EXPECT_TRUE(f.Agree(0.99));
            continue;
        }
        for (const XlcBox &box : job.halftoned) {
            // The built-in screen repeats every 8 pixels along x and y: an
            // 8 x 8 block of an even gray holds two whole dots, and a pixel is
            // inked whole, so halving the band positions adds no ink.
            const XlcBlockFigures f8 = xlc_CompareBlocks(reference, printed, box, 8);
            const XlcBlockFigures f16 = xlc_CompareBlocks(reference, printed, box, 16);
            std::printf("[ figures  ] %-18s %llu blocks, ink %.3f reference, %.3f xlrender; correlation %.4f (8 x 8), "
                        "%.4f (16 x 16)\n",
                        job.name, static_cast<unsigned long long>(f8.blocks), f8.referenceMean, f8.candidateMean,
                        f8.correlation, f16.correlation);
            EXPECT_GT(f8.blocks, 900u);
            EXPECT_NEAR(f8.candidateMean, f8.referenceMean, 0.025);
            EXPECT_GE(f8.correlation, 0.97);
            EXPECT_GE(f16.correlation, 0.98);
        }
    }
}

}  // namespace
