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
#include <functional>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/host_tempdir.h"
#include "support/vec_reference.h"
#include "tools/xlcompare_lib.h"
#include "bandint.h"
#include "control.h"
#include "displaylist.h"
#include "gstate.h"
#include "job.h"
#include "kernel.h"
#include "kernint.h"
#include "path.h"
#include "vecint.h"
#include "support/jobwriter.h"
#include "support/vec_geom.h"
#include "support/vec_run.h"

using namespace xltest;

namespace {

// A gray rectangle used in two ways: as PostScript text for the producer, and through Device as
// the pixel area to measure or leave out.
struct GrayBox {
    double x, y, w, h;  // PostScript points, from the lower left
    double gray;
    // The box in device pixels at 600 dots per inch on a Letter page.
    XlcBox Device() const {
        // PostScript counts y upward and the page rows count downward, so the top row comes from
        // 792 - y - h. The box at (40, 560) of 150 by 150 points becomes columns 333 to 1583 and
        // rows 683 to 1933, with fractions cut off.
        const double k = 600.0 / 72.0;
        return XlcBox{static_cast<int32_t>(x * k), static_cast<int32_t>((792 - y - h) * k),
                      static_cast<int32_t>((x + w) * k), static_cast<int32_t>((792 - y) * k)};
    }
};

// One page of drawing without page setup or showpage, which the tests add. The gray boxes are
// measured for their ink share and also kept out of the solid comparison.
struct RealJob {
    const char *name;
    std::string body;  // PostScript drawing of one Letter page, in points
    std::vector<GrayBox> grays = {};
    std::vector<GrayBox> unchecked = {};  // gray areas out of the solid check besides the boxes
};

// The gray stays set after the last box, so drawing that follows has to set its own.
std::string GrayBody(const std::vector<GrayBox> &boxes) {
    std::string s;
    char buf[128];
    for (const GrayBox &b : boxes) {
        std::snprintf(buf, sizeof buf, "%.3f setgray %.2f %.2f %.2f %.2f rectfill\n", b.gray, b.x, b.y, b.w, b.h);
        s += buf;
    }
    return s;
}

// Returns a path without a painting operator, so that the caller can add fill, eofill or eoclip.
// The corners are 144 degrees apart, which gives the middle a winding of two and makes the two
// rules differ.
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

// The order matters: the brush levels read back from the job are matched to these boxes by
// position.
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
    // Steps a 32-bit generator that wraps on overflow and gives a value from 0 to 0.999. The seed
    // is fixed, so the drawing repeats from run to run.
    auto next = [&seed] { seed = seed * 1664525u + 1013904223u; return (seed >> 8) % 1000 / 1000.0; };
    for (const char *rule : {"fill", "eofill"}) {
        std::string p = "newpath";
        // The nonzero polygon stands in the left half and the even-odd one in the right half. The
        // generator runs on between them, so the two have different corners.
        const double ox = rule[0] == 'f' ? 60 : 320;
        char buf[64];
        for (int i = 0; i < 12; i++) {
            std::snprintf(buf, sizeof buf, " %.2f %.2f %s", ox + 230 * next(), 150 + 300 * next(), i ? "lineto" : "moveto");
            p += buf;
        }
        polygons += p + " closepath " + rule + "\n";
    }
    // In the clipped gray job the measured box lies wholly inside the triangle. The unchecked box
    // is the triangle's bounds with five points added on each side, since the gray's slanted edge
    // cannot be compared as solid ink.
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
        {"gray under a triangle clip",
         "0.5 setgray gsave newpath 100 100 moveto 500 150 lineto 300 600 lineto closepath clip "
         "50 50 500 600 rectfill grestore 0 setgray 40 680 530 40 rectfill 40 20 40 640 rectfill\n",
         {{250, 250, 100, 100, 0.5}},
         {{95, 95, 410, 510, 0.5}}},
        {"seams and edges",
         "0 setgray newpath 50 780 moveto 600 700 lineto 590 690 lineto 40 770 lineto closepath fill\n"
         "newpath 620 400 moveto 500 500 lineto 500 300 lineto closepath fill\n"
         "newpath 306 -30 moveto 380 120 lineto 230 120 lineto closepath fill\n"},
    };
}

// Strokes: widths, caps, joins, miter limits, dashes, curves and clips.
std::vector<RealJob> StrokeJobs() {
    // Collects the width job piece by piece. The other jobs below do the same, and each sets its
    // own gray, width and style, so no job depends on another.
    std::string widths = "0 setgray\n";
    char buf[256];
    // Width 0 asks PostScript for the thinnest line the device can draw, and 20 points is about
    // 167 pixels.
    const double ws[] = {0, 0.5, 1, 2, 5, 10, 20};
    for (int i = 0; i < 7; i++) {
        // A nearly level line that rises 20 points over 480. The next line goes up steeply at the
        // same width, so the edges are tested in both directions.
        std::snprintf(buf, sizeof buf, "%.1f setlinewidth newpath 60 %d moveto 540 %d lineto stroke\n", ws[i],
                      720 - 40 * i, 740 - 40 * i);
        widths += buf;
        std::snprintf(buf, sizeof buf, "newpath %d 60 moveto %d 400 lineto stroke\n", 60 + 70 * i, 400 + 20 * i);
        widths += buf;
    }
    // Two falling lines, one thick and one thin, complete the set of slopes.
    widths += "3 setlinewidth newpath 300 380 moveto 500 180 lineto stroke 0.5 setlinewidth newpath 320 380 moveto "
              "520 180 lineto stroke\n";
    std::string caps = "0 setgray 16 setlinewidth\n";
    for (int cap = 0; cap < 3; cap++) {
        // The cap number doubles as the PostScript style: 0 butt, 1 round, 2 square. Each path is
        // open and has one corner, so two caps and a join are seen per row.
        std::snprintf(buf, sizeof buf, "%d setlinecap newpath 80 %d moveto 260 %d lineto 330 %d lineto stroke\n", cap,
                      700 - 120 * cap, 720 - 120 * cap, 640 - 120 * cap);
        caps += buf;
    }
    std::string joins = "0 setgray 14 setlinewidth 0 setlinecap\n";
    const int angles[] = {30, 90, 150};
    for (int j = 0; j < 3; j++)
        for (int a = 0; a < 3; a++) {
            // The second leg leaves the corner at angle t to the first, so 30 degrees nearly folds
            // back and 150 is nearly straight. At 30 degrees the miter is about 3.9 line widths
            // long, within PostScript's default limit of 10.
            const double x = 110 + 170 * a, y = 640 - 200 * j, r = 70, t = angles[a] * M_PI / 180;
            std::snprintf(buf, sizeof buf,
                          "%d setlinejoin newpath %.2f %.2f moveto %.2f %.2f lineto %.2f %.2f lineto stroke\n", j,
                          x - r, y, x, y, x - r * std::cos(t), y + r * std::sin(t));
            joins += buf;
        }
    std::string miters = "0 setgray 12 setlinewidth 0 setlinejoin\n";
    // The three spikes have the same shape, 60 points wide and 300 high. Their miter ratio is the
    // square root of 101, about 10.05, which is above all three limits.
    const int limits[] = {1, 2, 10};
    for (int i = 0; i < 3; i++) {
        std::snprintf(buf, sizeof buf,
                      "%d setmiterlimit newpath %d 300 moveto %d 600 lineto %d 300 lineto stroke\n", limits[i],
                      80 + 170 * i, 110 + 170 * i, 140 + 170 * i);
        miters += buf;
    }
    // This corner is very flat, with a miter ratio of about 1.03, so it keeps its miter under the
    // limit of 3.
    miters += "3 setmiterlimit newpath 80 150 moveto 300 200 lineto 520 150 lineto stroke\n";
    // Dash lengths a hair above whole pixels: the producer writes them
    // truncated to whole pixels.
    auto dash = [](std::vector<double> pixels, double offset) {
        // Builds a setdash line from lengths in pixels. The pen, cap and join are left alone, so
        // the calling text sets them.
        std::string d = "[";
        char b[32];
        for (double v : pixels) {
            // A length of 200 pixels is written as 24.00120 points, which is 200.01 pixels.
            // Truncation then gives 200, where a value slightly below would have dropped to 199.
            std::snprintf(b, sizeof b, " %.5f", (v + 0.01) * 72 / 600);
            d += b;
        }
        std::snprintf(b, sizeof b, " ] %.5f setdash\n", (offset + 0.01) * 72 / 600);
        return d + b;
    };
    // The patterns cover an offset inside the first dash, four lengths, a single length used for
    // both dash and gap, and an offset of 250 that leaves 50 pixels of the first 300-pixel dash on
    // a closed path.
    const std::string dashes =
        "0 setgray 6 setlinewidth " + dash({200, 100}, 50) +
        "newpath 60 700 moveto 300 740 lineto 420 640 lineto 540 720 lineto stroke\n" + dash({250, 100, 50, 100}, 0) +
        "1 setlinecap newpath 300 450 120 0 360 arc closepath stroke\n" + dash({150}, 75) +
        "0 setlinecap newpath 60 120 moveto 200 400 300 0 540 260 curveto stroke\n" + dash({300, 200}, 250) +
        "2 setlinecap 1 setlinejoin newpath 80 200 moveto 200 180 lineto 180 300 lineto 80 300 "
        "lineto closepath stroke\n";
    // The last ellipse is stroked while the 2 by 1 scale is still in force, so its pen is scaled
    // too: about 6 points thick at the left and right, 3 at the top and bottom.
    const std::string curves =
        "0 setgray 3 setlinewidth newpath 160 620 110 0 360 arc closepath stroke\n"
        "10 setlinewidth newpath 440 620 90 0 360 arc closepath stroke\n"
        "1 setlinejoin 8 setlinewidth newpath 60 380 moveto 200 560 300 200 540 420 curveto stroke\n"
        "0 setlinejoin 2 setlinewidth newpath 60 300 moveto 300 60 400 400 560 100 curveto stroke\n"
        "6 setlinewidth 100 80 200 120 rectstroke 1 setlinewidth 360 100 150 60 rectstroke\n"
        "gsave 300 250 translate 2 1 scale newpath 0 0 40 0 360 arc closepath 3 setlinewidth stroke grestore\n";
    // Thin, thick and round-joined strokes cross a round clip and then a turned rectangle. The
    // grestore between the groups removes the first clip, which would otherwise cut the second
    // group as well.
    const std::string clipped =
        "0 setgray gsave newpath 200 560 150 0 360 arc closepath clip\n"
        "1 setlinewidth newpath 40 420 moveto 380 700 lineto stroke\n"
        "0 setlinewidth newpath 40 460 moveto 380 740 lineto 380 420 lineto stroke\n"
        "16 setlinewidth newpath 60 600 moveto 360 520 lineto stroke\n"
        "1 setlinejoin 1 setlinecap 10 setlinewidth newpath 100 460 moveto 200 680 lineto 300 460 lineto stroke\n"
        "grestore gsave 420 250 translate 30 rotate newpath -100 -60 200 120 rectclip\n"
        "1 setlinewidth newpath -200 -80 moveto 200 80 lineto stroke\n"
        "0 setlinewidth newpath -200 -40 moveto 200 120 lineto stroke\n"
        "20 setlinewidth newpath -180 20 moveto 180 -20 lineto stroke\n"
        "1 setlinejoin 1 setlinecap 12 setlinewidth newpath -150 -100 moveto 0 100 lineto 150 -100 lineto stroke\n"
        "grestore\n";
    return {
        {"stroke widths", widths}, {"caps", caps}, {"joins", joins}, {"miter limits", miters},
        {"dashes", dashes},        {"stroked curves", curves}, {"clipped strokes", clipped},
    };
}

// The solid comparison of a printed page with the reference page, with its
// figures printed.
void ExpectSamePage(const char *name, const std::string &referencePbm, const std::string &printedPbm) {
    // A bitmap that cannot be read ends only this function, because ASSERT returns from the
    // function it stands in. The calling loop goes on to its next job.
    XlcBitmap reference, printed;
    std::string error;
    ASSERT_TRUE(xlc_ReadPbm(referencePbm, &reference, &error)) << error;
    ASSERT_TRUE(xlc_ReadPbm(printedPbm, &printed, &error)) << error;
    // For a Letter page of 5100 by 6600 pixels this compares 5005 columns and 6410 rows.
    const XlcRegion region{reference.width - 95, reference.height - 190, {}};
    const XlcSolidFigures f = xlc_CompareSolid(reference, printed, region);
    std::printf("[ figures  ] %-16s solid ink %9llu reference, %9llu xlrender; within a pixel: %.3f%% / %.3f%%\n", name,
                static_cast<unsigned long long>(f.referenceInk), static_cast<unsigned long long>(f.candidateInk),
                100 * f.ReferenceShare(), 100 * f.CandidateShare());
    // Two blank pages would agree perfectly, so the reference has to hold a fair amount of ink
    // before the agreement means anything.
    EXPECT_GT(f.referenceInk, 10000u);
    EXPECT_TRUE(f.Agree(0.99));
}

// Clips as the producer sends them: clip paths under both rules, the
// exterior as the page rectangle with a hole, nested clips across
// gsave/grestore (an intersection the producer sends as one-row
// rectangles), clips across the band seams and the page's top and left
// edges, a rotated rectangle.
std::vector<RealJob> ClipJobs() {
    // The loop leaves y on the stack and exch puts the x of 30 below it. It draws 33 stripes, 12
    // points high with gaps of 12, so a clip edge shows at many heights.
    const std::string stripes = "0 setgray 0 24 780 { 30 exch 560 12 rectfill } for\n";
    // The last job undoes its turn and its shift after setting the clip, so the clip alone is
    // slanted and the stripes stay level.
    return {
        {"circle clip over stripes", "gsave newpath 306 420 220 0 360 arc closepath clip\n" + stripes + "grestore\n"},
        {"star eoclip over polygons",
         "gsave " + StarPath(306, 420, 260) + "eoclip\n0 setgray newpath 40 140 moveto 560 200 lineto 300 760 lineto "
         "closepath fill newpath 20 600 moveto 590 560 lineto 590 640 lineto 20 700 lineto closepath fill grestore\n"},
        {"exterior of a circle over stripes",
         "gsave newpath 0 0 moveto 612 0 lineto 612 792 lineto 0 792 lineto closepath 306 420 200 0 360 arc closepath "
         "eoclip\n" + stripes + "grestore\n"},
        {"nested clips",
         "gsave newpath 306 420 240 0 360 arc closepath clip gsave newpath 80 200 moveto 540 260 lineto 280 740 lineto "
         "closepath clip 0 setgray 0 0 612 792 rectfill grestore 0 setgray 0 24 780 { 30 exch 560 6 rectfill } for "
         "grestore\nnewpath 0 100 moveto 612 60 lineto 612 90 lineto 0 130 lineto closepath fill\n"},
        {"clips across seams and edges",
         "gsave newpath -40 830 moveto 420 780 lineto 60 620 lineto closepath clip 0 setgray 0 500 612 292 rectfill "
         "grestore gsave newpath 380 800 moveto 620 820 lineto 620 600 lineto closepath clip\n" + stripes +
             "grestore\n"},
        {"rotated rectangle clip",
         "gsave 306 420 translate 25 rotate newpath -200 -120 400 240 rectclip -25 rotate -306 -420 translate\n" +
             stripes + "grestore\n"},
    };
}

// Needs the outside programs for conversion and reference rendering, so the tests that use it
// check whole pages and not single calls.
class RealJobCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // The text of what is missing becomes the failure message. The test then fails before its
        // body runs; it is not skipped.
        ASSERT_EQ(RealJobToolsMissing(), "");
    }
};

// Ghostscript's jobs as the path operators read them: lines and curves in
// embedded point data, rectangles, fills; every operator of the pages' drawing
// succeeds and every path and fill gives back its memory.
TEST_F(RealJobCheck, GhostscriptJobsReadCleanlyThroughThePathOperators) {
    HostTempDir dir;
    // The clip jobs go through the same check, so both the fills and the clip operators are held
    // to giving back their blocks.
    std::vector<RealJob> jobs = Jobs();
    for (RealJob &job : ClipJobs()) jobs.push_back(job);
    for (const RealJob &job : jobs) {
        SCOPED_TRACE(job.name);
        const std::string ps = dir.file("job.ps"), pxl = dir.file("job.pxl");
        const std::string text = "%!PS\n<< /PageSize [612 792] >> setpagedevice\n" + job.body + "showpage\n";
        ASSERT_TRUE(host_WriteFile(ps, std::vector<uint8_t>(text.begin(), text.end())));
        ASSERT_EQ(GsToPclXl(ps, pxl), "");
        std::vector<uint8_t> stream = host_ReadFile(pxl);
        // The bytes before the stream header are skipped by searching for it, so any lead-in the
        // producer writes does no harm here.
        const std::string marker = ") HP-PCL XL";
        auto at = std::search(stream.begin(), stream.end(), marker.begin(), marker.end());
        ASSERT_NE(at, stream.end()) << "a stream header line";
        // The operators begin right after the newline that ends the header line.
        at = std::find(at, stream.end(), '\n');
        ASSERT_NE(at, stream.end());
        const std::vector<uint8_t> body(at + 1, stream.end());
        VecReset();
        dataSourceOpen = 0;  // the job opens its own
        graphicsState.rop3 = graphicsState.effectiveRop = 0xFC;
        attrCount = 0;
        ASSERT_TRUE(clip_SetClipToPage());
        // Taken after the page clip is set, so the blocks of that clip belong to the count and are
        // not taken for a leak.
        const int64_t before = mem_LiveBlocks();
        // An EXPECT, so that after a failed operator the cleanup below still runs and the next job
        // starts from a clean state.
        EXPECT_TRUE(RunOperators(body, SESSION_AND_PAGE_OPERATORS))
            << "error " << errorInfo.code << " kind " << static_cast<int>(errorInfo.kind) << " at operator "
            << errorInfo.position;
        vec_EmptyPath(&pathState.curPath);
        scm_DiscardPageBands();  // what the fill recorded, and the tile list paint selection built
        // The page clip again (the job's clip operators replaced it); the
        // region's blocks go back, its record stays for the next clip.
        ASSERT_TRUE(clip_SetClipToPage());
        // A clip region record that is still held accounts for exactly one extra block. Anything
        // beyond it was kept by a path, a fill or a clip.
        EXPECT_EQ(mem_LiveBlocks(), before + (curClipRegion ? 1 : 0));
        vec_ResetPathState();
        clip_FreeRegion();
    }
}

// An operator handler takes no argument, so the levels it sees are gathered at file level.
std::vector<uint8_t> grayLevelsSeen;
// Stands in for the brush operator's handler and notes the gray level. It sets no brush, so a run
// with it serves to read the levels and not to judge pixels. A brush without a gray attribute adds
// nothing.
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
    // If the header was not found, this search starts at the end and stays there, so the one check
    // below covers both a missing header and a missing newline.
    at = std::find(at, stream.end(), '\n');
    if (at == stream.end()) return {};
    const std::vector<uint8_t> body(at + 1, stream.end());
    VecReset();
    dataSourceOpen = 0;
    const OperatorHandler saved = opHandlerTable[OP_SET_BRUSH_SOURCE];
    // The handler table is global. The saved entry goes back right after the run, or later jobs
    // would paint without their brush.
    opHandlerTable[OP_SET_BRUSH_SOURCE] = RecordBrushGray;
    grayLevelsSeen.clear();
    attrCount = 0;
    clip_SetClipToPage();
    // The result is not checked here. A run that stops early leaves a short list, which the caller
    // finds by comparing the count with its boxes.
    RunOperators(body, SESSION_AND_PAGE_OPERATORS);
    opHandlerTable[OP_SET_BRUSH_SOURCE] = saved;
    vec_EmptyPath(&pathState.curPath);
    scm_DiscardPageBands();  // what the job's fills recorded, before the next job's pool is reset
    vec_ResetPathState();
    clip_FreeRegion();
    return grayLevelsSeen;
}

// Ghostscript's PCL XL of the test PostScript through xlrender, against
// Ghostscript's own 600-dpi rendering of it.
TEST_F(RealJobCheck, GhostscriptJobsPrintAsGhostscriptRendersThem) {
    HostTempDir dir;
    for (const RealJob &job : Jobs()) {
        SCOPED_TRACE(job.name);
        // Five letters are just enough to keep the names apart: "grays" and "gray " differ in the
        // fifth one.
        const std::string base = dir.file(std::string(job.name).substr(0, 5));
        const std::string ps = base + ".ps", pxl = base + ".pxl", out = base + "-out";
        const std::string text = "%!PS\n<< /PageSize [612 792] >> setpagedevice\n" + job.body + "showpage\n";
        ASSERT_TRUE(host_WriteFile(ps, std::vector<uint8_t>(text.begin(), text.end())));
        std::string problem = GsToPclXl(ps, pxl);
        ASSERT_EQ(problem, "");
        problem = GsToPbm(ps, base + "-ref");
        ASSERT_EQ(problem, "");
        const CommandResult run = RunCommand({XlrenderPath(), pxl, "-o", out, "-q", "--format", "pbm"});
        ASSERT_EQ(run.exitCode, 0) << run.err;

        XlcBitmap reference, printed;
        std::string error;
        ASSERT_TRUE(xlc_ReadPbm(base + "-ref-001.pbm", &reference, &error)) << error;
        ASSERT_TRUE(xlc_ReadPbm(out + "/page-001.pbm", &printed, &error)) << error;
        XlcRegion region{reference.width - 95, reference.height - 190, {}};
        // The two renderers make gray from different dot patterns, so these areas can never match
        // as solid shapes and are judged by their ink share further down.
        for (const GrayBox &g : job.grays) region.excluded.push_back(g.Device());
        for (const GrayBox &g : job.unchecked) region.excluded.push_back(g.Device());
        const XlcSolidFigures f = xlc_CompareSolid(reference, printed, region);
        std::printf("[ figures  ] %-16s solid ink %9llu reference, %9llu xlrender; within a pixel: %.3f%% / %.3f%%\n",
                    job.name, static_cast<unsigned long long>(f.referenceInk),
                    static_cast<unsigned long long>(f.candidateInk), 100 * f.ReferenceShare(), 100 * f.CandidateShare());
        EXPECT_GT(f.referenceInk, 10000u);
        EXPECT_TRUE(f.Agree(0.99));
        // The rest needs gray boxes, so jobs of solid black alone are finished here.
        if (job.grays.empty()) continue;

        // Gray areas: the ink share of the strip bits over whole tile periods
        // against the share of the renderer's tile of the gray the job set.
        const std::vector<uint8_t> levels = BrushGrays(pxl);
        // There may be more levels than boxes, as black is set again after the grays. The boxes
        // are drawn first, so the first levels belong to them.
        ASSERT_GE(levels.size(), job.grays.size());
        // The page is printed a second time with the raw option, because the share is counted on
        // the strip bits and not on the finished page.
        const CommandResult rawRun =
            RunCommand({XlrenderPath(), pxl, "-o", out + "-raw", "-q", "--raw", "--format", "pbm"});
        ASSERT_EQ(rawRun.exitCode, 0) << rawRun.err;
        XlcBitmap raw;
        ASSERT_TRUE(xlc_ReadPbm(out + "-raw/page-001.pbm", &raw, &error)) << error;
        // Choosing the tile set depends on the job record, so the record is put to its defaults
        // before asking for it. BrushGrays has run operators in this process in the meantime.
        printJobInfo = JobOptions::DefaultRecord();
        const int32_t set = scm_ChooseTileSet();
        const HalftoneTile *tile = scm_BuiltinTile(set, 128);
        ASSERT_NE(tile, nullptr);
        for (size_t i = 0; i < job.grays.size(); i++) {
            const int level = levels[i];
            // The two end levels are solid black and bare paper. For a level between, the expected
            // share is the number of inked pixels in its tile divided by the tile's area.
            const double expected = level == 0 ? 1.0 : level == 255 ? 0.0
                : static_cast<double>(scm_BuiltinInkCount(set, level)) / (static_cast<double>(tile->width) * tile->rows);
            const XlcShare share = xlc_InkShare(raw, job.grays[i].Device(), static_cast<uint32_t>(tile->width),
                                                static_cast<uint32_t>(tile->rows), 2);
            // The box has to hold whole tile periods, otherwise the share would depend on where
            // the box cuts the pattern.
            ASSERT_TRUE(share.windowFits);
            std::printf("[ figures  ] gray %.2f (level %3d): ink share %.4f, its tile %.4f\n", job.grays[i].gray,
                        level, share.Share(), expected);
            EXPECT_NEAR(share.Share(), expected, 0.01) << "gray " << job.grays[i].gray;
        }
    }
}

// A job through both roads: Ghostscript's PCL XL of the PostScript through
// xlrender, against Ghostscript's own page of it.
void ExpectPrintedAsRendered(HostTempDir &dir, const RealJob &job) {
    // A fatal failure in here returns to the loop of the calling test, so one bad job does not
    // hide the results of those after it.
    SCOPED_TRACE(job.name);
    // Eight letters do not always tell the jobs apart: four of the crossing jobs share theirs.
    // Each job writes its files anew and compares them before the next one begins.
    const std::string base = dir.file(std::string(job.name).substr(0, 8));
    const std::string ps = base + ".ps", pxl = base + ".pxl", out = base + "-out";
    const std::string text = "%!PS\n<< /PageSize [612 792] >> setpagedevice\n" + job.body + "showpage\n";
    ASSERT_TRUE(host_WriteFile(ps, std::vector<uint8_t>(text.begin(), text.end())));
    ASSERT_EQ(GsToPclXl(ps, pxl), "");
    ASSERT_EQ(GsToPbm(ps, base + "-ref"), "");
    const CommandResult run = RunCommand({XlrenderPath(), pxl, "-o", out, "-q", "--format", "pbm"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ExpectSamePage(job.name, base + "-ref-001.pbm", out + "/page-001.pbm");
}

// Self-crossing paths, each edge crossing hundreds of others: random
// polygons across the page filled under both rules, and as clips (under
// both rules, and as a hole in the page) over stripes.
std::vector<RealJob> CrossingJobs() {
    // One generator serves all the polygons, and the list below is evaluated in order. A job put
    // in ahead of the others therefore changes all the polygons after it.
    Lcg rng(19);
    // Draws corners at random within the given box, in points. Neighbouring corners are often far
    // apart, so a thousand of them give edges that cross over most of the page.
    auto polygon = [&](int corners, double x0, double y0, double w, double h) {
        std::string p = "newpath";
        char buf[64];
        for (int i = 0; i < corners; i++) {
            std::snprintf(buf, sizeof buf, " %.2f %.2f %s", x0 + w * rng.Uniform(0, 1), y0 + h * rng.Uniform(0, 1),
                          i ? "lineto" : "moveto");
            p += buf;
        }
        return p + " closepath ";
    };
    const std::string stripes = "0 setgray 0 24 780 { 30 exch 560 12 rectfill } for\n";
    // In the last job substr(7) drops the seven letters of "newpath". The polygon then joins the
    // page rectangle as a second subpath, and even-odd turns it into a hole; a new path would have
    // thrown the rectangle away.
    return {
        {"crossing polygon, nonzero", "0 setgray " + polygon(1000, 30, 30, 540, 730) + "fill\n"},
        {"crossing polygon, even-odd", "0 setgray " + polygon(1000, 30, 30, 540, 730) + "eofill\n"},
        {"crossing clip, nonzero", "gsave " + polygon(150, 40, 60, 520, 700) + "clip\n" + stripes + "grestore\n"},
        {"crossing clip, even-odd", "gsave " + polygon(150, 40, 60, 520, 700) + "eoclip\n" + stripes + "grestore\n"},
        {"page with a crossing hole",
         "gsave newpath 0 0 moveto 612 0 lineto 612 792 lineto 0 792 lineto closepath " +
             polygon(60, 100, 150, 400, 500).substr(7) + "eoclip\n" + stripes + "grestore\n"},
    };
}

TEST_F(RealJobCheck, SelfCrossingPathsPrintAsGhostscriptRendersThem) {
    HostTempDir dir;
    for (const RealJob &job : CrossingJobs()) ExpectPrintedAsRendered(dir, job);
}

TEST_F(RealJobCheck, GhostscriptClipsPrintAsGhostscriptRendersThem) {
    HostTempDir dir;
    for (const RealJob &job : ClipJobs()) ExpectPrintedAsRendered(dir, job);
}

TEST_F(RealJobCheck, GhostscriptStrokesPrintAsGhostscriptRendersThem) {
    HostTempDir dir;
    for (const RealJob &job : StrokeJobs()) ExpectPrintedAsRendered(dir, job);
}

// A page written here in PCL XL (6000 units an inch: a unit is a tenth of a
// pixel) through xlrender, against Ghostscript's page of the same drawing in
// PostScript (in the same units, y turned down). What the producer cannot
// carry stays here: negative dash offsets, dash lengths off whole pixels,
// fill and stroke in one PaintPath.
struct WrittenJob {
    const char *name;
    // Writes only the drawing. The session, the data source, the page and the colour space are set
    // up around it by ExpectWrittenAsRendered.
    std::function<void(JobWriter &)> draw;
    // The same drawing in the same units, with y downward, so coordinates can be copied from one
    // side to the other unchanged.
    std::string postscript;
};

void ExpectWrittenAsRendered(HostTempDir &dir, const WrittenJob &job) {
    SCOPED_TRACE(job.name);
    const std::string base = dir.file(std::string("w-") + std::string(job.name).substr(0, 8));
    JobWriter w;
    // With 6000 units to the inch, 10 units make a pixel at 600 dots an inch, so edges can be
    // placed off the pixel grid.
    w.beginSession(6000).openDataSource().beginPage();
    w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
    job.draw(w);
    w.endPage().closeDataSource().endSession();
    // The header line has to stand before the first operator byte, since it is what tells the
    // reader which kind of stream follows.
    const std::string header = ") HP-PCL XL;2;0\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), w.bytes().begin(), w.bytes().end());
    ASSERT_TRUE(host_WriteFile(base + ".pxl", bytes));
    // The origin moves to the top left corner and the scale is 0.012 points a unit, negative for
    // y. The point (8000, 4000) lands 96 points from the left and 48 from the top, which is pixel
    // (800, 400). With y turned down, an arc of rising angle runs clockwise on the page.
    const std::string text = "%!PS\n<< /PageSize [612 792] >> setpagedevice\n0 792 translate 72 6000 div dup neg scale\n" +
                             job.postscript + "showpage\n";
    ASSERT_TRUE(host_WriteFile(base + ".ps", std::vector<uint8_t>(text.begin(), text.end())));
    ASSERT_EQ(GsToPbm(base + ".ps", base + "-ref"), "");
    const CommandResult run =
        RunCommand({XlrenderPath(), base + ".pxl", "-o", base + "-out", "-q", "--format", "pbm"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ExpectSamePage(job.name, base + "-ref-001.pbm", base + "-out/page-001.pbm");
}

// Sets a black pen with its width, cap and join. These stay in force until they are set again, so
// one call can serve several paths. The width is in session units: 300 is 30 pixels.
JobWriter &Pen(JobWriter &w, uint16_t width, uint8_t cap, uint8_t join) {
    w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_PEN_SOURCE);
    w.u16(width).attr(ATTR_PEN_WIDTH).op(OP_SET_PEN_WIDTH);
    w.ub(cap).attr(ATTR_LINE_CAP_STYLE).op(OP_SET_LINE_CAP);
    return w.ub(join).attr(ATTR_LINE_JOIN_STYLE).op(OP_SET_LINE_JOIN);
}

// Starts a new path, so nothing drawn earlier is left in it, and does not paint, so the caller can
// go on to paint or to clip. It needs at least one point. Coordinates are cut to 16 bits and must
// stay at or below 32767, about 5.4 inches.
JobWriter &Lines(JobWriter &w, const std::vector<std::pair<int, int>> &points, bool close) {
    w.op(OP_NEW_PATH).s16xy(static_cast<int16_t>(points[0].first), static_cast<int16_t>(points[0].second))
        .attr(ATTR_POINT).op(OP_SET_CURSOR);
    for (size_t i = 1; i < points.size(); i++)
        w.s16xy(static_cast<int16_t>(points[i].first), static_cast<int16_t>(points[i].second)).attr(ATTR_END_POINT)
            .op(OP_LINE_PATH);
    // The close adds the edge back to the first point and makes a join there, where an open path
    // would have two caps.
    if (close) w.op(OP_CLOSE_SUB_PATH);
    return w;
}

// The PostScript twin of Lines for the same list of points. It begins with "newpath", which
// callers strip when the shape has to join a path already begun.
std::string PsLines(const std::vector<std::pair<int, int>> &points, bool close) {
    std::string s = "newpath";
    for (size_t i = 0; i < points.size(); i++)
        s += " " + std::to_string(points[i].first) + " " + std::to_string(points[i].second) + (i ? " lineto" : " moveto");
    return s + (close ? " closepath" : "");
}

TEST_F(RealJobCheck, WrittenStrokesPrintAsGhostscriptRendersThem) {
    // The corners are joined in crossing order, so the star's outline runs through itself.
    const std::vector<std::pair<int, int>> star = {{8000, 4000}, {12000, 16000}, {2000, 8500}, {14000, 8500}, {4000, 16000}};
    const std::vector<std::pair<int, int>> zigzag = {{3000, 20000}, {12000, 22000}, {18000, 19000}, {26000, 24000}};
    const std::vector<std::pair<int, int>> square = {{20000, 4000}, {30000, 4000}, {30000, 14000}, {20000, 14000}};
    const std::vector<WrittenJob> jobs = {
        {"fill and stroke",
         [&](JobWriter &w) {
             // Brush and pen are both set, so each paint fills and then strokes. The PostScript
             // side wraps the fill in gsave and grestore, because fill clears the path that the
             // stroke still needs.
             w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE);
             Pen(w, 300, 1, 1);
             Lines(w, star, true).op(OP_PAINT_PATH);
             Lines(w, square, true).op(OP_PAINT_PATH);
         },
         "0 setgray " + PsLines(star, true) + " gsave fill grestore 300 setlinewidth 1 setlinecap 1 setlinejoin stroke\n" +
             PsLines(square, true) + " gsave fill grestore stroke\n"},
        {"dashes off whole pixels",
         [&](JobWriter &w) {
             // A null brush leaves only the stroke, so the gaps of the dashes stay visible.
             w.ub(0).attr(ATTR_NULL_BRUSH).op(OP_SET_BRUSH_SOURCE);
             Pen(w, 80, 2, 0);
             // The pattern is 601 + 301 = 902 units long, and its first dash is 60.1 pixels. The
             // PostScript page starts at -1500 + 2 * 902 = 304, which is the same place in the
             // pattern.
             w.s16Array({601, 301}).attr(ATTR_LINE_DASH_STYLE).s16(-1500).attr(ATTR_DASH_OFFSET).op(OP_SET_LINE_DASH);
             Lines(w, zigzag, false).op(OP_PAINT_PATH);
             // These four lengths add up to 2110, so the offset of -37 equals 2073. The dash of 97
             // units is shorter than the 120-unit pen is wide.
             w.s16Array({1203, 405, 97, 405}).attr(ATTR_LINE_DASH_STYLE).s16(-37).attr(ATTR_DASH_OFFSET)
                 .op(OP_SET_LINE_DASH);
             // Changing the pen does not touch the dash pattern, which carries over to the square
             // and to the curve after it.
             Pen(w, 120, 0, 2);
             Lines(w, square, true).op(OP_PAINT_PATH);
             w.op(OP_NEW_PATH).s16xy(3000, 28000).attr(ATTR_POINT).op(OP_SET_CURSOR);
             w.s16xy(9000, 22000).attr(ATTR_CONTROL_POINT1).s16xy(15000, 32000).attr(ATTR_CONTROL_POINT2)
                 .s16xy(24000, 27000).attr(ATTR_END_POINT).op(OP_BEZIER_PATH).op(OP_PAINT_PATH);
         },
         // the negative offsets raised by one pattern length
         "0 setgray 80 setlinewidth 2 setlinecap 0 setlinejoin [601 301] " + std::to_string(-1500 + 2 * 902) +
             " setdash " + PsLines(zigzag, false) + " stroke\n" + "[1203 405 97 405] " + std::to_string(2110 - 37) +
             " setdash 120 setlinewidth 0 setlinecap 2 setlinejoin " + PsLines(square, true) + " stroke\n" +
             "newpath 3000 28000 moveto 9000 22000 15000 32000 24000 27000 curveto stroke\n"},
    };
    HostTempDir dir;
    for (const WrittenJob &job : jobs) ExpectWrittenAsRendered(dir, job);
}

// The arc painters with a pen: a stroked ellipse with join none (smooth all
// round), a filled and stroked chord and pie, a round rectangle.
TEST_F(RealJobCheck, WrittenArcsWithAPenPrintAsGhostscriptRendersThem) {
    auto box = [](JobWriter &w, int x0, int y0, int x1, int y1) -> JobWriter & {
        return w.s16box(static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(x1),
                        static_cast<int16_t>(y1)).attr(ATTR_BOUNDING_BOX);
    };
    auto points = [](JobWriter &w, int sx, int sy, int ex, int ey) -> JobWriter & {
        return w.s16xy(static_cast<int16_t>(sx), static_cast<int16_t>(sy)).attr(ATTR_START_POINT)
            .s16xy(static_cast<int16_t>(ex), static_cast<int16_t>(ey)).attr(ATTR_END_POINT);
    };
    const WrittenJob job{
        "arcs with a pen",
        [&](JobWriter &w) {
            w.ub(0).attr(ATTR_NULL_BRUSH).op(OP_SET_BRUSH_SOURCE);
            // PostScript has only the joins 0 to 2, so its page uses 2 in place of the 3 set here.
            // An ellipse has no corners, and the two should look alike.
            Pen(w, 150, 0, 3);
            box(w, 2000, 2000, 14000, 10000).op(OP_ELLIPSE);
            Pen(w, 100, 1, 1);
            // The ellipse dimensions are full widths, so 3000 stands for a corner radius of 1500,
            // the value in the PostScript text.
            box(w, 18000, 2000, 30000, 10000).u16xy(3000, 3000).attr(ATTR_ELLIPSE_DIMENSION).op(OP_ROUND_RECTANGLE);
            // The null brush from the start would still be in force, so the brush is set again to
            // have the pie and the chord filled as well as stroked.
            w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE);
            Pen(w, 120, 0, 0);
            // The centre is (8000, 20000) and the radius 6000. The start lies to the right of the
            // centre and the end above it, so the arc is the upper right quarter, -90 to 0 degrees
            // in the turned-down PostScript units.
            points(box(w, 2000, 14000, 14000, 26000), 14000, 20000, 8000, 14000).op(OP_PIE);
            points(box(w, 18000, 14000, 30000, 26000), 30000, 20000, 24000, 14000).op(OP_CHORD);
        },
        "0 setgray 150 setlinewidth 0 setlinecap 2 setlinejoin\n"
        "newpath matrix currentmatrix 8000 6000 translate 6000 4000 scale 0 0 1 0 360 arc closepath setmatrix stroke\n"
        "100 setlinewidth 1 setlinecap 1 setlinejoin newpath 19500 2000 moveto 30000 2000 30000 10000 1500 arct "
        "30000 10000 18000 10000 1500 arct 18000 10000 18000 2000 1500 arct 18000 2000 30000 2000 1500 arct closepath "
        "stroke\n"
        "120 setlinewidth 0 setlinecap 0 setlinejoin\n"
        "newpath 8000 20000 moveto 8000 20000 6000 -90 0 arc closepath gsave fill grestore stroke\n"
        "newpath 24000 20000 6000 -90 0 arc closepath gsave fill grestore stroke\n"};
    HostTempDir dir;
    ExpectWrittenAsRendered(dir, job);
}

// Clips and arcs the producer never writes (SetClipIntersect, exterior
// clips, PushGS/PopGS, the arc operators), written here in PCL XL, against
// Ghostscript's page of the same shapes in PostScript.
JobWriter &Box16(JobWriter &w, int x0, int y0, int x1, int y1) {
    // Writes the box attribute alone; the caller adds the operator that uses it. The casts limit
    // the coordinates to 16 bits.
    return w.s16box(static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(x1), static_cast<int16_t>(y1))
        .attr(ATTR_BOUNDING_BOX);
}
// The two points give directions from the centre of the box. The arc runs from the start to the
// end, counter-clockwise on the page unless a direction attribute says otherwise.
JobWriter &ArcPoints(JobWriter &w, int sx, int sy, int ex, int ey) {
    return w.s16xy(static_cast<int16_t>(sx), static_cast<int16_t>(sy)).attr(ATTR_START_POINT)
        .s16xy(static_cast<int16_t>(ex), static_cast<int16_t>(ey)).attr(ATTR_END_POINT);
}
// Region 0 keeps what lies inside the current path and 1 what lies outside it. The operator passed
// in decides whether the old clip is replaced or intersected.
JobWriter &Clip(JobWriter &w, uint8_t op, int region) {
    return w.ub(static_cast<uint8_t>(region)).attr(ATTR_CLIP_REGION).op(op);
}
// Draws 24 bars of 600 units with gaps of the same height, the last from y 29600 to 30200.
// PS_STRIPES repeats these numbers, so the two have to be changed together.
JobWriter &Stripes(JobWriter &w) {
    for (int y = 2000; y <= 30000; y += 1200) Box16(w, 2000, y, 30000, y + 600).op(OP_RECTANGLE);
    return w;
}
const std::string PS_STRIPES = "2000 1200 30000 { 2000 exch 28000 600 rectfill } for\n";
// The whole Letter page, 8.5 by 11 inches at 6000 units an inch, as an open-ended path text. A
// shape added behind it becomes a hole under eoclip, which is how PostScript gets an exterior
// clip.
const std::string PS_PAGE = "newpath 0 0 moveto 51000 0 lineto 51000 66000 lineto 0 66000 lineto closepath ";
// Scales a unit circle and puts the old matrix back before the path is used, so that a stroke is
// not stretched with it. It holds no "newpath". After PS_PAGE the arc first draws a line from the
// corner, which closepath retraces, so the line encloses nothing.
std::string PsEllipse(int cx, int cy, int rx, int ry) {
    return "matrix currentmatrix " + std::to_string(cx) + " " + std::to_string(cy) + " translate " + std::to_string(rx) +
           " " + std::to_string(ry) + " scale 0 0 1 0 360 arc closepath setmatrix ";
}

TEST_F(RealJobCheck, WrittenClipsAndArcsPrintAsGhostscriptRendersThem) {
    const std::vector<std::pair<int, int>> triangle = {{6000, 26000}, {16000, 2000}, {28000, 20000}};
    const std::vector<std::pair<int, int>> star = {{16000, 2000}, {24000, 28000}, {3000, 11000}, {29000, 11000}, {8000, 28000}};
    // Without a pen the edges come from the fill and the clip alone, and a stroke cannot cover a
    // misplaced clip edge.
    auto nullPen = [](JobWriter &w) {
        w.ub(0).attr(ATTR_NULL_PEN).op(OP_SET_PEN_SOURCE);
        w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE);
    };
    const std::vector<WrittenJob> jobs = {
        {"intersected clips",
         [&](JobWriter &w) {
             nullPen(w);
             // The ellipse fills its box: the centre is (16000, 14000) with radii 12000 and 10000,
             // the values given to PsEllipse below.
             Box16(w, 4000, 4000, 28000, 24000).op(OP_ELLIPSE_PATH);
             Clip(w, OP_SET_CLIP_REPLACE, 0);
             // Lines begins a new path, so the triangle alone is intersected with the ellipse clip
             // set before it.
             Lines(w, triangle, true);
             Clip(w, OP_SET_CLIP_INTERSECT, 0);
             Stripes(w);
         },
         "0 setgray newpath " + PsEllipse(16000, 14000, 12000, 10000) + "clip " + PsLines(triangle, true) + " clip\n" +
             PS_STRIPES},
        {"exterior clip",
         [&](JobWriter &w) {
             nullPen(w);
             w.ub(1).attr(ATTR_CLIP_MODE).op(OP_SET_CLIP_MODE);
             Lines(w, star, true);
             // Under even-odd the star's middle does not count as inside, so it belongs to the
             // exterior and is inked. On the PostScript page it lies within the page and twice
             // within the star, an odd count of three.
             Clip(w, OP_SET_CLIP_REPLACE, 1);
             Box16(w, 2000, 2000, 30000, 30000).op(OP_RECTANGLE);
         },
         "0 setgray " + PS_PAGE + PsLines(star, true).substr(std::string("newpath").size()) + " eoclip 2000 2000 28000 28000 rectfill\n"},
        {"exterior intersection drops the clip",
         [&](JobWriter &w) {
             nullPen(w);
             // The PostScript below has no trace of this rectangle. The expected result is that
             // intersecting with an exterior drops the earlier clip, so stripes appear far outside
             // the rectangle.
             Box16(w, 3000, 3000, 10000, 10000).ub(0).attr(ATTR_CLIP_REGION).op(OP_SET_CLIP_RECTANGLE);
             w.ub(1).attr(ATTR_CLIP_MODE).op(OP_SET_CLIP_MODE);
             Box16(w, 8000, 8000, 24000, 20000).op(OP_ELLIPSE_PATH);
             Clip(w, OP_SET_CLIP_INTERSECT, 1);
             Stripes(w);
         },
         "0 setgray " + PS_PAGE + PsEllipse(16000, 14000, 8000, 6000) + "eoclip\n" + PS_STRIPES},
        {"exterior then a rectangle",
         [&](JobWriter &w) {
             nullPen(w);
             w.ub(1).attr(ATTR_CLIP_MODE).op(OP_SET_CLIP_MODE);
             Box16(w, 8000, 8000, 24000, 20000).op(OP_ELLIPSE_PATH);
             Clip(w, OP_SET_CLIP_INTERSECT, 1);
             Box16(w, 4000, 6000, 28000, 26000).op(OP_RECTANGLE_PATH);
             // Here an interior follows the exterior and the hole has to survive: the rectangle's
             // inside is inked except for the ellipse, as with eoclip followed by rectclip.
             Clip(w, OP_SET_CLIP_INTERSECT, 0);
             Box16(w, 2000, 2000, 30000, 30000).op(OP_RECTANGLE);
         },
         "0 setgray " + PS_PAGE + PsEllipse(16000, 14000, 8000, 6000) +
             "eoclip 4000 6000 24000 20000 rectclip 2000 2000 28000 28000 rectfill\n"},
        {"PushGS and PopGS",
         [&](JobWriter &w) {
             nullPen(w);
             // The clip belongs to the graphics state that is pushed, so the triangle holds only
             // until the matching pop.
             w.op(OP_PUSH_GS);
             Lines(w, triangle, true);
             Clip(w, OP_SET_CLIP_REPLACE, 0);
             Box16(w, 2000, 2000, 30000, 30000).op(OP_RECTANGLE);
             // The pop brings back the page clip, and the push right after saves it again for the
             // second shape.
             w.op(OP_POP_GS).op(OP_PUSH_GS);
             Box16(w, 14000, 4000, 30000, 30000).op(OP_ELLIPSE_PATH);
             Clip(w, OP_SET_CLIP_REPLACE, 0);
             Stripes(w);
             w.op(OP_POP_GS);
             // This bar lies below the triangle and mostly outside the ellipse, so it prints in
             // full only if the last pop has restored the page clip.
             Box16(w, 2000, 29000, 30000, 31000).op(OP_RECTANGLE);
         },
         "0 setgray gsave " + PsLines(triangle, true) + " clip 2000 2000 28000 28000 rectfill grestore gsave newpath " +
             PsEllipse(22000, 17000, 8000, 13000) + "clip " + PS_STRIPES + "grestore 2000 29000 28000 2000 rectfill\n"},
        {"arcs",
         [&](JobWriter &w) {
             nullPen(w);
             Box16(w, 2000, 2000, 12000, 8000).op(OP_ELLIPSE);
             // A quarter pie about (19000, 7000), from the right to the top. In the turned-down
             // units, counter-clockwise on the page means falling angles, hence arcn from 0 to
             // -90.
             ArcPoints(Box16(w, 14000, 2000, 24000, 12000), 24000, 7000, 19000, 2000).op(OP_PIE);
             // The chord starts at the left and ends at the right. Going counter-clockwise it
             // passes through the bottom, so the lower half is filled.
             ArcPoints(Box16(w, 2000, 10000, 12000, 20000), 2000, 15000, 12000, 15000).op(OP_CHORD);
             Box16(w, 14000, 14000, 26000, 22000).u16xy(4000, 4000).attr(ATTR_ELLIPSE_DIMENSION).op(OP_ROUND_RECTANGLE);
             // The points lie to the right and at the top, as in the pie, but direction 0 runs
             // clockwise. The arc takes the long way of three quarters, which PostScript draws
             // from 0 to 270.
             ArcPoints(Box16(w, 2000, 22000, 12000, 30000), 12000, 26000, 7000, 22000).ub(0).attr(ATTR_ARC_DIRECTION)
                 .op(OP_ARC_PATH).op(OP_CLOSE_SUB_PATH).op(OP_PAINT_PATH);
             w.op(OP_NEW_PATH);
             // The corner ellipse is as large as the box, 16000 by 8000, so no straight side is
             // left and the shape is a plain ellipse.
             Box16(w, 14000, 23000, 30000, 31000).u16xy(16000, 8000).attr(ATTR_ELLIPSE_DIMENSION)
                 .op(OP_ROUND_RECTANGLE);
         },
         "0 setgray newpath " + PsEllipse(7000, 5000, 5000, 3000) + "fill\n"
         "newpath 19000 7000 moveto 19000 7000 5000 0 -90 arcn closepath fill\n"
         "newpath 7000 15000 5000 -180 -360 arcn closepath fill\n"
         "newpath 16000 14000 moveto 26000 14000 26000 22000 2000 arcto 4 {pop} repeat 26000 22000 14000 22000 2000 "
         "arcto 4 {pop} repeat 14000 22000 14000 14000 2000 arcto 4 {pop} repeat 14000 14000 26000 14000 2000 arcto "
         "4 {pop} repeat closepath fill\n"
         "newpath matrix currentmatrix 7000 26000 translate 5000 4000 scale 1 0 moveto 0 0 1 0 270 arc setmatrix "
         "closepath fill\nnewpath " + PsEllipse(22000, 27000, 8000, 4000) + "fill\n"},
        {"stroked arcs",
         [&](JobWriter &w) {
             w.ub(0).attr(ATTR_NULL_BRUSH).op(OP_SET_BRUSH_SOURCE);
             Pen(w, 200, 1, 1);
             Box16(w, 3000, 3000, 13000, 11000).op(OP_ELLIPSE_PATH).op(OP_PAINT_PATH);
             // PaintPath leaves the path in place, so without a new path the ellipse would be
             // stroked again with the next arc.
             w.op(OP_NEW_PATH);
             // An open quarter arc, so its ends get the round caps. The chord path after it is
             // closed by its straight side and has corners with round joins instead.
             ArcPoints(Box16(w, 14000, 20000, 30000, 30000), 30000, 25000, 22000, 20000).op(OP_ARC_PATH)
                 .op(OP_PAINT_PATH);
             w.op(OP_NEW_PATH);
             // Start right and end left, counter-clockwise, gives the upper half this time, the
             // mirror of the filled chord in the job before.
             ArcPoints(Box16(w, 15000, 3000, 29000, 17000), 29000, 10000, 15000, 10000).op(OP_CHORD_PATH)
                 .op(OP_PAINT_PATH);
         },
         "0 setgray 200 setlinewidth 1 setlinecap 1 setlinejoin newpath " + PsEllipse(8000, 7000, 5000, 4000) +
             "stroke\nnewpath matrix currentmatrix 22000 25000 translate 8000 5000 scale 1 0 moveto 0 0 1 0 -90 "
             "arcn setmatrix stroke\nnewpath 22000 10000 7000 0 -180 arcn closepath stroke\n"},
        {"an ellipse under a triangle clip",
         [&](JobWriter &w) {
             nullPen(w);
             Lines(w, {{2000, 2000}, {30000, 6000}, {10000, 30000}}, true);
             Clip(w, OP_SET_CLIP_REPLACE, 0);
             // The Ellipse operator paints by itself, so the clip is tested here on a painter and
             // not on a path sent through PaintPath.
             Box16(w, 4000, 4000, 28000, 28000).op(OP_ELLIPSE);
         },
         "0 setgray " + PsLines({{2000, 2000}, {30000, 6000}, {10000, 30000}}, true) + " clip newpath " +
             PsEllipse(16000, 16000, 12000, 12000) + "fill\n"},
    };
    HostTempDir dir;
    for (const WrittenJob &job : jobs) ExpectWrittenAsRendered(dir, job);
}

// Fill and stroke in one PaintPath under a region and an exterior clip:
// the stroke recorded as slabs beside the fill and replayed above it.
TEST_F(RealJobCheck, WrittenFillAndStrokeUnderClipsPrintAsGhostscriptRendersThem) {
    const std::vector<std::pair<int, int>> triangle = {{2000, 2000}, {30000, 5000}, {9000, 30000}};
    const std::vector<std::pair<int, int>> star = {{16000, 3000}, {22000, 27000}, {4000, 11000}, {28000, 11000},
                                                   {10000, 27000}};
    // The square lies over the middle of the star, so the hole cuts through both its fill and its
    // 25-pixel stroke.
    const std::vector<std::pair<int, int>> hole = {{12000, 12000}, {20000, 12000}, {20000, 20000}, {12000, 20000}};
    // Shared by both jobs, so the clip in force is all that differs between them. It sets its own
    // brush and pen and starts each path anew, so the clip's path is not painted.
    auto paint = [&](JobWriter &w) {
        w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE);
        Pen(w, 250, 1, 1);
        Lines(w, star, true).op(OP_PAINT_PATH);
        // The second shape is a thin open line of 4 pixels without a fill. It runs past the clip
        // edges, where a narrow stroke easily loses or gains pixels.
        w.ub(0).attr(ATTR_NULL_BRUSH).op(OP_SET_BRUSH_SOURCE);
        Pen(w, 40, 0, 0);
        Lines(w, {{3000, 29000}, {29000, 31000}, {15000, 1000}}, false).op(OP_PAINT_PATH);
    };
    // Follows the same order as paint: fill, wide stroke, thin stroke. Each job puts its own clip
    // in front of it.
    const std::string psPaint = PsLines(star, true) + " gsave fill grestore 250 setlinewidth 1 setlinecap 1 setlinejoin "
                                "stroke 40 setlinewidth 0 setlinecap 0 setlinejoin " +
                                PsLines({{3000, 29000}, {29000, 31000}, {15000, 1000}}, false) + " stroke\n";
    const std::vector<WrittenJob> jobs = {
        {"fill and stroke under a triangle",
         [&](JobWriter &w) {
             Lines(w, triangle, true);
             Clip(w, OP_SET_CLIP_REPLACE, 0);
             paint(w);
         },
         "0 setgray " + PsLines(triangle, true) + " clip newpath " + psPaint},
        {"fill and stroke around a hole",
         [&](JobWriter &w) {
             w.ub(1).attr(ATTR_CLIP_MODE).op(OP_SET_CLIP_MODE);
             Lines(w, hole, true);
             // Mode 1 and region 1 keep everything outside the square. PostScript gets the same
             // from the page rectangle with the square as a second subpath, once its leading
             // "newpath" is cut off.
             Clip(w, OP_SET_CLIP_REPLACE, 1);
             paint(w);
         },
         "0 setgray " + PS_PAGE + PsLines(hole, true).substr(std::string("newpath").size()) + " eoclip newpath " +
             psPaint},
    };
    HostTempDir dir;
    for (const WrittenJob &job : jobs) ExpectWrittenAsRendered(dir, job);
}

}  // namespace
