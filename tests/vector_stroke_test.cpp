// The stroker: PaintPath with a pen over the path operators, the commands it
// records and the pixels of the page they make: widths, caps, joins, miter
// limits, dashes, pen dots, the stroke area primitives and the deferred
// stroke list.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "bandint.h"
#include "gsint.h"
#include "gstate.h"
#include "job.h"
#include "kernel.h"
#include "path.h"
#include "strokeint.h"
#include "vecint.h"
#include "support/harness.h"
#include "support/jobwriter.h"
#include "support/page_job.h"
#include "support/pattern_jobs.h"
#include "support/record_page.h"
#include "support/vec_run.h"

using namespace xltest;

namespace {

// A band page ready for the emitters with the path state of a fresh job:
// identity CTM, the page clip, a black pen of width 1, no brush.
class Stroke : public RecordFixture {
protected:
    void SetUp() override {
        VecReset();
        vec_InitStroke();
        RecordFixture::SetUp();
        gs_ResetLineStyle();
        graphicsState.rop3 = graphicsState.effectiveRop = 0xFC;
        graphicsState.penWidth = 1;
        colorState.penSourceKind = SRC_GRAY;
        colorState.penGray = 0;
        colorState.brushSourceKind = SRC_NULL;
        gs_UpdateEffectiveRop();
        attrCount = 0;
        ASSERT_TRUE(clip_SetClipToPage());
    }
    void TearDown() override {
        vec_FreeStrokeList();
        scm_DiscardPageBands();
        vec_FreeIdlePenDots();
        vec_ResetPathState();
        gs_ResetLineStyle();
        RecordFixture::TearDown();
    }
    void Pen(uint16_t width, uint8_t cap = CAP_BUTT, uint8_t join = JOIN_MITER, uint16_t miter = 10) {
        graphicsState.penWidth = width;
        graphicsState.lineCap = cap;
        graphicsState.lineJoin = join;
        graphicsState.miterLimit = miter;
    }
    void Dash(const std::vector<int16_t> &values, int16_t offset) {
        ASSERT_TRUE(RunOperators(JobWriter().s16Array(values).attr(ATTR_LINE_DASH_STYLE).s16(offset)
                                     .attr(ATTR_DASH_OFFSET).op(OP_SET_LINE_DASH).bytes()))
            << errorInfo.code;
    }
    // A polyline (closed when asked), then PaintPath.
    void Paint(const std::vector<std::pair<int, int>> &points, bool close = false) {
        ASSERT_TRUE(RunOperators(PolylineBytes(points, close).op(OP_PAINT_PATH).bytes())) << errorInfo.code;
    }
    static JobWriter PolylineBytes(const std::vector<std::pair<int, int>> &points, bool close) {
        JobWriter w;
        w.op(OP_NEW_PATH).s16xy(static_cast<int16_t>(points[0].first), static_cast<int16_t>(points[0].second))
            .attr(ATTR_POINT).op(OP_SET_CURSOR);
        for (size_t i = 1; i < points.size(); i++)
            w.s16xy(static_cast<int16_t>(points[i].first), static_cast<int16_t>(points[i].second))
                .attr(ATTR_END_POINT).op(OP_LINE_PATH);
        if (close) w.op(OP_CLOSE_SUB_PATH);
        return w;
    }
    static int Count(uint32_t band, uint32_t code) {
        int n = 0;
        for (uint32_t c : CodesOf(band)) n += c == code;
        return n;
    }
};

// Widths at device scale 1: 1 and 2 are widened, 0 draws one-pixel pieces.
TEST_F(Stroke, WidthsAtScaleOne) {
    struct Case {
        uint16_t width;
        float drawn;
        Fixed half;  // n of a horizontal segment
        bool thin;
    };
    const std::vector<Case> cases = {{1, 1.5f, 0xC000, false}, {2, 2.25f, 0x12000, false}, {3, 3.0f, 0x18000, false},
                                     {0, 0.0f, 0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        scm_DiscardPageBands();
        Pen(c.width, CAP_ROUND);
        Paint({{100, 100}, {300, 100}});
        EXPECT_FLOAT_EQ(strokeState.width, c.drawn);
        EXPECT_EQ(strokeState.thin, c.thin);
        EXPECT_NEAR(std::abs(strokeState.n.y), c.half, 64);
        EXPECT_EQ(strokeState.n.x, 0);
        const std::vector<uint32_t> codes = CodesOf(0);
        if (c.thin) {
            EXPECT_EQ(Count(0, DL_RECT), 1) << "one one-pixel piece";
        } else {
            EXPECT_EQ(Count(0, DL_RECT), 0);
            EXPECT_EQ(Count(0, DL_BOX), 1) << "a horizontal body is a box";
        }
        if (c.width == 1) {
            EXPECT_EQ(Count(0, DL_PEN_DOT), 0) << "round caps within a pixel need no mask";
            EXPECT_EQ(vec_CurrentPenDot(), nullptr);
        } else if (!c.thin) {
            EXPECT_EQ(Count(0, DL_PEN_DOT), 2) << "a dot at each end";
        }
    }
}

// Caps at the open ends of a 20-pixel horizontal line from (100, 300): which
// pixels left of its start are ink.
TEST_F(Stroke, CapsInPixels) {
    struct Case {
        uint8_t cap;
        bool a, c, e, f;  // (92, 300), (94, 294), (91, 291), (87, 300)
    };
    const std::vector<Case> cases = {{CAP_BUTT, 0, 0, 0, 0}, {CAP_SQUARE, 1, 1, 1, 0}, {CAP_ROUND, 1, 1, 0, 0},
                                     {CAP_TRIANGLE, 1, 0, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cap));
        scm_DiscardPageBands();
        Pen(20, c.cap);
        Paint({{100, 300}, {300, 300}});
        const PageImage page = Output();
        EXPECT_EQ(page.Ink(92, 300), c.a);
        EXPECT_EQ(page.Ink(94, 294), c.c);
        EXPECT_EQ(page.Ink(91, 291), c.e);
        EXPECT_EQ(page.Ink(87, 300), c.f);
        EXPECT_TRUE(page.Ink(200, 291) && page.Ink(200, 309) && !page.Ink(200, 288) && !page.Ink(200, 312));
        // the same at the far end, mirrored
        EXPECT_EQ(page.Ink(308, 300), c.a);
        EXPECT_EQ(page.Ink(313, 300), c.f);
    }
}

// Joins of a 20-pixel line turning from rightward to downward at (300, 300).
TEST_F(Stroke, JoinsInPixels) {
    struct Case {
        uint8_t join;
        uint16_t miter;
        bool m, r, v;  // (308, 292) miter only, (306, 294) miter and round, (302, 296) every join
        int triangles; // under the page's clip box
    };
    const std::vector<Case> cases = {{JOIN_MITER, 10, 1, 1, 1, 2}, {JOIN_MITER, 1, 0, 0, 1, 1},
                                     {JOIN_ROUND, 10, 0, 1, 1, 0}, {JOIN_BEVEL, 10, 0, 0, 1, 1},
                                     {JOIN_NONE, 10, 0, 0, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.join) * 100 + c.miter);
        scm_DiscardPageBands();
        Pen(20, CAP_BUTT, c.join, c.miter);
        Paint({{100, 300}, {300, 300}, {300, 500}});
        EXPECT_EQ(Count(1, DL_TRIANGLE), c.triangles);
        EXPECT_EQ(Count(1, DL_PEN_DOT), c.join == JOIN_ROUND ? 1 : 0);
        const PageImage page = Output();
        EXPECT_EQ(page.Ink(308, 292), c.m);
        EXPECT_EQ(page.Ink(306, 294), c.r);
        EXPECT_EQ(page.Ink(302, 296), c.v);
        EXPECT_FALSE(page.Ink(312, 288)) << "nothing beyond the miter point";
    }
}

// Joins by the distance of the outer corners and the interior angle, at 20
// pixels: a second segment turning by a few degrees, or folding back.
TEST_F(Stroke, CloseCornersGetNoJoinOrABevel) {
    struct Case {
        const char *what;
        std::pair<int, int> end;  // the second segment's end from (300, 300)
        uint8_t join;
        int triangles, dots;
    };
    const std::vector<Case> cases = {
        {"5 degrees, under 2 pixels apart: nothing", {300 + 199, 300 + 17}, JOIN_MITER, 0, 0},
        {"20 degrees, under 5 pixels apart: a bevel", {300 + 188, 300 + 68}, JOIN_MITER, 1, 0},
        {"20 degrees, round: a bevel too", {300 + 188, 300 + 68}, JOIN_ROUND, 1, 0},
        {"folding back, round: a pen dot", {100, 300}, JOIN_ROUND, 0, 1},
        {"folding back, miter: nothing", {100, 300}, JOIN_MITER, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        scm_DiscardPageBands();
        Pen(20, CAP_BUTT, c.join);
        Paint({{100, 300}, {300, 300}, c.end});
        EXPECT_EQ(Count(1, DL_TRIANGLE), c.triangles);
        EXPECT_EQ(Count(1, DL_PEN_DOT), c.dots);
    }
}

// A closed subpath has a join at its start and no caps; a solid mitered
// rectangle is four overlapping boxes.
TEST_F(Stroke, ClosedSubpathsAndRectangles) {
    Pen(20, CAP_SQUARE, JOIN_MITER);
    Paint({{100, 100}, {300, 100}, {300, 200}, {100, 200}}, true);
    PageImage page = Output();
    EXPECT_TRUE(page.Ink(92, 92)) << "the start corner is mitered";
    EXPECT_FALSE(page.Ink(87, 100)) << "no square cap at the start";
    EXPECT_FALSE(page.Ink(100, 87));

    scm_DiscardPageBands();
    ASSERT_TRUE(RunOperators(JobWriter().u16box(100, 300, 300, 400).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE).bytes()));
    EXPECT_EQ(CodesOf(1), (std::vector<uint32_t>{DL_SET_ROP, DL_BOX, DL_BOX, DL_BOX, DL_BOX}));
    page = Output();
    EXPECT_EQ(page.Runs(295), "90-310");
    EXPECT_EQ(page.Runs(350), "90-110 290-310");

    // miter limit 1 bevels every corner: the rectangle is walked
    scm_DiscardPageBands();
    Pen(20, CAP_BUTT, JOIN_MITER, 1);
    ASSERT_TRUE(RunOperators(JobWriter().u16box(100, 300, 300, 400).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE).bytes()));
    EXPECT_EQ(Count(1, DL_TRIANGLE), 4);
    EXPECT_FALSE(Output().Ink(92, 292));
}

// Curves and arcs with join none are joined between their flattened
// pieces; a polyline with join none is not.
TEST_F(Stroke, CurvesWithJoinNoneStaySmooth) {
    Pen(40, CAP_BUTT, JOIN_NONE);
    JobWriter w;
    w.s16xy(100, 300).attr(ATTR_POINT).op(OP_SET_CURSOR);
    w.s16xy(100, 100).attr(ATTR_CONTROL_POINT1).s16xy(500, 100).attr(ATTR_CONTROL_POINT2).s16xy(500, 300)
        .attr(ATTR_END_POINT).op(OP_BEZIER_PATH).op(OP_PAINT_PATH);
    ASSERT_TRUE(RunOperators(w.bytes())) << errorInfo.code;
    EXPECT_GT(Count(0, DL_TRIANGLE), 0) << "bevels between the pieces";
    scm_DiscardPageBands();
    ASSERT_TRUE(RunOperators(JobWriter().s16box(100, 50, 500, 250).attr(ATTR_BOUNDING_BOX).op(OP_ELLIPSE).bytes()));
    EXPECT_GT(Count(0, DL_TRIANGLE), 8) << "an ellipse is joined all round, its start too";
    scm_DiscardPageBands();
    Paint({{100, 300}, {300, 100}, {500, 300}});
    EXPECT_EQ(Count(0, DL_TRIANGLE), 0);
}

// The rectangle primitive under each clip kind: the corners of its boxes.
TEST_F(Stroke, RectanglesUnderClipBoxesAndRectangles) {
    auto boxes = [] {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const ListCommand &c : ListOf(0))
            if (c.code == DL_BOX) out.push_back({c.words[1], c.words[2]});
        return out;
    };
    using Corners = std::vector<std::pair<uint32_t, uint32_t>>;
    clipKind = CLIP_KIND_BOX;
    ClipTo(50.5, 50.25, 200.5, 200.75);
    boxSink = fill_EmitBox;
    ASSERT_TRUE(vec_FillRectClipped({Fx(60.25), Fx(70.5)}, {Fx(80.5), Fx(90.25)}));
    ASSERT_TRUE(vec_FillRectClipped({Fx(40), Fx(40)}, {Fx(300), Fx(60)}));
    ASSERT_TRUE(vec_FillRectClipped({Fx(40), Fx(300)}, {Fx(300), Fx(320)}));
    // inside: one pixel wider and taller (the right side rounds); across the
    // box: cut to its sides rounded to whole pixels; below it: nothing
    EXPECT_EQ(boxes(), (Corners{{dl_PackPoint(60, 70), dl_PackPoint(82, 91)},
                                {dl_PackPoint(50, 50), dl_PackPoint(200, 61)}}));
    scm_DiscardPageBands();

    clipKind = CLIP_KIND_RECTS;
    clipRectCount = 2;
    clipRects[0] = FixedRect{Fx(0), Fx(0), Fx(100), Fx(500)};
    clipRects[1] = FixedRect{Fx(150), Fx(0), Fx(500), Fx(500)};
    ASSERT_TRUE(vec_FillRectClipped({Fx(60), Fx(70)}, {Fx(180), Fx(90)}));
    EXPECT_EQ(boxes(), (Corners{{dl_PackPoint(60, 70), dl_PackPoint(100, 90)},
                                {dl_PackPoint(150, 70), dl_PackPoint(180, 90)}}))
        << "not widened";
    clipKind = CLIP_KIND_BOX;
    clipRectCount = 0;
}

// Slabs of the area primitives under clip rectangles: never an empty one.
TEST_F(Stroke, ShapesAreCutIntoSlabs) {
    clipKind = CLIP_KIND_RECTS;
    clipRectCount = 1;
    clipRects[0] = FixedRect{Fx(0), Fx(0), Fx(1000), Fx(1000)};
    trapezoidSink = RecordTrapezoid;
    boxSink = RecordBox;
    struct Case {
        const char *what;
        std::vector<FixedVec> shape;  // parallelogram: w, v, base; triangle: three points
        size_t pieces;
    };
    const std::vector<Case> cases = {
        {"parallelogram with a horizontal side", {{Fx(100), 0}, {Fx(30), Fx(50)}, {Fx(100), Fx(100)}}, 1},
        {"parallelogram standing on a corner", {{Fx(40), Fx(10)}, {Fx(-10), Fx(40)}, {Fx(100), Fx(100)}}, 3},
        {"parallelogram with sides of one slant", {{Fx(40), Fx(30)}, {Fx(0), Fx(60)}, {Fx(100), Fx(100)}}, 3},
        {"triangle with two vertices at one y", {{Fx(100), Fx(100)}, {Fx(200), Fx(100.001)}, {Fx(150), Fx(200)}}, 1},
        {"triangle", {{Fx(100), Fx(100)}, {Fx(200), Fx(150)}, {Fx(150), Fx(200)}}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        trapsSeen.clear();
        boxesSeen.clear();
        if (c.what[0] == 'p') ASSERT_TRUE(vec_EmitParallelogram(c.shape[0], c.shape[1], c.shape[2]));
        else ASSERT_TRUE(vec_EmitTriangle(c.shape[0], c.shape[1], c.shape[2]));
        EXPECT_EQ(trapsSeen.size() + boxesSeen.size(), c.pieces);
        for (const TrapRow &t : trapsSeen) EXPECT_FALSE(fill_SameEvent(t.yTop, t.yBottom)) << "an empty slab";
    }
    trapezoidSink = fill_EmitTrapezoid;
    boxSink = fill_EmitBox;
    clipKind = CLIP_KIND_BOX;
    clipRectCount = 0;
}

// The dash start state from the pattern and the offset.
TEST_F(Stroke, DashStartStates) {
    struct Case {
        std::vector<int16_t> pattern;
        int16_t offset;
        int32_t index, on;
        double left;  // units of the element left
    };
    const std::vector<Case> cases = {
        {{10, 5}, 12, 1, 0, 3},   {{10, 5}, -3, 1, 0, 3},  {{10, 5}, -18, 1, 0, 3}, {{10, 5}, 0, 0, 1, 10},
        {{10, 5}, 10, 1, 0, 5},   {{10, 5, 3}, 20, 0, 0, 8}, {{4, -2, 4}, 5, 2, 1, 3},
        {{10, 5}, -32768, 0, 1, 3},
    };
    Pen(4);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        Dash(c.pattern, c.offset);
        vec_SetupStroke();
        EXPECT_EQ(dashRun.startIndex, c.index);
        EXPECT_EQ(dashRun.startOn, c.on);
        EXPECT_NEAR(static_cast<double>(dashRun.startRemaining) / 65536.0, c.left, 1e-3);
    }
}

// Dashes on the page: every subpath starts at the offset, a pattern of
// zeros draws nothing, a dash ending at a vertex has its join and the next
// segment starts in the gap, and under a CTM scaling x and y apart the
// lengths are user units along the path.
TEST_F(Stroke, DashesInPixels) {
    Pen(10, CAP_BUTT, JOIN_MITER);
    Dash({20, 10}, 5);
    ASSERT_TRUE(RunOperators(PolylineBytes({{100, 100}, {400, 100}}, false)
                                 .s16xy(100, 200).attr(ATTR_POINT).op(OP_SET_CURSOR)
                                 .s16xy(400, 200).attr(ATTR_END_POINT).op(OP_LINE_PATH).op(OP_PAINT_PATH).bytes()));
    PageImage page = Output();
    for (int y : {100, 200}) {
        EXPECT_TRUE(page.Ink(105, y));
        EXPECT_FALSE(page.Ink(117, y)) << "the gap after 15 units";
        EXPECT_TRUE(page.Ink(130, y));
        EXPECT_FALSE(page.Ink(147, y));
    }

    scm_DiscardPageBands();
    Dash({30, 10}, 0);
    Paint({{100, 300}, {130, 300}, {130, 400}});
    page = Output();
    EXPECT_TRUE(page.Ink(120, 302)) << "the first dash";
    EXPECT_TRUE(page.Ink(133, 297)) << "its join at the vertex";
    EXPECT_FALSE(page.Ink(132, 304)) << "the second segment starts in the gap";
    EXPECT_TRUE(page.Ink(132, 315));

    scm_DiscardPageBands();
    Dash({0, 0}, 3);
    Paint({{100, 500}, {400, 500}});
    EXPECT_TRUE(CodesOf(1).empty()) << "zeros draw nothing";

    scm_DiscardPageBands();
    graphicsState.ctm[0] = 2.0f;  // x twice y
    Dash({10, 10}, 0);
    Paint({{50, 600}, {150, 600}, {150, 700}});
    page = Output();
    EXPECT_TRUE(page.Ink(110, 600)) << "device 10 is user 5: on";
    EXPECT_FALSE(page.Ink(130, 600)) << "device 30 is user 15: off";
    EXPECT_TRUE(page.Ink(300, 605)) << "down the right side lengths are device rows";
    EXPECT_FALSE(page.Ink(300, 615));
    graphicsState.ctm[0] = 1.0f;
}

// Pen dots: the mask kept raw or run-coded by its size, the large-dot flag,
// one dot for two stamps, and a rebuild after the reclaim freed it.
TEST_F(Stroke, PenDotsAreCachedAndRebuilt) {
    struct Case {
        uint16_t width;
        bool runCoded, large;
    };
    const std::vector<Case> cases = {{30, false, false}, {100, true, false}, {200, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        Pen(c.width, CAP_ROUND);
        largePenDot = 0;
        vec_SetupStroke();
        vec_StampPenDot(Fx(500), Fx(500));
        const PenDot *dot = vec_CurrentPenDot();
        ASSERT_NE(dot, nullptr);
        EXPECT_EQ(dot->width, 2 * ((c.width + 1) / 2) + 1);
        EXPECT_EQ(dot->height, dot->width);
        EXPECT_EQ(dot->runCoded != 0, c.runCoded);
        EXPECT_EQ(largePenDot != 0, c.large);
        const int cached = vec_PenDotCount();
        vec_SetupStroke();
        vec_StampPenDot(Fx(900), Fx(500));
        EXPECT_EQ(vec_CurrentPenDot(), dot) << "the same matrix and width share one dot";
        EXPECT_EQ(vec_PenDotCount(), cached);
    }
    largePenDot = 0;
    const PageImage page = Output();  // hands the lists over: no dot is in use
    EXPECT_TRUE(page.Ink(500, 500) && page.Ink(500, 599) && !page.Ink(500, 602));
    vec_FreeIdlePenDots();
    EXPECT_EQ(vec_PenDotCount(), 0);
    EXPECT_EQ(vec_CurrentPenDot(), nullptr);
    vec_StampPenDot(Fx(500), Fx(500));
    EXPECT_NE(vec_CurrentPenDot(), nullptr) << "the next stamp builds it again";
    EXPECT_EQ(vec_PenDotCount(), 1);
}

// PaintPath's ROP words and the stroke above the fill in every band.
TEST_F(Stroke, PaintPathStrokesAfterTheFill) {
    struct Case {
        uint8_t rop3, effective;
        uint32_t word;
    };
    const std::vector<Case> cases = {{0xFC, 0xFC, 0x010000E2}, {0xF0, 0xEA, 0x010000EA}, {0xCC, 0xEA, 0x010000E2},
                                     {0xA0, 0xEA, 0x010000EA}};
    Pen(4);
    for (const Case &c : cases) {
        scm_DiscardPageBands();
        graphicsState.rop3 = c.rop3;
        graphicsState.effectiveRop = c.effective;
        Paint({{100, 100}, {300, 100}});
        const std::vector<ListCommand> list = ListOf(0);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list[0].words[0], c.word) << std::hex << static_cast<int>(c.rop3);
    }
    graphicsState.rop3 = 0xFC;

    // A gray triangle over three bands with a black round-joined pen.
    scm_DiscardPageBands();
    colorState.brushSourceKind = SRC_GRAY;
    colorState.brushGray = 128;
    gs_UpdateEffectiveRop();
    Pen(12, CAP_ROUND, JOIN_ROUND);
    Paint({{100, 100}, {700, 300}, {200, 700}}, true);
    for (uint32_t band = 0; band < 3; band++) {
        SCOPED_TRACE(band);
        const std::vector<ListCommand> list = ListOf(band);
        bool stroking = false;
        int strokes = 0;
        for (const ListCommand &cmd : list) {
            if (cmd.code == DL_SET_ROP) stroking = cmd.words[0] == 0x010000E2u;
            if (cmd.code == DL_SET_ROP || cmd.code == DL_SET_PHASE) continue;
            const uint32_t paint = cmd.code == DL_BOX || cmd.code == DL_RECT ? dl_Operand(cmd.words[0]) & 0xFFF
                                                                              : dl_PaintField(cmd.words[0]);
            EXPECT_EQ(paint == DL_PAINT_BLACK, stroking) << "command " << cmd.code;
            strokes += stroking;
        }
        EXPECT_GT(strokes, 0);
    }
    EXPECT_EQ(vec_StrokePieceCount(), 0u) << "the list was replayed and freed";

}

// The deferred stroke list: an entry counts once all its words are in, so
// a chunk refused in the middle of one leaves the list of whole entries;
// trapezoid runs take at most 4093 records; a refused first chunk is
// reported.
TEST_F(Stroke, StrokeListKeepsWholeEntries) {
    {
        PoolRefusal refusal;
        EXPECT_EQ(vec_NewStrokeChunk(), 0);
    }
    EXPECT_EQ(pageMemFailed, 1);
    EXPECT_EQ(fill_RecordBox(Fx(1), Fx(1), Fx(2), Fx(2)), 0) << "no list to take it";
    pageMemFailed = 0;

    ASSERT_EQ(vec_NewStrokeChunk(), 1);
    const int whole = 2560 / 3;  // three-word boxes filling the first chunk but one word
    for (int i = 0; i < whole; i++)
        ASSERT_EQ(fill_RecordBox(Fx(i % 500), Fx(i / 500 * 10), Fx(i % 500 + 1), Fx(i / 500 * 10 + 5)), 1);
    {
        PoolRefusal refusal;
        EXPECT_EQ(fill_RecordBox(Fx(600), Fx(0), Fx(700), Fx(5)), 0) << "its second word needs a chunk";
    }
    EXPECT_EQ(pageMemFailed, 1);
    pageMemFailed = 0;
    EXPECT_EQ(fill_RecordBox(Fx(600), Fx(0), Fx(700), Fx(5)), 0) << "nothing more after a refusal";
    EXPECT_EQ(vec_StrokePieceCount(), static_cast<uint32_t>(whole));
    vec_ReplayStrokeList();
    EXPECT_EQ(Count(0, DL_BOX), whole) << "every whole entry, nothing of the cut one";
    EXPECT_EQ(vec_StrokePieceCount(), 0u);
    scm_DiscardPageBands();

    ASSERT_EQ(vec_NewStrokeChunk(), 1);
    strokeRecording = 1;
    Trapezoid t{Fx(10), Fx(20), Fx(10), Fx(20), 0, 0, Fx(10), Fx(20)};
    for (int i = 0; i < 5000; i++) ASSERT_EQ(fill_EmitTrapezoid(Fx(10), Fx(12), &t), 1);
    strokeRecording = 0;
    EXPECT_EQ(vec_StrokePieceCount(), 2u) << "a run of 4093 records and one of 907";
    vec_ReplayStrokeList();
    EXPECT_GE(Count(0, DL_TRAPS), 2);
}

// Bad and extreme input ends in bounded time with nothing out of bounds.
TEST_F(Stroke, ExtremesEndInBoundedTime) {
    struct Case {
        const char *what;
        uint16_t width;
        std::vector<int16_t> dash;
        int16_t offset;
        std::vector<std::pair<int, int>> points;
        float scaleX, scaleY;
    };
    const std::vector<Case> cases = {
        {"45-degree lines", 7, {}, 0, {{100, 100}, {600, 600}, {100, 1100}, {100, 100}}, 1, 1},
        {"zero-size rectangle sides", 9, {}, 0, {{300, 300}, {300, 300}, {300, 300}, {300, 300}}, 1, 1},
        {"all-zero dashes", 3, {0, 0, 0}, 0, {{10, 10}, {900, 900}}, 1, 1},
        {"negative dashes", 3, {-5, -7}, 2, {{10, 10}, {900, 900}}, 1, 1},
        {"negative and zero elements", 3, {-5, 0, 4}, -32768, {{10, 10}, {900, 900}}, 1, 1},
        {"offset -32768", 3, {7, 3}, -32768, {{10, 10}, {900, 900}}, 1, 1},
        {"segments over 32767 pixels", 5, {30000, 2}, 0, {{-30000, 100}, {30000, 3000}}, 2, 2},
        {"patterns over 32767 pixels", 5, {32000, 32000, 32000}, -31000, {{0, 100}, {32000, 100}}, 4, 4},
        {"a pen 30000 wide", 30000, {}, 0, {{100, 100}, {500, 300}, {100, 500}}, 1, 1},
        {"a pen 65535 wide", 65535, {}, 0, {{100, 100}, {500, 300}, {100, 500}}, 1, 1},
        {"a singular CTM", 5, {10, 10}, 0, {{100, 100}, {500, 300}, {100, 500}}, 0, 3},
        {"a CTM scale of 10^16", 1, {}, 0, {{1, 1}, {2, 3}}, 1e16f, 1e16f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (uint8_t cap : {CAP_BUTT, CAP_ROUND, CAP_SQUARE, CAP_TRIANGLE}) {
            for (uint8_t join : {JOIN_MITER, JOIN_ROUND, JOIN_NONE}) {
                scm_DiscardPageBands();
                vec_FreeIdlePenDots();
                pageMemFailed = 0;
                if (c.dash.empty()) gs_ResetLineStyle();
                else Dash(c.dash, c.offset);
                Pen(c.width, cap, join);
                graphicsState.ctm[0] = c.scaleX;
                graphicsState.ctm[1] = c.scaleX == 0 ? 1.0f : 0.0f;
                graphicsState.ctm[3] = c.scaleY;
                const auto start = std::chrono::steady_clock::now();
                RunOperators(PolylineBytes(c.points, true).op(OP_PAINT_PATH).bytes());
                RunOperators(PolylineBytes(c.points, false).op(OP_PAINT_PATH).bytes());
                RunOperators(JobWriter().s16box(-32000, -32000, 32000, 32000).attr(ATTR_BOUNDING_BOX)
                                 .op(OP_RECTANGLE).bytes());
                EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
            }
        }
    }
    graphicsState.ctm[0] = graphicsState.ctm[3] = 1.0f;
    graphicsState.ctm[1] = 0.0f;
    pageMemFailed = 0;
}

// Dashes of round-capped pens thousands of pixels wide, one dot a width:
// each dot is built in the time of its rows and words (rows times edges made
// four such dots take seconds), and every row of its mask is one run of ink
// out to the pen's circle.
TEST_F(Stroke, WidePenDotsAreFilledCircles) {
    for (uint16_t width : {12000, 12600, 13000, 13400}) {
        SCOPED_TRACE(width);
        scm_DiscardPageBands();
        vec_FreeIdlePenDots();
        Pen(width, CAP_ROUND);
        Dash({600, 200}, 0);
        Paint({{100, 100}, {1100, 100}});
        EXPECT_EQ(pageMemFailed, 0);
        EXPECT_EQ(Count(0, DL_PEN_DOT), 4) << "a dot at each end of both dashes";
        const PenDot *dot = vec_CurrentPenDot();
        ASSERT_NE(dot, nullptr);
        ASSERT_EQ(dot->width, width + 1);
        ASSERT_EQ(dot->height, width + 1);
        uint32_t *mask = dot->runCoded ? scm_UnpackBitmapRecord(dot) : nullptr;
        const uint32_t *rows = dot->runCoded ? mask : dot->mask();
        ASSERT_NE(rows, nullptr);
        const uint32_t rowWords = (dot->width + 31u) / 32u;
        const int centre = dot->width / 2;
        const double radius = width / 2.0;
        for (int r = 0; r < dot->height; r += 7) {
            SCOPED_TRACE(r);
            const uint32_t *row = rows + static_cast<size_t>(r) * rowWords;
            int first = -1, last = -1;
            for (uint32_t k = 0; k < rowWords; k++) {
                if (!row[k]) continue;
                if (first < 0) first = static_cast<int>(32 * k) + __builtin_clz(row[k]);
                last = static_cast<int>(32 * k) + 31 - __builtin_ctz(row[k]);
            }
            const double dy = r - centre;
            if (std::abs(dy) > radius + 1) {
                EXPECT_EQ(first, -1);
                continue;
            }
            if (std::abs(dy) > radius - 2) continue;  // the flattened top and bottom
            ASSERT_GE(first, 0);
            EXPECT_NEAR(std::hypot(centre - first, dy), radius, 3.0) << "the left end on the circle";
            EXPECT_NEAR(std::hypot(last - centre, dy), radius, 3.0) << "the right end on the circle";
            for (int k = first / 32 + 1; k < last / 32; k++) ASSERT_EQ(row[k], 0xFFFFFFFFu) << "a hole in the run";
            ASSERT_EQ(row[first / 32], first / 32 == last / 32 ? (0xFFFFFFFFu >> (first & 31)) &
                                                                     (0xFFFFFFFFu << (31 - (last & 31)))
                                                               : 0xFFFFFFFFu >> (first & 31));
        }
        if (mask) mem_Free(mask);
    }
}

// Runs of stamps of two run-coded dots, the first dot again after the
// second, over a band boundary: the band player unpacks a dot once for the
// stamps that follow one another and must print every stamp of each dot
// where its own rows say, as the dots' own masks laid at the stamps' places.
TEST_F(Stroke, RunCodedDotStampsPrintTheirOwnMasks) {
    struct Line {
        uint16_t width;
        int y;
    };
    for (const Line &line : {Line{100, 300}, Line{140, 330}, Line{100, 400}}) {
        Pen(line.width, CAP_ROUND);
        Dash({4, 16}, 0);
        Paint({{200, line.y}, {1400, line.y}});
        ASSERT_EQ(pageMemFailed, 0);
    }
    // every stamp of every band: its top-left pixel and its record
    std::vector<std::pair<uint32_t, const PenDot *>> stamps;
    std::vector<const PenDot *> order; // the records in list order, runs joined
    std::vector<std::pair<uint32_t, uint32_t>> boxes; // the dashes' bodies between their dots
    for (uint32_t band = 0; band < 3; band++) {
        for (const ListCommand &c : ListOf(band)) {
            if (c.code == DL_BOX) {
                ASSERT_EQ(c.words.size(), 3u);
                boxes.emplace_back(c.words[1], c.words[2]);
            }
            if (c.code != DL_PEN_DOT) continue;
            ASSERT_EQ(c.words.size(), 4u);
            ASSERT_EQ(dl_LowField(c.words[0]), DL_CLIP_NONE);
            const PenDot *dot = reinterpret_cast<const PenDot *>(
                static_cast<uintptr_t>(c.words[2]) | static_cast<uintptr_t>(c.words[3]) << 32);
            ASSERT_TRUE(dot->runCoded);
            stamps.emplace_back(c.words[1], dot);
            if (band == 1 && (order.empty() || order.back() != dot)) order.push_back(dot);
        }
    }
    ASSERT_GT(stamps.size(), 300u) << "many stamps of each dot";
    ASSERT_EQ(order.size(), 3u) << "one dot, the other, the first again in band 1";
    EXPECT_EQ(order[0], order[2]);
    EXPECT_NE(order[0], order[1]);
    // the expected page: the bodies, and each distinct stamp's mask ORed in
    constexpr int W = 1700, H = 600;
    std::vector<uint8_t> expected(static_cast<size_t>(W) * H, 0);
    for (const auto &[c0, c1] : boxes)
        for (int y = dl_PointY(c0); y < dl_PointY(c1); y++)
            for (int x = dl_PointX(c0); x < dl_PointX(c1); x++) {
                ASSERT_TRUE(x >= 0 && x < W && y >= 0 && y < H);
                expected[static_cast<size_t>(y) * W + x] = 1;
            }
    std::sort(stamps.begin(), stamps.end());
    stamps.erase(std::unique(stamps.begin(), stamps.end()), stamps.end());
    for (const auto &[position, dot] : stamps) {
        uint32_t *rows = scm_UnpackBitmapRecord(dot);
        ASSERT_NE(rows, nullptr);
        const uint32_t words = (dot->width + 31u) / 32u;
        const int x0 = dl_PointX(position), y0 = dl_PointY(position);
        for (int r = 0; r < dot->height; r++)
            for (int k = 0; k < dot->width; k++)
                if (rows[static_cast<size_t>(r) * words + k / 32] >> (31 - k % 32) & 1) {
                    ASSERT_TRUE(x0 + k >= 0 && x0 + k < W && y0 + r >= 0 && y0 + r < H);
                    expected[static_cast<size_t>(y0 + r) * W + x0 + k] = 1;
                }
        mem_Free(rows);
    }
    const PageImage page = Output();
    int64_t inked = 0, wrong = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const bool want = expected[static_cast<size_t>(y) * W + x] != 0;
            inked += want;
            wrong += page.Ink(x, y) != want;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(inked, 100000);
    EXPECT_EQ(page.InkCount(), 2 * inked) << "no ink outside the stamps";
}

// A raster-pattern pen paints inside a group as wide as the stroke reaches:
// a sharp miter sticks out of the path's box by several line widths. The
// job's pen dots go back to the pool with the job.
TEST(StrokeJob, PatternPenGroupReachesTheMiterTip) {
    JobWriter w = PatternPage();
    // a checker of 5-pixel squares too large for a tile made ahead: each
    // group renders the pattern over its own box
    PatternDef d{1, 1, 300, 300};
    d.destWidth = d.destHeight = 300;
    std::vector<uint8_t> rows;
    for (int y = 0; y < 300; y++) {
        std::vector<uint8_t> row(40, 0);
        for (int x = 0; x < 300; x++)
            if ((x / 5 + y / 5) % 2 == 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        rows.insert(rows.end(), row.begin(), row.end());
    }
    DefinePattern(w, d, rows);
    w.ub(0).attr(ATTR_NULL_BRUSH).op(OP_SET_BRUSH_SOURCE);
    w.s16(1).attr(ATTR_PATTERN_SELECT_ID).op(OP_SET_PEN_SOURCE);
    w.u16(40).attr(ATTR_PEN_WIDTH).op(OP_SET_PEN_WIDTH);
    w.ub(0).attr(ATTR_LINE_JOIN_STYLE).op(OP_SET_LINE_JOIN);
    w.s16xy(1000, 1000).attr(ATTR_POINT).op(OP_SET_CURSOR);
    w.s16xy(2000, 1000).attr(ATTR_END_POINT).op(OP_LINE_PATH);
    w.s16xy(1000, 1300).attr(ATTR_END_POINT).op(OP_LINE_PATH).op(OP_PAINT_PATH);
    // a round pen too: its dots are given back with the job
    w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_PEN_SOURCE).ub(1).attr(ATTR_LINE_CAP_STYLE).op(OP_SET_LINE_CAP);
    w.s16xy(1000, 2000).attr(ATTR_POINT).op(OP_SET_CURSOR).s16xy(2000, 2100).attr(ATTR_END_POINT).op(OP_LINE_PATH)
        .op(OP_PAINT_PATH);
    const JobRun run = RunJob(w.endPage().closeDataSource().endSession().bytes());
    ASSERT_FALSE(run.hasError) << run.error.name;
    EXPECT_EQ(run.poolBlocksLeft, 0) << "the job gave every block back, pen dots too";
    ASSERT_EQ(run.stream.pages.size(), 1u);
    const PsPage &page = run.stream.pages[0];
    auto inkIn = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = 2 * x0; x < 2 * x1; x++) n += ps_PagePixel(page, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        return n;
    };
    EXPECT_GT(inkIn(2010, 960, 2140, 1060), 600) << "the miter's tip beyond the path's box";
    EXPECT_GT(inkIn(1200, 980, 1800, 1020), 20000) << "the body, half of it the checker's ink";
}

}  // namespace

namespace {

// A wide pen paints beyond its path's line: a vertical line 100 pixels left
// of the page, stroked 2000 pixels wide, reaches 900 pixels into it.
TEST(StrokeJob, WideStrokeWhoseLineLiesOffThePageStillPaints) {
    const JobRun run = RunJob(OnePage([](JobWriter &w) {
        w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_PEN_SOURCE);
        w.u16(2000).attr(ATTR_PEN_WIDTH).op(OP_SET_PEN_WIDTH);
        w.s16xy(-100, 1000).attr(ATTR_POINT).op(OP_SET_CURSOR);
        w.s16xy(-100, 2000).attr(ATTR_END_POINT).op(OP_LINE_PATH).op(OP_PAINT_PATH);
    }));
    const PsPage &page = OnlyPage(run);
    auto ink = [&](int x, int y) { return ps_PagePixel(page, static_cast<uint32_t>(2 * x), static_cast<uint32_t>(y)); };
    for (const int y : {1100, 1500, 1900}) {
        EXPECT_TRUE(ink(0, y)) << y;
        EXPECT_TRUE(ink(880, y)) << y;
        EXPECT_FALSE(ink(920, y)) << y;
    }
    EXPECT_FALSE(ink(400, 900)) << "butt caps end at the line's ends";
}

}  // namespace
