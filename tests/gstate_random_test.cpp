// Random attribute lists, embedded data and memory refusals against every
// graphics-state operator: each call succeeds or records an error, and a
// page ended after any of them (as the job's end after an error ends it)
// gives every block back.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

#include "support/gs_fixture.h"
#include "control.h"
#include "kernint.h"

using namespace gstest;

namespace {

using RandomOps = GsPage;

// An operator and the attributes worth giving it. Empty ids mark an operator that takes none, and
// the main loop then passes an attribute only now and then. Recipes default to empty, so rows for
// simple operators can leave them out.
struct Op {
    int (*handler)(void);
    std::vector<uint16_t> ids;
    std::vector<std::vector<uint16_t>> recipes = {};  // sets that go together
};

const std::vector<Op> &Ops() {
    // Push and pop are listed twice because rows are picked with equal chance, which doubles the
    // share of saved levels among the calls. Adding or moving a row changes which operator each
    // draw picks, and so the whole course of the run.
    static const std::vector<Op> ops = {
        {gs_PushGS, {}}, {gs_PopGS, {}}, {gs_PushGS, {}}, {gs_PopGS, {}},
        {gs_SetCharAngle, {ATTR_CHAR_ANGLE}}, {gs_SetCharScale, {ATTR_CHAR_SCALE}},
        {gs_SetCharShear, {ATTR_CHAR_SHEAR}}, {gs_SetCharBoldValue, {ATTR_CHAR_BOLD_VALUE}},
        {gs_SetCharSubMode, {ATTR_CHAR_SUB_MODE_ARRAY}}, {gs_SetCharAttributes, {ATTR_WRITING_MODE}},
        {gs_SetFillMode, {ATTR_FILL_MODE}}, {gs_SetClipMode, {ATTR_CLIP_MODE}},
        {gs_SetPenWidth, {ATTR_PEN_WIDTH}}, {gs_Comment, {ATTR_COMMENT_DATA}},
        {gs_SetLineCap, {ATTR_LINE_CAP_STYLE}}, {gs_SetLineJoin, {ATTR_LINE_JOIN_STYLE}},
        {gs_SetMiterLimit, {ATTR_MITER_LENGTH}},
        {gs_SetLineDash, {ATTR_DASH_OFFSET, ATTR_LINE_DASH_STYLE, ATTR_SOLID_LINE},
         {{ATTR_LINE_DASH_STYLE, ATTR_DASH_OFFSET}, {ATTR_SOLID_LINE}}},
        {gs_SetROP, {ATTR_ROP3}}, {gs_SetSourceTxMode, {ATTR_TX_MODE}}, {gs_SetPaintTxMode, {ATTR_TX_MODE}},
        {gs_SetColorSpace, {ATTR_PALETTE_DEPTH, ATTR_COLOR_SPACE, ATTR_PALETTE_DATA,
                            ATTR_COLORIMETRIC_COLOR_SPACE, ATTR_XY_CHROMATICITIES, ATTR_WHITE_REFERENCE_POINT,
                            ATTR_CRGB_MIN_MAX, ATTR_GAMMA_GAIN},
         {{ATTR_COLOR_SPACE}, {ATTR_COLOR_SPACE, ATTR_PALETTE_DEPTH, ATTR_PALETTE_DATA},
          {ATTR_COLORIMETRIC_COLOR_SPACE, ATTR_XY_CHROMATICITIES, ATTR_WHITE_REFERENCE_POINT, ATTR_CRGB_MIN_MAX,
           ATTR_GAMMA_GAIN, ATTR_PALETTE_DEPTH, ATTR_PALETTE_DATA}}},
        {gs_SetHalftoneMethod, {ATTR_DEVICE_MATRIX, ATTR_DITHER_MATRIX_DATA_TYPE, ATTR_DITHER_ORIGIN,
                                ATTR_DITHER_MATRIX_SIZE, ATTR_DITHER_MATRIX_DEPTH},
         {{ATTR_DEVICE_MATRIX, ATTR_DITHER_ORIGIN},
          {ATTR_DITHER_MATRIX_DATA_TYPE, ATTR_DITHER_MATRIX_SIZE, ATTR_DITHER_MATRIX_DEPTH, ATTR_DITHER_ORIGIN},
          {ATTR_DITHER_MATRIX_DATA_TYPE, ATTR_DITHER_MATRIX_SIZE, ATTR_DITHER_MATRIX_DEPTH}}},
        {gs_SetPenSource, {ATTR_NULL_PEN, ATTR_PATTERN_SELECT_ID, ATTR_GRAY_LEVEL, ATTR_RGB_COLOR,
                           ATTR_PATTERN_ORIGIN, ATTR_NEW_DESTINATION_SIZE, ATTR_PRIMARY_ARRAY, ATTR_PRIMARY_DEPTH},
         {{ATTR_GRAY_LEVEL}, {ATTR_RGB_COLOR}, {ATTR_NULL_PEN}, {ATTR_PRIMARY_ARRAY, ATTR_PRIMARY_DEPTH},
          {ATTR_PATTERN_SELECT_ID, ATTR_PATTERN_ORIGIN}}},
        {gs_SetBrushSource, {ATTR_NULL_BRUSH, ATTR_PATTERN_SELECT_ID, ATTR_GRAY_LEVEL, ATTR_RGB_COLOR,
                             ATTR_PATTERN_ORIGIN, ATTR_NEW_DESTINATION_SIZE, ATTR_PRIMARY_ARRAY, ATTR_PRIMARY_DEPTH},
         {{ATTR_GRAY_LEVEL}, {ATTR_RGB_COLOR}, {ATTR_NULL_BRUSH}, {ATTR_PRIMARY_ARRAY, ATTR_PRIMARY_DEPTH}}},
        {job_SetPageDefaultCTM, {}}, {job_SetPageOrigin, {ATTR_PAGE_ORIGIN}},
        {job_SetPageRotation, {ATTR_PAGE_ANGLE}},
        {job_SetPageScale, {ATTR_PAGE_SCALE, ATTR_MEASURE, ATTR_UNITS_PER_MEASURE},
         {{ATTR_PAGE_SCALE}, {ATTR_MEASURE, ATTR_UNITS_PER_MEASURE}}},
    };
    return ops;
}

// Draws all the test's random choices from one generator, so a fixed seed gives a run that can be
// repeated and a failing round that can be reached again. One extra draw anywhere shifts
// everything drawn after it.
class Dice {
public:
    explicit Dice(uint32_t seed) : rng_(seed) {}
    // Gives 0..n-1. For n = 0 it returns 0 without drawing, which avoids a remainder by zero and
    // lets callers pass an empty range.
    uint32_t Below(uint32_t n) { return n ? static_cast<uint32_t>(rng_() % n) : 0; }
    bool OneIn(uint32_t n) { return Below(n) == 0; }
    // Cases 3 and 4 give 65533..65535 and 32767..32769, the ends of the unsigned and signed 16-bit
    // ranges. The default gives any 32-bit value, which RandomAttr cuts to the element's size when
    // it writes the bytes.
    uint32_t Small() {  // mostly small numbers, sometimes edges
        switch (Below(6)) {
        case 0: return Below(3);
        case 1: return Below(16);
        case 2: return Below(300);
        case 3: return 0xFFFFu - Below(3);
        case 4: return 0x7FFFu + Below(3);
        default: return static_cast<uint32_t>(rng_());
        }
    }
    float Real() {
        static const float specials[] = {0.0f, 1.0f, -1.0f, 0.5f, 360.0f, 360.5f, -361.0f, 32767.0f, 32768.0f,
                                         1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                                         std::numeric_limits<float>::quiet_NaN()};
        // Half of the draws take a special value: infinity, NaN, or numbers on both sides of a
        // full turn and of the signed 16-bit limit. The others spread over about -32768..32768
        // with a fraction, from a signed 32-bit number divided by 65536.
        if (OneIn(2)) return specials[Below(sizeof specials / sizeof specials[0])];
        return static_cast<float>(static_cast<int32_t>(rng_())) / 65536.0f;
    }
    std::vector<uint8_t> Bytes(size_t n) {
        std::vector<uint8_t> v(n);
        for (uint8_t &b : v) b = static_cast<uint8_t>(rng_());
        return v;
    }

private:
    std::mt19937 rng_;
};

// A tag each attribute takes, and a value that is mostly in range.
struct Form {
    uint16_t id;
    uint8_t tag;
    uint32_t max;  // values 0..max (reals 0..1 when max is 1)
    // Counts elements, not bytes, so an XY pair has 2. Zero means that WellFormedAttr draws the
    // length itself.
    uint16_t count;
};
// Holds a row for each attribute named in Ops(). An id without a row still works in RandomAttr but
// gets random tags only, so an attribute new to Ops() needs a row here if its operator is to
// succeed often.
const Form FORMS[] = {
    {ATTR_CHAR_ANGLE, DT_SINT16, 360, 1}, {ATTR_CHAR_SCALE, DT_REAL32_XY, 4, 2},
    {ATTR_CHAR_SHEAR, DT_SINT16_XY, 3, 2}, {ATTR_CHAR_BOLD_VALUE, DT_REAL32, 1, 1},
    {ATTR_CHAR_SUB_MODE_ARRAY, DT_UBYTE_ARRAY, 1, 1}, {ATTR_WRITING_MODE, DT_UBYTE, 1, 1},
    {ATTR_FILL_MODE, DT_UBYTE, 1, 1}, {ATTR_CLIP_MODE, DT_UBYTE, 1, 1}, {ATTR_PEN_WIDTH, DT_UINT16, 50, 1},
    {ATTR_COMMENT_DATA, DT_UBYTE_ARRAY, 255, 5}, {ATTR_LINE_CAP_STYLE, DT_UBYTE, 3, 1},
    {ATTR_LINE_JOIN_STYLE, DT_UBYTE, 3, 1}, {ATTR_MITER_LENGTH, DT_UBYTE, 20, 1},
    {ATTR_DASH_OFFSET, DT_UINT16, 10, 1}, {ATTR_LINE_DASH_STYLE, DT_UINT16_ARRAY, 20, 0},
    {ATTR_SOLID_LINE, DT_UBYTE, 0, 1}, {ATTR_ROP3, DT_UBYTE, 255, 1}, {ATTR_TX_MODE, DT_UBYTE, 1, 1},
    {ATTR_PALETTE_DEPTH, DT_UBYTE, 2, 1}, {ATTR_COLOR_SPACE, DT_UBYTE, 6, 1},
    {ATTR_PALETTE_DATA, DT_UBYTE_ARRAY, 255, 0}, {ATTR_COLORIMETRIC_COLOR_SPACE, DT_UBYTE, 6, 1},
    {ATTR_XY_CHROMATICITIES, DT_REAL32_ARRAY, 1, 6}, {ATTR_WHITE_REFERENCE_POINT, DT_REAL32_ARRAY, 1, 2},
    {ATTR_CRGB_MIN_MAX, DT_REAL32_ARRAY, 1, 6}, {ATTR_GAMMA_GAIN, DT_REAL32_ARRAY, 1, 6},
    {ATTR_DEVICE_MATRIX, DT_UBYTE, 0, 1}, {ATTR_DITHER_MATRIX_DATA_TYPE, DT_UBYTE, 0, 1},
    {ATTR_DITHER_ORIGIN, DT_SINT16_XY, 40, 2}, {ATTR_DITHER_MATRIX_SIZE, DT_UINT16_XY, 40, 2},
    {ATTR_DITHER_MATRIX_DEPTH, DT_UBYTE, 2, 1}, {ATTR_NULL_PEN, DT_UBYTE, 0, 1}, {ATTR_NULL_BRUSH, DT_UBYTE, 0, 1},
    {ATTR_PATTERN_SELECT_ID, DT_SINT16, 5, 1}, {ATTR_GRAY_LEVEL, DT_UBYTE, 255, 1},
    {ATTR_RGB_COLOR, DT_UBYTE_ARRAY, 255, 3}, {ATTR_PATTERN_ORIGIN, DT_SINT16_XY, 9, 2},
    {ATTR_NEW_DESTINATION_SIZE, DT_UINT16_XY, 9, 2}, {ATTR_PRIMARY_ARRAY, DT_REAL32_ARRAY, 1, 0},
    {ATTR_PRIMARY_DEPTH, DT_UBYTE, 2, 1}, {ATTR_PAGE_ORIGIN, DT_SINT16_XY, 500, 2},
    {ATTR_PAGE_ANGLE, DT_SINT16, 360, 1}, {ATTR_PAGE_SCALE, DT_REAL32_XY, 3, 2},
    {ATTR_MEASURE, DT_UBYTE, 2, 1}, {ATTR_UNITS_PER_MEASURE, DT_UINT16_XY, 1200, 2},
};

Attr WellFormedAttr(Dice &dice, const Form &f) {
    // A form with count 0 gets up to 799 palette bytes, or up to 3 elements for the other arrays.
    // An empty array is possible in both cases.
    uint16_t count = f.count ? f.count : static_cast<uint16_t>(dice.Below(f.id == ATTR_PALETTE_DATA ? 800 : 4));
    // Three times in four the palette is cut to whole three-byte entries, for example from 799 to
    // 798 bytes. Otherwise the drawn length stays, so that palettes ending inside an entry occur
    // too.
    if (f.id == ATTR_PALETTE_DATA && !dice.OneIn(4)) count = static_cast<uint16_t>(3 * (count / 3));
    Attr a{f.id, f.tag, count, {}};
    const int size = xl_TagElementSize(f.tag);
    for (uint16_t i = 0; i < count; i++) {
        uint32_t v;
        if (xl_TagType(f.tag) == ATTR_TYPE_REAL32) {
            // Steps of a thousandth from 0 to max: a draw of 500 with max 4 gives 2.0. The float's
            // bits are then copied into v, so reals and integers share the byte loop below.
            const float r = static_cast<float>(dice.Below(1001)) / 1000.0f * static_cast<float>(f.max);
            std::memcpy(&v, &r, 4);
        } else {
            v = dice.Below(f.max + 1);
            // Negates about half of the signed values. The two's complement form survives the cut
            // to two bytes: -5 is 0xFFFFFFFB, written as FB FF.
            if (xl_TagType(f.tag) == ATTR_TYPE_SINT16 && dice.OneIn(2)) v = static_cast<uint32_t>(-static_cast<int32_t>(v));
            // Keeps a well-formed matrix from having no rows or columns.
            if (f.id == ATTR_DITHER_MATRIX_SIZE && v == 0) v = 1;
        }
        // Writes the low byte first and only as many bytes as the element has: 300 in a 16-bit
        // element becomes 2C 01.
        for (int b = 0; b < size; b++) a.bytes.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
    return a;
}

Attr RandomAttr(Dice &dice, uint16_t id) {
    // Three times in four the attribute takes its usual form. The rest, and ids with no row in
    // FORMS, go on to a random tag, which is mostly the wrong type for the operator.
    if (!dice.OneIn(4))
        for (const Form &f : FORMS)
            if (f.id == id) return WellFormedAttr(dice, f);
    static const uint8_t tags[] = {DT_UBYTE, DT_UINT16, DT_SINT16, DT_REAL32, DT_UINT32,
                                   DT_UBYTE_XY, DT_UINT16_XY, DT_SINT16_XY, DT_REAL32_XY,
                                   DT_UBYTE_ARRAY, DT_UINT16_ARRAY, DT_SINT16_ARRAY, DT_REAL32_ARRAY, 0};
    // The tags are single bytes, so sizeof is also their number. The 0 at the end stands for an
    // attribute with no value and leaves through NoValue below.
    const uint8_t tag = tags[dice.Below(sizeof tags)];
    const int form = xl_TagForm(tag), type = xl_TagType(tag);
    uint16_t count = form == ATTR_FORM_XY ? 2 : 1;
    // Mostly 0 to 7 elements, and one time in four up to 999, so that both empty and long arrays
    // reach the operators.
    if (form == ATTR_FORM_ARRAY) count = static_cast<uint16_t>(dice.OneIn(4) ? dice.Below(1000) : dice.Below(8));
    if (tag == 0) return NoValue(id);
    Attr a{id, tag, count, {}};
    const int size = xl_TagElementSize(tag);
    for (uint16_t i = 0; i < count; i++) {
        uint32_t v;
        if (type == ATTR_TYPE_REAL32) {
            const float f = dice.Real();
            std::memcpy(&v, &f, 4);
        } else {
            v = dice.Small();
        }
        for (int b = 0; b < size; b++) a.bytes.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
    return a;
}

// The embedded data a SetHalftoneMethod may read: right, short, long or
// missing for the size asked.
std::vector<uint8_t> RandomData(GsPage &page, Dice &dice) {
    // Takes the size from attrList, so SetAttrs must have run for the present call. With no size
    // of the expected tag both stay 0, and with several the last one counts.
    uint32_t w = 0, h = 0;
    for (int i = 0; i < attrCount; i++)
        if (attrList[i].id == ATTR_DITHER_MATRIX_SIZE && attrList[i].tag == DT_UINT16_XY) {
            w = xl_AttrUInt(&attrList[i], 0);
            h = xl_AttrUInt(&attrList[i], 1);
        }
    // Rows are padded to a multiple of four bytes: a 5 by 3 matrix needs 8 * 3 = 24.
    uint64_t n = static_cast<uint64_t>((w + 3) & ~3u) * h;
    // One time in three the length is unrelated to the size, which gives the short and long data.
    if (dice.OneIn(3)) n = dice.Below(64);
    // A random size can ask for gigabytes. Above 200000 bytes the test sends a few bytes instead,
    // and the operator meets data far too short for its matrix.
    if (n > 200000) n = dice.Below(64);
    // Two bare bytes that have not gone through page.Block, in place of a data block.
    if (dice.OneIn(8)) return {0xC0, 0x01};
    return page.Block(dice.Bytes(static_cast<size_t>(n)), dice.OneIn(2));
}

TEST_F(RandomOps, EveryCallEndsCleanly) {
    Dice dice(20240601);
    // Taken before the first call. Each page end must bring the count back to exactly this number,
    // so a single block left behind fails the test in the round where the page ends.
    const int64_t base = mem_LiveBlocks();
    int failures = 0, calls = 0;
    for (int round = 0; round < 40000; round++) {
        const Op &op = Ops()[dice.Below(static_cast<uint32_t>(Ops().size()))];
        std::vector<Attr> attrs;
        // Operators without attributes get a stray one in about 1 of 20 calls. The others start
        // from 1 to 4 attributes, which the recipe and single-attribute cases below may override.
        uint32_t n = op.ids.empty() ? (dice.OneIn(20) ? 1 : 0) : 1 + dice.Below(4);
        if (!op.recipes.empty() && !dice.OneIn(4)) {
            // A recipe is used whole and in order, with nothing random added. Without these sets,
            // the operators that need several matching attributes would seldom get past their
            // first checks.
            n = 0;
            for (uint16_t id : op.recipes[dice.Below(static_cast<uint32_t>(op.recipes.size()))])
                attrs.push_back(RandomAttr(dice, id));
        } else if (!op.ids.empty() && op.ids.size() == 1 && !dice.OneIn(4)) {
            n = 1;
        }
        for (uint32_t i = 0; i < n; i++) {
            // About 1 draw in 20 takes any id from 0 to 255. Ids are drawn independently, so the
            // same attribute can appear twice in a list.
            const uint16_t id = op.ids.empty() || dice.OneIn(20) ? static_cast<uint16_t>(dice.Below(256))
                                                                  : op.ids[dice.Below(static_cast<uint32_t>(op.ids.size()))];
            attrs.push_back(RandomAttr(dice, id));
        }
        // Must come before RandomData, which reads the matrix size from the installed list.
        SetAttrs(attrs);
        if (op.handler == gs_SetHalftoneMethod) Feed(RandomData(*this, dice));
        dataSourceOpen = dice.OneIn(10) ? 0 : 1;
        halftoneRotation = static_cast<uint16_t>(dice.Below(4));
        pageOrientation = static_cast<uint8_t>(dice.Below(4));
        // Cleared just before the call, so a nonzero code after a refusal can only come from this
        // call.
        xl_ClearError();
        int result;
        if (dice.OneIn(25)) {
            // The argument runs from -1500 to 1499. The cut's life ends with this block, so the
            // page end below runs outside it.
            BudgetCut cut(static_cast<int32_t>(dice.Below(3000)) - 1500);
            result = op.handler();
        } else {
            result = op.handler();
        }
        attrCount = 0;
        calls++;
        if (!result) {
            failures++;
            ASSERT_NE(errorInfo.code, 0) << "a refusal records its error";
        }
        if (result && dice.OneIn(3)) {  // paint selection meets an empty slot
            const int kind = static_cast<int>(dice.Below(3));
            DitherNode *node = *gs_NodeRef(kind);
            const uint8_t level = static_cast<uint8_t>(dice.Below(256));
            // Only a slot that has no pattern yet is built, and only if the matrix is the state's
            // own. The result is ignored: what counts is that the page end below gives back
            // whatever was built.
            if (node && !*gs_NotOwnedRef(kind) && node->slots[level].pattern == 0)
                gs_BuildHalftonePattern(level, &node->slots[level], kind);
        }
        // After a success the page usually goes on, so state and saved levels pile up over many
        // rounds. A refusal always ends it, which checks that a call that gave up halfway left
        // nothing unreachable.
        if (!result || dice.OneIn(200)) {
            EndPage();
            ASSERT_EQ(mem_LiveBlocks(), base) << "round " << round;
            // From here to the end of the block the state is set up again by hand, so the next
            // round does not start from what the ended page left.
            pageMemFailed = 0;
            PortraitCtm(1.0f);
            gs_ResetRop();
            gs_ResetPageAttributes();
        }
    }
    // If nearly all calls were refused, the block count would say little about what successful
    // calls hold. Of 40000 calls, more than 4000 must succeed.
    EXPECT_GT(calls - failures, calls / 10) << "enough calls got through";
}

}  // namespace
