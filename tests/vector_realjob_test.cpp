// The real-job check: PostScript pages written here are turned into PCL XL by
// Ghostscript's pxlmono device, printed by xlrender, and compared with
// Ghostscript's own 600-dpi rendering of the same PostScript. Solid shapes
// must agree within a pixel at every edge (xlcompare); the right-most 95
// columns and the last 190 rows, which the page clip and page output leave
// blank, are not compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/host_tempdir.h"
#include "support/vec_reference.h"
#include "tools/xlcompare_lib.h"
#include "displaylist.h"
#include "gstate.h"
#include "job.h"
#include "kernel.h"
#include "path.h"
#include "support/jobwriter.h"
#include "support/vec_run.h"

using namespace xltest;

namespace {

struct GrayBox {
    double x, y, w, h;  // PostScript points, from the lower left
    double gray;
    // The box in device pixels at 600 dots per inch on a Letter page.
    XlcBox Device() const {
        const double k = 600.0 / 72.0;
        return XlcBox{static_cast<int32_t>(x * k), static_cast<int32_t>((792 - y - h) * k),
                      static_cast<int32_t>((x + w) * k), static_cast<int32_t>((792 - y) * k)};
    }
};

struct RealJob {
    const char *name;
    std::string body;  // PostScript drawing of one Letter page, in points
    std::vector<GrayBox> grays = {};
};

std::string GrayBody(const std::vector<GrayBox> &boxes) {
    std::string s;
    char buf[128];
    for (const GrayBox &b : boxes) {
        std::snprintf(buf, sizeof buf, "%.3f setgray %.2f %.2f %.2f %.2f rectfill\n", b.gray, b.x, b.y, b.w, b.h);
        s += buf;
    }
    return s;
}

std::string StarPath(double cx, double cy, double r) {
    std::string s = "newpath";
    char buf[64];
    for (int i = 0; i < 5; i++) {
        const double a = M_PI / 2 + i * 4 * M_PI / 5;
        std::snprintf(buf, sizeof buf, " %.3f %.3f %s", cx + r * std::cos(a), cy + r * std::sin(a), i ? "lineto" : "moveto");
        s += buf;
    }
    return s + " closepath ";
}

const std::vector<GrayBox> GRAYS = {
    {40, 560, 150, 150, 0.2}, {230, 560, 150, 150, 0.4}, {420, 560, 150, 150, 0.5},
    {40, 300, 150, 150, 0.6}, {230, 300, 150, 150, 0.8}, {420, 300, 150, 150, 0.9},
};

std::vector<RealJob> Jobs() {
    std::string polygons = "0 setgray newpath 80 600 moveto 250 640 lineto 140 720 lineto closepath fill\n"
                           "newpath 300 600 moveto 380 590 lineto 420 660 lineto 360 720 lineto 290 680 lineto "
                           "closepath fill\n";
    // A random polygon with crossing edges, under both rules.
    uint32_t seed = 5;
    auto next = [&seed] { seed = seed * 1664525u + 1013904223u; return (seed >> 8) % 1000 / 1000.0; };
    for (const char *rule : {"fill", "eofill"}) {
        std::string p = "newpath";
        const double ox = rule[0] == 'f' ? 60 : 320;
        char buf[64];
        for (int i = 0; i < 12; i++) {
            std::snprintf(buf, sizeof buf, " %.2f %.2f %s", ox + 230 * next(), 150 + 300 * next(), i ? "lineto" : "moveto");
            p += buf;
        }
        polygons += p + " closepath " + rule + "\n";
    }
    return {
        {"rectangles",
         "0 setgray 72 72 100 50 rectfill 300 100 20 600 rectfill\n"
         "100 750 200 20 rectfill\n"          // over the band seam at row 256
         "560 300 90 40 rectfill\n"           // over the right edge
         "200 -20 80 60 rectfill\n"},         // over the bottom edge
        {"polygons", polygons},
        {"stars", "0 setgray " + StarPath(170, 400, 140) + "fill " + StarPath(440, 400, 140) + "eofill\n"},
        {"curves",
         "0 setgray newpath 150 600 90 0 360 arc closepath fill\n"
         "newpath 320 520 moveto 560 760 600 400 420 450 curveto 380 300 250 420 320 520 curveto fill\n"
         "gsave 150 250 translate 2.5 1 scale newpath 0 0 40 0 360 arc fill grestore\n"
         "newpath 380 100 moveto 500 260 lineto 520 120 560 200 590 60 curveto closepath eofill\n"},
        {"grays", GrayBody(GRAYS) + "0 setgray 60 60 480 30 rectfill\n", GRAYS},
        {"seams and edges",
         "0 setgray newpath 50 780 moveto 600 700 lineto 590 690 lineto 40 770 lineto closepath fill\n"
         "newpath 620 400 moveto 500 500 lineto 500 300 lineto closepath fill\n"
         "newpath 306 -30 moveto 380 120 lineto 230 120 lineto closepath fill\n"},
    };
}

class RealJobCheck : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(FindProgram("gs").empty())
            << "Ghostscript is needed for the real-job check: XL_SETUP_REFERENCE=1 tools/setup.sh installs it";
        ASSERT_FALSE(FindProgram(XlrenderPath()).empty()) << "xlrender is not built at " << XlrenderPath();
    }
};

// Ghostscript's jobs as the path operators read them: lines and curves in
// embedded point data, rectangles, fills; every operator of the pages' drawing
// succeeds and every path and fill gives back its memory.
TEST_F(RealJobCheck, GhostscriptJobsReadCleanlyThroughThePathOperators) {
    HostTempDir dir;
    for (const RealJob &job : Jobs()) {
        SCOPED_TRACE(job.name);
        const std::string ps = dir.file("job.ps"), pxl = dir.file("job.pxl");
        const std::string text = "%!PS\n<< /PageSize [612 792] >> setpagedevice\n" + job.body + "showpage\n";
        ASSERT_TRUE(host_WriteFile(ps, std::vector<uint8_t>(text.begin(), text.end())));
        ASSERT_EQ(GsToPclXl(ps, pxl), "");
        std::vector<uint8_t> stream = host_ReadFile(pxl);
        const std::string marker = ") HP-PCL XL";
        auto at = std::search(stream.begin(), stream.end(), marker.begin(), marker.end());
        ASSERT_NE(at, stream.end()) << "a stream header line";
        at = std::find(at, stream.end(), '\n');
        ASSERT_NE(at, stream.end());
        const std::vector<uint8_t> body(at + 1, stream.end());
        VecReset();
        dataSourceOpen = 0;  // the job opens its own
        graphicsState.rop3 = graphicsState.effectiveRop = 0xFC;
        attrCount = 0;
        ASSERT_TRUE(clip_SetClipToPage());
        const int64_t before = mem_LiveBlocks();
        EXPECT_TRUE(RunOperators(body, SESSION_AND_PAGE_OPERATORS))
            << "error " << errorInfo.code << " kind " << static_cast<int>(errorInfo.kind) << " at operator "
            << errorInfo.position;
        vec_EmptyPath(&pathState.curPath);
        scm_DiscardPageBands();  // what the fill recorded, and the tile list paint selection built
        // The page clip again (the job's clip operators replaced it); the
        // region's blocks go back, its record stays for the next clip.
        ASSERT_TRUE(clip_SetClipToPage());
        EXPECT_EQ(mem_LiveBlocks(), before + (curClipRegion ? 1 : 0));
        vec_ResetPathState();
    }
}

std::vector<uint8_t> grayLevelsSeen;
int RecordBrushGray() {
    for (int i = 0; i < attrCount; i++)
        if (attrList[i].id == ATTR_GRAY_LEVEL) grayLevelsSeen.push_back(static_cast<uint8_t>(xl_AttrUInt(&attrList[i], 0)));
    return 1;
}

// The brush grays a Ghostscript job sets, in order.
std::vector<uint8_t> BrushGrays(const std::string &pxl) {
    std::vector<uint8_t> stream = host_ReadFile(pxl);
    const std::string marker = ") HP-PCL XL";
    auto at = std::search(stream.begin(), stream.end(), marker.begin(), marker.end());
    at = std::find(at, stream.end(), '\n');
    if (at == stream.end()) return {};
    const std::vector<uint8_t> body(at + 1, stream.end());
    VecReset();
    dataSourceOpen = 0;
    const OperatorHandler saved = opHandlerTable[OP_SET_BRUSH_SOURCE];
    opHandlerTable[OP_SET_BRUSH_SOURCE] = RecordBrushGray;
    grayLevelsSeen.clear();
    attrCount = 0;
    clip_SetClipToPage();
    RunOperators(body, SESSION_AND_PAGE_OPERATORS);
    opHandlerTable[OP_SET_BRUSH_SOURCE] = saved;
    vec_ResetPathState();
    return grayLevelsSeen;
}

// Ghostscript's PCL XL of the test PostScript through xlrender, against
// Ghostscript's own 600-dpi rendering of it.
TEST_F(RealJobCheck, GhostscriptJobsPrintAsGhostscriptRendersThem) {
    HostTempDir dir;
    for (const RealJob &job : Jobs()) {
        SCOPED_TRACE(job.name);
        const std::string base = dir.file(std::string(job.name).substr(0, 5));
        const std::string ps = base + ".ps", pxl = base + ".pxl", out = base + "-out";
        const std::string text = "%!PS\n<< /PageSize [612 792] >> setpagedevice\n" + job.body + "showpage\n";
        ASSERT_TRUE(host_WriteFile(ps, std::vector<uint8_t>(text.begin(), text.end())));
        std::string problem = GsToPclXl(ps, pxl);
        ASSERT_EQ(problem, "");
        problem = GsToPbm(ps, base + "-ref");
        ASSERT_EQ(problem, "");
        const CommandResult run = RunCommand({XlrenderPath(), pxl, "-o", out, "-q"});
        ASSERT_EQ(run.exitCode, 0) << run.err;

        XlcBitmap reference, printed;
        std::string error;
        ASSERT_TRUE(xlc_ReadPbm(base + "-ref-001.pbm", &reference, &error)) << error;
        ASSERT_TRUE(xlc_ReadPbm(out + "/page-001.pbm", &printed, &error)) << error;
        XlcRegion region{reference.width - 95, reference.height - 190, {}};
        for (const GrayBox &g : job.grays) region.excluded.push_back(g.Device());
        const XlcSolidFigures f = xlc_CompareSolid(reference, printed, region);
        std::printf("[ figures  ] %-16s solid ink %9llu reference, %9llu xlrender; within a pixel: %.3f%% / %.3f%%\n",
                    job.name, static_cast<unsigned long long>(f.referenceInk),
                    static_cast<unsigned long long>(f.candidateInk), 100 * f.ReferenceShare(), 100 * f.CandidateShare());
        EXPECT_GT(f.referenceInk, 10000u);
        EXPECT_TRUE(f.Agree(0.99));
        if (job.grays.empty()) continue;

        // Gray areas: the ink share of the strip bits over whole tile periods
        // against the share of the renderer's tile of the gray the job set.
        const std::vector<uint8_t> levels = BrushGrays(pxl);
        ASSERT_GE(levels.size(), job.grays.size());
        const CommandResult rawRun = RunCommand({XlrenderPath(), pxl, "-o", out + "-raw", "-q", "--raw"});
        ASSERT_EQ(rawRun.exitCode, 0) << rawRun.err;
        XlcBitmap raw;
        ASSERT_TRUE(xlc_ReadPbm(out + "-raw/page-001.pbm", &raw, &error)) << error;
        printJobInfo = JobOptions::DefaultRecord();
        const int32_t set = scm_ChooseTileSet();
        const HalftoneTile *tile = scm_BuiltinTile(set, 128);
        ASSERT_NE(tile, nullptr);
        for (size_t i = 0; i < job.grays.size(); i++) {
            const int level = levels[i];
            const double expected = level == 0 ? 1.0 : level == 255 ? 0.0
                : static_cast<double>(scm_BuiltinInkCount(set, level)) / (static_cast<double>(tile->width) * tile->rows);
            const XlcShare share = xlc_InkShare(raw, job.grays[i].Device(), static_cast<uint32_t>(tile->width),
                                                static_cast<uint32_t>(tile->rows), 2);
            ASSERT_TRUE(share.windowFits);
            std::printf("[ figures  ] gray %.2f (level %3d): ink share %.4f, its tile %.4f\n", job.grays[i].gray,
                        level, share.Share(), expected);
            EXPECT_NEAR(share.Share(), expected, 0.01) << "gray " << job.grays[i].gray;
        }
    }
}

}  // namespace
