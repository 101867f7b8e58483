// PaintPath and Rectangle: attributes, the guards, and the path they leave.
#include <gtest/gtest.h>

#include <vector>

#include "gstate.h"
#include "job.h"
#include "kernel.h"
#include "path.h"
#include "vecint.h"
#include "support/jobwriter.h"
#include "support/vec_run.h"

using namespace xltest;

namespace {

// Runs operator streams against a freshly reset state with the page clip in place. Tests that need
// another clip, matrix or memory budget change the globals after this setup.
class PaintPath : public ::testing::Test {
protected:
    void SetUp() override {
        VecReset();
        graphicsState.rop3 = graphicsState.effectiveRop = 0xFC;
        // Attributes left in the list would be read as belonging to the first operator of the next
        // stream.
        attrCount = 0;
        // A fatal failure in SetUp keeps the test body from running, so no test paints without a
        // page clip.
        ASSERT_TRUE(clip_SetClipToPage());
    }
    void TearDown() override { vec_ResetPathState(); }
};

TEST_F(PaintPath, AttributesAreChecked) {
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        uint16_t code;
    };
    // Each stream has a single operator. The Rectangle with a point also lacks its box, yet the
    // illegal attribute is the error expected, so that check comes before the one for missing
    // attributes.
    const std::vector<Case> cases = {
        {"PaintPath with an attribute", JobWriter().ub(0).attr(ATTR_FILL_MODE).op(OP_PAINT_PATH).bytes(),
         ERR_ILLEGAL_ATTRIBUTE},
        {"Rectangle without its box", JobWriter().op(OP_RECTANGLE).bytes(), ERR_MISSING_ATTRIBUTE},
        {"Rectangle with another attribute", JobWriter().u16xy(1, 1).attr(ATTR_POINT).op(OP_RECTANGLE).bytes(),
         ERR_ILLEGAL_ATTRIBUTE},
        {"Rectangle with a real32 box", JobWriter().r32box(0, 0, 9, 9).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE).bytes(),
         ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE},
    };
    for (const Case &c : cases) {
        // Clearing first keeps the code of the previous case from passing for the result of this
        // one.
        xl_ClearError();
        EXPECT_FALSE(RunOperators(c.bytes)) << c.what;
        EXPECT_EQ(errorInfo.code, c.code) << c.what;
        EXPECT_EQ(errorInfo.kind, SUBSYS_KERNEL) << c.what;
    }
}

TEST_F(PaintPath, RectangleLeavesAMoveAtItsFirstCorner) {
    JobWriter w;
    w.u16xy(5, 5).attr(ATTR_POINT).op(OP_SET_CURSOR).u16xy(50, 5).attr(ATTR_END_POINT).op(OP_LINE_PATH);
    w.u16box(100, 100, 200, 150).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE);
    ASSERT_TRUE(RunOperators(w.bytes())) << errorInfo.code;
    // The open line from (5,5) to (50,5) must be gone: one move at the box's first corner is all
    // that remains.
    EXPECT_EQ(PathPoints(pathState.curPath), (std::vector<PointRow>{{PT_MOVE, 100, 100}}));
    EXPECT_EQ(clipKind, CLIP_KIND_BOX) << "the page clip is a box";
}

TEST_F(PaintPath, NothingToPaintSucceedsAndKeepsThePath) {
    JobWriter one;
    one.u16xy(5, 5).attr(ATTR_POINT).op(OP_SET_CURSOR).op(OP_PAINT_PATH);
    ASSERT_TRUE(RunOperators(one.bytes())) << "a path of one point";
    EXPECT_EQ(pathState.curPath.pointCount, 1u);

    vec_EmptyPath(&pathState.clipPath);
    JobWriter noClip;
    // The path still holds the single move from the stream before. Five points at the end, not
    // six, show that the rectangle took the place of that move.
    noClip.u16box(1, 1, 9, 9).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE_PATH).op(OP_PAINT_PATH);
    ASSERT_TRUE(RunOperators(noClip.bytes())) << "an empty clip";
    EXPECT_EQ(pathState.curPath.pointCount, 5u) << "PaintPath leaves the path (the move was replaced)";
}

TEST_F(PaintPath, FarPathsAreRangeClippedBeforeTheFill) {
    JobWriter w;
    w.s16xy(100, 100).attr(ATTR_POINT).op(OP_SET_CURSOR).s16xy(30000, 30000).attr(ATTR_END_POINT).op(OP_LINE_PATH)
        .s16xy(100, 30000).attr(ATTR_END_POINT).op(OP_LINE_PATH);
    // The stream was built in session units and the matrix applies only when it runs, so an x of
    // 30000 lands near 60000.
    graphicsState.ctm[0] = graphicsState.ctm[3] = 2.0f;  // pushes the far corners past 32767 pixels
    ASSERT_TRUE(RunOperators(w.bytes()));
    // Without this the test could pass on a path that never needed the range clip.
    ASSERT_GT(pathState.curPath.maxX, 32767.0f);
    ASSERT_TRUE(RunOperators(JobWriter().op(OP_PAINT_PATH).bytes()));
    EXPECT_LE(pathState.curPath.maxX, 13170.0f) << "rebuilt inside the guard square";

    // Refused memory in the rebuild fails the operator instead of painting a
    // partial path.
    ASSERT_TRUE(RunOperators(JobWriter().s16xy(15000, 10).attr(ATTR_END_POINT).op(OP_LINE_PATH).bytes()));
    // The line to x 15000 lands near 30000 under the same scale, so the path is outside the square
    // again and painting needs another rebuild, this time with no memory to build it.
    const int32_t budget = memBudget;
    memBudget = 0;
    EXPECT_FALSE(RunOperators(JobWriter().op(OP_PAINT_PATH).bytes()));
    memBudget = budget;
    EXPECT_EQ(errorInfo.code, ERR_INSUFFICIENT_MEMORY);
}

}  // namespace
