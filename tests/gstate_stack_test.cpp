// The stack of saved graphics-state levels: depth limits, and a level's
// records (state, colour, dash) and the pool's budget coming back whole.
#include <gtest/gtest.h>

#include <cstring>

#include "support/gs_fixture.h"
#include "control.h"
#include "gsint.h"

using namespace gstest;

namespace {

using Stack = GsPage;

// The records a level saves, copied byte for byte.
struct Snapshot {
    GraphicsState gs;
    ColorState cs;
    DashState dash;
    // The structs hold only pointers to the dash values and the palette, so their contents are
    // copied apart. Otherwise a block overwritten in place would go unnoticed.
    std::vector<float> dashValues;
    std::vector<uint8_t> palette;
    // The node's count at the time of the snapshot, or -1 if there was no node, which keeps that
    // case apart from a count of 0.
    int32_t nodeCount;
    int32_t memBudget;
};

// Copies with memcpy and not by assignment because ExpectSame uses memcmp: assignment need not
// carry over padding bytes, and a stray one would look like a difference.
Snapshot Take() {
    Snapshot s;
    std::memcpy(&s.gs, &graphicsState, sizeof s.gs);
    std::memcpy(&s.cs, &colorState, sizeof s.cs);
    std::memcpy(&s.dash, &dashState, sizeof s.dash);
    s.dashValues.assign(dashState.values, dashState.values + dashState.count);
    if (colorState.palette) s.palette.assign(colorState.palette, colorState.palette + colorState.paletteSize);
    s.nodeCount = colorState.ditherNode ? colorState.ditherNode->refCount : -1;
    s.memBudget = memBudget;
    return s;
}

// Comparing raw bytes covers the pointers as well, so a pop must bring back the very same blocks
// and not equal copies. The equal budget shows that memory taken since the snapshot has been
// returned.
void ExpectSame(const Snapshot &a, const Snapshot &b, const char *what) {
    EXPECT_EQ(std::memcmp(&a.gs, &b.gs, sizeof a.gs), 0) << what << ": GraphicsState";
    EXPECT_EQ(std::memcmp(&a.cs, &b.cs, sizeof a.cs), 0) << what << ": ColorState";
    EXPECT_EQ(std::memcmp(&a.dash, &b.dash, sizeof a.dash), 0) << what << ": DashState";
    EXPECT_EQ(a.dashValues, b.dashValues) << what;
    EXPECT_EQ(a.palette, b.palette) << what;
    EXPECT_EQ(a.nodeCount, b.nodeCount) << what;
    EXPECT_EQ(a.memBudget, b.memBudget) << what << ": pool budget";
}

// Bytes from 1 to 254, without 0 and 255: i = 7 gives 259 % 254 = 5 and so the byte 6.
std::vector<uint8_t> Ramp(uint32_t n) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(1 + (i * 37) % 254);
    return v;
}

// A page state with a palette, a downloaded matrix bound to pen and brush,
// a dash and non-default simple fields.
void Furnish(GsPage &page) {
    // The ASSERT macros return from this helper only, so after a failure here the calling test
    // still goes on.
    ASSERT_EQ(Call(gs_SetColorSpace, {UByte(ATTR_COLOR_SPACE, 2), UByte(ATTR_PALETTE_DEPTH, 2),
                                      UByteArray(ATTR_PALETTE_DATA, {255, 0, 0, 0, 255, 0})}), 1);
    // Downloaded before the sources are set, because pen and brush bind to the matrix in force at
    // that moment.
    ASSERT_EQ(page.Download(8, 8, Ramp(64)), 1);
    // The gray levels that follow are refused in space 2.
    ASSERT_EQ(Call(gs_SetColorSpace, {UByte(ATTR_COLOR_SPACE, 1)}), 1);
    ASSERT_EQ(Call(gs_SetPenSource, {UByte(ATTR_GRAY_LEVEL, 100)}), 1);
    ASSERT_EQ(Call(gs_SetBrushSource, {UByte(ATTR_GRAY_LEVEL, 50)}), 1);
    ASSERT_EQ(Call(gs_SetLineDash, {UByteArray(ATTR_LINE_DASH_STYLE, {3, 2}), UByte(ATTR_DASH_OFFSET, 1)}), 1);
    ASSERT_EQ(Call(gs_SetCharAngle, {UInt16(ATTR_CHAR_ANGLE, 30)}), 1);
    ASSERT_EQ(Call(gs_SetROP, {UByte(ATTR_ROP3, 0x88)}), 1);
}

// Changes every field a level saves.
void ChangeEverything(GsPage &page) {
    ASSERT_EQ(Call(gs_SetCharAngle, {SInt16(ATTR_CHAR_ANGLE, -90)}), 1);
    ASSERT_EQ(Call(gs_SetCharScale, {Real32XY(ATTR_CHAR_SCALE, 2, 3)}), 1);
    ASSERT_EQ(Call(gs_SetCharShear, {SInt16XY(ATTR_CHAR_SHEAR, 1, -1)}), 1);
    ASSERT_EQ(Call(gs_SetCharBoldValue, {Real32(ATTR_CHAR_BOLD_VALUE, 0.5f)}), 1);
    ASSERT_EQ(Call(gs_SetCharSubMode, {UByteArray(ATTR_CHAR_SUB_MODE_ARRAY, {1})}), 1);
    ASSERT_EQ(Call(gs_SetCharAttributes, {UByte(ATTR_WRITING_MODE, 1)}), 1);
    ASSERT_EQ(Call(gs_SetFillMode, {UByte(ATTR_FILL_MODE, 1)}), 1);
    ASSERT_EQ(Call(gs_SetClipMode, {UByte(ATTR_CLIP_MODE, 1)}), 1);
    ASSERT_EQ(Call(gs_SetPenWidth, {UInt16(ATTR_PEN_WIDTH, 9)}), 1);
    ASSERT_EQ(Call(gs_SetLineCap, {UByte(ATTR_LINE_CAP_STYLE, 2)}), 1);
    ASSERT_EQ(Call(gs_SetLineJoin, {UByte(ATTR_LINE_JOIN_STYLE, 3)}), 1);
    ASSERT_EQ(Call(gs_SetMiterLimit, {UByte(ATTR_MITER_LENGTH, 4)}), 1);
    ASSERT_EQ(Call(gs_SetLineDash, {SInt16Array(ATTR_LINE_DASH_STYLE, {5, -1, 7})}), 1);
    ASSERT_EQ(Call(gs_SetROP, {UByte(ATTR_ROP3, 204)}), 1);
    ASSERT_EQ(Call(gs_SetSourceTxMode, {UByte(ATTR_TX_MODE, 1)}), 1);
    ASSERT_EQ(Call(gs_SetPaintTxMode, {UByte(ATTR_TX_MODE, 1)}), 1);
    ASSERT_EQ(Call(job_SetPageRotation, {SInt16(ATTR_PAGE_ANGLE, 90)}), 1);
    ASSERT_EQ(Call(job_SetPageScale, {UByteXY(ATTR_PAGE_SCALE, 2, 2)}), 1);
    // 300 bytes make a palette of 100 entries, far larger than the two of Furnish, so a palette
    // that is not given back shows up in the pool budget.
    ASSERT_EQ(Call(gs_SetColorSpace, {UByte(ATTR_COLOR_SPACE, 2), UByte(ATTR_PALETTE_DEPTH, 2),
                                      UByteArray(ATTR_PALETTE_DATA, Ramp(300))}), 1);
    ASSERT_EQ(page.Download(5, 3, Ramp(15)), 1);
    // Needs the RGB space chosen above, so it must run before the last call goes back to space 1.
    ASSERT_EQ(Call(gs_SetPenSource, {UByteArray(ATTR_RGB_COLOR, {0, 255, 0})}), 1);
    ASSERT_EQ(Call(gs_SetBrushSource, {UByte(ATTR_NULL_BRUSH, 0)}), 1);
    // Comes after the pen is set, so the pen stays bound to the downloaded matrix while the page
    // itself moves to the device screen.
    ASSERT_EQ(Call(gs_SetHalftoneMethod, {UByte(ATTR_DEVICE_MATRIX, 0)}), 1);
    ASSERT_EQ(Call(gs_SetColorSpace, {UByte(ATTR_COLOR_SPACE, 1)}), 1);
}

TEST_F(Stack, ThirtyLevelsAndNoMore) {
    for (int i = 0; i < MAX_GS_DEPTH; i++) ASSERT_EQ(Call(gs_PushGS, {}), 1) << "push " << i + 1;
    // Compared with the plain number, so a change of MAX_GS_DEPTH shows up here.
    EXPECT_EQ(gsDepth, 30);
    EXPECT_EQ(Call(gs_PushGS, {}), 0);
    EXPECT_EQ(errorInfo.code, ERR_MAX_GS_LEVEL_EXCEEDED);
    EXPECT_EQ(errorInfo.kind, SUBSYS_GSMGR);
    // The refused push must not raise the depth, or a later pop would look for a level that was
    // never saved.
    EXPECT_EQ(gsDepth, 30);
}

TEST_F(Stack, PopAtDepthZeroChangesNothing) {
    Furnish(*this);
    const Snapshot before = Take();
    // A pop with nothing saved counts as success and records no level below zero. The snapshots on
    // both sides show that it touches neither the state nor the budget.
    EXPECT_EQ(Call(gs_PopGS, {}), 1);
    EXPECT_EQ(gsDepth, 0);
    ExpectSame(before, Take(), "pop at depth 0");
}

TEST_F(Stack, EverySavedValueComesBack) {
    Furnish(*this);
    const Snapshot before = Take();
    ASSERT_EQ(Call(gs_PushGS, {}), 1);
    ChangeEverything(*this);
    ASSERT_EQ(Call(gs_PopGS, {}), 1);
    ExpectSame(before, Take(), "one level");
}

TEST_F(Stack, NestedLevelsComeBackInTurn) {
    Furnish(*this);
    std::vector<Snapshot> levels;
    for (int i = 0; i < 5; i++) {
        levels.push_back(Take());
        ASSERT_EQ(Call(gs_PushGS, {}), 1);
        // Levels 0, 2 and 4 change everything, the others only the dash. Saved levels thus differ
        // from their neighbours in some places and share records with them in others.
        if (i % 2 == 0) ChangeEverything(*this);
        // The dashes have 100 to 104 elements, a different length on each level, so a pop that
        // brought back the wrong level's dash would be caught.
        ASSERT_EQ(Call(gs_SetLineDash, {UInt16Array(ATTR_LINE_DASH_STYLE, std::vector<uint16_t>(100 + i, 4))}), 1);
    }
    // Snapshot i was taken just before push i, so the pops must match the snapshots from last to
    // first.
    for (int i = 4; i >= 0; i--) {
        ASSERT_EQ(Call(gs_PopGS, {}), 1);
        ExpectSame(levels[i], Take(), "nested level");
    }
}

TEST_F(Stack, PopAllReturnsToTheFirstLevel) {
    Furnish(*this);
    const Snapshot before = Take();
    for (int i = 0; i < MAX_GS_DEPTH; i++) {
        ASSERT_EQ(Call(gs_PushGS, {}), 1);
        ChangeEverything(*this);
    }
    attrCount = 7;  // whatever the operator being run had
    gs_PopAllGS();
    // gs_PopAllGS can run in the middle of an operator, so it must leave that operator's attribute
    // count as it found it.
    EXPECT_EQ(attrCount, 7);
    EXPECT_EQ(gsDepth, 0);
    attrCount = 0;
    ExpectSame(before, Take(), "pop all");
}

// A dash a level saved is not held twice after the level is popped: the
// next change gives its values back.
TEST_F(Stack, DashIsGivenBackAfterAPoppedLevel) {
    const int32_t empty = memBudget;
    ASSERT_EQ(Call(gs_SetLineDash, {UByteArray(ATTR_LINE_DASH_STYLE, {4, 4})}), 1);
    // Shows that the dash takes pool memory at all. Without this the equal budget at the end would
    // prove nothing.
    ASSERT_LT(memBudget, empty);
    ASSERT_EQ(Call(gs_PushGS, {}), 1);
    ASSERT_EQ(Call(gs_PopGS, {}), 1);
    // The saved level counted as a second holder. If its share were still counted after the pop,
    // the next change would leave the block allocated.
    EXPECT_EQ(dashState.shareCount, 0);
    ASSERT_EQ(Call(gs_SetLineDash, {UByte(ATTR_SOLID_LINE, 0)}), 1);
    EXPECT_EQ(memBudget, empty) << "the store's block is freed";
}

// A new dither node replaces a shared one: the shared node loses the
// current state's hold, and is reused once nothing else holds it.
TEST_F(Stack, ReplacedDitherNodeLosesItsHolder) {
    ASSERT_EQ(Download(4, 4, Ramp(16)), 1);
    DitherNode *first = colorState.ditherNode;
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(Call(gs_PushGS, {}), 1);
    // The count leaves out the first holder: 1 means that the current state and the saved level
    // both hold the node, and 0 means a single holder.
    EXPECT_EQ(first->refCount, 1);
    ASSERT_EQ(Download(4, 4, Ramp(16)), 1);
    // The saved level still needs the old node's matrix, so the download may not write into it and
    // has to make a new node.
    EXPECT_NE(colorState.ditherNode, first);
    EXPECT_EQ(first->refCount, 0);
    ASSERT_EQ(Call(gs_PopGS, {}), 1);
    EXPECT_EQ(colorState.ditherNode, first);
    // Head and tail are the same node, so the list holds nothing else and the node made after the
    // push is gone.
    EXPECT_EQ(ditherNodeHead, first);
    EXPECT_EQ(ditherNodeTail, first) << "the level's node was freed";
    ASSERT_EQ(Download(4, 4, Ramp(16)), 1);
    EXPECT_EQ(colorState.ditherNode, first) << "an unshared node is reused";
}

TEST_F(Stack, BrushGrayOfTheSavedLevelIsBack) {
    ASSERT_EQ(Call(gs_SetColorSpace, {UByte(ATTR_COLOR_SPACE, 1)}), 1);
    ASSERT_EQ(Download(4, 4, Ramp(16)), 1);
    ASSERT_EQ(Call(gs_SetBrushSource, {UByte(ATTR_GRAY_LEVEL, 100)}), 1);
    DitherNode *node = colorState.ditherNode;
    // Two holders, the page's halftone and the brush, and so a count of 1.
    EXPECT_EQ(node->refCount, 1) << "the brush holds the node";
    // Taken after the brush has its matrix copy. The gray set after the push may take memory of
    // its own, and the pop has to return all of it.
    const int32_t budget = memBudget;
    ASSERT_EQ(Call(gs_PushGS, {}), 1);
    ASSERT_EQ(Call(gs_SetBrushSource, {UByte(ATTR_GRAY_LEVEL, 50)}), 1);
    EXPECT_EQ(colorState.brushGray, 50);
    ASSERT_EQ(Call(gs_PopGS, {}), 1);
    EXPECT_EQ(colorState.brushGray, 100);
    EXPECT_EQ(colorState.brushDitherNode, node);
    EXPECT_EQ(node->refCount, 1);
    EXPECT_EQ(memBudget, budget);
}

}  // namespace
