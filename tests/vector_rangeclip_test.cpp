// The range clip: paths that leave the guard square are rebuilt inside it,
// keeping what the fill sees inside the square.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "job.h"
#include "kernel.h"
#include "kernint.h"
#include "path.h"
#include "vecint.h"
#include "support/vec_geom.h"
#include "support/vec_run.h"

using namespace xltest;

namespace {

// The border lies this far from the origin on all four sides under the default device settings,
// and the expected points below are worked out from it.
constexpr float L = 13170.0f;

// Counts the live memory blocks around each test. A test that builds a path of its own must empty
// it before it ends, because TearDown resets only the shared path state.
class RangeClip : public ::testing::Test {
protected:
    void SetUp() override {
        VecReset();
        baseline = mem_LiveBlocks();
    }
    void TearDown() override {
        vec_ResetPathState();
        EXPECT_EQ(mem_LiveBlocks(), baseline);
    }
    // Returns nothing because ASSERT may only be used in a void function. A refused append ends
    // the build, not the calling test.
    static void Build(const std::vector<PointRow> &rows) {
        vec_EmptyPath(&pathState.curPath);
        for (const PointRow &r : rows) ASSERT_TRUE(vec_AppendPoint(&pathState.curPath, r.x, r.y, r.type));
    }
    // Uses EXPECT since it returns a value, so after a failed clip the caller still gets the
    // points to print.
    static std::vector<PointRow> Rebuilt(const std::vector<PointRow> &rows) {
        Build(rows);
        EXPECT_TRUE(vec_ClipPathToRange());
        return PathPoints(pathState.curPath);
    }
    int64_t baseline = 0;
};

TEST_F(RangeClip, SegmentsAreCutAtTheBorder) {
    struct Case {
        const char *what;
        std::vector<PointRow> in, out;
    };
    // The cut lies on the straight edge. (13170 - 200) / 29800 is about 0.435, and 0.435 of the 50
    // units of rise gives a y near 121.76. The way back crosses the border near 121.86.
    const float yCut = 100.0f + 50.0f * (L - 200.0f) / 29800.0f;   // B(200,100) to C(30000,150)
    const float yBack = 150.0f - 50.0f * (30000.0f - L) / 29900.0f; // C to A(100,100)
    // In the third case the start folds onto the border at (-L, 100), and the closing edge is
    // written out as lines, with its cut near y 133.98. In the last case all points fold onto the
    // same corner, and only the move is left.
    const std::vector<Case> cases = {
        {"a line from the origin to 20000",
         {{PT_MOVE, 0, 0}, {PT_LINE, 20000, 0}},
         {{PT_MOVE, 0, 0}, {PT_LINE, L, 0}}},
        {"a triangle with one far corner keeps its corners and gains two border points",
         {{PT_MOVE, 100, 100}, {PT_LINE, 200, 100}, {PT_LINE, 30000, 150}, {PT_CLOSE, 100, 100}},
         {{PT_MOVE, 100, 100}, {PT_LINE, 200, 100}, {PT_LINE, L, yCut}, {PT_LINE, L, yBack}, {PT_LINE, 100, 100},
          {PT_CLOSE, 100, 100}}},
        {"a closed subpath that starts outside gets no close",
         {{PT_MOVE, -20000, 100}, {PT_LINE, 100, 100}, {PT_LINE, 100, 200}, {PT_CLOSE, -20000, 100}},
         {{PT_MOVE, -L, 100}, {PT_LINE, 100, 100}, {PT_LINE, 100, 200}, {PT_LINE, -L, 200 - 100 * (L + 100) / 20100},
          {PT_LINE, -L, 100}}},
        {"a curve inside stays a curve",
         {{PT_MOVE, 100, 100}, {PT_CURVE, 200, 0}, {PT_CURVE, 300, 200}, {PT_CURVE, 400, 100}, {PT_LINE, 20000, 100}},
         {{PT_MOVE, 100, 100}, {PT_CURVE, 200, 0}, {PT_CURVE, 300, 200}, {PT_CURVE, 400, 100}, {PT_LINE, L, 100}}},
        {"a subpath wholly beyond a corner folds onto it",
         {{PT_MOVE, 20000, 20000}, {PT_LINE, 30000, 25000}, {PT_LINE, 25000, 30000}, {PT_CLOSE, 20000, 20000}},
         {{PT_MOVE, L, L}}},
    };
    for (const Case &c : cases) {
        const std::vector<PointRow> got = Rebuilt(c.in);
        EXPECT_EQ(got.size(), c.out.size()) << c.what << ": " << Describe(got);
        // Bounded by both sizes, so that a result with too few or too many points is reported
        // above and not read past its end.
        for (size_t i = 0; i < got.size() && i < c.out.size(); i++) {
            EXPECT_EQ(got[i].type, c.out[i].type) << c.what << " point " << i;
            EXPECT_NEAR(got[i].x, c.out[i].x, 0.01) << c.what << " point " << i;
            EXPECT_NEAR(got[i].y, c.out[i].y, 0.01) << c.what << " point " << i;
        }
        vec_ResetPathState();
    }
}

TEST_F(RangeClip, SegmentCutKeepsThePartInside) {
    // The ends are moved in place, so the results are read from the same arrays that went in.
    double a[2] = {0, 0}, b[2] = {20000, 0};
    ASSERT_TRUE(vec_ClipSegmentToRange(a, b));
    EXPECT_EQ(b[0], L);
    double c[2] = {20000, 20000}, d[2] = {30000, 25000};
    EXPECT_FALSE(vec_ClipSegmentToRange(c, d)) << "wholly beyond";
    // This diagonal has both ends outside and its middle inside, so both ends have to be cut.
    double e[2] = {-20000, -20000}, f[2] = {20000, 20000};
    ASSERT_TRUE(vec_ClipSegmentToRange(e, f));
    EXPECT_EQ(e[0], -L);
    EXPECT_EQ(f[1], L);
}

TEST_F(RangeClip, TheBorderMovesOutAtHighResolution) {
    DeviceSettings high{};
    high.resolutionCode = 2;
    DeviceSettings *saved = deviceSettings;
    deviceSettings = &high;
    const std::vector<PointRow> got = Rebuilt({{PT_MOVE, 0, 0}, {PT_LINE, 20000, 0}});
    // The global pointer goes back before the check, while the local settings it points to still
    // exist. The border is 5000 further out with this resolution code.
    deviceSettings = saved;
    EXPECT_EQ(got, (std::vector<PointRow>{{PT_MOVE, 0, 0}, {PT_LINE, 18170, 0}}));
}

// What the fill sees inside the square: the winding of every point away
// from the outline is the original's.
void ExpectSameWinding(const std::vector<PointRow> &in, const char *what) {
    Path original{};
    for (const PointRow &r : in) ASSERT_TRUE(vec_AppendPoint(&original, r.x, r.y, r.type));
    // The outline is taken from the original before the rebuild, so the comparison does not depend
    // on what the clip does to its input.
    const std::vector<Segment> before = Outline(original);
    Path rebuilt{};
    ASSERT_TRUE(vec_RangeClipInto(&original, &rebuilt));
    const std::vector<Segment> after = Outline(rebuilt);
    EXPECT_LE(rebuilt.maxX, L) << what;
    EXPECT_GE(rebuilt.minX, -L) << what;
    EXPECT_LE(rebuilt.maxY, L) << what;
    EXPECT_GE(rebuilt.minY, -L) << what;
    int checked = 0, differ = 0;
    // The grid has 80 by 80 samples over the square, 331 units apart.
    for (double y = -L + 37.5; y < L; y += 331.0) {
        for (double x = -L + 11.25; x < L; x += 331.0) {
            // Close to an edge, a small rounding of a cut point may move a sample to the other
            // side, so such samples are not compared.
            if (DistanceTo(before, x, y) < 2.0) continue;
            checked++;
            if (WindingAt(before, x, y) != WindingAt(after, x, y)) differ++;
        }
    }
    // Guards against a pass with hardly any samples compared.
    EXPECT_GT(checked, 1000) << what;
    EXPECT_EQ(differ, 0) << what << ": " << differ << " of " << checked << " points changed";
    // Both paths are local and have to be emptied here, or the block count in TearDown would
    // differ.
    vec_EmptyPath(&original);
    vec_EmptyPath(&rebuilt);
}

TEST_F(RangeClip, FillInsideTheSquareIsKept) {
    const float c = std::cos(0.2f), s = std::sin(0.2f);
    // Turns a corner by 0.2 radians about (2500, 3300). The points come out as lines, so the first
    // one is made a move afterwards.
    auto turned = [&](float x, float y) { return PointRow{PT_LINE, 2500 + c * x - s * y, 3300 + s * x + c * y}; };
    std::vector<PointRow> bigTurned;
    for (const auto &[x, y] : {std::pair{-30000.f, -30000.f}, {30000.f, -30000.f}, {30000.f, 30000.f}, {-30000.f, 30000.f}})
        bigTurned.push_back(turned(x, y));
    bigTurned[0].type = PT_MOVE;
    // The edges of this rectangle pass wholly outside the guard square, whose far corner is about
    // 22700 from its centre against a half side of 30000. The winding inside therefore rests on
    // the lines along the border alone.
    ExpectSameWinding(bigTurned, "a turned rectangle larger than the square");

    ExpectSameWinding({{PT_MOVE, 0, 100}, {PT_LINE, -20000, 100}, {PT_LINE, -30000, -30000}, {PT_LINE, 30000, -40000},
                       {PT_LINE, 20000, 200}, {PT_LINE, 0, 200}},
                      "an open subpath that goes round the page outside");
    ExpectSameWinding({{PT_MOVE, -20000, 500}, {PT_LINE, 2000, -30000}, {PT_LINE, 25000, 800}, {PT_LINE, 3000, 1000}},
                      "an open subpath whose closing edge crosses the square");
    ExpectSameWinding({{PT_MOVE, 100, 100}, {PT_CURVE, 60000, 0}, {PT_CURVE, 60000, 9000}, {PT_CURVE, 100, 9000},
                       {PT_CLOSE, 100, 100}},
                      "a curve far beyond a side");
    ExpectSameWinding({{PT_MOVE, -25000, -25000}, {PT_CURVE, 40000, -25000}, {PT_CURVE, 25000, 40000},
                       {PT_CURVE, -25000, 25000}, {PT_CURVE, -40000, 0}, {PT_CURVE, 0, -40000},
                       {PT_CURVE, 3000, 3000}},
                      "curves round corners and across the square");

    // The fixed seed gives the same polygons on each run, so a failure can be repeated.
    Lcg rng(7);
    for (int n = 0; n < 20; n++) {
        std::vector<PointRow> star;
        // Between 3 and 11 corners, spread up to about three times the border distance. An odd
        // draw below adds a close, so open and closed polygons both occur.
        const int corners = 3 + static_cast<int>(rng.Next() % 9);
        for (int i = 0; i < corners; i++)
            star.push_back(PointRow{i ? PT_LINE : PT_MOVE, static_cast<float>(rng.Uniform(-40000, 40000)),
                                    static_cast<float>(rng.Uniform(-40000, 40000))});
        if (rng.Next() & 1) star.push_back(PointRow{PT_CLOSE, star[0].x, star[0].y});
        ExpectSameWinding(star, "a random polygon");
    }
}

TEST_F(RangeClip, SharedPathIsLeftToItsLevel) {
    Build({{PT_MOVE, 0, 0}, {PT_LINE, 20000, 0}, {PT_LINE, 0, 50}});
    PathSaveArea level;
    vec_SavePathState(&level);
    // Saving the state makes the level share this chain. The rebuild has to go into a new one,
    // because changing this one would also change the saved path.
    const PathChunk *shared = pathState.curPath.firstChunk;
    ASSERT_TRUE(vec_ClipPathToRange());
    EXPECT_NE(pathState.curPath.firstChunk, shared);
    // The count holds the owners beyond the first, so zero means a single owner.
    EXPECT_EQ(shared->refCount, 0) << "the level is the old chain's one owner again";
    vec_RestorePathState(&level);
    EXPECT_EQ(PathPoints(pathState.curPath)[1], (PointRow{PT_LINE, 20000, 0}));
}

TEST_F(RangeClip, RefusedAppendReportsMemory) {
    Build({{PT_MOVE, 0, 0}, {PT_LINE, 20000, 0}});
    ASSERT_TRUE(vec_FlushStaticChunk());
    Path other{};
    // x swings between 0 and 30000, so each of the 39 lines crosses the border and the rebuild
    // needs many points. They are appended while memory is still granted.
    for (int i = 0; i < 40; i++) ASSERT_TRUE(vec_AppendPoint(&other, 30000.0f * (i & 1), static_cast<float>(i), i ? PT_LINE : PT_MOVE));
    Path rebuilt{};
    const int32_t budget = memBudget;
    memBudget = 0;
    EXPECT_FALSE(vec_RangeClipInto(&other, &rebuilt));
    memBudget = budget;
    EXPECT_EQ(errorInfo.code, ERR_INSUFFICIENT_MEMORY);
    // A rebuild that stopped halfway may already hold blocks, so both paths are emptied.
    vec_EmptyPath(&other);
    vec_EmptyPath(&rebuilt);
}

}  // namespace
