// Trapezoid clipping, the box and rectangle sinks, thin-line pieces, clip
// preparation and SetClipToPage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "job.h"
#include "kernel.h"
#include "path.h"
#include "vecint.h"
#include "support/jobwriter.h"
#include "support/vec_geom.h"
#include "support/vec_run.h"

using namespace xltest;

namespace {

// Drives the clipping calls directly and checks what reaches the end of the chain, where recording
// sinks stand in for the drawing ones. A trapezoid passes through a clip call, which cuts it to a
// box or a list of rectangles and hands the pieces to a global sink that stores them for the
// checks. The last tests go a step earlier and check how a clip path becomes the clip kind, box
// and rectangles those calls read. All of this lives in globals, so tests clear the recorded lists
// between calls. Coordinates are 16.16 fixed point, and F truncates toward zero.
constexpr Fixed F(double v) { return static_cast<Fixed>(v * 65536.0); }

// Builds a trapezoid from its four corner x values. Slopes are x per row, so the height must not
// be zero: Trap(10.25, 90.5, 0.75, 120.125, 10, 60) has a left slope of -9.5 / 50 = -0.19. The
// rows themselves are not stored and must be passed again to the clip call. The bounds keep their
// fractions.
Trapezoid Trap(double lt, double rt, double lb, double rb, double yTop, double yBottom) {
    const double h = yBottom - yTop;
    Trapezoid t{F(lt), F(rt), F(lb), F(rb), F((lb - lt) / h), F((rb - rt) / h), 0, 0};
    t.boundLeft = std::min(t.xLeftTop, t.xLeftBottom);
    t.boundRight = std::max(t.xRightTop, t.xRightBottom);
    return t;
}

// Swaps the global sinks for recorders and puts the drawing ones back afterwards. rectRecordSink
// is restored here although SetUp leaves it alone, because the thin-line test replaces it.
class Clipping : public ::testing::Test {
protected:
    void SetUp() override {
        VecReset();
        trapezoidSink = RecordTrapezoid;
        boxSink = RecordBox;
    }
    void TearDown() override {
        trapezoidSink = fill_EmitTrapezoid;
        boxSink = fill_EmitBox;
        rectRecordSink = fill_EmitRectRecord;
        vec_ResetPathState();
        clip_FreeRegion();
    }
};

TEST_F(Clipping, BoxInsideAndTrapezoidInside) {
    // Both sides lie outside the box over rows 20 to 30: the left one runs from 8.35 to 6.45, and
    // the right one is beyond 96. The piece is therefore the box itself, with upright sides.
    const Trapezoid t = Trap(10.25, 90.5, 0.75, 120.125, 10, 60);
    ASSERT_TRUE(fill_ClipTrapezoid(&t, F(10), F(60), F(40), F(50), F(20), F(30)));
    ASSERT_EQ(trapsSeen.size(), 1u);
    EXPECT_EQ(trapsSeen[0].yTop, F(20));
    EXPECT_EQ(trapsSeen[0].yBottom, F(30));
    EXPECT_EQ(trapsSeen[0].t.xLeftTop, F(40));
    EXPECT_EQ(trapsSeen[0].t.xRightBottom, F(50));
    EXPECT_EQ(trapsSeen[0].t.slopeLeft, 0);
    EXPECT_EQ(trapsSeen[0].t.slopeRight, 0);

    trapsSeen.clear();
    ASSERT_TRUE(fill_ClipTrapezoid(&t, F(10), F(60), F(-1), F(200), F(0), F(100)));
    ASSERT_EQ(trapsSeen.size(), 1u);
    // Compares the whole record, so even recomputing the bounds to whole pixels would fail here:
    // boundLeft must stay 0.75, not 0.
    EXPECT_EQ(std::memcmp(&trapsSeen[0].t, &t, sizeof t), 0) << "passed on unchanged, bounds unfloored";
    EXPECT_EQ(trapsSeen[0].t.boundLeft, F(0.75));
}

TEST_F(Clipping, ThinSlabsAreKeptOnlyForImages) {
    const Trapezoid t = Trap(0, 100, 0, 100, 0, 50);
    // F(20.002) - F(20) is 131 units, while 1/256 pixel is 256 units, so this slab falls below the
    // limit.
    ASSERT_TRUE(fill_ClipTrapezoid(&t, F(0), F(50), F(-10), F(30), F(20), F(20.002)));
    EXPECT_TRUE(trapsSeen.empty()) << "a path's slab under 1/256 pixel";
    // TearDown does not restore this global, so the test clears it again before its check.
    imageActive = 1;
    ASSERT_TRUE(fill_ClipTrapezoid(&t, F(0), F(50), F(-10), F(30), F(20), F(20.002)));
    imageActive = 0;
    EXPECT_EQ(trapsSeen.size(), 1u) << "kept while an image is drawn";
}

TEST_F(Clipping, PiecesCoverExactlyTheIntersection) {
    Lcg rng(3);
    for (int n = 0; n < 300; n++) {
        const double yTop = rng.Uniform(0, 100), yBottom = yTop + rng.Uniform(1, 100);
        const double lt = rng.Uniform(0, 150), lb = rng.Uniform(0, 150);
        const Trapezoid t = Trap(lt, lt + rng.Uniform(0, 100), lb, lb + rng.Uniform(0, 100), yTop, yBottom);
        // The box may miss the trapezoid entirely. That still has to return success, and the pixel
        // checks below then expect no coverage.
        const double bl = rng.Uniform(0, 200), br = bl + rng.Uniform(0, 100);
        const double bt = rng.Uniform(0, 200), bb = bt + rng.Uniform(0, 100);
        trapsSeen.clear();
        ASSERT_TRUE(fill_ClipTrapezoid(&t, F(yTop), F(yBottom), F(br), F(bl), F(bt), F(bb))) << "box sides in any order";
        for (size_t i = 1; i < trapsSeen.size(); i++) EXPECT_GE(trapsSeen[i].yTop, trapsSeen[i - 1].yBottom) << "top to bottom";
        // 260 is enough for both grids: a trapezoid ends by row 200 and by x = 250, even where the
        // box reaches 300.
        Coverage pieces(260, 260), whole(260, 260);
        pieces.AddTraps(trapsSeen);
        whole.AddTraps({TrapRow{F(yTop), F(yBottom), t}});
        EXPECT_EQ(pieces.Overlaps(), 0);
        int wrong = 0;
        for (int y = 0; y < 260; y++)
            for (int x = 0; x < 260; x++) {
                const double cx = x + 0.5, cy = y + 0.5;
                // Two boxes, one shrunk and one grown by 0.02 pixel, keep rounding at the box
                // sides from counting as an error. A pixel must be covered only if its centre is
                // in the shrunk box, and may be covered only if it is in the grown one.
                const bool inBox = cx >= bl + 0.02 && cx < br - 0.02 && cy >= bt + 0.02 && cy < bb - 0.02;
                const bool nearBox = cx >= bl - 0.02 && cx < br + 0.02 && cy >= bt - 0.02 && cy < bb + 0.02;
                if (pieces.At(x, y) && !(whole.At(x, y) && nearBox)) wrong++;
                if (!pieces.At(x, y) && whole.At(x, y) && inBox) {
                    // Allow pixel centres that lie on a slanted edge within rounding.
                    const double f = (cy - yTop) / (yBottom - yTop);
                    // Finds both sides at the pixel centre's row by interpolating between the
                    // corners, not from the stored slopes, whose rounding would add up over the
                    // height.
                    const double xl = lt + f * (t.xLeftBottom / 65536.0 - lt);
                    const double xr = t.xRightTop / 65536.0 + f * (t.xRightBottom - t.xRightTop) / 65536.0;
                    if (cx - xl > 0.01 && xr - cx > 0.01) wrong++;
                }
            }
        EXPECT_EQ(wrong, 0) << "case " << n;
    }
}

TEST_F(Clipping, HugeSlabsFallBackToFloatingPoint) {
    // A slab of an exterior region spans the whole 16.16 range.
    const Trapezoid full{INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 0, 0, INT32_MIN, 0x7FFF0000};
    ASSERT_TRUE(fill_ClipTrapezoid(&full, F(0), F(300), F(10), F(20), F(100), F(200)));
    ASSERT_EQ(trapsSeen.size(), 1u);
    EXPECT_EQ(trapsSeen[0].t.xLeftTop, F(10));
    EXPECT_EQ(trapsSeen[0].t.xRightBottom, F(20));

    trapsSeen.clear();
    // By its corners the left side moves 60000 pixels in two rows, a difference too large for
    // signed 16.16. It meets x = 0 at row 1 and x = 100 about 0.0033 rows later, a sliver thinner
    // than 1/256 row. So the loop checks the limits of whatever pieces come and asks for no count.
    const Trapezoid steep{F(-30000), F(30000), F(30000), F(32000), INT32_MAX, F(20), F(-30000), F(32000)};
    ASSERT_TRUE(fill_ClipTrapezoid(&steep, F(0), F(2), F(0), F(100), F(1), F(2)));
    for (const TrapRow &r : trapsSeen) {
        EXPECT_GE(r.t.xLeftTop, F(0));
        EXPECT_LE(r.t.xRightBottom, F(100));
    }
}

TEST_F(Clipping, RectangleSinkIntersectsBoxesAndClipsSlants) {
    clipKind = CLIP_KIND_BOX;
    clipBox = FixedRect{F(0), F(0), F(100), F(100)};
    // Upright sides make this a box, so the result goes to boxSink and not to trapezoidSink.
    Trapezoid square = Trap(50, 150, 50, 150, 50, 150);
    ASSERT_TRUE(fill_ClipToRects(F(50), F(150), &square));
    ASSERT_EQ(boxesSeen.size(), 1u);
    EXPECT_EQ(boxesSeen[0].x0, F(50));
    EXPECT_EQ(boxesSeen[0].x1, F(100));
    EXPECT_EQ(boxesSeen[0].y1, F(100));
    EXPECT_TRUE(trapsSeen.empty());

    // Both sides have slope 40 / 80 = 0.5, and the left one enters the clip box at row 50. A
    // slanted piece cannot be a box, so it must arrive at trapezoidSink.
    Trapezoid slant = Trap(-20, 60, 20, 100, 10, 90);
    ASSERT_TRUE(fill_ClipToRects(F(10), F(90), &slant));
    EXPECT_FALSE(trapsSeen.empty());

    boxesSeen.clear();
    trapsSeen.clear();
    // The two rectangles leave rows 20 to 80 uncovered. The tall box must come out once per
    // rectangle, in array order, with nothing in the gap.
    clipKind = CLIP_KIND_RECTS;
    clipRectCount = 2;
    clipRects[0] = FixedRect{F(0), F(0), F(100), F(20)};
    clipRects[1] = FixedRect{F(0), F(80), F(100), F(100)};
    Trapezoid tall = Trap(10, 30, 10, 30, 0, 100);
    ASSERT_TRUE(fill_ClipToRects(F(0), F(100), &tall));
    ASSERT_EQ(boxesSeen.size(), 2u) << "one box per rectangle";
    EXPECT_EQ(boxesSeen[1].y0, F(80));

    // A shape without width is dropped, yet the call still succeeds.
    Trapezoid empty = Trap(10, 10, 10, 10, 0, 100);
    boxesSeen.clear();
    ASSERT_TRUE(fill_ClipToRects(F(0), F(100), &empty));
    EXPECT_TRUE(boxesSeen.empty()) << "no width";
}

std::vector<RectRecord> piecesSeen;
// Copies the piece, so the checks can read it after the clip call has returned.
int RecordPiece(const RectRecord *p) {
    piecesSeen.push_back(*p);
    return 1;
}

TEST_F(Clipping, ThinLinePiecesAgainstABox) {
    rectRecordSink = RecordPiece;
    struct Case {
        const char *what;
        RectRecord in;
        bool kept;
        RectRecord out;
    };
    // The last number of a record is its slope in x per row, 0 for horizontal and vertical lines.
    // In the left side case the line starts at x = -50 with slope 1, so it reaches x = 0 at row
    // 50, which becomes its new start. The line past the corner ends at x = -10 and never enters
    // the box, though its rows all lie within it.
    const Case cases[] = {
        {"inside", {F(10), F(10), F(20), F(30), F(0.5)}, true, {F(10), F(10), F(20), F(30), F(0.5)}},
        {"horizontal, clamped", {F(-10), F(50), F(150), F(50), 0}, true, {F(0), F(50), F(100), F(50), 0}},
        {"horizontal above the box", {F(10), F(-5), F(20), F(-5), 0}, false, {}},
        {"vertical beside the box", {F(120), F(10), F(120), F(40), 0}, false, {}},
        {"vertical, clamped", {F(30), F(-20), F(30), F(140), 0}, true, {F(30), F(0), F(30), F(100), 0}},
        {"slanted, cut at the left side", {F(-50), F(0), F(50), F(100), F(1)}, true, {F(0), F(50), F(50), F(100), F(1)}},
        {"slanted past a corner", {F(-100), F(0), F(-10), F(90), F(1)}, false, {}},
    };
    for (const Case &c : cases) {
        piecesSeen.clear();
        ASSERT_TRUE(fill_ClipRectToBox(&c.in, F(0), F(100), F(0), F(100))) << c.what;
        ASSERT_EQ(piecesSeen.size(), c.kept ? 1u : 0u) << c.what;
        if (!c.kept) continue;
        EXPECT_EQ(piecesSeen[0].x0, c.out.x0) << c.what;
        EXPECT_EQ(piecesSeen[0].y0, c.out.y0) << c.what;
        EXPECT_EQ(piecesSeen[0].x1, c.out.x1) << c.what;
        EXPECT_EQ(piecesSeen[0].y1, c.out.y1) << c.what;
        // Cutting the ends must not change the slope, so it is compared with the input.
        EXPECT_EQ(piecesSeen[0].slope, c.in.slope) << c.what;
    }
}

TEST_F(Clipping, SetClipToPageMakesThePageTheClip) {
    pageClipRect = ClipRect{0, 0, 4905, 6410};
    // Gives the current path a point, so that the check below can see it being emptied.
    ASSERT_TRUE(vec_AppendPoint(&pathState.curPath, 5, 5, PT_MOVE));
    attrCount = 0;
    ASSERT_TRUE(clip_SetClipToPage());
    EXPECT_EQ(pathState.curPath.pointCount, 0u) << "the current path is consumed";
    EXPECT_EQ(PathPoints(pathState.clipPath),
              (std::vector<PointRow>{{PT_MOVE, 0, 0}, {PT_LINE, 0, 6410}, {PT_LINE, 4905, 6410},
                                     {PT_LINE, 4905, 0}, {PT_CLOSE, 0, 0}}));
    // Masks the flags before comparing, so further flags on the clip path do not matter.
    const uint32_t flags = PF_RECTANGLE | PF_SINGLE_SUBPATH | PF_CLOSED | PF_PAGE;
    EXPECT_EQ(pathState.clipPath.flags & flags, flags);
    EXPECT_EQ(pathState.clipFlags, 0);

    JobWriter w;
    w.ub(0).attr(ATTR_CLIP_REGION).op(OP_SET_CLIP_TO_PAGE);
    // The operator takes no attributes: a count of one must make it fail with this error code.
    attrCount = 1;
    EXPECT_FALSE(clip_SetClipToPage());
    EXPECT_EQ(errorInfo.code, ERR_ILLEGAL_ATTRIBUTE);
    attrCount = 0;
}

TEST_F(Clipping, PreparedClipTakesTheFormOfTheClipPath) {
    pageClipRect = ClipRect{0, 0, 4905, 6410};
    attrCount = 0;
    ASSERT_TRUE(clip_SetClipToPage());
    // Starts from another kind, so that finding a box proves the call set it.
    clipKind = CLIP_KIND_REGION;
    ASSERT_TRUE(scm_PrepareClip());
    EXPECT_EQ(clipKind, CLIP_KIND_BOX);
    EXPECT_EQ(clipBox.left, 0);
    EXPECT_EQ(clipBox.right, F(4905));
    EXPECT_EQ(clipBox.bottom, F(6411)) << "one pixel taller";

    // A smaller rectangle clip cuts the page clip.
    Path &clip = pathState.clipPath;
    vec_EmptyPath(&clip);
    // Reaches past the page on the left and right but not above or below. The sides are cut to 0
    // and 4905, the top keeps its half pixel, and the bottom gains the extra pixel: 300 becomes
    // 301.
    for (const PointRow &r : std::vector<PointRow>{{PT_MOVE, -50, 100.5f}, {PT_LINE, -50, 300},
                                                   {PT_LINE, 8000, 300}, {PT_LINE, 8000, 100.5f},
                                                   {PT_CLOSE, -50, 100.5f}})
        ASSERT_TRUE(vec_AppendPoint(&clip, r.x, r.y, r.type));
    clip.flags |= PF_SINGLE_SUBPATH;  // as the clip operators set it
    ASSERT_TRUE(scm_PrepareClip());
    EXPECT_EQ(clipKind, CLIP_KIND_BOX) << "the rectangle test found it";
    EXPECT_EQ(clipBox.left, 0);
    EXPECT_EQ(clipBox.top, F(100.5));
    EXPECT_EQ(clipBox.right, F(4905));
    EXPECT_EQ(clipBox.bottom, F(301));

    // Exterior: the page parts around the rectangle.
    pathState.clipFlags = CF_EXTERIOR;
    vec_EmptyPath(&clip);
    for (const PointRow &r : std::vector<PointRow>{{PT_MOVE, 100, 200}, {PT_LINE, 100, 400},
                                                   {PT_LINE, 300, 400}, {PT_LINE, 300, 200},
                                                   {PT_CLOSE, 100, 200}})
        ASSERT_TRUE(vec_AppendPoint(&clip, r.x, r.y, r.type));
    clip.flags |= PF_SINGLE_SUBPATH;
    ASSERT_TRUE(scm_PrepareClip());
    EXPECT_EQ(clipKind, CLIP_KIND_RECTS);
    ASSERT_EQ(clipRectCount, 4);
    EXPECT_EQ(clipRects[0].bottom, F(200)) << "above";
    EXPECT_EQ(clipRects[1].top, F(401)) << "below";
    EXPECT_EQ(clipRects[2].right, F(100)) << "left";
    EXPECT_EQ(clipRects[3].left, F(300)) << "right";
    EXPECT_EQ(clipBox.bottom, F(6410)) << "the page, without the extra pixel";

    vec_EmptyPath(&clip);
    for (const PointRow &r : std::vector<PointRow>{{PT_MOVE, -10, -10}, {PT_LINE, -10, 9000},
                                                   {PT_LINE, 9000, 9000}, {PT_LINE, 9000, -10},
                                                   {PT_CLOSE, -10, -10}})
        ASSERT_TRUE(vec_AppendPoint(&clip, r.x, r.y, r.type));
    clip.flags |= PF_SINGLE_SUBPATH;
    ASSERT_TRUE(scm_PrepareClip());
    EXPECT_EQ(clipRectCount, 0) << "an exterior clip over the whole page leaves nothing";
    // Back to an interior clip for the cases that follow.
    pathState.clipFlags = 0;

    // A clip path of one point leaves the kind as it was; a triangle is a region.
    vec_EmptyPath(&clip);
    ASSERT_TRUE(vec_AppendPoint(&clip, 10, 10, PT_MOVE));
    clip.flags |= PF_SINGLE_SUBPATH;
    // Set by hand beforehand, so that an untouched kind can be told from a newly chosen one.
    clipKind = CLIP_KIND_RECTS;
    ASSERT_TRUE(scm_PrepareClip());
    EXPECT_EQ(clipKind, CLIP_KIND_RECTS);
    // Adds to the same single point, giving three corners and no closing point.
    ASSERT_TRUE(vec_AppendPoint(&clip, 100, 10, PT_LINE));
    ASSERT_TRUE(vec_AppendPoint(&clip, 50, 90, PT_LINE));
    ASSERT_TRUE(scm_PrepareClip());
    EXPECT_EQ(clipKind, CLIP_KIND_REGION);
}

}  // namespace
