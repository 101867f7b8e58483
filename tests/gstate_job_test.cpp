// The graphics-state and page transform operators in whole jobs: written by
// the test job writer, run through the spool-file export with the recording
// formatter; the state is read by a snapshot operator inside the page, the
// errors from the job's record, and the pool must be empty at the job's end.
#include <gtest/gtest.h>

#include <cstring>

#include "gstate.h"
#include "job.h"
#include "kernel.h"
#include "support/harness.h"
#include "support/job_fakes.h"
#include "support/jobwriter.h"

using xltest::JobWriter;

namespace {

constexpr uint8_t OP_SNAPSHOT = 0xAA;  // a page operator without a handler of its own

// The structs copied here keep raw pointers into storage that the job gives back before the
// assertions run. The three vectors therefore hold the dash values, palette and matrix bytes
// themselves; read those, not the pointers inside cs or dash.
struct Snapshot {
    GraphicsState gs;
    ColorState cs;
    DashState dash;
    std::vector<float> dashValues;
    std::vector<uint8_t> palette;
    std::vector<uint8_t> matrix;
    int32_t depth;
};
// One entry is added per OP_SNAPSHOT, in job order, so a test's index is the place of its snapshot
// operator in the job. SetUp empties the list because it outlives a single test.
std::vector<Snapshot> snaps;

// Called in the operator's place while the job runs, so the globals still hold the page's state.
// It returns 1, the result the operator handlers give for success.
int Snap() {
    Snapshot s;
    std::memcpy(&s.gs, &graphicsState, sizeof s.gs);
    std::memcpy(&s.cs, &colorState, sizeof s.cs);
    s.dash = dashState;
    // With a solid line the count is 0 and the pointer null, which makes an empty range and leaves
    // the vector empty.
    s.dashValues.assign(dashState.values, dashState.values + dashState.count);
    s.palette.assign(colorState.palette, colorState.palette + colorState.paletteSize);
    // Without matrix bytes the pointer can be null; the descriptor's size is then not used and the
    // snapshot's matrix stays empty.
    if (colorState.matrix.data)
        s.matrix.assign(colorState.matrix.data, colorState.matrix.data + colorState.matrixDesc.dataBytes);
    s.depth = gsDepth;
    snaps.push_back(s);
    return 1;
}

class GsJob : public ::testing::Test {
protected:
    void SetUp() override { snaps.clear(); }
    // Each job in this suite goes through here, so failing jobs have their pool checked too. The
    // check is an EXPECT because an ASSERT cannot return from a function that has a result.
    xltest::JobRun Run(const JobWriter &w) {
        xltest::JobRun run = xltest::RunJob(w.bytes());
        EXPECT_EQ(run.poolBlocksLeft, 0) << "the job's modules gave every block back";
        return run;
    }
    // As a fixture member it is built anew for each test, before SetUp runs, and goes away with
    // the fixture object.
    xlfake::ScopedHandler snapshot{OP_SNAPSHOT, Snap};
};

// Leaves a page open after three operators, so the first one a caller appends is the job's fourth.
// Orientation 0 is portrait and 1 landscape. Closing the page and session is up to the caller.
JobWriter PageStart(uint8_t orientation = 0) {
    JobWriter w;
    w.beginSession().openDataSource().beginPage(0, orientation);
    return w;
}

TEST_F(GsJob, StateOperatorsTakeEffect) {
    JobWriter w = PageStart();
    w.r32(-45.5f).attr(ATTR_CHAR_ANGLE).op(xltest::OP_SET_CHAR_ANGLE)
        .ubxy(2, 3).attr(ATTR_CHAR_SCALE).op(xltest::OP_SET_CHAR_SCALE)
        .u16(7).attr(ATTR_PEN_WIDTH).op(xltest::OP_SET_PEN_WIDTH)
        .ub(1).attr(ATTR_LINE_CAP_STYLE).op(xltest::OP_SET_LINE_CAP)
        .s16Array({4, -2}).attr(ATTR_LINE_DASH_STYLE).s16(3).attr(ATTR_DASH_OFFSET).op(xltest::OP_SET_LINE_DASH)
        .ub(204).attr(ATTR_ROP3).op(xltest::OP_SET_ROP)
        .ub(1).attr(ATTR_TX_MODE).op(xltest::OP_SET_SOURCE_TX_MODE)
        .ub(2).attr(ATTR_COLOR_SPACE).ub(2).attr(ATTR_PALETTE_DEPTH)
        .ubArray(std::vector<uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255}).attr(ATTR_PALETTE_DATA)
        .op(xltest::OP_SET_COLOR_SPACE)
        .ubArray(std::vector<uint8_t>{255, 255, 255}).attr(ATTR_RGB_COLOR).op(xltest::OP_SET_BRUSH_SOURCE)
        .ubArray(std::string("a comment")).attr(ATTR_COMMENT_DATA).op(xltest::OP_COMMENT)
        .s16(90).attr(ATTR_PAGE_ANGLE).op(xltest::OP_SET_PAGE_ROTATION)
        .op(OP_SNAPSHOT)
        .endPage().closeDataSource().endSession();
    const xltest::JobRun run = Run(w);
    ASSERT_FALSE(run.hasError) << run.error.name << " under " << run.error.kindName;
    // Fatal on a wrong count, since the next line indexes the vector.
    ASSERT_EQ(snaps.size(), 1u);
    const Snapshot &s = snaps[0];
    EXPECT_EQ(s.gs.charAngle, -45.5f);
    EXPECT_EQ(s.gs.charScaleY, 3.0f);
    // The job sends the angle before the scale, and the order array is expected in the same
    // sequence.
    EXPECT_EQ(s.gs.charTransformOrder[0], CHAR_XFORM_ANGLE);
    EXPECT_EQ(s.gs.charTransformOrder[1], CHAR_XFORM_SCALE);
    EXPECT_EQ(s.gs.penWidth, 7);
    EXPECT_EQ(s.gs.lineCap, 1);
    EXPECT_EQ(s.dashValues, (std::vector<float>{4, -2}));
    EXPECT_EQ(s.dash.offset, 3.0f);
    // The job sent 204, which is 0xCC, and then a transparency mode. The field holds a code
    // derived from the state, not the byte as sent.
    EXPECT_EQ(s.gs.effectiveRop, 0xEE);
    // Nine RGB bytes become three gray entries. The numbers match weights of 0.30, 0.59 and 0.11
    // with the fraction dropped: 76.5, 150.45 and 28.05 give 76, 150 and 28.
    EXPECT_EQ(s.palette, (std::vector<uint8_t>{76, 150, 28}));
    // The three grays above add up to 254, so white reaches 255 only if the fraction is dropped
    // after the sum, not from each term.
    EXPECT_EQ(s.cs.brushGray, 255);
    EXPECT_EQ(s.gs.ctm[1], -1.0f);
    EXPECT_EQ(s.gs.textQuarterTurns, 1);
    EXPECT_EQ(run.count("ZStartPage"), 1);
}

// The first page moves values off their defaults and ends with two levels still pushed; the second
// takes its snapshot before any other operator, so it sees just what BeginPage set up.
TEST_F(GsJob, EachPageStartsAfresh) {
    JobWriter w = PageStart();
    w.ub(3).attr(ATTR_LINE_JOIN_STYLE).op(xltest::OP_SET_LINE_JOIN)
        .ub(0).attr(ATTR_ROP3).op(xltest::OP_SET_ROP)
        .ub(1).attr(ATTR_COLOR_SPACE).op(xltest::OP_SET_COLOR_SPACE)
        .op(xltest::OP_PUSH_GS).op(xltest::OP_PUSH_GS)
        .u16Array({5, 5}).attr(ATTR_LINE_DASH_STYLE).op(xltest::OP_SET_LINE_DASH)
        .op(OP_SNAPSHOT).endPage()
        .beginPage().op(OP_SNAPSHOT).endPage().closeDataSource().endSession();
    const xltest::JobRun run = Run(w);
    ASSERT_FALSE(run.hasError) << run.error.name;
    ASSERT_EQ(snaps.size(), 2u);
    // Shows that both pushes took effect; without this, the 0 expected for the second page would
    // prove nothing.
    EXPECT_EQ(snaps[0].depth, 2);
    EXPECT_EQ(snaps[1].depth, 0) << "EndPage popped the levels";
    EXPECT_EQ(snaps[1].gs.lineJoin, 0);
    EXPECT_EQ(snaps[1].gs.effectiveRop, 0xC0);
    // Space 2, RGB, is the page default, although the first page had chosen 1. The "gray in the
    // RGB default" error case relies on this.
    EXPECT_EQ(snaps[1].cs.colorSpace, 2);
    EXPECT_EQ(snaps[1].dash.count, 0);
    EXPECT_EQ(snaps[1].gs.penWidth, 1);
}

TEST_F(GsJob, DownloadedMatrixTurnsWithThePortraitPage) {
    std::vector<uint8_t> rows;
    // A row of five bytes is sent padded to eight, a multiple of four. The turned matrix is stored
    // without padding: 15 bytes for 3 by 5.
    for (int r = 0; r < 3; r++) rows.insert(rows.end(), {10, 20, 30, 40, 50, 0, 0, 0});
    JobWriter w = PageStart();
    // The order matters: the pen binds to the halftone current when its source is set, and a gray
    // level needs color space 1 first. The origin -1, -1 wraps to 4 (modulo 5) and 2 (modulo 3);
    // after the turn, 4 modulo 3 is 1 and 2 modulo 5 is 2.
    w.ub(0).attr(ATTR_DITHER_MATRIX_DATA_TYPE).u16xy(5, 3).attr(ATTR_DITHER_MATRIX_SIZE)
        .ub(2).attr(ATTR_DITHER_MATRIX_DEPTH).s16xy(-1, -1).attr(ATTR_DITHER_ORIGIN)
        .op(xltest::OP_SET_HALFTONE_METHOD).data(rows)
        .ub(1).attr(ATTR_COLOR_SPACE).op(xltest::OP_SET_COLOR_SPACE)
        .r32(0.5f).attr(ATTR_GRAY_LEVEL).op(xltest::OP_SET_PEN_SOURCE)
        .op(OP_SNAPSHOT).endPage().closeDataSource().endSession();
    const xltest::JobRun run = Run(w);
    ASSERT_FALSE(run.hasError) << run.error.name << " under " << run.error.kindName;
    ASSERT_EQ(snaps.size(), 1u);
    const Snapshot &s = snaps[0];
    EXPECT_EQ(s.cs.matrixNotOwned, 0);
    EXPECT_EQ(s.cs.matrixDesc.width, 3u) << "a portrait page turns the matrix a quarter turn";
    EXPECT_EQ(s.cs.matrixDesc.height, 5u);
    EXPECT_EQ(s.cs.matrixDesc.wordsPerRow, 3u);
    // Old (row 2 - j, column i) at new (i, j).
    EXPECT_EQ(s.matrix, (std::vector<uint8_t>{10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40, 50, 50, 50}));
    // The origin (4, 2) in the matrix, taken modulo the turned size 3 x 5.
    EXPECT_EQ(s.cs.matrix.originX, 1);
    EXPECT_EQ(s.cs.matrix.originY, 2);
    // 0.5 times 255 is 127.5, and the fraction is dropped.
    EXPECT_EQ(s.cs.penGray, 127);
    EXPECT_EQ(s.cs.penMatrixNotOwned, 0);
}

TEST_F(GsJob, PageTransformsOnARealPage) {
    JobWriter w;
    // The session is written by hand because it needs unequal units: 600 per measure gives scale 1
    // in x, 300 gives scale 2 in y. No data source is opened, as no operator here reads data.
    w.u16xy(600, 300).attr(ATTR_UNITS_PER_MEASURE).ub(0).attr(ATTR_MEASURE).op(xltest::OP_BEGIN_SESSION)
        .beginPage(0, 1)
        .op(OP_SNAPSHOT)
        .s16(45).attr(ATTR_PAGE_ANGLE).op(xltest::OP_SET_PAGE_ROTATION)
        .ubxy(3, 3).attr(ATTR_PAGE_SCALE).op(xltest::OP_SET_PAGE_SCALE)
        .u16xy(100, 200).attr(ATTR_PAGE_ORIGIN).op(xltest::OP_SET_PAGE_ORIGIN)
        .op(xltest::OP_SET_PAGE_DEFAULT_CTM)
        .op(OP_SNAPSHOT)
        .s16xy(100, 200).attr(ATTR_PAGE_ORIGIN).op(xltest::OP_SET_PAGE_ORIGIN)
        .op(OP_SNAPSHOT)
        .endPage().endSession();
    const xltest::JobRun run = Run(w);
    ASSERT_FALSE(run.hasError) << run.error.name;
    ASSERT_EQ(snaps.size(), 3u);
    const std::vector<float> landscape = {0, -1, 2, 0, 0, 6599};
    EXPECT_EQ(std::vector<float>(snaps[0].gs.ctm, snaps[0].gs.ctm + 6), landscape);
    EXPECT_EQ(snaps[0].gs.pageScaleUneven, 1) << "600 by 300 units";
    EXPECT_EQ(std::vector<float>(snaps[1].gs.ctm, snaps[1].gs.ctm + 6), landscape) << "the default again";
    EXPECT_EQ(std::vector<float>(snaps[1].gs.textPageMatrix, snaps[1].gs.textPageMatrix + 6),
              (std::vector<float>{2, 0, 0, 2, 0, 0})) << "A takes the y scale";
    // The flag was 1 at the start of the page and is 0 after SetPageDefaultCTM, though the matrix
    // has the same six values.
    EXPECT_EQ(snaps[1].gs.pageScaleUneven, 0);
    // Landscape: the 95-unit margin is taken from y only; y runs along device x.
    EXPECT_FLOAT_EQ(snaps[2].gs.ctm[4], 2 * (200 - 95));
    // The default was restored before this origin was set, so neither the 45 degree turn nor the
    // scale of 3 is left in the result: 2 * 105 = 210 and 6499.
    EXPECT_FLOAT_EQ(snaps[2].gs.ctm[5], 6599 - 100);
}

struct JobErrorCase {
    const char *what;
    JobWriter job;
    uint16_t code;
    uint8_t kind;
    uint32_t position;  // operators read when the error came
};

TEST_F(GsJob, ErrorsEndTheJobWhereTheyCame) {
    std::vector<JobErrorCase> cases;
    const uint32_t atPage = 4;  // BeginSession, OpenDataSource, BeginPage, then the operator
    {
        JobWriter w = PageStart();
        // The first push is operator 4 and the 31st is operator 34, or atPage + 30. Thirty levels
        // are accepted and the next one ends the job.
        for (int i = 0; i < 31; i++) w.op(xltest::OP_PUSH_GS);
        cases.push_back({"31 PushGS", w, ERR_MAX_GS_LEVEL_EXCEEDED, SUBSYS_GSMGR, atPage + 30});
    }
    {
        JobWriter w = PageStart();
        w.r32(360.5f).attr(ATTR_CHAR_ANGLE).op(xltest::OP_SET_CHAR_ANGLE);
        cases.push_back({"CharAngle 360.5", w, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_TEXT, atPage});
    }
    {
        JobWriter w = PageStart();
        // Five would do as an angle; it is the ubyte type that is refused, and the error's kind is
        // the kernel, not text as for the bad value above.
        w.ub(5).attr(ATTR_CHAR_ANGLE).op(xltest::OP_SET_CHAR_ANGLE);
        cases.push_back({"ubyte CharAngle", w, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL, atPage});
    }
    {
        JobWriter w = PageStart();
        // One more than the 256 elements that a dash may have.
        w.u16Array(std::vector<uint16_t>(257, 1)).attr(ATTR_LINE_DASH_STYLE).op(xltest::OP_SET_LINE_DASH);
        cases.push_back({"257 dash elements", w, ERR_ILLEGAL_ARRAY_SIZE, SUBSYS_STATE, atPage});
    }
    {
        JobWriter w = PageStart();
        // A 4 by 4 matrix needs 16 bytes, its rows being a multiple of four already; 15 is one
        // short.
        w.ub(0).attr(ATTR_DITHER_MATRIX_DATA_TYPE).u16xy(4, 4).attr(ATTR_DITHER_MATRIX_SIZE)
            .ub(2).attr(ATTR_DITHER_MATRIX_DEPTH).op(xltest::OP_SET_HALFTONE_METHOD)
            .data(std::vector<uint8_t>(15, 1));
        cases.push_back({"short matrix", w, ERR_MISSING_DATA, SUBSYS_IMAGE, atPage});
    }
    {
        JobWriter w;
        // Without OpenDataSource the halftone operator is the third, hence position 3. The 16
        // bytes are complete, so the closed source is the sole fault.
        w.beginSession().beginPage()
            .ub(0).attr(ATTR_DITHER_MATRIX_DATA_TYPE).u16xy(4, 4).attr(ATTR_DITHER_MATRIX_SIZE)
            .ub(2).attr(ATTR_DITHER_MATRIX_DEPTH).op(xltest::OP_SET_HALFTONE_METHOD)
            .data(std::vector<uint8_t>(16, 1));
        cases.push_back({"matrix without a data source", w, ERR_DATA_SOURCE_NOT_OPENED, SUBSYS_IMAGE, 3});
    }
    {
        JobWriter w = PageStart();
        w.ubArray(std::vector<uint8_t>{1, 2}).attr(ATTR_RGB_COLOR).op(xltest::OP_SET_BRUSH_SOURCE);
        cases.push_back({"RGB of two", w, ERR_ILLEGAL_DATA_LENGTH, SUBSYS_KERNEL, atPage});
    }
    {
        JobWriter w = PageStart();
        w.r32(0.5f).attr(ATTR_GRAY_LEVEL).op(xltest::OP_SET_BRUSH_SOURCE);
        cases.push_back({"gray in the RGB default", w, ERR_COLOR_SPACE_MISMATCH, SUBSYS_STATE, atPage});
    }
    {
        JobWriter w = PageStart();
        // 450 is a multiple of 90, so it is the range that refuses it, not the direction.
        w.u16(450).attr(ATTR_PAGE_ANGLE).op(xltest::OP_SET_PAGE_ROTATION);
        cases.push_back({"PageAngle 450", w, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE, atPage});
    }
    {
        JobWriter w = PageStart();
        // 0x8000 is 32768, one above the largest signed 16-bit value.
        w.u16xy(0x8000, 1).attr(ATTR_PAGE_SCALE).op(xltest::OP_SET_PAGE_SCALE);
        cases.push_back({"PageScale 0x8000", w, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE, atPage});
    }
    {
        JobWriter w = PageStart();
        // Levels full of shared objects when the job fails: the teardown
        // releases them all.
        for (int i = 0; i < 5; i++) {
            // Each round writes five operators: push, color space, dash, halftone and brush. Five
            // rounds make 25, which puts SetFillMode at atPage + 25 = 29.
            w.op(xltest::OP_PUSH_GS)
                .ub(2).attr(ATTR_COLOR_SPACE).ub(2).attr(ATTR_PALETTE_DEPTH)
                .ubArray(std::vector<uint8_t>(30, static_cast<uint8_t>(i))).attr(ATTR_PALETTE_DATA)
                .op(xltest::OP_SET_COLOR_SPACE)
                .u16Array({1, 2}).attr(ATTR_LINE_DASH_STYLE).op(xltest::OP_SET_LINE_DASH)
                .ub(0).attr(ATTR_DITHER_MATRIX_DATA_TYPE).u16xy(4, 4).attr(ATTR_DITHER_MATRIX_SIZE)
                .ub(2).attr(ATTR_DITHER_MATRIX_DEPTH).op(xltest::OP_SET_HALFTONE_METHOD)
                .data(std::vector<uint8_t>(16, 9))
                .ubArray(std::vector<uint8_t>{9, 9, 9}).attr(ATTR_RGB_COLOR).op(xltest::OP_SET_BRUSH_SOURCE);
        }
        w.ub(9).attr(ATTR_FILL_MODE).op(xltest::OP_SET_FILL_MODE);
        cases.push_back({"FillMode 9 deep in the stack", w, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE, atPage + 25});
    }
    // The jobs share one process and its globals, so state left by one failed job would reach the
    // next.
    for (JobErrorCase &c : cases) {
        const xltest::JobRun run = Run(c.job);
        ASSERT_TRUE(run.hasError) << c.what;
        EXPECT_EQ(run.error.code, c.code) << c.what;
        EXPECT_EQ(run.error.kind, c.kind) << c.what;
        EXPECT_EQ(run.error.position, c.position) << c.what;
        // None of these jobs writes EndSession, so the document's end has to come from the error
        // path.
        EXPECT_EQ(run.count("ZEndDoc"), 1) << c.what << ": the session was closed";
        EXPECT_EQ(gsDepth, 0) << c.what;
    }
}

}  // namespace
