// The Text and TextPath operators: their errors, the cursor's moves by the
// spacing arrays (also through a turned CTM), its clamp, empty strings, and
// the single retry after a refused glyph-cache insert.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "control.h"
#include "font.h"
#include "gstate.h"
#include "job.h"
#include "kernel.h"
#include "path.h"
#include "textint.h"
#include "vecint.h"
#include "support/font_data.h"
#include "support/harness.h"
#include "support/jobwriter.h"
#include "support/vec_run.h"
#include "tools/xlcompare_lib.h"

using namespace xltest;

namespace {

// Runs the Text and TextPath operators in two ways. Whole jobs built by OnePage go through RunJob,
// and their error or printed pixels are checked; the TextCursor fixture runs bare operators on the
// interpreter's globals and reads the cursor and the path back. Two retry tests swap an entry of
// opHandlerTable for a wrapper that shrinks memBudget, while a low-memory handler gives the held
// share back on a chosen call. Wrapper, handler and test share file-level counters, and the table
// entry is put back before an assertion can leave the test.
const std::string NAME = "Ops";

// The gray brush at level 0 is set before draw runs, so a caller adds just fonts, cursor moves and
// text to get black glyphs.
std::vector<uint8_t> OnePage(const std::function<void(JobWriter &)> &draw) {
    JobWriter w;
    w.beginSession().openDataSource().beginPage();
    w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
    w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE);
    draw(w);
    return w.endPage().closeDataSource().endSession().bytes();
}

void Download(JobWriter &w) {
    w.beginFontHeader(NAME).readFontHeader(BitmapFontHeader(600)).endFontHeader();
    // The rows 0xE0, 0xA0, 0xE0 are 111, 101, 111 in their top three bits: a 3 x 3 ring of 8
    // pixels with a hole. Its top row lies 3 above the baseline, so at (500, 500) it covers rows
    // 497 to 499 and columns 500 to 502.
    w.beginChar(NAME).readChar(65, BitmapCharData(0, 3, 3, 3, {0xE0, 0xA0, 0xE0})).endChar();
    w.setFont(NAME, 277);
}

// Each case is a job of its own, and the pool must be empty after it, so an operator that fails
// may not leave its allocations behind.
TEST(TextOps, ErrorsOfTextAndTextPath) {
    struct Case {
        const char *what;
        std::function<void(JobWriter &)> draw;
        const char *error;
        const char *kind;
    } cases[] = {
        {"no current point", [](JobWriter &w) { Download(w); w.ubArray("A").attr(ATTR_TEXT_DATA).op(OP_TEXT); },
         "CurrentCursorUndefined", "IMAGE"},
        {"TextPath with no current point",
         [](JobWriter &w) { w.setFont("Arial           ", 277); w.ubArray("A").attr(ATTR_TEXT_DATA).op(OP_TEXT_PATH); },
         "CurrentCursorUndefined", "GE"},
        {"no font", [](JobWriter &w) { w.textAt(100, 100, "A"); }, "NoCurrentFont", "TEXT"},
        {"CharAngle 30 with a Line Printer font",
         [](JobWriter &w) {
             w.setFont("Line Printer  0N", 14);
             w.r32(30).attr(ATTR_CHAR_ANGLE).op(OP_SET_CHAR_ANGLE);
             w.textAt(100, 100, "A");
         },
         "IllegalFontData", "TEXT"},
        {"spacing of another length",
         [](JobWriter &w) {
             Download(w);
             w.s16xy(100, 100).attr(ATTR_POINT).op(OP_SET_CURSOR);
             // Two characters but one spacing entry: the lengths have to be equal.
             w.ubArray("AA").attr(ATTR_TEXT_DATA).ubArray(std::vector<uint8_t>{10}).attr(ATTR_X_SPACING_DATA).op(OP_TEXT);
         },
         "IllegalArraySize", "TEXT"},
        {"TextPath with a bitmap font",
         [](JobWriter &w) {
             Download(w);
             w.s16xy(100, 100).attr(ATTR_POINT).op(OP_SET_CURSOR);
             w.ubArray("A").attr(ATTR_TEXT_DATA).op(OP_TEXT_PATH);
         },
         "IllegalFontData", "TEXT"},
        {"no TextData", [](JobWriter &w) { Download(w); w.s16xy(1, 1).attr(ATTR_POINT).op(OP_SET_CURSOR).op(OP_TEXT); },
         "MissingAttribute", "KERNEL"},
        {"real spacing",
         [](JobWriter &w) {
             Download(w);
             w.s16xy(100, 100).attr(ATTR_POINT).op(OP_SET_CURSOR);
             // The array has the right length, one entry for one character, so it is the real type
             // that gets refused.
             w.ubArray("A").attr(ATTR_TEXT_DATA).r32Array({1.0f}).attr(ATTR_X_SPACING_DATA).op(OP_TEXT);
         },
         "IllegalAttributeDataType", "KERNEL"},
        {"a downloaded font removed from a saved level",
         [](JobWriter &w) {
             Download(w);
             // The font is removed while the pushed level still refers to it. PopGS brings that
             // level back, and the text after it must find no font rather than the removed one.
             w.op(OP_PUSH_GS).ubArray(NAME).attr(ATTR_FONT_NAME).op(OP_REMOVE_FONT).op(OP_POP_GS);
             w.textAt(100, 100, "A");
         },
         "NoCurrentFont", "TEXT"},
    };
    for (const Case &c : cases) {
        const JobRun run = RunJob(OnePage(c.draw));
        ASSERT_TRUE(run.hasError) << c.what;
        EXPECT_STREQ(run.error.name, c.error) << c.what;
        EXPECT_STREQ(run.error.kindName, c.kind) << c.what;
        EXPECT_EQ(run.poolBlocksLeft, 0) << c.what;
    }
}

// Runs operators without a page or a job around them. A test may call SetUp and TearDown again for
// each case of a loop; together with the framework's own calls each then runs twice in a row, so
// both must stand repetition.
class TextCursor : public ::testing::Test {
protected:
    void SetUp() override {
        VecReset();
        gsDepth = 0;
        gs_ResetPageAttributes();
        font_InitFonts();
        font_ResetCurrentFont();
        // no clip path: glyphs are not drawn, the cursor still moves
        vec_EmptyPath(&pathState.clipPath);
    }
    void TearDown() override {
        vec_ResetPathState();
        font_FreeFonts();
        xl_ResetArrayBlocks();
    }
    // Replaces the linear part and zeroes the translation, so (x, y) goes to (a x + c y, b x + d
    // y). With (0, -1, 1, 0) the point (1000, 1000) becomes (1000, -1000).
    static void Ctm(float a, float b, float c, float d) {
        float *m = graphicsState.ctm;
        m[0] = a, m[1] = b, m[2] = c, m[3] = d, m[4] = 0, m[5] = 0;
    }
};

// The start and the spacing both go through the CTM. Scaled by 2, (100, 100) is device (200, 200)
// and three steps of 10 add 60, giving 260. In the clamped case two steps reach 120000 and a third
// would reach 180000, but the end is held at 131700.
TEST_F(TextCursor, SpacingMovesTheCursorAlongTheCtmAndClamps) {
    struct Case {
        const char *what;
        float ctm[4];
        int16_t x, y;       // SetCursor
        uint16_t dx, dy;    // spacing a character (3 characters)
        int32_t endX, endY; // device cursor after the string
    } cases[] = {
        {"identity", {1, 0, 0, 1}, 1000, 1000, 10, 0, 1030, 1000},
        {"y spacing", {1, 0, 0, 1}, 1000, 1000, 0, 7, 1000, 1021},
        {"turned (0, -1, 1, 0)", {0, -1, 1, 0}, 1000, 1000, 10, 0, 1000, -1030},
        {"upside down", {-1, 0, 0, -1}, 1000, 1000, 10, 0, -1030, -1000},
        {"scaled by 2: the general form", {2, 0, 0, 2}, 100, 100, 10, 0, 260, 200},
        {"clamped", {1, 0, 0, 1}, 0, 0, 60000, 0, 131700, 0},
    };
    for (const Case &c : cases) {
        SetUp();
        Ctm(c.ctm[0], c.ctm[1], c.ctm[2], c.ctm[3]);
        JobWriter w;
        w.setFont("Line Printer  0N", 14);
        w.s16xy(c.x, c.y).attr(ATTR_POINT).op(OP_SET_CURSOR);
        // The middle character is a space, which must advance by its spacing like the letters.
        w.ubArray("A A").attr(ATTR_TEXT_DATA);
        // A zero leaves the attribute out altogether, so these cases also cover text with a single
        // spacing array. The entries are unsigned because 60000 does not fit a signed 16-bit
        // value.
        if (c.dx) w.u16Array({c.dx, c.dx, c.dx}).attr(ATTR_X_SPACING_DATA);
        if (c.dy) w.u16Array({c.dy, c.dy, c.dy}).attr(ATTR_Y_SPACING_DATA);
        w.op(OP_TEXT);
        ASSERT_TRUE(RunOperators(w.bytes())) << c.what << ": error " << errorInfo.code;
        EXPECT_EQ(textCursor[0], c.endX) << c.what;
        EXPECT_EQ(textCursor[1], c.endY) << c.what;
        // Text must leave the cursor and the path in step: the path's last point is a move to the
        // same device position.
        const PathPoint *p = vec_LastPoint(&pathState.curPath);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->type, PT_MOVE) << c.what;
        EXPECT_EQ(static_cast<int32_t>(p->x), c.endX) << c.what << ": the new current point";
        EXPECT_EQ(static_cast<int32_t>(p->y), c.endY) << c.what;
        TearDown();
    }
}

TEST_F(TextCursor, AnEmptyStringOnlyAddsTheMove) {
    JobWriter w;
    w.setFont("Line Printer  0N", 14);
    w.s16xy(50, 60).attr(ATTR_POINT).op(OP_SET_CURSOR);
    w.ubArray(std::vector<uint8_t>{}).attr(ATTR_TEXT_DATA).op(OP_TEXT);
    ASSERT_TRUE(RunOperators(w.bytes())) << errorInfo.code;
    const PathPoint *p = vec_LastPoint(&pathState.curPath);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->x, 50);
    EXPECT_EQ(p->y, 60);
}

// Under XOR a glyph placed twice would vanish: a refused cache insert
// places nothing, the retry places the glyph once. While Text runs the pool
// holds too little for the font's bucket array; the low-memory handler gives
// the memory back on its third call: the insert and its own retry are
// refused, Text's retry succeeds.
int32_t heldBack = 0;
int handlerCalls = 0;
// Does nothing while heldBack is 0, so it may stay registered after the wrapper returns. The test
// of heldBack comes before the increment: once the memory is given back, further calls are not
// counted and handlerCalls rests at 3.
void GiveBackOnThirdCall() {
    if (heldBack && ++handlerCalls == 3) {
        memBudget += heldBack;
        heldBack = 0;
    }
}
int TextWithLittleMemory() {
    constexpr int32_t LEFT = 400;  // a small glyph record, not 256 bucket heads
    heldBack = memBudget - LEFT;
    memBudget = LEFT;
    handlerCalls = 0;
    mem_RegisterLowMemoryHandler(GiveBackOnThirdCall);
    const int ok = txt_Text();
    // Adds the held share back instead of restoring the old value, so that memory Text has taken
    // and still holds stays deducted. If the handler has already returned the share, heldBack is 0
    // and this changes nothing.
    memBudget += heldBack;
    heldBack = 0;
    return ok;
}

TEST(TextRetry, ARefusedCacheInsertShowsTheGlyphOnce) {
    const OperatorHandler saved = opHandlerTable[OP_TEXT];
    opHandlerTable[OP_TEXT] = TextWithLittleMemory;
    const JobRun run = RunJob(OnePage([](JobWriter &w) {
        Download(w);
        w.ub(0x99).attr(ATTR_ROP3).op(OP_SET_ROP);  // ink of source XOR destination
        w.textAt(500, 500, "A");
    }));
    opHandlerTable[OP_TEXT] = saved;
    EXPECT_EQ(handlerCalls, 3) << "the insert, its own retry, Text's retry";
    ASSERT_FALSE(run.hasError) << (run.error.name ? run.error.name : "");
    ASSERT_EQ(run.stream.pages.size(), 1u);
    const PsPage &page = run.stream.pages[0];
    int wrong = 0;
    // The window reaches past the ring on each side, so a misplaced copy counts as wrong too.
    for (int y = 490; y < 510; y++)
        for (int x = 490; x < 510; x++) {
            // The page has two pixels across for each user unit, hence 2 * x; the left one of the
            // pair is looked at.
            const bool ink = ps_PagePixel(page, 2 * x, y);
            const int c = x - 500, r = y - 497;
            const bool want = c >= 0 && c < 3 && r >= 0 && r < 3 && !(c == 1 && r == 1);
            if (ink != want) wrong++;
        }
    EXPECT_EQ(wrong, 0) << "the ring of the glyph, drawn once";
}

// EndFontHeader with too little memory for the header: the glyphs move to
// the band free lists, the page's bands are rendered early, and the header
// is made on the second try; glyphs drawn before and after print whole.
int32_t headerHeldBack = 0;
int headerHandlerCalls = 0;
// Idle without a held share, like GiveBackOnThirdCall. The first call returns nothing, so the
// header is refused once; the second returns the share.
void GiveBackOnSecondCall() {
    if (headerHeldBack && ++headerHandlerCalls == 2) {
        memBudget += headerHeldBack;
        headerHeldBack = 0;
    }
}
int endFontHeaderCalls = 0;
int EndFontHeaderWithLittleMemory() {
    // Download's small header is the first call and passes through untouched. A job run with this
    // wrapper therefore has to end its large header second.
    if (++endFontHeaderCalls != 2) return font_EndFontHeader();  // the second font's header only
    constexpr int32_t LEFT = 2000000;  // room for band bitmaps, not for the header
    headerHeldBack = memBudget - LEFT;
    memBudget = LEFT;
    headerHandlerCalls = 0;
    mem_RegisterLowMemoryHandler(GiveBackOnSecondCall);
    const int ok = font_EndFontHeader();
    memBudget += headerHeldBack;
    headerHeldBack = 0;
    return ok;
}

TEST(TextRetry, EndFontHeaderRendersThePageEarlyAndTriesAgain) {
    const OperatorHandler saved = opHandlerTable[OP_END_FONT_HEADER];
    opHandlerTable[OP_END_FONT_HEADER] = EndFontHeaderWithLittleMemory;
    endFontHeaderCalls = 0;
    const JobRun run = RunJob(OnePage([&](JobWriter &w) {
        Download(w);
        w.textAt(500, 500, "A");
        w.textAt(600, 3000, "A");
        // a second font whose header is 2.4 MB of 'VI' in 40 blocks
        std::vector<uint8_t> big = FontFixedPart();
        // These 2,400,000 bytes exceed the 2,000,000 left in the budget, so the header cannot be
        // made until the share is back.
        PutSegment(big, "VI", std::vector<uint8_t>(2400000, 0x55));
        PutNullSegment(big);
        w.ubArray("Big").attr(ATTR_FONT_NAME).ub(0).attr(ATTR_FONT_FORMAT).op(OP_BEGIN_FONT_HEADER);
        // Pieces of at most 60000 bytes; std::min ends the last one at the end of the data.
        for (size_t at = 0; at < big.size(); at += 60000)
            w.readFontHeader(std::vector<uint8_t>(big.begin() + at, big.begin() + std::min(big.size(), at + 60000)));
        w.endFontHeader();
        // No SetFont has followed the second header, so the small font is still current and these
        // two are rings again.
        w.textAt(500, 520, "A");
        w.textAt(600, 3020, "A");
    }));
    opHandlerTable[OP_END_FONT_HEADER] = saved;
    EXPECT_EQ(endFontHeaderCalls, 2);
    EXPECT_EQ(headerHandlerCalls, 2) << "refused once, made after the early rendering";
    ASSERT_FALSE(run.hasError) << (run.error.name ? run.error.name : "");
    ASSERT_EQ(run.stream.pages.size(), 1u);
    const PsPage &page = run.stream.pages[0];
    int wrong = 0;
    // Two positions were drawn before the large header and two after it, 20 rows lower. Each
    // window has 12 rows and 12 columns, so the rings at 500 and 520 do not share one: rows 492 to
    // 503 and 512 to 523.
    for (const auto &at : std::vector<std::pair<int, int>>{{500, 500}, {600, 3000}, {500, 520}, {600, 3020}})
        for (int y = at.second - 8; y < at.second + 4; y++)
            for (int x = at.first - 4; x < at.first + 8; x++) {
                const int c = x - at.first, r = y - (at.second - 3);
                const bool want = c >= 0 && c < 3 && r >= 0 && r < 3 && !(c == 1 && r == 1);
                if (ps_PagePixel(page, 2 * x, y) != want) wrong++;
            }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(run.poolBlocksLeft, 0);
}

// The same XOR job with ample memory, as the measure for the retry test: 8 pixels is the ring
// drawn once, while a second drawing at the same place would leave 0.
TEST(TextRetry, XorShowsAGlyphOnce) {
    const JobRun run = RunJob(OnePage([](JobWriter &w) {
        Download(w);
        w.ub(0x99).attr(ATTR_ROP3).op(OP_SET_ROP);
        w.textAt(500, 500, "A");
    }));
    const PsPage &page = run.stream.pages[0];
    int ink = 0;
    for (int y = 490; y < 510; y++)
        for (int x = 490; x < 510; x++) ink += ps_PagePixel(page, 2 * x, y);
    EXPECT_EQ(ink, 8);
}

}  // namespace
