// Glyph records and the glyph cache: scaling by resolution, widening, row
// words, the three turns, size limits, one make per code and matrix, purges
// by page stamps (also once the counters pass 16 bits), and uncached glyphs
// cut at band borders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "font.h"
#include "gstate.h"
#include "job.h"
#include "kernel.h"
#include "textint.h"
#include "support/font_data.h"
#include "support/record_page.h"

using namespace xltest;

namespace {

// Checks how glyph records are made, cached, purged and placed on bands. The fixture swaps in its
// own device settings and page clip, and its helpers build a downloaded font, select it and read
// single pixels of a record. A test sets resolution, turns or matrix first, then calls
// font_GetGlyph and inspects the record it leaves in curGlyphMetrics. Page counters are set by
// hand to steer purging. Tests that need several clean states call TearDown and SetUp themselves,
// so the two must stay repeatable.
class Glyphs : public RecordFixture {
protected:
    void SetUp() override {
        RecordFixture::SetUp();
        font_InitFonts();
        xl_ClearWarnings();
        xl_ClearError();
        std::memset(&settings_, 0, sizeof settings_);
        settings_.resolutionCode = 1;
        // The global is pointed at a member of this fixture, so TearDown has to put the old
        // pointer back before the object goes away.
        savedSettings_ = deviceSettings;
        deviceSettings = &settings_;
        glyphQuarterTurns = 0;
        SetMatrix(1);
        pagesPrinted = 0;
        pageGeneration = 1;
        savedClip_ = pageClipRect;
        // The clip reaches down to row 7167, the last row of 28 bands of 256 rows, so the tall
        // glyph below is not cut by it.
        pageClipRect = ClipRect{0, 0, 4000, 28 * 256 - 1};
    }
    void TearDown() override {
        deviceSettings = savedSettings_;
        pageClipRect = savedClip_;
        font_FreeFonts();
        // Glyphs waiting for release are freed here and the head is cleared, so the next SetUp
        // does not find a stale chain.
        font_FreeGlyphChain(glyphReleaseQueue);
        glyphReleaseQueue = nullptr;
        font_ResetCurrentFont();
        xl_ClearWarnings();
        RecordFixture::TearDown();
    }
    static void SetMatrix(float k) {
        // The scale goes on the diagonal alone. The matrix is part of what identifies a cached
        // glyph, so changing k asks for another record.
        charMatrix[0] = charMatrix[3] = k;
        charMatrix[1] = charMatrix[2] = 0;
    }
    // A downloaded font with one character, selected.
    FontRecord *Download(int32_t flags, const std::vector<uint8_t> &data, uint16_t code = 65) {
        FontRecord *f = static_cast<FontRecord *>(mem_Alloc(sizeof(FontRecord)));
        std::memset(f, 0, sizeof *f);
        f->flags = FONT_DOWNLOADED | flags;
        f->charTable = static_cast<void **>(mem_Alloc(FONT_CHAR_CHAINS * sizeof(void *)));
        std::memset(f->charTable, 0, FONT_CHAR_CHAINS * sizeof(void *));
        // The first two bytes of data are not stored, so data must hold at least two; the rest is
        // copied behind the BitmapChar header in the same block.
        BitmapChar *ch = static_cast<BitmapChar *>(mem_Alloc(sizeof(BitmapChar) + data.size() - 2));
        ch->link = nullptr;
        ch->code = code;
        ch->dataBytes = static_cast<uint32_t>(data.size() - 2);
        std::memcpy(ch->data(), data.data() + 2, data.size() - 2);
        // The low byte of the code picks the chain: 65 and 321 would both go to chain 65.
        f->charTable[code & 0xFF] = ch;
        // Links the font in at the head of the list. fontList must not be null, since the old
        // head's prev is written; SetUp calls font_InitFonts before this can run.
        f->next = fontList;
        fontList->prev = f;
        fontList = f;
        Select(f);
        return f;
    }
    // Sets the font and the 16-bit copy of its flags together, so that the two graphics state
    // fields agree.
    static void Select(FontRecord *f) {
        graphicsState.curFont = f;
        graphicsState.curFontFlags = static_cast<uint16_t>(f->flags);
    }
    // Rows are padded to whole 32-bit words, and the leftmost pixel is the top bit. With width 33,
    // pixel (32, 1) is bit 31 of word 1*2 + 1 = 3. There is no bounds check, so c and r must lie
    // inside the glyph.
    static bool Pixel(const GlyphRecord *g, uint32_t c, uint32_t r) {
        const uint32_t words = (g->width + 31u) / 32u;
        return g->rows()[r * words + c / 32] >> (31 - c % 32) & 1;
    }
    DeviceSettings settings_;
    DeviceSettings *savedSettings_ = nullptr;
    ClipRect savedClip_{};
};

TEST_F(Glyphs, DownloadedGlyphsScaleByTheResolutionTable) {
    const uint16_t W = 10, H = 3;
    const auto data = BitmapCharData(2, 3, W, H, PatternRows(W, H));
    // k is the device resolution divided by the font's: code 2 with a font of no resolution flag
    // is 1200 / 300 = 4. A font finer than the device has no whole factor and gives no glyph.
    struct Case {
        uint8_t resolution;
        int32_t flags;
        int k;  // 0: no glyph, warning 56
    } cases[] = {
        {0, 0, 1}, {0, FONT_RES_600, 0}, {0, FONT_RES_1200, 0}, {1, FONT_RES_600, 1}, {1, 0, 2},
        {1, FONT_RES_1200, 0}, {2, FONT_RES_1200, 1}, {2, FONT_RES_600, 2}, {2, 0, 4},
    };
    for (const Case &c : cases) {
        if (&c != cases) {  // each case on a fresh fixture; the framework set up the first
            TearDown();
            SetUp();
        }
        // This has to follow the SetUp above, which puts the code back to 1.
        settings_.resolutionCode = c.resolution;
        Download(c.flags, data);
        const int r = font_GetGlyph(65);
        const std::string what = "code " + std::to_string(c.resolution) + " flags " + std::to_string(c.flags);
        if (c.k == 0) {
            EXPECT_EQ(r, 0) << what;
            ASSERT_EQ(warningCount, 1) << what;
            EXPECT_EQ(warningList[0].code, ERR_INVALID_FONT_RESOLUTION) << what;
            continue;
        }
        ASSERT_EQ(r, 1) << what;
        const GlyphRecord *g = curGlyphMetrics.record;
        EXPECT_EQ(g->width, W * c.k) << what;
        EXPECT_EQ(g->height, H * c.k) << what;
        EXPECT_EQ(g->xOffset, 2 * c.k) << what;
        // A widened glyph has one row more in its y offset: 3 stays 3 at k = 1, but becomes 7 at k
        // = 2 and 13 at k = 4.
        EXPECT_EQ(g->yOffset, c.k == 1 ? 3 : 3 * c.k + 1) << what;
        int wrong = 0;
        // Dividing by k maps each output pixel back to its source pixel: at k = 2, output column 5
        // comes from source column 2.
        for (int y = 0; y < g->height; y++)
            for (int x = 0; x < g->width; x++)
                if (Pixel(g, x, y) != PatternInk(x / c.k, y / c.k)) wrong++;
        EXPECT_EQ(wrong, 0) << what;
        if (c.k == 4) {
            EXPECT_EQ((g->width + 31) / 32, 2) << "40 pixels take two words a row";
        }
    }
}

TEST_F(Glyphs, BuiltInGlyphsDoubleAtSixHundredAndWideRowsTakeTwoWords) {
    static const uint8_t rows5x7[7] = {0x20, 0x50, 0x88, 0xF8, 0x88, 0x88, 0x88};
    static const BitmapGlyphEntry entry{1, 7, 5, 7, rows5x7};
    static const BitmapGlyphEntry *const entries[1] = {&entry};
    static const BitmapFontTable table{65, 65, entries};
    FontRecord *lp = fontList;  // "Line Printer  3R"
    lp->bitmapTable = &table;
    Select(lp);
    ASSERT_EQ(font_GetGlyph(65), 1);
    const GlyphRecord *g = curGlyphMetrics.record;
    EXPECT_EQ(g->width, 10);
    EXPECT_EQ(g->height, 14);
    EXPECT_EQ(g->yOffset, 2 * 7 + 1);
    EXPECT_EQ(g->xOffset, 2);
    // The top row 0x20 has just pixel 2 set. Doubled, it fills columns 4 and 5 of rows 0 and 1,
    // with columns 3 and 6 blank.
    EXPECT_TRUE(Pixel(g, 4, 0) && Pixel(g, 5, 1) && !Pixel(g, 3, 0) && !Pixel(g, 6, 0));
    EXPECT_EQ(font_GetGlyph(64), 0) << "a code outside the table";
    EXPECT_EQ(font_GetGlyph(66), 0);
    lp->bitmapTable = nullptr;
    // Expected to be 0 although a record for code 65 was made from this font a moment ago.
    EXPECT_EQ(font_GetGlyph(65), 0) << "a font without a table has no glyphs";

    TearDown();
    SetUp();
    // 33 pixels need 5 bytes a row in the source, so byte 4 holds pixel 32 of row 0 and byte 5
    // starts row 1.
    std::vector<uint8_t> rows(5 * 2, 0);
    rows[4] = 0x80;  // pixel 32 of row 0
    rows[5] = 0x80;  // pixel 0 of row 1
    Download(FONT_RES_600, BitmapCharData(0, 2, 33, 2, rows));
    ASSERT_EQ(font_GetGlyph(65), 1);
    g = curGlyphMetrics.record;
    EXPECT_EQ(g->rows()[0], 0u);
    EXPECT_EQ(g->rows()[1], 0x80000000u) << "pixel 32 opens the second word";
    EXPECT_EQ(g->rows()[2], 0x80000000u) << "row 1 starts at word 2";
}

TEST_F(Glyphs, TheThreeTurnsMoveEveryPixelAndOffset) {
    const uint16_t W = 10, H = 20;
    const int16_t X = 3, Y = 15;
    const auto data = BitmapCharData(X, Y, W, H, PatternRows(W, H));
    // Gives the expected size, offsets and pixel map for each turn. One turn makes the glyph 20 x
    // 10 with offsets -15 and 12, and sends source pixel (0, 0) to (0, 9). The 10 and 20 inside
    // the maps are W and H and must change with them.
    struct Case {
        uint8_t turns;
        int width, height, x, y;
        // where source pixel (c, r) goes
        std::pair<int, int> (*map)(int c, int r);
    } cases[] = {
        {1, H, W, -Y, W + X - 1, [](int c, int r) { return std::pair<int, int>{r, 10 - 1 - c}; }},
        {2, W, H, -W - X, H - Y - 1, [](int c, int r) { return std::pair<int, int>{10 - 1 - c, 20 - 1 - r}; }},
        {3, H, W, Y - H + 1, -X, [](int c, int r) { return std::pair<int, int>{20 - 1 - r, c}; }},
    };
    for (const Case &c : cases) {
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        // Set after SetUp, which resets the turns to 0, and before font_GetGlyph, which makes the
        // record.
        glyphQuarterTurns = c.turns;
        Download(FONT_RES_600, data);
        ASSERT_EQ(font_GetGlyph(65), 1);
        const GlyphRecord *g = curGlyphMetrics.record;
        EXPECT_EQ(g->width, c.width) << int{c.turns};
        EXPECT_EQ(g->height, c.height);
        EXPECT_EQ(g->xOffset, c.x);
        EXPECT_EQ(g->yOffset, c.y);
        int wrong = 0, ink = 0;
        for (int r = 0; r < H; r++)
            for (int col = 0; col < W; col++) {
                const auto [nx, ny] = c.map(col, r);
                if (Pixel(g, nx, ny) != PatternInk(col, r)) wrong++;
                ink += PatternInk(col, r);
            }
        EXPECT_EQ(wrong, 0) << int{c.turns};
    }
}

TEST_F(Glyphs, SizesPastTheRecordFieldsGiveNoGlyph) {
    // 9000 x 8 at 1200 dots per inch from a 300-dpi font: 36000 wide does not fit an int16 offset
    std::vector<uint8_t> rows(1125 * 8, 0xFF);
    // Code 2 widens this font by 4; at 1125 bytes a row the source is 9000 pixels wide, and 36000
    // passes the int16 limit of 32767.
    settings_.resolutionCode = 2;
    Download(0, BitmapCharData(9000, 8, 9000, 8, rows));
    EXPECT_EQ(font_GetGlyph(65), 0);
    // The glyph is refused without raising an interpreter error.
    EXPECT_EQ(errorInfo.code, ERR_NONE);
}

TEST_F(Glyphs, OneMakePerCodeAndMatrixAndPurgesByPrintedPages) {
    const auto data = BitmapCharData(0, 3, 3, 3, {0xE0, 0xA0, 0xE0});
    FontRecord *f = Download(FONT_RES_600, data);
    ASSERT_EQ(font_GetGlyph(65), 1);
    GlyphRecord *first = curGlyphMetrics.record;
    ASSERT_EQ(font_GetGlyph(65), 1);
    EXPECT_EQ(curGlyphMetrics.record, first) << "made once";
    SetMatrix(2);
    ASSERT_EQ(font_GetGlyph(65), 1);
    GlyphRecord *second = curGlyphMetrics.record;
    EXPECT_NE(second, first) << "another matrix, another record";
    int inBucket = 0;
    // Both records sit in one chain: the bucket depends on the code alone, so the matrix has to be
    // compared along the chain.
    for (GlyphRecord *g = f->buckets[65 % f->bucketCount]; g; g = g->link) inBucket++;
    EXPECT_EQ(inBucket, 2);
    EXPECT_EQ(f->bucketCount, 256);

    // both used on the page of generation 1; that page printed
    pageGeneration = 3;
    pagesPrinted = 2;
    SetMatrix(1);
    ASSERT_EQ(font_GetGlyph(65), 1);  // used again on the next page (stamp 3)
    // The lookup above moved first to stamp 3, while second still has stamp 1. With 2 pages
    // printed, second is done with and first is still needed.
    font_PurgeFontGlyphs(f);
    ASSERT_NE(f->buckets, nullptr);
    EXPECT_EQ(f->buckets[65 % f->bucketCount], first);
    EXPECT_EQ(first->link, nullptr) << "the glyph of the printed page is freed";
    // Now stamp 3 is covered as well, so the last record goes and the bucket array with it.
    pagesPrinted = 4;
    font_PurgeFontGlyphs(f);
    EXPECT_EQ(f->buckets, nullptr) << "no record left, no buckets";

    // past 32768 pages the 16-bit stamps compare modulo 2^16
    for (int32_t base : {32766, 65534, 100000}) {
        // The bases put the counters around the 16-bit limits. For 65534 the stamp is 65535 and
        // the printed count later reaches 65536, which is 0 in 16 bits, yet the page must count as
        // printed. 100000 lies past a full wrap.
        pageGeneration = base + 1;
        pagesPrinted = base;
        ASSERT_EQ(font_GetGlyph(65), 1) << base;
        GlyphRecord *pending = curGlyphMetrics.record;
        font_PurgeGlyphCaches();
        ASSERT_NE(f->buckets, nullptr) << base << ": its page is not printed";
        EXPECT_EQ(f->buckets[65 % f->bucketCount], pending);
        pagesPrinted = base + 2;
        font_PurgeGlyphCaches();
        EXPECT_EQ(f->buckets, nullptr) << base << ": its page is printed";
    }
}

TEST_F(Glyphs, UncachedGlyphsAreCutAtBandBordersAndOwnedByEachBand) {
    // a test-made uncached glyph of 320 rows from row 240 (bands 0, 1, 2)
    const uint32_t W = 20, H = 320;
    const uint32_t bytes = font_GlyphBlockBytes(W, H);
    GlyphRecord *g = static_cast<GlyphRecord *>(mem_Alloc(bytes));
    std::memset(g, 0, bytes);
    g->width = W;
    g->height = H;
    g->stamp = GLYPH_UNCACHED;
    // At 20 pixels a row takes one word, so rows() is indexed by row directly. Every third row is
    // solid; the others have only columns 0 and 19 set, which makes a lost or shifted row visible.
    for (uint32_t r = 0; r < H; r++) g->rows()[r] = (r % 3 == 0) ? 0xFFFFF000u : 0x80001000u;
    emitMode = EMIT_GLYPH;
    textCursor[0] = 100;
    textCursor[1] = 240;
    curGlyphMetrics = GlyphMetrics{0, 0, W, H, g};
    // With zero offsets the glyph's top left lands on the cursor. Rows 240 to 559 split into 16
    // rows in band 0, 256 in band 1 and 48 in band 2. The test does not use or free g after this
    // call.
    txt_PlaceGlyph();
    for (uint32_t b = 0; b < 3; b++) {
        ASSERT_FALSE(CodesOf(b).empty()) << b;
        EXPECT_EQ(CodesOf(b).back(), DL_GLYPH) << b;
    }
    // one that starts above row 0 keeps its rows from row 0 on; one wholly above is freed
    GlyphRecord *above = static_cast<GlyphRecord *>(mem_Alloc(font_GlyphBlockBytes(8, 10)));
    std::memset(above, 0, font_GlyphBlockBytes(8, 10));
    above->width = 8;
    above->height = 10;
    above->stamp = GLYPH_UNCACHED;
    for (int r = 0; r < 10; r++) above->rows()[r] = 0xFF000000u;
    // Ten rows from -3 cover rows -3 to 6, so seven of them remain on the page.
    textCursor[1] = -3;
    curGlyphMetrics = GlyphMetrics{0, 0, 8, 10, above};
    txt_PlaceGlyph();
    GlyphRecord *gone = static_cast<GlyphRecord *>(mem_Alloc(font_GlyphBlockBytes(8, 2)));
    std::memset(gone, 0, font_GlyphBlockBytes(8, 2));
    gone->width = 8;
    gone->height = 2;
    gone->stamp = GLYPH_UNCACHED;
    textCursor[1] = -5;
    curGlyphMetrics = GlyphMetrics{0, 0, 8, 2, gone};
    txt_PlaceGlyph();
    // the last band first, as early rendering may take it
    ASSERT_EQ(scm_FlattenBands(2, 2), 1);
    // Band 2 is flattened before bands 1 and 0, so a piece must not depend on another band's piece
    // still being there.
    ASSERT_EQ(scm_FlattenBands(1, 1), 1);
    const PageImage page = Output();
    int wrong = 0;
    // The range runs ten rows past the glyph at both ends, so ink spilled above row 240 or below
    // row 559 is counted as wrong too.
    for (int y = 230; y < 570; y++) {
        const int r = y - 240;
        const std::string want = r < 0 || r >= static_cast<int>(H) ? "" : r % 3 == 0 ? "100-119" : "100-100 119-119";
        if (page.Runs(y) != want) wrong++;
    }
    EXPECT_EQ(wrong, 0);

    EXPECT_EQ(page.Runs(0), "100-107");
    // Row 6 is the last row of the cut glyph; row 7 must be empty.
    EXPECT_EQ(page.Runs(6), "100-107");
    EXPECT_EQ(page.Runs(7), "");
}

}  // namespace
