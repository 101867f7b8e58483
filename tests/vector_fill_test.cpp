// The scan-conversion fill: trapezoids out of paths, and the pixels they
// cover under the nonzero and even-odd rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel.h"
#include "kernint.h"
#include "path.h"
#include "vecint.h"
#include "support/harness.h"
#include "support/vec_geom.h"
#include "support/vec_run.h"

using namespace xltest;

namespace {

// Whole pixels convert exactly, F(50) being 3276800, which is why corner rows can be compared for
// equality below.
constexpr Fixed F(double v) { return static_cast<Fixed>(v * 65536.0); }

// Holds one path that a test fills in with Build and scans with FillWith. The count of live memory
// blocks is taken before the test and compared after it, so a fill that keeps its edge storage
// fails here, even when the test's own checks pass.
class Fill : public ::testing::Test {
protected:
    void SetUp() override {
        VecReset();
        // Taken after VecReset, so blocks that the reset allocates or frees do not disturb the
        // comparison.
        baseline = mem_LiveBlocks();
    }
    void TearDown() override {
        // The path's own points and the shared path state must be released before the count is
        // read, or they would look like edges left behind by the fill.
        vec_EmptyPath(&path);
        vec_ResetPathState();
        EXPECT_EQ(mem_LiveBlocks(), baseline) << "the fill gives back its edges";
    }
    // Replaces the path's content, so one test can build several shapes. A failed ASSERT leaves
    // just this helper, not the test that called it.
    void Build(const std::vector<PointRow> &rows) {
        vec_EmptyPath(&path);
        for (const PointRow &r : rows) ASSERT_TRUE(vec_AppendPoint(&path, r.x, r.y, r.type));
    }
    // Hands back a copy of trapsSeen, so a later fill that clears the shared list does not change
    // results a test still holds. It uses EXPECT because ASSERT needs a function that returns
    // void.
    std::vector<TrapRow> FillWith(int32_t rule) {
        trapsSeen.clear();
        EXPECT_TRUE(fill_FillPath(&path, rule, RecordTrapezoid));
        return trapsSeen;
    }
    // Turns corners into path records: a move, a line for each further corner, and a close that
    // repeats the first corner. Three corners give four records. The list must not be empty, as
    // corners[0] is read.
    static std::vector<PointRow> Polygon(const std::vector<std::pair<float, float>> &corners) {
        std::vector<PointRow> rows;
        for (const auto &[x, y] : corners) rows.push_back(PointRow{rows.empty() ? PT_MOVE : PT_LINE, x, y});
        rows.push_back(PointRow{PT_CLOSE, corners[0].first, corners[0].second});
        return rows;
    }
    Path path{};
    int64_t baseline = 0;
};

TEST_F(Fill, RectangleIsOneTrapezoidAndTriangleTwo) {
    // The level edges at rows 100 and 150 bound the slab; the two upright ones form its sides.
    Build(Polygon({{100, 100}, {200, 100}, {200, 150}, {100, 150}}));
    std::vector<TrapRow> got = FillWith(FILL_RULE_NONZERO);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].yTop, F(100));
    EXPECT_EQ(got[0].yBottom, F(150));
    EXPECT_EQ(got[0].t.xLeftTop, F(100));
    EXPECT_EQ(got[0].t.xRightBottom, F(200));
    EXPECT_EQ(got[0].t.slopeLeft, 0);

    // The right side bends at (300, 180), and a trapezoid has one straight line per side, so the
    // shape needs a slab of 80 rows and another of 120.
    Build(Polygon({{100, 100}, {300, 180}, {150, 300}}));
    got = FillWith(FILL_RULE_NONZERO);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].yTop, F(100));
    EXPECT_EQ(got[0].yBottom, F(180)) << "split at the middle vertex";
    EXPECT_EQ(got[1].yBottom, F(300));
    // The low 16 bits hold the fraction of a 16.16 value, so zero there means a whole pixel.
    EXPECT_EQ(got[0].t.boundLeft & 0xFFFF, 0) << "bounds are whole pixels";
}

TEST_F(Fill, StarCentreFollowsTheRule) {
    std::vector<std::pair<float, float>> star;
    for (int i = 0; i < 5; i++) {
        // Steps of 144 degrees visit every second point of the star, which makes the outline cross
        // itself and wind twice around the centre. Starting at -90 degrees puts the first point at
        // the top, at y = 20.
        const double a = -M_PI / 2 + i * 4 * M_PI / 5;
        star.push_back({static_cast<float>(200 + 180 * std::cos(a)), static_cast<float>(200 + 180 * std::sin(a))});
    }
    Build(Polygon(star));
    Coverage nonzero(400, 400), evenOdd(400, 400);
    nonzero.AddTraps(FillWith(FILL_RULE_NONZERO));
    evenOdd.AddTraps(FillWith(FILL_RULE_EVEN_ODD));
    EXPECT_TRUE(nonzero.At(200, 200)) << "the doubly wound centre is inside under nonzero";
    EXPECT_FALSE(evenOdd.At(200, 200)) << "and outside under even-odd";
    EXPECT_TRUE(nonzero.At(200, 40));
    EXPECT_TRUE(evenOdd.At(200, 40)) << "the points are inside under both";
    EXPECT_EQ(nonzero.Overlaps(), 0);
}

TEST_F(Fill, BowTieIsCutAtItsCrossing) {
    Build(Polygon({{0, 0}, {100, 100}, {100, 0}, {0, 100}}));
    const std::vector<TrapRow> got = FillWith(FILL_RULE_EVEN_ODD);
    ASSERT_EQ(got.size(), 4u) << "two spans above the crossing, two below";
    // The diagonals cross at (50, 50). The crossing is calculated, not read from a vertex, so it
    // may be off by 32 units, which is 1/2048 pixel.
    EXPECT_NEAR(got[0].yBottom, F(50), 32);
    EXPECT_EQ(got[1].yBottom, got[0].yBottom);
    // The lower spans must start on exactly the row where the upper ones end, or there would be a
    // gap or an overlap at the crossing.
    EXPECT_EQ(got[2].yTop, got[0].yBottom);
    Coverage c(100, 100);
    c.AddTraps(got);
    EXPECT_TRUE(c.At(5, 50));
    EXPECT_TRUE(c.At(95, 50));
    EXPECT_FALSE(c.At(50, 10));
}

TEST_F(Fill, EveryEventRowCutsEverySpan) {
    std::vector<PointRow> rows = Polygon({{0, 0}, {50, 100}, {-50, 100}});
    const std::vector<PointRow> second = Polygon({{200, 40}, {250, 140}, {150, 140}});
    // The second triangle brings its own move record, so the path holds two separate subpaths that
    // share rows 40 to 100.
    rows.insert(rows.end(), second.begin(), second.end());
    Build(rows);
    const std::vector<TrapRow> got = FillWith(FILL_RULE_NONZERO);
    std::vector<int32_t> cuts;
    for (const TrapRow &r : got) cuts.push_back(r.yTop);
    EXPECT_EQ(got.size(), 4u) << "rows 0-40, 40-100 (two spans), 100-140";
    // The first triangle has no corner at row 40, yet it is cut there because the second one
    // starts on that row.
    EXPECT_EQ(std::count(cuts.begin(), cuts.end(), F(40)), 2);
}

TEST_F(Fill, CoverageMatchesTheWindingOfRandomPolygons) {
    Lcg rng(11);
    for (int n = 0; n < 30; n++) {
        std::vector<std::pair<float, float>> corners;
        // Gives 3 to 14 corners. With that many random corners the outline usually crosses itself,
        // which is what sets the two rules apart.
        const int count = 3 + static_cast<int>(rng.Next() % 12);
        for (int i = 0; i < count; i++)
            corners.push_back({static_cast<float>(rng.Uniform(0, 300)), static_cast<float>(rng.Uniform(0, 300))});
        Build(Polygon(corners));
        const std::vector<Segment> outline = Outline(path);
        for (const int32_t rule : {FILL_RULE_NONZERO, FILL_RULE_EVEN_ODD}) {
            Coverage c(300, 300);
            c.AddTraps(FillWith(rule));
            EXPECT_EQ(c.Overlaps(), 0) << "polygon " << n;
            int wrong = 0;
            for (int y = 0; y < 300; y += 3)
                for (int x = 0; x < 300; x += 3) {
                    // Samples within 0.75 pixel of the outline are skipped, since rounding may put
                    // them on either side.
                    if (DistanceTo(outline, x + 0.5, y + 0.5) < 0.75) continue;
                    const int w = WindingAt(outline, x + 0.5, y + 0.5);
                    // The lowest bit tells odd from even for negative windings too, so the
                    // direction of the outline does not matter.
                    const bool inside = rule == FILL_RULE_NONZERO ? w != 0 : (w & 1) != 0;
                    if (inside != c.At(x, y)) wrong++;
                }
            EXPECT_EQ(wrong, 0) << "polygon " << n << (rule == FILL_RULE_NONZERO ? " nonzero" : " even-odd");
        }
    }
}

TEST_F(Fill, ACrossingCutsOnlyTheSpansItChanges) {
    // A bow tie beside a rectangle, both from row 0 to row 100: the crossing
    // at row 50 cuts the bow tie's two spans, and the rectangle runs on.
    std::vector<PointRow> rows = Polygon({{0, 0}, {100, 100}, {100, 0}, {0, 100}});
    const std::vector<PointRow> box = Polygon({{200, 0}, {300, 0}, {300, 100}, {200, 100}});
    rows.insert(rows.end(), box.begin(), box.end());
    Build(rows);
    std::vector<TrapRow> got = FillWith(FILL_RULE_EVEN_ODD);
    ASSERT_EQ(got.size(), 5u) << "two bow tie spans above the crossing, two below, the rectangle";
    int rectangles = 0;
    for (const TrapRow &r : got)
        if (r.t.xLeftTop == F(200) && r.yTop == F(0) && r.yBottom == F(100)) rectangles++;
    EXPECT_EQ(rectangles, 1);

    // Inside a doubly wound square a crossing leaves every side of its edges
    // inside under the nonzero rule: it cuts nothing, and the square is one
    // trapezoid between each two vertex rows.
    rows = Polygon({{0, 0}, {300, 0}, {300, 300}, {0, 300}});
    rows.insert(rows.end(), rows.begin(), rows.end());
    const std::vector<PointRow> tie = Polygon({{100, 100}, {200, 200}, {200, 100}, {100, 200}});
    rows.insert(rows.end(), tie.begin(), tie.end());
    Build(rows);
    got = FillWith(FILL_RULE_NONZERO);
    ASSERT_EQ(got.size(), 3u) << "rows 0-100, 100-200, 200-300";
    for (const TrapRow &r : got) {
        EXPECT_EQ(r.t.xLeftTop, F(0));
        EXPECT_EQ(r.t.xRightBottom, F(300));
    }

    // The exterior of an hourglass, whose only two edges cross: the parts
    // left and right of it are cut where its edges swap places.
    Build(Polygon({{0, 0}, {100, 0}, {0, 100}, {100, 100}}));
    exteriorFill = 1;
    got = FillWith(FILL_RULE_NONZERO);
    exteriorFill = 0;
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NEAR(got[0].yBottom, F(50), 32);
    EXPECT_EQ(got[0].t.xLeftTop, INT32_MIN);
    EXPECT_EQ(got[1].t.xRightTop, INT32_MAX);
    Coverage c(200, 100);
    c.AddTraps(got);
    EXPECT_FALSE(c.At(50, 20)) << "inside the upper triangle";
    EXPECT_TRUE(c.At(10, 20)) << "left of it";
    EXPECT_TRUE(c.At(90, 80)) << "right of the lower one";
    EXPECT_EQ(c.Overlaps(), 0);
}

// Random polygons of up to 200 corners, most of their edges crossing
// others, some of two subpaths: under both rules the interior form covers
// the pixel centres the winding puts inside and the exterior form the
// others between the rows it sweeps, with no piece over another.
TEST_F(Fill, CrossingPolygonsFillTheirWindingInsideAndOut) {
    Lcg rng(29);
    for (int n = 0; n < 16; n++) {
        std::vector<PointRow> rows;
        const int subpaths = n % 4 == 3 ? 2 : 1;
        for (int s = 0; s < subpaths; s++) {
            std::vector<std::pair<float, float>> corners;
            const int count = 20 + static_cast<int>(rng.Next() % 180);
            for (int i = 0; i < count; i++)
                corners.push_back({static_cast<float>(rng.Uniform(0, 300)), static_cast<float>(rng.Uniform(0, 300))});
            const std::vector<PointRow> one = Polygon(corners);
            rows.insert(rows.end(), one.begin(), one.end());
        }
        Build(rows);
        const std::vector<Segment> outline = Outline(path);
        for (const int32_t rule : {FILL_RULE_NONZERO, FILL_RULE_EVEN_ODD}) {
            Coverage in(300, 300), out(300, 300);
            in.AddTraps(FillWith(rule));
            exteriorFill = 1;
            out.AddTraps(FillWith(rule));
            exteriorFill = 0;
            EXPECT_EQ(in.Overlaps(), 0) << "polygon " << n;
            EXPECT_EQ(out.Overlaps(), 0) << "polygon " << n;
            const double top = fillExteriorTopY / 65536.0, stop = fillExteriorStopY / 65536.0;
            int wrongIn = 0, wrongOut = 0;
            for (int y = 0; y < 300; y += 2)
                for (int x = 0; x < 300; x += 2) {
                    if (y + 0.5 <= top || y + 0.5 >= stop || DistanceTo(outline, x + 0.5, y + 0.5) < 0.75) continue;
                    const int w = WindingAt(outline, x + 0.5, y + 0.5);
                    const bool inside = rule == FILL_RULE_NONZERO ? w != 0 : (w & 1) != 0;
                    if (inside != in.At(x, y)) wrongIn++;
                    if (inside == out.At(x, y)) wrongOut++;
                }
            const char *name = rule == FILL_RULE_NONZERO ? " nonzero" : " even-odd";
            EXPECT_EQ(wrongIn, 0) << "polygon " << n << name;
            EXPECT_EQ(wrongOut, 0) << "polygon " << n << name << ", exterior";
        }
    }
}

TEST_F(Fill, CurvesAreFlattenedIntoTheEdges) {
    // The move is the start of the cubic and the three curve records are its two controls and its
    // end. Halfway along, y is (150 + 30 + 30 + 150) / 8 = 45, the top of the arch.
    Build({{PT_MOVE, 10, 150}, {PT_CURVE, 10, 10}, {PT_CURVE, 290, 10}, {PT_CURVE, 290, 150}, {PT_CLOSE, 10, 150}});
    Coverage c(300, 300);
    c.AddTraps(FillWith(FILL_RULE_NONZERO));
    EXPECT_TRUE(c.At(150, 50)) << "inside the arch";
    EXPECT_FALSE(c.At(150, 40)) << "above its top at y = 45";
    // Near x = 15 the curve has risen only to about y = 118, so row 60 is well outside its
    // shoulder.
    EXPECT_FALSE(c.At(15, 60));
    EXPECT_TRUE(c.At(150, 149));
}

TEST_F(Fill, SlabsThinnerThanAnEventRowAddNothing) {
    Build(Polygon({{0, 10}, {100, 10}, {100, 10.002f}, {0, 10.002f}}));
    EXPECT_TRUE(FillWith(FILL_RULE_NONZERO).empty()) << "a slab under 1/256 pixel";
    // A height of 0.01 pixel is 655 units, above the limit of 256, so this slab is kept.
    Build(Polygon({{0, 10}, {100, 10}, {100, 10.01f}, {0, 10.01f}}));
    EXPECT_EQ(FillWith(FILL_RULE_NONZERO).size(), 1u) << "one of 1/100 pixel";
}

TEST_F(Fill, PathsBeyondTheSquareAreRangeClippedFirst) {
    // A clip path (not the current path) with far corners fills as its part
    // inside the square, instead of losing the far corners' edges.
    Build(Polygon({{-50000, -50000}, {50000, -50000}, {50000, 50000}, {-50000, 50000}}));
    // The corners at 50000 do not fit in 16.16, which ends just below 32768. The sampled area lies
    // deep inside the square, so a lost edge would show up as missing pixels.
    Coverage c(200, 200);
    c.AddTraps(FillWith(FILL_RULE_NONZERO));
    EXPECT_EQ(c.Count(), 200 * 200) << "the whole sampled area is inside";

    // The current path, passed as a header copy the way painting passes it,
    // is rebuilt in place and walked as it stands after the rebuild.
    Path &cur = pathState.curPath;
    for (const PointRow &r : Polygon({{100, 100}, {30000, 100}, {100, 150}}))
        ASSERT_TRUE(vec_AppendPoint(&cur, r.x, r.y, r.type));
    // The fill receives the address of the copy, not of curPath, so it has to recognise the
    // current path by other means. After the rebuild the copy's header no longer describes the
    // points.
    const Path copy = cur;
    trapsSeen.clear();
    ASSERT_TRUE(fill_FillPath(&copy, FILL_RULE_NONZERO, RecordTrapezoid));
    EXPECT_LE(cur.maxX, 13170.0f) << "curPath was rebuilt";
    Coverage d(400, 200);
    d.AddTraps(trapsSeen);
    EXPECT_TRUE(d.At(150, 102));
    EXPECT_TRUE(d.At(150, 148)) << "the long edge passes y = 149.9 there";
    EXPECT_FALSE(d.At(150, 151));
}

TEST_F(Fill, FillInsideAFillKeepsTheOuterOne) {
    // Both variables are static because a lambda passed as a plain function pointer cannot capture
    // locals.
    static std::vector<TrapRow> inner;
    static int depth = 0;
    Build(Polygon({{0, 0}, {100, 0}, {50, 100}}));
    auto nested = [](int32_t yTop, int32_t yBottom, Trapezoid *t) {
        RecordTrapezoid(yTop, yBottom, t);
        // Just the first trapezoid of the outer fill starts the inner one.
        if (depth++ == 0) {
            Path other{};
            for (const PointRow &r : Polygon({{500, 500}, {600, 500}, {600, 700}, {520, 650}}))
                vec_AppendPoint(&other, r.x, r.y, r.type);
            // Both fills record into the same trapsSeen, so the outer records are set aside and
            // put back afterwards. That leaves the edge storage as the thing under test: the inner
            // fill must not disturb the edges the outer one is still walking.
            const std::vector<TrapRow> outer = trapsSeen;
            trapsSeen.clear();
            fill_FillPath(&other, FILL_RULE_NONZERO, RecordTrapezoid);
            inner = trapsSeen;
            trapsSeen = outer;
            vec_EmptyPath(&other);
        }
        return 1;
    };
    trapsSeen.clear();
    ASSERT_TRUE(fill_FillPath(&path, FILL_RULE_NONZERO, nested));
    EXPECT_EQ(trapsSeen.size(), 1u) << "the outer triangle is still one trapezoid";
    EXPECT_EQ(trapsSeen[0].yBottom, F(100));
    // The corner at (520, 650) splits the inner shape into rows 500 to 650 and 650 to 700.
    EXPECT_EQ(inner.size(), 2u) << "the inner quadrilateral, cut at its corner";
    // The static keeps its value after the test, so a repeated run in the same process would
    // otherwise skip the inner fill.
    depth = 0;
}

TEST_F(Fill, ExteriorFormEmitsTheComplement) {
    Build(Polygon({{100, 100}, {200, 100}, {150, 200}}));
    // A global switch, so it is cleared right after the fill to keep it from affecting other
    // tests.
    exteriorFill = 1;
    const std::vector<TrapRow> got = FillWith(FILL_RULE_NONZERO);
    exteriorFill = 0;
    // Rows above the triangle get no trapezoid; fillExteriorTopY reports where the emitted part
    // begins. Within rows 100 to 200, one piece runs from the far left to the left edge and the
    // other from the right edge to the far right.
    EXPECT_EQ(fillExteriorTopY, F(100));
    ASSERT_EQ(got.size(), 2u) << "left and right of the triangle";
    EXPECT_EQ(got[0].t.xLeftTop, INT32_MIN);
    EXPECT_EQ(got[0].t.xRightTop, F(100));
    EXPECT_EQ(got[1].t.xRightTop, INT32_MAX);
    EXPECT_EQ(got[1].t.xLeftBottom, F(150));
}

TEST_F(Fill, RefusedEdgeStoreFails) {
    Build(Polygon({{0, 0}, {100, 0}, {50, 100}}));
    const int32_t budget = memBudget;
    // Set after Build, so the points are already stored and the refusal hits the fill itself.
    // TearDown's block count then also covers a fill that gives up early.
    memBudget = 0;
    EXPECT_FALSE(fill_FillPath(&path, FILL_RULE_NONZERO, RecordTrapezoid));
    memBudget = budget;
}

}  // namespace

// A comb of 200,000 teeth: every edge starts at one row, so the sweep takes
// all 400,000 of them into its active list at once, and the whole comb is one
// slab. Each tooth is one trapezoid, left to right. (The run time of this
// fill stays linear in the teeth; ctest's limit for FillScale catches a sweep
// that goes quadratic again.)
TEST(FillScale, ManyEdgesStartingAtOneRowFillInOneSlab) {
    // This test has no fixture, so it resets the state itself here and again at the end.
    VecReset();
    constexpr int TEETH = 200000;
    Path comb{};
    // Even points lie on row 100 and odd ones on row 300, 0.03 pixel apart in x. Each tooth is
    // 0.06 pixel wide at the top and narrows to a point at the bottom. The last index is even, so
    // the path ends on the row it started from.
    for (int i = 0; i <= 2 * TEETH; i++)
        ASSERT_TRUE(vec_AppendPoint(&comb, static_cast<float>(100 + 12000.0 * i / (2 * TEETH)),
                                    i % 2 ? 300.0f : 100.0f, i == 0 ? PT_MOVE : PT_LINE));
    trapsSeen.clear();
    ASSERT_TRUE(fill_FillPath(&comb, FILL_RULE_NONZERO, RecordTrapezoid));
    // Freed before the checks, because a failing ASSERT would leave the test without reaching a
    // later release.
    vec_EmptyPath(&comb);
    ASSERT_EQ(trapsSeen.size(), static_cast<size_t>(TEETH));
    int wrong = 0;
    for (size_t k = 0; k < trapsSeen.size(); k++) {
        const TrapRow &r = trapsSeen[k];
        const bool ordered = k == 0 || r.t.xLeftTop > trapsSeen[k - 1].t.xLeftTop;
        // A tooth comes to a point at the bottom, so its two lower corners must be equal while its
        // top keeps some width.
        if (r.yTop != F(100) || r.yBottom != F(300) || r.t.xLeftBottom != r.t.xRightBottom || !ordered ||
            r.t.xRightTop <= r.t.xLeftTop)
            wrong++;
    }
    EXPECT_EQ(wrong, 0) << "teeth that are not one trapezoid from row 100 to row 300, left to right";
    vec_ResetPathState();
}

namespace {

// A random polygon of n corners across the page (5100 x 6600 pixels), its
// edges crossing each other about n * n / 10 times.
void PageWidePolygon(Path *p, int n, uint32_t seed) {
    vec_EmptyPath(p);
    Lcg rng(seed);
    float x0 = 0, y0 = 0;
    for (int i = 0; i < n; i++) {
        const float x = static_cast<float>(rng.Uniform(100, 5000)), y = static_cast<float>(rng.Uniform(100, 6500));
        if (i == 0) x0 = x, y0 = y;
        ASSERT_TRUE(vec_AppendPoint(p, x, y, i == 0 ? PT_MOVE : PT_LINE));
    }
    ASSERT_TRUE(vec_AppendPoint(p, x0, y0, PT_CLOSE));
}

int64_t piecesSeen = 0;

int CountPiece(int32_t, int32_t, Trapezoid *) {
    piecesSeen++;
    return 1;
}

}  // namespace

// The fill of a self-crossing polygon costs its vertex rows times its
// active edges plus its crossings times a logarithm: both grow about four
// times when the corners double, where a sweep that cuts every span at
// every crossing grows about eight times. The pieces handed on (a count
// that no load on the machine changes) are held to five times a doubling,
// the processor time of the fill alone (the least of 3 runs, which a busy
// machine changes little) to six; not under the sanitizers, which time one
// run.
TEST(FillScale, SelfCrossingPolygonsCostTheirCrossingsNotTheirSpans) {
    VecReset();
    Path polygon{};
    for (const int32_t rule : {FILL_RULE_NONZERO, FILL_RULE_EVEN_ODD}) {
        std::vector<double> seconds;
        std::vector<int64_t> pieces;
        for (const int n : {1000, 2000, 4000}) {
            PageWidePolygon(&polygon, n, 37);
            std::vector<double> runs;
            const int rounds = UnderSanitizer() ? 1 : 3;
            for (int r = 0; r < rounds; r++) {
                piecesSeen = 0;
                const double start = ThreadSeconds();
                ASSERT_TRUE(fill_FillPath(&polygon, rule, CountPiece));
                runs.push_back(ThreadSeconds() - start);
            }
            seconds.push_back(*std::min_element(runs.begin(), runs.end()));
            pieces.push_back(piecesSeen);
            std::printf("[ figures  ] %s, %d corners: %lld pieces, %.4f s\n",
                        rule == FILL_RULE_NONZERO ? "nonzero" : "even-odd", n, static_cast<long long>(piecesSeen),
                        seconds.back());
        }
        for (size_t k = 1; k < seconds.size(); k++) {
            EXPECT_LT(static_cast<double>(pieces[k]) / pieces[k - 1], 5.0);
            if (!UnderSanitizer()) {
                EXPECT_LT(seconds[k] / seconds[k - 1], 6.0);
            }
        }
    }
    vec_EmptyPath(&polygon);
    vec_ResetPathState();
}
