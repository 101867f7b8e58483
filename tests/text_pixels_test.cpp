// Text end to end: jobs with downloaded bitmap fonts and the Line Printer
// fonts through the exports and the recording formatter, and the pixels of
// the strips that come out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "glyphsrc.h"
#include "kernel.h"
#include "support/font_data.h"
#include "support/harness.h"
#include "support/jobwriter.h"
#include "support/page_job.h"
#include "tools/xlcompare_lib.h"

using namespace xltest;

namespace {

const std::string NAME = "Pixels";

// A device pixel is two samples wide and counts as ink if either is set. Points off the page are
// white, so a window may reach past the edge.
bool Ink(const PsPage &page, int x, int y) {
    if (x < 0 || y < 0 || 2 * x + 1 >= static_cast<int>(page.width) || y >= static_cast<int>(page.height)) return false;
    return ps_PagePixel(page, 2 * x, y) || ps_PagePixel(page, 2 * x + 1, y);
}

// One page with a black brush: a font downloaded (when a header is given),
// then the drawing.
std::vector<uint8_t> OnePage(const std::function<void(JobWriter &)> &draw, int errorReport = -1) {
    JobWriter w;
    w.beginSession(600, 0, errorReport).openDataSource().beginPage();
    w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
    w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE);
    draw(w);
    return w.endPage().closeDataSource().endSession().bytes();
}

// Puts all the characters between one BeginChar and EndChar, after the header they belong to, and
// makes the font current. No cursor is set.
void Download(JobWriter &w, uint16_t resolution, const std::vector<std::pair<uint16_t, std::vector<uint8_t>>> &chars,
              uint8_t orientation = 0) {
    w.beginFontHeader(NAME).readFontHeader(BitmapFontHeader(resolution, orientation)).endFontHeader();
    w.beginChar(NAME);
    for (const auto &c : chars) w.readChar(c.first, c.second);
    w.endChar();
    w.setFont(NAME, 277);
}

// Pixels of the window that differ from the expected picture.
int Wrong(const PsPage &page, int x0, int y0, int x1, int y1, const std::function<bool(int, int)> &expected) {
    int wrong = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            if (Ink(page, x, y) != expected(x, y)) wrong++;
    return wrong;
}

TEST(TextPixels, DownloadedCharactersLandOnTheirPixels) {
    // Ten columns need two bytes a row, so the padding at the end of each row is tested too.
    const uint16_t W = 10, H = 3;
    const int16_t L = 2, T = 3;
    const auto data = BitmapCharData(L, T, W, H, PatternRows(W, H));
    struct Case {
        uint16_t resolution;
        int k;  // device pixels a font pixel
    } cases[] = {{600, 1}, {300, 2}};
    for (const Case &c : cases) {
        const JobRun run = RunJob(OnePage([&](JobWriter &w) {
            Download(w, c.resolution, {{65, data}});
            w.textAt(500, 500, "A");
        }));
        const PsPage &page = OnlyPage(run);
        // k = 1: left 502, top 497; k = 2: left 504, top 500 - (2T + 1)
        const int left = 500 + L * c.k, top = 500 - (c.k == 1 ? T : 2 * T + 1);
        // The window is wider than the glyph on all sides, so stray ink around it counts as wrong
        // as well.
        EXPECT_EQ(Wrong(page, 480, 480, 540, 520,
                        [&](int x, int y) {
                            // The division by k takes a device pixel back to its font pixel: at
                            // 300 dpi x = 507 gives cx = 3 and font column 1. The signs must be
                            // tested first, since -1 / 2 is 0 in C++ and would pass for column 0.
                            const int cx = x - left, cy = y - top;
                            return cx >= 0 && cy >= 0 && cx < W * c.k && cy < H * c.k &&
                                   PatternInk(cx / c.k, cy / c.k);
                        }),
                  0)
            << c.resolution << " dpi";
    }
}

// Codes 65 and 32 get the same bar, so a space that was skipped would leave a gap. Steps of 10 put
// the string's bars at 1000, 1010 and 1020, and the second Text, which sets no cursor, must add
// one at 1030.
TEST(TextPixels, SpacingMovesTheCursorAndSpacesOfDownloadsDraw) {
    const auto bar = BitmapCharData(0, 4, 2, 4, {0xC0, 0xC0, 0xC0, 0xC0});
    const JobRun run = RunJob(OnePage([&](JobWriter &w) {
        Download(w, 600, {{65, bar}, {32, bar}});
        w.textAt(1000, 1000, "A A", 10);
        w.ubArray("A").attr(ATTR_TEXT_DATA).op(OP_TEXT);  // continues from the end of the string
    }));
    const PsPage &page = OnlyPage(run);
    EXPECT_EQ(Wrong(page, 990, 990, 1050, 1010,
                    [](int x, int y) {
                        const int d = x - 1000;
                        // Four bars of two columns: d % 10 < 2 picks the columns and d < 40 ends
                        // the row. The height of 4 above y = 1000 gives rows 996 to 999.
                        return y >= 996 && y <= 999 && d >= 0 && d < 40 && d % 10 < 2;
                    }),
              0);
}

// With top 2 and the cursor at y = 257 the two solid rows fall on either side of row 256. A glyph
// entered in one band only would lose a row.
TEST(TextPixels, AGlyphAcrossARowBorderIsInBothBands) {
    const auto data = BitmapCharData(0, 2, 8, 2, {0xFF, 0xFF});
    const JobRun run = RunJob(OnePage([&](JobWriter &w) {
        Download(w, 600, {{65, data}});
        w.textAt(300, 257, "A");  // rows 255 and 256
    }));
    const PsPage &page = OnlyPage(run);
    EXPECT_EQ(Wrong(page, 290, 250, 320, 262, [](int x, int y) { return x >= 300 && x < 308 && (y == 255 || y == 256); }),
              0);
}

// ROP3 0 makes black whatever the source is, so only the glyph's own mask can keep the gaps in its
// pattern white.
TEST(TextPixels, RopZeroDrawsTheGlyphNotItsBox) {
    const auto data = BitmapCharData(0, 3, 10, 3, PatternRows(10, 3));
    const JobRun run = RunJob(OnePage([&](JobWriter &w) {
        Download(w, 600, {{65, data}});
        w.ub(0).attr(ATTR_ROP3).op(OP_SET_ROP);
        w.textAt(500, 500, "A");
    }));
    const PsPage &page = OnlyPage(run);
    EXPECT_EQ(Wrong(page, 490, 490, 520, 510,
                    [](int x, int y) {
                        const int cx = x - 500, cy = y - 497;
                        return cx >= 0 && cy >= 0 && cx < 10 && cy < 3 && PatternInk(cx, cy);
                    }),
              0);
}

TEST(TextPixels, NullBrushWithNoOpRopDrawsNothingButMoves) {
    const auto data = BitmapCharData(0, 3, 3, 3, {0xE0, 0xE0, 0xE0});
    const JobRun run = RunJob(OnePage([&](JobWriter &w) {
        Download(w, 600, {{65, data}});
        w.ub(0).attr(ATTR_NULL_BRUSH).op(OP_SET_BRUSH_SOURCE);
        // ROP3 170 (0xAA) leaves the destination as it is.
        w.ub(170).attr(ATTR_ROP3).op(OP_SET_ROP);
        // Two steps of 20 take the cursor from 500 to 540 although nothing is drawn.
        w.textAt(500, 500, "AA", 20);
        w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE);
        w.ub(252).attr(ATTR_ROP3).op(OP_SET_ROP);
        // Sets no cursor: its ink at 540 to 542 shows that the invisible string moved it.
        w.ubArray("A").attr(ATTR_TEXT_DATA).op(OP_TEXT);
    }));
    const PsPage &page = OnlyPage(run);
    EXPECT_EQ(Wrong(page, 490, 490, 560, 510, [](int x, int y) { return x >= 540 && x < 543 && y >= 497 && y < 500; }),
              0);
}

TEST(TextPixels, LinePrinterGlyphsAreTheTablesDoubled) {
    const BitmapFontTable *table = gsrc_BitmapFontTable(0xFFFE);
    // Without the tables there is nothing to compare with, so the test is skipped, not failed.
    if (!table) GTEST_SKIP() << "built without glyph tables";
    const JobRun run = RunJob(OnePage([&](JobWriter &w) {
        w.setFont("Line Printer  0N", 14, 12);
        w.textAt(400, 800, "Hg", 36);
    }));
    const PsPage &page = OnlyPage(run);
    auto expected = [&](int x, int y) {
        for (int i = 0; i < 2; i++) {
            const BitmapGlyphEntry *e = table->glyphs["Hg"[i] - table->firstCode];
            // The doubling puts the top edge at 2 * top + 1 rows above the cursor, the same rule
            // as for a download at 300 dpi.
            const int left = 400 + 36 * i + 2 * e->left, top = 800 - (2 * e->top + 1);
            const int cx = (x - left), cy = (y - top);
            // Goes on to the other character: a pixel outside the first glyph may still lie in the
            // second.
            if (cx < 0 || cy < 0 || cx >= 2 * e->width || cy >= 2 * e->height) continue;
            const int c = cx / 2, r = cy / 2;
            // Rows are padded to whole bytes with the leftmost pixel in the high bit: column 10 is
            // in byte 1 under the mask 0x20.
            if (e->rows[r * ((e->width + 7) / 8) + c / 8] & (0x80 >> (c % 8))) return true;
        }
        return false;
    };
    EXPECT_EQ(Wrong(page, 380, 720, 500, 840, expected), 0);
    int ink = 0;
    for (int y = 720; y <= 840; y++)
        for (int x = 380; x <= 500; x++) ink += Ink(page, x, y);
    // Guards against an empty table, with which a blank page would match too.
    EXPECT_GT(ink, 200);
}

}  // namespace

namespace {

// The test's own paste of Line Printer 0N glyphs at 600 dots per inch.
class Paste {
public:
    // Only the pointer is kept, and the placed glyphs point into the same table, so it must
    // outlive this object.
    explicit Paste(const BitmapFontTable *t) : table_(t) {}
    // Text from (x, y), 36 pixels a character; returns the x after it.
    int Put(int x, int y, const std::string &text) {
        // Unsigned, so that codes above 127 do not turn into negative indexes.
        for (unsigned char ch : text) {
            // Spaces and codes without a glyph paste nothing but still take their 36 pixels, as
            // below.
            if (ch != 32 && ch >= table_->firstCode && ch <= table_->lastCode) {
                if (const BitmapGlyphEntry *e = table_->glyphs[ch - table_->firstCode]) glyphs_.push_back({x, y, e});
            }
            x += 36;
        }
        return x;
    }
    // The pasted glyphs as a picture of width x height pixels.
    std::vector<uint8_t> Picture(int width, int height) const {
        // One byte a pixel, row after row; 0 is white. Pasting only ever sets 1, so overlapping
        // glyphs join.
        std::vector<uint8_t> pic(static_cast<size_t>(width) * height, 0);
        for (const Placed &p : glyphs_) {
            const int left = p.x + 2 * p.e->left, top = p.y - (2 * p.e->top + 1);
            for (int r = 0; r < p.e->height; r++)
                for (int c = 0; c < p.e->width; c++) {
                    if (!(p.e->rows[r * ((p.e->width + 7) / 8) + c / 8] & (0x80 >> (c % 8)))) continue;
                    for (int dy = 0; dy < 2; dy++)
                        for (int dx = 0; dx < 2; dx++) {
                            const int x = left + 2 * c + dx, y = top + 2 * r + dy;
                            // Pixels beyond the picture are dropped, not wrapped into the next
                            // row.
                            if (x >= 0 && y >= 0 && x < width && y < height) pic[static_cast<size_t>(y) * width + x] = 1;
                        }
                }
        }
        return pic;
    }

private:
    // x and y are the cursor position; Picture works out the glyph's corner from them.
    struct Placed {
        int x, y;
        const BitmapGlyphEntry *e;
    };
    const BitmapFontTable *table_;
    std::vector<Placed> glyphs_;
};

// Asks for a media size and a media source that the expected page reports as illegal, then removes
// a font that was never downloaded. These are warnings, so the job runs to its end.
std::vector<uint8_t> WarningJob(int errorReport) {
    JobWriter w;
    w.beginSession(600, 0, errorReport).openDataSource();
    w.ub(0).attr(ATTR_ORIENTATION).ub(20).attr(ATTR_MEDIA_SIZE).ub(12).attr(ATTR_MEDIA_SOURCE).op(OP_BEGIN_PAGE);
    w.ubArray("Gone").attr(ATTR_FONT_NAME).op(OP_REMOVE_FONT);
    return w.endPage().closeDataSource().endSession().bytes();
}

TEST(WarningPagePixels, PrintsThePagesWarningsInCodeOrder) {
    const BitmapFontTable *table = gsrc_BitmapFontTable(0xFFFE);
    if (!table) GTEST_SKIP() << "built without glyph tables";
    const JobRun run = RunJob(WarningJob(2));
    EXPECT_FALSE(run.hasError) << (run.error.name ? run.error.name : "");
    ASSERT_EQ(run.stream.pages.size(), 2u) << "the page and its warning page";
    Paste paste(table);
    paste.Put(235, 600, "PCL XL error");
    const struct {
        int code;
        // The font is removed last in the job, yet its warning is expected first: the order is
        // that of the codes, not of the events.
        std::string text2;
    } lines[] = {{ERR_UNDEFINED_FONT_NOT_REMOVED, "Gone"}, {ERR_ILLEGAL_MEDIA_SOURCE, ""}, {ERR_ILLEGAL_MEDIA_SIZE, ""}};
    for (int i = 0; i < 3; i++) {
        // Baselines at 752, 904 and 1056.
        const int y = 752 + 152 * i;
        paste.Put(600, y, "warning:");
        // Put returns the x after the name, so text2 follows it directly without a gap.
        const int x = paste.Put(980, y, reportNames[lines[i].code + 11]);
        paste.Put(x, y, lines[i].text2);
    }
    const PsPage &page = run.stream.pages[1];
    const int width = static_cast<int>(page.width / 2), height = static_cast<int>(page.height);
    const std::vector<uint8_t> picture = paste.Picture(width, height);
    int wrong = 0, ink = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // The whole page is compared, so ink outside the expected lines fails too.
            const bool want = picture[static_cast<size_t>(y) * width + x];
            ink += want;
            if (Ink(page, x, y) != want) wrong++;
        }
    EXPECT_GT(ink, 1000);
    EXPECT_EQ(wrong, 0) << "the warning page is the paste, pixel for pixel";
}

// The same job with only the error report changed: the warnings arise, but no second page may
// follow.
TEST(WarningPagePixels, ErrorReportZeroPrintsNone) {
    const JobRun run = RunJob(WarningJob(0));
    EXPECT_FALSE(run.hasError);
    EXPECT_EQ(run.stream.pages.size(), 1u);
}

}  // namespace
