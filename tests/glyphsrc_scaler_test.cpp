// The font scaler of the glyph source on its own: map blocks, bitmap and
// outline results, the matrix convention, emboldening, limits, and
// downloaded TrueType fonts through their glyph callbacks (good and bad).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/scaler_paste.h"

using namespace xltest;

namespace {

// The map blocks and font tables store numbers high byte first. Be32 joins two such halves: the
// bytes 00 01 02 03 give 0x00010203.
uint32_t Be16(const uint8_t *p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t Be32(const uint8_t *p) { return Be16(p) << 16 | Be16(p + 2); }

// These are the face numbers that go in the low half of a font id word, the same numbers
// scaler_FaceFile takes.
constexpr uint32_t kCourier = 11, kSymbol = 27, kMono = 19, kTimes = 28;

ScalerRequest Request(uint32_t id, double em, bool outline = false) { return BuiltinRequest(id, em, outline); }

// Turns a request by an angle as a CharAngle does: [cos, sin / -sin, cos].
void Turn(ScalerRequest &r, double degrees, double em) {
    // Matrix words count eight to a pixel of em. Em 80 gives k = 640, so a quarter turn comes out
    // as [0, 640, -640, 0].
    const double a = degrees * 3.14159265358979 / 180, k = em * 8;
    r.matrix[0] = static_cast<int32_t>(std::lround(k * std::cos(a)));
    r.matrix[1] = static_cast<int32_t>(std::lround(k * std::sin(a)));
    r.matrix[2] = static_cast<int32_t>(std::lround(-k * std::sin(a)));
    r.matrix[3] = r.matrix[0];
}

using Bitmap = ScaledBitmap;
using Outline = ScaledOutline;
// The request is taken by value, so rendering leaves the caller's copy as it was and one request
// can be drawn again or altered.
Bitmap Render(ScalerRequest r, uint32_t index) { return RenderScaled(r, index); }
Outline RenderOutline(ScalerRequest r, uint32_t index) { return RenderScaledOutline(r, index); }

// Walks each map block by its own header and entry offsets, checking every range before reading
// from it, then looks one code up in the wanted set.
TEST(ScalerMaps, BlocksHoldTheSetsInTheirForm) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    struct Case {
        uint32_t kind;
        const char *tag;
        bool present;
        uint32_t first, count, code, index;  // one code and the index its map gives
    };
    // Kind 2 and kind 4 name two separate blocks, so SY is found in the first and must be missing
    // from the second. The indexes are Unicode values for most sets, as with 0x80 of W1 giving the
    // euro sign 0x20AC, while SY and WD keep the code itself. The last two rows are codes with no
    // character: index 0.
    const Case cases[] = {
        {0x02, "R8", true, 32, 224, 0xA1, 0x00C0}, {0x04, "R8", true, 32, 224, 0xA1, 0x00C0},
        {0x02, "E1", true, 32, 224, 0xA1, 0x00A1}, {0x04, "US", true, 32, 95, 0x41, 0x0041},
        {0x02, "E2", true, 32, 224, 0xA1, 0x0104}, {0x04, "E5", true, 32, 224, 0xD0, 0x011E},
        {0x02, "PC", true, 32, 224, 0xB0, 0x2591}, {0x04, "PM", true, 32, 224, 0x9B, 0x00F8},
        {0x02, "W1", true, 32, 224, 0x80, 0x20AC}, {0x02, "SY", true, 32, 224, 0x61, 0x0061},
        {0x02, "WD", true, 32, 224, 0x4A, 0x004A}, {0x04, "SY", false, 0, 0, 0, 0},
        {0x02, "E1", true, 32, 224, 0x85, 0},      {0x02, "W1", true, 32, 224, 0x81, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " kind " + std::to_string(c.kind));
        const uint8_t *b = gsrc_SymbolSetMapBlock(c.kind == 0x04);
        ASSERT_NE(b, nullptr);
        // The block begins with its length in four bytes, then the entry count and the entry size
        // in two each; the entries start at byte 8.
        const uint32_t length = Be32(b);
        ASSERT_GE(length, 8u);
        const uint32_t n = Be16(b + 4), size = Be16(b + 6);
        // An entry uses 16 bytes up to the end of its offset field. A larger size is allowed,
        // because the walk steps by the stated size.
        ASSERT_GE(size, 16u);
        ASSERT_LE(8 + n * size, length);
        bool found = false;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t *e = b + 8 + i * size;
            const uint32_t first = Be16(e + 8), count = Be16(e + 10), at = Be32(e + 12);
            // Checked for every entry, not just the wanted one, so a bad offset in any set fails
            // the test.
            ASSERT_LE(at + 2 * count, length);
            if (e[0] != c.tag[0] || e[1] != c.tag[1]) continue;
            found = true;
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(count, c.count);
            // The index array begins at the set's first code. For US, code 0x41 is 65 - 32 = 33
            // places in, at byte at + 66.
            EXPECT_EQ(Be16(b + at + 2 * (c.code - first)), c.index);
        }
        // This also catches a set that should be absent but turns up.
        EXPECT_EQ(found, c.present);
    }
}

TEST(ScalerBitmap, ResultSitsOnTheBaselineInWholeWords) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    const Bitmap h = Render(Request(kCourier, 100), 'H');
    ASSERT_TRUE(h.ok);
    // Rows are padded to whole 32-bit words: a width of 33 takes 8 bytes.
    EXPECT_EQ(h.pitch, (h.width + 31) / 32 * 4);
    // A result is 28 bytes ahead of the rows, then pitch times height bytes.
    EXPECT_EQ(h.size, 28u + static_cast<uint32_t>(h.pitch * h.height));
    // Courier's capitals stand on the baseline, about 0.57 em high.
    EXPECT_NEAR(h.yoff - h.height, 0, 1);
    // yoff is the height of the top row above the baseline, so yoff - height is where the bottom
    // row ends.
    EXPECT_NEAR(h.yoff, 57, 4);
    EXPECT_GT(h.ink(), 500);
    // Every row word's pixels past the width are clear.
    for (int r = 0; r < h.height; ++r)
        for (int c = h.width; c < h.pitch * 8; ++c)
            EXPECT_FALSE(h.rows[r * (h.pitch / 4) + c / 32] >> (31 - c % 32) & 1);
    // A space has no ink: a result of width 0.
    const Bitmap space = Render(Request(kCourier, 100), ' ');
    // A blank glyph is a success, distinct from a code the font lacks, and takes only the 28
    // bytes.
    EXPECT_TRUE(space.ok);
    EXPECT_EQ(space.width, 0);
    EXPECT_EQ(space.size, 28u);
}

TEST(ScalerBitmap, MatrixTurnsAndScalesAsTheDeviceOffsetSays) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    const Bitmap up = Render(Request(kTimes, 80), 'R');
    ASSERT_TRUE(up.ok);
    // A quarter turn [0, 1 / -1, 0]: the glyph point (X, Y) goes to (Y, -X)
    // of the upright one's device offset (dx, dy) = (X, Y): (dx, dy) -> (dy, -dx).
    ScalerRequest turned = Request(kTimes, 80);
    Turn(turned, 90, 80);
    const Bitmap q = Render(turned, 'R');
    ASSERT_TRUE(q.ok);
    // A quarter turn exchanges width and height exactly, with no tolerance needed.
    EXPECT_EQ(q.width, up.height);
    EXPECT_EQ(q.height, up.width);
    int missing = 0;
    for (int r = 0; r < up.height; ++r)
        for (int c = 0; c < up.width; ++c) {
            if (!up.at(c, r)) continue;
            // Rows count downwards, so dy is negative above the baseline: row 0 of a glyph with
            // yoff 50 has dy = -50.
            const int dx = c + up.xoff, dy = r - up.yoff;          // pixel (dx, dy) .. (dx+1, dy+1)
            // A pixel covers dx to dx + 1, which becomes -dx - 1 to -dx once negated, so its new
            // corner is -dx - 1. For dx = 3 the cell 3..4 turns into -4..-3, pixel -4. Leaving out
            // the 1 would shift the whole comparison by a pixel.
            missing += !q.inkAt(dy, -dx - 1);                       // its turned pixel
        }
    // One pixel in a hundred may differ, for edges that the rasterizer rounds the other way after
    // the turn.
    EXPECT_LE(missing, up.ink() / 100);
    // Scale (2, 1) as a CharScale gives it: twice as wide, as high.
    ScalerRequest wide = Request(kTimes, 80);
    // Only the first matrix word changes, so the width doubles and the height has to stay exactly
    // the same.
    wide.matrix[0] *= 2;
    const Bitmap w = Render(wide, 'R');
    EXPECT_NEAR(w.width, 2 * up.width, 2);
    EXPECT_EQ(w.height, up.height);
    // The unit code 16 words give the same em.
    ScalerRequest scalable = Request(kTimes, 80);
    scalable.outlineUnitCode = SCALER_UNITS_SCALABLE;
    // For em 80 this gives 597 where the other unit code would use 640. The unit code decides how
    // the words are read, so the two must be set together.
    scalable.matrix[0] = scalable.matrix[3] = static_cast<int32_t>(std::lround(80 * 65536.0 / 8782));
    const Bitmap s = Render(scalable, 'R');
    EXPECT_NEAR(s.width, up.width, 1);
    EXPECT_NEAR(s.height, up.height, 1);
    EXPECT_NEAR(s.ink(), up.ink(), up.ink() / 50);
}

TEST(ScalerBitmap, BoldThickensByItsShareOfTheEm) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    const Bitmap plain = Render(Request(kTimes, 200), 'I');
    ScalerRequest b = Request(kTimes, 200);
    // 3277 / 32768 is about 0.1, so at an em of 200 the stem should grow by about 20 pixels.
    b.bold = 3277;   // a tenth of the em
    const Bitmap bold = Render(b, 'I');
    ASSERT_TRUE(plain.ok && bold.ok);
    EXPECT_NEAR(bold.width - plain.width, 20, 3);
    // The stem gains about 20 pixels on each row; 15 a row leaves room for the serifs and for
    // rounding.
    EXPECT_GT(bold.ink(), plain.ink() + 15 * plain.height);
    // Bold leaves an outline request alone.
    ScalerRequest ob = Request(kTimes, 200, true);
    ob.bold = 3277;
    const Outline o1 = RenderOutline(ob, 'I'), o2 = RenderOutline(Request(kTimes, 200, true), 'I');
    ASSERT_TRUE(o1.ok);
    // Only the number of contours is compared here, not their points.
    EXPECT_EQ(o1.contours.size(), o2.contours.size());
}

// Checks a contour's form: a start, then lines and (control, control, cubic)
// steps, ending on the start point. Returns the cubic steps' count.
int CheckContour(const Outline::Contour &c) {
    // EXPECT is used because an ASSERT cannot stand in a function that returns a value; the check
    // for an empty list on the next line therefore has to return by itself.
    EXPECT_GE(c.types.size(), 2u);
    if (c.types.empty()) return 0;
    EXPECT_EQ(c.types[0], SCALER_PT_START);
    int cubics = 0;
    for (size_t i = 1; i < c.types.size(); ++i) {
        if (c.types[i] == SCALER_PT_LINE) continue;
        EXPECT_EQ(c.types[i], SCALER_PT_CONTROL);
        // The length is tested first, so a contour that ends in the middle of a curve fails here
        // without reading past its end.
        EXPECT_TRUE(i + 2 < c.types.size() && c.types[i + 1] == SCALER_PT_CONTROL &&
                    c.types[i + 2] == SCALER_PT_CUBIC);
        // Together with the loop's own step this moves on three points. Start, line, control,
        // control, cubic is read as one line and one curve, and gives 1.
        i += 2;
        ++cubics;
    }
    // The start point is repeated as the last point, so closing a contour is explicit and not left
    // to whoever draws it.
    EXPECT_EQ(c.points.front(), c.points.back());
    return cubics;
}

TEST(ScalerOutline, ContoursCloseAndQuadraticArcsBecomeExactCubics) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    struct Case {
        uint32_t id;
        uint32_t index;
        size_t contours;
    };
    // The contour counts follow from the shapes: an outer and an inner ring for O, an outer edge
    // and two holes for B, a stem and a dot for i.
    for (const Case &k : {Case{kCourier, 'O', 2}, Case{kMono, 'O', 2}, Case{kTimes, 'B', 3},
                          Case{kMono, 'i', 2}}) {
        SCOPED_TRACE(k.id * 1000 + k.index);
        const Outline o = RenderOutline(Request(k.id, 100, true), k.index);
        ASSERT_TRUE(o.ok);
        // Exponent -6 means units of 1/64 pixel, which is why the points are divided by 64 below.
        EXPECT_EQ(o.exponent, -6);
        EXPECT_EQ(o.contours.size(), k.contours);
        // The outline's box agrees with the bitmap's within a pixel.
        const Bitmap b = Render(Request(k.id, 100), k.index);
        // The starting bounds are turned inside out, so the first point sets all four.
        double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
        for (const auto &c : o.contours) {
            CheckContour(c);
            for (auto [x, y] : c.points) {
                minX = std::min(minX, x / 64.0); maxX = std::max(maxX, x / 64.0);
                minY = std::min(minY, y / 64.0); maxY = std::max(maxY, y / 64.0);
            }
        }
        EXPECT_NEAR(minX, b.xoff, 1.0);
        EXPECT_NEAR(maxX, b.xoff + b.width, 1.0);
        EXPECT_NEAR(maxY, b.yoff, 1.0);
        EXPECT_NEAR(minY, b.yoff - b.height, 1.0);
    }
    // DejaVu's arcs are quadratic: each cubic's two controls name one
    // quadratic control, (3 c1 - p0) / 2 = (3 c2 - p3) / 2.
    const Outline o = RenderOutline(Request(kMono, 100, true), 'O');
    int cubics = 0;
    for (const auto &c : o.contours) {
        cubics += CheckContour(c);
        for (size_t i = 1; i + 2 < c.types.size(); ++i) {
            if (c.types[i] != SCALER_PT_CONTROL) continue;
            // A quadratic with ends 0 and 60 and control 30 gives the cubic controls 20 and 40.
            // Going back, (3 * 20 - 0) / 2 and (3 * 40 - 60) / 2 are both 30.
            const auto p0 = c.points[i - 1], c1 = c.points[i], c2 = c.points[i + 1], p3 = c.points[i + 2];
            // Points are whole units. If each is rounded by up to half a unit, either side can be
            // off by 1 and the two can differ by 2, so 2.5 units, far below a pixel, is enough.
            EXPECT_NEAR((3.0 * c1.first - p0.first) / 2, (3.0 * c2.first - p3.first) / 2, 2.5);
            EXPECT_NEAR((3.0 * c1.second - p0.second) / 2, (3.0 * c2.second - p3.second) / 2, 2.5);
            i += 2;
        }
    }
    // Without this, an outline made only of lines would pass, as the comparison above would never
    // run.
    EXPECT_GT(cubics, 8);
}

TEST(ScalerOutline, AngleThirtyTurnsCounterclockwise) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    ScalerRequest r = Request(kCourier, 100, true);
    Turn(r, 30, 100);
    // The underscore is one long, thin bar, so its two far ends show the angle well.
    const Outline o = RenderOutline(r, '_');
    ASSERT_TRUE(o.ok);
    // The bounds begin at the opposite extremes, so the first point replaces both.
    std::pair<int32_t, int32_t> left{INT32_MAX, 0}, right{INT32_MIN, 0};
    for (const auto &c : o.contours)
        for (auto p : c.points) {
            if (p.first < left.first) left = p;
            if (p.first > right.first) right = p;
        }
    // y is up in the outline: the right end of the rule rises by about
    // tan 30 of the run.
    const double rise = (right.second - left.second) / double(right.first - left.first);
    // The leftmost point of the turned bar is its upper left corner and the rightmost its lower
    // right, so the bar's thickness makes the measured slope a little less than tan 30. The
    // tolerance has to cover that.
    EXPECT_NEAR(rise, std::tan(30 * 3.14159265 / 180), 0.12);
}

TEST(ScalerFaces, OnlyFacesThatExistGiveGlyphs) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    // Symbol takes the face's own codes: 'a' is alpha.
    EXPECT_TRUE(Render(Request(kSymbol, 60), 0x61).ok);
    EXPECT_GT(Render(Request(kSymbol, 60), 0x61).ink(), 50);
    struct None {
        int32_t idWord;
        uint32_t index;
    };
    // The high half of the word names the font set, the low half the face. The cases are a code
    // missing from the dingbats face, face 44 with no file, face 45 under the built-in set, a set
    // number 7, and codes 0x4E00 and 0 in a face that does exist.
    for (None n : {None{SCALER_FONTSET_DINGBATS << 16, 0x4A}, None{SCALER_FONTSET_BUILTIN << 16 | 44, 'A'},
                   None{SCALER_FONTSET_BUILTIN << 16 | 45, 'A'}, None{7 << 16 | 11, 'A'},
                   None{SCALER_FONTSET_BUILTIN << 16 | 11, 0x4E00}, None{SCALER_FONTSET_BUILTIN << 16 | 11, 0}}) {
        ScalerRequest r = Request(0, 60);
        r.fontIdWord = n.idWord;
        EXPECT_EQ(scaler_SizeGlyph(&r, n.index), 0) << std::hex << n.idWord << " " << n.index;
        // A failed sizing must also set the buffer size to 0, so a caller that goes by the size
        // alone allocates nothing.
        EXPECT_EQ(r.glyphBufferSize, 0u);
    }
    EXPECT_EQ(scaler_FaceFile(44), nullptr);
    EXPECT_NE(scaler_FaceFile(11), nullptr);
    // Wingdings: its set word alone names it, and it takes the face's own
    // codes (0x6C, a disc) from its symbol charmap; 0x4A and 'A' above are
    // codes this face lacks.
    ASSERT_NE(scaler_FaceFile(45), nullptr);
    // The face is expected at this exact path, so the test depends on the font being installed
    // there.
    EXPECT_STREQ(scaler_FaceFile(45), "/usr/share/wine/fonts/wingding.ttf");
    ScalerRequest wd = Request(0, 60);
    wd.fontIdWord = SCALER_FONTSET_DINGBATS << 16;
    EXPECT_GT(Render(wd, 0x6C).ink(), 500);
    // The dingbats set goes with a low half of 0 only. Even 45, whose file is this very face, is
    // refused, as is a face of the built-in set, with a code that drew just above.
    for (int32_t other : {SCALER_FONTSET_DINGBATS << 16 | 45, SCALER_FONTSET_DINGBATS << 16 | 11}) {
        wd.fontIdWord = other;
        EXPECT_EQ(scaler_SizeGlyph(&wd, 0x6C), 0) << std::hex << other;
    }
}

TEST(ScalerLimits, HugeEmsAndShortBuffersGiveNoGlyph) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    // An em this large is refused at the sizing step, before any buffer is asked for.
    ScalerRequest huge = Request(kCourier, 20000);
    EXPECT_EQ(scaler_SizeGlyph(&huge, 'H'), 0);
    ScalerRequest r = Request(kCourier, 100);
    ASSERT_EQ(scaler_SizeGlyph(&r, 'H'), 1);
    // The glyph is written 16 bytes into the buffer, so the need is the reported size plus 16, and
    // this is one byte short. The 0xFF filling makes any field that the call writes visible.
    std::vector<uint8_t> buf(r.glyphBufferSize + 15, 0xFF);
    EXPECT_EQ(scaler_FillGlyph(&r, 'H', buf.data(), static_cast<uint32_t>(buf.size())), 0);
    uint16_t width;
    std::memcpy(&width, buf.data() + 16 + 8, 2);
    // The width reads 0 and not 0xFFFF, so the failed fill did write an empty glyph. A caller that
    // ignores the result finds nothing to draw.
    EXPECT_EQ(width, 0);
    ScalerRequest o = Request(kCourier, 100, true);
    ASSERT_EQ(scaler_SizeGlyph(&o, 'H'), 1);
    // Eight bytes short of the same need, size plus 16; the field read below is the outline's
    // contour count, which must be 0 as well.
    std::vector<uint8_t> obuf(o.glyphBufferSize + 8, 0xFF);
    EXPECT_EQ(scaler_FillGlyph(&o, 'H', obuf.data(), static_cast<uint32_t>(obuf.size())), 0);
    uint16_t count;
    std::memcpy(&count, obuf.data() + 16 + 42, 2);
    EXPECT_EQ(count, 0);
}

using Download = TtfDownload;

const char *const kMonoFile = kDejaVuSansMono;

TEST(ScalerDownloads, DownloadDrawsAsTheSameFaceBuiltIn) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    Download dl;
    ASSERT_TRUE(dl.load(kMonoFile));
    // A plain glyph and two composites, so the parts of a composite have to arrive through the
    // glyph callback too.
    for (uint32_t u : {0x41u, 0xC0u, 0xE9u}) {   // A, and two composite glyphs
        SCOPED_TRACE(u);
        dl.add(u);
        if (u != 0x41) {
            EXPECT_FALSE(dl.file.components(dl.file.glyphOf(u)).empty());
        }
        const Bitmap a = Render(dl.request(90), u), b = Render(Request(kMono, 90), u);
        ASSERT_TRUE(a.ok && b.ok);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        EXPECT_EQ(a.xoff, b.xoff);
        EXPECT_EQ(a.yoff, b.yoff);
        // The pixels must be identical, not just close: the same outlines at the same em may not
        // depend on how the font came in.
        EXPECT_EQ(a.rows, b.rows);
        EXPECT_GT(a.ink(), 100);
    }
    // A code the font lacks, and a component that never came.
    EXPECT_FALSE(Render(dl.request(90), 'Z').ok);
    Download partial;
    ASSERT_TRUE(partial.load(kMonoFile));
    // Enters the composite by hand and leaves its components out, which the scaler then asks for
    // in vain.
    partial.codes[0xC0] = partial.file.glyphOf(0xC0);
    partial.glyphs[partial.codes[0xC0]] = partial.file.glyphData(partial.codes[0xC0]);
    const Bitmap p = Render(partial.request(90), 0xC0);
    // Either outcome is accepted: no glyph at all, or one with less ink than the complete letter.
    EXPECT_TRUE(!p.ok || p.ink() < Render(Request(kMono, 90), 0xC0).ink());
    // The scaler keeps the face it built for a download, so both are dropped before these locals
    // go out of scope.
    scaler_ForgetDownload(&dl);
    scaler_ForgetDownload(&partial);
}

// Each case damages one thing in a working download and expects no glyph, an empty one or next to
// no ink. The damage lies partly in the font tables and partly in the glyph's own data.
TEST(ScalerDownloads, BadTablesAndGlyphDataGiveNoGlyph) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    Download good;
    ASSERT_TRUE(good.load(kMonoFile));
    good.add('A');
    const uint32_t gid = good.codes['A'];
    auto put32 = [](std::vector<uint8_t> &t, size_t at, uint32_t v) {
        t[at] = v >> 24; t[at + 1] = v >> 16; t[at + 2] = v >> 8; t[at + 3] = v;
    };
    // The table directory starts at byte 12 with 16 bytes an entry: the tag, then the offset at 8
    // and the length at 12 within it. The result is the entry's place in the directory, not the
    // table's; 0 means not found.
    auto find = [](const std::vector<uint8_t> &t, const char *tag) {
        for (size_t e = 12; e + 16 <= t.size(); e += 16)
            if (std::memcmp(&t[e], tag, 4) == 0) return e;
        return size_t{0};
    };
    struct Cut {
        const char *what;
        void (*change)(Download &, const std::function<void(std::vector<uint8_t> &, size_t, uint32_t)> &,
                       const std::function<size_t(const std::vector<uint8_t> &, const char *)> &);
    };
    // The hmtx offset 0x7FFFFFF0 is past the end by itself. The prep length 0xFFFFFFF0 is
    // different: added to the table's offset in 32 bits it wraps to a small number, so a check on
    // the plain sum would let it pass.
    const Cut cuts[] = {
        {"tables cut short", [](Download &d, auto &, auto &) { d.tables.resize(d.tables.size() - 200); }},
        {"directory only", [](Download &d, auto &, auto &) { d.tables.resize(12 + 16 * 3); }},
        {"too few bytes", [](Download &d, auto &, auto &) { d.tables.resize(8); }},
        {"count past the data", [](Download &d, auto &, auto &) { d.tables[4] = 0x40; }},
        {"offset past the end", [](Download &d, auto &p, auto &f) { p(d.tables, f(d.tables, "hmtx") + 8, 0x7FFFFFF0); }},
        {"length wraps", [](Download &d, auto &p, auto &f) { p(d.tables, f(d.tables, "prep") + 12, 0xFFFFFFF0); }},
        {"short head", [](Download &d, auto &p, auto &f) { p(d.tables, f(d.tables, "head") + 12, 20); }},
        {"no maxp", [](Download &d, auto &, auto &f) { std::memcpy(&d.tables[f(d.tables, "maxp")], "xxxx", 4); }},
        {"glyph of 5 bytes", [](Download &d, auto &, auto &) { d.glyphs[d.codes['A']].resize(5); }},
        {"contours past the data", [](Download &d, auto &, auto &) {
             auto &g = d.glyphs[d.codes['A']];
             // Claims 0x7FFF = 32767 contours in a glyph cut to 12 bytes, which has room for a
             // single contour end after its 10-byte head.
             g[0] = 0x7F; g[1] = 0xFF; g.resize(12);
         }},
        {"points past the data", [](Download &d, auto &, auto &) {
             auto &g = d.glyphs[d.codes['A']];
             // Bytes 10 and 11 hold the last point number of the first contour, so this claims
             // 32768 points.
             g[10] = 0x7F; g[11] = 0xFF;
         }},
        {"composite loop", [](Download &d, auto &, auto &) {
             const uint32_t id = d.codes['A'];
             // A contour count of -1 marks a composite, and its one component is the glyph itself.
             // Unless the depth is limited, loading it would never end.
             d.glyphs[id] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, uint8_t(id >> 8), uint8_t(id), 0, 0};
         }},
    };
    // Every case gets a serial of its own, so a face kept from an earlier case cannot stand in for
    // the damaged one.
    uint64_t serial = 10;
    for (const Cut &cut : cuts) {
        SCOPED_TRACE(cut.what);
        Download bad;
        ASSERT_TRUE(bad.load(kMonoFile));
        bad.add('A');
        cut.change(bad, put32, find);
        // Must come after the change, which may have resized the table vector, and before the
        // request is made.
        bad.sync();
        bad.d.serial = ++serial;
        for (bool outline : {false, true}) {
            const ScalerRequest r = bad.request(90, outline);
            if (outline) {
                const Outline o = RenderOutline(r, 'A');
                EXPECT_TRUE(!o.ok || o.contours.empty());
            } else {
                const Bitmap b = Render(r, 'A');
                EXPECT_TRUE(!b.ok || b.width == 0 || b.ink() < 20);
            }
        }
        scaler_ForgetDownload(&bad);
    }
    // The intact download still draws, so the damaged ones left no lasting effect on the scaler.
    EXPECT_TRUE(Render(good.request(90), 'A').ok);
    (void)gid;
    scaler_ForgetDownload(&good);
}

// Shows when a kept face is used again: changed tables are not noticed by themselves, only through
// a new serial or after the download is forgotten.
TEST(ScalerDownloads, NewSerialOrForgettingDropsTheKeptFace) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    Download dl;
    ASSERT_TRUE(dl.load(kMonoFile));
    dl.add('H');
    const Bitmap before = Render(dl.request(90), 'H');
    ASSERT_TRUE(before.ok);
    // Halve the units per em in the download's head: glyphs double.
    std::vector<uint8_t> halved = dl.tables;
    for (size_t e = 12; e + 16 <= halved.size(); e += 16) {
        if (std::memcmp(&halved[e], "head", 4) != 0) continue;
        // Byte 8 of the entry gives the offset of the head table, and the units per em are the two
        // bytes at 18 in that table. 2048 would become 1024, so each outline unit covers twice as
        // much of the em.
        const size_t at = Be32(&halved[e + 8]) + 18;
        const uint32_t upem = Be16(&halved[at]) / 2;
        halved[at] = upem >> 8;
        halved[at + 1] = upem & 0xFF;
    }
    const std::vector<uint8_t> original = dl.tables;
    dl.tables = halved;
    dl.sync();
    // An unchanged width proves that the new tables were not read.
    EXPECT_EQ(Render(dl.request(90), 'H').width, before.width) << "same serial: the kept face";
    dl.d.serial = 2;
    // Two pixels are allowed because doubling a width that was already rounded also doubles its
    // rounding.
    EXPECT_NEAR(Render(dl.request(90), 'H').width, 2 * before.width, 2);
    dl.tables = original;
    dl.sync();
    // The serial stays at 2 although the tables are the original ones again, so only this call
    // makes the scaler read them.
    scaler_ForgetDownload(&dl);
    EXPECT_EQ(Render(dl.request(90), 'H').width, before.width);
    scaler_ForgetAllDownloads();
}

}  // namespace
