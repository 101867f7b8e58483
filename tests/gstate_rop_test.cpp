// The transparency table, the effective ROP and the text ROP.
#include <gtest/gtest.h>

#include "support/gs_fixture.h"
#include "gsint.h"

using namespace gstest;

namespace {

using Rop = GsPage;

// Reads one entry of a ROP3 code taken as a truth table with index 4p + 2s + d. For 0xCC with p =
// 0, s = 1, d = 0 that is bit 2, which is 1: the code copies the source.
int Bit(int code, int p, int s, int d) { return (code >> (4 * p + 2 * s + d)) & 1; }

// The rule, evaluated input by input.
int RuleCode(int r, int v) {
    // The three mode bits form the low part of a table index: 4 for a null brush, 2 for
    // transparent paint and 1 for a transparent source.
    const bool nullBrush = v & 4, paintTx = v & 2, sourceTx = v & 1;
    // Tell whether the code depends on the pattern or the source at all. A mode has no effect on a
    // code that ignores its input, so 0xCC stays 0xCC under a null brush.
    bool onP = false, onS = false;
    for (int x = 0; x < 2; x++)
        for (int y = 0; y < 2; y++) {
            onP = onP || Bit(r, 0, x, y) != Bit(r, 1, x, y);
            onS = onS || Bit(r, x, 0, y) != Bit(r, x, 1, y);
        }
    int out = 0;
    for (int p = 0; p < 2; p++)
        for (int s = 0; s < 2; s++)
            for (int d = 0; d < 2; d++) {
                int result = Bit(r, p, s, d);
                // Each branch keeps the destination, so their order does not affect the result.
                // For 0xF0 with transparent paint only the entries with p = 1 and s = 0 change,
                // which gives 0xE0.
                if (nullBrush && onP) result = d;
                else if (sourceTx && onS && s == 1) result = d;
                else if (paintTx && onP && p == 1 && s == 0) result = d;
                out |= result << (4 * p + 2 * s + d);
            }
    return out;
}

TEST(RopTable, EqualsTheRuleButForSixEntries) {
    std::vector<int> differing;
    // 256 codes times 8 modes, with index code * 8 + mode.
    for (int i = 0; i < 2048; i++)
        if (ropTxTable[i] != RuleCode(i / 8, i % 8)) differing.push_back(i);
    // In these entries the table has 0xA8 where the rule gives 0xAA. The comparison is exact, so
    // one difference more or one fewer fails the test.
    const std::vector<int> exceptions = {0xA0 * 8 + 4, 0xA0 * 8 + 5, 0xA0 * 8 + 6, 0xA0 * 8 + 7,
                                         0xF0 * 8 + 6, 0xF0 * 8 + 7};
    EXPECT_EQ(differing, exceptions);
    for (int i : exceptions) EXPECT_EQ(ropTxTable[i], 0xA8) << i;
    EXPECT_EQ(RuleCode(0xA0, 4), 0xAA);
}

TEST(RopTable, BitReverse) {
    EXPECT_EQ(bitReverseTable[0x01], 0x80);
    EXPECT_EQ(bitReverseTable[0x03], 0xC0);
    EXPECT_EQ(bitReverseTable[0xF0], 0x0F);
    EXPECT_EQ(bitReverseTable[0x55], 0xAA);
    for (int i = 0; i < 256; i++) EXPECT_EQ(bitReverseTable[bitReverseTable[i]], i);
}

int Set(int (*handler)(void), uint16_t id, uint8_t v) { return Call(handler, {UByte(id, v)}); }

TEST_F(Rop, EffectiveRop) {
    EXPECT_EQ(graphicsState.effectiveRop, 0xC0) << "fresh page";
    // Spoils the stored value, since a fresh page already has 0xC0 and the next check would pass
    // even if gs_SetROP computed nothing.
    graphicsState.effectiveRop = 0;
    ASSERT_EQ(Set(gs_SetROP, ATTR_ROP3, 252), 1);
    // The ink form is the code with its bits reversed and then inverted: 252 is 0xFC, reversed
    // 0x3F, inverted 0xC0. In the same way 0x88 becomes 0xEE further down.
    EXPECT_EQ(graphicsState.effectiveRop, 0xC0);
    ASSERT_EQ(Set(gs_SetROP, ATTR_ROP3, 204), 1);
    EXPECT_EQ(graphicsState.effectiveRop, 0xCC) << "source copy, ink form";
    ASSERT_EQ(Set(gs_SetSourceTxMode, ATTR_TX_MODE, 1), 1);
    EXPECT_EQ(ropTxTable[204 * 8 + 1], 0x88);
    EXPECT_EQ(graphicsState.effectiveRop, 0xEE);
    ASSERT_EQ(Set(gs_SetSourceTxMode, ATTR_TX_MODE, 0), 1);

    ASSERT_EQ(Call(gs_SetBrushSource, {UByte(ATTR_NULL_BRUSH, 0)}), 1);
    EXPECT_EQ(graphicsState.effectiveRop, 0xCC) << "204 still copies the source";
    ASSERT_EQ(Set(gs_SetROP, ATTR_ROP3, 0xF0), 1);
    EXPECT_EQ(graphicsState.effectiveRop, 0xAA) << "the paint leaves the destination";
    ASSERT_EQ(Set(gs_SetROP, ATTR_ROP3, 252), 1);
    EXPECT_EQ(graphicsState.effectiveRop, 0xAA);
    ASSERT_EQ(Call(gs_SetBrushSource, {UByteArray(ATTR_RGB_COLOR, {1, 2, 3})}), 1);
    EXPECT_EQ(graphicsState.effectiveRop, 0xC0) << "a gray brush again";

    ASSERT_EQ(Set(gs_SetPaintTxMode, ATTR_TX_MODE, 1), 1);
    ASSERT_EQ(Set(gs_SetROP, ATTR_ROP3, 0xF0), 1);
    EXPECT_EQ(graphicsState.effectiveRop, gs_InkRop(0xE0)) << "pattern transparent where the source is 0";
    ASSERT_EQ(Call(gs_SetPenSource, {UByte(ATTR_NULL_PEN, 0)}), 1);
    EXPECT_EQ(graphicsState.effectiveRop, gs_InkRop(0xE0)) << "the pen does not enter";
}

TEST_F(Rop, PopRestoresWithoutRecomputing) {
    ASSERT_EQ(Set(gs_SetROP, ATTR_ROP3, 204), 1);
    ASSERT_EQ(Call(gs_PushGS, {}), 1);
    ASSERT_EQ(Set(gs_SetROP, ATTR_ROP3, 0), 1);
    // With ROP 0 the effective value is 0xFF, so the 0xCC expected after the pop shows that it was
    // saved along with rop3.
    ASSERT_EQ(Call(gs_SetBrushSource, {UByte(ATTR_NULL_BRUSH, 0)}), 1);
    ASSERT_EQ(Call(gs_PopGS, {}), 1);
    EXPECT_EQ(graphicsState.rop3, 204);
    EXPECT_EQ(graphicsState.effectiveRop, 0xCC);
    EXPECT_EQ(colorState.brushSourceKind, SRC_GRAY);
}

TEST_F(Rop, TextRop) {
    ASSERT_EQ(Set(gs_SetROP, ATTR_ROP3, 0), 1);
    EXPECT_EQ(graphicsState.effectiveRop, 0xFF) << "blackness";
    EXPECT_EQ(gs_GetTextRop(), 0xEE) << "a transparent source copy instead";
    EXPECT_EQ(graphicsState.effectiveRop, 0xFF) << "not stored";
    ASSERT_EQ(Set(gs_SetPaintTxMode, ATTR_TX_MODE, 1), 1);
    ASSERT_EQ(Call(gs_SetBrushSource, {UByte(ATTR_NULL_BRUSH, 0)}), 1);
    EXPECT_EQ(gs_GetTextRop(), 0xEE) << "whatever the paint mode and brush";
    ASSERT_EQ(Set(gs_SetROP, ATTR_ROP3, 255), 1);
    // Transparent paint and the null brush are still set, yet the index adds only 1, the
    // transparent source. With all three mode bits the rule would give 0xAA instead of 0xBB.
    EXPECT_EQ(gs_GetTextRop(), gs_InkRop(ropTxTable[0xF3 * 8 + 1]));
    EXPECT_EQ(ropTxTable[0xF3 * 8 + 1], 0xBB);

    ASSERT_EQ(Set(gs_SetPaintTxMode, ATTR_TX_MODE, 0), 1);
    ASSERT_EQ(Call(gs_SetBrushSource, {UByteArray(ATTR_RGB_COLOR, {0, 0, 0})}), 1);
    ASSERT_EQ(Set(gs_SetROP, ATTR_ROP3, 252), 1);
    EXPECT_EQ(gs_GetTextRop(), gs_InkRop(0xB8)) << "paint where the glyph is, else D";
    ASSERT_EQ(Call(gs_SetBrushSource, {UByte(ATTR_NULL_BRUSH, 0)}), 1);
    EXPECT_EQ(gs_GetTextRop(), gs_InkRop(0xAA));
}

}  // namespace
