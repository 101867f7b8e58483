// Pattern groups in the band player: hand-built groups with a repeating
// tile or a pattern rendered for the group, played into a band; the
// commands inside a group against the same commands in the main list.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "bandint.h"
#include "displaylist.h"
#include "font.h"
#include "gstate.h"
#include "image.h"
#include "support/band_fixture.h"

namespace {

using xltest::Cat;
using xltest::Ptr;
using xltest::Record;

// Repeating and Checker both fill the one pattern_ and return its address, and a recorded group
// holds that pointer. A test must therefore play its groups before building another pattern.
class TileGroupTest : public xltest::BandFixture {
protected:
    void SetUp() override {
        BandFixture::SetUp();
        scm_BuildHalftoneTiles();
    }
    // A repeating tile of `width` pixels and `rows` rows, row r of every
    // word = rowWord(r).
    RealizedPattern *Repeating(int32_t width, int32_t rows, const std::function<uint32_t(int)> &rowWord) {
        // A pixel takes two bits, so a 32-bit word holds 16 pixels and width should be a multiple
        // of 16. A tile 32 wide with 16 rows needs 2 words a row, 32 in all.
        tileRows_.assign(static_cast<size_t>(rows) * width / 16, 0);
        for (int r = 0; r < rows; r++)
            for (int w = 0; w < width / 16; w++) tileRows_[static_cast<size_t>(r) * (width / 16) + w] = rowWord(r);
        pattern_ = RealizedPattern{};
        pattern_.tileReady = 1;
        pattern_.tile = tileRows_.data();
        pattern_.tileWidth = width;
        pattern_.tileHeight = rows;
        return &pattern_;
    }
    // An 8 x 8 checker of 4-pixel squares, paper at the cell's top left, its
    // origin at (ox, oy), rendered per group.
    RealizedPattern *Checker(int32_t ox, int32_t oy) {
        pixels_.assign(8 * 8 + 8, 0);
        // One byte per pixel, 0 for ink and 255 for paper: pixel (0, 0) has the sum 0 and is
        // paper, (4, 0) has the sum 1 and is ink.
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) pixels_[y * 8 + x] = (x / 4 + y / 4) % 2 ? 0 : 255;
        data_ = RasterPatternData{};
        data_.pixels = pixels_.data();
        data_.pixelsSize = static_cast<uint32_t>(pixels_.size());
        pattern_ = RealizedPattern{};
        pattern_.data = &data_;
        pattern_.sourceWidth = pattern_.sourceHeight = 8;
        pattern_.destWidth = pattern_.destHeight = 8;
        pattern_.unit[0] = pattern_.unit[3] = 1;
        pattern_.xStepX = pattern_.yStepY = 0x10000;
        pattern_.cellWidth = pattern_.cellHeight = 8;
        // The origin is brought into the first cell, since the pattern repeats every 8 pixels both
        // ways.
        pattern_.originX = ox % 8;
        pattern_.originY = oy % 8;
        pattern_.sharedColor = 1;
        return &pattern_;
    }
    // The opening word counts the content's words alone, without the two corners and the pattern
    // pointer. The corners are the first and last pixel covered, so pixels 0 to 63 are given as 0
    // and 63.
    static std::vector<uint32_t> Group(const RealizedPattern *p, int x0, int y0, int x1, int y1,
                                       const std::vector<uint32_t> &content) {
        return Cat({{dl_Word(DL_PATTERN_GROUP, static_cast<uint32_t>(content.size())), dl_PackPoint(x0, y0),
                     dl_PackPoint(x1, y1)},
                    Ptr(p), content});
    }
    // Unlike a group's, this far corner is one past the last pixel: a box from 0 to 64 paints 0 to
    // 63.
    static std::vector<uint32_t> Box(uint32_t paint, int x0, int y0, int x1, int y1) {
        return {dl_Word(DL_BOX, paint), dl_PackPoint(x0, y0), dl_PackPoint(x1, y1)};
    }
    uint32_t Word(const std::vector<uint32_t> &bitmap, int row, int word) const {
        return bitmap[static_cast<size_t>(row) * wordsPerRow + word];
    }
    RealizedPattern pattern_{};
    RasterPatternData data_{};
    std::vector<uint32_t> tileRows_;
    std::vector<uint8_t> pixels_;
};

bool Ink(const std::vector<uint32_t> &bitmap, int x, int y) {
    // Pixel x owns bits 2x and 2x + 1 of its row; the first of them is taken as its colour.
    return xltest::Bit(bitmap, static_cast<uint32_t>(y), static_cast<uint32_t>(2 * x));
}

TEST_F(TileGroupTest, ARepeatingTileKeepsThePagesPhaseInEveryGroup) {
    // Each tile row has its own value, so a word read back tells which row was used.
    const RealizedPattern *p = Repeating(16, 16, [](int r) { return 0x01010101u * static_cast<uint32_t>(r + 1); });
    Record(0, Group(p, 0, 0, 63, 40, Box(0, 0, 0, 64, 40)));
    Record(0, Group(p, 100, 37, 163, 80, Box(0, 100, 37, 164, 80)));
    const std::vector<uint32_t> bits = xltest::PlayBand(0);
    for (int y : {0, 5, 15, 16, 39}) EXPECT_EQ(Word(bits, y, 1), 0x01010101u * static_cast<uint32_t>(y % 16 + 1)) << y;
    for (int y : {37, 47, 48, 79}) {
        EXPECT_EQ(Word(bits, y, 7), 0x01010101u * static_cast<uint32_t>(y % 16 + 1)) << y;  // pixels 112-127
        EXPECT_FALSE(Ink(bits, 99, y));
    }
    pattern_.useCount = 0;
}

TEST_F(TileGroupTest, ARenderedTileStartsAtTheGroupsWord) {
    // a group from pixel 40 (band word 2): the pattern rendered for it matches
    // the checker everywhere in the box, its first columns included
    const int ox = 3, oy = 5;
    RealizedPattern *p = Checker(ox, oy);
    Record(0, Group(p, 40, 10, 120, 60, Box(0, 40, 10, 121, 61)));
    const std::vector<uint32_t> bits = xltest::PlayBand(0);
    int misses = 0;
    for (int y = 10; y <= 60; y++)
        for (int x = 40; x <= 120; x++) {
            // Adding 800 keeps the dividends positive, so the division rounds down, and it shifts
            // the square number by 200, which leaves odd and even alone. At (40, 10) the squares
            // are 209 and 201, an even sum, so paper.
            const int cx = (x - ox + 800) / 4, cy = (y - oy + 800) / 4;
            if (Ink(bits, x, y) != ((cx + cy) % 2 != 0)) misses++;
        }
    EXPECT_EQ(misses, 0);
    // The count began at 0 in the cleared record, and playing the one group takes it down by one.
    EXPECT_EQ(p->useCount, -1) << "the group counted itself down";
}

TEST_F(TileGroupTest, StateInsideAGroupOutlivesItAndAnEmptyGroupPaintsNothing) {
    const RealizedPattern *p = Repeating(16, 16, [](int) { return 0xFFFFFFFFu; });
    Record(0, Group(p, 0, 0, 63, 9, {}));                          // empty
    // The operation is set inside the group and stays in force after it, so the two black boxes
    // that follow clear their rows. Paint appears again once the default is recorded.
    Record(0, Group(p, 0, 0, 63, 9, {dl_RopWord(0x00)}));          // the ROP of clearing
    Record(0, Box(DL_PAINT_BLACK, 0, 0, 64, 10));
    Record(0, Box(DL_PAINT_BLACK, 0, 20, 64, 30));
    Record(0, {dl_RopWord(ROP_BAND_DEFAULT)});
    Record(0, Box(DL_PAINT_BLACK, 0, 40, 64, 50));
    const std::vector<uint32_t> bits = xltest::PlayBand(0);
    EXPECT_TRUE(xltest::RowIsBlank(bits, 5)) << "the group's ROP holds for the main list";
    EXPECT_TRUE(xltest::RowIsBlank(bits, 25));
    EXPECT_TRUE(xltest::RowIsExactly(bits, 45, 0, 63));
}

TEST_F(TileGroupTest, TrapezoidRecordsTakeWholePixelsByFloorInsideAGroup) {
    const RealizedPattern *p = Repeating(16, 16, [](int) { return 0xFFFFFFFFu; });
    // a rectangle record: left 2.5, right 6.4, closed bit clear
    const uint32_t edges = static_cast<uint32_t>(6) << 16 | 2, frac = 0x8000u << 16 | 0x6666u;
    auto traps = [&](uint32_t paint, uint32_t firstRow) {
        const uint32_t rows = (firstRow + 1) << 16 | firstRow;
        return std::vector<uint32_t>{dl_PaintClipWord(DL_TRAPS, paint, 1), edges, edges, rows, frac, frac};
    };
    Record(0, Group(p, 0, 0, 63, 9, traps(0, 3)));
    Record(0, traps(DL_PAINT_BLACK, 13));
    const std::vector<uint32_t> bits = xltest::PlayBand(0);
    // The left edge at 2.5 starts on pixel 2 in a group but on pixel 3 in the main list; the right
    // edge at 6.4 ends on pixel 5 in both.
    EXPECT_TRUE(xltest::RowIsExactly(bits, 3, 2, 5)) << "in a group";
    EXPECT_TRUE(xltest::RowIsExactly(bits, 13, 3, 5)) << "in the main list";
}

TEST_F(TileGroupTest, CommandsLandWhereTheyDoInTheMainList) {
    // with an all-ink tile every command paints what it paints with black
    const RealizedPattern *p = Repeating(32, 16, [](int) { return 0xFFFFFFFFu; });
    // The record is laid over a byte buffer with its 12 row words behind the header. The commands
    // store its address, so the buffer has to last until the band has been played.
    std::vector<uint8_t> store(sizeof(GlyphRecord) + 12 * 4 + 8, 0);
    GlyphRecord *glyph = reinterpret_cast<GlyphRecord *>(store.data());
    *glyph = GlyphRecord{};
    glyph->width = 20;
    glyph->height = 12;
    for (int r = 0; r < 12; r++) glyph->rows()[r] = 0xF0F0F000u >> (r % 3);
    std::vector<uint8_t> dotStore(sizeof(PenDot) + 12 * 4 + 8, 0);
    PenDot *dot = reinterpret_cast<PenDot *>(dotStore.data());
    *dot = PenDot{};
    dot->width = 21;
    dot->height = 12;
    dot->maskBytes = 12 * 4;
    for (int r = 0; r < 12; r++) dot->mask()[r] = 0x7FFFF800u << (r % 4);
    // an image strip of raw band words from pixel 17 over 30 pixels, lines 40 to 49
    StoredBand *strip = static_cast<StoredBand *>(mem_Alloc(sizeof(StoredBand)));
    std::memset(strip, 0, sizeof(StoredBand));
    strip->x = 17;
    strip->wordsPerRow = 30;
    strip->firstLine = 40;
    strip->rows = 10;
    strip->kind = STORED_KIND_STRIP;
    // Counts the words touched at two bits a pixel: pixels 17 to 46 run from bit 34 into word 94 /
    // 32 = 2, so 2 - 1 + 1 = 2 words a row.
    strip->rowWords = (2u * (17 + 30)) / 32 - (2u * 17) / 32 + 1;
    strip->data = static_cast<uint8_t *>(mem_Alloc(strip->rowWords * 10 * 4));
    for (uint32_t i = 0; i < strip->rowWords * 10; i++) reinterpret_cast<uint32_t *>(strip->data)[i] = 0xF0F0F0F0u >> (i % 5);
    scm_LinkStoredBand(strip);
    struct Case {
        const char *what;
        std::function<std::vector<uint32_t>(uint32_t paint)> command;  // paint field for the main list
    } cases[] = {
        {"box", [](uint32_t paint) { return std::vector<uint32_t>{dl_Word(DL_BOX, paint), dl_PackPoint(7, 3), dl_PackPoint(40, 30)}; }},
        {"rect", [](uint32_t paint) { return std::vector<uint32_t>{dl_Word(DL_RECT, paint), dl_PackPoint(5, 2), dl_PackPoint(60, 50)}; }},
        {"triangle",
         [](uint32_t paint) {
             return std::vector<uint32_t>{dl_PaintClipWord(DL_TRIANGLE, paint, DL_CLIP_NONE), dl_PackPoint(30, 1),
                                          dl_PackPoint(3, 60), dl_PackPoint(70, 44)};
         }},
        {"trapezoid",
         [](uint32_t paint) {
             return std::vector<uint32_t>{dl_PaintClipWord(DL_TRAPEZOID, paint, DL_CLIP_NONE),
                                          static_cast<uint32_t>(10 << 16), static_cast<uint32_t>(2 << 16),
                                          static_cast<uint32_t>(20 << 16), static_cast<uint32_t>(5 << 16),
                                          static_cast<uint32_t>(-4 << 16), static_cast<uint32_t>(40 << 16)};
         }},
        {"glyph", [glyph](uint32_t paint) {
             return Cat({{dl_PaintClipWord(DL_GLYPH, paint, DL_CLIP_NONE), dl_PackPoint(9, 7)}, Ptr(glyph)});
         }},
        {"pen dot", [dot](uint32_t paint) {
             return Cat({{dl_PaintClipWord(DL_PEN_DOT, paint, DL_CLIP_NONE), dl_PackPoint(33, 20)}, Ptr(dot)});
         }},
        {"strip", [strip](uint32_t paint) { return Cat({{dl_Word(DL_RASTER, paint)}, Ptr(strip)}); }},
    };
    for (const Case &c : cases) {
        Record(0, Group(p, 0, 0, 100, 80, c.command(0)));
        const std::vector<uint32_t> inGroup = xltest::PlayBand(0);
        // The band is emptied after each play, so the next bitmap holds just the commands recorded
        // for it.
        scm_ClearBand(&bandTable[0]);
        Record(0, c.command(DL_PAINT_BLACK));
        const std::vector<uint32_t> inMain = xltest::PlayBand(0);
        scm_ClearBand(&bandTable[0]);
        EXPECT_EQ(inGroup, inMain) << c.what;
        // Two blank bitmaps would also be equal, so the command must have painted something for
        // the comparison to count.
        bool any = false;
        for (uint32_t w : inMain) any = any || w != 0;
        EXPECT_TRUE(any) << c.what;
    }
}

TEST_F(TileGroupTest, ImageRunsInAGroupTakeTheRunsPaintAsSource) {
    // runs of ink and paper over a tile of alternate words
    const RealizedPattern *p = Repeating(32, 16, [](int) { return 0xFFFF0000u; });
    // (no tile reference stands inside a group: a run of the pointer form paints ink)
    const std::vector<uint32_t> runs = {
        dl_Word(DL_IMAGE_RUNS, 0), 3, 0,  // three run boxes follow, outside the group's count
        dl_Word(DL_BOX, DL_PAINT_BLACK), dl_PackPoint(0, 0), dl_PackPoint(31, 3),
        dl_Word(DL_BOX, DL_PAINT_WHITE), dl_PackPoint(0, 4), dl_PackPoint(31, 7),
        dl_Word(DL_BOX, DL_PAINT_PTR), dl_PackPoint(0, 8), dl_PackPoint(31, 9),
    };
    // The group counts only the image-run word. The run count and the boxes are added behind it
    // afterwards, so they do not enter the opening word.
    std::vector<uint32_t> group = Group(p, 0, 0, 31, 9, {runs[0]});
    group.insert(group.end(), runs.begin() + 1, runs.end());
    Record(0, group);
    const std::vector<uint32_t> bits = xltest::PlayBand(0);
    EXPECT_EQ(Word(bits, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(Word(bits, 3, 1), 0xFFFF0000u);
    EXPECT_EQ(Word(bits, 5, 0), 0u);
    EXPECT_EQ(Word(bits, 9, 1), 0xFFFF0000u);
}

TEST_F(TileGroupTest, GroupOpenersNoteTheBandsThatNameThePattern) {
    RealizedPattern record{};
    // A first band above the last one marks an empty range, so the first note sets both ends.
    record.firstBand = 100;
    record.lastBand = -1;
    scm_NotePatternBands(&record, 2, 4, 0);
    EXPECT_EQ(record.firstBand, 2);
    EXPECT_EQ(record.lastBand, 4);
    EXPECT_EQ(record.useCount, 3);
    // With 1 as the last argument the range is widened to 2 to 7. The use count becomes 6, the
    // size of the joined range, so band 5 counts although neither call named it.
    scm_NotePatternBands(&record, 6, 7, 1);
    EXPECT_EQ(record.firstBand, 2);
    EXPECT_EQ(record.lastBand, 7);
    EXPECT_EQ(record.useCount, 6);
    // With 0 the old range is replaced, not widened: nothing of 2 to 7 remains.
    scm_NotePatternBands(&record, 1, 1, 0);
    EXPECT_EQ(record.firstBand, 1);
    EXPECT_EQ(record.lastBand, 1);
}

}  // namespace
