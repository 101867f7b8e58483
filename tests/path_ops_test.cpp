// The path operators: path contents after operator sequences, embedded point
// data in both byte orders, and the errors of attributes and data blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gstate.h"
#include "job.h"
#include "kernel.h"
#include "kernint.h"
#include "path.h"
#include "support/jobwriter.h"
#include "support/vec_run.h"

using namespace xltest;

namespace {

// Points of a PointType as block bytes: low byte first unless told.
std::vector<uint8_t> Points(int type, std::initializer_list<int> values, bool lowFirst = true) {
    std::vector<uint8_t> out;
    for (int v : values) {
        // Types 0 and 1 carry one byte per coordinate and types 2 and 3 carry two. The cast keeps
        // the low eight bits, so -5 is stored as 251 and it is the point type in the job that
        // tells the reader to see a sign.
        if (type < 2) {
            out.push_back(static_cast<uint8_t>(v));
        } else {
            // Conversion to uint16_t is modulo 65536, which gives negative values their
            // two's-complement bytes: -300 becomes 65236 or 0xFED4, written as D4 FE low byte
            // first and FE D4 high byte first.
            const uint16_t u = static_cast<uint16_t>(v);
            out.push_back(static_cast<uint8_t>(lowFirst ? u : u >> 8));
            out.push_back(static_cast<uint8_t>(lowFirst ? u >> 8 : u));
        }
    }
    return out;
}

// A value precedes the attribute that names it, and the operator that consumes both comes last, so
// the calls must stay in this order. Coordinates are cut to 16 signed bits, so callers pass values
// within -32768 to 32767.
JobWriter &Cursor(JobWriter &w, int x, int y) { return w.s16xy(static_cast<int16_t>(x), static_cast<int16_t>(y)).attr(ATTR_POINT).op(OP_SET_CURSOR); }
// One point given as an attribute, so no data block follows the operator. List covers the form
// where the points are embedded.
JobWriter &Line(JobWriter &w, int x, int y) { return w.s16xy(static_cast<int16_t>(x), static_cast<int16_t>(y)).attr(ATTR_END_POINT).op(OP_LINE_PATH); }
// The count is in points and is deliberately not derived from the data, so that a test can make
// the two disagree: 3 points of type 2 need 12 bytes, and the error cases pass 13 and 11. The
// block has to follow its operator directly.
JobWriter &List(JobWriter &w, uint8_t op, int count, int type, const std::vector<uint8_t> &data) {
    return w.u16(static_cast<uint16_t>(count)).attr(ATTR_NUMBER_OF_POINTS).ub(static_cast<uint8_t>(type))
        .attr(ATTR_POINT_TYPE).op(op).data(data);
}

// Gives each test a reset state and an empty path at its end. Tests that loop over a table repeat
// the same pair of resets around each case, so no case starts from the points of the one before.
class PathOps : public ::testing::Test {
protected:
    void SetUp() override { VecReset(); }
    // Runs even when a failed ASSERT leaves a test in the middle of its loop, before the loop's
    // own reset. After a normal loop it meets a path that is already empty.
    void TearDown() override { vec_ResetPathState(); }
};

// One operator sequence and the whole path it must leave. The comparison covers every row in
// order, so a surplus or missing point fails as surely as a wrong coordinate.
struct SequenceCase {
    const char *what;
    std::function<void(JobWriter &)> build;
    // Rows are type, x, y. A PT_CLOSE row carries the coordinates of its subpath's start, not
    // those of the last line.
    std::vector<PointRow> expected;
};

TEST_F(PathOps, SequencesBuildThesePaths) {
    // Two rows need arithmetic: 30000 + 10000 = 40000 does not fit a signed 16-bit cursor and
    // comes out as 40000 - 65536 = -25536, whereas an absolute uint16 point keeps 65535. The
    // rectangle goes down its left side first, from (10, 20) to (10, 40), then across.
    const std::vector<SequenceCase> cases = {
        {"SetCursor twice, then LinePath",
         [](JobWriter &w) { Cursor(w, 5, 5); Cursor(w, 10, 20); Line(w, 30, 40); },
         {{PT_MOVE, 10, 20}, {PT_LINE, 30, 40}}},
        {"CloseSubPath on an empty path, and twice in a row",
         [](JobWriter &w) {
             // With no point in the path a close adds nothing and is no error, so the expected
             // rows begin with the move.
             w.op(OP_CLOSE_SUB_PATH);
             Cursor(w, 1, 2); Line(w, 9, 2); Line(w, 9, 8);
             // The second close finds the subpath closed already and adds no row: one PT_CLOSE at
             // (1, 2) is expected, not two.
             w.op(OP_CLOSE_SUB_PATH).op(OP_CLOSE_SUB_PATH);
         },
         {{PT_MOVE, 1, 2}, {PT_LINE, 9, 2}, {PT_LINE, 9, 8}, {PT_CLOSE, 1, 2}}},
        {"LinePath after CloseSubPath reopens at the subpath's start",
         [](JobWriter &w) { Cursor(w, 1, 2); Line(w, 9, 2); w.op(OP_CLOSE_SUB_PATH); Line(w, 5, 7); },
         {{PT_MOVE, 1, 2}, {PT_LINE, 9, 2}, {PT_CLOSE, 1, 2}, {PT_MOVE, 1, 2}, {PT_LINE, 5, 7}}},
        {"LineRelPath right after SetCursor adds to the user cursor",
         [](JobWriter &w) { Cursor(w, 100, 100); List(w, OP_LINE_REL_PATH, 2, 1, Points(1, {10, 0, 0, 10})); },
         {{PT_MOVE, 100, 100}, {PT_LINE, 110, 100}, {PT_LINE, 110, 110}}},
        {"LineRelPath after an absolute LinePath adds to the last point",
         [](JobWriter &w) {
             Cursor(w, 100, 100); Line(w, 200, 100);
             // Each offset counts from the point before it, not from the list's start: (200, 100)
             // plus (10, 0) is (210, 100), and that plus (-5, 10) is (205, 110).
             List(w, OP_LINE_REL_PATH, 2, 1, Points(1, {10, 0, -5, 10}));
         },
         {{PT_MOVE, 100, 100}, {PT_LINE, 200, 100}, {PT_LINE, 210, 100}, {PT_LINE, 205, 110}}},
        {"LineRelPath in user space wraps the cursor to 16 bits",
         [](JobWriter &w) { Cursor(w, 30000, 0); w.s16xy(10000, 0).attr(ATTR_END_POINT).op(OP_LINE_REL_PATH); },
         {{PT_MOVE, 30000, 0}, {PT_LINE, 40000 - 65536, 0}}},
        {"LinePath with three uint16 points",
         [](JobWriter &w) { Cursor(w, 0, 0); List(w, OP_LINE_PATH, 3, 2, Points(2, {1, 2, 300, 4, 65535, 6})); },
         {{PT_MOVE, 0, 0}, {PT_LINE, 1, 2}, {PT_LINE, 300, 4}, {PT_LINE, 65535, 6}}},
        {"LinePath with signed points",
         [](JobWriter &w) {
             // The three lists differ in how their bytes are read. Type 1 gives signed bytes, type
             // 3 signed 16-bit values and type 0 unsigned bytes, where 200 and 250 would turn into
             // -56 and -6 if they were taken as signed.
             Cursor(w, 0, 0);
             List(w, OP_LINE_PATH, 1, 1, Points(1, {-3, 4}));
             List(w, OP_LINE_PATH, 1, 3, Points(3, {-300, 400}));
             List(w, OP_LINE_PATH, 1, 0, Points(0, {200, 250}));
         },
         {{PT_MOVE, 0, 0}, {PT_LINE, -3, 4}, {PT_LINE, -300, 400}, {PT_LINE, 200, 250}}},
        {"BezierPath from attributes",
         [](JobWriter &w) {
             Cursor(w, 0, 0);
             // The two control points and the end point together make one curve, stored as three
             // PT_CURVE rows in this order. The start of the curve is not stored again; it is the
             // point already in the path.
             w.u16xy(10, 0).attr(ATTR_CONTROL_POINT1).u16xy(20, 10).attr(ATTR_CONTROL_POINT2)
                 .u16xy(20, 20).attr(ATTR_END_POINT).op(OP_BEZIER_PATH);
         },
         {{PT_MOVE, 0, 0}, {PT_CURVE, 10, 0}, {PT_CURVE, 20, 10}, {PT_CURVE, 20, 20}}},
        {"BezierRelPath adds all three points to the curve's start, curve after curve",
         [](JobWriter &w) {
             Cursor(w, 100, 100);
             // Unlike the relative lines, the three offsets of a curve share one base. The first
             // curve counts from (100, 100) and ends at (120, 120); the second counts from there,
             // so its last offset (3, -3) gives (123, 117).
             List(w, OP_BEZIER_REL_PATH, 6, 1, Points(1, {10, 0, 10, 10, 20, 20, 1, 1, 2, 2, 3, -3}));
         },
         {{PT_MOVE, 100, 100}, {PT_CURVE, 110, 100}, {PT_CURVE, 110, 110}, {PT_CURVE, 120, 120},
          {PT_CURVE, 121, 121}, {PT_CURVE, 122, 122}, {PT_CURVE, 123, 117}}},
        {"BezierPath after a close reopens first",
         [](JobWriter &w) {
             // The close leaves no open subpath, so the curve has to be preceded by a new PT_MOVE
             // at the old start (7, 8), just as a line would be.
             Cursor(w, 7, 8); Line(w, 9, 9); w.op(OP_CLOSE_SUB_PATH);
             List(w, OP_BEZIER_PATH, 3, 0, Points(0, {1, 2, 3, 4, 5, 6}));
         },
         {{PT_MOVE, 7, 8}, {PT_LINE, 9, 9}, {PT_CLOSE, 7, 8}, {PT_MOVE, 7, 8}, {PT_CURVE, 1, 2},
          {PT_CURVE, 3, 4}, {PT_CURVE, 5, 6}}},
        {"SetCursorRel moves by a device offset",
         [](JobWriter &w) { Cursor(w, 50, 60); w.s16xy(-5, 7).attr(ATTR_POINT).op(OP_SET_CURSOR_REL); Line(w, 0, 0); },
         {{PT_MOVE, 45, 67}, {PT_LINE, 0, 0}}},
        {"RectanglePath needs no current point",
         [](JobWriter &w) { w.u16box(10, 20, 30, 40).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE_PATH); },
         {{PT_MOVE, 10, 20}, {PT_LINE, 10, 40}, {PT_LINE, 30, 40}, {PT_LINE, 30, 20}, {PT_CLOSE, 10, 20}}},
        {"NewPath empties the path",
         [](JobWriter &w) { Cursor(w, 1, 1); Line(w, 2, 2); w.op(OP_NEW_PATH); Cursor(w, 3, 3); },
         {{PT_MOVE, 3, 3}}},
    };
    for (const SequenceCase &c : cases) {
        VecReset();
        JobWriter w;
        c.build(w);
        // A fatal check, because after a failed run the path would hold just a part of the
        // sequence and the comparison below would only add noise.
        ASSERT_TRUE(RunOperators(w.bytes())) << c.what << ": error " << errorInfo.code;
        const std::vector<PointRow> got = PathPoints(pathState.curPath);
        EXPECT_EQ(got, c.expected) << c.what << ": got " << Describe(got);
        vec_ResetPathState();
    }
}

// Runs one job with its blocks in each byte order and expects the same path both times. The cursor
// and the attributes are written by identical calls in both passes; what changes is the flag and
// the bytes inside the 16-bit blocks.
TEST_F(PathOps, HighByteFirstSourcesSwapSixteenBitValues) {
    for (const bool lowFirst : {true, false}) {
        VecReset();
        // Set after VecReset, so that nothing the reset does can undo the choice of this pass.
        dataLowByteFirst = lowFirst ? 1 : 0;
        JobWriter w;
        Cursor(w, 0, 0);
        // The values are chosen so that a missed swap shows: 513 is 0x0201 and would read as
        // 0x0102 = 258, and -2 is 0xFFFE and would read as 0xFEFF = -257.
        List(w, OP_LINE_PATH, 2, 3, Points(3, {-2, 513, 1000, -1000}, lowFirst));
        // The unsigned path through the curve reader needs its own values: 772 is 0x0304 and would
        // become 0x0403 = 1027, while a plain 1 would become 256.
        List(w, OP_BEZIER_PATH, 3, 2, Points(2, {258, 1, 2, 3, 4, 772}, lowFirst));
        List(w, OP_LINE_PATH, 1, 1, Points(1, {-1, 2}));  // bytes have no order
        ASSERT_TRUE(RunOperators(w.bytes()));
        EXPECT_EQ(PathPoints(pathState.curPath),
                  (std::vector<PointRow>{{PT_MOVE, 0, 0}, {PT_LINE, -2, 513}, {PT_LINE, 1000, -1000},
                                         {PT_CURVE, 258, 1}, {PT_CURVE, 2, 3}, {PT_CURVE, 4, 772},
                                         {PT_LINE, -1, 2}}))
            << (lowFirst ? "low byte first" : "high byte first");
        vec_ResetPathState();
    }
}

TEST_F(PathOps, BlocksOfEveryLengthAreReadWhole) {
    // 16384 uint16 points need a block of 65536 bytes (past the fixed
    // buffer); 65 curves of bytes are read in pieces of 384 and 6 bytes.
    std::vector<uint8_t> big;
    // x is the index and y twice that, so a lost, repeated or shifted point changes the rows
    // checked later. The largest y is 2 * 16383 = 32766, within 16 bits.
    for (int i = 0; i < 16384; i++) {
        const uint16_t x = static_cast<uint16_t>(i), y = static_cast<uint16_t>(2 * i);
        big.insert(big.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(y),
                               static_cast<uint8_t>(y >> 8)});
    }
    std::vector<uint8_t> curves;
    // 195 points are 65 curves of 6 bytes, 390 bytes in all, so the first piece of 384 holds 64
    // whole curves and the second holds one. The highest value is 195, which still fits a byte.
    for (int i = 0; i < 195; i++) curves.insert(curves.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i + 1)});
    JobWriter w;
    Cursor(w, 0, 0);
    // The count 16384 fits its 16-bit attribute, but the length of the block, 65536, is one more
    // than 16 bits can hold.
    List(w, OP_LINE_PATH, 16384, 2, big);
    List(w, OP_BEZIER_PATH, 195, 0, curves);
    // An ordinary operator after the two blocks shows that each was consumed to its exact end. A
    // reader one byte out would take block data for operators here.
    Line(w, 1, 1);
    const int64_t before = mem_LiveBlocks();
    ASSERT_TRUE(RunOperators(w.bytes())) << errorInfo.code;
    const std::vector<PointRow> got = PathPoints(pathState.curPath);
    // One move, 16384 lines, 195 curve points and the last line make 16581. The check is fatal
    // because the indexes below rely on that size.
    ASSERT_EQ(got.size(), 1u + 16384 + 195 + 1);
    // The move sits at index 0, so line number i is at index i + 1 and the last one, i = 16383, is
    // at 16384. The curve points start right behind it.
    EXPECT_EQ(got[16384], (PointRow{PT_LINE, 16383, 32766}));
    EXPECT_EQ(got[16385], (PointRow{PT_CURVE, 0, 1}));
    EXPECT_EQ(got[16385 + 194], (PointRow{PT_CURVE, 194, 195}));
    EXPECT_EQ(got.back(), (PointRow{PT_LINE, 1, 1})) << "the stream stays in step after the blocks";
    // The count cannot be expected to return to its start here, since the path still owns the
    // chunks of its 16581 points until TearDown. Hence a margin instead of equality.
    EXPECT_LE(mem_LiveBlocks(), before + 60) << "the large point buffer was given back";
}

// One faulty job and everything it must leave behind: the error, the subsystem that reports it and
// the number of points in the path.
struct ErrorCase {
    const char *what;
    std::function<void(JobWriter &)> build;
    uint16_t code;
    // Needed beside the code because one code can come from several places. ERR_MISSING_DATA is
    // reported by SUBSYS_KERNEL for a LinePath without its data tag, by SUBSYS_GE for a BezierPath
    // without it and by SUBSYS_VECTOR for a short block.
    uint8_t kind;
    size_t pointsLeft;  // curPath's points after the failure
};

TEST_F(PathOps, BadAttributesAndBlocksGiveTheirErrors) {
    // Puts a cursor at (0, 0) ahead of the faulty operator, which is why these cases expect 1
    // point left. The inner lambda takes f by copy, as the parameter is gone by the time the table
    // is run.
    auto withCursor = [](std::function<void(JobWriter &)> f) {
        return [f](JobWriter &w) { Cursor(w, 0, 0); f(w); };
    };
    // Each row isolates one fault where it can. NumberOfPoints 4 comes with the 8 bytes that 4
    // byte points need, so the only thing wrong is that curves take points in threes. The
    // BezierPath without a cursor has bad attributes as well, to show that the missing cursor is
    // reported first.
    const std::vector<ErrorCase> cases = {
        {"NewPath with an attribute", [](JobWriter &w) { w.ub(1).attr(ATTR_POINT).op(OP_NEW_PATH); },
         ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL, 0},
        {"SetCursor without its point", [](JobWriter &w) { w.op(OP_SET_CURSOR); }, ERR_MISSING_ATTRIBUTE,
         SUBSYS_KERNEL, 0},
        {"SetCursor with a real32 point", [](JobWriter &w) { w.r32xy(1, 2).attr(ATTR_POINT).op(OP_SET_CURSOR); },
         ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL, 0},
        {"SetCursor with another attribute", [](JobWriter &w) { w.u16xy(1, 2).attr(ATTR_END_POINT).op(OP_SET_CURSOR); },
         ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL, 0},
        {"SetCursorRel without a current point", [](JobWriter &w) { w.u16xy(1, 2).attr(ATTR_POINT).op(OP_SET_CURSOR_REL); },
         ERR_CURRENT_CURSOR_UNDEFINED, SUBSYS_GE, 0},
        {"LinePath without a current point", [](JobWriter &w) { Line(w, 1, 1); }, ERR_CURRENT_CURSOR_UNDEFINED,
         SUBSYS_GE, 0},
        {"LinePath without attributes", withCursor([](JobWriter &w) { w.op(OP_LINE_PATH); }),
         ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL, 1},
        {"LinePath with EndPoint and NumberOfPoints",
         withCursor([](JobWriter &w) { w.u16xy(1, 1).attr(ATTR_END_POINT).ub(1).attr(ATTR_NUMBER_OF_POINTS).op(OP_LINE_PATH); }),
         ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL, 1},
        {"LinePath with PointType and EndPoint",
         withCursor([](JobWriter &w) { w.ub(1).attr(ATTR_POINT_TYPE).u16xy(1, 1).attr(ATTR_END_POINT).op(OP_LINE_PATH); }),
         ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL, 1},
        {"LinePath with PointType 4",
         withCursor([](JobWriter &w) { w.ub(1).attr(ATTR_NUMBER_OF_POINTS).ub(4).attr(ATTR_POINT_TYPE).op(OP_LINE_PATH); }),
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_VECTOR, 1},
        {"LinePath with NumberOfPoints alone",
         withCursor([](JobWriter &w) { w.ub(1).attr(ATTR_NUMBER_OF_POINTS).op(OP_LINE_PATH); }),
         ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL, 1},
        {"LinePath block a byte long", withCursor([](JobWriter &w) { List(w, OP_LINE_PATH, 3, 2, std::vector<uint8_t>(13)); }),
         ERR_EXTRA_DATA, SUBSYS_VECTOR, 1},
        {"LinePath block a byte short", withCursor([](JobWriter &w) { List(w, OP_LINE_PATH, 3, 2, std::vector<uint8_t>(11)); }),
         ERR_MISSING_DATA, SUBSYS_VECTOR, 1},
        {"LinePath data without its tag",
         withCursor([](JobWriter &w) { w.ub(1).attr(ATTR_NUMBER_OF_POINTS).ub(0).attr(ATTR_POINT_TYPE).op(OP_LINE_PATH).ub(2); }),
         ERR_MISSING_DATA, SUBSYS_KERNEL, 1},
        {"BezierPath data without its tag",
         withCursor([](JobWriter &w) { w.ub(3).attr(ATTR_NUMBER_OF_POINTS).ub(0).attr(ATTR_POINT_TYPE).op(OP_BEZIER_PATH).ub(2); }),
         ERR_MISSING_DATA, SUBSYS_GE, 1},
        {"BezierPath with NumberOfPoints 4",
         withCursor([](JobWriter &w) { List(w, OP_BEZIER_PATH, 4, 0, std::vector<uint8_t>(8)); }),
         ERR_ILLEGAL_DATA_LENGTH, SUBSYS_VECTOR, 1},
        {"BezierPath block too long", withCursor([](JobWriter &w) { List(w, OP_BEZIER_PATH, 3, 0, std::vector<uint8_t>(7)); }),
         ERR_EXTRA_DATA, SUBSYS_VECTOR, 1},
        {"BezierPath without a current point, whatever its attributes",
         [](JobWriter &w) { w.ub(4).attr(ATTR_NUMBER_OF_POINTS).op(OP_BEZIER_PATH); }, ERR_CURRENT_CURSOR_UNDEFINED,
         SUBSYS_GE, 0},
        {"BezierPath with only a control point", withCursor([](JobWriter &w) { w.u16xy(1, 1).attr(ATTR_CONTROL_POINT1).op(OP_BEZIER_PATH); }),
         ERR_MISSING_DATA, SUBSYS_KERNEL, 1},
        {"BezierPath with both forms",
         withCursor([](JobWriter &w) {
             // The three points already make a complete curve, so adding NumberOfPoints leaves two
             // contradictory forms. The refusal comes from the attributes, and the job therefore
             // carries no block.
             w.u16xy(1, 1).attr(ATTR_CONTROL_POINT1).u16xy(1, 1).attr(ATTR_CONTROL_POINT2).u16xy(1, 1)
                 .attr(ATTR_END_POINT).ub(3).attr(ATTR_NUMBER_OF_POINTS).op(OP_BEZIER_PATH);
         }),
         ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL, 1},
        {"RectanglePath without its box", [](JobWriter &w) { w.op(OP_RECTANGLE_PATH); }, ERR_MISSING_ATTRIBUTE,
         SUBSYS_KERNEL, 0},
        {"RectanglePath with a real32 box", [](JobWriter &w) { w.r32box(0, 0, 1, 1).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE_PATH); },
         ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL, 0},
        {"a good point before a bad block stays",
         withCursor([](JobWriter &w) { Line(w, 5, 5); List(w, OP_LINE_PATH, 2, 0, std::vector<uint8_t>(3)); }),
         ERR_MISSING_DATA, SUBSYS_VECTOR, 2},
    };
    for (const ErrorCase &c : cases) {
        VecReset();
        JobWriter w;
        c.build(w);
        // These checks are not fatal, so one wrong case still lets the rest of the table run.
        EXPECT_EQ(RunOperators(w.bytes()), 0) << c.what;
        EXPECT_EQ(errorInfo.code, c.code) << c.what;
        EXPECT_EQ(errorInfo.kind, c.kind) << c.what;
        // A rejected block adds none of its points. In the last case 2 byte points need 4 bytes
        // and get 3; the first point is complete, yet the path keeps just the move and the line to
        // (5, 5).
        EXPECT_EQ(pathState.curPath.pointCount, c.pointsLeft) << c.what;
        vec_ResetPathState();
    }
}

// Pins the order of two checks, source open and block length, by giving the operators blocks that
// fail one or both of them.
TEST_F(PathOps, DataSourceIsCheckedWhereEachOperatorReadsIt) {
    struct Case {
        const char *what;
        uint8_t op;
        int count;
        // The size of the block. The points are of type 0, so the right size is twice the count.
        size_t bytes;
        uint16_t code;
    };
    // LinePath with 1 point needs 2 bytes: with 2 the closed source is reported, with 3 the length
    // wins. BezierPath with 3 points needs 6 and gets 7, yet reports the source, so its check must
    // come earlier.
    const Case cases[] = {
        {"LinePath checks after the length", OP_LINE_PATH, 1, 2, ERR_DATA_SOURCE_NOT_OPENED},
        {"LinePath reports a wrong length first", OP_LINE_PATH, 1, 3, ERR_EXTRA_DATA},
        {"BezierPath checks before the length", OP_BEZIER_PATH, 3, 7, ERR_DATA_SOURCE_NOT_OPENED},
        {"BezierRelPath does not check", OP_BEZIER_REL_PATH, 3, 6, ERR_NONE},
    };
    for (const Case &c : cases) {
        VecReset();
        dataSourceOpen = 0;
        JobWriter w;
        Cursor(w, 0, 0);
        List(w, c.op, c.count, 0, std::vector<uint8_t>(c.bytes, 1));
        // The result is not tested, because the BezierRelPath case is meant to succeed. The error
        // code tells both outcomes apart.
        RunOperators(w.bytes());
        EXPECT_EQ(errorInfo.code, c.code) << c.what;
        if (c.code == ERR_DATA_SOURCE_NOT_OPENED) {
            EXPECT_EQ(errorInfo.kind, SUBSYS_VECTOR) << c.what;
        }
        vec_ResetPathState();
    }
}

TEST_F(PathOps, RectangleFlagFollowsTheShapeOfThePath) {
    struct Case {
        const char *what;
        // The first four matrix entries, which hold scale and rotation; the offsets keep the
        // values VecReset leaves.
        float ctm[4];
        bool triangleFirst;
        bool lineAfter;
        bool rectangle;
    };
    // The sine and cosine of 45 degrees are both the square root of one half, about 0.7071, so the
    // matrix turns without scaling.
    const float c45 = std::sqrt(0.5f);
    const Case cases[] = {
        {"unrotated, on an empty path", {1, 0, 0, 1}, false, false, true},
        {"a quarter turn keeps the axes", {0, 1, -1, 0}, false, false, true},
        {"rotated by 45 degrees", {c45, c45, -c45, c45}, false, false, false},
        {"after a triangle", {1, 0, 0, 1}, true, false, false},
        {"a line after the rectangle clears the flag", {1, 0, 0, 1}, false, true, false},
    };
    for (const Case &c : cases) {
        VecReset();
        for (int i = 0; i < 4; i++) graphicsState.ctm[i] = c.ctm[i];
        JobWriter w;
        // Puts three points in front of the rectangle. The flag describes the path as a whole, so
        // a rectangle that is not alone must not set it.
        if (c.triangleFirst) {
            Cursor(w, 0, 0); Line(w, 10, 0); Line(w, 5, 5);
        }
        w.u16box(100, 100, 200, 150).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE_PATH);
        // The rectangle ended with a close, so this line first reopens the subpath: a move and a
        // line join the five points, and a flag left standing would describe a shape that is gone.
        if (c.lineAfter) Line(w, 20000, 100);
        ASSERT_TRUE(RunOperators(w.bytes())) << c.what;
        EXPECT_EQ((pathState.curPath.flags & PF_RECTANGLE) != 0, c.rectangle) << c.what;
        vec_ResetPathState();
    }
}

// Shows that with resolutionCode 2 the coordinate -32767 is stored as -32767 / 2 = -16383.5, for a
// cursor and for a line. The 5 beside it stays 5, so it is that one value which is halved and not
// the whole scale.
TEST_F(PathOps, HighResolutionHalvesTheLowestCoordinate) {
    DeviceSettings high{};
    high.resolutionCode = 2;
    DeviceSettings *saved = deviceSettings;
    deviceSettings = &high;
    JobWriter w;
    w.s16xy(-32767, 5).attr(ATTR_POINT).op(OP_SET_CURSOR);
    w.s16xy(-32767, -32767).attr(ATTR_END_POINT).op(OP_LINE_PATH);
    const int ok = RunOperators(w.bytes());
    // Restored before the assertion, which returns from the test when it fails. The global would
    // otherwise keep pointing at a local object that no longer exists.
    deviceSettings = saved;
    ASSERT_TRUE(ok);
    EXPECT_EQ(PathPoints(pathState.curPath),
              (std::vector<PointRow>{{PT_MOVE, -16383.5f, 5}, {PT_LINE, -16383.5f, -16383.5f}}));
}

}  // namespace
