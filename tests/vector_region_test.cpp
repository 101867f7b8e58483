// Clip regions and the clip operators: the region's filing by band, its
// exterior form, rebuilds, release and PopGS, memory; the operators' errors;
// and pixel tables of whole jobs painted under every kind of clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "glyphsrc_scaler.h"
#include "gstate.h"
#include "job.h"
#include "kernel.h"
#include "kernint.h"
#include "path.h"
#include "vecint.h"
#include "support/font_data.h"
#include "support/harness.h"
#include "support/jobwriter.h"
#include "support/page_job.h"
#include "support/vec_geom.h"
#include "support/vec_run.h"

using namespace xltest;

namespace {

// Checks clip regions at three levels. Whole jobs go through RunJob and their pixels are compared
// with a reference worked out in floating point from the same corner lists the job draws. The
// Region tests fill the clip path, call clip_BuildRegion and then read the filed trapezoids out of
// curClipRegion, so the build must come before any look at the contents. The ClipOperators tests
// run operator bytes and inspect the path state or the error left behind. These two groups share
// global state (pathState, curClipRegion, the sinks), which their fixtures reset around each test.
constexpr Fixed F(double v) { return static_cast<Fixed>(v * 65536.0); }

/* ------------------------------------------------------------------------
** Reference geometry: polygons, inside tests and distances
*/
struct Shape {
    // The last corner joins back to the first by index arithmetic, so a polygon must not repeat
    // its first corner at the end.
    std::vector<Corners> polygons;  // one or more closed subpaths
    bool evenOdd = false;
};

// Sends a ray from the point towards larger x and adds up the edges it meets, +1 for an edge
// running to larger y and -1 for one running back. For a 10 x 10 box listed (0,0), (0,10),
// (10,10), (10,0) and the point (5,5), the edge at x 0 lies behind the ray and the edge at x 10
// runs back, so the result is -1.
int Winding(const Corners &poly, double x, double y) {
    int w = 0;
    for (size_t i = 0; i < poly.size(); i++) {
        const auto [x0, y0] = poly[i];
        const auto [x1, y1] = poly[(i + 1) % poly.size()];
        // An end exactly on the ray counts as being above it, so a corner shared by two edges is
        // not counted twice. Horizontal edges drop out here too, which keeps the division below
        // from having a zero divisor.
        if ((y0 <= y) == (y1 <= y)) continue;
        const double cx = x0 + (y - y0) * (x1 - x0) / static_cast<double>(y1 - y0);
        if (cx > x) w += y1 > y0 ? 1 : -1;
    }
    return w;
}

// The windings of all subpaths are summed before the rule is applied, so a subpath inside another
// can cut a hole. The sum may be negative; the low bit still gives its parity, and the non-zero
// rule ignores the sign.
bool Inside(const Shape &s, double x, double y) {
    int w = 0;
    for (const Corners &p : s.polygons) w += Winding(p, x, y);
    return s.evenOdd ? (w & 1) != 0 : w != 0;
}

// Shortest distance from the point to the outline itself, not to the filled area, so a point deep
// inside is as far away as one well outside. A shape without polygons gives 1e30, which is never
// within a pixel.
double Distance(const Shape &s, double x, double y) {
    double best = 1e30;
    for (const Corners &poly : s.polygons)
        for (size_t i = 0; i < poly.size(); i++) {
            const double x0 = poly[i].first, y0 = poly[i].second;
            const double x1 = poly[(i + 1) % poly.size()].first, y1 = poly[(i + 1) % poly.size()].second;
            const double dx = x1 - x0, dy = y1 - y0, len = dx * dx + dy * dy;
            // Position of the nearest point along the edge, held to its two ends. For the edge
            // (0,0)-(10,0) and the point (13,4) the raw value 1.3 becomes 1 and the distance is 5.
            // An edge of no length, as rounding can produce, takes 0 and is measured as a point.
            const double t = len > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / len, 0.0, 1.0) : 0.0;
            best = std::min(best, std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)));
        }
    return best;
}

// Winds the interior to -1, which the non-zero rule accepts like +1. The box has whole-number
// sides, so a sample at a pixel centre never falls on them.
Shape Box(int x0, int y0, int x1, int y1) { return Shape{{{{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}}}; }

// A polygon with n corners rounded to whole pixels. The job draws this same polygon, so its flat
// sides cause no disagreement with the reference; with 96 corners at radius 330 they stray from a
// true circle by less than 0.2 pixel before rounding.
Corners Circle(double cx, double cy, double r, int n = 96) {
    Corners c;
    for (int i = 0; i < n; i++) {
        const double a = 2 * M_PI * i / n;
        c.push_back({static_cast<int>(std::lround(cx + r * std::cos(a))), static_cast<int>(std::lround(cy + r * std::sin(a)))});
    }
    return c;
}

// Each step turns 144 degrees, so the outline visits every second point of the five and crosses
// itself. The middle is wound twice: filled under the non-zero rule and a hole under even-odd,
// which makes the shape tell the two rules apart.
Corners Star(double cx, double cy, double r) {
    Corners c;
    for (int i = 0; i < 5; i++) {
        const double a = -M_PI / 2 + i * 4 * M_PI / 5;
        c.push_back({static_cast<int>(std::lround(cx + r * std::cos(a))), static_cast<int>(std::lround(cy + r * std::sin(a)))});
    }
    return c;
}

// Adds the outlines as path and paints nothing by itself; the operator the caller writes next
// decides whether they are filled or become the clip. The shape's evenOdd flag is not written to
// the job, so a caller that needs that rule must set the clip mode too.
JobWriter &PaintShape(JobWriter &w, const Shape &s) {
    for (size_t i = 0; i < s.polygons.size(); i++) Polygon(w, s.polygons[i]);
    return w;
}

/* ------------------------------------------------------------------------
** Pixel tables
*/
struct ClipCase {
    std::string name;
    std::function<void(JobWriter &)> draw;
    // The expected ink at a pixel centre, and the outlines near which
    // either answer is taken (within a pixel).
    std::function<bool(double, double)> ink;
    // A mismatch more than a pixel from all of these counts as an error, so a slanted edge left
    // out would fail the case. Upright and level edges may be left out where they must match
    // exactly, as the stripes' edges are in the first case.
    std::vector<Shape> outlines;
    // Half open: x0 and y0 are checked, x1 and y1 are not.
    int x0, y0, x1, y1;  // the window checked
};

// The stream puts the value first, then the attribute that names it, then the operator that uses
// it; the other helpers keep the same order.
JobWriter &ClipMode(JobWriter &w, int mode) { return w.ub(static_cast<uint8_t>(mode)).attr(ATTR_CLIP_MODE).op(OP_SET_CLIP_MODE); }
// Region 0 keeps what is inside the path, 1 what is outside. Region 1 needs clip mode 1 set
// beforehand, or the operator fails with ERR_CLIP_MODE_MISMATCH.
JobWriter &ClipOp(JobWriter &w, uint8_t op, int region) { return w.ub(static_cast<uint8_t>(region)).attr(ATTR_CLIP_REGION).op(op); }
// Paints at once through the clip in force and needs no separate paint operator. Coordinates are
// cut to 16 bits, so they must lie within -32768 to 32767.
JobWriter &Rect(JobWriter &w, int x0, int y0, int x1, int y1) {
    return w.s16box(static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(x1), static_cast<int16_t>(y1))
        .attr(ATTR_BOUNDING_BOX)
        .op(OP_RECTANGLE);
}

// Runs the case as a one-page job and compares its window with the ink function. Three checks work
// together: single pixels away from the outlines, a minimum of expected ink so that a blank case
// cannot pass, and the total ink, which bounds what the outline tolerance hides.
void CheckCase(const ClipCase &c) {
    SCOPED_TRACE(c.name);
    const JobRun run = RunJob(OnePage(c.draw));
    const PsPage &page = OnlyPage(run);
    EXPECT_EQ(run.poolBlocksLeft, 0) << "the job gave back every block, its clip regions too";
    if (page.width == 0) return;
    int wrong = 0, inked = 0, expected = 0;
    for (int y = c.y0; y < c.y1; y++)
        for (int x = c.x0; x < c.x1; x++) {
            // Row 254 is even and checked, 255 is odd but the last row of its band and checked,
            // 256 is even again, and 257 is skipped. The break leaves the loop over x, so a
            // skipped row costs one test.
            if (y % 2 && y % 256 != 255) break;  // every other row, and both rows at each band seam
            const double px = x + 0.5, py = y + 0.5;
            const bool want = c.ink(px, py), got = Ink(page, x, y);
            inked += got;
            expected += want;
            // The distance is worked out only for pixels that disagree, because it visits every
            // edge of every outline.
            bool near = false;
            if (want != got)
                for (const Shape &s : c.outlines) near = near || Distance(s, px, py) <= 1.0;
            if (!near && want != got) {
                // Prints the first five bad pixels but goes on counting, so a broken case does not
                // flood the log.
                if (wrong < 5) ADD_FAILURE() << "pixel (" << x << ", " << y << ") " << (got ? "inked" : "blank");
                wrong++;
            }
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(expected, 100) << "the case paints something";
    // Pixels beside an outline are excused above, so an edge that is off by a steady half pixel
    // would show up only here. With 100,000 pixels expected the total may differ by 2,050.
    EXPECT_NEAR(inked, expected, expected * 0.02 + 50);
}

// Spans rows 150 to 700, so a clip made from it crosses the band seams at 256 and 512.
const Shape TRIANGLE{{{{400, 150}, {900, 700}, {120, 600}}}};
const Shape QUAD{{{{200, 300}, {1000, 200}, {800, 650}, {300, 520}}}};
// The same box as the rectangle most cases paint, listed so that its sides count as outlines.
const Shape BIG = Box(50, 50, 1100, 800);
// The flag must agree with the ClipMode(w, 1) written by the case that uses the star.
const Shape STAR{{Star(600, 450, 330)}, true};
const Shape CIRCLE{{Circle(560, 420, 330)}};

bool Stripe(double x, double y) { return x >= 60 && x < 1100 && y >= 60 && y < 800 && static_cast<int>(y - 60) % 40 < 20; }

TEST(ClipPixels, InteriorAndExteriorClipsOfEveryKind) {
    const std::vector<ClipCase> cases = {
        {"circle clip over stripes",
         [](JobWriter &w) {
             PaintShape(w, CIRCLE);
             ClipOp(w, OP_SET_CLIP_REPLACE, 0);
             for (int y = 60; y < 800; y += 40) Rect(w, 60, y, 1100, y + 20);
         },
         [](double x, double y) { return Inside(CIRCLE, x, y) && Stripe(x, y); }, {CIRCLE, BIG}, 0, 0, 1200, 900},
        {"interior triangle, rectangle painted",
         [](JobWriter &w) {
             PaintShape(w, TRIANGLE);
             ClipOp(w, OP_SET_CLIP_REPLACE, 0);
             Rect(w, 50, 50, 1100, 800);
         },
         [](double x, double y) { return Inside(TRIANGLE, x, y); }, {TRIANGLE, BIG}, 0, 0, 1200, 900},
        {"interior triangle, slanted quadrilateral painted",
         [](JobWriter &w) {
             PaintShape(w, TRIANGLE);
             ClipOp(w, OP_SET_CLIP_REPLACE, 0);
             PaintShape(w, QUAD).op(OP_PAINT_PATH);
         },
         [](double x, double y) { return Inside(TRIANGLE, x, y) && Inside(QUAD, x, y); }, {TRIANGLE, QUAD}, 0, 0,
         1200, 900},
        {"even-odd star clip, rectangle painted",
         [](JobWriter &w) {
             // Must come before the clip operator: under mode 0 the middle of the star, wound
             // twice, would count as inside and be painted.
             ClipMode(w, 1);
             PaintShape(w, STAR);
             ClipOp(w, OP_SET_CLIP_REPLACE, 0);
             Rect(w, 50, 50, 1100, 800);
         },
         [](double x, double y) { return Inside(STAR, x, y); }, {STAR, BIG}, 0, 0, 1200, 900},
        {"exterior triangle, rectangle painted",
         [](JobWriter &w) {
             ClipMode(w, 1);
             PaintShape(w, TRIANGLE);
             ClipOp(w, OP_SET_CLIP_REPLACE, 1);
             Rect(w, 50, 50, 1100, 800);
         },
         [](double x, double y) { return Inside(BIG, x, y) && !Inside(TRIANGLE, x, y); }, {TRIANGLE, BIG}, 0, 0,
         1200, 900},
        {"exterior triangle, slanted quadrilateral painted",
         [](JobWriter &w) {
             ClipMode(w, 1);
             PaintShape(w, TRIANGLE);
             ClipOp(w, OP_SET_CLIP_REPLACE, 1);
             PaintShape(w, QUAD).op(OP_PAINT_PATH);
         },
         [](double x, double y) { return Inside(QUAD, x, y) && !Inside(TRIANGLE, x, y); }, {TRIANGLE, QUAD}, 0, 0,
         1200, 900},
        {"clip across the band seams and the page's top and left edges",
         [](JobWriter &w) {
             // The upper edge meets y = 0 at x 500 and the left edge meets x = 0 at y 340, so the
             // clip runs along the top of the page for 500 pixels and down its left side for 340.
             Polygon(w, {{-300, -200}, {900, 100}, {200, 700}});
             ClipOp(w, OP_SET_CLIP_REPLACE, 0);
             Rect(w, 0, 0, 1000, 800);
         },
         [](double x, double y) { return Winding({{-300, -200}, {900, 100}, {200, 700}}, x, y) != 0; },
         {Shape{{{{-300, -200}, {900, 100}, {200, 700}}}}}, 0, 0, 1000, 800},
        {"intersection of two general paths",
         [](JobWriter &w) {
             // The first path replaces the clip and is used up by it, so the second one starts
             // from an empty current path.
             PaintShape(w, TRIANGLE);
             ClipOp(w, OP_SET_CLIP_REPLACE, 0);
             PaintShape(w, QUAD);
             ClipOp(w, OP_SET_CLIP_INTERSECT, 0);
             Rect(w, 50, 50, 1100, 800);
         },
         [](double x, double y) { return Inside(TRIANGLE, x, y) && Inside(QUAD, x, y); }, {TRIANGLE, QUAD}, 0, 0,
         1200, 900},
        {"intersection of a rectangle clip and a triangle",
         [](JobWriter &w) {
             w.s16box(300, 250, 800, 640).attr(ATTR_BOUNDING_BOX).ub(0).attr(ATTR_CLIP_REGION).op(OP_SET_CLIP_RECTANGLE);
             PaintShape(w, TRIANGLE);
             ClipOp(w, OP_SET_CLIP_INTERSECT, 0);
             Rect(w, 50, 50, 1100, 800);
         },
         [](double x, double y) { return Inside(TRIANGLE, x, y) && Inside(Box(300, 250, 800, 640), x, y); },
         {TRIANGLE, Box(300, 250, 800, 640)}, 0, 0, 1200, 900},
        {"intersection of a triangle clip and a rectangle",
         [](JobWriter &w) {
             PaintShape(w, TRIANGLE);
             ClipOp(w, OP_SET_CLIP_REPLACE, 0);
             w.s16box(300, 250, 800, 640).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE_PATH);
             ClipOp(w, OP_SET_CLIP_INTERSECT, 0);
             Rect(w, 50, 50, 1100, 800);
         },
         [](double x, double y) { return Inside(TRIANGLE, x, y) && Inside(Box(300, 250, 800, 640), x, y); },
         {TRIANGLE, Box(300, 250, 800, 640)}, 0, 0, 1200, 900},
        {"exterior clip intersected with a taller rectangle",
         [](JobWriter &w) {
             ClipMode(w, 1);
             PaintShape(w, TRIANGLE);
             // Intersects with the page clip the job starts from, so the result is the page
             // without the triangle.
             ClipOp(w, OP_SET_CLIP_INTERSECT, 1);
             // Back to mode 0 before the interior path, so that the second operator meets an
             // exterior clip made under the other mode.
             ClipMode(w, 0);
             w.s16box(100, 60, 1000, 780).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE_PATH);
             ClipOp(w, OP_SET_CLIP_INTERSECT, 0);
             Rect(w, 50, 50, 1100, 800);
         },
         [](double x, double y) { return Inside(Box(100, 60, 1000, 780), x, y) && !Inside(TRIANGLE, x, y); },
         {TRIANGLE, Box(100, 60, 1000, 780)}, 0, 0, 1200, 900},
        {"exterior clip intersected with a quadrilateral",
         [](JobWriter &w) {
             ClipMode(w, 1);
             PaintShape(w, TRIANGLE);
             ClipOp(w, OP_SET_CLIP_INTERSECT, 1);
             ClipMode(w, 0);
             PaintShape(w, QUAD);
             ClipOp(w, OP_SET_CLIP_INTERSECT, 0);
             Rect(w, 50, 50, 1100, 800);
         },
         [](double x, double y) { return Inside(QUAD, x, y) && !Inside(TRIANGLE, x, y); }, {TRIANGLE, QUAD}, 0, 0,
         1200, 900},
        {"exterior rectangle clip, triangle painted",
         [](JobWriter &w) {
             ClipMode(w, 1);
             w.s16box(300, 250, 800, 640).attr(ATTR_BOUNDING_BOX).ub(1).attr(ATTR_CLIP_REGION).op(OP_SET_CLIP_RECTANGLE);
             PaintShape(w, TRIANGLE).op(OP_PAINT_PATH);
         },
         [](double x, double y) { return Inside(TRIANGLE, x, y) && !Inside(Box(300, 250, 800, 640), x, y); },
         {TRIANGLE, Box(300, 250, 800, 640)}, 0, 0, 1200, 900},
        {"exterior rectangle clip intersected with a rectangle",
         [](JobWriter &w) {
             ClipMode(w, 1);
             w.s16box(300, 250, 800, 640).attr(ATTR_BOUNDING_BOX).ub(1).attr(ATTR_CLIP_REGION).op(OP_SET_CLIP_RECTANGLE);
             ClipMode(w, 0);
             w.s16box(200, 200, 1000, 700).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE_PATH);
             ClipOp(w, OP_SET_CLIP_INTERSECT, 0);
             Rect(w, 50, 50, 1100, 800);
         },
         [](double x, double y) { return Inside(Box(200, 200, 1000, 700), x, y) && !Inside(Box(300, 250, 800, 640), x, y); },
         {Box(200, 200, 1000, 700), Box(300, 250, 800, 640)}, 0, 0, 1200, 900},
        {"exterior rectangle clip intersected with a triangle",
         [](JobWriter &w) {
             ClipMode(w, 1);
             w.s16box(300, 250, 800, 640).attr(ATTR_BOUNDING_BOX).ub(1).attr(ATTR_CLIP_REGION).op(OP_SET_CLIP_RECTANGLE);
             ClipMode(w, 0);
             PaintShape(w, TRIANGLE);
             ClipOp(w, OP_SET_CLIP_INTERSECT, 0);
             Rect(w, 50, 50, 1100, 800);
         },
         [](double x, double y) { return Inside(TRIANGLE, x, y) && !Inside(Box(300, 250, 800, 640), x, y); },
         {TRIANGLE, Box(300, 250, 800, 640)}, 0, 0, 1200, 900},
        {"a clip inside PushGS, a page-wide fill after PopGS",
         [](JobWriter &w) {
             w.op(OP_PUSH_GS);
             PaintShape(w, TRIANGLE);
             ClipOp(w, OP_SET_CLIP_REPLACE, 0);
             Rect(w, 50, 50, 1100, 800);
             w.op(OP_POP_GS);
             // Reaches right of and below the triangle, to x 1150 and y 850, so any part of the
             // inner clip still in force after PopGS would leave a visible gap.
             Rect(w, 600, 100, 1150, 850);
         },
         [](double x, double y) { return Inside(TRIANGLE, x, y) || Inside(Box(600, 100, 1150, 850), x, y); },
         {TRIANGLE, Box(600, 100, 1150, 850)}, 0, 0, 1200, 900},
    };
    for (const ClipCase &c : cases) CheckCase(c);
}

TEST(ClipPixels, EmptyAndFarClipsPaintAsThePageSays) {
    // An empty current path makes the clip empty until the next clip
    // operator; PopGS brings the saved clip back.
    const JobRun run = RunJob(OnePage([](JobWriter &w) {
        w.op(OP_PUSH_GS);
        PaintShape(w, TRIANGLE);
        ClipOp(w, OP_SET_CLIP_REPLACE, 0);
        // Leaves no ink at all: the triangle's left edge starts at (400,150) and has only come to
        // x 306.7 by y 300, right of this rectangle's end at 300. The total below therefore counts
        // nothing from it.
        Rect(w, 50, 50, 300, 300);  // draws only inside the triangle
        // Makes sure the path is empty, since it is the empty path that the next operator has to
        // turn into an empty clip.
        w.op(OP_NEW_PATH);
        ClipOp(w, OP_SET_CLIP_REPLACE, 0);
        Rect(w, 50, 50, 1100, 800);  // nothing
        w.op(OP_POP_GS);
        Rect(w, 1200, 100, 1300, 200);  // the page clip again
        // A clip wholly off the page paints nothing.
        Polygon(w, {{6000, 100}, {6500, 200}, {6200, 600}});
        ClipOp(w, OP_SET_CLIP_REPLACE, 0);
        Rect(w, 1400, 100, 1500, 200);
    }));
    const PsPage &page = OnlyPage(run);
    int inked = 0;
    // The window holds all four rectangles drawn, so ink from any of them that should have been
    // clipped away adds to the total.
    for (int y = 0; y < 900; y++)
        for (int x = 0; x < 1600; x++) inked += Ink(page, x, y);
    EXPECT_EQ(inked, 100 * 100) << "only the rectangle after PopGS";
}

TEST(ClipPixels, TextUnderACircleClip) {
    // Solid 40 x 40 glyphs in a row across a circle clip: each glyph's pixels
    // inside the circle ink, none outside; glyphs across the band seam too.
    std::vector<uint8_t> rows(40 * 5, 0xFF);
    // A row of 40 pixels takes 5 bytes, so 200 bytes of ones make the solid block.
    const auto block = BitmapCharData(0, 40, 40, 40, rows);
    const Shape circle{{Circle(500, 300, 150, 120)}};
    const JobRun run = RunJob(OnePage([&](JobWriter &w) {
        w.beginFontHeader("Block").readFontHeader(BitmapFontHeader(600)).endFontHeader();
        w.beginChar("Block").readChar(65, block).endChar();
        w.setFont("Block", 277);
        PaintShape(w, circle);
        ClipOp(w, OP_SET_CLIP_REPLACE, 0);
        // The circle spans rows 150 to 450. Base 180 gives rows 140 to 179, cut by its top; 280
        // gives 240 to 279, across the seam at 256; 300 gives 260 to 299, overlapping the line
        // before; 470 gives 430 to 469, cut by its bottom.
        for (const int y : {180, 280, 300, 470}) w.textAt(300, static_cast<int16_t>(y), "AAAAAAAAA", 45);
    }));
    const PsPage &page = OnlyPage(run);
    EXPECT_EQ(run.poolBlocksLeft, 0);
    int wrong = 0, inked = 0;
    for (int y = 100; y < 500; y++)
        for (int x = 250; x < 750; x++) {
            const double px = x + 0.5, py = y + 0.5;
            const int gx = x - 300;
            bool glyph = false;
            for (const int base : {180, 280, 300, 470}) glyph = glyph || (y >= base - 40 && y < base);
            // Glyphs start every 45 pixels and are 40 wide, so offsets 40 to 44 are gaps: offset
            // 87 leaves 42 and is blank. The test for a negative gx is needed because the
            // remainder of a negative number is negative and would pass as inside a glyph.
            glyph = glyph && gx >= 0 && gx < 9 * 45 && gx % 45 < 40;
            const bool got = Ink(page, x, y);
            inked += got;
            // The tolerance applies to the circle alone; the upright and level glyph edges have to
            // match exactly.
            if (Distance(circle, px, py) > 1.0 && got != (glyph && Inside(circle, px, py))) {
                if (wrong < 20) ADD_FAILURE() << x << "," << y << " got " << got;
                wrong++;
            }
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(inked, 20000);
}

/* ------------------------------------------------------------------------
** The region itself
*/
class Region : public ::testing::Test {
protected:
    void SetUp() override { VecReset(); }
    // Runs even when an ASSERT ends a test early, so this is where the trapezoid sink goes back to
    // the real one. The path state is reset first, then the region freed.
    void TearDown() override {
        trapezoidSink = fill_EmitTrapezoid;
        vec_ResetPathState();
        clip_FreeRegion();
    }
    // Writes the clip path and flags directly, without the operators, so a test can choose points
    // and flags they would not produce. Flags 0 means an interior clip under the non-zero rule.
    // The points need an explicit move and close.
    static void SetClip(const std::vector<PointRow> &points, uint8_t flags = 0) {
        Path &clip = pathState.clipPath;
        vec_EmptyPath(&clip);
        for (const PointRow &r : points) ASSERT_TRUE(vec_AppendPoint(&clip, r.x, r.y, r.type));
        pathState.clipFlags = flags;
        // A region describes the path it was built from. Were the old one left in place, the next
        // clip_BuildRegion would find it built and keep its pieces for the new path.
        clip_ReleaseRegion();
        pathState.clipRegion = nullptr;
    }
    struct Filed {
        // Points into the region and is good only while that region stands; the trapezoid beside
        // it is a copy.
        const ClipBand *band;
        RegionTrapezoid r;
    };
    // Lists the pieces band by band from the top, each band in list order. The bands form a ring
    // that ends at the sentinel, while a band's pieces end with null. Needs a current region that
    // has been built.
    static std::vector<Filed> Contents() {
        std::vector<Filed> out;
        const ClipRegion *region = curClipRegion;
        for (const ClipBand *b = region->sentinel.next; b != &region->sentinel; b = b->next)
            for (const RegionTrapezoid *r = b->first; r; r = r->next) out.push_back({b, *r});
        return out;
    }
};

// The piece runs from row 200 to 300.25, so the seam at 256 lies 56 rows down: the left side is
// cut at 100 - 50 * 56 / 100.25 = 72.07 and the right side at 356.14.
TEST_F(Region, TrapezoidAcrossASeamIsFiledInBothBands) {
    SetClip({{PT_MOVE, 100, 200}, {PT_LINE, 300, 200}, {PT_LINE, 400.5f, 300.25f}, {PT_LINE, 50, 300.25f},
             {PT_CLOSE, 100, 200}});
    ASSERT_TRUE(clip_BuildRegion(1));
    const std::vector<Filed> filed = Contents();
    ASSERT_EQ(filed.size(), 2u);
    const RegionTrapezoid &upper = filed[0].r, &lower = filed[1].r;
    EXPECT_EQ(filed[0].band->yEnd, F(256));
    EXPECT_EQ(filed[1].band->yStart, F(256));
    EXPECT_EQ(upper.yBottom, F(256));
    EXPECT_EQ(lower.yTop, F(256));
    // Compared exactly and not within a tolerance: both halves must share one cut position, or the
    // edge would show a step at the seam.
    EXPECT_EQ(upper.t.xLeftBottom, lower.t.xLeftTop) << "the cut x on both sides of the seam";
    EXPECT_EQ(upper.t.xRightBottom, lower.t.xRightTop);
    EXPECT_NEAR(upper.t.xLeftBottom / 65536.0, 100 - 50 * 56 / 100.25, 0.01);
    EXPECT_NEAR(upper.t.xRightBottom / 65536.0, 300 + 100.5 * 56 / 100.25, 0.01);
    // Left edge slants left: the upper part's smallest left x is at the seam;
    // right edge slants right: its largest right x too.
    EXPECT_EQ(upper.t.boundLeft, fill_WholePixel(upper.t.xLeftBottom));
    EXPECT_EQ(upper.t.boundRight, fill_WholePixel(upper.t.xRightBottom));
    EXPECT_EQ(lower.t.boundLeft, F(50));
    // The lower right corner is at 400.5, and its bound is the whole pixel 400.
    EXPECT_EQ(lower.t.boundRight, F(400));
    for (const Filed &f : filed) {
        EXPECT_EQ(f.r.t.boundLeft & 0xFFFF, 0) << "whole-pixel bounds";
        EXPECT_EQ(f.r.t.boundRight & 0xFFFF, 0);
    }

    // A second build finds the region built: no new memory, cursor reset.
    const int64_t live = mem_LiveBlocks();
    // Moved to the last band on purpose, so that the check below can tell a reset to the first
    // band from a cursor that was never touched.
    curClipRegion->cursor = curClipRegion->sentinel.prev;
    ASSERT_TRUE(clip_BuildRegion(1));
    EXPECT_EQ(mem_LiveBlocks(), live);
    EXPECT_EQ(curClipRegion->cursor, curClipRegion->sentinel.next);
    EXPECT_EQ(Contents().size(), 2u);
}

TEST_F(Region, ExteriorRectangleIsItsComplementWithSlabsAboveAndBelow) {
    pageClipRect = ClipRect{0, 0, 1000, 600};
    SetClip({{PT_MOVE, 100, 200}, {PT_LINE, 100, 400}, {PT_LINE, 300, 400}, {PT_LINE, 300, 200},
             {PT_CLOSE, 100, 200}},
            CF_EXTERIOR | CF_EVEN_ODD);
    ASSERT_TRUE(clip_BuildRegion(1));
    // The build must leave this global at zero afterwards, whichever kind of clip it handled.
    EXPECT_EQ(exteriorFill, 0);
    std::vector<TrapRow> pieces;
    for (const Filed &f : Contents()) pieces.push_back({f.r.yTop, f.r.yBottom, f.r.t});
    Coverage cover(1000, 600);
    cover.AddTraps(pieces);
    int wrong = 0;
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 1000; x++) {
            const bool hole = x >= 100 && x < 300 && y >= 200 && y < 400;
            // Counts pixels where coverage and hole agree: covered inside the hole, or uncovered
            // outside it. Both are wrong for an exterior clip.
            wrong += cover.At(x, y) == hole;
        }
    EXPECT_EQ(wrong, 0) << "the page but the rectangle, rows above and below it full width";
    EXPECT_EQ(cover.Overlaps(), 0);
    for (const TrapRow &p : pieces) EXPECT_GE(p.t.xLeftTop, 0) << "nothing left of the page";
}

TEST_F(Region, LeftEdgeCrossingZeroIsCutNotWidened) {
    // A triangle whose left edge crosses x = 0: the region holds exactly the
    // part right of 0, never the area between 0 and the edge.
    SetClip({{PT_MOVE, -100, 0}, {PT_LINE, 300, 0}, {PT_LINE, 100, 200}, {PT_CLOSE, -100, 0}});
    // The left edge goes from (-100,0) to (100,200) and meets x = 0 at y 100. Above that a row
    // starts at 0; below it at y - 100, so row 150 starts at 50. Merely moving the top corner to 0
    // would start row 150 at 75.
    ASSERT_TRUE(clip_BuildRegion(1));
    std::vector<TrapRow> pieces;
    for (const Filed &f : Contents()) pieces.push_back({f.r.yTop, f.r.yBottom, f.r.t});
    Coverage cover(400, 300);
    cover.AddTraps(pieces);
    const Shape tri{{{{-100, 0}, {300, 0}, {100, 200}}}};
    int wrong = 0;
    for (int y = 0; y < 300; y++)
        for (int x = 0; x < 400; x++)
            if (Distance(tri, x + 0.5, y + 0.5) > 1.0) wrong += cover.At(x, y) != Inside(tri, x + 0.5, y + 0.5);
    EXPECT_EQ(wrong, 0);
}

TEST_F(Region, WalksEndAtTheSentinel) {
    // Pieces in the top band, the bottom band and below it: every walk ends.
    pageClipRect = ClipRect{0, 0, 1000, 700};
    SetClip({{PT_MOVE, 10, 5}, {PT_LINE, 900, 40}, {PT_LINE, 500, 690}, {PT_CLOSE, 10, 5}});
    ASSERT_TRUE(clip_BuildRegion(1));
    trapezoidSink = RecordTrapezoid;
    for (const double y : {0.0, 3.0, 600.0, 699.0, 700.0, 900.0, 5000.0}) {
        // Made afresh on each turn, because the call is given its address. The list of y values
        // covers the region's first rows, its last ones, the page's bottom edge and rows far below
        // both.
        Trapezoid t{F(0), F(800), F(50), F(900), F(1), F(1), 0, F(900)};
        EXPECT_TRUE(fill_ClipToRegion(F(y), F(y + 30), &t)) << y;
        EXPECT_TRUE(clip_PaintBoxInRegion(F(0), F(y), F(1000), F(y + 30))) << y;
        RectRecord piece{F(100), F(y), F(700), F(y + 20), F(30)};
        // Accepts each record and drops it, so trapsSeen holds only what the other two calls send
        // to the trapezoid sink.
        rectRecordSink = [](const RectRecord *) { return 1; };
        EXPECT_TRUE(fill_ClipRectRecordToRegion(&piece)) << y;
        // Put back within the loop, since the fixture's teardown restores the trapezoid sink but
        // not this one.
        rectRecordSink = fill_EmitRectRecord;
    }
    // Taken before the list is cleared. A count above zero shows that the recorder was working,
    // which gives the empty list below the region its meaning.
    const size_t seen = trapsSeen.size();
    trapsSeen.clear();
    Trapezoid below{F(0), F(800), F(0), F(800), 0, 0, 0, F(800)};
    ASSERT_TRUE(fill_ClipToRegion(F(800), F(900), &below));
    EXPECT_TRUE(trapsSeen.empty()) << "nothing below the region";
    EXPECT_GT(seen, 0u);
}

TEST_F(Region, RefusedBlockMidBuildLeavesItUnbuilt) {
    // Enough edges for many blocks; the pool refuses part way.
    Path &clip = pathState.clipPath;
    vec_EmptyPath(&clip);
    // A zigzag between x 100 and 900, one row per point, so nearly 4,000 slanted edges have to be
    // filed.
    for (int i = 0; i < 4000; i++) {
        const float y = static_cast<float>(i);
        ASSERT_TRUE(vec_AppendPoint(&clip, i % 2 ? 100.0f : 900.0f, y, i ? PT_LINE : PT_MOVE));
    }
    pathState.clipFlags = CF_EXTERIOR | CF_EVEN_ODD;
    clip_ReleaseRegion();
    // A first build without a tight budget measures how many blocks the full region takes; the
    // last build of the loop must arrive at the same number.
    ASSERT_TRUE(clip_BuildRegion(1));
    const int64_t blocks = mem_LiveBlocks();
    clip_ReleaseRegion();
    const int64_t released = mem_LiveBlocks();
    EXPECT_LT(released, blocks) << "the release gives the blocks back, the record stays";
    // Budgets from too small for anything to just enough: every refusal,
    // whether of the edge store or of a region block, leaves it unbuilt and
    // gives back what the build took.
    const int32_t saved = memBudget;
    int failures = 0;
    for (int32_t budget = 16384;; budget += 16384) {
        memBudget = budget;
        const int ok = clip_BuildRegion(1);
        const int32_t left = memBudget;
        // Charges the real budget with just what this build kept. A refused build that returned
        // everything has left equal to budget, so the sum gives saved again; a build that kept
        // blocks lowers it by their size.
        memBudget = saved - (budget - left);
        if (ok) break;
        failures++;
        ASSERT_EQ(exteriorFill, 0);
        // A null cursor is what marks the region as not built, so the next clip_BuildRegion starts
        // over and does not use a partial one.
        ASSERT_EQ(curClipRegion->cursor, nullptr) << "not built";
        ASSERT_EQ(mem_LiveBlocks(), released) << "the partial build's blocks went back, budget " << budget;
        // Ends the test at 8 MB if no budget is ever enough; without it the loop would have no
        // other way out.
        ASSERT_LT(budget, 8 << 20);
    }
    memBudget = saved;
    // At least eleven refusals means that budgets up to 180,224 bytes were too small, so the build
    // was stopped at many different points and not just at its first block.
    EXPECT_GT(failures, 10);
    EXPECT_EQ(mem_LiveBlocks(), blocks) << "the full build as before";
}

TEST_F(Region, IntersectedClipOfManyPiecesIsRebuiltWhole) {
    // Three one-row rectangles a row over 6600 rows, intersected with a
    // triangle: more than 65,535 points of five-point pieces.
    Path &cur = pathState.curPath;
    // The points go straight into the current path, since there are 99,000 of them; the operators
    // then clip with it as with a path read from a job.
    for (int y = 0; y < 6600; y++)
        for (const float x : {100.0f, 1800.0f, 3500.0f}) {
            const float fy = static_cast<float>(y);
            ASSERT_TRUE(vec_AppendPoint(&cur, x, fy, PT_MOVE));
            ASSERT_TRUE(vec_AppendPoint(&cur, x, fy + 1, PT_LINE));
            ASSERT_TRUE(vec_AppendPoint(&cur, x + 1500, fy + 1, PT_LINE));
            ASSERT_TRUE(vec_AppendPoint(&cur, x + 1500, fy, PT_LINE));
            ASSERT_TRUE(vec_AppendPoint(&cur, x, fy, PT_CLOSE));
        }
    JobWriter w;
    ClipOp(w, OP_SET_CLIP_REPLACE, 0);
    Polygon(w, {{0, 0}, {12000, 0}, {0, 6600}});
    ClipOp(w, OP_SET_CLIP_INTERSECT, 0);
    ASSERT_TRUE(RunOperators(w.bytes()));
    const Path &clip = pathState.clipPath;
    // The slanted side passes x 100, 1800 and 3500 at rows 6545, 5610 and 4675, which leaves about
    // 16,830 rectangles at least partly inside. At five points each that is some 84,000, more than
    // a 16-bit count can hold.
    EXPECT_GT(clip.pointCount, 65535u);
    // Each piece is a closed four-sided figure: a move, three lines and a close.
    EXPECT_EQ(clip.pointCount % 5, 0u);
    EXPECT_TRUE(clip.flags & PF_INTERSECTED);
    ASSERT_TRUE(clip_BuildRegion(1));
    std::vector<TrapRow> pieces;
    for (const Filed &f : Contents()) pieces.push_back({f.r.yTop, f.r.yBottom, f.r.t});
    // Cutting at a band seam can only add pieces, so the number of pieces in the path is a lower
    // limit.
    EXPECT_GE(pieces.size(), clip.pointCount / 5) << "every piece filed (some cut at seams)";
    Coverage cover(5100, 6600);
    cover.AddTraps(pieces);
    const Shape tri{{{{0, 0}, {12000, 0}, {0, 6600}}}};
    // The one-row rectangles lie directly on one another, so together they fill three columns,
    // each 1500 pixels wide.
    const Shape rows{{Box(100, 0, 1600, 6600).polygons[0], Box(1800, 0, 3300, 6600).polygons[0],
                      Box(3500, 0, 5000, 6600).polygons[0]}};
    int wrong = 0;
    // Samples every seventh row and every third column, because two distances are worked out for
    // each sample.
    for (int y = 0; y < 6600; y += 7)
        for (int x = 0; x < 5100; x += 3) {
            const double px = x + 0.5, py = y + 0.5;
            if (Distance(tri, px, py) <= 1.0 || Distance(rows, px, py) <= 1.0) continue;
            wrong += cover.At(x, y) != (Inside(tri, px, py) && Inside(rows, px, py));
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(Region, ClipWithAFarCornerFillsRight) {
    // A corner at 40,000 pixels, beyond what 16.16 holds: the clip is cut to
    // the guard square first and its edge keeps its slope across the page.
    Path &cur = pathState.curPath;
    ASSERT_TRUE(vec_AppendPoint(&cur, 100, 100, PT_MOVE));
    ASSERT_TRUE(vec_AppendPoint(&cur, 40000, 3000, PT_LINE));
    ASSERT_TRUE(vec_AppendPoint(&cur, 100, 3000, PT_LINE));
    ASSERT_TRUE(vec_AppendPoint(&cur, 100, 100, PT_CLOSE));
    JobWriter w;
    ClipOp(w, OP_SET_CLIP_REPLACE, 0);
    ASSERT_TRUE(RunOperators(w.bytes()));
    ASSERT_TRUE(clip_BuildRegion(1));
    trapezoidSink = RecordTrapezoid;
    // The box is the whole page, so the trapezoids recorded are the region's own area on the page.
    ASSERT_TRUE(clip_PaintBoxInRegion(0, 0, F(5100), F(6600)));
    Coverage cover(5100, 6600);
    cover.AddTraps(trapsSeen);
    for (const int y : {150, 255, 256, 300, 400, 2999}) {
        // The edge gains 39900 / 2900 = 13.76 pixels a row and passes the page's right side near
        // row 463. Row 400 should end at about 4234; if the far corner were simply held to 32,767,
        // the flatter slope would end it near 3485.
        const double edge = std::min(5100.0, 100 + 39900.0 * (y + 0.5 - 100) / 2900);
        int run = 0;
        for (int x = 0; x < 5100; x++) run += cover.At(x, y);
        EXPECT_NEAR(run, edge - 100, 1.5) << "row " << y;
    }
    EXPECT_EQ(cover.At(200, 3001), false);
    EXPECT_EQ(cover.Overlaps(), 0);
}

TEST_F(Region, IntersectedPieceFromFarAboveThePageFillsItsRowsOnThePage) {
    // A piece whose top lies 40,000 pixels above the page: its top saturates
    // in 16.16, and its height must not overflow.
    SetClip({{PT_MOVE, 100, -40000}, {PT_LINE, 600, -40000}, {PT_LINE, 600, 3000}, {PT_LINE, 100, 3000},
             {PT_CLOSE, 100, -40000}});
    // Set by hand, so that the build handles the five points as a piece left by an intersection
    // and not as an ordinary path.
    pathState.clipPath.flags |= PF_INTERSECTED;
    // Even with its top held to -32,768 the piece is 35,768 rows high, which is still more than
    // 16.16 can hold; the height cannot be a plain difference of two Fixed values.
    ASSERT_TRUE(clip_BuildRegion(1));
    std::vector<TrapRow> pieces;
    for (const Filed &f : Contents()) pieces.push_back({f.r.yTop, f.r.yBottom, f.r.t});
    Coverage cover(1000, 3200);
    cover.AddTraps(pieces);
    for (const int y : {0, 255, 256, 1500, 2999}) {
        int run = 0;
        for (int x = 0; x < 1000; x++) run += cover.At(x, y);
        // Exact, because both sides are upright and on whole pixels: 600 - 100.
        EXPECT_EQ(run, 500) << "row " << y;
        EXPECT_TRUE(cover.At(100, y) && cover.At(599, y)) << "row " << y;
    }
    EXPECT_FALSE(cover.At(300, 3001));
}

/* ------------------------------------------------------------------------
** Clip paths of many pieces: lines of 12-point text (100 pixels at 600 dots
** an inch, a character every 52 pixels), a comb whose teeth end on a
** hundred rows, and random points in a 400-pixel box each file thousands of
** pieces into a few bands.
*/
const std::string LINE_TEXT = "The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs.";

// Adds lines of glyph outlines to the path, not ink. Each line sets its own cursor, 120 rows below
// the last, and the 16-bit y allows up to 270 lines. A chars value beyond the text's length takes
// the whole text.
JobWriter &TextLines(JobWriter &w, int lines, size_t chars = LINE_TEXT.size()) {
    w.setFont("Arial           ", 277, 100);
    const std::string text = LINE_TEXT.substr(0, chars);
    for (int i = 0; i < lines; i++) {
        w.s16xy(300, static_cast<int16_t>(300 + 120 * i)).attr(ATTR_POINT).op(OP_SET_CURSOR);
        // The advances are given one per character, so this array must be as long as the text. The
        // full 85 characters take 4,420 pixels from x 300, inside the 5,000 that ManyPiecesPage
        // paints.
        w.ubArray(text).attr(ATTR_TEXT_DATA).ubArray(std::vector<uint8_t>(text.size(), 52)).attr(ATTR_X_SPACING_DATA);
        w.op(OP_TEXT_PATH);
    }
    return w;
}

// A bar from row 100 to 200 with pointed teeth below it. The products come before the integer
// divisions to spread the teeth evenly: with 2000 teeth, tooth 1 starts at x 102 and has its tip
// at x 103.
Corners CombCorners(int teeth) {
    Corners c{{100, 100}};
    for (int i = 0; i < teeth; i++) {
        c.push_back({100 + 4800 * i / teeth, 200});
        // Tips step down from row 1000 to 1099 across the comb. With 2000 teeth each of those rows
        // ends twenty of them, and the teeth cross the band seam at 1024.
        c.push_back({100 + 4800 * (2 * i + 1) / (2 * teeth), 1000 + 100 * i / teeth});
    }
    c.push_back({4900, 200});
    c.push_back({4900, 100});
    return c;
}

Corners RandomCorners(int points) {
    Corners c;
    // A fixed seed gives the same polygon on each call, which the clipped and the filled page rely
    // on when they are compared.
    Lcg rng(12345);
    for (int i = 0; i < points; i++) {
        const int x = 100 + static_cast<int>(rng.Next() % 400);
        c.push_back({x, 100 + static_cast<int>(rng.Next() % 400)});
    }
    return c;
}

// A region piece's place in the order of the region's allocations: its
// block (oldest first) and its offset in it. Pieces filed in one band are
// carved in the order in which they are filed.
class AllocationOrder {
public:
    // Follows the chain through the first word of each block. Newer blocks stand nearer the head,
    // so the numbering is turned round: in a chain of three the head gets 2 and the tail 0.
    explicit AllocationOrder(const ClipRegion *region) {
        std::vector<const uint8_t *> chain;
        for (const void *b = region->blocks; b; b = *static_cast<void *const *>(b))
            chain.push_back(static_cast<const uint8_t *>(b));
        for (size_t k = 0; k < chain.size(); k++) blocks_.push_back({chain[k], static_cast<int64_t>(chain.size() - 1 - k)});
        // Sorted by address, as Rank finds a piece's block by binary search.
        std::sort(blocks_.begin(), blocks_.end());
    }
    int64_t Rank(const void *piece) const {
        const uint8_t *p = static_cast<const uint8_t *>(piece);
        // Finds the first block that starts above the piece; the one before it is the only one
        // that can hold it. The largest number in the pair puts a block that starts exactly at the
        // piece below the search key.
        auto at = std::upper_bound(blocks_.begin(), blocks_.end(), std::pair{p, INT64_MAX});
        if (at == blocks_.begin() || p >= (--at)->first + 8192) {
            ADD_FAILURE() << "a piece outside the region's blocks";
            return -1;
        }
        // The block number outweighs any offset: a piece 64 bytes into the second-oldest block
        // ranks 8,256, after everything in the oldest one. The step back inside the condition
        // above has already moved the iterator to the right block.
        return at->second * 8192 + (p - at->first);
    }

private:
    // Start address and age of each block. It describes the region as it was at construction and
    // must not be used once that region is rebuilt or released.
    std::vector<std::pair<const uint8_t *, int64_t>> blocks_;
};

TEST_F(Region, EachBandHoldsItsPiecesByLeftBoundThenInTheOrderFiled) {
    // The order every walk of a band relies on: by left bound, equal bounds
    // in the order the pieces were filed, for interior, even-odd, exterior
    // and intersected clips of many pieces a band.
    struct Case {
        std::string name;
        std::function<void(JobWriter &)> clip;
    };
    const std::vector<Case> cases = {
        {"comb of 2000 teeth", [](JobWriter &w) { Polygon(w, CombCorners(2000)); ClipOp(w, OP_SET_CLIP_REPLACE, 0); }},
        {"250 random points",
         [](JobWriter &w) { Polygon(w, RandomCorners(250)); ClipOp(w, OP_SET_CLIP_REPLACE, 0); }},
        {"250 random points, even-odd",
         [](JobWriter &w) {
             ClipMode(w, 1);
             Polygon(w, RandomCorners(250));
             ClipOp(w, OP_SET_CLIP_REPLACE, 0);
         }},
        {"exterior of a comb",
         [](JobWriter &w) {
             ClipMode(w, 1);
             Polygon(w, CombCorners(500));
             ClipOp(w, OP_SET_CLIP_REPLACE, 1);
         }},
        {"comb intersected with random points",
         [](JobWriter &w) {
             Polygon(w, CombCorners(300));
             ClipOp(w, OP_SET_CLIP_REPLACE, 0);
             Polygon(w, RandomCorners(60));
             ClipOp(w, OP_SET_CLIP_INTERSECT, 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Several clips share one test, so each turn does the work of SetUp here and that of
        // TearDown at its end.
        VecReset();
        JobWriter w;
        c.clip(w);
        ASSERT_TRUE(RunOperators(w.bytes()));
        ASSERT_TRUE(clip_BuildRegion(1));
        const ClipRegion *region = curClipRegion;
        const AllocationOrder order(region);
        size_t fullest = 0, ties = 0;
        int wrong = 0;
        for (const ClipBand *b = region->sentinel.next; b != &region->sentinel; b = b->next) {
            size_t inBand = 0;
            for (const RegionTrapezoid *r = b->first; r; r = r->next, inBand++) {
                const RegionTrapezoid *n = r->next;
                if (!n) continue;
                ties += n->t.boundLeft == r->t.boundLeft;
                // Comparing neighbours is enough, as both rules carry over along the list. Among
                // equal bounds a lower rank later on means that a piece was put in front of one
                // filed before it.
                if (n->t.boundLeft < r->t.boundLeft ||
                    (n->t.boundLeft == r->t.boundLeft && order.Rank(n) < order.Rank(r)))
                    wrong++;
            }
            fullest = std::max(fullest, inBand);
        }
        EXPECT_EQ(wrong, 0) << "neighbours out of order";
        // This and the count of ties guard the test itself: with few pieces or few equal bounds, a
        // wrong order could go unseen.
        EXPECT_GT(fullest, 1000u) << "many pieces in one band";
        EXPECT_GT(ties, 100u) << "many equal left bounds";
        vec_ResetPathState();
        clip_FreeRegion();
    }
}

TEST_F(Region, PopGSKeepsOrFreesTheRightRegion) {
    const std::vector<PointRow> tri = {{PT_MOVE, 10, 10}, {PT_LINE, 500, 30}, {PT_LINE, 200, 400}, {PT_CLOSE, 10, 10}};
    SetClip(tri);
    // Counted after the clip path has its points, so what is left above it at the end belongs to
    // the region.
    const int64_t start = mem_LiveBlocks();
    PathSaveArea outer;

    // No region before PushGS, one built inside, no clip change: kept.
    vec_SavePathState(&outer);
    ASSERT_TRUE(clip_BuildRegion(1));
    ClipRegion *inner = curClipRegion;
    // The saved state held no region, but its clip is the same one, so the region built since then
    // still fits and passes to the restored state.
    vec_RestorePathState(&outer);
    EXPECT_EQ(curClipRegion, inner);
    EXPECT_EQ(pathState.clipRegion, inner);
    EXPECT_NE(inner->cursor, nullptr) << "still built";

    // A region before PushGS, a clip change inside: the inner region is freed,
    // the outer one is current again.
    vec_SavePathState(&outer);
    // One holder is the current state, the other the save area.
    EXPECT_EQ(inner->holders, 2);
    // Releasing here takes away one holder and leaves the region standing for the save area. Only
    // the current pointer goes to null, so the next build makes a separate region.
    SetClip({{PT_MOVE, 0, 0}, {PT_LINE, 50, 0}, {PT_LINE, 0, 50}, {PT_CLOSE, 0, 0}});
    EXPECT_EQ(curClipRegion, nullptr) << "the shared region lost a holder";
    ASSERT_TRUE(clip_BuildRegion(1));
    EXPECT_NE(curClipRegion, inner);
    vec_RestorePathState(&outer);
    EXPECT_EQ(curClipRegion, inner);
    EXPECT_EQ(inner->holders, 1);
    EXPECT_EQ(Contents().size() > 0, true);

    // A region shared across PushGS without change: one holder back.
    vec_SavePathState(&outer);
    // The shared region is already built, so this must not replace it; the restore then gives back
    // the holder that the save added.
    ASSERT_TRUE(clip_BuildRegion(1));
    vec_RestorePathState(&outer);
    EXPECT_EQ(curClipRegion, inner);
    EXPECT_EQ(inner->holders, 1);

    clip_ReleaseRegion();
    EXPECT_LE(mem_LiveBlocks(), start + 1) << "the record alone stays";
}

/* ------------------------------------------------------------------------
** The operators
*/
class ClipOperators : public ::testing::Test {
protected:
    // Starts from an empty attribute list and the page as the clip, the state that the intersect
    // operators build on.
    void SetUp() override {
        VecReset();
        attrCount = 0;
        ASSERT_TRUE(clip_SetClipToPage());
    }
    void TearDown() override {
        vec_ResetPathState();
        clip_FreeRegion();  // the record a release keeps
    }
};

TEST_F(ClipOperators, AttributeAndModeErrors) {
    struct Case {
        const char *name;
        std::function<void(JobWriter &)> ops;
        uint16_t code;
        // Checked along with the code because the same fault is reported from different places:
        // region 2 is a SUBSYS_STATE error for replace but a SUBSYS_KERNEL error for intersect and
        // rectangle.
        uint8_t kind;
    };
    auto triangle = [](JobWriter &w) { Polygon(w, {{10, 10}, {300, 20}, {100, 200}}); };
    const std::vector<Case> cases = {
        {"exterior replace under clip mode 0", [&](JobWriter &w) { triangle(w); ClipOp(w, OP_SET_CLIP_REPLACE, 1); },
         ERR_CLIP_MODE_MISMATCH, SUBSYS_VECTOR},
        {"exterior intersect under clip mode 0", [&](JobWriter &w) { triangle(w); ClipOp(w, OP_SET_CLIP_INTERSECT, 1); },
         ERR_CLIP_MODE_MISMATCH, SUBSYS_VECTOR},
        {"exterior rectangle under clip mode 0",
         [](JobWriter &w) { w.s16box(1, 1, 9, 9).attr(ATTR_BOUNDING_BOX).ub(1).attr(ATTR_CLIP_REGION).op(OP_SET_CLIP_RECTANGLE); },
         ERR_CLIP_MODE_MISMATCH, SUBSYS_VECTOR},
        {"replace with region 2", [&](JobWriter &w) { triangle(w); ClipOp(w, OP_SET_CLIP_REPLACE, 2); },
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE},
        {"intersect with region 2", [&](JobWriter &w) { triangle(w); ClipOp(w, OP_SET_CLIP_INTERSECT, 2); },
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_KERNEL},
        {"rectangle with region 2",
         [](JobWriter &w) { w.s16box(1, 1, 9, 9).attr(ATTR_BOUNDING_BOX).ub(2).attr(ATTR_CLIP_REGION).op(OP_SET_CLIP_RECTANGLE); },
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_KERNEL},
        {"path to clip with an attribute", [](JobWriter &w) { w.ub(0).attr(ATTR_CLIP_REGION).op(OP_SET_PATH_TO_CLIP); },
         ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL},
        {"replace without its attribute", [&](JobWriter &w) { triangle(w); w.op(OP_SET_CLIP_REPLACE); },
         ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL},
        {"rectangle without its box",
         [](JobWriter &w) { w.ub(0).attr(ATTR_CLIP_REGION).op(OP_SET_CLIP_RECTANGLE); }, ERR_MISSING_ATTRIBUTE,
         SUBSYS_KERNEL},
        {"region as a uint16", [&](JobWriter &w) { triangle(w); w.u16(0).attr(ATTR_CLIP_REGION).op(OP_SET_CLIP_REPLACE); },
         ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An operator that fails leaves its error and possibly attributes behind, so each case
        // gets the whole setup again.
        VecReset();
        attrCount = 0;
        ASSERT_TRUE(clip_SetClipToPage());
        // Read before the operators run; a refused operator must not have touched the clip, even
        // where a valid path was waiting to be used.
        const std::vector<PointRow> before = PathPoints(pathState.clipPath);
        JobWriter w;
        c.ops(w);
        EXPECT_FALSE(RunOperators(w.bytes()));
        EXPECT_EQ(errorInfo.code, c.code);
        EXPECT_EQ(errorInfo.kind, c.kind);
        EXPECT_EQ(PathPoints(pathState.clipPath), before) << "the clip is unchanged";
        vec_ResetPathState();
        clip_FreeRegion();
    }
}

TEST_F(ClipOperators, ReplaceLimitsFarPathsThatSurroundThePage) {
    // Builds the path in floating point, because far corners such as these test the limit and not
    // the stream's coordinates. Closes the path at its first corner and checks that the operator
    // used it up.
    auto replace = [](const std::vector<std::pair<float, float>> &corners) {
        Path &cur = pathState.curPath;
        vec_EmptyPath(&cur);
        for (size_t i = 0; i < corners.size(); i++)
            EXPECT_TRUE(vec_AppendPoint(&cur, corners[i].first, corners[i].second, i ? PT_LINE : PT_MOVE));
        EXPECT_TRUE(vec_AppendPoint(&cur, corners[0].first, corners[0].second, PT_CLOSE));
        JobWriter w;
        ClipOp(w, OP_SET_CLIP_REPLACE, 0);
        EXPECT_TRUE(RunOperators(w.bytes()));
        EXPECT_EQ(pathState.curPath.pointCount, 0u);
        return PathPoints(pathState.clipPath);
    };
    const std::vector<PointRow> page = {{PT_MOVE, 0, 0}, {PT_LINE, 0, 6600}, {PT_LINE, 5100, 6600},
                                        {PT_LINE, 5100, 0}, {PT_CLOSE, 0, 0}};
    // All four sides pass well outside the 5100 x 6600 page, so the square lets through the whole
    // page and becomes the page's own rectangle.
    EXPECT_EQ(replace({{-20000, -20000}, {-20000, 20000}, {20000, 20000}, {20000, -20000}}), page);
    const std::vector<PointRow> near = replace({{-20000, -20000}, {-20000, 20000}, {5000, 5000}, {20000, -20000}});
    EXPECT_EQ(near.size(), 5u);
    EXPECT_EQ(near[2], (PointRow{PT_LINE, 5000, 5000})) << "a corner near the page keeps the path";
    // A huge triangle whose long side crosses the page: it does not cover the
    // page, so it stays as it is.
    const std::vector<PointRow> across = replace({{-30000, -30000}, {30000, 30000}, {-30000, 30000}});
    EXPECT_EQ(across.size(), 4u);
}

TEST_F(ClipOperators, IntersectionOfRectanglesIsOneSubpath) {
    auto intersect = [](int ax0, int ay0, int ax1, int ay1, int bx0, int by0, int bx1, int by1) {
        VecReset();
        JobWriter w;
        w.s16box(static_cast<int16_t>(ax0), static_cast<int16_t>(ay0), static_cast<int16_t>(ax1),
                 static_cast<int16_t>(ay1))
            .attr(ATTR_BOUNDING_BOX)
            .ub(0)
            .attr(ATTR_CLIP_REGION)
            .op(OP_SET_CLIP_RECTANGLE);
        w.s16box(static_cast<int16_t>(bx0), static_cast<int16_t>(by0), static_cast<int16_t>(bx1),
                 static_cast<int16_t>(by1))
            .attr(ATTR_BOUNDING_BOX)
            .op(OP_RECTANGLE_PATH);
        ClipOp(w, OP_SET_CLIP_INTERSECT, 0);
        EXPECT_TRUE(RunOperators(w.bytes()));
        return pathState.clipPath;
    };
    // The overlap runs from the larger of the starts, x 250 and y 100, to the smaller of the ends,
    // x 400 and y 200.
    const Path clip = intersect(100, 100, 400, 300, 250, 50, 600, 200);
    EXPECT_EQ(PathPoints(clip), (std::vector<PointRow>{{PT_MOVE, 250, 100}, {PT_LINE, 400, 100}, {PT_LINE, 400, 200},
                                                      {PT_LINE, 250, 200}, {PT_CLOSE, 250, 100}}));
    EXPECT_TRUE(clip.flags & PF_SINGLE_SUBPATH);
    EXPECT_TRUE(clip.flags & PF_INTERSECTED);
    EXPECT_EQ(pathState.curPath.pointCount, 0u);
    EXPECT_EQ(intersect(100, 100, 200, 200, 300, 300, 400, 400).pointCount, 0u) << "disjoint: an empty clip";
    vec_ResetPathState();
    clip_FreeRegion();

    // Interior with an empty current path: empty; exterior with none: the page.
    VecReset();
    attrCount = 0;
    ASSERT_TRUE(clip_SetClipToPage());
    JobWriter w;
    ClipOp(w, OP_SET_CLIP_INTERSECT, 0);
    ASSERT_TRUE(RunOperators(w.bytes()));
    EXPECT_EQ(pathState.clipPath.pointCount, 0u);
    JobWriter e;
    ClipMode(e, 1);
    // Runs on the empty clip left by the operator before. With no path there is nothing to
    // exclude, and the result is the page's five points, not the empty clip again.
    ClipOp(e, OP_SET_CLIP_INTERSECT, 1);
    ASSERT_TRUE(RunOperators(e.bytes()));
    EXPECT_EQ(pathState.clipPath.pointCount, 5u);
    EXPECT_TRUE(pathState.clipPath.flags & PF_PAGE);
    // The page stands as a plain interior clip: neither the exterior nor the even-odd flag of the
    // operator stays set.
    EXPECT_EQ(pathState.clipFlags, 0);
}

TEST_F(ClipOperators, RectangleOffsetsAndPathToClip) {
    struct Offsets {
        int16_t left, right;
        float minX, maxX;
    };
    // The box is 100 to 400 wide. The left offset 10 moves minX to 90 in both rows; the right
    // offset 200 moves maxX to 600, while 95 leaves it at 400. Only the bounds move, not the
    // points.
    for (const Offsets &o : {Offsets{10, 200, 90, 600}, Offsets{10, 95, 90, 400}}) {
        VecReset();
        pageOpen = 1;
        pageOriginCount = 2;
        printJobInfo.originClipFix = 1;
        pageTrayOffset[0] = o.left;
        pageTrayOffset[1] = 0;
        pageTrayOffset[2] = o.right;
        pageTrayOffset[3] = 0;
        JobWriter w;
        w.s16box(100, 100, 400, 300).attr(ATTR_BOUNDING_BOX).ub(0).attr(ATTR_CLIP_REGION).op(OP_SET_CLIP_RECTANGLE);
        EXPECT_TRUE(RunOperators(w.bytes()));
        EXPECT_EQ(pathState.clipPath.minX, o.minX);
        EXPECT_EQ(pathState.clipPath.maxX, o.maxX) << "right offset " << o.right;
        EXPECT_EQ(PathPoints(pathState.clipPath)[2], (PointRow{PT_LINE, 400, 300})) << "the points stay";
        pageOpen = 0;
        pageOriginCount = 0;
        printJobInfo.originClipFix = 0;
        // These globals are set by hand above, so they are cleared by hand for the next turn and
        // the tests after it. The checks in between are EXPECTs, which do not leave the loop and
        // skip this.
        for (int16_t &v : pageTrayOffset) v = 0;
        vec_ResetPathState();
        clip_FreeRegion();
    }

    // SetPathToClip, then LinePath: the chain is copied, the clip unchanged.
    VecReset();
    JobWriter w;
    Polygon(w, {{10, 10}, {300, 20}, {100, 200}});
    ClipOp(w, OP_SET_CLIP_REPLACE, 0);
    w.op(OP_SET_PATH_TO_CLIP);
    w.s16xy(50, 60).attr(ATTR_END_POINT).op(OP_LINE_PATH);
    ASSERT_TRUE(RunOperators(w.bytes()));
    const std::vector<PointRow> clip = PathPoints(pathState.clipPath);
    EXPECT_EQ(clip.size(), 4u);
    const std::vector<PointRow> cur = PathPoints(pathState.curPath);
    // Four points copied from the clip, one move to where its close ended, and one for the line.
    ASSERT_EQ(cur.size(), 6u) << "the clip, a move at the close's point, the line";
    EXPECT_EQ(cur[5], (PointRow{PT_LINE, 50, 60}));
    // The copy needs its own chunks: if the two paths shared a chain, adding the line would also
    // change the clip.
    EXPECT_NE(pathState.curPath.firstChunk, pathState.clipPath.firstChunk);
}

/* ------------------------------------------------------------------------
** Clips of many pieces, end to end, and how their cost grows. (ctest's limit
** for RegionScale catches a build that walks a band for every piece: the
** comb of 2000 teeth took seconds that way, five lines of text tens.)
*/
struct ManyPieces {
    std::string name;
    std::function<void(JobWriter &)> path;
    // True when the path needs outlines from the scaler; such cases are passed over where
    // scaler_Available says no.
    bool text;
};

// The page painted whole through the path as its clip, or the path filled.
std::vector<uint8_t> ManyPiecesPage(const ManyPieces &c, bool clipped) {
    return OnePage([&](JobWriter &w) {
        c.path(w);
        if (!clipped) {
            w.op(OP_PAINT_PATH);
            return;
        }
        // The rectangle has to cover the whole path, or clipped pixels beyond it would count as
        // missed against the filled page.
        ClipOp(w, OP_SET_CLIP_REPLACE, 0);
        Rect(w, 0, 0, 5000, 6500);
    });
}

// The best of three runs, in seconds of the thread's processor time.
double JobSeconds(const std::vector<uint8_t> &job) {
    double best = 1e9;
    for (int i = 0; i < 3; i++) {
        const double start = ThreadSeconds();
        const JobRun run = RunJob(job);
        const double s = ThreadSeconds() - start;
        EXPECT_FALSE(run.hasError);
        // The smallest time is the one least disturbed by other work on the machine, which keeps
        // the ratio of two such times steady.
        best = std::min(best, s);
    }
    return best;
}

// The count is captured by value because the function is called after this one has returned.
ManyPieces Comb(int teeth) {
    return {"comb of " + std::to_string(teeth) + " teeth", [teeth](JobWriter &w) { Polygon(w, CombCorners(teeth)); },
            false};
}
ManyPieces Text(int lines, size_t chars = LINE_TEXT.size()) {
    return {std::to_string(lines) + " lines of " + std::to_string(chars) + " characters",
            [lines, chars](JobWriter &w) { TextLines(w, lines, chars); }, true};
}

TEST(RegionScale, ClipsOfManyPiecesLetThroughWhatTheirPathsFill) {
    const std::vector<ManyPieces> cases = {
        Text(5), Text(10), Comb(2000),
        {"250 random points", [](JobWriter &w) { Polygon(w, RandomCorners(250)); }, false},
    };
    for (const ManyPieces &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text && !scaler_Available()) continue;
        const JobRun clipped = RunJob(ManyPiecesPage(c, true));
        const JobRun filled = RunJob(ManyPiecesPage(c, false));
        const PsPage &through = OnlyPage(clipped), &fill = OnlyPage(filled);
        EXPECT_EQ(clipped.poolBlocksLeft, 0);
        // The loops below read both pages by one set of limits, so their sizes must agree before
        // any pixel is compared.
        ASSERT_EQ(through.width, fill.width);
        ASSERT_EQ(through.height, fill.height);
        int64_t inked = 0, outside = 0, missed = 0;
        for (int y = 0; y < static_cast<int>(fill.height); y++)
            for (int x = 0; 2 * x < static_cast<int>(fill.width); x++) {
                const bool want = Ink(fill, x, y), got = Ink(through, x, y);
                inked += want;
                outside += got && !want;
                missed += want && !got;
            }
        EXPECT_GT(inked, 50000);
        // No allowance here, unlike the loss below: with 50,000 pixels inked up to 1,000 may be
        // missing, but not one may be extra.
        EXPECT_EQ(outside, 0) << "pixels let through that the path does not fill";
        // Thin slivers at the left ends of glyph spans are the only loss.
        EXPECT_LE(missed, inked / 50);
    }
}

TEST(RegionScale, BuildTimeGrowsAsThePieces) {
    // Twice the pieces in the same bands: n log n takes about twice as long,
    // a walk of the band per piece four times.
    struct Pair {
        ManyPieces small, large;
    };
    // Both members of a pair fill the same rows: the combs span the same height, and the texts
    // have five lines of 42 or 85 characters. Only the number of pieces in a band changes.
    const std::vector<Pair> pairs = {{Comb(2000), Comb(4000)}, {Text(5, LINE_TEXT.size() / 2), Text(5)}};
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.large.name);
        if (p.large.text && !scaler_Available()) continue;
        const double small = JobSeconds(ManyPiecesPage(p.small, true));
        const double large = JobSeconds(ManyPiecesPage(p.large, true));
        // The limit lies midway between the two kinds of growth. If the small job takes 0.1 s, the
        // large one should take about 0.2 s, fails from 0.3 s on, and would take near 0.4 s with a
        // walk of the band for each piece.
        EXPECT_LT(large, 3 * small) << small << " s, then " << large << " s";
    }
}

}  // namespace
