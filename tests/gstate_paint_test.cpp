// SetPenSource and SetBrushSource: sources to gray bytes and kinds, errors,
// and the paint's own binding to the halftone.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "support/gs_fixture.h"
#include "gsint.h"

using namespace gstest;

namespace {

using Paint = GsPage;

// Returns the operator's own result, 1 on success, so callers can assert on it. The tests set the
// space before a source because the space decides which source attributes are accepted.
int Space(uint8_t v) { return Call(gs_SetColorSpace, {UByte(ATTR_COLOR_SPACE, v)}); }

// One source and what it must leave in the brush fields: gray is compared with
// colorState.brushGray and kind with brushSourceKind. The what text only labels a failure.
struct GrayCase {
    const char *what;
    uint8_t space;
    std::vector<Attr> attrs;
    uint8_t gray;
    int32_t kind;
};

TEST_F(Paint, SourcesBecomeGrays) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Reals are scaled by 255 and cut, so 0.5 gives 127.5 and is stored as 127. The same colour
    // must give the same gray by each route: red is 76 both as ATTR_RGB_COLOR and as a three-byte
    // primary array. Where a sum outgrows a byte only its low eight bits remain, so 479 is
    // expected as 479 - 256 = 223.
    const std::vector<GrayCase> cases = {
        {"gray byte", 1, {UByte(ATTR_GRAY_LEVEL, 200)}, 200, SRC_GRAY},
        {"gray 0.5", 1, {Real32(ATTR_GRAY_LEVEL, 0.5f)}, 127, SRC_GRAY},
        {"gray 1.0", 1, {Real32(ATTR_GRAY_LEVEL, 1.0f)}, 255, SRC_GRAY},
        {"gray NaN counts as 0", 1, {Real32(ATTR_GRAY_LEVEL, nan)}, 0, SRC_GRAY},
        {"rgb red bytes", 2, {UByteArray(ATTR_RGB_COLOR, {255, 0, 0})}, 76, SRC_GRAY},
        {"rgb white bytes", 2, {UByteArray(ATTR_RGB_COLOR, {255, 255, 255})}, 255, SRC_GRAY},
        {"rgb white reals", 2, {Real32Array(ATTR_RGB_COLOR, {1, 1, 1})}, 255, SRC_GRAY},
        {"rgb green reals", 2, {Real32Array(ATTR_RGB_COLOR, {0, 1, 0})}, 150, SRC_GRAY},
        {"null", 2, {UByte(ATTR_NULL_BRUSH, 0)}, 0, SRC_NULL},
        {"primary none, gray", 1, {UByteArray(ATTR_PRIMARY_ARRAY, {}), UByte(ATTR_PRIMARY_DEPTH, 2)}, 14, SRC_GRAY},
        {"primary byte, gray", 1, {UByteArray(ATTR_PRIMARY_ARRAY, {100, 5}), UByte(ATTR_PRIMARY_DEPTH, 2)}, 100, SRC_GRAY},
        {"primary real, gray", 1, {Real32Array(ATTR_PRIMARY_ARRAY, {0.5f}), UByte(ATTR_PRIMARY_DEPTH, 2)}, 127, SRC_GRAY},
        {"primary none, rgb", 2, {UByteArray(ATTR_PRIMARY_ARRAY, {}), UByte(ATTR_PRIMARY_DEPTH, 2)}, 6, SRC_GRAY},
        {"primary one byte, rgb", 6, {UByteArray(ATTR_PRIMARY_ARRAY, {0}), UByte(ATTR_PRIMARY_DEPTH, 2)}, 8, SRC_GRAY},
        {"primary one byte 255, rgb", 2, {UByteArray(ATTR_PRIMARY_ARRAY, {255}), UByte(ATTR_PRIMARY_DEPTH, 2)}, 84, SRC_GRAY},
        {"primary one real, rgb", 2, {Real32Array(ATTR_PRIMARY_ARRAY, {0}), UByte(ATTR_PRIMARY_DEPTH, 2)}, 8, SRC_GRAY},
        {"primary three bytes", 2, {UByteArray(ATTR_PRIMARY_ARRAY, {255, 0, 0}), UByte(ATTR_PRIMARY_DEPTH, 2)}, 76, SRC_GRAY},
        {"primary two bytes, third 9", 2, {UByteArray(ATTR_PRIMARY_ARRAY, {255, 0}), UByte(ATTR_PRIMARY_DEPTH, 2)}, 77, SRC_GRAY},
        {"primary two reals keep the low byte", 2,
         {Real32Array(ATTR_PRIMARY_ARRAY, {1, 1}), UByte(ATTR_PRIMARY_DEPTH, 2)}, 479 & 0xFF, SRC_GRAY},
        {"primary none, lab", 4, {UByteArray(ATTR_PRIMARY_ARRAY, {}), UByte(ATTR_PRIMARY_DEPTH, 2)}, 219, SRC_GRAY},
        {"primary percent, lab", 4, {UByteArray(ATTR_PRIMARY_ARRAY, {50}), UByte(ATTR_PRIMARY_DEPTH, 2)}, 128, SRC_GRAY},
    };
    for (const GrayCase &c : cases) {
        // Set again for each case because the cases switch between spaces. A failure here ends the
        // test, since the source after it would be judged in the wrong space.
        ASSERT_EQ(Space(c.space), 1) << c.what;
        // Asserted rather than expected: after a refused call the two fields below would still
        // hold the previous case's values and could match by chance.
        ASSERT_EQ(Call(gs_SetBrushSource, c.attrs), 1) << c.what << ": error " << errorInfo.code;
        EXPECT_EQ(colorState.brushGray, c.gray) << c.what;
        EXPECT_EQ(colorState.brushSourceKind, c.kind) << c.what;
    }
    // The last case leaves space 4 selected, and a gray level needs the gray space, so it is
    // chosen again before the pen is tried.
    ASSERT_EQ(Space(1), 1);
    // The table runs through the brush operator only. These calls show that the pen operator fills
    // the pen's own fields, with ATTR_NULL_PEN in place of ATTR_NULL_BRUSH.
    ASSERT_EQ(Call(gs_SetPenSource, {UByte(ATTR_GRAY_LEVEL, 9)}), 1);
    EXPECT_EQ(colorState.penGray, 9);
    ASSERT_EQ(Call(gs_SetPenSource, {UByte(ATTR_NULL_PEN, 0)}), 1);
    EXPECT_EQ(colorState.penSourceKind, SRC_NULL);
}

// With a palette over space 2, a source is still given as an RGB colour and not as a palette
// index. Green gives 150, the same as without a palette, and a gray level is refused just as it is
// in plain space 2.
TEST_F(Paint, IndexedSpaceUsesItsBase) {
    ASSERT_EQ(Call(gs_SetColorSpace, {UByte(ATTR_COLOR_SPACE, 2), UByte(ATTR_PALETTE_DEPTH, 2),
                                      UByteArray(ATTR_PALETTE_DATA, {1, 2, 3})}), 1);
    ASSERT_EQ(Call(gs_SetPenSource, {UByteArray(ATTR_RGB_COLOR, {0, 255, 0})}), 1);
    EXPECT_EQ(colorState.penGray, 150);
    EXPECT_EQ(Call(gs_SetPenSource, {UByte(ATTR_GRAY_LEVEL, 1)}), 0);
    EXPECT_EQ(errorInfo.code, ERR_COLOR_SPACE_MISMATCH);
}

TEST_F(Paint, PercentToGray) {
    // Up to 100 the result is in * 255 / 100, cut to a whole number: 50 gives 127. The expected
    // values start again from 0 at 101 and at 201, so 150 gives what 49 percent would (124.95, cut
    // to 124) and 255 gives what 54 percent would (137). Input above 100 is therefore neither
    // clamped nor refused.
    const std::vector<std::pair<int, int>> cases = {
        {0, 0}, {50, 127}, {100, 255}, {101, 0}, {150, 124}, {200, 252}, {201, 0}, {255, 137}};
    for (auto [in, out] : cases) EXPECT_EQ(gs_PercentToGray(static_cast<uint8_t>(in)), out) << in;
}

TEST_F(Paint, Errors) {
    struct Case {
        const char *what;
        // Nonzero sends the attributes to gs_SetPenSource, zero to gs_SetBrushSource. It matters
        // for the null attributes, each of which is legal for one of the two operators only.
        int forPen;
        uint8_t space;
        std::vector<Attr> attrs;
        uint16_t code;
        uint8_t kind;
        uint8_t detail;
    };
    // Builds the array and depth as a pair, because an array without its depth is an error of its
    // own (see "primary without depth"). The default depth of 2 is the one the successful cases
    // use, so a case fails for its array or space and not for its depth.
    const auto primary = [](std::vector<uint8_t> v, uint8_t depth = 2) {
        return std::vector<Attr>{UByteArray(ATTR_PRIMARY_ARRAY, v), UByte(ATTR_PRIMARY_DEPTH, depth)};
    };
    const std::vector<Case> cases = {
        {"nothing", 0, 1, {}, ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL, 0},
        {"other attribute", 0, 1, {UByte(ATTR_FILL_MODE, 0)}, ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL, 0},
        {"NullBrush on the pen", 1, 1, {UByte(ATTR_NULL_BRUSH, 0)}, ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL, 0},
        {"NullPen on the brush", 0, 1, {UByte(ATTR_NULL_PEN, 0)}, ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL, 0},
        {"null value 1", 0, 1, {UByte(ATTR_NULL_BRUSH, 1)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE, 0},
        {"gray uint16", 0, 1, {UInt16(ATTR_GRAY_LEVEL, 1)}, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL, 0},
        {"gray in rgb", 0, 2, {UByte(ATTR_GRAY_LEVEL, 1)}, ERR_COLOR_SPACE_MISMATCH, SUBSYS_STATE, 0},
        {"gray 1.5", 0, 1, {Real32(ATTR_GRAY_LEVEL, 1.5f)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE, 0},
        {"rgb in gray", 0, 1, {UByteArray(ATTR_RGB_COLOR, {1, 2, 3})}, ERR_COLOR_SPACE_MISMATCH, SUBSYS_STATE, 0},
        {"rgb of two", 0, 2, {UByteArray(ATTR_RGB_COLOR, {1, 2})}, ERR_ILLEGAL_DATA_LENGTH, SUBSYS_KERNEL, 0},
        {"rgb of four", 0, 2, {UByteArray(ATTR_RGB_COLOR, {1, 2, 3, 4})}, ERR_ILLEGAL_DATA_LENGTH, SUBSYS_KERNEL, 0},
        {"rgb real -0.1", 0, 2, {Real32Array(ATTR_RGB_COLOR, {0, -0.1f, 0})}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE, 0},
        {"rgb uint16", 0, 2, {UInt16Array(ATTR_RGB_COLOR, {1, 2, 3})}, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL, 0},
        {"primary of four", 0, 2, primary({1, 2, 3, 4}), ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_KERNEL, 0},
        {"primary depth 1", 0, 2, primary({1}, 1), ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE, 0},
        {"primary in cmy", 0, 3, primary({1}), ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE, 0},
        {"primary real 2", 0, 1, {Real32Array(ATTR_PRIMARY_ARRAY, {2}), UByte(ATTR_PRIMARY_DEPTH, 2)},
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE, 0},
        {"primary without depth", 0, 1, {UByteArray(ATTR_PRIMARY_ARRAY, {1})}, ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL, 0},
        {"gray and rgb", 0, 1, {UByte(ATTR_GRAY_LEVEL, 1), UByteArray(ATTR_RGB_COLOR, {1, 2, 3})},
         ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL, 0},
        {"origin without id", 0, 1, {SInt16XY(ATTR_PATTERN_ORIGIN, 0, 0)}, ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL, 0},
        {"pattern id with gray", 0, 1, {SInt16(ATTR_PATTERN_SELECT_ID, 1), UByte(ATTR_GRAY_LEVEL, 1)},
         ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL, 0},
        {"pattern id ubyte", 0, 1, {UByte(ATTR_PATTERN_SELECT_ID, 1)}, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL, 0},
        {"no such pattern", 0, 1, {SInt16(ATTR_PATTERN_SELECT_ID, 5), SInt16XY(ATTR_PATTERN_ORIGIN, 1, 1)},
         ERR_RASTER_PATTERN_UNDEFINED, SUBSYS_PATMGR, 0},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Space(c.space), 1) << c.what;
        // Gives the brush a known kind before the refused call. The last check of the loop relies
        // on it: if a refused source were stored even in part, the kind would no longer be
        // SRC_NULL.
        ASSERT_EQ(Call(gs_SetBrushSource, {UByte(ATTR_NULL_BRUSH, 0)}), 1);
        EXPECT_EQ(Call(c.forPen ? gs_SetPenSource : gs_SetBrushSource, c.attrs), 0) << c.what;
        EXPECT_EQ(errorInfo.code, c.code) << c.what;
        EXPECT_EQ(errorInfo.kind, c.kind) << c.what;
        EXPECT_EQ(errorInfo.detail, c.detail) << c.what;
        EXPECT_EQ(colorState.brushSourceKind, SRC_NULL) << c.what << ": the source stays";
    }
}

// Both calls return 0, so only the error code tells the two outcomes apart. The slanted matrix is
// refused before the pattern is looked up. The quarter turn gets as far as the lookup and fails
// there because pattern 1 was not defined.
TEST_F(Paint, PatternsNeedAnAxisAlignedPage) {
    graphicsState.ctm[0] = 0.7f;
    graphicsState.ctm[1] = 0.7f;
    EXPECT_EQ(Call(gs_SetBrushSource, {SInt16(ATTR_PATTERN_SELECT_ID, 1)}), 0);
    EXPECT_EQ(errorInfo.code, ERR_INTERNAL_ERROR);
    EXPECT_EQ(errorInfo.kind, SUBSYS_IMAGE);
    EXPECT_EQ(errorInfo.detail, 22);
    const float quarter[6] = {0, -1, 1, 0, 0, 6599};
    std::memcpy(graphicsState.ctm, quarter, sizeof quarter);
    EXPECT_EQ(Call(gs_SetBrushSource, {SInt16(ATTR_PATTERN_SELECT_ID, 1)}), 0);
    EXPECT_EQ(errorInfo.code, ERR_RASTER_PATTERN_UNDEFINED) << "a quarter turn passes the test";
}

// Test matrix bytes in 1..254, so neither 0 nor 255 occurs. With seed 0, i = 5 gives 265 % 254 =
// 11 and so the byte 12. Another seed shifts the sequence, which lets a test tell one matrix from
// another.
std::vector<uint8_t> Ramp(uint32_t n, int seed) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(1 + (i * 53 + seed) % 254);
    return v;
}

TEST_F(Paint, PenKeepsAPrivateCopyOfTheMatrix) {
    ASSERT_EQ(Space(1), 1);
    const std::vector<uint8_t> first = Ramp(64, 0);
    ASSERT_EQ(Download(8, 8, first), 1);
    ASSERT_EQ(Call(gs_SetPenSource, {UByte(ATTR_GRAY_LEVEL, 100)}), 1);
    // A reference to the live binding and not a copy, so the checks after each later call see the
    // pen as it is then.
    const DitherBinding &pen = colorState.penMatrix;
    ASSERT_NE(pen.data, nullptr);
    // The bytes must lie in a block of the pen's own. If the pen shared the page's pointer, the
    // next download could change or free the screen under it.
    EXPECT_NE(pen.data, colorState.matrix.data);
    EXPECT_EQ(colorState.penMatrixNotOwned, 0);
    EXPECT_EQ(colorState.penDitherNode, colorState.ditherNode);
    EXPECT_EQ(colorState.penMatrixDesc.wordsPerRow, 1u);

    // Replaces the page's matrix twice, by a download and then by the device screen. Neither may
    // reach the pen, whose binding is made only when its source is set.
    ASSERT_EQ(Download(4, 4, Ramp(16, 7)), 1);
    ASSERT_EQ(Call(gs_SetHalftoneMethod, {UByte(ATTR_DEVICE_MATRIX, 0)}), 1);
    EXPECT_EQ(std::vector<uint8_t>(pen.data, pen.data + 64), first) << "the pen's copy survives";
    EXPECT_EQ(pen.width, 8u);

    // The same gray as before, so the only thing that can change is the binding. Setting the
    // source picks up the halftone now in force, and for the device screen the pen has neither a
    // matrix copy nor a node.
    ASSERT_EQ(Call(gs_SetPenSource, {UByte(ATTR_GRAY_LEVEL, 100)}), 1);
    EXPECT_EQ(colorState.penMatrixNotOwned, 1) << "now the device screen";
    EXPECT_EQ(colorState.penDitherNode, nullptr);
    EXPECT_EQ(colorState.penMatrix.data, nullptr);
}

TEST_F(Paint, ARefusedCopyChangesNothing) {
    ASSERT_EQ(Space(1), 1);
    ASSERT_EQ(Download(16, 16, Ramp(256, 3)), 1);
    ASSERT_EQ(Call(gs_SetBrushSource, {UByte(ATTR_GRAY_LEVEL, 10)}), 1);
    // Remembered so that the end of the test can tell the old block from a new one with equal
    // contents.
    uint8_t *copy = colorState.brushMatrix.data;
    {
        // The inner block ends the cut's life right after the one call, so the checks below run
        // outside it. The brush's copy of a 16 by 16 matrix needs at least 256 bytes.
        BudgetCut cut(100);
        EXPECT_EQ(Call(gs_SetBrushSource, {UByte(ATTR_GRAY_LEVEL, 20)}), 0);
    }
    EXPECT_EQ(errorInfo.code, ERR_INSUFFICIENT_MEMORY);
    // The refused call asked for 20, so 10 shows that the gray is not stored ahead of the copy.
    // The unchanged pointer shows that the old copy is not given up before a new one has been
    // obtained.
    EXPECT_EQ(colorState.brushGray, 10);
    EXPECT_EQ(colorState.brushMatrix.data, copy);
}

}  // namespace
