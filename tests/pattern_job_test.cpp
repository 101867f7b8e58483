// Raster patterns in whole jobs: definition, selection across graphics-state
// levels and pages, the errors of the three operators and of selection, the
// realised record with its tile, and the pixels a pattern brush paints.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "bandint.h"
#include "displaylist.h"
#include "gstate.h"
#include "image.h"
#include "imgint.h"
#include "job.h"
#include "kernint.h"
#include "support/font_data.h"
#include "support/harness.h"
#include "support/img_job.h"
#include "support/job_fakes.h"
#include "support/job_errors.h"
#include "support/jobwriter.h"
#include "support/page_job.h"
#include "support/jpeg_files.h"
#include "support/pattern_jobs.h"
#include "tools/xlcompare_lib.h"

using namespace xltest;

namespace {

// The fixture installs TakeSnap as the handler of this operator, so a job records the modules'
// globals at the point of its stream where the operator stands.
constexpr uint8_t OP_SNAPSHOT = 0xAA;  // a page operator without a handler of its own

// Values are copied out instead of pointed to, because the pattern and its record are freed by the
// time the job has ended, while the checks run after it. Fields keep their zero defaults when
// there is no brush pattern or no realised record.
struct Snap {
    int32_t depth = 0;
    int64_t liveBlocks = 0;
    bool brush = false;
    uint16_t brushWidth = 0;  // the selected brush pattern, told by its width
    int16_t brushId = 0;
    float tx = 0, ty = 0;
    // the last realised record
    bool realized = false;
    int32_t tileReady = 0, tileWidth = 0, tileHeight = 0, originX = 0, originY = 0, cellWidth = 0;
    std::vector<uint32_t> tileRow0;
    std::vector<uint32_t> tile;          // every row of the tile made ahead
    std::vector<uint32_t> screen128;     // level 128's screen word for the tile's rows, the page's phase taken
    std::vector<uint8_t> pixels;
};
// TakeSnap is a plain function without arguments, so it leaves its results here. SetUp clears the
// list, and tests that run several jobs clear it again between them, so that index 0 belongs to
// the current job.
std::vector<Snap> snaps;

int TakeSnap() {
    Snap s;
    s.depth = gsDepth;
    s.liveBlocks = mem_LiveBlocks();
    s.brush = brushPattern != nullptr;
    if (brushPattern) {
        s.brushWidth = brushPattern->sourceWidth;
        s.brushId = brushPattern->id;
        s.pixels.assign(brushPattern->data->pixels,
                        brushPattern->data->pixels + brushPattern->sourceWidth * brushPattern->sourceHeight);
    }
    // These two are the page translation. Tests add it to a pattern's origin to learn where its
    // cells begin in page pixels.
    s.tx = graphicsState.ctm[4];
    s.ty = graphicsState.ctm[5];
    if (const RealizedPattern *r = curPatternObject) {
        s.realized = true;
        s.tileReady = r->tileReady;
        s.tileWidth = r->tileWidth;
        s.tileHeight = r->tileHeight;
        s.originX = r->originX;
        s.originY = r->originY;
        s.cellWidth = r->cellWidth;
        if (r->tile) {
            // A tile row has two bits for each pixel of its width: a tile 160 wide has 2 * 160 /
            // 32 = 10 words a row.
            s.tileRow0.assign(r->tile, r->tile + 2 * r->tileWidth / 32);
            s.tile.assign(r->tile, r->tile + static_cast<size_t>(r->tileHeight) * (2 * r->tileWidth / 32));
        }
        const HalftoneTile *screen = scm_BuiltinTile(scm_ChooseTileSet(), 128);
        const uint32_t turn = feedPhaseWords[4] & 31;
        // Tile row y takes screen row y + phase, wrapped at the screen's height, so the list gives
        // the word that a pixel of level 128 must have in that row of the tile.
        for (int32_t y = 0; y < r->tileHeight; y++) {
            const uint32_t word = screen->rowData()[((y + feedPhaseWords[2]) % screen->rows) * screen->wordsPerRow];
            // Rotates the word to the right: a turn of 8 makes 0x78123456 of 0x12345678. A turn of
            // 0 is handled apart because shifting a 32-bit value by 32 is undefined.
            s.screen128.push_back(turn ? word >> turn | word << (32 - turn) : word);
        }
    }
    snaps.push_back(s);
    return 1;
}

class PatternJob : public ::testing::Test {
protected:
    void SetUp() override { snaps.clear(); }
    // The check for leftover blocks is made for failing jobs too, so the error paths have to give
    // their memory back as well.
    JobRun Run(const JobWriter &w) {
        JobRun run = RunJob(w.bytes());
        EXPECT_EQ(run.poolBlocksLeft, 0) << "the job's modules gave every block back";
        return run;
    }
    xlfake::ScopedHandler snapshot{OP_SNAPSHOT, TakeSnap};
};

// ------------------------------------------------------------------------
// Selection and lifetimes
TEST_F(PatternJob, SelectionFollowsLevelsAndPersistence) {
    JobWriter w = PatternPage();
    DefinePattern(w, PatternDef{5, PERSIST_SESSION, 1, 1});         // width 1: the session one
    w.op(OP_PUSH_GS).op(OP_PUSH_GS);
    // Id 5 now names two patterns at once, told apart by their width. Where the temporary one is
    // visible, at depth 2 and deeper, it hides the session one.
    DefinePattern(w, PatternDef{5, PERSIST_TEMPORARY, 2, 1});       // width 2: temporary at depth 2
    SelectPattern(w, 5).op(OP_SNAPSHOT);                                    // 0: depth 2
    w.op(OP_PUSH_GS);
    SelectPattern(w, 5).op(OP_SNAPSHOT);                                    // 1: depth 3
    // Two pops lead to depth 1, outside the temporary pattern's level, so id 5 means the session
    // pattern again. The temporary one is not discarded, though: snapshot 3, taken after another
    // push to depth 2, finds it once more.
    w.op(OP_POP_GS).op(OP_POP_GS);
    SelectPattern(w, 5).op(OP_SNAPSHOT);                                    // 2: depth 1, the session one
    // a selection restored by PopGS names its own id again
    DefinePattern(w, PatternDef{7, PERSIST_PAGE, 3, 1});
    SelectPattern(w, 7);
    w.op(OP_PUSH_GS);
    SelectPattern(w, 5).op(OP_SNAPSHOT);                                    // 3: depth 2, the temporary one
    w.op(OP_POP_GS).op(OP_SNAPSHOT);                                 // 4: depth 1, id 7 again
    DefinePattern(w, PatternDef{-1, PERSIST_TEMPORARY, 4, 1});      // id -1, temporary at depth 1
    w.op(OP_POP_GS);
    // This selection fails and stops the job, so the snapshot behind it is not taken: six are
    // written into the job and five arrive.
    SelectPattern(w, -1).op(OP_SNAPSHOT);                                   // depth 0 does not see it
    w.endPage().closeDataSource().endSession();
    const JobRun run = Run(w);
    EXPECT_TRUE(run.hasError) << "a temporary pattern of depth 1 is not visible at depth 0";
    EXPECT_EQ(run.error.name, std::string("RasterPatternUndefined"));
    EXPECT_EQ(run.error.kind, SUBSYS_PATMGR);
    ASSERT_EQ(snaps.size(), 5u);
    const struct {
        int32_t depth;
        uint16_t width;
    } want[] = {{2, 2}, {3, 2}, {1, 1}, {2, 2}, {1, 3}};
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(snaps[i].depth, want[i].depth) << i;
        EXPECT_EQ(snaps[i].brushWidth, want[i].width) << i;
    }
}

TEST_F(PatternJob, TemporaryAtDepthZeroHoldsUntilEndPageAndSessionOnesOutliveIt) {
    JobWriter w = PatternPage();
    DefinePattern(w, PatternDef{-1, PERSIST_TEMPORARY, 2, 1});
    DefinePattern(w, PatternDef{3, PERSIST_SESSION, 3, 1});
    DefinePattern(w, PatternDef{4, PERSIST_PAGE, 4, 1});
    // The loop selects at depths 0 to 3 and pushes after each selection, ending at depth 4. The
    // two pops then leave depth 2 for the page pattern's selection.
    for (int depth = 0; depth < 4; depth++) {
        SelectPattern(w, -1).op(OP_SNAPSHOT);
        w.op(OP_PUSH_GS);
    }
    w.op(OP_POP_GS).op(OP_POP_GS);
    SelectPattern(w, 4).op(OP_SNAPSHOT);
    w.endPage().beginPage().ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
    SelectPattern(w, 3).op(OP_SNAPSHOT);
    // This is the selection expected to fail. Six snapshots have been taken by then: four in the
    // loop, one after the pops and one on the second page.
    SelectPattern(w, 4);  // the page pattern went with its page
    w.endPage().closeDataSource().endSession();
    const JobRun run = Run(w);
    ASSERT_EQ(snaps.size(), 6u);
    for (int i = 0; i < 4; i++) EXPECT_EQ(snaps[i].brushWidth, 2) << "depth " << i;
    EXPECT_EQ(snaps[4].brushWidth, 4) << "a page pattern survives PopGS";
    EXPECT_EQ(snaps[5].brushWidth, 3) << "a session pattern survives EndPage";
    EXPECT_EQ(run.error.name, std::string("RasterPatternUndefined"));
    EXPECT_EQ(run.error.kind, SUBSYS_PATMGR);
}

// A page pattern realised twice (two brush sizes) on a page the job drops
// at an error: the session's end frees the page's older record after the
// pattern has gone, which must not reach back into the pattern.
TEST_F(PatternJob, PatternRealisedTwiceOnADroppedPageIsForgottenWithIt) {
    for (uint8_t persistence : {PERSIST_TEMPORARY, PERSIST_PAGE}) {
        PatternDef d = CheckerDef(2);
        d.persistence = persistence;
        JobWriter w = PatternPage();
        DefinePattern(w, d, CheckerRows());
        for (uint16_t size : {0, 300}) {  // the source size, then a destination size: two records
            w.s16(2).attr(ATTR_PATTERN_SELECT_ID);
            // Size 0 leaves the attribute out, so the first pass paints at the pattern's own size.
            if (size != 0) w.u16xy(size, size).attr(ATTR_NEW_DESTINATION_SIZE);
            // The offset of 3 * 300 = 900 puts the second rectangle at y 1000 to 1800, clear of
            // the first one at 100 to 900.
            w.op(OP_SET_BRUSH_SOURCE).u16box(100, 100 + 3 * size, 900, 900 + 3 * size).attr(ATTR_BOUNDING_BOX);
            w.op(OP_RECTANGLE);
        }
        w.op(OP_END_SESSION);  // inside the page: an error, the page dropped
        const JobRun run = Run(w);
        EXPECT_TRUE(run.hasError);
        EXPECT_EQ(run.poolBlocksLeft, 0) << "persistence " << int{persistence};
    }
}

// ------------------------------------------------------------------------
// Errors
TEST_F(PatternJob, RefusedDefinitionsGiveTheirErrors) {
    // Eight one-bit pixels fill one byte and rows are padded to four, so this is one whole row for
    // the 8-pixel patterns below. At eight bits a pixel the same four bytes make a row of four
    // pixels.
    const std::vector<uint8_t> row = {0xF0, 0, 0, 0};
    const std::vector<JobErrorCase> cases = {
        {"persistence 3", [](JobWriter &w) { DefinePattern(w, PatternDef{1, 3, 8, 1}); }, "IllegalAttributeValue",
         SUBSYS_IMAGE, 0},
        {"block length above the block",
         [&](JobWriter &w) {
             BeginPattern(w, PatternDef{1, 0, 8, 1});
             w.u16(0).attr(ATTR_START_LINE).u16(1).attr(ATTR_BLOCK_HEIGHT).ub(0).attr(ATTR_COMPRESS_MODE)
                 .u32(5).attr(ATTR_BLOCK_BYTE_LENGTH).op(OP_READ_RAST_PATTERN).data(row);
         },
         "MissingData", SUBSYS_KERNEL, 0},
        {"one line short",
         [&](JobWriter &w) {
             // One of the two lines is delivered, and the end operator follows without the other.
             BeginPattern(w, PatternDef{1, 0, 8, 2});
             ReadRows(w, 0, 1, 0, row);
             w.op(OP_END_RAST_PATTERN);
         },
         "MissingData", SUBSYS_IMAGE, 0},
        {"JPEG at one bit",
         [&](JobWriter &w) {
             BeginPattern(w, PatternDef{1, 0, 8, 1});
             ReadRows(w, 0, 1, 2, row);
         },
         "InternalError", SUBSYS_JPEG, 26},
        {"JPEG from line 1",
         [&](JobWriter &w) {
             PatternDef d{1, 0, 4, 2};
             d.depth = 2;
             BeginPattern(w, d);
             ReadRows(w, 0, 1, 0, row);
             ReadRows(w, 1, 1, 2, row);
         },
         "IllegalAttributeValue", SUBSYS_IMAGE, 0},
        {"a block one byte over",
         [&](JobWriter &w) {
             BeginPattern(w, PatternDef{1, 0, 8, 1});
             ReadRows(w, 0, 1, 0, {0xF0, 0, 0, 0, 0});
         },
         "ExtraData", SUBSYS_KERNEL, 0},
        {"a run-length row cut short",
         [&](JobWriter &w) {
             BeginPattern(w, PatternDef{1, 0, 8, 1});
             ReadRows(w, 0, 1, 1, {0x03, 0xF0});
         },
         "MissingData", SUBSYS_KERNEL, 0},
        {"end without a block", [&](JobWriter &w) { BeginPattern(w, PatternDef{1, 0, 8, 1}); w.op(OP_END_RAST_PATTERN); },
         "IllegalOperatorSequence", SUBSYS_KERNEL, 0},
        {"indexed without a palette",
         [&](JobWriter &w) {
             PatternDef d{1, 0, 8, 1};
             d.mapping = 1;
             DefinePattern(w, d);
             SelectPattern(w, 1);
         },
         "MissingPalette", SUBSYS_IMAGE, 0},
        {"indexed with a palette of the wrong size",
         [&](JobWriter &w) {
             // The palette has four entries, but one-bit indices can name two.
             w.ub(1).attr(ATTR_COLOR_SPACE).ub(2).attr(ATTR_PALETTE_DEPTH)
                 .ubArray(std::vector<uint8_t>{0, 85, 170, 255}).attr(ATTR_PALETTE_DATA).op(OP_SET_COLOR_SPACE);
             PatternDef d{1, 0, 8, 1};
             d.mapping = 1;
             DefinePattern(w, d);
             SelectPattern(w, 1);
         },
         "ImagePaletteMismatch", SUBSYS_IMAGE, 0},
        {"a skewed page", [&](JobWriter &w) {
             DefinePattern(w, PatternDef{1, 0, 8, 1});
             // An angle of 30 degrees is refused, while the quarter turn tested further down is
             // painted.
             w.s16(30).attr(ATTR_PAGE_ANGLE).op(OP_SET_PAGE_ROTATION);
             SelectPattern(w, 1);
         },
         "InternalError", SUBSYS_IMAGE, 22},
    };
    ExpectJobErrors(cases, [] { return PatternPage(); });
}

// ------------------------------------------------------------------------
// Realisation
TEST_F(PatternJob, TilesAreMadeAheadOnlyWhenSmall) {
    // The expected tiles hold whole cells: 160 is the smallest multiple of both 10 and 32, and 80
    // the smallest of both 10 and 16. The like multiples for a cell of 300 are 2400 and 1200, and
    // there no tile is made ahead.
    struct Case {
        uint16_t cell;
        int16_t originX;
        int32_t ready, width, height, phaseX;
    } cases[] = {
        {10, 0, 1, 160, 80, 0},
        {300, 0, 0, 0, 0, 0},
        {10, 32000, 1, 160, 80, 0},
    };
    for (const Case &c : cases) {
        JobWriter w = PatternPage();
        PatternDef d{1, PERSIST_PAGE, 1, 1};
        d.destWidth = d.destHeight = c.cell;
        DefinePattern(w, d, {0x00, 0, 0, 0});
        w.s16(1).attr(ATTR_PATTERN_SELECT_ID);
        // An origin far from the page must leave the size of the tile as it was, so the third case
        // expects the same figures as the first.
        if (c.originX) w.s16xy(c.originX, 0).attr(ATTR_PATTERN_ORIGIN);
        w.op(OP_SET_BRUSH_SOURCE);
        w.u16box(100, 100, 400, 400).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE).op(OP_SNAPSHOT);
        w.endPage().closeDataSource().endSession();
        const JobRun run = Run(w);
        ASSERT_FALSE(run.hasError) << run.error.name;
        ASSERT_EQ(snaps.size(), 1u);
        const Snap &s = snaps[0];
        ASSERT_TRUE(s.realized);
        EXPECT_EQ(s.tileReady, c.ready) << c.cell;
        EXPECT_EQ(s.tileWidth, c.width) << c.cell;
        EXPECT_EQ(s.tileHeight, c.height) << c.cell;
        if (c.ready) {
            EXPECT_EQ(s.tileRow0.size(), 10u) << "ten words a tile row";
        }
        snaps.clear();
    }
}

TEST_F(PatternJob, OriginBeyondTheShortRangeComesBackOnce) {
    // 32000 + a translation of 8000 is 40000: one turn back is -25536
    JobWriter w = PatternPage();
    PatternDef d{1, PERSIST_PAGE, 1, 1};
    // A cell of 7 makes the turn back visible: 65536 leaves a remainder of 2, so 40000 would give
    // phase 2 where -25536 gives phase 0. With a cell of 8 both would give the same phase.
    d.destWidth = d.destHeight = 7;
    DefinePattern(w, d, {0x00, 0, 0, 0});
    w.op(OP_SNAPSHOT);
    w.s16xy(0, 0).attr(ATTR_PAGE_ORIGIN).op(OP_SET_PAGE_ORIGIN);
    w.s16(1).attr(ATTR_PATTERN_SELECT_ID).s16xy(32000, 0).attr(ATTR_PATTERN_ORIGIN).op(OP_SET_BRUSH_SOURCE);
    w.u16box(100, 100, 200, 200).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE).op(OP_SNAPSHOT);
    w.endPage().closeDataSource().endSession();
    const JobRun run = Run(w);
    ASSERT_FALSE(run.hasError) << run.error.name;
    ASSERT_EQ(snaps.size(), 2u);
    const int64_t x = 32000 + static_cast<int64_t>(snaps[1].tx);
    int64_t wrapped = x > 32767 ? x - 65536 : x;
    // The % operator keeps the sign of its left operand, so -1 % 7 is -1. Adding 7 and taking the
    // remainder again gives 6, which keeps the phase between 0 and 6.
    EXPECT_EQ(snaps[1].originX, ((wrapped % 7) + 7) % 7);
}

TEST_F(PatternJob, GraysOfPatternPixels) {
    // RGB (255, 0, 0) is gray 76; an 8-bit gray pattern keeps its bytes
    JobWriter w = PatternPage();
    w.ub(2).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
    PatternDef d{1, PERSIST_PAGE, 2, 1};
    // At three bytes a pixel the two pixels take six bytes, padded to eight. Red gives 0.299 * 255
    // = 76.2 and green 0.587 * 255 = 149.7, hence 76 and 150 below.
    d.depth = 2;
    DefinePattern(w, d, {255, 0, 0, 0, 255, 0, 0, 0});
    SelectPattern(w, 1).op(OP_SNAPSHOT);
    w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
    DefinePattern(w, PatternDef{2, PERSIST_PAGE, 3, 1, 2}, {0, 128, 255, 0});
    SelectPattern(w, 2).op(OP_SNAPSHOT);
    // indexed 4-bit: indices 1, 15 through a 16-entry palette
    std::vector<uint8_t> palette(16);
    for (int i = 0; i < 16; i++) palette[i] = static_cast<uint8_t>(i * 10);
    w.ub(1).attr(ATTR_COLOR_SPACE).ub(2).attr(ATTR_PALETTE_DEPTH).ubArray(palette).attr(ATTR_PALETTE_DATA)
        .op(OP_SET_COLOR_SPACE);
    PatternDef indexed{3, PERSIST_PAGE, 2, 1, 1};
    indexed.mapping = 1;
    // The high four bits are the left pixel: 0x1F holds index 1 and then 15. Palette entries are
    // ten times their index, which gives 10 and 150.
    DefinePattern(w, indexed, {0x1F, 0, 0, 0});
    SelectPattern(w, 3).op(OP_SNAPSHOT);
    w.endPage().closeDataSource().endSession();
    const JobRun run = Run(w);
    ASSERT_FALSE(run.hasError) << run.error.name;
    ASSERT_EQ(snaps.size(), 3u);
    EXPECT_EQ(snaps[0].pixels, (std::vector<uint8_t>{76, 150}));
    EXPECT_EQ(snaps[1].pixels, (std::vector<uint8_t>{0, 128, 255}));
    EXPECT_EQ(snaps[2].pixels, (std::vector<uint8_t>{10, 150}));
}

TEST_F(PatternJob, JpegPatternsDecodeAsLibjpegDoes) {
    JpegSpec desc;
    desc.width = 48;
    desc.height = 40;
    const std::vector<uint8_t> file = EncodeJpeg(desc, PhotoPixels(48, 40, 1));
    const std::vector<uint8_t> want = ReferenceDecode(file);
    ASSERT_EQ(want.size(), 48u * 40u);
    // a direct one, and an indexed one whose bytes go through the palette
    std::vector<uint8_t> palette(256);
    // The palette turns i into 255 - i, so the indexed job has to give the negative of the direct
    // one. Decoded bytes that skipped the lookup would be far off.
    for (int i = 0; i < 256; i++) palette[i] = static_cast<uint8_t>(255 - i);
    for (int indexed = 0; indexed < 2; indexed++) {
        JobWriter w = PatternPage();
        if (indexed)
            w.ub(1).attr(ATTR_COLOR_SPACE).ub(2).attr(ATTR_PALETTE_DEPTH).ubArray(palette).attr(ATTR_PALETTE_DATA)
                .op(OP_SET_COLOR_SPACE);
        PatternDef d{1, PERSIST_PAGE, 48, 40, 2};
        d.mapping = static_cast<uint8_t>(indexed);
        BeginPattern(w, d);
        ReadRows(w, 0, 40, 2, file).op(OP_END_RAST_PATTERN);
        SelectPattern(w, 1).op(OP_SNAPSHOT);
        w.u16box(100, 100, 300, 300).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE);
        w.endPage().closeDataSource().endSession();
        const JobRun run = Run(w);
        ASSERT_FALSE(run.hasError) << run.error.name;
        ASSERT_EQ(snaps.size(), 1u);
        ASSERT_EQ(snaps[0].pixels.size(), want.size());
        int worst = 0;
        for (size_t i = 0; i < want.size(); i++) {
            const int expected = indexed ? 255 - want[i] : want[i];
            // The worst pixel may differ by one level, which leaves room for decoders that round
            // differently.
            worst = std::max(worst, std::abs(snaps[0].pixels[i] - expected));
        }
        EXPECT_LE(worst, 1) << "indexed: " << indexed;
        snaps.clear();
    }
}

// ------------------------------------------------------------------------
// Pixels
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Pixels of the box that differ from a checker of s-pixel squares whose
// paper corner is at (ox, oy).
int CheckerMisses(const PsPage &page, int x0, int y0, int x1, int y1, int ox, int oy, int s) {
    int misses = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            // FloorDiv rounds down where plain division rounds toward zero: with squares of 4, x -
            // ox = -1 gives -1 and not 0, so the squares on both sides of the origin stay apart.
            // The sum can then be negative, and -1 % 2 is -1, so the test has to be != 0 and not
            // == 1.
            const bool ink = (FloorDiv(x - ox, s) + FloorDiv(y - oy, s)) % 2 != 0;
            if (Ink(page, x, y) != ink) misses++;
        }
    return misses;
}

TEST_F(PatternJob, CheckerBrushPaintsItsCellsFromTheOrigin) {
    for (bool withOrigin : {false, true}) {
        JobWriter w = PatternPage();
        DefinePattern(w, CheckerDef(1), CheckerRows());
        w.op(OP_SNAPSHOT);
        w.s16(1).attr(ATTR_PATTERN_SELECT_ID);
        // Neither 3 nor 5 is a multiple of the checker's period of 8 pixels, so a brush that
        // ignored the origin would produce misses.
        if (withOrigin) w.s16xy(3, 5).attr(ATTR_PATTERN_ORIGIN);
        w.op(OP_SET_BRUSH_SOURCE);
        w.u16box(100, 100, 164, 164).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE);
        w.endPage().closeDataSource().endSession();
        const JobRun run = Run(w);
        ASSERT_FALSE(run.hasError) << run.error.name;
        ASSERT_EQ(run.stream.pages.size(), 1u);
        const PsPage &page = run.stream.pages[0];
        const int ox = static_cast<int>(snaps[0].tx) + (withOrigin ? 3 : 0);
        const int oy = static_cast<int>(snaps[0].ty) + (withOrigin ? 5 : 0);
        EXPECT_EQ(CheckerMisses(page, 100, 100, 164, 164, ox, oy, 4), 0) << "origin given: " << withOrigin;
        int outside = 0;
        for (int y = 90; y < 175; y++)
            for (int x = 90; x < 175; x++)
                if ((x < 100 || x >= 164 || y < 100 || y >= 164) && Ink(page, x, y)) outside++;
        EXPECT_EQ(outside, 0);
        snaps.clear();
    }
}

TEST_F(PatternJob, CheckerUnderAQuarterTurnStaysACheckerOfItsSquares) {
    JobWriter w = PatternPage();
    // The origin is moved well into the page first, since a turn about a corner could carry the
    // box off the sheet.
    w.s16xy(2000, 2000).attr(ATTR_PAGE_ORIGIN).op(OP_SET_PAGE_ORIGIN);
    w.s16(90).attr(ATTR_PAGE_ANGLE).op(OP_SET_PAGE_ROTATION);
    DefinePattern(w, CheckerDef(1), CheckerRows());
    SelectPattern(w, 1);
    w.u16box(100, 100, 164, 164).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE);
    w.endPage().closeDataSource().endSession();
    const JobRun run = Run(w);
    ASSERT_FALSE(run.hasError) << run.error.name;
    ASSERT_EQ(run.stream.pages.size(), 1u);
    const PsPage &page = run.stream.pages[0];
    // find the painted box, then the checker's phase within it
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    // The whole page is searched because the turned box is not predicted. The raster has two
    // columns for each pixel x, hence the bound on 2 * x + 1 in the inner loop.
    for (int y = 0; y < static_cast<int>(page.height); y++)
        for (int x = 0; 2 * x + 1 < static_cast<int>(page.width); x++)
            if (Ink(page, x, y)) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    ASSERT_GE(x1, x0);
    // x1 and y1 are the last inked pixels, so a difference of 63 means a box of 64, the size it
    // had before the turn.
    EXPECT_EQ(x1 - x0, 63);
    EXPECT_EQ(y1 - y0, 63);
    // Where the turned checker starts is left open. The loops try the 64 offsets of one 8-pixel
    // period and keep the best count; a true checker matches one of them without a single miss.
    int best = 1 << 30;
    for (int py = 0; py < 8; py++)
        for (int px = 0; px < 8; px++) best = std::min(best, CheckerMisses(page, x0, y0, x1 + 1, y1 + 1, px, py, 4));
    EXPECT_EQ(best, 0);
}

TEST_F(PatternJob, LargePatternIsRenderedPerGroupWithoutSeams) {
    // a 300 x 300 checker of 5-pixel squares: no tile ahead, a tile per band
    JobWriter w = PatternPage();
    PatternDef d{1, PERSIST_PAGE, 300, 300};
    d.destWidth = d.destHeight = 300;
    std::vector<uint8_t> rows;
    for (int y = 0; y < 300; y++) {
        std::vector<uint8_t> row(40, 0);  // 38 bytes padded to 40
        // A set bit is paper, so the square at the pattern's corner is paper, as CheckerMisses
        // expects. Bits run from the high end: x = 10 in row 0 sets 0x20 in byte 1.
        for (int x = 0; x < 300; x++)
            if ((x / 5 + y / 5) % 2 == 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        rows.insert(rows.end(), row.begin(), row.end());
    }
    DefinePattern(w, d, rows);
    w.op(OP_SNAPSHOT);
    w.s16(1).attr(ATTR_PATTERN_SELECT_ID).s16xy(0, 0).attr(ATTR_PATTERN_ORIGIN).op(OP_SET_BRUSH_SOURCE);
    // The box is 700 pixels each way, so it crosses borders between the 300-pixel cells in both
    // directions. A cell is 300 / 5 = 60 squares wide, an even number, so the colours alternate
    // across a border too and one checker describes the whole box.
    w.u16box(50, 200, 750, 900).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE).op(OP_SNAPSHOT);
    w.endPage().closeDataSource().endSession();
    const JobRun run = Run(w);
    ASSERT_FALSE(run.hasError) << run.error.name;
    ASSERT_EQ(snaps.size(), 2u);
    EXPECT_EQ(snaps[1].tileReady, 0);
    const PsPage &page = run.stream.pages[0];
    const int ox = static_cast<int>(snaps[0].tx), oy = static_cast<int>(snaps[0].ty);
    EXPECT_EQ(CheckerMisses(page, 50, 200, 750, 900, ox, oy, 5), 0);
}

TEST_F(PatternJob, GraysOfAPatternPaintAsTheirLevels) {
    // one pattern of three pixels 0, 128, 255, each widened to a 32-pixel
    // column: ink, level 128 of the screen, paper
    JobWriter w = PatternPage();
    PatternDef d{1, PERSIST_PAGE, 3, 1, 2};
    d.destWidth = 96;
    d.destHeight = 16;
    DefinePattern(w, d, {0, 128, 255, 0});
    w.s16(1).attr(ATTR_PATTERN_SELECT_ID).s16xy(0, 0).attr(ATTR_PATTERN_ORIGIN).op(OP_SET_BRUSH_SOURCE);
    w.op(OP_SNAPSHOT);
    w.u16box(96, 64, 192, 128).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE).op(OP_SNAPSHOT);
    w.endPage().closeDataSource().endSession();
    const JobRun run = Run(w);
    ASSERT_FALSE(run.hasError) << run.error.name;
    ASSERT_EQ(snaps.size(), 2u);
    // the tile made ahead: 96 x 16 pixels, six words a row
    const Snap &s = snaps[1];
    // At two bits a pixel the 96 pixels take six words, two for each 32-pixel column: words 0 and
    // 1, 2 and 3, 4 and 5.
    ASSERT_EQ(s.tileWidth, 96);
    ASSERT_EQ(s.tileHeight, 16);
    ASSERT_EQ(s.tile.size(), 6u * 16u);
    const int ox = static_cast<int>(snaps[0].tx);
    ASSERT_EQ(ox % 96, 0) << "the test places whole cells";
    for (int y = 0; y < 16; y++) {
        const uint32_t *row = s.tile.data() + 6 * y;
        // The AND is all ones only if both words are, and the OR further down is zero only if both
        // words are.
        EXPECT_EQ(row[0] & row[1], 0xFFFFFFFFu) << "pixel 0 is ink, row " << y;
        EXPECT_EQ(row[2], s.screen128[y]) << "pixel 128 is level 128 of the screen, row " << y;
        EXPECT_EQ(row[3], s.screen128[y]) << y;
        EXPECT_EQ(row[4] | row[5], 0u) << "pixel 255 is paper, row " << y;
    }
    // and so on the page
    const PsPage &page = run.stream.pages[0];
    int black = 0, white = 0;
    for (int y = 64; y < 128; y++)
        for (int x = 96; x < 192; x++) {
            // The middle column is not counted here; its dither has been compared word by word in
            // the tile above.
            const int column = ((x - ox) % 96) / 32;
            if (column == 0) black += Ink(page, x, y);
            if (column == 2) white += Ink(page, x, y);
        }
    EXPECT_EQ(black, 32 * 64);
    EXPECT_EQ(white, 0);
}

TEST_F(PatternJob, GraysOfAPatternTakeTheBrushsDownloadedDither) {
    // a 4 x 4 matrix of thresholds 0, 16, ..., 240: level 128 inks 7 of 16
    // positions; a later matrix does not change the brush's
    std::vector<uint8_t> matrix(16);
    // 7 and 16 have no common factor, so i * 7 % 16 runs through 0 to 15 once and no threshold
    // repeats. Level 128 inks the positions whose threshold lies above it, 144 to 240, and those
    // are 7.
    for (int i = 0; i < 16; i++) matrix[i] = static_cast<uint8_t>(16 * ((i * 7) % 16));
    JobWriter w = PatternPage();
    auto download = [&w](const std::vector<uint8_t> &m) {
        w.ub(0).attr(ATTR_DITHER_MATRIX_DATA_TYPE).u16xy(4, 4).attr(ATTR_DITHER_MATRIX_SIZE)
            .ub(2).attr(ATTR_DITHER_MATRIX_DEPTH).op(OP_SET_HALFTONE_METHOD).data(m);
    };
    download(matrix);
    PatternDef d{1, PERSIST_PAGE, 1, 1, 2};
    d.destWidth = d.destHeight = 64;
    DefinePattern(w, d, {128, 0, 0, 0});
    // The selection stands between the two downloads, and this order is what the test rests on: a
    // brush that looked up the matrix at painting time would find the second one and fill the box
    // with ink.
    SelectPattern(w, 1);
    download(std::vector<uint8_t>(16, 255));  // all ink at 128, for anything that took it
    w.u16box(512, 512, 768, 768).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE).op(OP_SNAPSHOT);
    w.endPage().closeDataSource().endSession();
    const JobRun run = Run(w);
    ASSERT_FALSE(run.hasError) << run.error.name;
    const PsPage &page = run.stream.pages[0];
    const int ox = static_cast<int>(snaps[0].tx), oy = static_cast<int>(snaps[0].ty);
    int64_t ink = 0, total = 0;
    // Counts raster columns, two to a pixel: 512 * 256 = 131072 positions, of which 57344 must be
    // ink. Both sides are multiples of the matrix's 4, so the share comes out exactly.
    for (int y = 512 + oy; y < 768 + oy; y++)
        for (int x = 2 * (512 + ox); x < 2 * (768 + ox); x++) {
            ink += ps_PagePixel(page, static_cast<uint32_t>(x), static_cast<uint32_t>(y)) != 0;
            total++;
        }
    EXPECT_EQ(ink * 16, total * 7);
}

TEST_F(PatternJob, PatternBrushedImagesPaintThePatternThroughStripsAndRuns) {
    // ROP 240 paints the pattern over the image's box whatever its pixels:
    // a small image goes through the strip store, a large one as runs
    for (uint16_t size : {256, 640}) {
        JobWriter w = PatternPage();
        DefinePattern(w, CheckerDef(1), CheckerRows());
        w.s16(1).attr(ATTR_PATTERN_SELECT_ID).s16xy(0, 0).attr(ATTR_PATTERN_ORIGIN).op(OP_SET_BRUSH_SOURCE);
        w.ub(240).attr(ATTR_ROP3).op(OP_SET_ROP).op(OP_SNAPSHOT);
        ImageSpec desc;
        desc.width = desc.height = 8;
        desc.destWidth = desc.destHeight = size;
        std::vector<uint8_t> pixels(64);
        // The pixel values differ from one another, so an image that still had a say in the result
        // would disturb the checker.
        for (int i = 0; i < 64; i++) pixels[i] = static_cast<uint8_t>(i * 4);
        PlaceImage(w, 200, 300, desc, pixels);
        w.endPage().closeDataSource().endSession();
        const JobRun run = Run(w);
        ASSERT_FALSE(run.hasError) << run.error.name;
        const PsPage &page = run.stream.pages[0];
        const int ox = static_cast<int>(snaps[0].tx), oy = static_cast<int>(snaps[0].ty);
        // Two pixels on each side are left out, so this check says nothing about the exact edge of
        // the image.
        EXPECT_EQ(CheckerMisses(page, 200 + ox + 2, 300 + oy + 2, 200 + ox + size - 2, 300 + oy + size - 2, ox, oy, 4), 0)
            << size;
        snaps.clear();
    }
}

TEST_F(PatternJob, PatternPensAndTextTakeTheCells) {
    // a pattern pen stroking a line 40 pixels wide, and a solid 32 x 32
    // character of a downloaded bitmap font in a pattern brush: their middle
    // is the checker, and nothing lies beyond them
    struct Case {
        const char *what;
        std::function<void(JobWriter &)> draw;
        int x0, y0, x1, y1;      // the checker, page pixels less the translation
        int wx0, wy0, wx1, wy1;  // the window around it, free of ink outside [x0-m, x1+m)
        // For the pen, 30 pixels around the checked part may hold ink, since the stroke is wider
        // than that part. For the text the margin is 0, so ink has to stop exactly at the
        // character's box.
        int margin;
    } cases[] = {
        {"pen",
         [](JobWriter &w) {
             w.s16(1).attr(ATTR_PATTERN_SELECT_ID).s16xy(0, 0).attr(ATTR_PATTERN_ORIGIN).op(OP_SET_PEN_SOURCE);
             // The null brush leaves the stroke as the one thing PaintPath draws.
             w.ub(0).attr(ATTR_NULL_BRUSH).op(OP_SET_BRUSH_SOURCE).u16(40).attr(ATTR_PEN_WIDTH).op(OP_SET_PEN_WIDTH);
             w.s16xy(100, 200).attr(ATTR_POINT).op(OP_SET_CURSOR);
             // The line is 40 pixels wide around y = 200 and so reaches from 180 to 220. The
             // checked rows, 185 to 215, and columns, 120 to 580, stay inside it and away from its
             // ends.
             w.s16xy(600, 200).attr(ATTR_END_POINT).op(OP_LINE_PATH).op(OP_PAINT_PATH);
         },
         120, 185, 580, 215, 0, 0, 800, 400, 30},
        {"text",
         [](JobWriter &w) {
             w.s16(1).attr(ATTR_PATTERN_SELECT_ID).s16xy(0, 0).attr(ATTR_PATTERN_ORIGIN).op(OP_SET_BRUSH_SOURCE);
             const std::string name = "Cells";
             w.beginFontHeader(name).readFontHeader(BitmapFontHeader(600)).endFontHeader();
             // 32 one-bit pixels make 4 bytes a row, all of them set, so the character is a solid
             // square. It stands on the text position's y of 500 and covers rows 468 to 499.
             w.beginChar(name).readChar(65, BitmapCharData(0, 32, 32, 32, std::vector<uint8_t>(4 * 32, 0xFF))).endChar();
             w.setFont(name, 277).textAt(500, 500, "A");
         },
         500, 468, 532, 500, 470, 440, 560, 530, 0},
    };
    for (const Case &c : cases) {
        JobWriter w = PatternPage();
        DefinePattern(w, CheckerDef(1), CheckerRows());
        w.op(OP_SNAPSHOT);
        c.draw(w);
        w.endPage().closeDataSource().endSession();
        const JobRun run = Run(w);
        ASSERT_FALSE(run.hasError) << run.error.name;
        const PsPage &page = run.stream.pages[0];
        const int ox = static_cast<int>(snaps[0].tx), oy = static_cast<int>(snaps[0].ty);
        EXPECT_EQ(CheckerMisses(page, c.x0 + ox, c.y0 + oy, c.x1 + ox, c.y1 + oy, ox, oy, 4), 0) << c.what;
        int outside = 0;
        for (int y = c.wy0; y < c.wy1; y++)
            for (int x = c.wx0; x < c.wx1; x++) {
                const bool near = x >= c.x0 - c.margin && x < c.x1 + c.margin && y >= c.y0 - c.margin && y < c.y1 + c.margin;
                if (!near && Ink(page, x + ox, y + oy)) outside++;
            }
        EXPECT_EQ(outside, 0) << c.what;
        snaps.clear();
    }
}

TEST_F(PatternJob, PoolReturnsToItsStartAfterEachPage) {
    for (bool printed : {true, false}) {
        JobWriter w = PatternPage();
        PatternDef d = CheckerDef(1);
        // Session persistence lets the second page select the pattern without defining it again.
        d.persistence = PERSIST_SESSION;
        DefinePattern(w, d, CheckerRows());
        // Taken after the selection and before any painting, the same point at which the second
        // page takes its snapshot, so that the two block counts can be compared.
        SelectPattern(w, 1).op(OP_SNAPSHOT);
        for (int i = 0; i < 20; i++) w.u16box(100 + i, 100, 300, 300 + 10 * i).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE);
        // The same pattern at another destination size gives the page a second realised record to
        // free.
        w.s16(1).attr(ATTR_PATTERN_SELECT_ID).u16xy(300, 300).attr(ATTR_NEW_DESTINATION_SIZE).op(OP_SET_BRUSH_SOURCE);
        w.u16box(100, 100, 2000, 3000).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE);
        if (printed) w.endPage();
        else w.endPage(0);  // no copies: the page is dropped
        w.beginPage().ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
        SelectPattern(w, 1).op(OP_SNAPSHOT);
        w.endPage().closeDataSource().endSession();
        const JobRun run = Run(w);
        ASSERT_FALSE(run.hasError) << run.error.name;
        ASSERT_EQ(snaps.size(), 2u);
        // Blocks of the first page that were still held would show here as a higher count, whether
        // that page was printed or dropped.
        EXPECT_EQ(snaps[1].liveBlocks, snaps[0].liveBlocks) << "printed: " << printed;
        snaps.clear();
    }
}

}  // namespace
