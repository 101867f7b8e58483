// Scalable fonts: the scaler request Text fills, the glyph cache's rules
// for scaled glyphs, glyph memory under a low budget, TextPath outlines, and
// whole jobs whose scaled glyphs must land exactly on the pixels the scaler
// itself draws (built-in fonts, symbol-set maps, bold, large glyphs cut at
// band borders, downloaded TrueType fonts).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "control.h"
#include "font.h"
#include "job.h"
#include "gstate.h"
#include "kernel.h"
#include "kernint.h"
#include "path.h"
#include "textint.h"
#include "support/font_data.h"
#include "support/harness.h"
#include "support/jobwriter.h"
#include "support/scaler_paste.h"
#include "support/vec_run.h"

using namespace xltest;

namespace {

// Checks scaled glyphs at two levels. The ScaledGlyphs fixture sets interpreter globals by hand,
// fills scalerRequest and asks font_GetScaledGlyph for glyphs, then looks at the request, the
// cache, the memory budget and the path. The ScaledText tests print whole jobs, and most compare
// the page through Wrong with bitmaps that RenderScaled draws from a separate request. Tests that
// need the scaler skip without it; the check of result buffers makes its buffers itself and runs
// in either case. Some memory tests replace an opHandlerTable entry for the length of one RunJob.
const std::string COURIER = "Courier         ", TIMES = "CG Times        ", ARIAL = "Arial           ",
                  SYMBOL = "Symbol          ", WINGDINGS = "Wingdings       ", DOWNLOAD = "DejaVu Download";
constexpr uint32_t COURIER_ID = 11, TIMES_ID = 28, ARIAL_ID = 5, SYMBOL_ID = 27;

using TrueTypeDownload = TrueTypeJobFont;

// User pixel (x, y) is the pair of device pixels 2x and 2x + 1, and ink in either counts. The
// bound on 2 * x + 1 keeps both reads on the row; points off the page have no ink, so callers may
// probe past its edges.
bool Ink(const PsPage &page, int x, int y) {
    if (x < 0 || y < 0 || 2 * x + 1 >= static_cast<int>(page.width) || y >= static_cast<int>(page.height)) return false;
    return ps_PagePixel(page, 2 * x, y) || ps_PagePixel(page, 2 * x + 1, y);
}

std::vector<uint8_t> Pages(const std::vector<std::function<void(JobWriter &)>> &pages) {
    JobWriter w;
    w.beginSession().openDataSource();
    for (const auto &draw : pages) {
        w.beginPage();
        // The set-up is repeated on each page, so no page depends on what the one before it left.
        w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
        // With no pen, PaintPath fills and does not stroke. TextPathFilledMatchesText needs this,
        // since a stroke would add ink that Text does not have.
        w.ub(0).attr(ATTR_NULL_PEN).op(OP_SET_PEN_SOURCE);
        w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE);
        draw(w);
        w.endPage();
    }
    return w.closeDataSource().endSession().bytes();
}

std::vector<uint8_t> OnePage(const std::function<void(JobWriter &)> &draw) { return Pages({draw}); }

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. Without a page it
// returns an empty one that outlives the call, in which Ink finds nothing; otherwise the reference
// points into run, which must stay alive while it is used.
const PsPage &OnlyPage(const JobRun &run) {
    EXPECT_FALSE(run.hasError) << (run.error.name ? run.error.name : "");
    EXPECT_EQ(run.stream.pages.size(), 1u);
    EXPECT_EQ(run.poolBlocksLeft, 0);
    static PsPage none{};
    return run.stream.pages.empty() ? none : run.stream.pages[0];
}

JobWriter &Text16(JobWriter &w, int16_t x, int16_t y, uint16_t code) {
    w.s16xy(x, y).attr(ATTR_POINT).op(OP_SET_CURSOR);
    // The code goes out as a single byte, so 0xE9 is a string of one byte, and a code above 0xFF
    // would lose its high part. No spacing array is sent.
    return w.ubArray(std::string(1, static_cast<char>(code))).attr(ATTR_TEXT_DATA).op(OP_TEXT);
}

// Page pixels in the glyph's box (and a margin) that differ from the glyph
// pasted at the origin.
int Wrong(const PsPage &page, int x, int y, const ScaledBitmap &g) {
    int wrong = 0;
    // Four extra rows and columns on each side catch ink outside the glyph's box, where g.at has
    // to report none.
    for (int r = -4; r < g.height + 4; r++)
        for (int c = -4; c < g.width + 4; c++) {
            // yoff counts upwards from the baseline to the top row while page rows count
            // downwards, hence the minus: with y = 1100 and yoff = 60, row 0 of the bitmap is page
            // row 1040.
            const int px = x + g.xoff + c, py = y - g.yoff + r;
            // Parts off the page are left out, so a glyph cut by the page's edge is compared on
            // what remains.
            const bool onPage = px >= 0 && py >= 0 && 2 * px + 1 < static_cast<int>(page.width) &&
                                py < static_cast<int>(page.height);
            if (onPage) wrong += Ink(page, px, py) != g.at(c, r);
        }
    return wrong;
}

// In-process: a fresh font list and interpreter state.
class ScaledGlyphs : public ::testing::Test {
protected:
    // Tests also call this between their cases. The globals set here outlive a test, so a test
    // that changes a further one should have it reset here as well.
    void SetUp() override {
        VecReset();
        xl_ClearWarnings();
        font_InitFonts();
        font_ResetCurrentFont();
        font_ResetScalerRequest();
        graphicsState.charBoldValue = 0;
        graphicsState.charSubMode = 0;
        graphicsState.writingMode = 0;
        uncachedGlyphBytes = 0;
        static constexpr float PAGE[6] = {1, 0, 0, 1, 0, 0};
        std::memcpy(graphicsState.textPageMatrix, PAGE, sizeof PAGE);
        // a portrait page: an earlier test's turned page may have left its turns
        graphicsState.textQuarterTurns = 0;
        pageOrientation = 0;
        rotatedFeed = 0;
    }
    void TearDown() override {
        font_FreeFonts();
        // Uncached glyphs hang on this queue and not on a font, so freeing the fonts does not
        // reach them. The head is cleared afterwards, or the next user would walk freed records.
        font_FreeGlyphChain(glyphReleaseQueue);  // the uncached glyphs
        glyphReleaseQueue = nullptr;
        xl_ClearWarnings();
    }
    // Selects a font and sets the character matrix as Text would for a
    // size in pixels per em.
    bool Select(const std::string &name, uint16_t set, float k = 400) {
        JobWriter w;
        // SetFont is run to make the font and symbol set current; the size 100 does not matter,
        // because the matrix is overwritten below.
        w.setFont(name, set, 100);
        if (!RunOperators(w.bytes())) return false;
        // The matrix counts eighths of a pixel: 4800 is an em of 600 pixels, and the default 400
        // is one of 50.
        charMatrix[0] = charMatrix[3] = k;
        charMatrix[1] = charMatrix[2] = 0;
        return true;
    }
    // The glyph of a code (1 when made); an uncached record is freed here,
    // as placement would.
    int Glyph(uint16_t code, GlyphRecord **made = nullptr, bool *uncached = nullptr) {
        // The request is filled anew for each glyph, so changes a test has made to graphicsState
        // or charMatrix take effect here. It overwrites whatever scalerRequest held, an outline
        // request included.
        font_SetupScalerRequest(0);
        const int r = font_GetScaledGlyph(0, code);
        GlyphRecord *g = r == 1 ? curGlyphMetrics.record : nullptr;
        if (made) *made = g;
        const bool out = g && (g->stamp & GLYPH_UNCACHED);
        if (uncached) *uncached = out;
        // An uncached record is the caller's to free. made is then set to null so that no test
        // keeps a dangling pointer; the sizes can still be read from curGlyphMetrics.
        if (out) {
            mem_Free(g);
            if (made) *made = nullptr;
        }
        return r;
    }
};

TEST_F(ScaledGlyphs, RequestWordsFollowFontSetAndMode) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    struct Case {
        std::string name;
        uint16_t set;
        int outline;
        // The set's two characters, the first in the low byte: 'R' | '8' << 8 is 0x3852.
        int16_t tag;
        // A built-in's id sits in the low half: 1 << 16 | 11 is 65547. The Wingdings row has 2 in
        // the high half and no id.
        int32_t idWord;
        uint16_t mode;
        int16_t units;
        bool glyph;
    } cases[] = {
        {COURIER, 277, 0, 'R' | '8' << 8, 1 << 16 | 11, 0xB040, 16, true},
        {COURIER, 277, 1, 'R' | '8' << 8, 1 << 16 | 11, 0xB043, 16, true},
        {COURIER, 14, 0, 'E' | '1' << 8, 1 << 16 | 11, 0xB040, 16, true},
        {COURIER, 590, 0, -4, 1 << 16 | 11, 0xB040, 16, true},
        {ARIAL, 341, 0, 'P' | 'C' << 8, 1 << 16 | 5, 0xB040, 3, true},
        {ARIAL, 53, 0, 'L' | 'G' << 8, 1 << 16 | 5, 0xB040, 3, false},   // 1U: a tag, no map
        {SYMBOL, 621, 0, 'S' | 'Y' << 8, 1 << 16 | 27, 0xB040, 3, true},
        {WINGDINGS, 18540, 0, 'W' | 'D' << 8, 2 << 16, 0xB040, 3, false},   // a map; the face has no 'A'
    };
    for (const Case &c : cases) {
        SetUp();
        SCOPED_TRACE(c.name + " " + std::to_string(c.set) + (c.outline ? " outline" : ""));
        // 123.9 must arrive as 123 in the request: the fraction is cut, not rounded.
        ASSERT_TRUE(Select(c.name, c.set, 123.9f));
        // 0.25 * 32768 is the 8192 expected for bitmaps; an outline request carries no bold.
        graphicsState.charBoldValue = 0.25f;
        font_SetupScalerRequest(c.outline);
        const ScalerRequest &r = scalerRequest;
        EXPECT_EQ(r.symbolSetTag, c.tag);
        EXPECT_EQ(r.fontIdWord, c.idWord);
        EXPECT_EQ(static_cast<uint16_t>(r.modeWord), c.mode);
        EXPECT_EQ(r.optionWord, 4);
        EXPECT_EQ(r.bold, c.outline ? 0 : 8192);
        EXPECT_EQ(r.constantOne, 1);
        EXPECT_EQ(r.matrix[0], 123);
        EXPECT_EQ(r.matrix[3], 123);
        EXPECT_EQ(r.outlineUnitCode, c.units);
        EXPECT_EQ(r.scaleX, FIXED_ONE);
        EXPECT_EQ(r.fontData, nullptr);
        // Glyph refills the global that r refers to, as a bitmap request, so this has to stay the
        // last check of the case.
        EXPECT_EQ(Glyph('A') == 1, c.glyph) << "a glyph only through a map (or unmapped in 18N) and a face";
    }
    // 590 passes codes through: 'A' is U+0041 unmapped, as 0N maps it.
    SetUp();
    ASSERT_TRUE(Select(COURIER, 590));
    GlyphRecord *unmapped = nullptr, *mapped = nullptr;
    ASSERT_EQ(Glyph('A', &unmapped), 1);
    // Changing the symbol set must leave the first record alive, as its rows are read below.
    ASSERT_TRUE(Select(COURIER, 14));
    ASSERT_EQ(Glyph('A', &mapped), 1);
    // Rows are whole 32-bit words: a width of 40 takes 2 words, 8 bytes a row.
    EXPECT_EQ(std::memcmp(unmapped->rows(), mapped->rows(), 4 * unmapped->height * ((unmapped->width + 31) / 32)), 0);

    // Set 1 (0A): SetFont refuses it, and a request for it has tag 0 and no
    // map, so no glyphs.
    SetUp();
    JobWriter refused;
    refused.setFont(COURIER, 1, 100);
    EXPECT_FALSE(RunOperators(refused.bytes()));
    SetUp();
    ASSERT_TRUE(Select(COURIER, 14));
    // SetFont has refused set 1, so it is written into the state directly to see what a request
    // makes of it.
    graphicsState.curSymbolSet = 1;
    font_SetupScalerRequest(0);
    EXPECT_EQ(scalerRequest.symbolSetTag, 0);
    EXPECT_EQ(Glyph('A'), 0);

    // Sub mode, unbounded bold values and matrix terms are held to the fields.
    struct Clamp {
        // Bold is multiplied by 32768 and held to 16 unsigned bits: 1.5 gives 49152, 1e30 gives
        // 65535, and a negative value or NaN gives 0. Matrix terms lose their fraction, 99.99
        // becoming 99, and are held at 2147483520 either way, the largest float below 2^31,
        // because converting a larger one to int32_t would overflow.
        float bold, term;
        uint16_t boldWord;
        int32_t word;
    } clamps[] = {{1e30f, 1e30f, 65535, 2147483520}, {-3, -1e30f, 0, -2147483520},
                  {NAN, NAN, 0, 0}, {1.5f, 99.99f, 49152, 99}};
    for (const Clamp &c : clamps) {
        SetUp();
        ASSERT_TRUE(Select(COURIER, 14));
        graphicsState.charSubMode = 1;
        graphicsState.charBoldValue = c.bold;
        charMatrix[1] = c.term;
        font_SetupScalerRequest(0);
        EXPECT_EQ(scalerRequest.bold, c.boldWord) << c.bold;
        EXPECT_EQ(scalerRequest.matrix[1], c.word) << c.term;
        // Sub mode adds 512 to the 4 that plain requests for built-in fonts have.
        EXPECT_EQ(scalerRequest.optionWord, 4 + 512);
    }
}

TEST_F(ScaledGlyphs, DownloadRequestsCarryTheFontAndItsTables) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    TrueTypeDownload dl;
    ASSERT_TRUE(dl.load(kDejaVuSans));
    JobWriter w;
    // Just 'A' is downloaded; the last check of this test relies on 'B' being absent.
    dl.write(w, DOWNLOAD, {'A'});
    w.setFont(DOWNLOAD, 277, 100);
    ASSERT_TRUE(RunOperators(w.bytes())) << errorInfo.code;
    charMatrix[0] = charMatrix[3] = 300;
    font_SetupScalerRequest(1);
    const ScalerRequest &r = scalerRequest;
    EXPECT_EQ(r.symbolSetTag, static_cast<int16_t>(0x8000));
    EXPECT_EQ(r.fontIdWord, 0);
    // The final 3 is there for an outline and gone in the bitmap request below, as with the
    // built-in fonts.
    EXPECT_EQ(static_cast<uint16_t>(r.modeWord), 0x2403 + 0x8050);
    EXPECT_EQ(r.optionWord, 12);
    EXPECT_EQ(r.outlineUnitCode, 3);
    ASSERT_NE(r.fontData, nullptr);
    const auto *d = static_cast<const ScalerDownload *>(r.fontData);
    const std::vector<uint8_t> tables = dl.file.globalTables();
    // The length is asserted first, so that the comparison of the bytes stays inside both blocks.
    ASSERT_EQ(d->tablesLength, tables.size());
    EXPECT_EQ(std::memcmp(d->tables, tables.data(), tables.size()), 0);
    EXPECT_EQ(d->owner, font_CurrentFont());
    font_SetupScalerRequest(0);
    EXPECT_EQ(static_cast<uint16_t>(scalerRequest.modeWord), 0x2400 + 0x8050);
    GlyphRecord *g = nullptr;
    EXPECT_EQ(Glyph('A', &g), 1);
    EXPECT_EQ(Glyph('B'), 0) << "a code the font has no character for";
}

TEST_F(ScaledGlyphs, BoldAndLargeGlyphsStayOutOfTheCache) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    ASSERT_TRUE(Select(TIMES, 14, 400));
    uint32_t keys[4];
    // The cache key is the bit pattern of the four matrix floats, so they are copied as they are
    // and not converted to integers.
    std::memcpy(keys, charMatrix, sizeof keys);
    GlyphRecord *first = nullptr, *again = nullptr;
    bool uncached = true;
    ASSERT_EQ(Glyph('H', &first, &uncached), 1);
    EXPECT_FALSE(uncached);
    ASSERT_EQ(Glyph('H', &again), 1);
    EXPECT_EQ(first, again) << "made once, then taken from the cache";
    EXPECT_EQ(font_LookupGlyph(font_CurrentFont(), 'H', 0, keys), first);
    const uint16_t plainWidth = first->width;

    // Bold: made every time, never put in the cache, never taken from it.
    graphicsState.charBoldValue = 0.1f;
    // The cache lookup takes no bold value. If a bold 'H' were stored, it would be handed out for
    // the plain one, and the plain one for a bold.
    ASSERT_EQ(Glyph('H', nullptr, &uncached), 1);
    EXPECT_TRUE(uncached);
    EXPECT_GE(curGlyphMetrics.width, plainWidth + 4) << "a tenth of an em of 54 pixels wider, not the cached glyph";
    ASSERT_EQ(Glyph('I', nullptr, &uncached), 1);
    EXPECT_TRUE(uncached);
    // 'I' was not made plain before, so finding nothing shows that the bold one was not stored.
    // 'H' could not show this, since its plain glyph is in the cache.
    EXPECT_EQ(font_LookupGlyph(font_CurrentFont(), 'I', 0, keys), nullptr);
    graphicsState.charBoldValue = 0;

    // Above 16,384 bytes the glyph is made outside the cache, and its
    // memory is counted as uncached.
    ASSERT_TRUE(Select(TIMES, 14, 4800));   // 600 pixels an em: 72 pt
    // The matrix has changed, so the key has to be taken again.
    std::memcpy(keys, charMatrix, sizeof keys);
    uncachedGlyphBytes = 0;
    ASSERT_EQ(Glyph('W', nullptr, &uncached), 1);
    EXPECT_TRUE(uncached);
    // Makes sure that the glyph really is above the limit at this size; a small one would go to
    // the cache.
    EXPECT_GT(scalerRequest.glyphBufferSize, 16384u);
    // The count was set to 0, so it shows this one glyph: its buffer and 2048 more. Glyph has
    // already freed the record here, and the count still stands.
    EXPECT_EQ(uncachedGlyphBytes, scalerRequest.glyphBufferSize + 2048);
    EXPECT_EQ(font_LookupGlyph(font_CurrentFont(), 'W', 0, keys), nullptr);
    EXPECT_EQ(Glyph(' '), 0) << "a space has no ink";
}

TEST_F(ScaledGlyphs, AGlyphThatCannotBeHadDrawsNothingAndLeaksNothing) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    ASSERT_TRUE(Select(TIMES, 14, 4800));
    font_SetupScalerRequest(0);
    ASSERT_EQ(scaler_SizeGlyph(&scalerRequest, 'W'), 1);
    // The bytes of the whole glyph in one buffer, from which the first case takes half as its
    // room.
    const uint32_t m = scalerRequest.glyphBufferSize;
    // Counted after the font is selected, so that what Select allocated belongs to the baseline.
    const int64_t blocks = mem_LiveBlocks();
    const int32_t saved = memBudget;
    struct Case {
        const char *what;
        uint32_t room;       // budget left for the glyph
        uint16_t error;
    } cases[] = {
        {"rows in groups fit, the whole does not", m / 2, 0},
        {"not even a group", 1024, ERR_INSUFFICIENT_MEMORY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // An error left by the case before would otherwise be taken for this one's.
        xl_ClearError();
        memBudget = static_cast<int32_t>(c.room);
        const uint32_t before = uncachedGlyphBytes;
        // Both cases return 0, and the error code tells them apart. With half the room the glyph
        // is given up without an error, so a string could go on; 1024 bytes do not hold even a
        // group of rows, and that is an error.
        EXPECT_EQ(font_GetScaledGlyph(0, 'W'), 0);
        EXPECT_EQ(errorInfo.code, c.error);
        EXPECT_EQ(mem_LiveBlocks(), blocks);
        // The budget is back at the room given, so whatever was tried has been freed again.
        EXPECT_EQ(memBudget, static_cast<int32_t>(c.room));
        EXPECT_EQ(uncachedGlyphBytes, before) << "the reservation is taken back";
        memBudget = saved;
    }
    xl_ClearError();
    // An outline that cannot be had is an error.
    font_SetupScalerRequest(1);
    memBudget = 256;
    EXPECT_EQ(font_GetScaledGlyph(1, 'W'), 0);
    EXPECT_EQ(errorInfo.code, ERR_INSUFFICIENT_MEMORY);
    EXPECT_EQ(errorInfo.kind, SUBSYS_TEXT);
    EXPECT_EQ(mem_LiveBlocks(), blocks);
    memBudget = saved;
}

TEST_F(ScaledGlyphs, OutlinesBecomeClosedSubpathsEachFromAMove) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    struct Case {
        std::string font;
        uint16_t set;
        char code;
        // Contours by shape: 'O' has an outer and an inner one, 'B' an outer and two inner ones,
        // 'i' its stem and its dot, and a space none.
        int subpaths;
    } cases[] = {{COURIER, 14, 'O', 2}, {TIMES, 14, 'B', 3}, {ARIAL, 14, 'i', 2}, {COURIER, 14, ' ', 0}};
    for (const Case &c : cases) {
        SetUp();
        SCOPED_TRACE(c.code);
        JobWriter w;
        w.setFont(c.font, c.set, 600).s16xy(1000, 2000).attr(ATTR_POINT).op(OP_SET_CURSOR);
        w.ubArray(std::string(1, c.code)).attr(ATTR_TEXT_DATA).op(OP_TEXT_PATH);
        ASSERT_TRUE(RunOperators(w.bytes())) << errorInfo.code;
        const std::vector<PointRow> rows = PathPoints(pathState.curPath);
        // the cursor's move, the subpaths, the move behind the string
        ASSERT_GE(rows.size(), 1u);
        EXPECT_EQ(rows.front().type, PT_MOVE);
        EXPECT_EQ(rows.back().type, PT_MOVE);
        // (the glyph's first move takes the place of the cursor's)
        int subpaths = 0;
        float minY = 1e9f, maxY = -1e9f;
        // Stops before the last row, which is the move behind the string; this also keeps rows[i +
        // 1] in range.
        for (size_t i = 0; i + 1 < rows.size(); i++) {
            if (rows[i].type == PT_CLOSE) {
                subpaths++;
                EXPECT_EQ(rows[i + 1].type, PT_MOVE) << Describe(rows);
            }
            // A move in the middle without a close before it would mean a contour left open.
            if (i > 0 && rows[i].type == PT_MOVE) { EXPECT_EQ(rows[i - 1].type, PT_CLOSE) << Describe(rows); }
            minY = std::min(minY, rows[i].y);
            maxY = std::max(maxY, rows[i].y);
        }
        EXPECT_EQ(subpaths, c.subpaths) << Describe(rows);
        if (subpaths) {
            // Round shapes dip a little under the baseline at 2000, so 3 percent of the size, 18
            // units, is allowed.
            EXPECT_LT(maxY, 2000 + 0.03f * 600) << "glyphs stand on the baseline, y down";
            EXPECT_GT(maxY - minY, 100);
        }
    }
}

// Results are checked against their buffer before use: a bad one frees
// the buffer and gives no glyph, and a bad outline adds no point.
TEST_F(ScaledGlyphs, ResultsThatDoNotFitTheirBufferGiveNoGlyph) {
    // Positions are counted from the result's header, which starts 16 bytes into the buffer. On a
    // little-endian host the two bytes copied are the low half of v.
    auto put16 = [](std::vector<uint8_t> &b, size_t at, uint32_t v) { std::memcpy(&b[16 + at], &v, 2); };
    auto put32 = [](std::vector<uint8_t> &b, size_t at, int32_t v) { std::memcpy(&b[16 + at], &v, 4); };
    // a sound 40 x 3 bitmap at pitch 12: two words of pixels and one spare
    auto bitmap = [&](uint32_t size) {
        std::vector<uint8_t> b(size, 0);
        put16(b, 0, 12);
        put16(b, 8, 40);
        put16(b, 10, 3);
        // Offsets are in sixteenths of a pixel: 5 * 16 must come out as xOffset 5, and 3 * 16
        // below as yOffset 3.
        put32(b, 12, 5 * 16);
        put32(b, 16, 3 * 16);
        // This also sets the bits past column 40 and the spare third word, so that the test can
        // see the first cleared and the second dropped.
        for (int r = 0; r < 3; r++)
            for (int w = 0; w < 3; w++) put32(b, 28 + 12 * r + 4 * w, -1);
        return b;
    };
    // 16 bytes ahead of the header, 28 of header and 3 rows of 12 make 80, with nothing to spare
    // for another row or a wider pitch.
    const uint32_t soundSize = 16 + 28 + 36;
    struct BitmapCase {
        const char *what;
        // The numbers behind the refusals: height 4 needs 48 bytes where 36 are left, a pitch of 4
        // bytes holds 32 pixels and not 40, 11 is no multiple of 4, and 40000 is beyond the 32767
        // of a signed 16-bit offset.
        std::function<void(std::vector<uint8_t> &)> change;
        bool ok;
    } bitmaps[] = {
        {"sound", [](auto &) {}, true},
        {"width 0", [&](auto &b) { put16(b, 8, 0); }, false},
        {"height past the buffer", [&](auto &b) { put16(b, 10, 4); }, false},
        {"pitch short of the width", [&](auto &b) { put16(b, 0, 4); }, false},
        {"pitch not whole words", [&](auto &b) { put16(b, 0, 11); }, false},
        {"pitch past the buffer", [&](auto &b) { put16(b, 0, 0x7FFC); }, false},
        {"offset past 16 bits", [&](auto &b) { put32(b, 12, 40000 * 16); }, false},
        {"correction pulls the offset past 16 bits", [&](auto &b) { put32(b, 16, 32767 * 16); put16(b, 6, 0x8000); }, false},
    };
    for (const BitmapCase &c : bitmaps) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = bitmap(soundSize);
        c.change(image);
        auto *block = static_cast<uint8_t *>(mem_Alloc(soundSize));
        std::memcpy(block, image.data(), soundSize);
        // Taken while the block is still live, so a freed buffer shows as one block less.
        const int64_t blocks = mem_LiveBlocks();
        const uint32_t keys[4] = {1, 2, 3, 4};
        // The call takes over the block. When it gives no glyph it has freed the block itself;
        // otherwise the test frees the record and nothing else.
        GlyphRecord *g = font_TakeScalerBitmap(block, soundSize, keys, 65);
        EXPECT_EQ(g != nullptr, c.ok);
        if (!g) {
            EXPECT_EQ(mem_LiveBlocks(), blocks - 1) << "the buffer is freed";
            continue;
        }
        EXPECT_EQ(g->width, 40);
        EXPECT_EQ(g->height, 3);
        EXPECT_EQ(g->xOffset, 5);
        EXPECT_EQ(g->yOffset, 3);
        EXPECT_EQ(g->keys[3], 4u);
        // rows of two words right after the header, bits past the width clear
        for (int r = 0; r < 3; r++) {
            EXPECT_EQ(g->rows()[2 * r], 0xFFFFFFFFu);
            // 40 pixels are one full word and the top 8 bits of the second; the highest bit is the
            // leftmost pixel.
            EXPECT_EQ(g->rows()[2 * r + 1], 0xFF000000u);
        }
        mem_Free(g);
    }

    // a sound outline: one contour of a move, a line and a cubic back
    auto outline = [&]() {
        // 16 bytes ahead, a header of 44, a contour record of 20 with its types inside, and 6
        // points of two 32-bit coordinates: 128 bytes.
        std::vector<uint8_t> b(16 + 44 + 20 + 6 * 8, 0);
        // A binary exponent for the coordinates: 640 * 2^-6 is 10 pixels.
        put16(b, 24, static_cast<uint16_t>(-6));
        put16(b, 42, 1);
        put16(b, 44 + 0, 6);
        put16(b, 44 + 2, 6);
        // Where the types and, on the next line, the points start, counted from the contour
        // record: 10 and 20, as in the two copies below.
        put16(b, 44 + 6, 10);
        put16(b, 44 + 8, 20);
        // The contour is walked from its last point back, and a type tells how to reach the points
        // before it. The 1 at point 5 is a line to point 4, the 3 there a cubic by points 3 and 2
        // to point 1, the 1 there a line to point 0, whose 0 ends the contour.
        const uint8_t types[6] = {0, 1, 2, 2, 3, 1};
        std::memcpy(&b[16 + 44 + 10], types, 6);
        const int32_t pts[12] = {0, 0, 640, 0, 640, 640, 320, 960, 0, 640, 0, 0};
        std::memcpy(&b[16 + 44 + 20], pts, sizeof pts);
        return b;
    };
    struct OutlineCase {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> change;
        int points;   // path points added
    } outlines[] = {
        {"sound", [](auto &) {}, 7},
        {"no contours", [&](auto &b) { put16(b, 42, 0); }, 0},
        {"records past the buffer", [&](auto &b) { put16(b, 42, 9); }, 0},
        {"points past the buffer", [&](auto &b) { put16(b, 44 + 8, 40); }, 0},
        {"types past the buffer", [&](auto &b) { put16(b, 44 + 6, 0xFFF0); }, 0},
        {"steps and points differ", [&](auto &b) { put16(b, 44 + 0, 5); }, 0},
        {"exponent out of bounds", [&](auto &b) { put16(b, 24, 300); }, 0},
        {"a cubic reaching past the first point", [&](auto &b) { b[16 + 44 + 10 + 1] = 3; b[16 + 44 + 10 + 4] = 1; }, 4},
    };
    for (const OutlineCase &c : outlines) {
        SCOPED_TRACE(c.what);
        SetUp();
        std::vector<uint8_t> image = outline();
        c.change(image);
        auto *block = static_cast<uint8_t *>(mem_Alloc(static_cast<uint32_t>(image.size())));
        std::memcpy(block, image.data(), image.size());
        const int64_t blocks = mem_LiveBlocks();
        // The outline is placed at the cursor with y flipped: the point (320, 960) is 5 right and
        // 15 up, and so lands on (105, 185).
        textCursor[0] = 100;
        textCursor[1] = 200;
        // The last case still succeeds. Its type 3 sits at point 1, which has one point before it
        // where a cubic takes three; the cubic is left out and the four points already added stay.
        // The other bad outlines add no point at all.
        EXPECT_EQ(font_TakeScalerOutline(block, static_cast<uint32_t>(image.size())), c.points > 0);
        EXPECT_EQ(mem_LiveBlocks(), blocks - 1) << "the buffer is freed (the points fit the static chunk)";
        const std::vector<PointRow> rows = PathPoints(pathState.curPath);
        EXPECT_EQ(rows.size(), static_cast<size_t>(c.points)) << Describe(rows);
        if (std::string(c.what) == "sound") {
            // from the last point back: line, cubic, line, closed; y flips
            const std::vector<PointRow> want = {{PT_MOVE, 100, 200},   {PT_LINE, 100, 190}, {PT_CURVE, 105, 185},
                                                {PT_CURVE, 110, 190},  {PT_CURVE, 110, 200}, {PT_LINE, 100, 200},
                                                {PT_CLOSE, 100, 200}};
            EXPECT_EQ(rows, want) << Describe(rows);
        }
    }
}

TEST(ScaledText, GlyphsLandOnTheScalersOwnPixels) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    struct Case {
        const char *what;
        std::string font;
        uint32_t id;
        bool scalableKind;
        uint16_t set;
        float size;
        uint16_t code;
        uint32_t index;   // what the set's map gives
        float bold = 0;
        int16_t x = 700, y = 1100;
    } cases[] = {
        {"12 pt, cached", COURIER, COURIER_ID, true, 14, 100, 'H', 'H'},
        {"72 pt, uncached, cut at three band borders", TIMES, TIMES_ID, true, 14, 600, 'W', 'W', 0, 700, 1060},
        {"bold", ARIAL, ARIAL_ID, false, 14, 200, 'H', 'H', 0.05f},
        {"0xA1 under Roman-8", COURIER, COURIER_ID, true, 277, 300, 0xA1, 0xC0},
        {"0xA1 under Latin 1", COURIER, COURIER_ID, true, 14, 300, 0xA1, 0xA1},
        {"Symbol's own codes", SYMBOL, SYMBOL_ID, false, 621, 300, 'a', 'a'},
        {"above the page's top", TIMES, TIMES_ID, true, 14, 600, 'W', 'W', 0, 700, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const JobRun run = RunJob(OnePage([&](JobWriter &w) {
            // Sent for the bold case alone; the others print with the bold value a page starts
            // with.
            if (c.bold) w.r32(c.bold).attr(ATTR_CHAR_BOLD_VALUE).op(OP_SET_CHAR_BOLD_VALUE);
            w.setFont(c.font, c.set, c.size);
            Text16(w, c.x, c.y, c.code);
        }));
        const PsPage &page = OnlyPage(run);
        ScalerRequest r = TextRequest(c.id, c.scalableKind, c.size);
        // 0.05 * 32768 is 1638.4, rounded to 1638. It has to equal the word in the interpreter's
        // own request, or the two bitmaps could differ.
        r.bold = static_cast<uint16_t>(std::lround(c.bold * 32768));
        const ScaledBitmap g = RenderScaled(r, c.index);
        ASSERT_TRUE(g.ok);
        // An empty reference would match an empty page, so some ink is required first.
        ASSERT_GT(g.ink(), 100);
        // Confirms that the glyphs of size 600 pass the 16,384-byte limit and so take the uncached
        // way.
        if (c.size >= 600) { EXPECT_GT(g.size, 16384u); }
        EXPECT_EQ(Wrong(page, c.x, c.y, g), 0);
    }
    // The two maps give two different glyphs for one code.
    const ScaledBitmap a = RenderScaled(TextRequest(COURIER_ID, true, 300), 0xC0);
    const ScaledBitmap b = RenderScaled(TextRequest(COURIER_ID, true, 300), 0xA1);
    // Were they the same, the two 0xA1 cases above could not tell which map had been used.
    EXPECT_NE(a.rows, b.rows);
}

// Wingdings under 579L: the map hands the scaler the face's own codes, which
// it finds in the face's symbol charmap. Codes the face has print exactly the
// scaler's glyph; a code it lacks, and one below the map's range, print nothing.
TEST(ScaledText, WingdingsPrintsItsFacesOwnCodes) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    ScalerRequest r = TextRequest(45, false, 300);
    // Puts the font set in the high half and 0 in the id half, in place of the id given to
    // TextRequest. RequestWordsFollowFontSetAndMode expects a word of this form from the
    // interpreter for the same font.
    r.fontIdWord = static_cast<int32_t>(uint32_t{SCALER_FONTSET_DINGBATS} << 16);
    struct Case {
        uint8_t code;
        // A disc fills pi / 4, about 0.785, of its box and a square nearly all of it. The limits
        // catch a wrong glyph on which the page and RenderScaled would agree.
        double minFill, maxFill;   // ink over the glyph's box: the shape's own share
    } cases[] = {{0x6C, 0.70, 0.86}, {0x6E, 0.95, 1.0}, {0xFC, 0.1, 0.6}};   // disc, square, tick
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        const JobRun run = RunJob(OnePage([&](JobWriter &w) {
            w.setFont(WINGDINGS, 18540, 300);
            Text16(w, 700, 1100, c.code);
        }));
        const PsPage &page = OnlyPage(run);
        const ScaledBitmap g = RenderScaled(r, c.code);
        ASSERT_TRUE(g.ok);
        ASSERT_GT(g.ink(), 100);
        const double fill = double(g.ink()) / (g.width * g.height);
        EXPECT_GE(fill, c.minFill);
        EXPECT_LE(fill, c.maxFill);
        EXPECT_EQ(Wrong(page, 700, 1100, g), 0);
    }
    for (uint8_t code : {uint8_t{0x4A}, uint8_t{0x41}, uint8_t{0x1F}}) {
        SCOPED_TRACE(code);
        const JobRun run = RunJob(OnePage([&](JobWriter &w) {
            w.setFont(WINGDINGS, 18540, 300);
            Text16(w, 700, 1100, code);
        }));
        const PsPage &page = OnlyPage(run);
        // There is no reference glyph to give a box, so the whole page is searched for ink.
        int ink = 0;
        for (int y = 0; y < static_cast<int>(page.height); y++)
            for (int x = 0; 2 * x + 1 < static_cast<int>(page.width); x++) ink += Ink(page, x, y);
        EXPECT_EQ(ink, 0);
    }
}

// Text and TextPath filled by PaintPath draw the same string: almost all ink
// of each lies within a pixel of the other's (two fills of one outline).
TEST(ScaledText, TextPathFilledMatchesText) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    struct Case {
        std::string font;
        float size;
    } cases[] = {{COURIER, 100}, {TIMES, 300}, {ARIAL, 600}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.font + std::to_string(c.size));
        // The same string is drawn twice, 2400 rows apart, so one page can be compared with itself
        // by a shift.
        const int16_t y1 = 1200, y2 = 3600;
        const JobRun run = RunJob(OnePage([&](JobWriter &w) {
            w.setFont(c.font, 14, c.size);
            const std::string s = "Sphinx@8";
            // Both strings get the same whole-number spacing, 45 units at size 100, so differences
            // come from the glyphs alone.
            const std::vector<int16_t> spacing(s.size(), static_cast<int16_t>(c.size * 0.45f));
            w.s16xy(300, y1).attr(ATTR_POINT).op(OP_SET_CURSOR);
            w.ubArray(s).attr(ATTR_TEXT_DATA).s16Array(spacing).attr(ATTR_X_SPACING_DATA).op(OP_TEXT);
            w.s16xy(300, y2).attr(ATTR_POINT).op(OP_SET_CURSOR);
            w.ubArray(s).attr(ATTR_TEXT_DATA).s16Array(spacing).attr(ATTR_X_SPACING_DATA);
            w.op(OP_TEXT_PATH).op(OP_PAINT_PATH);
        }));
        const PsPage &page = OnlyPage(run);
        auto near = [&](int x, int y) {
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++)
                    if (Ink(page, x + dx, y + dy)) return true;
            return false;
        };
        int inkText = 0, matchedText = 0, inkPath = 0, matchedPath = 0;
        // Rows 500 to 1499 hold the string drawn by Text, and 2900 to 3899 the filled path; at the
        // largest size, 600, this leaves room above and below the letters.
        for (int y = y1 - 700; y < y1 + 300; y++)
            for (int x = 250; x < 4000; x++) {
                // Matched both ways, because one direction alone would miss ink that only the
                // other string has.
                if (Ink(page, x, y)) inkText++, matchedText += near(x, y + (y2 - y1));
                if (Ink(page, x, y + (y2 - y1))) inkPath++, matchedPath += near(x, y);
            }
        // With no ink at all the shares below would hold trivially, as 0 >= 0.
        ASSERT_GT(inkText, 1000);
        EXPECT_GE(matchedText, 0.99 * inkText);
        EXPECT_GE(matchedPath, 0.99 * inkPath);
    }
}

TEST(ScaledText, DownloadedTrueTypePrintsAsTheScalerDrawsIt) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    TrueTypeDownload dl;
    ASSERT_TRUE(dl.load(kDejaVuSans));
    // A second copy of the font that goes to the scaler directly, while dl writes the job. The
    // page is thus checked against a request the interpreter had no part in.
    TtfDownload reference;
    ASSERT_TRUE(reference.load(kDejaVuSans));
    const std::vector<uint32_t> codes = {'g', 0xE9, 0xC5};   // a simple glyph and two composite ones
    for (uint32_t u : codes) reference.add(u);
    // Makes sure that 0xE9 is a composite glyph in this face; otherwise it would test no more than
    // 'g' does.
    ASSERT_FALSE(dl.file.components(dl.file.glyphOf(0xE9)).empty());
    const float size = 250;   // a multiple of 25: w = 250, an em of 2000 / 8 pixels
    const JobRun run = RunJob(OnePage([&](JobWriter &w) {
        dl.write(w, DOWNLOAD, codes);
        w.setFont(DOWNLOAD, 277, size);
        for (size_t i = 0; i < codes.size(); i++) Text16(w, static_cast<int16_t>(600 + 500 * i), 1000, static_cast<uint16_t>(codes[i]));
        // BeginChar replaces 'g' by the glyph of 'Q': the font's glyphs change
        dl.chars(w, DOWNLOAD, {'g'}, 'Q');
        w.setFont(DOWNLOAD, 277, size);
        Text16(w, 600, 2000, 'g');
    }));
    const PsPage &page = OnlyPage(run);
    ScalerRequest r = reference.request(250);
    for (size_t i = 0; i < codes.size(); i++) {
        SCOPED_TRACE(codes[i]);
        const ScaledBitmap g = RenderScaled(r, codes[i]);
        ASSERT_TRUE(g.ok);
        ASSERT_GT(g.ink(), 200);
        EXPECT_EQ(Wrong(page, static_cast<int>(600 + 500 * i), 1000, g), 0);
    }
    reference.add('Q');
    // Does to the reference what the second BeginChar did to the font: 'g' now leads to the glyph
    // of 'Q'. The new serial marks the changed state.
    reference.codes['g'] = reference.codes['Q'];
    reference.d.serial = 2;
    EXPECT_EQ(Wrong(page, 600, 2000, RenderScaled(reference.request(250), 'g')), 0);
    // reference is a local, so the scaler has to let go of it before the test returns.
    scaler_ForgetDownload(&reference);
}

// The pool's live blocks as each page begins.
std::vector<int64_t> blocksAtPageStart;
int CountingBeginPage() {
    // Counts before job_BeginPage runs, so the figure is what the page before left behind, without
    // the new page's own blocks.
    blocksAtPageStart.push_back(mem_LiveBlocks());
    return job_BeginPage();
}

TEST(ScaledText, PagesOfBoldAndLargeGlyphsGiveTheirMemoryBack) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    const OperatorHandler saved = opHandlerTable[OP_BEGIN_PAGE];
    opHandlerTable[OP_BEGIN_PAGE] = CountingBeginPage;
    blocksAtPageStart.clear();
    auto page = [](JobWriter &w) {
        // Each page has bold glyphs, glyphs too large for the cache, and small plain ones that
        // stay cached. The bold value goes back to 0 in between, or the last two kinds would be
        // made bold as well.
        w.r32(0.08f).attr(ATTR_CHAR_BOLD_VALUE).op(OP_SET_CHAR_BOLD_VALUE);
        w.setFont(TIMES, 14, 200).textAt(300, 600, "Bold text", 90);
        w.r32(0).attr(ATTR_CHAR_BOLD_VALUE).op(OP_SET_CHAR_BOLD_VALUE);
        w.setFont(ARIAL, 14, 900).textAt(300, 2000, "WMW", 250);
        w.setFont(COURIER, 14, 100).textAt(300, 3000, "cached text", 60);
    };
    const JobRun run = RunJob(Pages({page, page, page, page}));
    opHandlerTable[OP_BEGIN_PAGE] = saved;
    EXPECT_FALSE(run.hasError) << (run.error.name ? run.error.name : "");
    ASSERT_EQ(run.stream.pages.size(), 4u);
    EXPECT_EQ(run.poolBlocksLeft, 0);
    // After the first page (whose plain glyphs stay cached) every page
    // starts with the same blocks: bold and large glyphs went with their page.
    ASSERT_EQ(blocksAtPageStart.size(), 4u);
    // Index 1 is the baseline and not 0, because before the first page no glyph has been cached
    // yet.
    EXPECT_EQ(blocksAtPageStart[2], blocksAtPageStart[1]);
    EXPECT_EQ(blocksAtPageStart[3], blocksAtPageStart[1]);
    const PsPage &first = run.stream.pages[0];
    for (const PsPage &p : run.stream.pages) {
        // Sizes are compared first, so that memcmp stays inside both pages.
        ASSERT_EQ(p.rowBytes * p.height, first.rowBytes * first.height);
        EXPECT_EQ(std::memcmp(p.bits, first.bits, size_t{p.rowBytes} * p.height), 0) << "pages alike";
    }
}

// Text with little memory left: a glyph that cannot be had whole draws
// nothing and the string goes on; with not even a row group to be had,
// Text retries the character once and then fails. Nothing leaks.
int32_t textRoom = 0;
int TextWithRoom() {
    // Works by the difference: added back after the call, it leaves blocks that Text has taken and
    // keeps charged to the budget.
    const int32_t held = memBudget - textRoom;
    memBudget = textRoom;
    const int ok = txt_Text();
    memBudget += held;
    return ok;
}

TEST(ScaledText, AGlyphThatCannotBeHadDrawsNothing) {
    if (!scaler_Available()) GTEST_SKIP() << "built without the scaler";
    const float size = 4500;   // a W of about 2.5 MB
    ScalerRequest big = TextRequest(TIMES_ID, true, size);
    // Gives the bytes that a whole 'W' takes. The first case allows three fifths of them: too
    // little for the 'W', enough for the page's bands and the 'i'.
    ASSERT_EQ(scaler_SizeGlyph(&big, 'W'), 1);
    const ScaledBitmap i = RenderScaled(TextRequest(TIMES_ID, true, size), 'i');
    struct Case {
        const char *what;
        int32_t room;   // budget left while Text runs
        bool fails;
    } cases[] = {{"room for the page's bands and row groups", static_cast<int32_t>(big.glyphBufferSize * 3 / 5), false},
                 {"room for nothing", 2000, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Saved and put back within each case, so no ASSERT can leave the test with the wrapper
        // still in the table.
        const OperatorHandler saved = opHandlerTable[OP_TEXT];
        opHandlerTable[OP_TEXT] = TextWithRoom;
        textRoom = c.room;
        const JobRun run = RunJob(OnePage([&](JobWriter &w) {
            w.setFont(TIMES, 14, size);
            w.s16xy(100, 4000).attr(ATTR_POINT).op(OP_SET_CURSOR);
            // The 'W' advances by its 3300 even though it draws nothing, which puts the 'i' at 100
            // + 3300 = 3400.
            w.ubArray("Wi").attr(ATTR_TEXT_DATA).s16Array({3300, 0}).attr(ATTR_X_SPACING_DATA).op(OP_TEXT);
        }));
        opHandlerTable[OP_TEXT] = saved;
        EXPECT_EQ(run.poolBlocksLeft, 0);
        if (c.fails) {
            ASSERT_TRUE(run.hasError);
            EXPECT_STREQ(run.error.name, "InsufficientMemory");
            continue;
        }
        const PsPage &page = OnlyPage(run);
        EXPECT_EQ(Wrong(page, 3400, 4000, i), 0) << "the glyph that could be had, after it";
        EXPECT_GT(i.ink(), 100000);
        // Looks from the page's left edge to where the 'i' begins, since the 'W' would have
        // started near x = 100.
        int ink = 0;
        for (int y = 0; y < 6400; y++)
            for (int x = 0; x < 3400 + i.xoff; x++) ink += Ink(page, x, y);
        EXPECT_EQ(ink, 0) << "nothing of the glyph that could not (most of its box)";
    }
}

}  // namespace
