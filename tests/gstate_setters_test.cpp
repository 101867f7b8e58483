// The simple graphics-state setters: attribute, data type and value in,
// the state field or the error code and kind out.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "support/gs_fixture.h"

using namespace gstest;

namespace {

using Setters = GsPage;

// Comparisons with NaN are false, so a range check written only as "too small or too large" would
// let it through; the refusal cases below cover that.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

// A setter call that must succeed, with the state field it should change. The field is read
// through a function because its value matters only after the call has run.
struct StoreCase {
    const char *what;
    int (*handler)(void);
    std::vector<Attr> attrs;
    std::function<double()> field;
    // Compared exactly. The fractions used, such as 0.25 and 0.5, have exact binary forms, so
    // going from float to double adds no rounding difference.
    double expected;
};

// These readers widen the stored field to double, so one table can check integer and real fields
// alike.
double Angle() { return graphicsState.charAngle; }
double ScaleX() { return graphicsState.charScaleX; }
double ScaleY() { return graphicsState.charScaleY; }
double ShearX() { return graphicsState.charShearX; }
double ShearY() { return graphicsState.charShearY; }

TEST_F(Setters, StoreTheirValues) {
    // The values are chosen to expose wrong conversions: 40000 and 65535 would turn negative if
    // read as signed 16-bit numbers, and a pen width of 200 would do so as a signed byte. The
    // scale and shear rows check one axis each, not both.
    const std::vector<StoreCase> cases = {
        {"angle uint16", gs_SetCharAngle, {UInt16(ATTR_CHAR_ANGLE, 45)}, Angle, 45},
        {"angle sint16", gs_SetCharAngle, {SInt16(ATTR_CHAR_ANGLE, -30)}, Angle, -30},
        {"angle real 360", gs_SetCharAngle, {Real32(ATTR_CHAR_ANGLE, 360.0f)}, Angle, 360},
        {"angle real -360", gs_SetCharAngle, {Real32(ATTR_CHAR_ANGLE, -360.0f)}, Angle, -360},
        {"the first entry holds", gs_SetCharAngle,
         {UInt16(ATTR_CHAR_ANGLE, 10), UInt16(ATTR_CHAR_ANGLE, 20)}, Angle, 10},
        {"scale ubyte xy", gs_SetCharScale, {UByteXY(ATTR_CHAR_SCALE, 2, 3)}, ScaleY, 3},
        {"scale uint16 xy", gs_SetCharScale, {UInt16XY(ATTR_CHAR_SCALE, 40000, 1)}, ScaleX, 40000},
        {"scale real xy", gs_SetCharScale, {Real32XY(ATTR_CHAR_SCALE, 0.5f, 2.5f)}, ScaleX, 0.5},
        {"shear sint16 xy", gs_SetCharShear, {SInt16XY(ATTR_CHAR_SHEAR, -2, 1)}, ShearX, -2},
        {"shear uint16 xy unsigned", gs_SetCharShear, {UInt16XY(ATTR_CHAR_SHEAR, 1, 65535)}, ShearY, 65535},
        {"bold", gs_SetCharBoldValue, {Real32(ATTR_CHAR_BOLD_VALUE, 0.25f)},
         [] { return double(graphicsState.charBoldValue); }, 0.25},
        {"sub mode", gs_SetCharSubMode, {UByteArray(ATTR_CHAR_SUB_MODE_ARRAY, {1})},
         [] { return double(graphicsState.charSubMode); }, 1},
        {"writing mode", gs_SetCharAttributes, {UByte(ATTR_WRITING_MODE, 1)},
         [] { return double(graphicsState.writingMode); }, 1},
        {"fill mode", gs_SetFillMode, {UByte(ATTR_FILL_MODE, 1)}, [] { return double(graphicsState.fillMode); }, 1},
        {"clip mode", gs_SetClipMode, {UByte(ATTR_CLIP_MODE, 1)}, [] { return double(graphicsState.clipMode); }, 1},
        {"pen width ubyte", gs_SetPenWidth, {UByte(ATTR_PEN_WIDTH, 200)},
         [] { return double(graphicsState.penWidth); }, 200},
        {"pen width uint16", gs_SetPenWidth, {UInt16(ATTR_PEN_WIDTH, 65535)},
         [] { return double(graphicsState.penWidth); }, 65535},
        {"line cap", gs_SetLineCap, {UByte(ATTR_LINE_CAP_STYLE, 3)}, [] { return double(graphicsState.lineCap); }, 3},
        {"line join", gs_SetLineJoin, {UByte(ATTR_LINE_JOIN_STYLE, 2)},
         [] { return double(graphicsState.lineJoin); }, 2},
        {"miter 0 stores 10", gs_SetMiterLimit, {UByte(ATTR_MITER_LENGTH, 0)},
         [] { return double(graphicsState.miterLimit); }, 10},
        {"miter uint16 300", gs_SetMiterLimit, {UInt16(ATTR_MITER_LENGTH, 300)},
         [] { return double(graphicsState.miterLimit); }, 300},
        {"rop3", gs_SetROP, {UByte(ATTR_ROP3, 204)}, [] { return double(graphicsState.rop3); }, 204},
        {"source tx", gs_SetSourceTxMode, {UByte(ATTR_TX_MODE, 1)},
         [] { return double(graphicsState.sourceTxMode); }, 1},
        {"paint tx", gs_SetPaintTxMode, {UByte(ATTR_TX_MODE, 1)},
         [] { return double(graphicsState.paintTxMode); }, 1},
    };
    for (const StoreCase &c : cases) {
        // The resets keep a value stored by an earlier row from satisfying a later one, for
        // example the three rows that read the character angle and expect different numbers.
        gs_ResetPageAttributes();
        gs_ResetLineStyle();
        gs_ResetRop();
        // A refused call stops the whole test here, since the field check after it would mean
        // nothing. A wrong stored value is only noted, and the remaining rows still run.
        ASSERT_EQ(Call(c.handler, c.attrs), 1) << c.what << ": error " << errorInfo.code;
        EXPECT_EQ(c.field(), c.expected) << c.what;
    }
}

// A call that must be refused, with the error it should record. The kind is listed separately
// because the code does not determine it: a wrong data type is reported under SUBSYS_KERNEL for
// the angle but under SUBSYS_TEXT for the scale.
struct ErrorCase {
    const char *what;
    int (*handler)(void);
    std::vector<Attr> attrs;
    uint16_t code;
    uint8_t kind;
};

TEST_F(Setters, RefuseWithTheirErrors) {
    // The rows separate several kinds of refusal: nothing given, a foreign attribute, a wrong data
    // type, a wrong array length and a value out of range. A foreign attribute is refused even
    // when the right one stands before it. Values sit just past the limit where there is one, such
    // as 360.5 for the angle or 4 for the line cap.
    const std::vector<ErrorCase> cases = {
        {"angle 360.5", gs_SetCharAngle, {Real32(ATTR_CHAR_ANGLE, 360.5f)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_TEXT},
        {"angle -361", gs_SetCharAngle, {SInt16(ATTR_CHAR_ANGLE, -361)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_TEXT},
        {"angle NaN", gs_SetCharAngle, {Real32(ATTR_CHAR_ANGLE, NaN)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_TEXT},
        {"angle ubyte", gs_SetCharAngle, {UByte(ATTR_CHAR_ANGLE, 5)}, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL},
        {"angle none", gs_SetCharAngle, {}, ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL},
        {"angle with another attribute", gs_SetCharAngle,
         {UInt16(ATTR_CHAR_ANGLE, 5), UInt16(ATTR_CHAR_SCALE, 5)}, ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL},
        {"angle id without value", gs_SetCharAngle, {NoValue(ATTR_CHAR_ANGLE)},
         ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL},
        {"scale sint16 xy", gs_SetCharScale, {SInt16XY(ATTR_CHAR_SCALE, 1, 1)},
         ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_TEXT},
        {"scale infinite", gs_SetCharScale, {Real32XY(ATTR_CHAR_SCALE, 1, Inf)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_TEXT},
        {"shear NaN", gs_SetCharShear, {Real32XY(ATTR_CHAR_SHEAR, NaN, 0)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_TEXT},
        {"shear scalar", gs_SetCharShear, {Real32(ATTR_CHAR_SHEAR, 1)}, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_TEXT},
        {"bold uint16", gs_SetCharBoldValue, {UInt16(ATTR_CHAR_BOLD_VALUE, 1)},
         ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_TEXT},
        {"bold -inf", gs_SetCharBoldValue, {Real32(ATTR_CHAR_BOLD_VALUE, -Inf)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_TEXT},
        {"sub mode empty", gs_SetCharSubMode, {UByteArray(ATTR_CHAR_SUB_MODE_ARRAY, {})}, ERR_ILLEGAL_ARRAY_SIZE, SUBSYS_TEXT},
        {"sub mode two", gs_SetCharSubMode, {UByteArray(ATTR_CHAR_SUB_MODE_ARRAY, {1, 0})},
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_TEXT},
        {"sub mode scalar", gs_SetCharSubMode, {UByte(ATTR_CHAR_SUB_MODE_ARRAY, 1)},
         ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_TEXT},
        {"writing mode 2", gs_SetCharAttributes, {UByte(ATTR_WRITING_MODE, 2)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_TEXT},
        {"writing mode uint16", gs_SetCharAttributes, {UInt16(ATTR_WRITING_MODE, 0)},
         ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL},
        {"fill mode 2", gs_SetFillMode, {UByte(ATTR_FILL_MODE, 2)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE},
        {"clip mode 2", gs_SetClipMode, {UByte(ATTR_CLIP_MODE, 2)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE},
        {"clip mode real", gs_SetClipMode, {Real32(ATTR_CLIP_MODE, 0)}, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL},
        {"pen width real", gs_SetPenWidth, {Real32(ATTR_PEN_WIDTH, 2)}, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL},
        {"pen width none", gs_SetPenWidth, {}, ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL},
        {"comment real", gs_Comment, {Real32(ATTR_COMMENT_DATA, 1)}, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL},
        {"comment other", gs_Comment, {UByte(ATTR_FILL_MODE, 0)}, ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL},
        {"line cap 4", gs_SetLineCap, {UByte(ATTR_LINE_CAP_STYLE, 4)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE},
        {"line join uint16", gs_SetLineJoin, {UInt16(ATTR_LINE_JOIN_STYLE, 1)},
         ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL},
        {"miter real", gs_SetMiterLimit, {Real32(ATTR_MITER_LENGTH, 4)}, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_TEXT},
        {"rop uint16", gs_SetROP, {UInt16(ATTR_ROP3, 1)}, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL},
        {"rop none", gs_SetROP, {}, ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL},
        {"source tx 2", gs_SetSourceTxMode, {UByte(ATTR_TX_MODE, 2)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE},
        {"paint tx 2", gs_SetPaintTxMode, {UByte(ATTR_TX_MODE, 2)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE},
        {"paint tx other attribute", gs_SetPaintTxMode, {UByte(ATTR_ROP3, 0)}, ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL},
        {"push with attribute", gs_PushGS, {UByte(ATTR_ROP3, 0)}, ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL},
        {"pop with attribute", gs_PopGS, {UByte(ATTR_ROP3, 0)}, ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL},
    };
    for (const ErrorCase &c : cases) {
        gs_ResetPageAttributes();
        GraphicsState before;
        // The bytes are copied with memcpy rather than by assignment, so padding matches too and
        // the memcmp below compares like with like.
        std::memcpy(&before, &graphicsState, sizeof before);
        // These checks do not stop the loop, so one run reports each row that goes wrong.
        EXPECT_EQ(Call(c.handler, c.attrs), 0) << c.what;
        EXPECT_EQ(errorInfo.code, c.code) << c.what;
        EXPECT_EQ(errorInfo.kind, c.kind) << c.what;
        // Compares the whole structure, not just the field the operator sets, so a refused call
        // that altered something else, such as the transform order, is caught as well.
        EXPECT_EQ(std::memcmp(&before, &graphicsState, sizeof before), 0) << c.what << ": field unchanged";
    }
}

// Unlike the setters, the comment operator accepts an empty attribute list. Its data may be bytes
// or 16-bit integers, while the refusal table shows a real being turned down.
TEST_F(Setters, CommentTakesItsDataOrNothing) {
    EXPECT_EQ(Call(gs_Comment, {}), 1);
    EXPECT_EQ(Call(gs_Comment, {UByteArray(ATTR_COMMENT_DATA, {'h', 'i'})}), 1);
    EXPECT_EQ(Call(gs_Comment, {UInt16Array(ATTR_COMMENT_DATA, {1, 2})}), 1);
}

// The order array lists the character transforms from the earliest to the latest setting, with 1
// for angle, 2 for scale and 3 for shear; unused places at the end hold 0. Setting a transform
// again moves it to the end instead of adding it twice.
TEST_F(Setters, TransformOrderFollowsTheLastSetting) {
    // Returns a copy of the four entries, so each check sees the order at that moment.
    const auto order = [] {
        const uint8_t *o = graphicsState.charTransformOrder;
        return std::vector<int>{o[0], o[1], o[2], o[3]};
    };
    Call(gs_SetCharScale, {UByteXY(ATTR_CHAR_SCALE, 1, 1)});
    Call(gs_SetCharAngle, {UInt16(ATTR_CHAR_ANGLE, 1)});
    Call(gs_SetCharScale, {UByteXY(ATTR_CHAR_SCALE, 1, 1)});
    // The steps are {2}, then {2, 1}, and then the second scale setting moves 2 behind 1, leaving
    // {1, 2}.
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 0, 0}));
    Call(gs_SetCharShear, {UByteXY(ATTR_CHAR_SHEAR, 1, 1)});
    Call(gs_SetCharAngle, {UInt16(ATTR_CHAR_ANGLE, 1)});
    // Shear extends the list to {1, 2, 3}; the new angle setting takes 1 out of the front, closes
    // the gap and appends it.
    EXPECT_EQ(order(), (std::vector<int>{2, 3, 1, 0}));
    Call(gs_SetCharAngle, {UInt16(ATTR_CHAR_ANGLE, 2)});
    EXPECT_EQ(order(), (std::vector<int>{2, 3, 1, 0})) << "already last";
    // 400 is beyond the limit of 360, so the call fails. The order must be changed only after the
    // value has been accepted.
    Call(gs_SetCharAngle, {Real32(ATTR_CHAR_ANGLE, 400)});
    EXPECT_EQ(order(), (std::vector<int>{2, 3, 1, 0})) << "a refused setting leaves the order";
    // A page reset empties the list, so transforms from an earlier page do not affect the order on
    // the next.
    gs_ResetPageAttributes();
    EXPECT_EQ(order(), (std::vector<int>{0, 0, 0, 0}));
}

}  // namespace
