// Image paths end to end: the same picture as a 1-bit image placed a device
// pixel a source pixel (rows copied into the strips as they are, or turned a
// quarter), and as an 8-bit image of 0 and 255 (halftoned runs) prints the
// same ink; row data forms (run-length, padding, depths, palettes, RGB) print
// the same picture too.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "imgint.h"
#include "support/img_job.h"

using namespace xltest;

namespace {

constexpr int W = 150, H = 90, X = 300, Y = 400;

// A picture with diagonal bands and a frame: pixel (x, y) is black?
bool Black(int x, int y) { return x == 0 || y == 0 || x == W - 1 || y == H - 1 || ((x + 2 * y) / 7) % 3 == 0; }

std::vector<uint8_t> GrayPixels() {
    std::vector<uint8_t> p;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) p.push_back(Black(x, y) ? 0 : 255);
    return p;
}

// 1-bit rows, bit 1 = white (direct gray).
std::vector<uint8_t> BitPixels(bool oneIsBlack = false) {
    const int rb = (W + 7) / 8;
    std::vector<uint8_t> p(static_cast<size_t>(rb) * H, 0);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if (Black(x, y) == oneIsBlack) p[static_cast<size_t>(y) * rb + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return p;
}

// Pixels of the page around the image that disagree with the picture (at
// (x0, y0), turned a quarter when `turned`).
int Wrong(const PsPage &page, bool turned = false) {
    int wrong = 0;
    for (int y = -3; y < (turned ? W : H) + 3; y++)
        for (int x = -3; x < (turned ? H : W) + 3; x++) {
            bool want = false;
            if (!turned) want = x >= 0 && y >= 0 && x < W && y < H && Black(x, y);
            else {
                // source row r lands on column X + H - 1 - r, pixel p on row Y + p
                const int r = H - 1 - x, p = y;
                want = r >= 0 && r < H && p >= 0 && p < W && Black(p, r);
            }
            if (PageInk(page, X + x, Y + y) != want) wrong++;
        }
    return wrong;
}

TEST(ImagePaths, OnePictureInksTheSameThroughEveryPath) {
    const int rb = (W + 7) / 8;
    // path 5: 8-bit gray 0/255
    const JobRun gray = RunJob(OnePage([](JobWriter &w) {
        PlaceImage(w, X, Y, ImageSpec{2, 0, W, H}, PadRows(GrayPixels(), W, H));
    }));
    EXPECT_EQ(Wrong(OnlyPage(gray)), 0);
    // path 15: 1-bit, direct (bit 1 white)
    const JobRun bits = RunJob(OnePage([rb](JobWriter &w) {
        PlaceImage(w, X, Y, ImageSpec{0, 0, W, H}, PadRows(BitPixels(), rb, H));
    }));
    EXPECT_EQ(Wrong(OnlyPage(bits)), 0);
    // path 15 through a palette (255, 0): bit 1 black
    const JobRun indexed = RunJob(OnePage([rb](JobWriter &w) {
        w.ub(1).attr(ATTR_COLOR_SPACE).ub(2).attr(ATTR_PALETTE_DEPTH).ubArray(std::vector<uint8_t>{255, 0})
            .attr(ATTR_PALETTE_DATA).op(OP_SET_COLOR_SPACE);
        PlaceImage(w, X, Y, ImageSpec{0, 1, W, H}, PadRows(BitPixels(true), rb, H));
    }));
    EXPECT_EQ(Wrong(OnlyPage(indexed)), 0);
}

// The ink of the page around the image, as runs per row.
std::vector<std::string> InkRows(const PsPage &page, int x0, int y0, int x1, int y1) {
    std::vector<std::string> rows;
    for (int y = y0; y < y1; y++) {
        std::string r;
        for (int x = x0; x < x1; x++) r += PageInk(page, x, y) ? '#' : '.';
        rows.push_back(r);
    }
    return rows;
}

// Under a quarter turn the 1-bit image is written turned into the strips
// (rows become columns); it inks exactly what the gray runs of the same
// picture ink, as rows padded to one byte do.
TEST(ImagePaths, TurnedAndBytePaddedRowsInkAsTheGrayRuns) {
    const int rb = (W + 7) / 8;
    for (const int16_t angle : {90, -90}) {
        SCOPED_TRACE(angle);
        auto page = [angle](const std::function<void(JobWriter &)> &draw) {
            return RunJob(OnePage([&](JobWriter &w) {
                w.s16(angle).attr(ATTR_PAGE_ANGLE).op(OP_SET_PAGE_ROTATION);
                draw(w);
            }));
        };
        // (1000, -1000) or (-1000, 1000) lands at device (1000, 1000), by the turn's sense
        int16_t ux = 1000, uy = -1000;
        JobRun gray = page([&](JobWriter &w) { PlaceImage(w, ux, uy, ImageSpec{2, 0, W, H}, PadRows(GrayPixels(), W, H)); });
        if (PageInkIn(OnlyPage(gray), 900, 900, 1100, 1100) == 0) {
            ux = -1000, uy = 1000;
            gray = page([&](JobWriter &w) { PlaceImage(w, ux, uy, ImageSpec{2, 0, W, H}, PadRows(GrayPixels(), W, H)); });
        }
        const JobRun bits = page([&](JobWriter &w) { PlaceImage(w, ux, uy, ImageSpec{0, 0, W, H}, PadRows(BitPixels(), rb, H)); });
        const JobRun padded = page([&](JobWriter &w) {
            w.s16xy(ux, uy).attr(ATTR_POINT).op(OP_SET_CURSOR);
            BeginImage(w, ImageSpec{0, 0, W, H});
            ReadImage(w, 0, H, 0, PadRows(BitPixels(), rb, H, 1), 1);
            w.op(OP_END_IMAGE);
        });
        const PsPage &g = OnlyPage(gray);
        // where the picture landed: the gray page's ink box
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
        for (int y = 700; y < 1300; y++)
            for (int x = 700; x < 1300; x++)
                if (PageInk(g, x, y)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        ASSERT_GE(x1, 0) << "nothing printed";
        EXPECT_EQ(x1 - x0 + 1, H);  // turned: the source rows run across
        EXPECT_EQ(y1 - y0 + 1, W);
        const std::vector<std::string> want = InkRows(g, x0 - 2, y0 - 2, x1 + 3, y1 + 3);
        EXPECT_EQ(InkRows(OnlyPage(bits), x0 - 2, y0 - 2, x1 + 3, y1 + 3), want);
        EXPECT_EQ(InkRows(OnlyPage(padded), x0 - 2, y0 - 2, x1 + 3, y1 + 3), want);
    }
}

// Rows padded to 1, 2 or 3 bytes on the direct path ink as rows padded to 4.
TEST(ImagePaths, RowsPaddedToFewerBytesInkTheSame) {
    const int rb = (W + 7) / 8;
    for (const int pad : {1, 2, 3}) {
        const JobRun run = RunJob(OnePage([&](JobWriter &w) {
            w.s16xy(X, Y).attr(ATTR_POINT).op(OP_SET_CURSOR);
            BeginImage(w, ImageSpec{0, 0, W, H});
            ReadImage(w, 0, H, 0, PadRows(BitPixels(), rb, H, static_cast<uint32_t>(pad)), pad);
            w.op(OP_END_IMAGE);
        }));
        EXPECT_EQ(Wrong(OnlyPage(run)), 0) << "padding " << pad;
    }
}

}  // namespace

namespace {

// A turned image wider than 32 words and taller than one row block: its
// strips are set up and emitted block by block, and it still inks what the
// gray runs of the same picture ink.
TEST(ImagePaths, WideTurnedImagesGoOutBlockByBlock) {
    constexpr int SW = 320, SH = 2000;
    auto black = [](int x, int y) { return ((x / 5 + y / 9) % 3 == 0) || y == 0 || y == SH - 1; };
    std::vector<uint8_t> gray, bits((SW / 8) * SH, 0);
    for (int y = 0; y < SH; y++)
        for (int x = 0; x < SW; x++) {
            gray.push_back(black(x, y) ? 0 : 255);
            if (!black(x, y)) bits[static_cast<size_t>(y) * (SW / 8) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    auto page = [](int16_t ux, int16_t uy, uint8_t depth, const std::vector<uint8_t> &rows) {
        return RunJob(OnePage([&](JobWriter &w) {
            w.s16(90).attr(ATTR_PAGE_ANGLE).op(OP_SET_PAGE_ROTATION);
            PlaceImage(w, ux, uy, ImageSpec{depth, 0, SW, SH}, rows);
        }));
    };
    // device (2500, 1000) by either sense of the turn
    int16_t ux = 1000, uy = -2500;
    JobRun runs = page(ux, uy, 2, gray);
    if (PageInkIn(OnlyPage(runs), 2400, 900, 2600, 1100) == 0) {
        ux = -1000, uy = 2500;
        runs = page(ux, uy, 2, gray);
    }
    const JobRun turned = page(ux, uy, 0, bits);
    const PsPage &a = OnlyPage(runs), &b = OnlyPage(turned);
    int64_t ink = 0, differ = 0;
    for (int y = 600; y < 1400; y++)
        for (int x = 400; x < 4600; x++) {
            const bool p = PageInk(a, x, y);
            ink += p;
            differ += p != PageInk(b, x, y);
        }
    EXPECT_GT(ink, SW * SH / 4);
    EXPECT_EQ(differ, 0);
}

}  // namespace
