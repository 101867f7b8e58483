// The graphics-state operators reached through the byte loop: jobs written
// by the test job writer, run over bytes in memory, state and errors out.
// The page operators are stood in for by handlers that open and close a
// portrait Letter page the way BeginPage and EndPage reset this subsystem.
#include <gtest/gtest.h>

#include <cstring>

#include "gstate.h"
#include "job.h"
#include "kernel.h"
#include "support/jobwriter.h"

using xltest::JobWriter;

namespace {

uint16_t OkStartJob() { return 1; }
uint16_t OkStartDoc(FormatterOutputFn, const uint8_t *) { return 1; }
uint16_t OkEndDoc() { return 1; }

// What the test checks after the job: a copy of the state when EndPage
// came, before the page's resets.
struct AtEndPage {
    int seen = 0;
    GraphicsState gs;
    ColorState cs;
    DashState dash;
    std::vector<float> dashValues;
    std::vector<uint8_t> palette;
    int32_t depth;
};
AtEndPage atEnd;

int StandInBeginPage() {
    if (!sessionOpen || pageOpen) return xl_SetError(ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL);
    pageOrientation = curOrientation = 0;
    halftoneRotation = 0;
    pageWidthPx = 5100;
    pageHeightPx = 6600;
    const float m[6] = {1, 0, 0, 1, 0, 0};
    std::memcpy(graphicsState.ctm, m, sizeof m);
    std::memcpy(graphicsState.pageCtm, m, sizeof m);
    std::memcpy(graphicsState.textPageMatrix, m, sizeof m);
    pageOpen = 1;
    gs_ResetRop();
    gs_ResetPageAttributes();
    return 1;
}

void PageResets() {
    gs_PopAllGS();
    gs_ResetColorState();
    gs_ResetLineStyle();
}

int StandInEndPage() {
    atEnd.seen++;
    std::memcpy(&atEnd.gs, &graphicsState, sizeof atEnd.gs);
    std::memcpy(&atEnd.cs, &colorState, sizeof atEnd.cs);
    atEnd.dash = dashState;
    atEnd.dashValues.assign(dashState.values, dashState.values + dashState.count);
    atEnd.palette.assign(colorState.palette, colorState.palette + colorState.paletteSize);
    atEnd.depth = gsDepth;
    pageOpen = 0;
    PageResets();
    return 1;
}

class GsJob : public ::testing::Test {
protected:
    void SetUp() override {
        savedTable = opHandlerTable;
        savedApi = formatterApi;
        InitializeCriticalSection(&outputLock);
        opHandlerTable[0x43] = StandInBeginPage;
        opHandlerTable[0x44] = StandInEndPage;
        formatterApi = FormatterApi{};
        formatterApi.pZStartJob = OkStartJob;
        formatterApi.pZStartDoc = OkStartDoc;
        formatterApi.pZEndDoc = OkEndDoc;
        jobAborted = 0;
        mem_InitPool();
        ASSERT_TRUE(xl_InitArrayBlocks());
        xl_ClearError();
        xl_ClearAttrList();
        job_InitSessionState();
        nextOperator = nextOperatorAlt = 0;
        gs_InitColorState();
        gs_ResetLineStyle();
        atEnd = AtEndPage{};
    }
    void TearDown() override {
        pageOpen = 0;
        PageResets();  // what the page teardown does after a failure
        xl_FreeArrayBlocks();
        EXPECT_EQ(mem_LiveBlocks(), 0) << "every block of the job is given back";
        mem_ReleaseAll();
        callbackMode = 0;
        xl_ResetInputBuffer();
        opHandlerTable = savedTable;
        formatterApi = savedApi;
        DeleteCriticalSection(&outputLock);
    }
    void Run(const JobWriter &w) {
        data = w.bytes();
        callbackMode = 1;
        hostReadCallback = nullptr;
        xl_ResetInputBuffer();
        xl_PreloadInput(data.data(), static_cast<uint32_t>(data.size()));
        xl_InstallJobInput();
        xl_RunByteLoop();
    }
    std::vector<uint8_t> data;
    std::array<OperatorHandler, OP_TABLE_SIZE> savedTable;
    FormatterApi savedApi;
};

JobWriter PageStart() {
    JobWriter w;
    w.beginSession().openDataSource().op(xltest::OP_BEGIN_PAGE);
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
        .endPage().endSession();
    Run(w);
    ASSERT_EQ(errorInfo.code, 0) << "kind " << int(errorInfo.kind) << " at " << errorInfo.position;
    ASSERT_EQ(atEnd.seen, 1);
    EXPECT_EQ(atEnd.gs.charAngle, -45.5f);
    EXPECT_EQ(atEnd.gs.charScaleY, 3.0f);
    EXPECT_EQ(atEnd.gs.charTransformOrder[0], CHAR_XFORM_ANGLE);
    EXPECT_EQ(atEnd.gs.charTransformOrder[1], CHAR_XFORM_SCALE);
    EXPECT_EQ(atEnd.gs.penWidth, 7);
    EXPECT_EQ(atEnd.gs.lineCap, 1);
    EXPECT_EQ(atEnd.dashValues, (std::vector<float>{4, -2}));
    EXPECT_EQ(atEnd.dash.offset, 3.0f);
    EXPECT_EQ(atEnd.gs.effectiveRop, 0xEE);
    EXPECT_EQ(atEnd.palette, (std::vector<uint8_t>{76, 150, 28}));
    EXPECT_EQ(atEnd.cs.brushGray, 255);
    EXPECT_EQ(atEnd.gs.ctm[1], -1.0f);
    EXPECT_EQ(atEnd.gs.textQuarterTurns, 1);
}

TEST_F(GsJob, DownloadedMatrixFromTheJob) {
    std::vector<uint8_t> rows;
    for (int r = 0; r < 3; r++) rows.insert(rows.end(), {10, 20, 30, 40, 50, 0, 0, 0});
    JobWriter w = PageStart();
    w.ub(0).attr(ATTR_DITHER_MATRIX_DATA_TYPE).u16xy(5, 3).attr(ATTR_DITHER_MATRIX_SIZE)
        .ub(2).attr(ATTR_DITHER_MATRIX_DEPTH).s16xy(-1, -1).attr(ATTR_DITHER_ORIGIN)
        .op(xltest::OP_SET_HALFTONE_METHOD).data(rows)
        .ub(1).attr(ATTR_COLOR_SPACE).op(xltest::OP_SET_COLOR_SPACE)
        .r32(0.5f).attr(ATTR_GRAY_LEVEL).op(xltest::OP_SET_PEN_SOURCE)
        .endPage().endSession();
    Run(w);
    ASSERT_EQ(errorInfo.code, 0) << "kind " << int(errorInfo.kind) << " at " << errorInfo.position;
    ASSERT_EQ(atEnd.seen, 1);
    EXPECT_EQ(atEnd.cs.matrixNotOwned, 0);
    EXPECT_EQ(atEnd.cs.matrixDesc.width, 5u);
    EXPECT_EQ(atEnd.cs.matrixDesc.wordsPerRow, 5u);
    EXPECT_EQ(atEnd.cs.matrix.originX, 4);
    EXPECT_EQ(atEnd.cs.matrix.originY, 2);
    EXPECT_EQ(atEnd.cs.penGray, 127);
    EXPECT_EQ(atEnd.cs.penMatrixNotOwned, 0);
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
    {
        JobWriter w = PageStart();
        for (int i = 0; i < 31; i++) w.op(xltest::OP_PUSH_GS);
        cases.push_back({"31 PushGS", w, ERR_MAX_GS_LEVEL_EXCEEDED, SUBSYS_GSMGR, 3 + 31});
    }
    {
        JobWriter w = PageStart();
        w.r32(360.5f).attr(ATTR_CHAR_ANGLE).op(xltest::OP_SET_CHAR_ANGLE);
        cases.push_back({"CharAngle 360.5", w, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_TEXT, 4});
    }
    {
        JobWriter w = PageStart();
        w.ub(5).attr(ATTR_CHAR_ANGLE).op(xltest::OP_SET_CHAR_ANGLE);
        cases.push_back({"ubyte CharAngle", w, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL, 4});
    }
    {
        JobWriter w = PageStart();
        w.u16Array(std::vector<uint16_t>(257, 1)).attr(ATTR_LINE_DASH_STYLE).op(xltest::OP_SET_LINE_DASH);
        cases.push_back({"257 dash elements", w, ERR_ILLEGAL_ARRAY_SIZE, SUBSYS_STATE, 4});
    }
    {
        JobWriter w = PageStart();
        w.ub(0).attr(ATTR_DITHER_MATRIX_DATA_TYPE).u16xy(4, 4).attr(ATTR_DITHER_MATRIX_SIZE)
            .ub(2).attr(ATTR_DITHER_MATRIX_DEPTH).op(xltest::OP_SET_HALFTONE_METHOD)
            .data(std::vector<uint8_t>(15, 1));
        cases.push_back({"short matrix", w, ERR_MISSING_DATA, SUBSYS_IMAGE, 4});
    }
    {
        JobWriter w;
        w.beginSession().op(xltest::OP_BEGIN_PAGE)
            .ub(0).attr(ATTR_DITHER_MATRIX_DATA_TYPE).u16xy(4, 4).attr(ATTR_DITHER_MATRIX_SIZE)
            .ub(2).attr(ATTR_DITHER_MATRIX_DEPTH).op(xltest::OP_SET_HALFTONE_METHOD)
            .data(std::vector<uint8_t>(16, 1));
        cases.push_back({"matrix without a data source", w, ERR_DATA_SOURCE_NOT_OPENED, SUBSYS_IMAGE, 3});
    }
    {
        JobWriter w = PageStart();
        w.ubArray(std::vector<uint8_t>{1, 2}).attr(ATTR_RGB_COLOR).op(xltest::OP_SET_BRUSH_SOURCE);
        cases.push_back({"RGB of two", w, ERR_ILLEGAL_DATA_LENGTH, SUBSYS_KERNEL, 4});
    }
    {
        JobWriter w = PageStart();
        w.r32(0.5f).attr(ATTR_GRAY_LEVEL).op(xltest::OP_SET_BRUSH_SOURCE);
        cases.push_back({"gray in the RGB default", w, ERR_COLOR_SPACE_MISMATCH, SUBSYS_STATE, 4});
    }
    {
        JobWriter w = PageStart();
        w.u16(450).attr(ATTR_PAGE_ANGLE).op(xltest::OP_SET_PAGE_ROTATION);
        cases.push_back({"PageAngle 450", w, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE, 4});
    }
    for (JobErrorCase &c : cases) {
        TearDown();
        SetUp();
        Run(c.job);
        EXPECT_EQ(errorInfo.code, c.code) << c.what;
        EXPECT_EQ(errorInfo.kind, c.kind) << c.what;
        EXPECT_EQ(errorInfo.position, c.position) << c.what;
        EXPECT_EQ(sessionOpen, 0) << c.what << ": the session was closed";
        EXPECT_EQ(gsDepth, 0) << c.what << ": EndSession popped every level";
    }
}

// Levels left on the stack by a page are popped by its EndPage.
TEST_F(GsJob, EndPagePopsWhatThePageLeft) {
    JobWriter w = PageStart();
    for (int i = 0; i < 10; i++) {
        w.op(xltest::OP_PUSH_GS)
            .u16Array(std::vector<uint16_t>(30, static_cast<uint16_t>(i + 1))).attr(ATTR_LINE_DASH_STYLE)
            .op(xltest::OP_SET_LINE_DASH)
            .ub(2).attr(ATTR_COLOR_SPACE).ub(2).attr(ATTR_PALETTE_DEPTH)
            .ubArray(std::vector<uint8_t>(90, static_cast<uint8_t>(i))).attr(ATTR_PALETTE_DATA)
            .op(xltest::OP_SET_COLOR_SPACE);
    }
    w.op(xltest::OP_POP_GS).endPage().endSession();
    Run(w);
    ASSERT_EQ(errorInfo.code, 0);
    EXPECT_EQ(atEnd.depth, 9);
    EXPECT_EQ(atEnd.dashValues, std::vector<float>(30, 9.0f));
    EXPECT_EQ(gsDepth, 0);
}

}  // namespace
