// Colour spaces, palettes on the palette stack and the gray rule.
#include <gtest/gtest.h>

#include <limits>

#include "support/gs_fixture.h"
#include "gsint.h"

using namespace gstest;

namespace {

using Colour = GsPage;

// Copies the bytes with their count, so a comparison checks the number of entries as well as their
// values. A null palette of size 0 gives an empty vector.
std::vector<uint8_t> Palette() {
    return std::vector<uint8_t>(colorState.palette, colorState.palette + colorState.paletteSize);
}

// Returns what the operator returns, 1 for success and 0 for failure. Depth 2 is the default
// because the Errors test shows depth 1 being refused.
int PaletteOf(uint8_t space, const std::vector<uint8_t> &data, uint8_t depth = 2) {
    return Call(gs_SetColorSpace, {UByte(ATTR_COLOR_SPACE, space), UByte(ATTR_PALETTE_DEPTH, depth),
                                   UByteArray(ATTR_PALETTE_DATA, data)});
}

// The order of the five attributes matters to the callers: they replace entry 1 (chromaticities)
// and entry 4 (gamma and gain) by index, and drop the last one with pop_back.
std::vector<Attr> Colorimetric(uint8_t v) {
    return {UByte(ATTR_COLORIMETRIC_COLOR_SPACE, v),
            Real32Array(ATTR_XY_CHROMATICITIES, {0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f}),
            Real32Array(ATTR_WHITE_REFERENCE_POINT, {0.3127f, 0.329f}),
            Real32Array(ATTR_CRGB_MIN_MAX, {0, 1, 0, 1, 0, 1}),
            Real32Array(ATTR_GAMMA_GAIN, {2.2f, 1, 2.2f, 1, 2.2f, 1})};
}

// The primaries give 76 + 150 + 28 = 254, yet white gives 255. The channel products must therefore
// be added before the result becomes a byte; converting them one by one would lose that last step.
TEST(RgbToGray, SinglePrecisionInTheOrderWritten) {
    EXPECT_EQ(gs_RgbToGray(255, 0, 0), 76);
    EXPECT_EQ(gs_RgbToGray(0, 255, 0), 150);
    EXPECT_EQ(gs_RgbToGray(0, 0, 255), 28);
    EXPECT_EQ(gs_RgbToGray(255, 255, 255), 255);
    EXPECT_EQ(gs_RgbToGray(0, 0, 0), 0);
    EXPECT_EQ(gs_RgbToGray(128, 128, 128), 128);
}

TEST_F(Colour, PlainSpaces) {
    EXPECT_EQ(colorState.colorSpace, 2) << "the default";
    ASSERT_EQ(Call(gs_SetColorSpace, {UByte(ATTR_COLOR_SPACE, 1)}), 1);
    EXPECT_EQ(colorState.colorSpace, 1);
    // A plain space has no palette, and plainColorSpace follows the space that was set.
    // Colorimetric spaces leave that flag at 0.
    EXPECT_EQ(colorState.palette, nullptr);
    EXPECT_EQ(colorState.plainColorSpace, 1);
}

TEST_F(Colour, PalettesBecomeGrayBytes) {
    // Three bytes make one entry, and the entry is stored as a single gray byte: red becomes 76
    // and green 150. The space turns into the indexed one, and the space of the source data is
    // kept in paletteBaseSpace.
    ASSERT_EQ(PaletteOf(2, {0xFF, 0, 0, 0, 0xFF, 0}), 1);
    EXPECT_EQ(colorState.colorSpace, COLOR_SPACE_INDEXED);
    EXPECT_EQ(colorState.paletteBaseSpace, 2);
    EXPECT_EQ(Palette(), (std::vector<uint8_t>{76, 150}));
    EXPECT_EQ(colorState.paletteValid, 1);

    ASSERT_EQ(PaletteOf(1, {0, 17, 255}), 1);
    EXPECT_EQ(Palette(), (std::vector<uint8_t>{0, 17, 255})) << "gray entries are the bytes";
    // Read as RGB, 255, 0, 0 would be 76, and 255 - 76 = 179. In the same way 0, 0, 0 goes from 0
    // to 255.
    ASSERT_EQ(PaletteOf(3, {255, 0, 0, 0, 0, 0}), 1);
    EXPECT_EQ(Palette(), (std::vector<uint8_t>{179, 255})) << "CMY entries are inverted";
    ASSERT_EQ(PaletteOf(6, {0, 0, 255}), 1);
    EXPECT_EQ(Palette(), (std::vector<uint8_t>{28}));

    // 900 bytes are 300 entries, more than the 256 that are kept. The call still succeeds, but
    // paletteValid drops to 0 to mark the cut.
    std::vector<uint8_t> big(900, 0xFF);
    ASSERT_EQ(PaletteOf(2, big), 1);
    EXPECT_EQ(colorState.paletteSize, 256);
    EXPECT_EQ(colorState.paletteValid, 0);

    // The empty array sets the plain space and makes paletteValid 1 again, but does not release
    // the old palette. A size of 256 can therefore stand beside a space that is not indexed, so
    // the size alone does not tell whether a palette is in use.
    ASSERT_EQ(PaletteOf(2, {}), 1);
    EXPECT_EQ(colorState.colorSpace, 2) << "an empty palette leaves a plain space";
    EXPECT_EQ(colorState.paletteValid, 1);
    EXPECT_EQ(colorState.paletteSize, 256) << "and the palette as it was";
}

// The Lab palette takes its room like every other, so releasing it keeps
// the palette stack in step.
TEST_F(Colour, LabPaletteTakesItsRoom) {
    ASSERT_EQ(PaletteOf(2, {0, 0, 255, 255, 255, 255}), 1);
    // Taken after the first palette has its chunk, so the later comparisons show whether any
    // further chunk was needed or left behind.
    const int32_t budget = memBudget;
    ASSERT_EQ(Call(gs_PushGS, {}), 1);
    // 30 bytes are 10 entries. They are stored as zeros whatever the Lab data holds, but they take
    // up 10 bytes on the palette stack all the same.
    ASSERT_EQ(PaletteOf(4, std::vector<uint8_t>(30, 9)), 1);
    EXPECT_EQ(colorState.paletteSize, 10);
    EXPECT_EQ(Palette(), std::vector<uint8_t>(10, 0));
    // Replaces the Lab palette at the same depth. If its release gave back a wrong number of
    // bytes, this palette could land on the saved one, which is checked after the pop.
    ASSERT_EQ(PaletteOf(2, {255, 0, 0}), 1);
    EXPECT_EQ(Palette(), (std::vector<uint8_t>{76}));
    ASSERT_EQ(Call(gs_PopGS, {}), 1);
    EXPECT_EQ(Palette(), (std::vector<uint8_t>{28, 255})) << "the saved palette is intact";
    EXPECT_EQ(memBudget, budget);
    ASSERT_EQ(PaletteOf(2, std::vector<uint8_t>(3 * 200, 1)), 1);
    EXPECT_EQ(memBudget, budget) << "the old palette's room is reused";
}

TEST_F(Colour, PalettesThroughPushAndPop) {
    ASSERT_EQ(PaletteOf(2, {255, 0, 0}), 1);
    // The address is kept as well as the contents, because the pop has to return to the very same
    // bytes and not to a copy.
    uint8_t *saved = colorState.palette;
    const int32_t budget = memBudget;
    ASSERT_EQ(Call(gs_PushGS, {}), 1);
    ASSERT_EQ(PaletteOf(2, std::vector<uint8_t>(3 * 256, 0)), 1);
    ASSERT_EQ(Call(gs_PushGS, {}), 1);
    // The first chunk already holds 1 + 256 bytes for the two saved states, and these 256 entries
    // no longer fit beside them.
    ASSERT_EQ(PaletteOf(2, std::vector<uint8_t>(3 * 256, 255)), 1);
    EXPECT_LT(memBudget, budget) << "a second chunk";
    ASSERT_EQ(Call(gs_PushGS, {}), 1);
    ASSERT_EQ(PaletteOf(1, {7}), 1);
    ASSERT_EQ(Call(gs_PopGS, {}), 1);
    EXPECT_EQ(Palette(), std::vector<uint8_t>(256, 255));
    // This drops the last palette in the second chunk. The budget must then be back at its first
    // value, although the 256 zeros are still in use in the first chunk.
    ASSERT_EQ(Call(gs_PopGS, {}), 1);
    EXPECT_EQ(Palette(), std::vector<uint8_t>(256, 0));
    EXPECT_EQ(memBudget, budget) << "the second chunk is freed";
    ASSERT_EQ(Call(gs_PopGS, {}), 1);
    EXPECT_EQ(colorState.palette, saved);
    EXPECT_EQ(Palette(), (std::vector<uint8_t>{76}));
    EXPECT_EQ(memBudget, budget);
}

// A refused chunk: the old palette was released once and is not named any
// more, so nothing releases it again.
TEST_F(Colour, RefusedChunkLeavesNoPalette) {
    // The budget before any palette exists. Coming back to it exactly, after the refusal and the
    // resets below, rules out both a chunk that was kept and one that was given back twice.
    const int32_t empty = memBudget;
    ASSERT_EQ(PaletteOf(2, std::vector<uint8_t>(3 * 200, 1)), 1);
    {
        // The old palette's chunk is freed, and the budget it gives back is
        // one byte short of a new one.
        BudgetCut cut(-1);
        EXPECT_EQ(PaletteOf(2, std::vector<uint8_t>(3 * 100, 1)), 0);
    }
    EXPECT_EQ(errorInfo.code, ERR_INSUFFICIENT_MEMORY);
    EXPECT_EQ(errorInfo.kind, SUBSYS_KERNEL);
    EXPECT_EQ(colorState.palette, nullptr);
    EXPECT_EQ(colorState.paletteSize, 0);
    EXPECT_EQ(colorState.colorSpace, 2);
    // Both calls run over a state whose palette is already gone. They must cope with the null
    // pointer and the size of 0.
    gs_PopAllGS();
    gs_ResetColorState();
    EXPECT_EQ(memBudget, empty);

    ASSERT_EQ(PaletteOf(2, std::vector<uint8_t>(3 * 200, 1)), 1);
    ASSERT_EQ(Call(gs_PushGS, {}), 1);
    ASSERT_EQ(PaletteOf(2, std::vector<uint8_t>(3 * 200, 2)), 1);
    // After this push the palette of 2s belongs to a saved state too. Replacing it cannot free
    // anything, so the third palette needs new room, which the cut denies.
    ASSERT_EQ(Call(gs_PushGS, {}), 1);
    {
        BudgetCut cut(100);
        EXPECT_EQ(PaletteOf(2, std::vector<uint8_t>(3 * 200, 3)), 0) << "no room beside the shared palettes";
    }
    EXPECT_EQ(colorState.palette, nullptr);
    // The refusal cleared the palette of the current level. The pop has to bring back the saved
    // one with its contents unharmed.
    ASSERT_EQ(Call(gs_PopGS, {}), 1);
    EXPECT_EQ(Palette(), std::vector<uint8_t>(200, gs_RgbToGray(2, 2, 2)));
    ASSERT_EQ(Call(gs_PopGS, {}), 1);
    EXPECT_EQ(Palette(), std::vector<uint8_t>(200, gs_RgbToGray(1, 1, 1)));
}

TEST_F(Colour, ColorimetricAttributes) {
    ASSERT_EQ(Call(gs_SetColorSpace, Colorimetric(1)), 1);
    EXPECT_EQ(colorState.colorSpace, 1);
    EXPECT_EQ(colorState.plainColorSpace, 0);
    EXPECT_EQ(colorimetryValid, 0);
    EXPECT_FLOAT_EQ(colorimetry.gammaGain[0], 2.2f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Attr> wild = Colorimetric(2);
    // Chromaticities are limited to 0 to 1, and a NaN becomes 0: NaN, -1, 2 turn into 0, 0, 1. An
    // ordinary pair of comparisons would let the NaN through, since it compares false with any
    // number.
    wild[1] = Real32Array(ATTR_XY_CHROMATICITIES, {nan, -1, 2, 0.5f, 0, 1});
    // Gamma and gain alternate and have different upper limits, 3 and 2, so the pair 5, 5 becomes
    // 3, 2. Negative values become 0, and 2.5 survives because it stands in a gamma position.
    wild[4] = Real32Array(ATTR_GAMMA_GAIN, {5, 5, -1, -1, 2.5f, 1.5f});
    wild.push_back(UByte(ATTR_PALETTE_DEPTH, 2));
    wild.push_back(UByteArray(ATTR_PALETTE_DATA, {0, 255, 0}));
    ASSERT_EQ(Call(gs_SetColorSpace, wild), 1);
    EXPECT_EQ(std::vector<float>(colorimetry.xyChromaticities, colorimetry.xyChromaticities + 6),
              (std::vector<float>{0, 0, 1, 0.5f, 0, 1}));
    EXPECT_EQ(std::vector<float>(colorimetry.gammaGain, colorimetry.gammaGain + 6),
              (std::vector<float>{3, 2, 0, 0, 2.5f, 1.5f}));
    EXPECT_EQ(colorState.colorSpace, COLOR_SPACE_INDEXED);
    EXPECT_EQ(colorState.paletteBaseSpace, 2);
    EXPECT_EQ(colorState.plainColorSpace, 0);
    EXPECT_EQ(Palette(), std::vector<uint8_t>{150});
}

TEST_F(Colour, Errors) {
    struct Case {
        const char *what;
        std::vector<Attr> attrs;
        uint16_t code;
        uint8_t kind;
        // Nonzero in the rows for internal errors, where it tells apart failures that share one
        // code: 121 for space 5, 137 for a palette shorter than one entry.
        uint8_t detail;
    };
    // Dropping the gamma and gain leaves an incomplete set. Adding ColorSpace to a complete set,
    // as the next list does, is reported with the same missing-attribute code.
    std::vector<Attr> four = Colorimetric(1);
    four.pop_back();
    std::vector<Attr> withSpace = Colorimetric(1);
    withSpace.push_back(UByte(ATTR_COLOR_SPACE, 1));
    std::vector<Attr> badV = Colorimetric(7);
    std::vector<Attr> shortChroma = Colorimetric(1);
    shortChroma[1] = Real32Array(ATTR_XY_CHROMATICITIES, {0, 0, 0, 0, 0});
    // Builds the attributes without checking them, so bad sizes reach the operator. In space 2, 7
    // bytes are two entries and one byte over, which is an array size error; 2 bytes do not make
    // one entry and end in the internal error instead.
    const auto pal = [](uint8_t space, std::vector<uint8_t> data, uint8_t depth = 2) {
        return std::vector<Attr>{UByte(ATTR_COLOR_SPACE, space), UByte(ATTR_PALETTE_DEPTH, depth),
                                 UByteArray(ATTR_PALETTE_DATA, data)};
    };
    const std::vector<Case> cases = {
        {"no attribute", {}, ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL, 0},
        {"other attribute", {UByte(ATTR_FILL_MODE, 0)}, ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL, 0},
        {"uint16 space", {UInt16(ATTR_COLOR_SPACE, 1)}, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL, 0},
        {"space 0", {UByte(ATTR_COLOR_SPACE, 0)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE, 0},
        {"space 7", {UByte(ATTR_COLOR_SPACE, 7)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE, 0},
        {"space 5", {UByte(ATTR_COLOR_SPACE, 5)}, ERR_INTERNAL_ERROR, SUBSYS_KERNEL, 121},
        {"space 5 with a palette", pal(5, {1, 2, 3}), ERR_INTERNAL_ERROR, SUBSYS_KERNEL, 121},
        {"palette of 7 bytes", pal(2, {1, 2, 3, 4, 5, 6, 7}), ERR_ILLEGAL_ARRAY_SIZE, SUBSYS_GSMGR, 0},
        {"palette of 2 bytes", pal(2, {1, 2}), ERR_INTERNAL_ERROR, SUBSYS_GSMGR, 137},
        {"palette depth 1", pal(2, {1, 2, 3}, 1), ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE, 0},
        {"uint16 palette", {UByte(ATTR_COLOR_SPACE, 1), UByte(ATTR_PALETTE_DEPTH, 2),
                            UInt16Array(ATTR_PALETTE_DATA, {1})}, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL, 0},
        {"depth without data", {UByte(ATTR_COLOR_SPACE, 1), UByte(ATTR_PALETTE_DEPTH, 2)},
         ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL, 0},
        {"palette without space", {UByte(ATTR_PALETTE_DEPTH, 2), UByteArray(ATTR_PALETTE_DATA, {1})},
         ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL, 0},
        {"four colorimetric", four, ERR_MISSING_ATTRIBUTE, SUBSYS_STATE, 0},
        {"colorimetric with ColorSpace", withSpace, ERR_MISSING_ATTRIBUTE, SUBSYS_STATE, 0},
        {"colorimetric space 7", badV, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE, 0},
        {"five chromaticities", shortChroma, ERR_ILLEGAL_ARRAY_SIZE, SUBSYS_KERNEL, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Call(gs_SetColorSpace, c.attrs), 0) << c.what;
        EXPECT_EQ(errorInfo.code, c.code) << c.what;
        EXPECT_EQ(errorInfo.kind, c.kind) << c.what;
        EXPECT_EQ(errorInfo.detail, c.detail) << c.what;
    }
}

}  // namespace
