// SetLineDash and the dash store: values, errors, and blocks taken and
// given back in the order the graphics-state stack makes them.
#include <gtest/gtest.h>

#include "support/gs_fixture.h"

using namespace gstest;

namespace {

using Dashes = GsPage;

// Sets a dash without an offset and passes on the handler's result, 1 for success and 0 for an
// error.
int Dash(std::vector<uint16_t> values) {
    return Call(gs_SetLineDash, {UInt16Array(ATTR_LINE_DASH_STYLE, values)});
}

std::vector<float> Values() { return std::vector<float>(dashState.values, dashState.values + dashState.count); }

TEST_F(Dashes, ValuesAndOffset) {
    ASSERT_EQ(Call(gs_SetLineDash, {UByteArray(ATTR_LINE_DASH_STYLE, {3, 2}), UByte(ATTR_DASH_OFFSET, 1)}), 1);
    EXPECT_EQ(dashState.count, 2);
    EXPECT_EQ(Values(), (std::vector<float>{3.0f, 2.0f}));
    EXPECT_EQ(dashState.offset, 1.0f);
    // Offset and style come in the opposite order to the call above; either order must work.
    ASSERT_EQ(Call(gs_SetLineDash, {SInt16(ATTR_DASH_OFFSET, -4), SInt16Array(ATTR_LINE_DASH_STYLE, {-1, 5})}), 1);
    EXPECT_EQ(Values(), (std::vector<float>{-1.0f, 5.0f})) << "sint16 values are signed";
    EXPECT_EQ(dashState.offset, -4.0f);
    // 65535 has the same bits as the sint16 -1, so a wrong sign would show. The offset left out
    // goes back to 0 and does not keep the earlier -4.
    ASSERT_EQ(Dash({65535}), 1);
    EXPECT_EQ(Values(), (std::vector<float>{65535.0f})) << "uint16 values are unsigned";
    EXPECT_EQ(dashState.offset, 0.0f);
    ASSERT_EQ(Call(gs_SetLineDash, {UByte(ATTR_SOLID_LINE, 0)}), 1);
    EXPECT_EQ(dashState.count, 0);
    EXPECT_EQ(dashState.values, nullptr);
}

TEST_F(Dashes, Errors) {
    struct Case {
        const char *what;
        std::vector<Attr> attrs;
        uint16_t code;
        uint8_t kind;
    };
    const std::vector<Case> cases = {
        {"257 elements", {UInt16Array(ATTR_LINE_DASH_STYLE, std::vector<uint16_t>(257, 1))},
         ERR_ILLEGAL_ARRAY_SIZE, SUBSYS_STATE},
        {"real array", {Real32Array(ATTR_LINE_DASH_STYLE, {1, 2})}, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_STATE},
        {"real offset", {Real32(ATTR_DASH_OFFSET, 1), UByteArray(ATTR_LINE_DASH_STYLE, {1})},
         ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_TEXT},
        {"solid uint16", {UInt16(ATTR_SOLID_LINE, 0)}, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL},
        {"solid 1", {UByte(ATTR_SOLID_LINE, 1)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE},
        {"solid and offset", {UByte(ATTR_SOLID_LINE, 0), UByte(ATTR_DASH_OFFSET, 1)},
         ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL},
        {"offset and solid", {UByte(ATTR_DASH_OFFSET, 1), UByte(ATTR_SOLID_LINE, 0)},
         ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL},
        {"solid and style", {UByteArray(ATTR_LINE_DASH_STYLE, {1}), UByte(ATTR_SOLID_LINE, 0)},
         ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL},
        {"offset alone", {UByte(ATTR_DASH_OFFSET, 1)}, ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL},
        {"nothing", {}, ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL},
        {"other attribute", {UByte(ATTR_LINE_CAP_STYLE, 1)}, ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL},
    };
    // Set once before the loop: a refused call must leave the dash alone, so the same two sevens
    // have to survive all the cases.
    ASSERT_EQ(Dash({7, 7}), 1);
    for (const Case &c : cases) {
        EXPECT_EQ(Call(gs_SetLineDash, c.attrs), 0) << c.what;
        EXPECT_EQ(errorInfo.code, c.code) << c.what;
        EXPECT_EQ(errorInfo.kind, c.kind) << c.what;
        EXPECT_EQ(Values(), (std::vector<float>{7.0f, 7.0f})) << c.what << ": the dash stays";
    }
}

TEST_F(Dashes, BlocksAreTakenAndGivenBackFromTheTop) {
    const int32_t empty = memBudget;
    ASSERT_EQ(Dash(std::vector<uint16_t>(256, 1)), 1);
    // The cost of a block is measured, not assumed; later checks count in whole blocks. memBudget
    // is what remains, so it falls as blocks are taken.
    const int32_t block = empty - memBudget;
    EXPECT_GT(block, 0);
    // At the same level the old values go first. Were the 256 kept while storing 250, a second
    // block would be needed and the budget would drop by two.
    ASSERT_EQ(Dash(std::vector<uint16_t>(250, 2)), 1);
    EXPECT_EQ(memBudget, empty - block) << "the full block was given back and taken again";

    ASSERT_EQ(Call(gs_PushGS, {}), 1);          // the level holds the 250 values
    // The saved level occupies 250 of the block's 256 places, and 250 + 10 = 260 needs a second
    // block.
    ASSERT_EQ(Dash(std::vector<uint16_t>(10, 3)), 1);
    EXPECT_EQ(memBudget, empty - 2 * block) << "10 values do not fit the 6 left";
    ASSERT_EQ(Call(gs_PopGS, {}), 1);
    EXPECT_EQ(memBudget, empty - block) << "the second block is freed";
    EXPECT_EQ(Values(), std::vector<float>(250, 2.0f));

    ASSERT_EQ(Call(gs_PushGS, {}), 1);
    // 250 + 6 = 256 fills the block exactly.
    ASSERT_EQ(Dash(std::vector<uint16_t>(6, 4)), 1);
    EXPECT_EQ(memBudget, empty - block) << "six values fit the first block";
    ASSERT_EQ(Call(gs_PopGS, {}), 1);
    ASSERT_EQ(Call(gs_PushGS, {}), 1);
    // 250 + 7 = 257 is one too many. The pop and push before it drop the six values, so the level
    // starts again behind the saved 250.
    ASSERT_EQ(Dash(std::vector<uint16_t>(7, 4)), 1);
    EXPECT_EQ(memBudget, empty - 2 * block) << "seven do not";
    ASSERT_EQ(Call(gs_PopGS, {}), 1);
    EXPECT_EQ(Values(), std::vector<float>(250, 2.0f)) << "the saved values were never overwritten";

    // Gives back the last block as well, which brings the budget to its starting value.
    gs_ResetLineStyle();
    EXPECT_EQ(memBudget, empty);
    EXPECT_EQ(dashState.count, 0);
    EXPECT_EQ(graphicsState.miterLimit, 10);
}

// A refusal for lack of memory differs from the attribute errors: the current level ends up solid,
// while the saved level keeps its dash.
TEST_F(Dashes, AFailedBlockLeavesASolidLine) {
    ASSERT_EQ(Dash({1, 2}), 1);
    ASSERT_EQ(Call(gs_PushGS, {}), 1);
    {
        BudgetCut cut(100);  // too little for a block
        // The saved level holds two values, leaving 254 places, so 255 values force a request for
        // a new block. With fewer, the cut budget would not be noticed.
        EXPECT_EQ(Dash(std::vector<uint16_t>(255, 1)), 0);
    }
    EXPECT_EQ(errorInfo.code, ERR_INSUFFICIENT_MEMORY);
    EXPECT_EQ(errorInfo.kind, SUBSYS_KERNEL);
    EXPECT_EQ(dashState.count, 0) << "no values that were never stored";
    // The pop comes after the braces have ended the cut. The saved values 1 and 2 lie in the first
    // block, which the failed request did not touch.
    ASSERT_EQ(Call(gs_PopGS, {}), 1);
    EXPECT_EQ(Values(), (std::vector<float>{1.0f, 2.0f}));
}

}  // namespace
