// SetHalftoneMethod, the turning of matrices, and the patterns built from
// them for the paint selection.
#include <gtest/gtest.h>

#include <cstring>

#include "support/gs_fixture.h"
#include "gsint.h"

using namespace gstest;

namespace {

using Halftone = GsPage;

// Values stay within 1 to 254, so a ramp holds neither 0 nor 255. 97 shares no factor with 254, so
// the first 254 values all differ: 1, 98, 195, 38 and so on. A byte that lands in the wrong place
// therefore shows up in a comparison.
std::vector<uint8_t> Ramp(uint32_t n, int seed = 0) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(1 + (i * 97 + seed * 31) % 254);
    return v;
}

// Use this after a download. A device screen has a null data pointer while dataBytes is 256, so
// reading it here would go through null.
std::vector<uint8_t> Matrix() {
    const uint8_t *d = colorState.matrix.data;
    return std::vector<uint8_t>(d, d + colorState.matrixDesc.dataBytes);
}

TEST_F(Halftone, WordsPerRowByWidth) {
    // A row is repeated until it ends on a 32-bit boundary, which takes width / gcd(width, 32)
    // words. Width 12 has the divisor 4 and needs 3 words, or 96 pixels; 33 shares no factor with
    // 32 and needs 33.
    const std::vector<std::pair<uint16_t, uint32_t>> cases = {{1, 1}, {5, 5}, {12, 3}, {16, 1}, {33, 33}, {100, 25}};
    for (auto [w, words] : cases) {
        ASSERT_EQ(Download(w, 2, Ramp(2u * w)), 1) << w;
        EXPECT_EQ(colorState.matrixDesc.wordsPerRow, words) << w;
        EXPECT_EQ(colorState.matrixDesc.width, w);
        EXPECT_EQ(colorState.matrixDesc.dataBytes, 2u * w);
        EXPECT_EQ(colorState.matrixNotOwned, 0);
    }
}

TEST_F(Halftone, PaddedRowsArriveAndAreKeptPacked) {
    const std::vector<uint8_t> m = Ramp(15);
    std::vector<uint8_t> padded;
    for (int r = 0; r < 3; r++) {
        // Five matrix bytes and three filler bytes make a row of 8. The filler must be gone from
        // the stored matrix, which is compared with the 15 packed bytes.
        padded.insert(padded.end(), m.begin() + 5 * r, m.begin() + 5 * r + 5);
        padded.insert(padded.end(), {0, 0, 0});
    }
    ASSERT_EQ(padded.size(), 24u) << "a 5 x 3 matrix is sent as 24 bytes";
    // The matrix travels in the data stream and not in an attribute, so the input has to be in
    // place before the operator runs.
    Feed(Block(padded, true));
    ASSERT_EQ(Call(gs_SetHalftoneMethod, {UByte(ATTR_DITHER_MATRIX_DATA_TYPE, 0),
                                          UInt16XY(ATTR_DITHER_MATRIX_SIZE, 5, 3),
                                          UByte(ATTR_DITHER_MATRIX_DEPTH, 2)}), 1);
    EXPECT_EQ(Matrix(), m);
    // The node of a new matrix goes to the head of the node list.
    EXPECT_EQ(colorState.ditherNode, ditherNodeHead);
}

TEST_F(Halftone, DataErrors) {
    struct Case {
        const char *what;
        std::vector<uint8_t> input;
        uint16_t open;
        uint16_t code;
        uint8_t kind;
    };
    // The expected amount is the padded 3 x 8 = 24 bytes. The packed 15 are therefore too few, and
    // 30 are too many.
    const std::vector<Case> cases = {
        {"15 bytes for 5 x 3", Block(std::vector<uint8_t>(15, 1)), 1, ERR_MISSING_DATA, SUBSYS_IMAGE},
        {"30 bytes for 5 x 3", Block(std::vector<uint8_t>(30, 1)), 1, ERR_EXTRA_DATA, SUBSYS_IMAGE},
        {"no data tag", {0xC0, 24}, 1, ERR_MISSING_DATA, SUBSYS_KERNEL},
        {"no data source", Block(std::vector<uint8_t>(24, 1)), 0, ERR_DATA_SOURCE_NOT_OPENED, SUBSYS_IMAGE},
    };
    for (const Case &c : cases) {
        Feed(c.input);
        // Set after Feed, so the row's own value is the one the operator sees, whatever Feed
        // leaves there.
        dataSourceOpen = c.open;
        EXPECT_EQ(Call(gs_SetHalftoneMethod, {UByte(ATTR_DITHER_MATRIX_DATA_TYPE, 0),
                                              UInt16XY(ATTR_DITHER_MATRIX_SIZE, 5, 3),
                                              UByte(ATTR_DITHER_MATRIX_DEPTH, 2)}), 0) << c.what;
        EXPECT_EQ(errorInfo.code, c.code) << c.what;
        EXPECT_EQ(errorInfo.kind, c.kind) << c.what;
        EXPECT_EQ(colorState.matrixNotOwned, 1) << c.what << ": the device screen stays";
    }
}

TEST_F(Halftone, AttributeErrors) {
    struct Case {
        const char *what;
        std::vector<Attr> attrs;
        uint16_t code;
        uint8_t kind;
    };
    // Valid values shared by the rows, so that a row fails for the one thing its name states.
    const Attr type = UByte(ATTR_DITHER_MATRIX_DATA_TYPE, 0), depth = UByte(ATTR_DITHER_MATRIX_DEPTH, 2);
    // The last size is refused for its patterns, not for its own 306,900 bytes. Width 1023 is odd
    // and repeats after 1023 words, so 300 rows take 16 + 4 x 300 x 1023 = 1,227,616 bytes a
    // pattern. The 2048 square of the budget test needs 524,304 and gets past this check.
    const std::vector<Case> cases = {
        {"nothing", {}, ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL},
        {"other attribute", {UByte(ATTR_FILL_MODE, 0)}, ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL},
        {"device matrix 1", {UByte(ATTR_DEVICE_MATRIX, 1)}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_IMAGE},
        {"device matrix uint16", {UInt16(ATTR_DEVICE_MATRIX, 0)}, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL},
        {"data type 1", {UByte(ATTR_DITHER_MATRIX_DATA_TYPE, 1), UInt16XY(ATTR_DITHER_MATRIX_SIZE, 4, 4), depth},
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_IMAGE},
        {"depth 1", {type, UInt16XY(ATTR_DITHER_MATRIX_SIZE, 4, 4), UByte(ATTR_DITHER_MATRIX_DEPTH, 1)},
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_IMAGE},
        {"size ubyte xy", {type, UByteXY(ATTR_DITHER_MATRIX_SIZE, 4, 4), depth},
         ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL},
        {"origin real", {UByte(ATTR_DEVICE_MATRIX, 0), Real32XY(ATTR_DITHER_ORIGIN, 1, 1)},
         ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL},
        {"data type alone", {type}, ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL},
        {"size and depth", {UInt16XY(ATTR_DITHER_MATRIX_SIZE, 4, 4), depth}, ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL},
        {"device and size", {UByte(ATTR_DEVICE_MATRIX, 0), UInt16XY(ATTR_DITHER_MATRIX_SIZE, 4, 4)},
         ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL},
        {"origin alone", {SInt16XY(ATTR_DITHER_ORIGIN, 1, 1)}, ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL},
        {"zero width", {type, UInt16XY(ATTR_DITHER_MATRIX_SIZE, 0, 4), depth}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_IMAGE},
        {"zero height", {type, UInt16XY(ATTR_DITHER_MATRIX_SIZE, 4, 0), depth}, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_IMAGE},
        {"65535 square", {type, UInt16XY(ATTR_DITHER_MATRIX_SIZE, 65535, 65535), depth},
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_IMAGE},
        {"odd width, tall", {type, UInt16XY(ATTR_DITHER_MATRIX_SIZE, 1023, 300), depth},
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_IMAGE},
    };
    for (const Case &c : cases) {
        // 16 bytes are exactly right for a 4 x 4 matrix, so the rows of that size cannot fail for
        // want of data.
        Feed(Block(std::vector<uint8_t>(16, 1)));
        EXPECT_EQ(Call(gs_SetHalftoneMethod, c.attrs), 0) << c.what;
        EXPECT_EQ(errorInfo.code, c.code) << c.what;
        EXPECT_EQ(errorInfo.kind, c.kind) << c.what;
    }
}

// A large matrix within the pattern bound still counts against the budget.
TEST_F(Halftone, MatrixCountsAgainstTheBudget) {
    const uint16_t w = 2048, h = 2048;  // 16 + 4 x 2048 x 64 bytes a pattern
    // The matrix alone is 2048 x 2048 = 4,194,304 bytes. The size check lets it through, and the
    // error must then be about memory and not about an attribute value.
    Feed(Block(std::vector<uint8_t>(size_t(w) * h, 9)));
    BudgetCut cut(1000000);
    EXPECT_EQ(Call(gs_SetHalftoneMethod, {UByte(ATTR_DITHER_MATRIX_DATA_TYPE, 0),
                                          UInt16XY(ATTR_DITHER_MATRIX_SIZE, w, h),
                                          UByte(ATTR_DITHER_MATRIX_DEPTH, 2)}), 0);
    EXPECT_EQ(errorInfo.code, ERR_INSUFFICIENT_MEMORY);
    EXPECT_EQ(errorInfo.kind, SUBSYS_KERNEL);
}

TEST_F(Halftone, DeviceScreens) {
    // Starts from a downloaded matrix, so the switch to a device screen has something to replace.
    ASSERT_EQ(Download(4, 4, Ramp(16)), 1);
    // The origin wraps into the screen: -1 becomes 288 - 1 = 287, and 300 becomes 300 - 4 x 72 =
    // 12. A bare remainder of -1 would stay negative in C++.
    ASSERT_EQ(Call(gs_SetHalftoneMethod, {UByte(ATTR_DEVICE_MATRIX, 0), SInt16XY(ATTR_DITHER_ORIGIN, -1, 300)}), 1);
    EXPECT_EQ(colorState.matrixNotOwned, 1);
    EXPECT_EQ(colorState.matrix.data, nullptr);
    EXPECT_EQ(colorState.matrix.width, 288u);
    EXPECT_EQ(colorState.matrix.height, 72u);
    EXPECT_EQ(colorState.matrix.originX, 287);
    EXPECT_EQ(colorState.matrix.originY, 300 % 72);
    EXPECT_EQ(colorState.matrixDesc.dataBytes, 256u);
    EXPECT_EQ(ditherOriginSet, 1);
    // The same attribute picks another screen once tileSetChoice changes. No origin is given this
    // time, so ditherOriginSet must fall back to 0.
    printJobInfo.tileSetChoice = 2;
    ASSERT_EQ(Call(gs_SetHalftoneMethod, {UByte(ATTR_DEVICE_MATRIX, 0)}), 1);
    EXPECT_EQ(colorState.matrix.width, 96u);
    EXPECT_EQ(colorState.matrix.height, 16u);
    EXPECT_EQ(ditherOriginSet, 0);
}

TEST_F(Halftone, OriginInDevicePixels) {
    // (-1, -1) within a 4 x 4 matrix is (3, 3); a portrait page at scale 1.
    ASSERT_EQ(Download(4, 4, Ramp(16), {SInt16XY(ATTR_DITHER_ORIGIN, -1, -1)}), 1);
    EXPECT_EQ(colorState.matrix.originX, 3);
    EXPECT_EQ(colorState.matrix.originY, 3);
    EXPECT_EQ(ditherOriginSet, 1);

    // Scale 2 and a translation: (1 * 2 + 5) mod 4, (2 * 2 + 7) mod 4.
    graphicsState.ctm[0] = graphicsState.ctm[3] = 2.0f;
    graphicsState.ctm[4] = 5.0f;
    graphicsState.ctm[5] = 7.0f;
    ASSERT_EQ(Download(4, 4, Ramp(16), {UByteXY(ATTR_DITHER_ORIGIN, 1, 2)}), 1);
    EXPECT_EQ(colorState.matrix.originX, 3);
    EXPECT_EQ(colorState.matrix.originY, 3);

    // Landscape: x' = y |b|, y' = (w - x) |c|, plus (0, H - 1).
    pageOrientation = 1;
    // For the origin (1, 2) in a matrix 4 wide, x' is 2 and y' is 4 - 1 = 3. The translation makes
    // that 3 + 6599 = 6602, which leaves 2.
    const float landscape[6] = {0, -1, 1, 0, 0, 6599};
    std::memcpy(graphicsState.ctm, landscape, sizeof landscape);
    ASSERT_EQ(Download(4, 4, Ramp(16), {UByteXY(ATTR_DITHER_ORIGIN, 1, 2)}), 1);
    EXPECT_EQ(colorState.matrix.originX, 2);
    EXPECT_EQ(colorState.matrix.originY, (3 + 6599) % 4);

    // A huge translation is reduced by a remainder, not by steps.
    graphicsState.ctm[4] = 3.0e38f;
    // Near the top of the float range, neighbouring values lie so far apart that taking away 5
    // changes nothing, and a loop of subtractions would not end. The test asks for a result within
    // the matrix and leaves its exact value open.
    graphicsState.ctm[5] = -3.0e38f;
    ASSERT_EQ(Download(5, 3, Ramp(15)), 1);
    EXPECT_LT(colorState.matrix.originX, 5);
    EXPECT_LT(colorState.matrix.originY, 3);
    EXPECT_EQ(ditherOriginSet, 0);
}

// The result has the size of the input, but after an odd number of turns it is h wide and w high.
// Callers must swap the two before they turn it again.
std::vector<uint8_t> Turned(const std::vector<uint8_t> &m, uint32_t w, uint32_t h, int turns) {
    std::vector<uint8_t> out(m.size());
    gs_TurnMatrix(m.data(), out.data(), w, h, turns);
    return out;
}

TEST(TurnMatrix, Identities) {
    // Sides of different length, so that a mix-up of width and height breaks the identities; a
    // square matrix could hide it.
    const uint32_t w = 5, h = 3;
    const std::vector<uint8_t> m = Ramp(w * h);
    EXPECT_EQ(Turned(Turned(m, w, h, 1), h, w, 3), m);
    EXPECT_EQ(Turned(Turned(m, w, h, 3), h, w, 1), m);
    EXPECT_EQ(Turned(Turned(m, w, h, 2), w, h, 2), m);
    EXPECT_EQ(Turned(Turned(m, w, h, 1), h, w, 1), Turned(m, w, h, 2));
    std::vector<uint8_t> four = m;
    uint32_t cw = w, ch = h;
    for (int i = 0; i < 4; i++) {
        four = Turned(four, cw, ch, 1);
        // A quarter turn exchanges the sides, so the next turn has to be told the new ones.
        std::swap(cw, ch);
    }
    EXPECT_EQ(four, m);
    // A quarter turn: new (i, j) = old (h - 1 - j, i).
    const std::vector<uint8_t> q = Turned(m, w, h, 1);
    // Row i of the result has h entries. With w = 5 and h = 3, q[0] is m[10], the bottom of the
    // first column, so the turn is clockwise.
    for (uint32_t i = 0; i < w; i++)
        for (uint32_t j = 0; j < h; j++) EXPECT_EQ(q[i * h + j], m[(h - 1 - j) * w + i]);
}

TEST_F(Halftone, DownloadedMatrixTurnsWithThePage) {
    // The matrix is turned while it is being stored, and the description is worked out for the
    // turned shape: 5 x 3 becomes 3 x 5 with 3 words a row instead of 5. A half turn keeps the
    // shape and changes just the order of the bytes.
    halftoneRotation = 1;
    const std::vector<uint8_t> m = Ramp(15);
    ASSERT_EQ(Download(5, 3, m), 1);
    EXPECT_EQ(colorState.matrix.width, 3u);
    EXPECT_EQ(colorState.matrix.height, 5u);
    EXPECT_EQ(colorState.matrixDesc.width, 3u);
    EXPECT_EQ(colorState.matrixDesc.wordsPerRow, 3u);
    EXPECT_EQ(Matrix(), Turned(m, 5, 3, 1));
    halftoneRotation = 2;
    ASSERT_EQ(Download(5, 3, m), 1);
    EXPECT_EQ(colorState.matrix.width, 5u);
    EXPECT_EQ(Matrix(), Turned(m, 5, 3, 2));
}

// The rule: pixel x of row r is ink when the level is below the threshold.
std::vector<uint32_t> RuleRows(uint8_t level, const std::vector<uint8_t> &m, uint32_t f, uint32_t d) {
    // Ends as the largest power of two, up to 32, that divides f. For f = 12 it is 4, so e is 3
    // words and a row of 96 pixels holds the matrix row 8 times without a break.
    uint32_t g = 32;
    while (f % g) g /= 2;
    const uint32_t e = f / g;
    std::vector<uint32_t> rows(d * e, 0);
    for (uint32_t r = 0; r < d; r++)
        for (uint32_t x = 0; x < 32 * e; x++)
            if (level < m[r * f + x % f]) rows[r * e + x / 32] |= 0x80000000u >> (x % 32);
    return rows;
}

TEST(PatternRows, FastBuilderEqualsTheRule) {
    // The widths cover all powers of two up to 64 as well as odd widths, whose rows are as many
    // words long as the matrix is wide.
    for (uint32_t f = 1; f <= 100; f++) {
        for (uint32_t d : {1u, 3u}) {
            const std::vector<uint8_t> m = Ramp(f * d, static_cast<int>(f));
            uint32_t g = 32;
            while (f % g) g /= 2;
            // Filled by position: bytes, width, height, the common divisor and the words a row.
            // The order has to match the members of DitherMatrixDesc.
            const DitherMatrixDesc desc = {f * d, f, d, g, f / g};
            // 0 and 255 are left out because they get markers and not patterns. At 254 no pixel is
            // ink, since no Ramp value is higher.
            for (int level : {1, 37, 128, 200, 254}) {
                const std::vector<uint32_t> rule = RuleRows(static_cast<uint8_t>(level), m, f, d);
                std::vector<uint32_t> fast(rule.size()), plain(rule.size());
                // The last argument chooses the builder, 1 for the fast one and 0 for the plain
                // one. Both are held against the rule, so an error common to the two would still
                // be found.
                gs_FillPatternRows(static_cast<uint8_t>(level), m.data(), &desc, fast.data(), 1);
                gs_FillPatternRows(static_cast<uint8_t>(level), m.data(), &desc, plain.data(), 0);
                ASSERT_EQ(fast, rule) << "width " << f << " level " << level;
                ASSERT_EQ(plain, rule) << "width " << f << " level " << level;
            }
        }
    }
}

TEST_F(Halftone, PatternsFillTheSlotsOfTheirLevels) {
    std::vector<uint8_t> m(16, 200);
    m[3] = 90;
    m[7] = 110;
    m[9] = 60;
    m[12] = 130;
    ASSERT_EQ(Download(4, 4, m), 1);
    DitherNode *node = colorState.ditherNode;
    // Level 100 lies between the thresholds 90 and 110. Levels 90 to 109 are below the same
    // thresholds and give the same pixels, so one pattern serves all their slots. 110 itself is
    // out, because it is no longer below the threshold of 110.
    ASSERT_EQ(gs_BuildHalftonePattern(100, &node->slots[100], HT_CURRENT), 1);
    EXPECT_EQ(patternLevelLow, 90);
    EXPECT_EQ(patternLevelHigh, 110);
    const uintptr_t p = node->slots[100].pattern;
    ASSERT_NE(p, 0u);
    for (int lv = 0; lv < 256; lv++)
        EXPECT_EQ(node->slots[lv].pattern == p, lv >= 90 && lv < 110) << lv;
    // Four header words come before the rows, which is why these start at tile + 4. They are also
    // the 16 bytes in the pattern sizes worked out in this file.
    const uint32_t *tile = reinterpret_cast<const uint32_t *>(p);
    EXPECT_EQ(tile[0], 1u) << "a small pattern";
    EXPECT_EQ(tile[1], 1u);
    EXPECT_EQ(tile[2], 4u);
    EXPECT_EQ(tile[3], 4u);
    EXPECT_EQ(std::vector<uint32_t>(tile + 4, tile + 8), RuleRows(100, m, 4, 4));

    ASSERT_EQ(gs_BuildHalftonePattern(5, &node->slots[5], HT_CURRENT), 1);
    EXPECT_EQ(patternLevelLow, 1) << "no threshold at or below 5";
    EXPECT_EQ(patternLevelHigh, 60);
    ASSERT_EQ(gs_BuildHalftonePattern(250, &node->slots[250], HT_CURRENT), 1);
    EXPECT_EQ(patternLevelLow, 200);
    EXPECT_EQ(patternLevelHigh, 255) << "no threshold above 250";

    // Slots outside the node, so that the two markers do not disturb the ones filled above.
    DitherSlot black{}, white{};
    const int32_t budget = memBudget;
    EXPECT_EQ(gs_BuildHalftonePattern(0, &black, HT_CURRENT), 1);
    EXPECT_EQ(gs_BuildHalftonePattern(255, &white, HT_CURRENT), 1);
    EXPECT_EQ(black.pattern, GS_BLACK_MARKER);
    EXPECT_EQ(white.pattern, GS_WHITE_MARKER);
    EXPECT_EQ(memBudget, budget) << "nothing built for 0 and 255";
    // Takes the whole chain out of the cache, and the test then has to free it.
    HalftoneCacheBlock *chain = gs_TakeHalftoneCache();
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->next, nullptr) << "three small patterns share a block";
    gs_FreeBlockChain(chain);
}

TEST_F(Halftone, LargePatternsTakeABlockEach) {
    ASSERT_EQ(Download(33, 100, Ramp(3300)), 1);  // 16 + 4 x 100 x 33 bytes
    DitherNode *node = colorState.ditherNode;
    // At 16 + 4 x 100 x 33 = 13,216 bytes the pattern is marked 2 in its first word, where a small
    // one has 1. The two levels lie far apart, so the second call has to build a pattern of its
    // own.
    ASSERT_EQ(gs_BuildHalftonePattern(10, &node->slots[10], HT_CURRENT), 1);
    const uint32_t *tile = reinterpret_cast<const uint32_t *>(node->slots[10].pattern);
    EXPECT_EQ(tile[0], 2u);
    EXPECT_EQ(tile[1], 33u);
    EXPECT_EQ(tile[3], 33u);
    EXPECT_EQ(std::vector<uint32_t>(tile + 4, tile + 4 + 3300), RuleRows(10, Ramp(3300), 33, 100));
    ASSERT_EQ(gs_BuildHalftonePattern(240, &node->slots[240], HT_CURRENT), 1);
    ASSERT_NE(halftoneCacheFirst, halftoneCacheLast);
}

// Stands in for the installed screen. The tile value carries the level, so the test can see which
// level was asked for: 77 gives 0x5000 + 77.
int FakeTile(uint8_t level, uintptr_t *tile, uintptr_t *paintId) {
    *tile = 0x5000 + level;
    *paintId = level;
    return 1;
}

TEST_F(Halftone, RefusedBlockFallsBackToTheScreen) {
    ASSERT_EQ(Download(4, 4, Ramp(16)), 1);
    DitherNode *node = colorState.ditherNode;
    {
        BudgetCut cut(-1);
        // The result is 0, yet the slot is filled, so the paint can go on. Level 100 is nearer to
        // 0 than to 255, hence black.
        EXPECT_EQ(gs_BuildHalftonePattern(100, &node->slots[100], HT_CURRENT), 0);
        EXPECT_EQ(node->slots[100].pattern, GS_BLACK_MARKER) << "no screen installed: the nearer of black and white";
        pGrayTileLookup = FakeTile;
        EXPECT_EQ(gs_BuildHalftonePattern(77, &node->slots[77], HT_CURRENT), 0);
        // The hook is a global and would otherwise stay in place for later tests.
        pGrayTileLookup = nullptr;
    }
    EXPECT_EQ(pageMemFailed, 1);
    EXPECT_EQ(node->slots[77].pattern, 0x5000u + 77);
    EXPECT_EQ(node->slots[77].paintId, 77u);
    EXPECT_EQ(node->slots[78].pattern, 0u) << "only the level's own slot";
    // Clears the flag that the refused block raised, so it does not outlast this test.
    pageMemFailed = 0;
}

// The pen builds from its own copy, into the node it shares.
TEST_F(Halftone, PenPatternsComeFromThePensMatrix) {
    ASSERT_EQ(Call(gs_SetColorSpace, {UByte(ATTR_COLOR_SPACE, 1)}), 1);
    std::vector<uint8_t> m(16, 128);
    ASSERT_EQ(Download(4, 4, m), 1);
    // Setting the pen source is the moment the pen takes its copy of the matrix, so it has to come
    // between the two downloads.
    ASSERT_EQ(Call(gs_SetPenSource, {UByte(ATTR_GRAY_LEVEL, 50)}), 1);
    // Level 50 lies between the two matrices: it is below 128 but not below 10. A pattern built
    // from the current matrix would be empty, and one built from the pen's copy is solid ink.
    ASSERT_EQ(Download(4, 4, std::vector<uint8_t>(16, 10)), 1);
    DitherNode *pen = colorState.penDitherNode;
    ASSERT_NE(pen, colorState.ditherNode);
    ASSERT_EQ(gs_BuildHalftonePattern(50, &pen->slots[50], HT_PEN), 1);
    const uint32_t *tile = reinterpret_cast<const uint32_t *>(pen->slots[50].pattern);
    EXPECT_EQ(tile[4], 0xFFFFFFFFu) << "50 is below the pen's thresholds of 128";
    EXPECT_EQ(colorState.ditherNode->slots[50].pattern, 0u);
}

}  // namespace
