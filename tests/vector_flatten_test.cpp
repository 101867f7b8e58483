// Curve flattening: the straight pieces of a cubic in 16.16.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel.h"
#include "path.h"
#include "vecint.h"
#include "support/vec_run.h"

using namespace xltest;

namespace {

// One straight piece of a flattened curve, in 16.16. Collect fills it from the two ends of the
// step that the flattener has just taken, so neighbouring pieces share an end point.
struct Piece {
    Fixed x0, y0, x1, y1;
};
// Kept at file level because the callback takes no argument and has no other place to put its
// pieces. Flatten clears it first, so a result never holds pieces of an earlier curve.
std::vector<Piece> pieces;
void Collect() {
    pieces.push_back(Piece{walkPoints.prevX, walkPoints.prevY, walkPoints.curX, walkPoints.curY});
}

// The fraction is cut toward zero. F(5) is 327680, and F(32000) is 2097152000, still below the
// 2147483648 at which a signed 32-bit value ends.
constexpr Fixed F(double v) { return static_cast<Fixed>(v * 65536.0); }

std::vector<Piece> Flatten(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3) {
    pieces.clear();
    curveRegs = CurveRegisters{F(x0), F(y0), F(x1), F(y1), F(x2), F(y2), F(x3), F(y3)};
    // The start point is set twice, as the first control point and as the previous point of the
    // walk, because Collect reads the start of a piece from walkPoints.
    walkPoints.prevX = F(x0);
    walkPoints.prevY = F(y0);
    vec_FlattenBezier(Collect);
    return pieces;
}

class Flattening : public ::testing::Test {
protected:
    void SetUp() override { VecReset(); }
};

TEST_F(Flattening, StraightCurvesAreOnePiece) {
    struct Case {
        const char *what;
        double p[8];
        size_t count;
    };
    // In the first case the controls reach x 300 and x -40 while the end is at 100. With equal y
    // the expected result is still one piece, straight to the end point.
    const Case cases[] = {
        {"four equal y, a control beyond the end", {0, 5, 300, 5, -40, 5, 100, 5}, 1},
        {"four equal x", {7, 0, 7, 90, 7, -3, 7, 50}, 1},
        {"controls on the ends", {0, 0, 0, 0, 80, 60, 80, 60}, 1},
    };
    for (const Case &c : cases) {
        const std::vector<Piece> got = Flatten(c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5], c.p[6], c.p[7]);
        ASSERT_EQ(got.size(), c.count) << c.what;
        EXPECT_EQ(got.back().x1, F(c.p[6])) << c.what;
        EXPECT_EQ(got.back().y1, F(c.p[7])) << c.what;
    }
    // Start and end coincide here, so the chord has no length. Taking it for a straight curve
    // would lose the whole loop.
    EXPECT_GT(Flatten(0, 0, 100, 100, -100, 100, 0, 0).size(), 4u) << "a closed loop is split";
}

TEST_F(Flattening, PiecesFollowTheCurveWithinAPixel) {
    const double p[8] = {10, 10, 400, -200, -300, 600, 500, 500};
    const std::vector<Piece> got = Flatten(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
    ASSERT_GT(got.size(), 8u);
    EXPECT_EQ(got.front().x0, F(10)) << "pieces go from the start";
    for (size_t i = 1; i < got.size(); i++) {
        EXPECT_EQ(got[i].x0, got[i - 1].x1) << "joined end to start";
        EXPECT_EQ(got[i].y0, got[i - 1].y1);
    }
    EXPECT_EQ(got.back().x1, F(500));
    // Every point of the curve lies within a pixel of the polyline.
    for (int k = 0; k <= 400; k++) {
        const double t = k / 400.0, u = 1 - t;
        const double x = u * u * u * p[0] + 3 * u * u * t * p[2] + 3 * u * t * t * p[4] + t * t * t * p[6];
        const double y = u * u * u * p[1] + 3 * u * u * t * p[3] + 3 * u * t * t * p[5] + t * t * t * p[7];
        double best = 1e9;
        for (const Piece &s : got) {
            const double ax = s.x0 / 65536.0, ay = s.y0 / 65536.0, bx = s.x1 / 65536.0, by = s.y1 / 65536.0;
            const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
            // The nearest point of the piece is found by projection, held to its two ends. For a
            // piece from (0,0) to (10,0) and the point (12,3), q is 1.2 cut to 1. A piece of no
            // length uses q 0, which avoids a division by zero.
            const double q = len2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0, 1.0) : 0.0;
            best = std::min(best, std::hypot(ax + q * dx - x, ay + q * dy - y));
        }
        EXPECT_LT(best, 1.25) << "t = " << t;
    }
}

TEST_F(Flattening, CurvesNearTheFixedLimitDoNotOverflow) {
    // The x values lie 64000 apart, more than a signed 16.16 value can hold, so a plain difference
    // of two coordinates would wrap.
    const std::vector<Piece> got = Flatten(-32000, -32000, 32000, -32000, -32000, 32000, 32000, 32000);
    ASSERT_GT(got.size(), 16u);
    EXPECT_EQ(got.back().x1, F(32000));
    for (const Piece &s : got) {
        // A cubic stays within the hull of its control points, so an end beyond 32000 by more than
        // this one pixel of slack means wrong arithmetic.
        EXPECT_GE(s.x1, F(-32001));
        EXPECT_LE(s.x1, F(32001));
    }
}

TEST_F(Flattening, RefusedStackKeepsTheChordAndFailsThePage) {
    const int32_t budget = memBudget;
    memBudget = 0;
    const std::vector<Piece> got = Flatten(0, 0, 50, 80, 90, -20, 100, 30);
    // The budget goes back before the first assertion, since a failing ASSERT leaves the test at
    // once and later tests would run without memory.
    memBudget = budget;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].x1, F(100));
    EXPECT_EQ(pageMemFailed, 1) << "the dropped curve is reported";
}

}  // namespace
