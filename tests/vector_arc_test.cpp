// Arcs, chords, pies, ellipses and round rectangles: the points each
// operator appends, the degenerate boxes, the errors, and the pixels of the
// painting forms against the shapes they stand for.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kernel.h"
#include "path.h"
#include "support/harness.h"
#include "support/jobwriter.h"
#include "support/page_job.h"
#include "support/vec_run.h"

using namespace xltest;

namespace {

// Runs short operator streams through the interpreter and compares the points left in
// pathState.curPath with expected rows of type and coordinates. Run resets the vector state, lets
// a lambda write attributes and an operator through JobWriter, and returns the resulting path, so
// several runs in one test do not build on each other. Box and Points supply the attributes, Types
// turns the row types into a string, and WorstOffEllipse measures how far the curve ends stray.
// The error table checks which code and subsystem refuse bad input. The pixel test stands outside
// the fixture: it renders a whole page and compares its ink with distance formulas.
class Arcs : public ::testing::Test {
protected:
    void SetUp() override { VecReset(); }
    void TearDown() override {
        vec_ResetPathState();
        clip_FreeRegion();  // the record a release keeps
    }
    // The run is checked with EXPECT, because ASSERT cannot be used in a function that returns a
    // value. After a failed run the caller still gets whatever path was left, so tests that index
    // into the rows check the size first where it matters.
    static std::vector<PointRow> Run(const std::function<void(JobWriter &)> &ops) {
        VecReset();
        JobWriter w;
        ops(w);
        EXPECT_TRUE(RunOperators(w.bytes())) << "error " << errorInfo.code;
        return PathPoints(pathState.curPath);
    }
};

// Adds the bounding box attribute and returns the writer, so further attributes and the operator
// can be chained on. The corners go out in the order given, which lets tests send reversed or flat
// boxes. Coordinates have to fit in 16 signed bits.
JobWriter &Box(JobWriter &w, int x0, int y0, int x1, int y1) {
    return w.s16box(static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(x1), static_cast<int16_t>(y1))
        .attr(ATTR_BOUNDING_BOX);
}
// The two points fix rays from the centre of the box; they need not lie on the ellipse.
JobWriter &Points(JobWriter &w, int sx, int sy, int ex, int ey) {
    return w.s16xy(static_cast<int16_t>(sx), static_cast<int16_t>(sy)).attr(ATTR_START_POINT)
        .s16xy(static_cast<int16_t>(ex), static_cast<int16_t>(ey)).attr(ATTR_END_POINT);
}

// The row type is used as an index into the letters, so it must be 0 to 4. C stands for PT_CURVE
// and A for PT_ARC, which keeps the two kinds of curve point apart in the expected strings.
std::string Types(const std::vector<PointRow> &rows) {
    std::string s;
    for (const PointRow &r : rows) s += "MLCZA"[r.type];
    return s;
}

// Every point of the path at an end of a cubic (not a control point) lies on
// the ellipse within the given distance.
double WorstOffEllipse(const std::vector<PointRow> &rows, double cx, double cy, double rx, double ry) {
    double worst = 0;
    int inCurve = 0;
    for (const PointRow &r : rows) {
        const bool curvePoint = r.type == PT_CURVE || r.type == PT_ARC;
        // Curve points come in threes, two control points and an end. The counter goes 1, 2, 0, so
        // 0 marks an end. It is not reset by other rows, so the input must hold whole cubics.
        if (curvePoint) inCurve = (inCurve + 1) % 3;
        if (curvePoint && inCurve != 0) continue;  // a control point
        // A move in the last row is the box corner the operator leaves behind, not a point of the
        // outline. Comparing addresses keeps the opening move in the check.
        if (r.type == PT_MOVE && &r == &rows.back()) continue;
        const double u = (r.x - cx) / rx, v = (r.y - cy) / ry;
        // Scaling by the larger radius gives an upper bound on the true distance. With radii 200
        // and 100, a point 101 above the centre gives 0.01 * 200 = 2, although the real gap is 1.
        worst = std::max(worst, std::fabs(std::sqrt(u * u + v * v) - 1) * std::max(rx, ry));
    }
    return worst;
}

TEST_F(Arcs, EllipseUsesQuartersBelowRadius2000AndEighthsFrom) {
    // A width of 3998 gives radius 1999, just under the limit: the move, four cubics of three
    // points, the close and the final move make 15 rows. The box to 4100 below gives radius 2000
    // and eight cubics, so 1 + 24 + 2 = 27.
    const std::vector<PointRow> small = Run([](JobWriter &w) { Box(w, 100, 100, 4098, 4098).op(OP_ELLIPSE_PATH); });
    EXPECT_EQ(Types(small), "MAAAAAAAAAAAAZM") << "13 arc points, a close and the move";
    EXPECT_EQ(small.front().x, 100) << "the box given left to right starts at the left point";
    EXPECT_EQ(small.front().y, 2099);
    EXPECT_EQ(small.back(), (PointRow{PT_MOVE, 100, 100}));
    EXPECT_LT(WorstOffEllipse(small, 2099, 2099, 1999, 1999), 0.01);
    const std::vector<PointRow> large = Run([](JobWriter &w) { Box(w, 100, 100, 4100, 4100).op(OP_ELLIPSE_PATH); });
    EXPECT_EQ(large.size(), 27u) << "25 arc points, a close and the move";
    EXPECT_LT(WorstOffEllipse(large, 2100, 2100, 2000, 2000), 0.01);
}

TEST_F(Arcs, ArcsFollowTheirDirectionAndRays) {
    // Counter-clockwise from the right point to the top: one quarter.
    const auto ccw = Run([](JobWriter &w) {
        // No direction is sent, so this also fixes counter-clockwise as the default. With y
        // growing downwards, going from (400, 200) to (200, 0) about the centre (200, 200) is a
        // counter-clockwise quarter.
        Points(Box(w, 0, 0, 400, 400), 400, 200, 200, 0).op(OP_ARC_PATH);
    });
    // In an arc the first control point is a PT_CURVE and the following points are PT_ARC, unlike
    // the ellipse above, whose curve points are PT_ARC throughout.
    EXPECT_EQ(Types(ccw), "MCAA");
    EXPECT_EQ(ccw.front(), (PointRow{PT_MOVE, 400, 200}));
    EXPECT_EQ(ccw.back(), (PointRow{PT_ARC, 200, 0}));
    // Clockwise from the top to the right: the same points in reverse.
    const auto cw = Run([](JobWriter &w) {
        Points(Box(w, 0, 0, 400, 400), 200, 0, 400, 200).ub(0).attr(ATTR_ARC_DIRECTION).op(OP_ARC_PATH);
    });
    ASSERT_EQ(cw.size(), ccw.size());
    // Coordinates alone are compared: both paths open with a move, so the types do not mirror.
    for (size_t i = 0; i < cw.size(); i++) {
        EXPECT_EQ(cw[i].x, ccw[ccw.size() - 1 - i].x);
        EXPECT_EQ(cw[i].y, ccw[ccw.size() - 1 - i].y);
    }
    // Start and end on one ray: the full ellipse from the right-hand axis
    // point for ArcPath, from the start point itself for PiePath.
    const auto full = Run([](JobWriter &w) { Points(Box(w, 0, 0, 400, 200), 300, 20, 350, -20).op(OP_ARC_PATH); });
    EXPECT_EQ(full.front(), (PointRow{PT_MOVE, 400, 100}));
    EXPECT_EQ(full.size(), 13u);
    const auto pie = Run([](JobWriter &w) { Points(Box(w, 0, 0, 400, 200), 300, 20, 350, -20).op(OP_PIE_PATH); });
    ASSERT_GE(pie.size(), 4u);
    EXPECT_EQ(pie[0], (PointRow{PT_MOVE, 200, 100})) << "the centre";
    EXPECT_EQ(pie[1].type, PT_LINE);
    // The ray runs along (1, -0.8). It meets the ellipse where t * t * (1 / 40000 + 0.64 / 10000)
    // = 1, so t is about 106 and x about 306.
    EXPECT_NEAR(pie[1].x, 200 + 1 / std::sqrt(1.0 / 40000 + 0.64 / 10000), 0.01) << "the start ray meets the ellipse";
    EXPECT_EQ(pie[pie.size() - 3].x, 200);
    EXPECT_EQ(Types(pie).substr(pie.size() - 3), "LZM");
    EXPECT_EQ(pie.back(), (PointRow{PT_MOVE, 0, 0}));
    // Drops the centre in front and the line, close and move at the end, none of which are curve
    // ends. What is left starts with the line's end on the ellipse, so that point is measured too.
    EXPECT_LT(WorstOffEllipse(std::vector<PointRow>(pie.begin() + 1, pie.end() - 3), 200, 100, 200, 100), 0.01);
    // An arc within one segment whose ends map within a pixel adds nothing.
    EXPECT_TRUE(Run([](JobWriter &w) {
                    Points(Box(w, 0, 0, 400, 400), 400, 202, 400, 201).op(OP_ARC_PATH);
                }).empty());
}

TEST_F(Arcs, ChordsAndPiesEndAtTheBoxCorner) {
    const auto chord = Run([](JobWriter &w) { Points(Box(w, 10, 20, 410, 220), 410, 120, 10, 120).op(OP_CHORD_PATH); });
    EXPECT_EQ(Types(chord), "MCAAAAAZM") << "half an ellipse, the chord, the corner";
    // The chord has no line row of its own; the close row draws it and carries the start point it
    // returns to.
    EXPECT_EQ(chord[chord.size() - 2], (PointRow{PT_CLOSE, 410, 120}));
    EXPECT_EQ(chord.back(), (PointRow{PT_MOVE, 10, 20}));
    const auto arc = Run([](JobWriter &w) { Points(Box(w, 10, 20, 410, 220), 410, 120, 10, 120).op(OP_ARC_PATH); });
    EXPECT_EQ(Types(arc), "MCAAAAA") << "ArcPath adds no move";
    // Zero radii: nothing for ArcPath, the corner for ChordPath, a line for
    // EllipsePath, a close for a flat round rectangle, a box for square corners.
    EXPECT_TRUE(Run([](JobWriter &w) { Points(Box(w, 10, 20, 10, 220), 0, 0, 5, 5).op(OP_ARC_PATH); }).empty());
    EXPECT_EQ(Run([](JobWriter &w) { Points(Box(w, 10, 20, 410, 20), 0, 0, 5, 5).op(OP_CHORD_PATH); }),
              (std::vector<PointRow>{{PT_MOVE, 10, 20}}));
    // With no width the ellipse becomes one line up from the bottom of the box, closed back to its
    // start.
    EXPECT_EQ(Run([](JobWriter &w) { Box(w, 10, 20, 10, 220).op(OP_ELLIPSE_PATH); }),
              (std::vector<PointRow>{{PT_MOVE, 10, 220}, {PT_LINE, 10, 20}, {PT_CLOSE, 10, 220}}));
    EXPECT_EQ(Run([](JobWriter &w) {
                  Box(w, 10, 20, 10, 220).u16xy(0, 0).attr(ATTR_ELLIPSE_DIMENSION).op(OP_ROUND_RECTANGLE_PATH);
              }),
              (std::vector<PointRow>{{PT_MOVE, 10, 220}, {PT_CLOSE, 10, 20}}));
    // One zero dimension is enough for square corners: the width is 0 here while the height is 40.
    // The outline goes down the left side first.
    EXPECT_EQ(Run([](JobWriter &w) {
                  Box(w, 10, 20, 110, 220).u16xy(0, 40).attr(ATTR_ELLIPSE_DIMENSION).op(OP_ROUND_RECTANGLE_PATH);
              }),
              (std::vector<PointRow>{{PT_MOVE, 10, 20}, {PT_LINE, 10, 220}, {PT_LINE, 110, 220}, {PT_LINE, 110, 20},
                                     {PT_CLOSE, 10, 20}}));
}

TEST_F(Arcs, RoundRectangles) {
    const auto rr = Run([](JobWriter &w) {
        Box(w, 0, 0, 400, 200).u16xy(100, 60).attr(ATTR_ELLIPSE_DIMENSION).op(OP_ROUND_RECTANGLE_PATH);
    });
    EXPECT_EQ(Types(rr), "MLCCCLCCCLCCCLCCCZM");
    // The dimension gives the full width and height of the corner ellipse, so 100 by 60 means
    // radii 50 and 30. The left side therefore runs from y 30 to y 170, and the bottom side from x
    // 50 to x 350.
    EXPECT_EQ(rr[0], (PointRow{PT_MOVE, 0, 30}));
    EXPECT_EQ(rr[1], (PointRow{PT_LINE, 0, 170}));
    EXPECT_EQ(rr[4], (PointRow{PT_CURVE, 50, 200})) << "the first corner ends on the bottom side";
    EXPECT_EQ(rr[5], (PointRow{PT_LINE, 350, 200}));
    EXPECT_EQ(rr[17], (PointRow{PT_CLOSE, 0, 30}));
    // Large corners use eighths: 24 corner points.
    const auto big = Run([](JobWriter &w) {
        Box(w, 0, 0, 9000, 9000).u16xy(4000, 4000).attr(ATTR_ELLIPSE_DIMENSION).op(OP_ROUND_RECTANGLE_PATH);
    });
    // A corner size of 4000 is a radius of 2000, so each corner takes two cubics: the move, 4
    // sides, 4 * 6 corner points, the close and the final move.
    EXPECT_EQ(big.size(), 1u + 4 + 24 + 2);
    // Corners as large as the box: the ellipse of the box, every point
    // appended, with quarters and with eighths.
    for (const int size : {400, 5000}) {
        const auto e = Run([&](JobWriter &w) {
            Box(w, 0, 0, size, size / 2).u16xy(static_cast<uint16_t>(size), static_cast<uint16_t>(size / 2))
                .attr(ATTR_ELLIPSE_DIMENSION)
                .op(OP_ROUND_RECTANGLE_PATH);
        });
        // The sides have no length left and add no line rows, so the counts match those of an
        // ellipse. Size 400 gives radius 200 and quarters, size 5000 radius 2500 and eighths.
        // Unlike EllipsePath, the points are PT_CURVE.
        EXPECT_EQ(e.size(), size < 4000 ? 15u : 27u) << size;
        EXPECT_EQ(e[1].type, PT_CURVE);
        EXPECT_LT(WorstOffEllipse(e, size / 2.0, size / 4.0, size / 2.0, size / 4.0), 0.05);
    }
}

TEST_F(Arcs, Errors) {
    struct Case {
        const char *name;
        std::function<void(JobWriter &)> ops;
        uint16_t code;
        uint8_t kind;
    };
    // The kind column shows where a fault is caught. A missing, unexpected or wrongly typed
    // attribute is refused by the kernel, even if its value would be valid, as with direction 1 on
    // a chord. A well-formed attribute with an unusable value gets as far as the vector code, such
    // as a start point on the centre (20, 20), which gives no ray.
    const std::vector<Case> cases = {
        {"direction 2", [](JobWriter &w) { Points(Box(w, 0, 0, 40, 40), 40, 20, 20, 0).ub(2).attr(ATTR_ARC_DIRECTION).op(OP_ARC_PATH); },
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_VECTOR},
        {"start at the centre", [](JobWriter &w) { Points(Box(w, 0, 0, 40, 40), 20, 20, 20, 0).op(OP_ARC_PATH); },
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_VECTOR},
        {"no end point", [](JobWriter &w) { Box(w, 0, 0, 40, 40).s16xy(1, 1).attr(ATTR_START_POINT).op(OP_PIE_PATH); },
         ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL},
        {"direction on a chord",
         [](JobWriter &w) { Points(Box(w, 0, 0, 40, 40), 40, 20, 20, 0).ub(1).attr(ATTR_ARC_DIRECTION).op(OP_CHORD_PATH); },
         ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL},
        {"corner larger than the box",
         [](JobWriter &w) { Box(w, 0, 0, 40, 40).u16xy(50, 10).attr(ATTR_ELLIPSE_DIMENSION).op(OP_ROUND_RECTANGLE_PATH); },
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_VECTOR},
        {"box reversed on one axis",
         [](JobWriter &w) { Box(w, 40, 0, 0, 40).u16xy(5, 5).attr(ATTR_ELLIPSE_DIMENSION).op(OP_ROUND_RECTANGLE_PATH); },
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_VECTOR},
        {"box as points", [](JobWriter &w) { w.s16xy(1, 1).attr(ATTR_BOUNDING_BOX).op(OP_ELLIPSE_PATH); },
         ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL},
        {"dimension as sint16",
         [](JobWriter &w) { Box(w, 0, 0, 40, 40).s16xy(5, 5).attr(ATTR_ELLIPSE_DIMENSION).op(OP_ROUND_RECTANGLE_PATH); },
         ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VecReset();
        JobWriter w;
        c.ops(w);
        EXPECT_FALSE(RunOperators(w.bytes()));
        EXPECT_EQ(errorInfo.code, c.code);
        EXPECT_EQ(errorInfo.kind, c.kind);
    }
}

// The painting forms through whole jobs: the ink against the shapes.
TEST(ArcPixels, PaintedShapesInkTheirArea) {
    struct Shape {
        const char *name;
        std::function<void(JobWriter &)> draw;
        std::function<double(double, double)> inside;  // > 0 inside, < 0 outside, in pixels about
    };
    // The four boxes do not overlap, so one page can hold the shapes and each can be judged
    // separately.
    const std::vector<Shape> shapes = {
        {"ellipse", [](JobWriter &w) { Box(w, 100, 100, 700, 400).op(OP_ELLIPSE); },
         [](double x, double y) {
             const double u = (x - 400) / 300, v = (y - 250) / 150;
             // Scaling by the smaller radius keeps the value from overstating the distance to the
             // edge. A point 1.5 inside the right end gives 0.75, which falls in the undecided
             // band rather than being demanded as ink.
             return (1 - std::sqrt(u * u + v * v)) * 150;
         }},
        {"pie of a quarter, top right",
         [](JobWriter &w) { Points(Box(w, 100, 500, 700, 1100), 700, 800, 400, 500).op(OP_PIE); },
         [](double x, double y) {
             const double r = std::hypot(x - 400, y - 800);
             // The quarter is the disc cut by two half planes, so the smallest of the three signed
             // distances decides.
             return std::min({300 - r, x - 400, 800 - y});
         }},
        {"chord of a half, bottom",
         [](JobWriter &w) { Points(Box(w, 800, 100, 1400, 700), 800, 400, 1400, 400).op(OP_CHORD); },
         [](double x, double y) { return std::min(300 - std::hypot(x - 1100, y - 400), y - 400); }},
        {"round rectangle",
         [](JobWriter &w) { Box(w, 800, 800, 1400, 1100).u16xy(200, 200).attr(ATTR_ELLIPSE_DIMENSION).op(OP_ROUND_RECTANGLE); },
         [](double x, double y) {
             // The nearest point of the core, the box shrunk by the corner radius of 100.
             // Measuring from it covers sides and corners with one formula: (810, 950) is 90 away
             // and gives 10, while (810, 810) is about 127 away and gives -27, outside although
             // within the box.
             const double cx = std::clamp(x, 900.0, 1300.0), cy = std::clamp(y, 900.0, 1000.0);
             const double inner = std::min({x - 800, 1400 - x, y - 800, 1100 - y});
             // Inside the core the distance is zero and says nothing about depth, so the nearest
             // side is used instead.
             return std::hypot(x - cx, y - cy) > 0 ? 100 - std::hypot(x - cx, y - cy) : inner;
         }},
    };
    const JobRun run = RunJob(OnePage([&](JobWriter &w) {
        for (const Shape &s : shapes) s.draw(w);
    }));
    const PsPage &page = OnlyPage(run);
    EXPECT_EQ(run.poolBlocksLeft, 0);
    for (const Shape &s : shapes) {
        SCOPED_TRACE(s.name);
        int wrong = 0, inked = 0;
        for (int y = 0; y < 1200; y++)
            for (int x = 0; x < 1500; x++) {
                // Samples the pixel centre. Values from -1 to 1 are left undecided, so either
                // result is accepted along an edge.
                const double d = s.inside(x + 0.5, y + 0.5);
                const bool got = Ink(page, x, y);
                if (d > 1.0 && !got) wrong++;
                // Counts the pixels that ought to be inked, not those found. It makes sure the
                // formula covers a real area, since a formula that stayed negative would let the
                // first check pass without testing anything.
                if (d > 1.0) inked++;
                // Outside this shape: blank unless another shape is there.
                if (d < -1.0 && got) {
                    bool other = false;
                    // The other shape's undecided band counts as its own here, so ink on its edge
                    // is not charged to this shape.
                    for (const Shape &o : shapes) other = other || (&o != &s && o.inside(x + 0.5, y + 0.5) > -1.0);
                    if (!other) wrong++;
                }
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(inked, 1000);
    }
}

}  // namespace
