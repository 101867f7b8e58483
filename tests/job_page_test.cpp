// Pages: BeginPage and EndPage, the media geometry, the page matrix and
// page output, run as whole jobs through the exports with the recording
// formatter.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gstate.h"
#include "job.h"
#include "kernel.h"
#include "kernint.h"
#include "support/harness.h"
#include "support/job_fakes.h"
#include "support/jobwriter.h"

using xlfake::ScopedHandler;
using namespace xltest;

namespace {

PrintJobInfo BlankJobInfo() { return JobOptions::DefaultRecord(); }

// Runs a job on the host-callback road, where the record is mapped before use: paper 9 is sent as
// 1 and tray offset 100 becomes 5. Tests that expect record values unchanged need RunSpoolJob.
JobRun RunCallbackJob(const std::vector<uint8_t> &job, const PrintJobInfo &record) {
    JobOptions o;
    o.callbackRoad = true;
    o.record = record;
    return xltest::RunJob(job, o);
}

// Leaves callbackRoad at its default, so paper, media and tray offsets reach the page as the
// record gives them.
JobRun RunSpoolJob(const std::vector<uint8_t> &job, const PrintJobInfo &record) {
    JobOptions o;
    o.record = record;
    return xltest::RunJob(job, o);
}

// A run without an error name gives an empty string, so the result can go straight into a failure
// message.
const char *Name(const JobRun &run) { return run.error.name ? run.error.name : ""; }

// The calls as lines, strips as "ZOutputStrip <first line> <lines>".
std::vector<std::string> Lines(const JobRun &run) {
    std::vector<std::string> out;
    for (const RecCall &c : run.calls) {
        if (c.function == REC_ZOUTPUTSTRIP)
            out.push_back(std::string(c.name) + " " + std::to_string(c.firstLine) + " " + std::to_string(c.lines));
        else
            out.push_back(c.name);
    }
    return out;
}

// Heights come from the decoded output stream, not from the calls, so a page that is replayed for
// a second copy is listed again.
std::vector<uint32_t> PageHeights(const JobRun &run) {
    std::vector<uint32_t> h;
    for (const PsPage &p : run.stream.pages) h.push_back(p.height);
    return h;
}

using Kinds = std::vector<uint8_t>;
const Kinds ONE_PAGE = {PS_KIND_JOB_HEADER, PS_KIND_PAGE, PS_KIND_JOB_TAIL};

std::vector<uint8_t> RecordKinds(const JobRun &run) {
    std::vector<uint8_t> kinds;
    for (const PsRecord &r : run.stream.records) kinds.push_back(r.kind);
    return kinds;
}

constexpr uint8_t OP_SNAPSHOT = 0xAA;  // a page operator without a handler of its own

// What a page looks like from inside, taken by the snapshot operator.
struct Snapshot {
    // ctm is the matrix at the moment of the snapshot, pageCtm the one kept for the page.
    float ctm[6];
    float pageCtm[6];
    ClipRect clip;
    uint32_t words, bands;
    int32_t width, height;
    // tray holds the offsets the page works with, recordTray those in the job record. Both are
    // kept to show that turning the first leaves the second alone.
    int16_t tray[4];
    int16_t recordTray[4];
    uint8_t orientation;
    int32_t rotated;
    uint32_t phase[5];
    uint16_t halftoneRotation;
    uint8_t warnings;
    int32_t pagesDone;
};
// The handler is a plain function without a context argument, so its results go into a global.
// Pages::SetUp clears it, and tests that run several jobs clear it before each one.
std::vector<Snapshot> snaps;

// Runs as an operator inside an open page, the time at which the page globals describe that page.
// They are copied because later pages overwrite them; the return of 1 lets the job go on.
int Snap() {
    Snapshot s{};
    std::memcpy(s.ctm, graphicsState.ctm, sizeof s.ctm);
    std::memcpy(s.pageCtm, graphicsState.pageCtm, sizeof s.pageCtm);
    s.clip = pageClipRect;
    s.words = wordsPerRow;
    s.bands = pageBandCount;
    s.width = pageWidthPx;
    s.height = pageHeightPx;
    std::memcpy(s.tray, pageTrayOffset, sizeof s.tray);
    std::memcpy(s.recordTray, printJobInfo.trayOffset, sizeof s.recordTray);
    s.orientation = pageOrientation;
    s.rotated = rotatedFeed;
    std::memcpy(s.phase, feedPhaseWords, sizeof s.phase);
    s.halftoneRotation = halftoneRotation;
    s.warnings = warningCount;
    s.pagesDone = pagesDone;
    snaps.push_back(s);
    return 1;
}

class Pages : public ::testing::Test {
protected:
    void SetUp() override { snaps.clear(); }
    // Keeps Snap installed for OP_SNAPSHOT while the test object lives, so every test of the
    // fixture can place the operator in its job.
    ScopedHandler snapshot{OP_SNAPSHOT, Snap};
};

// Opens a page of custom size; units 0 are inches and 1 millimetres. Nothing is checked here, so
// the error tests can pass units 3 or impossible sizes through it.
JobWriter &CustomPage(JobWriter &w, float x, float y, uint8_t units, uint8_t orientation = 0) {
    return w.ub(orientation).attr(ATTR_ORIENTATION).r32xy(x, y).attr(ATTR_CUSTOM_MEDIA_SIZE).ub(units)
        .attr(ATTR_CUSTOM_MEDIA_SIZE_UNITS).op(OP_BEGIN_PAGE);
}

// ------------------------------------------------------------------------
// A minimal Letter job, call by call.

TEST_F(Pages, MinimalLetterJobCallsTheFormatterInOrder) {
    JobWriter w;
    w.beginSession().beginPage(0, 0).endPage().endSession();
    const JobRun run = RunCallbackJob(w.bytes(), BlankJobInfo());
    ASSERT_EQ(run.error.code, 0) << Name(run);

    // First-line values grow by 256 x j for band j and are kept in 16 bits.
    const std::vector<std::pair<int, int>> strips = {
        {0, 256},     {256, 256},   {768, 256},   {1536, 256},  {2560, 256},  {3840, 256},  {5376, 256},
        {7168, 256},  {9216, 256},  {11520, 256}, {14080, 256}, {16896, 256}, {19968, 256}, {23296, 256},
        {26880, 256}, {30720, 256}, {34816, 256}, {39168, 256}, {43776, 256}, {48640, 256}, {53760, 256},
        {59136, 256}, {64768, 256}, {5120, 256},  {11264, 256}, {17664, 10},
    };
    std::vector<std::string> expected = {"ZStartJob", "ZStartDoc", "ZStartPage"};
    // Each value is the one before plus 256 x j, cut to 16 bits: band 22 has 64768, and 64768 +
    // 256 x 23 = 70656 wraps to 5120. The last strip has 10 lines because 6600 - 190 = 6410
    // printable lines are 25 full bands and 10 more.
    for (auto [first, lines] : strips)
        expected.push_back("ZOutputStrip " + std::to_string(first) + " " + std::to_string(lines));
    for (const char *c : {"ZEndPage", "ZEndDoc", "ZEndJob"}) expected.push_back(c);
    EXPECT_EQ(Lines(run), expected);

    const RecCall start = run.callsOf(REC_ZSTARTPAGE).at(0);
    // A row is 320 words or 1280 bytes, and four pixels of two bits fit in a byte: 5120.
    EXPECT_EQ(start.width, 5120) << "width: bytes per band row x 4";
    EXPECT_EQ(start.length, 6600) << "length in lines";
    EXPECT_EQ(start.copies, 1) << "copies";
    for (const RecCall &s : run.callsOf(REC_ZOUTPUTSTRIP)) EXPECT_EQ(s.inkBits, 0u) << "blank bands";
    EXPECT_TRUE(run.streamClean);
    EXPECT_EQ(RecordKinds(run), ONE_PAGE);
    ASSERT_EQ(run.stream.pages.size(), 1u);
    EXPECT_EQ(run.stream.pages[0].width, 2u * 5120) << "two bit columns a pixel";
    EXPECT_EQ(run.stream.pages[0].height, 6600u);
    EXPECT_EQ(run.poolBlocksLeft, 0) << "the page record and its blocks were freed";
}

// ------------------------------------------------------------------------
// Geometry of the media.

struct GeometryCase {
    const char *what;
    std::vector<uint8_t> job;
    // Goes into rotatedFeedOption of the record. It swaps the sides of envelopes such as DL, while
    // Letter stays as it is.
    uint8_t turnedFeed;
    int64_t width, length;
    // Strips the formatter must get; lastLines is the length of the final one, the others being
    // 256 lines.
    size_t strips;
    int64_t lastLines;
    int64_t paper;  // ZStartPage's paper argument (-1: not checked)
    uint8_t warnings;
};

// Builds a job of one page. The caller's function writes only the BeginPage part; the snapshot
// follows while the page is still open, so a job that succeeds leaves exactly one entry in snaps.
std::vector<uint8_t> OnePage(const std::function<void(JobWriter &)> &page) {
    JobWriter w;
    w.beginSession();
    page(w);
    w.op(OP_SNAPSHOT).endPage().endSession();
    return w.bytes();
}

TEST_F(Pages, MediaGeometry) {
    // The expected numbers follow two rules. The width is the pixel width rounded up to a multiple
    // of 128: A4's 4960 gives 4992. The strips cover the page length less 190 lines: 7016 - 190 =
    // 6826 is 26 bands of 256 and one of 170, so 27 strips. When the remainder is zero no empty
    // strip is sent: 1470 - 190 = 1280 makes exactly 5 strips. A length over 80 bands is cut to
    // 20480 and a width over 7014 to 7014, each with a warning.
    const std::vector<GeometryCase> cases = {
        {"Letter by index", OnePage([](JobWriter &w) { w.beginPage(0); }), 0, 5120, 6600, 26, 10, 0, 0},
        {"A4 by name", OnePage([](JobWriter &w) { w.beginPageNamed("a4"); }), 0, 4992, 7016, 27, 170, 1, 0},
        {"Legal-14 by name", OnePage([](JobWriter &w) { w.beginPageNamed("LEGAL-14"); }), 0, 5120, 8400, 33,
         18, 7, 0},
        {"Executive by index", OnePage([](JobWriter &w) { w.beginPage(3); }), 0, 4352, 6300, 24, 222, 0, 0},
        {"DL under the turned feed", OnePage([](JobWriter &w) { w.beginPageNamed("DL"); }), 1, 5248, 2598, 10,
         104, 12, 0},
        {"DL without the turned feed", OnePage([](JobWriter &w) { w.beginPageNamed("DL"); }), 0, 2688, 5196,
         20, 142, 12, 0},
        {"Monarch under the turned feed", OnePage([](JobWriter &w) { w.beginPage(10); }), 1, 4608, 2325, 9, 87,
         -1, 0},
        {"Custom 4 x 6 inches", OnePage([](JobWriter &w) { CustomPage(w, 4, 6, 0); }), 0, 2432, 3600, 14, 82, -1,
         0},
        {"Custom 100 x 150 mm", OnePage([](JobWriter &w) { CustomPage(w, 100, 150, 1); }), 0, 2432, 3543, 14,
         25, -1, 0},
        {"Custom 8.5 x 40 inches is cut to 80 bands", OnePage([](JobWriter &w) { CustomPage(w, 8.5f, 40, 0); }),
         0, 5120, 20480, 80, 66, -1, 1},
        {"Custom 8.5 x 40 inches turned: the width is cut after the swap",
         OnePage([](JobWriter &w) { CustomPage(w, 8.5f, 40, 0); }), 1, 7040, 5100, 20, 46, -1, 1},
        {"Custom width of 20 inches is cut to 7014 pixels",
         OnePage([](JobWriter &w) { CustomPage(w, 20, 5, 0); }), 0, 7040, 3000, 11, 250, -1, 1},
        {"Custom whose printable part is whole bands: no strip of 0 lines",
         OnePage([](JobWriter &w) { CustomPage(w, 1, 2.45f, 0); }), 0, 640, 1470, 5, 256, -1, 0},
        {"Custom with two printable lines", OnePage([](JobWriter &w) { CustomPage(w, 4, 0.3205f, 0); }), 0, 2432,
         192, 1, 2, -1, 0},
        {"Unknown name: Letter with warning 53", OnePage([](JobWriter &w) { w.beginPageNamed("Tabloid"); }), 0,
         5120, 6600, 26, 10, -1, 1},
        {"\"Custom\" by name: Letter, paper code 0, warning 53",
         OnePage([](JobWriter &w) { w.beginPageNamed("Custom"); }), 0, 5120, 6600, 26, 10, 0, 1},
    };
    for (const GeometryCase &c : cases) {
        snaps.clear();
        PrintJobInfo info = BlankJobInfo();
        info.rotatedFeedOption = c.turnedFeed;
        info.PaperSizeID = 99;  // a host code outside the table: sent as 0 unless a name overrides it
        const JobRun run = RunCallbackJob(c.job, info);
        ASSERT_EQ(run.error.code, 0) << c.what << ": " << Name(run);
        ASSERT_EQ(run.count("ZStartPage"), 1) << c.what;
        const RecCall start = run.callsOf(REC_ZSTARTPAGE)[0];
        EXPECT_EQ(start.width, c.width) << c.what;
        EXPECT_EQ(start.length, c.length) << c.what;
        if (c.paper >= 0) {
            EXPECT_EQ(start.paper, c.paper) << c.what;
        }
        const std::vector<RecCall> strips = run.callsOf(REC_ZOUTPUTSTRIP);
        ASSERT_EQ(strips.size(), c.strips) << c.what;
        // Written as i + 1 < size so that the last strip, which may be shorter, is left to the
        // next check.
        for (size_t i = 0; i + 1 < strips.size(); i++) EXPECT_EQ(strips[i].lines, 256) << c.what << " band " << i;
        EXPECT_EQ(strips.back().lines, c.lastLines) << c.what;
        ASSERT_EQ(snaps.size(), 1u) << c.what;
        EXPECT_EQ(snaps[0].words * 16, static_cast<uint32_t>(c.width)) << c.what << ": 16 pixels a word";
        EXPECT_EQ(snaps[0].warnings, c.warnings) << c.what;
        // Four bytes a word and 256 lines a band give the bytes one band needs; the cuts of width
        // and length exist within this limit and the one on bands below.
        EXPECT_LE(snaps[0].words * 4 * 256, BAND_BUFFER_SIZE) << c.what << ": a band fits the band buffer";
        EXPECT_LE(snaps[0].bands, static_cast<uint32_t>(MAX_BANDS)) << c.what;
    }
}

TEST_F(Pages, BandGeometryAndPageClip) {
    PrintJobInfo info = BlankJobInfo();
    // Offsets 2 and 3 reduce the right and bottom edges here, giving 4975 and 6465, while left and
    // top stay 0. The unequal values would show an exchange of the two.
    info.trayOffset[2] = 30;
    info.trayOffset[3] = 40;
    const JobRun run = RunCallbackJob(OnePage([](JobWriter &w) { w.beginPage(0); }), info);
    ASSERT_EQ(run.error.code, 0);
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].words, 320u);
    EXPECT_EQ(snaps[0].bands, 26u);
    EXPECT_EQ(snaps[0].clip.left, 0);
    EXPECT_EQ(snaps[0].clip.top, 0);
    EXPECT_EQ(snaps[0].clip.right, 5100 - 95 - 30);
    EXPECT_EQ(snaps[0].clip.bottom, 6600 - 95 - 40);
}

// ------------------------------------------------------------------------
// The page matrix of every orientation.

struct CtmCase {
    const char *what;
    // fold goes into orientationFold; with 2 the reverse orientations are taken as their plain
    // forms.
    uint8_t media, orientation, turnedFeed, fold;
    uint16_t units;
    // Six elements a, b, c, d, e, f, with x' = a x + c y + e and y' = b x + d y + f. Landscape {0,
    // -1, 1, 0, 0, 6599} sends the user point (100, 0) to (0, 6499).
    std::array<float, 6> ctm;
    uint16_t halftoneRotation;
};

TEST_F(Pages, OrientationMatrices) {
    // The offsets are page pixels, the last column or line counted from 0: 5100 wide gives 5099
    // and 6600 long gives 6599. They do not scale with the units, so landscape at 300 units has
    // factors of 2 but still 6599. In the turned DL rows the matrix changes form while
    // halftoneRotation keeps the value of the orientation asked for.
    const std::vector<CtmCase> cases = {
        {"portrait", 0, 0, 0, 0, 600, {1, 0, 0, 1, 0, 0}, 1},
        {"landscape", 0, 1, 0, 0, 600, {0, -1, 1, 0, 0, 6599}, 0},
        {"reverse portrait", 0, 2, 0, 0, 600, {-1, 0, 0, -1, 5099, 6599}, 3},
        {"reverse landscape", 0, 3, 0, 0, 600, {0, 1, -1, 0, 5099, 0}, 2},
        {"portrait at 300 units", 0, 0, 0, 0, 300, {2, 0, 0, 2, 0, 0}, 1},
        {"landscape at 300 units", 0, 1, 0, 0, 300, {0, -2, 2, 0, 0, 6599}, 0},
        {"orientation 4 is taken as portrait", 0, 4, 0, 0, 600, {1, 0, 0, 1, 0, 0}, 1},
        {"folded: reverse portrait becomes portrait", 0, 2, 0, 2, 600, {1, 0, 0, 1, 0, 0}, 1},
        {"folded: reverse landscape becomes landscape", 0, 3, 0, 2, 600, {0, -1, 1, 0, 0, 6599}, 0},
        // DL turned is 5196 x 2598; the turned feed takes the form one step back.
        {"DL turned, portrait uses the reverse-landscape form", 7, 0, 1, 0, 600, {0, 1, -1, 0, 5195, 0}, 1},
        {"DL turned, landscape uses the portrait form", 7, 1, 1, 0, 600, {1, 0, 0, 1, 0, 0}, 0},
        {"DL turned, reverse portrait uses the landscape form", 7, 2, 1, 0, 600, {0, -1, 1, 0, 0, 2597}, 3},
        {"DL turned, reverse landscape uses the reverse-portrait form", 7, 3, 1, 0, 600,
         {-1, 0, 0, -1, 5195, 2597}, 2},
        {"the turned feed does not turn Letter", 0, 0, 1, 0, 600, {1, 0, 0, 1, 0, 0}, 1},
    };
    for (const CtmCase &c : cases) {
        snaps.clear();
        PrintJobInfo info = BlankJobInfo();
        info.rotatedFeedOption = c.turnedFeed;
        info.orientationFold = c.fold;
        JobWriter w;
        w.beginSession(c.units).beginPage(c.media, c.orientation).op(OP_SNAPSHOT).endPage().endSession();
        const JobRun run = RunCallbackJob(w.bytes(), info);
        ASSERT_EQ(run.error.code, 0) << c.what;
        ASSERT_EQ(snaps.size(), 1u) << c.what;
        for (int i = 0; i < 6; i++) EXPECT_FLOAT_EQ(snaps[0].ctm[i], c.ctm[i]) << c.what << " element " << i;
        EXPECT_FLOAT_EQ(snaps[0].pageCtm[0], 600.0f / c.units) << c.what;
        EXPECT_EQ(snaps[0].halftoneRotation, c.halftoneRotation) << c.what;
        // The user point (0, 0) lands on the page.
        EXPECT_GE(snaps[0].ctm[4], 0) << c.what;
        EXPECT_GE(snaps[0].ctm[5], 0) << c.what;
        EXPECT_LT(snaps[0].ctm[4], static_cast<float>(snaps[0].width)) << c.what;
        EXPECT_LT(snaps[0].ctm[5], static_cast<float>(snaps[0].height)) << c.what;
    }
}

TEST_F(Pages, TurnedFeedSetsHalftonePhasesAndTurnsTrayOffsetsOncePerPage) {
    PrintJobInfo info = BlankJobInfo();
    // The DL pages at orientation 2 are turned, the last one at orientation 1 is not. Three equal
    // turned pages in a row show whether the turn starts from the record each time: working on the
    // previous page's result would give page 2 different offsets. The spool road is used because
    // the other road would map the first two offsets.
    info.rotatedFeedOption = 1;
    info.trayOffset[0] = 10;
    info.trayOffset[1] = 20;
    info.trayOffset[2] = 30;
    info.trayOffset[3] = 140;
    JobWriter w;
    w.beginSession();
    for (int i = 0; i < 3; i++) w.beginPageNamed("DL", 2).op(OP_SNAPSHOT).endPage();
    w.beginPageNamed("DL", 1).op(OP_SNAPSHOT).endPage().endSession();
    const JobRun run = RunSpoolJob(w.bytes(), info);
    ASSERT_EQ(run.error.code, 0);
    ASSERT_EQ(snaps.size(), 4u);
    for (int page = 0; page < 3; page++) {
        const Snapshot &s = snaps[static_cast<size_t>(page)];
        // From the record {10, 20, 30, 140} the turn moves each offset one place and shifts two of
        // them by the 95-pixel margin, giving {45, 10, 115, 30}.
        EXPECT_EQ(s.rotated, 1);
        EXPECT_EQ(std::vector<int16_t>(s.tray, s.tray + 4), (std::vector<int16_t>{140 - 95, 10, 20 + 95, 30}))
            << "page " << page << ": turned from the record, not from the last page";
        EXPECT_EQ(std::vector<int16_t>(s.recordTray, s.recordTray + 4), (std::vector<int16_t>{10, 20, 30, 140}))
            << "the record is left as the host gave it";
        // Uses the turned offsets 115 and 30: right is 4986, bottom 2473.
        EXPECT_EQ(s.clip.right, 5196 - 95 - (20 + 95));
        EXPECT_EQ(s.clip.bottom, 2598 - 95 - 30);
        // W 5196, H 2598, orientation 2: x phase 1, y phase 16 - ((248 - 2597) mod 16) = 13, the second
        // (13 - 6) mod 16 = 7.
        EXPECT_EQ(std::vector<uint32_t>(s.phase, s.phase + 5), (std::vector<uint32_t>{7, 1, 13, 1, 1}));
    }
    EXPECT_EQ(std::vector<int16_t>(snaps[3].tray, snaps[3].tray + 4), (std::vector<int16_t>{10, 20, 30, 140}))
        << "landscape pages keep the offsets";
    // Orientation 1: x phase 1, no y phase.
    EXPECT_EQ(std::vector<uint32_t>(snaps[3].phase, snaps[3].phase + 5), (std::vector<uint32_t>{0, 1, 0, 1, 1}));
}

TEST_F(Pages, SplitModeFourUsesTheFirstTrayOffsetsBeforeTheSplit) {
    PrintJobInfo info = BlankJobInfo();
    // In split mode 4, pages before number pageCount - 1, counted from 0, use offsets 0 and 1,
    // later ones 2 and 3. With pageCount 3 the change comes at the third page, whose right edge is
    // 4975 instead of 4998.
    info.splitMode = 4;
    info.pageCount = 3;
    info.trayOffset[0] = 7;
    info.trayOffset[1] = 8;
    info.trayOffset[2] = 30;
    info.trayOffset[3] = 40;
    JobWriter w;
    w.beginSession();
    for (int i = 0; i < 3; i++) w.beginPage().op(OP_SNAPSHOT).endPage();
    w.endSession();
    const JobRun run = RunSpoolJob(w.bytes(), info);
    ASSERT_EQ(run.error.code, 0);
    ASSERT_EQ(snaps.size(), 3u);
    EXPECT_EQ(snaps[0].clip.right, 5100 - 95 - 7);
    EXPECT_EQ(snaps[1].clip.right, 5100 - 95 - 7);
    EXPECT_EQ(snaps[2].clip.right, 5100 - 95 - 30) << "from the page-count word minus one on";
}

// ------------------------------------------------------------------------
// Errors of BeginPage and EndPage.

struct PageErrorCase {
    const char *what;
    // Writes whatever should fail. The loop puts BeginSession before it and EndSession after it,
    // so a body need not leave a complete page.
    std::function<void(JobWriter &)> body;  // after BeginSession
    uint16_t code;
    // The part that reports the error. In the table, wrong values come from SUBSYS_PAGE, while
    // missing, unknown or badly typed attributes, bad combinations and bad order come from
    // SUBSYS_KERNEL.
    uint8_t kind;
};

TEST_F(Pages, RefusedPagesGiveTheirErrors) {
    // The size cases sit at the edge of what is accepted. 0.3166 inch is 189 lines at 600 a inch,
    // which leaves nothing after the 190 lines of margin, while the geometry test accepts 0.3205
    // inch, 192 lines, with two printable ones. A width of 0.001 inch is 0.6 pixel and comes out
    // as 0. Most other cases change one thing about a good page, so that a single check is hit.
    const std::vector<PageErrorCase> cases = {
        {"no Orientation", [](JobWriter &w) { w.ub(0).attr(ATTR_MEDIA_SIZE).op(OP_BEGIN_PAGE); },
         ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL},
        {"no MediaSize", [](JobWriter &w) { w.ub(0).attr(ATTR_ORIENTATION).op(OP_BEGIN_PAGE); },
         ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL},
        {"custom size without its units",
         [](JobWriter &w) { w.ub(0).attr(ATTR_ORIENTATION).u16xy(4, 6).attr(ATTR_CUSTOM_MEDIA_SIZE).op(OP_BEGIN_PAGE); },
         ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL},
        {"MediaSize with a custom size",
         [](JobWriter &w) {
             w.ub(0).attr(ATTR_ORIENTATION).ub(0).attr(ATTR_MEDIA_SIZE).u16xy(4, 6).attr(ATTR_CUSTOM_MEDIA_SIZE)
                 .ub(0).attr(ATTR_CUSTOM_MEDIA_SIZE_UNITS).op(OP_BEGIN_PAGE);
         },
         ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL},
        {"an attribute BeginPage does not take",
         [](JobWriter &w) { w.ub(1).attr(ATTR_PAGE_COPIES); w.beginPage(); }, ERR_ILLEGAL_ATTRIBUTE,
         SUBSYS_KERNEL},
        {"Orientation as uint16",
         [](JobWriter &w) { w.u16(0).attr(ATTR_ORIENTATION).ub(0).attr(ATTR_MEDIA_SIZE).op(OP_BEGIN_PAGE); },
         ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL},
        {"DuplexPageSide without DuplexPageMode", [](JobWriter &w) { w.ub(0).attr(ATTR_DUPLEX_PAGE_SIDE); w.beginPage(); },
         ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL},
        {"SimplexPageMode with DuplexPageMode",
         [](JobWriter &w) { w.ub(0).attr(ATTR_SIMPLEX_PAGE_MODE).ub(0).attr(ATTR_DUPLEX_PAGE_MODE); w.beginPage(); },
         ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL},
        {"SimplexPageMode 1", [](JobWriter &w) { w.ub(1).attr(ATTR_SIMPLEX_PAGE_MODE); w.beginPage(); },
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_PAGE},
        {"DuplexPageMode 2", [](JobWriter &w) { w.ub(2).attr(ATTR_DUPLEX_PAGE_MODE); w.beginPage(); },
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_PAGE},
        {"custom units 3", [](JobWriter &w) { CustomPage(w, 4, 6, 3); }, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_PAGE},
        {"custom size of zero",
         [](JobWriter &w) {
             w.ub(0).attr(ATTR_ORIENTATION).u16xy(0, 6).attr(ATTR_CUSTOM_MEDIA_SIZE).ub(0)
                 .attr(ATTR_CUSTOM_MEDIA_SIZE_UNITS).op(OP_BEGIN_PAGE);
         },
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_PAGE},
        {"custom size above 65535", [](JobWriter &w) { CustomPage(w, 4, 70000, 0); }, ERR_ILLEGAL_ATTRIBUTE_VALUE,
         SUBSYS_PAGE},
        {"custom page without a printable line (189 lines)", [](JobWriter &w) { CustomPage(w, 4, 0.3166f, 0); },
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_PAGE},
        {"custom page 0.3 inch long", [](JobWriter &w) { CustomPage(w, 4, 0.3f, 0); }, ERR_ILLEGAL_ATTRIBUTE_VALUE,
         SUBSYS_PAGE},
        {"custom page without a pixel of width", [](JobWriter &w) { CustomPage(w, 0.001f, 6, 0); },
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_PAGE},
        {"BeginPage with a page open", [](JobWriter &w) { w.beginPage().beginPage(); }, ERR_ILLEGAL_OPERATOR_SEQUENCE,
         SUBSYS_KERNEL},
        {"EndPage without a page", [](JobWriter &w) { w.endPage(); }, ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL},
        {"EndPage with a ubyte PageCopies", [](JobWriter &w) { w.beginPage().ub(1).attr(ATTR_PAGE_COPIES).endPage(); },
         ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL},
        {"EndPage with another attribute", [](JobWriter &w) { w.beginPage().ub(1).attr(ATTR_MEDIA_SIZE).endPage(); },
         ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL},
        {"a page operator between pages", [](JobWriter &w) { w.beginPage().endPage().op(OP_SNAPSHOT); },
         ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL},
        {"ExecStream between pages",
         [](JobWriter &w) { w.ubArray(std::string("s")).attr(ATTR_STREAM_NAME).op(OP_EXEC_STREAM); },
         ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL},
    };
    for (const PageErrorCase &c : cases) {
        JobWriter w;
        w.beginSession();
        c.body(w);
        w.endSession();
        const JobRun run = RunCallbackJob(w.bytes(), BlankJobInfo());
        EXPECT_EQ(run.error.code, c.code) << c.what;
        EXPECT_EQ(run.error.kind, c.kind) << c.what;
        // An error must still end the document and the job, in that order, or the formatter would
        // be left open. The two flags below show that no session or page stays marked open for the
        // next job.
        EXPECT_EQ(Lines(run).back(), "ZEndJob") << c.what;
        EXPECT_EQ(run.count("ZEndDoc"), 1) << c.what << ": the session is closed";
        EXPECT_EQ(sessionOpen, 0) << c.what;
        EXPECT_EQ(pageOpen, 0) << c.what;
    }
}

TEST_F(Pages, BeginPageOutsideASessionEndsTheJobAtOnce) {
    JobWriter w;
    w.beginPage().endPage();
    const JobRun run = RunCallbackJob(w.bytes(), BlankJobInfo());
    EXPECT_EQ(run.error.code, ERR_ILLEGAL_OPERATOR_SEQUENCE);
    // No session was opened, so neither ZStartJob nor the document calls appear; only the closing
    // call is made.
    EXPECT_EQ(Lines(run), (std::vector<std::string>{"ZEndJob"}));
}

TEST_F(Pages, FailedEndPageHasCountedThePage) {
    JobWriter w;
    // The second EndPage is refused for a ubyte PageCopies, where the attribute must have another
    // type.
    w.beginSession().beginPage().endPage().beginPage().ub(1).attr(ATTR_PAGE_COPIES).endPage();
    const JobRun run = RunCallbackJob(w.bytes(), BlankJobInfo());
    EXPECT_EQ(run.error.code, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE);
    // The counter has moved for both pages although only the first was sent, so pagesDone counts
    // pages ended and not pages output.
    EXPECT_EQ(pagesDone, 2);
    EXPECT_EQ(run.count("ZStartPage"), 1) << "the failed page is dropped";
}

// ------------------------------------------------------------------------
// Page copies, dropped pages and the page counters.

TEST_F(Pages, PageCopiesZeroSendsNoPage) {
    JobWriter w;
    // The first page asks for 0 copies, the second for 1. The 26 strips are those of one Letter
    // page, so nothing of the first reaches the formatter.
    w.beginSession().beginPage().endPage(0).beginPage().endPage(1).endSession();
    const JobRun run = RunCallbackJob(w.bytes(), BlankJobInfo());
    ASSERT_EQ(run.error.code, 0);
    EXPECT_EQ(run.count("ZStartPage"), 1);
    EXPECT_EQ(run.count("ZOutputStrip"), 26);
    EXPECT_EQ(RecordKinds(run), ONE_PAGE);
}

TEST_F(Pages, PrintedPagesAdvanceTheCountersByTwo) {
    JobWriter w;
    w.blankPages(3);
    const JobRun run = RunCallbackJob(w.bytes(), BlankJobInfo());
    ASSERT_EQ(run.error.code, 0);
    // The generation starts at 1 and each printed page adds 2, so three pages give 7, with 6 pages
    // printed. None outstanding means every page that was queued has also been output.
    EXPECT_EQ(pageGeneration, 1 + 2 * 3);
    EXPECT_EQ(pagesPrinted, 2 * 3);
    EXPECT_EQ(pagesOutstanding, 0);
}

TEST_F(Pages, CutOffPageIsDroppedAndTheSessionClosed) {
    JobWriter w;
    // EndPage is missing on purpose. The end of the data supplies an EndSession, which is refused
    // because a page is open; the session is closed all the same and the unfinished page is not
    // sent.
    w.beginSession().beginPage().op(OP_SNAPSHOT);  // the data end inside the page
    const JobRun run = RunCallbackJob(w.bytes(), BlankJobInfo());
    EXPECT_EQ(run.error.code, ERR_ILLEGAL_OPERATOR_SEQUENCE) << "the EndSession the end supplies comes in a page";
    EXPECT_EQ(run.count("ZStartPage"), 0);
    EXPECT_EQ(Lines(run), (std::vector<std::string>{"ZStartJob", "ZStartDoc", "ZEndDoc", "ZEndJob"}));
}

// ------------------------------------------------------------------------
// The doubling option.

TEST_F(Pages, DoublingSendsBandsOf512Lines) {
    PrintJobInfo info = BlankJobInfo();
    // Both the level and the option have to be set; the second run below clears the level and gets
    // plain strips of 256 lines.
    info.doublingLevel = 1;
    info.doublingOption = 1;
    JobWriter w;
    w.blankPages(1);
    const JobRun run = RunSpoolJob(w.bytes(), info);
    ASSERT_EQ(run.error.code, 0);
    const std::vector<RecCall> strips = run.callsOf(REC_ZOUTPUTSTRIP);
    ASSERT_EQ(strips.size(), 26u);
    int64_t first = 0;
    for (size_t j = 0; j < strips.size(); j++) {
        // The same running sum as for plain pages with 512 in place of 256: 0, 512, 1536, 3072,
        // kept in 16 bits. The last strip has twice the 10 lines of a plain Letter page.
        first = (first + 512 * static_cast<int64_t>(j)) & 0xFFFF;
        EXPECT_EQ(strips[j].firstLine, first) << j;
        EXPECT_EQ(strips[j].lines, j + 1 < strips.size() ? 512u : 20u) << j;
        EXPECT_EQ(strips[j].inkBits, 0u) << "a cleared band stays cleared";
    }
    EXPECT_EQ(run.callsOf(REC_ZSTARTPAGE)[0].doublingValue, 1) << "argument 7 points at the doubling byte";
    EXPECT_EQ(run.callsOf(REC_ZSTARTPAGE)[0].doubled, 1) << "the formatter takes the page as doubled";
    EXPECT_EQ(run.callsOf(REC_ZSTARTPAGE)[0].width, 5120u) << "the width argument is the page's own";
    ASSERT_TRUE(run.streamClean);
    ASSERT_EQ(run.stream.pages.size(), 1u);
    // Two bit columns a pixel, doubled once more across the row, give 20480 columns. The
    // ZStartPage width stays 5120, so the doubling is visible only in the stream.
    EXPECT_EQ(run.stream.pages[0].width, 4u * 5120) << "twice the strip bits of a row";
    EXPECT_EQ(run.stream.pages[0].height, 2u * 6600) << "twice the page length";

    info.doublingLevel = 0;  // the byte at 56 is needed too
    const JobRun plain = RunSpoolJob(w.bytes(), info);
    EXPECT_EQ(plain.callsOf(REC_ZOUTPUTSTRIP)[0].lines, 256u);
}

TEST(DoubleBand, EveryBitBecomesAPairAndEveryRowTwo) {
    const uint32_t rowBytes = 3;
    // Twice the bytes a row and twice the rows need four times the space. The filling of 0xEE
    // makes any byte that job_DoubleBand leaves unwritten fail the checks for zero.
    std::vector<uint8_t> band(rowBytes * BAND_LINES, 0), doubled(4 * band.size(), 0xEE);
    band[0] = 0x80;
    band[1] = 0x0F;
    band[2] = 0xA5;
    band[rowBytes * 255 + 2] = 0x01;  // the last row
    job_DoubleBand(band.data(), doubled.data(), rowBytes);
    // Each source byte becomes two: 0x80 gives C0 00, 0x0F gives 00 FF, and 0xA5, which is
    // 10100101, gives 11001100 00110011 or CC 33.
    const std::vector<uint8_t> row0 = {0xC0, 0x00, 0x00, 0xFF, 0xCC, 0x33};
    EXPECT_EQ(std::vector<uint8_t>(doubled.begin(), doubled.begin() + 6), row0);
    EXPECT_EQ(std::vector<uint8_t>(doubled.begin() + 6, doubled.begin() + 12), row0) << "each row twice";
    for (size_t i = 12; i < 6 * 510; i++) ASSERT_EQ(doubled[i], 0) << "blank rows are cleared, byte " << i;
    const std::vector<uint8_t> last = {0, 0, 0, 0, 0x00, 0x03};
    // Source row 255 fills output rows 510 and 511, the last two, so the copy must reach the very
    // end of the band; 0x01 gives 00 03.
    EXPECT_EQ(std::vector<uint8_t>(doubled.begin() + 6 * 510, doubled.begin() + 6 * 511), last);
    EXPECT_EQ(std::vector<uint8_t>(doubled.begin() + 6 * 511, doubled.end()), last);
}

// ------------------------------------------------------------------------
// The record on the host-callback road.

TEST_F(Pages, CallbackRoadMapsTheRecord) {
    PrintJobInfo info = BlankJobInfo();
    info.PaperSizeID = 9;   // host code of A4: formatter code 1
    info.mediaType = 30;    // beyond the table: taken as 11, sent as 12
    info.trayOffset[0] = 100;
    info.trayOffset[1] = 94;
    info.trayOffset[2] = 50;
    info.splitMode = 4;     // pages before the split use the offsets at 40 and 42
    info.pageCount = 10;
    info.startPageArg5 = 0x55;
    info.startPageArg6 = 0x66;
    info.startPageArg9 = 0x1234;
    info.startPageArg10 = 0xBEEF;
    const JobRun run = RunCallbackJob(OnePage([](JobWriter &w) { w.beginPage(0); }), info);
    ASSERT_EQ(run.error.code, 0);
    const RecCall start = run.callsOf(REC_ZSTARTPAGE).at(0);
    EXPECT_EQ(start.paper, 1) << "paper 9 is sent as 1";
    EXPECT_EQ(start.media, 12) << "media 30 is sent as 12";
    EXPECT_EQ(start.arg5, 0x55);
    EXPECT_EQ(start.arg6, 0x66);
    EXPECT_EQ(start.arg9, 0x1234);
    EXPECT_EQ(start.arg10, 0xBEEF);
    // The mapping takes the 95-pixel margin off and stops at 0: 100 gives 5 and 94 gives 0. It is
    // done in the global record, so it can be read there after the job.
    EXPECT_EQ(printJobInfo.trayOffset[0], 5) << "tray offset 100 becomes 5";
    EXPECT_EQ(printJobInfo.trayOffset[1], 0) << "94 becomes 0";
    EXPECT_EQ(printJobInfo.trayOffset[2], 50) << "the offsets at 44 and 46 are not mapped";
    ASSERT_EQ(snaps.size(), 1u);
    // Page 1 comes before the split of mode 4, so the mapped offsets 5 and 0 apply and not the 50
    // at index 2: right is 5000 and bottom 6505.
    EXPECT_EQ(snaps[0].clip.right, 5100 - 95 - 5);
    EXPECT_EQ(snaps[0].clip.bottom, 6600 - 95 - 0);
}

TEST_F(Pages, SpoolRoadTakesTheRecordAsItIs) {
    PrintJobInfo info = BlankJobInfo();
    info.PaperSizeID = 9;
    info.mediaType = 3;
    const JobRun run = RunSpoolJob(OnePage([](JobWriter &w) { w.beginPage(0); }), info);
    ASSERT_EQ(run.error.code, 0);
    // The same paper code 9 that the callback road sends as 1 arrives unchanged, and media 3
    // likewise.
    const RecCall start = run.callsOf(REC_ZSTARTPAGE).at(0);
    EXPECT_EQ(start.paper, 9);
    EXPECT_EQ(start.media, 3);
    EXPECT_EQ(RecordKinds(run), ONE_PAGE);
}

TEST_F(Pages, CopiesArgumentFollowsCollation) {
    struct Case {
        int32_t copies, collate;
        int64_t sent;
    } cases[] = {{3, 0, 3}, {3, 1, 1}, {1, 1, 1}, {0, 0, 1}, {-2, 0, 1}, {70000, 0, 65535}};
    for (const Case &c : cases) {
        PrintJobInfo info = BlankJobInfo();
        info.dmCopies = c.copies;
        info.dmCollate = c.collate;
        JobWriter w;
        w.blankPages(1);
        const JobRun run = RunCallbackJob(w.bytes(), info);
        EXPECT_EQ(run.callsOf(REC_ZSTARTPAGE).at(0).copies, c.sent) << c.copies << " copies, collate " << c.collate;
    }
}

// ------------------------------------------------------------------------
// Warnings and the warning page.

struct Drawn {
    uint8_t opcode;
    // Kept in the order in which the operator received them; TextLines and the font check rely on
    // that order.
    std::vector<std::pair<uint16_t, std::string>> attrs;  // id, value bytes as text
};
// Global for the same reason as snaps, and cleared in WarningPage::SetUp.
std::vector<Drawn> drawn;

// Handlers take no arguments, so the opcode is a template parameter: each instance is a function
// of its own and knows which operator called it. It copies the attributes as text and draws
// nothing.
template <uint8_t OP>
int Draw() {
    Drawn d{OP, {}};
    for (int i = 0; i < attrCount; i++) {
        const AttributeEntry &e = attrList[i];
        std::string value;
        // Arrays keep their raw bytes, so a text can be compared directly. Other forms are written
        // as decimal numbers with commas between them, so a cursor position reads "235,600".
        if (xl_TagForm(e.tag) == ATTR_FORM_ARRAY)
            value.assign(reinterpret_cast<const char *>(e.value.array), xl_AttrByteSize(&e));
        else
            for (uint32_t k = 0; k < e.count; k++) value += std::to_string(xl_AttrUInt(&e, k)) + (k + 1 < e.count ? "," : "");
        d.attrs.push_back({e.id, value});
    }
    drawn.push_back(d);
    return 1;
}

// Replaces the three operators that the warning page is drawn with by recorders. The page itself
// still goes through the normal output and counts as a ZStartPage.
class WarningPage : public Pages {
protected:
    void SetUp() override {
        Pages::SetUp();
        drawn.clear();
    }
    ScopedHandler font{0x6F, Draw<0x6F>};
    ScopedHandler cursor{0x6B, Draw<0x6B>};
    ScopedHandler text{0xA8, Draw<0xA8>};
};

// The text of every Text call, with the cursor position before it.
std::vector<std::string> TextLines() {
    std::vector<std::string> out;
    std::string at;
    for (const Drawn &d : drawn) {
        // A Text call does not carry its position, so the last cursor value is remembered and put
        // in front of the text.
        if (d.opcode == 0x6B) at = d.attrs.at(0).second;
        if (d.opcode == 0xA8) {
            EXPECT_EQ(d.attrs.at(1).first, ATTR_X_SPACING_DATA);
            // The spacing array must have one byte for each character, all 0x24, an advance of 36.
            // A length that differs from the text fails here.
            EXPECT_EQ(d.attrs.at(1).second, std::string(d.attrs.at(0).second.size(), '\x24'));
            out.push_back(at + " " + d.attrs.at(0).second);
        }
    }
    return out;
}

TEST_F(WarningPage, PrintsThePagesWarningsSmallestCodeFirst) {
    JobWriter w;
    // The third argument is the error report: 3, and also 2 in a later test, prints a warning
    // page, while 0 drops the warnings.
    w.beginSession(600, 0, 3);
    // Orientation 5 (warning 52), then MediaSource 12 (warning 51) and an unknown media name (53).
    w.ub(12).attr(ATTR_MEDIA_SOURCE).ub(5).attr(ATTR_ORIENTATION).ubArray(std::string("Tabloid")).attr(ATTR_MEDIA_SIZE)
        .op(OP_BEGIN_PAGE).endPage().endSession();
    const JobRun run = RunCallbackJob(w.bytes(), BlankJobInfo());
    ASSERT_EQ(run.error.code, 0) << Name(run);
    EXPECT_EQ(run.count("ZStartPage"), 2) << "the page and its warning page";
    EXPECT_EQ(RecordKinds(run), (Kinds{PS_KIND_JOB_HEADER, PS_KIND_PAGE, PS_KIND_PAGE, PS_KIND_JOB_TAIL}));
    ASSERT_FALSE(drawn.empty());
    ASSERT_EQ(drawn[0].opcode, 0x6F);
    EXPECT_EQ(drawn[0].attrs, (std::vector<std::pair<uint16_t, std::string>>{
                                  {ATTR_FONT_NAME, "Line Printer  0N"}, {ATTR_CHAR_SIZE, "66"}, {ATTR_SYMBOL_SET, "14"}}));
    // The warnings come out as 51, 52, 53, not in the order in which they arose. Each entry is two
    // Text calls on one line, at x 600 and 980, and each line is 152 below the one before.
    EXPECT_EQ(TextLines(), (std::vector<std::string>{
                               "235,600 PCL XL error",
                               "600,752 warning:", "980,752 IllegalMediaSource ",
                               "600,904 warning:", "980,904 IllegalOrientation ",
                               "600,1056 warning:", "980,1056 IllegalMediaSize ",
                           }));
    // Printing the page empties the list, so the warnings are not repeated after a later page.
    EXPECT_EQ(warningCount, 0);
}

TEST_F(WarningPage, ErrorReportZeroDropsTheWarnings) {
    JobWriter w;
    // Only the first page has an unknown media name. Its warning is visible while that page is
    // open and must be gone in the second page without ever having been printed.
    w.beginSession(600, 0, 0).beginPageNamed("Tabloid").op(OP_SNAPSHOT).endPage().beginPage().op(OP_SNAPSHOT)
        .endPage().endSession();
    const JobRun run = RunCallbackJob(w.bytes(), BlankJobInfo());
    ASSERT_EQ(run.error.code, 0);
    EXPECT_EQ(run.count("ZStartPage"), 2) << "no warning page";
    EXPECT_TRUE(drawn.empty());
    ASSERT_EQ(snaps.size(), 2u);
    EXPECT_EQ(snaps[0].warnings, 1);
    EXPECT_EQ(snaps[1].warnings, 0) << "the next page starts with an empty list";
}

TEST_F(WarningPage, IsNoPageOfTheJob) {
    // Collated copies printed in two parts: the split falls after the job's
    // second page whatever warning pages stand between.
    PrintJobInfo info = BlankJobInfo();
    info.dmCopies = 2;
    info.dmCollate = 1;
    // Two pages come before the split. If the warning page were counted as the second, the first
    // part would end after it and A4 would fall into the second part.
    info.splitMode = 3;
    info.pageCount = 5;  // (5 - 1) / 2 = 2 pages before the split
    JobWriter w;
    w.beginSession(600, 0, 2);
    w.beginPageNamed("Tabloid").op(OP_SNAPSHOT).endPage();  // warning 53: a warning page follows
    w.beginPageNamed("A4").op(OP_SNAPSHOT).endPage();
    w.beginPageNamed("Legal-14").op(OP_SNAPSHOT).endPage().endSession();
    const JobRun run = RunSpoolJob(w.bytes(), info);
    ASSERT_EQ(run.error.code, 0);
    ASSERT_EQ(snaps.size(), 3u);
    EXPECT_EQ(snaps[1].pagesDone, 1) << "the warning page is not counted";
    // Tabloid is unknown and prints as Letter, 6600. Part one is that page, its warning page and
    // A4 at 7016, sent twice for the two collated copies; part two is Legal-14 at 8400, also
    // twice. The order shows that copies are replayed by part and not by page.
    EXPECT_EQ(PageHeights(run), (std::vector<uint32_t>{6600, 6600, 7016, 6600, 6600, 7016, 8400, 8400}))
        << "pages 1-2 and the warning page, replayed; then page 3, replayed";
}

}  // namespace
