// The band player with its executors: hand-built display lists played into
// a band give the expected bits for boxes, segments, trapezoid runs,
// glyph-style bitmaps, clip boxes, halftone paints and image run groups.
#include <gtest/gtest.h>

#include <vector>

#include "bandint.h"
#include "displaylist.h"
#include "font.h"
#include "job.h"
#include "path.h"
#include "support/band_fixture.h"

namespace {

using xltest::Cat;
using xltest::Ptr;
using xltest::Record;
using xltest::RowIsBlank;
using xltest::RowIsExactly;

// Tests append command words to a band's list with Record, and PlayBand turns the list into a
// bitmap of wordsPerRow words a row. A pixel takes two neighbouring bits, so a word holds 16
// pixels. Lists hold raw addresses of glyphs, clip boxes and tiles, which must therefore stay
// alive until the band has been played.
class BandPlayerTest : public xltest::BandFixture {
protected:
    void SetUp() override {
        BandFixture::SetUp();
        scm_BuildHalftoneTiles();
    }
    std::vector<uint32_t> BoxCmd(uint32_t paint, int x0, int y0, int x1, int y1) {
        return {dl_Word(DL_BOX, paint), dl_PackPoint(x0, y0), dl_PackPoint(x1, y1)};
    }
    // A glyph record with the given rows (one word a row for width <= 32).
    GlyphRecord *Glyph(uint16_t width, const std::vector<uint32_t> &rows) {
        // Rows are padded to whole words: a width of 40 gives 71 / 32 = 2 words, so 8 words passed
        // in make a height of 4.
        uint32_t words = (width + 31) / 32;
        auto &store = glyphs_.emplace_back(sizeof(GlyphRecord) + rows.size() * 4 + 4);
        GlyphRecord *g = reinterpret_cast<GlyphRecord *>(store.data());
        *g = GlyphRecord{};
        g->width = width;
        g->height = static_cast<uint16_t>(rows.size() / words);
        std::memcpy(g->rows(), rows.data(), rows.size() * 4);
        return g;
    }
    void AddClipBox(uint16_t l, uint16_t t, uint16_t r, uint16_t b) {
        // The first call makes the chunk and later calls fill it. No second chunk is ever linked,
        // so a test must stay within the entries of one. A command's clip number counts from 1:
        // number 1 selects entries[0].
        if (clipBoxRegistry == nullptr) {
            clipBoxRegistry = clipBoxLastChunk = static_cast<ClipBoxChunk *>(mem_Alloc(sizeof(ClipBoxChunk)));
            std::memset(clipBoxRegistry, 0, sizeof(ClipBoxChunk));
        }
        clipBoxRegistry->entries[clipBoxCount++] = ClipBoxEntry{l, t, r, b};
    }
    // When the outer vector grows, the inner vectors are moved and their heap buffers stay where
    // they are, so glyph addresses already written into a list remain valid.
    std::vector<std::vector<uint8_t>> glyphs_;
};

// One row of a bitmap as its words.
std::vector<uint32_t> RowWords(const std::vector<uint32_t> &bitmap, uint32_t row) {
    auto begin = bitmap.begin() + static_cast<size_t>(row) * wordsPerRow;
    return std::vector<uint32_t>(begin, begin + wordsPerRow);
}

TEST_F(BandPlayerTest, EmptyListLeavesTheBandClear) {
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    for (uint32_t r = 0; r < 256; r++) ASSERT_TRUE(RowIsBlank(bits, r));
}

TEST_F(BandPlayerTest, BoxCoversItsColumnsAndRowsExclusive) {
    // Right and bottom are exclusive: x 2 to 5 inks pixels 2 to 4, and y 10 to 12 inks rows 10 and
    // 11.
    Record(0, BoxCmd(DL_PAINT_BLACK, 2, 10, 5, 12));
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    EXPECT_TRUE(RowIsExactly(bits, 10, 2, 4));
    EXPECT_TRUE(RowIsExactly(bits, 11, 2, 4));
    EXPECT_TRUE(RowIsBlank(bits, 12));
    EXPECT_TRUE(RowIsBlank(bits, 9));
    // a box in band 1 lands on its own rows
    Record(1, BoxCmd(DL_PAINT_BLACK, 0, 250, 3, 260));
    std::vector<uint32_t> b1 = xltest::PlayBand(1);
    EXPECT_TRUE(RowIsExactly(b1, 0, 0, 2));
    EXPECT_TRUE(RowIsExactly(b1, 3, 0, 2));
    EXPECT_TRUE(RowIsBlank(b1, 4));
}

TEST_F(BandPlayerTest, BoxBeyondThePageEdgeIsCutAtTheBandRow) {
    Record(0, BoxCmd(DL_PAINT_BLACK, -100, 0, 30000, 1));
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    // The left end is cut to pixel 0 and the right end to the last pixel of the row. At two bits a
    // pixel that is wordsPerRow * 16 - 1.
    EXPECT_TRUE(RowIsExactly(bits, 0, 0, static_cast<int32_t>(wordsPerRow * 16 - 1)));
}

TEST_F(BandPlayerTest, SegmentsAreOnePixelWideWithBothEnds) {
    Record(0, {dl_Word(DL_RECT, DL_PAINT_BLACK), dl_PackPoint(10, 0), dl_PackPoint(10, 5)});
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    for (uint32_t r = 0; r <= 5; r++) EXPECT_TRUE(RowIsExactly(bits, r, 10, 10)) << r;
    EXPECT_TRUE(RowIsBlank(bits, 6));

    scm_DiscardPageBands();
    // Discarding the page also frees the tile list, so it has to be built again before the next
    // band is played.
    scm_BuildHalftoneTiles();
    Record(0, {dl_Word(DL_RECT, DL_PAINT_BLACK), dl_PackPoint(0, 0), dl_PackPoint(9, 9)});
    Record(0, {dl_Word(DL_RECT, DL_PAINT_BLACK), dl_PackPoint(3, 20), dl_PackPoint(7, 20)});
    bits = xltest::PlayBand(0);
    EXPECT_TRUE(RowIsExactly(bits, 0, 0, 1));
    // Bit takes a bit position where RowIsExactly takes pixels: pixel 9 starts at bit 18, and bit
    // 20 belongs to pixel 10, past the end of the segment.
    EXPECT_TRUE(xltest::Bit(bits, 9, 18));
    EXPECT_FALSE(xltest::Bit(bits, 9, 20));
    EXPECT_TRUE(RowIsExactly(bits, 20, 3, 7));
}

std::vector<uint32_t> TrapRecord5(double left, double right, int top, int bottom, bool closed,
                                  double leftBottom = -1e9, double rightBottom = -1e9) {
    // The huge negative defaults mean that no bottom x was given; the edge is then vertical and
    // takes its top x.
    if (leftBottom < -1e8) leftBottom = left;
    if (rightBottom < -1e8) rightBottom = right;
    auto fix = [](double v) { return static_cast<int32_t>(v * 65536.0); };
    int32_t lt = fix(left), rt = fix(right), lb = fix(leftBottom), rb = fix(rightBottom);
    // Integer parts go right edge high, left edge low. The right one is masked to 15 bits, which
    // leaves the top bit to the closed flag. For 2.5 and 6.4 the word is 0x00060002.
    uint32_t w0 = (static_cast<uint32_t>(rt >> 16) & 0x7FFF) << 16 | (static_cast<uint32_t>(lt >> 16) & 0xFFFF);
    if (closed) w0 |= TRAP_CLOSED_RIGHT;
    uint32_t w1 = (static_cast<uint32_t>(rb >> 16) & 0xFFFF) << 16 | (static_cast<uint32_t>(lb >> 16) & 0xFFFF);
    uint32_t w2 = static_cast<uint32_t>(bottom & 0xFFFF) << 16 | static_cast<uint32_t>(top & 0xFFFF);
    // The fractions are packed the other way round, left edge high and right edge low: 2.5 and 6.4
    // give 0x80006666. Swapping the halves would shift both edges by part of a pixel.
    uint32_t w3 = (static_cast<uint32_t>(lt) & 0xFFFF) << 16 | (static_cast<uint32_t>(rt) & 0xFFFF);
    uint32_t w4 = (static_cast<uint32_t>(lb) & 0xFFFF) << 16 | (static_cast<uint32_t>(rb) & 0xFFFF);
    return {w0, w1, w2, w3, w4};
}

TEST_F(BandPlayerTest, TrapezoidRecordsTakeTheNearestPixel) {
    // Edges round to the nearest pixel, 2.5 to 3 and 6.4 to 6. An open right edge leaves pixel 6
    // out, a closed one keeps it. From 2.5 to 2.6 both edges round to 3, so the open record is
    // empty. The bottom row is inclusive.
    Record(0, Cat({{dl_PaintClipWord(DL_TRAPS, DL_PAINT_BLACK, 3)}, TrapRecord5(2.5, 6.4, 0, 1, false),
                   TrapRecord5(2.5, 6.4, 3, 3, true), TrapRecord5(2.5, 2.6, 5, 5, false)}));
    Record(0, {dl_PaintClipWord(DL_TRAPS, DL_PAINT_BLACK, 0)});  // count 0 reads no record
    // This box proves that the player is still in step: had the empty command taken a record,
    // these words would have been swallowed as its data.
    Record(0, BoxCmd(DL_PAINT_BLACK, 40, 7, 41, 8));
    // a slanted record: left 10 -> 14, right 20 -> 24 over rows 10..14
    Record(0, Cat({{dl_PaintClipWord(DL_TRAPS, DL_PAINT_BLACK, 1)}, TrapRecord5(10, 20, 10, 14, false, 14, 24)}));
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    EXPECT_TRUE(RowIsExactly(bits, 0, 3, 5));
    EXPECT_TRUE(RowIsExactly(bits, 1, 3, 5));
    EXPECT_TRUE(RowIsExactly(bits, 3, 3, 6));
    EXPECT_TRUE(RowIsBlank(bits, 5));
    EXPECT_TRUE(RowIsExactly(bits, 7, 40, 40));
    // Both edges move 4 pixels over 4 rows, one a row, and the open right edge ends one pixel
    // before 20 + r.
    for (int r = 0; r <= 4; r++) EXPECT_TRUE(RowIsExactly(bits, 10 + r, 10 + r, 19 + r)) << r;
}

TEST_F(BandPlayerTest, GlyphLandsAtDoubledPositions) {
    GlyphRecord *g = Glyph(3, {0xA0000000u, 0xE0000000u});  // "#.#" over "###"
    Record(0, Cat({{dl_PaintClipWord(DL_GLYPH, DL_PAINT_BLACK, DL_CLIP_NONE), dl_PackPoint(5, 30)}, Ptr(g)}));
    Record(0, Cat({{dl_PaintClipWord(DL_GLYPH, DL_PAINT_BLACK, DL_CLIP_NONE), dl_PackPoint(20, 40)}, Ptr(g)}));
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    // Each glyph bit becomes two bits across, while rows are not doubled: 1010 turns into
    // 11001100, or 0xCC, and moving that from bit 0 to bit 10 gives 0x00330000.
    EXPECT_EQ(RowWords(bits, 30)[0], 0x00330000u);  // positions 10, 11 and 14, 15
    EXPECT_EQ(RowWords(bits, 31)[0], 0x003F0000u);
    EXPECT_EQ(RowWords(bits, 40)[1], 0x00CC0000u);  // position 40: word 1, shift 8
    EXPECT_EQ(RowWords(bits, 41)[1], 0x00FC0000u);
    EXPECT_TRUE(RowIsBlank(bits, 32));
}

TEST_F(BandPlayerTest, ClipWindowCutsAGlyph) {
    // a 40-pixel-wide solid glyph at x = 100; the clip box starts 20 pixels in
    std::vector<uint32_t> rows(2 * 4, 0);
    for (int r = 0; r < 4; r++) rows[2 * r] = 0xFFFFFFFFu, rows[2 * r + 1] = 0xFF000000u;
    GlyphRecord *g = Glyph(40, rows);
    // The edges of a clip box are inclusive, unlike those of a box command: bottom 1 keeps row 1.
    // The glyph covers pixels 100 to 139, so 120 to 139 remain.
    AddClipBox(120, 0, 500, 1);  // rows 0 and 1 only
    Record(0, Cat({{dl_PaintClipWord(DL_GLYPH, DL_PAINT_BLACK, 1), dl_PackPoint(100, 0)}, Ptr(g)}));
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    EXPECT_TRUE(RowIsExactly(bits, 0, 120, 139));
    EXPECT_TRUE(RowIsExactly(bits, 1, 120, 139));
    EXPECT_TRUE(RowIsBlank(bits, 2));
    // the same box through its entry address
    scm_DiscardPageBands();
    scm_BuildHalftoneTiles();
    AddClipBox(0, 0, 104, 255);
    // With DL_CLIP_PTR the address of the entry stands between the command word and the position.
    // The right edge 104 is inclusive, which leaves pixels 100 to 104.
    Record(0, Cat({{dl_PaintClipWord(DL_GLYPH, DL_PAINT_BLACK, DL_CLIP_PTR)}, Ptr(&clipBoxRegistry->entries[0]),
                   {dl_PackPoint(100, 10)}, Ptr(g)}));
    bits = xltest::PlayBand(0);
    EXPECT_TRUE(RowIsExactly(bits, 10, 100, 104));
    EXPECT_TRUE(RowIsExactly(bits, 13, 100, 104));
}

TEST_F(BandPlayerTest, GlyphTrapRecordsCutTheMask) {
    std::vector<uint32_t> rows(8, 0xFFFFFFFFu);  // 32 x 8 solid
    GlyphRecord *g = Glyph(32, rows);
    // rectangle record: columns 4..9 of the glyph at x 50, rows 3..5; then a
    // one-line record
    uint32_t rec1[3] = {static_cast<uint32_t>(59) << 16 | 54, static_cast<uint32_t>(59) << 16 | 54,
                        static_cast<uint32_t>(5) << 16 | 3};
    // Top and bottom row are both 7, so there is no slope to follow. The differing bottom pair 60
    // to 70 would show up at once if it were used.
    uint32_t rec2[3] = {static_cast<uint32_t>(52) << 16 | 51, static_cast<uint32_t>(70) << 16 | 60,
                        static_cast<uint32_t>(7) << 16 | 7};
    Record(0, Cat({{dl_PaintClipWord(DL_GLYPH_TRAPS, DL_PAINT_BLACK, 2), dl_PackPoint(50, 0)}, Ptr(g),
                   {rec1[0], rec1[1], rec1[2], rec2[0], rec2[1], rec2[2]}}));
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    EXPECT_TRUE(RowIsBlank(bits, 2));
    for (int r = 3; r <= 5; r++) EXPECT_TRUE(RowIsExactly(bits, r, 54, 59)) << r;
    EXPECT_TRUE(RowIsBlank(bits, 6));
    EXPECT_TRUE(RowIsExactly(bits, 7, 51, 52));  // the top x values
}

TEST_F(BandPlayerTest, PenDotsRawAndRunCodedPaintTheSame) {
    const uint16_t w = 41, h = 41;
    uint32_t words = (w + 31) / 32;
    std::vector<uint32_t> mask(words * h, 0);
    // A disc of radius 20 around (20, 20). Its top row has the single pixel x = 20 and its middle
    // row is all 41 pixels wide, which is what the last two checks look for at x 17: pixel 37 and
    // pixels 17 to 57.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if ((x - 20) * (x - 20) + (y - 20) * (y - 20) <= 400) mask[y * words + x / 32] |= 0x80000000u >> (x % 32);
    std::vector<uint8_t> raw(sizeof(PenDot) + mask.size() * 4), coded(sizeof(PenDot) + 8192);
    PenDot *rawDot = reinterpret_cast<PenDot *>(raw.data());
    *rawDot = PenDot{};
    rawDot->width = w;
    rawDot->height = h;
    std::memcpy(rawDot->mask(), mask.data(), mask.size() * 4);
    PenDot *runDot = reinterpret_cast<PenDot *>(coded.data());
    *runDot = PenDot{};
    runDot->width = w;
    runDot->height = h;
    runDot->runCoded = 1;
    ASSERT_EQ(scm_EncodeBitmapRuns(w, h, mask.data(), reinterpret_cast<uint8_t *>(runDot->mask()), 8192,
                                   &runDot->maskBytes),
              1);
    Record(0, Cat({{dl_PaintClipWord(DL_PEN_DOT, DL_PAINT_BLACK, DL_CLIP_NONE), dl_PackPoint(17, 3)}, Ptr(rawDot)}));
    Record(1, Cat({{dl_PaintClipWord(DL_PEN_DOT, DL_PAINT_BLACK, DL_CLIP_NONE), dl_PackPoint(17, 259)},
                   Ptr(runDot)}));
    std::vector<uint32_t> a = xltest::PlayBand(0), b = xltest::PlayBand(1);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(RowIsExactly(a, 23, 17, 57));
    EXPECT_TRUE(RowIsExactly(a, 3, 37, 37));
}

TEST_F(BandPlayerTest, GrayLevelsSelectTheirTilesAndTheRopHolds) {
    // gray 128: every word of a row takes the tile's word for that row
    Record(0, BoxCmd(128, 0, 0, 4960, 256));
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    // Gray g uses tile position g - 1, here 127. The box is 4960 pixels wide, and 4960 * 2 / 32
    // gives the 310 words compared in each row.
    const HalftoneTile *tile = scm_TileAt(tileList, 127);
    ASSERT_NE(tile, nullptr);
    for (uint32_t r : {0u, 1u, 71u, 72u, 200u}) {
        std::vector<uint32_t> row = RowWords(bits, r);
        for (uint32_t w = 0; w < 310; w++)
            ASSERT_EQ(row[w], tile->rowData()[(r % tile->rows) * tile->wordsPerRow + w % tile->wordsPerRow])
                << r << " " << w;
    }
    // gray 1 is tile position 0, not solid ink
    scm_DiscardPageBands();
    scm_BuildHalftoneTiles();
    // The box covers one whole tile: 144 pixels are 288 bits or 9 words, over 72 rows. Counting
    // zero bits in it tells a very dark tile from solid ink.
    Record(0, BoxCmd(1, 0, 0, 144, 72));
    bits = xltest::PlayBand(0);
    const HalftoneTile *darkest = scm_TileAt(tileList, 0);
    ASSERT_NE(darkest, nullptr);
    uint32_t paper = 0;
    for (uint32_t r = 0; r < 72; r++) {
        const std::vector<uint32_t> row = RowWords(bits, r);
        for (uint32_t w = 0; w < 9; w++) {
            const uint32_t want = darkest->rowData()[r * 9 + w];
            ASSERT_EQ(row[w], want) << r << " " << w;
            paper += 32 - static_cast<uint32_t>(__builtin_popcount(want));
        }
    }
    EXPECT_GT(paper, 0u) << "the darkest tile still has paper";
}

TEST_F(BandPlayerTest, RopHoldsToTheNextOneAndNotIntoTheNextBand) {
    Record(0, BoxCmd(DL_PAINT_BLACK, 0, 0, 32, 1));
    Record(0, {dl_RopWord(0x55)});                   // invert
    Record(0, BoxCmd(DL_PAINT_BLACK, 8, 0, 24, 2));  // inverts part of row 0, inks row 1
    Record(0, BoxCmd(DL_PAINT_WHITE, 0, 3, 4, 4));   // still inverts: row 3 gets ink
    Record(1, BoxCmd(DL_PAINT_WHITE, 0, 256, 4, 257));
    std::vector<uint32_t> bits = xltest::PlayBand(0), next = xltest::PlayBand(1);
    // Pixels 8 to 23 are bits 16 to 47. Inverting them clears the low half of word 0 and the high
    // half of word 1. Code 0x55 ignores the paint, which is why the white box inks row 3.
    EXPECT_EQ(RowWords(bits, 0)[0], 0xFFFF0000u);
    EXPECT_EQ(RowWords(bits, 0)[1], 0x0000FFFFu);
    EXPECT_TRUE(RowIsExactly(bits, 1, 8, 23));
    EXPECT_TRUE(RowIsExactly(bits, 3, 0, 3));
    EXPECT_TRUE(RowIsBlank(next, 0));  // band 1 starts with 0xC0: white stays white
}

TEST_F(BandPlayerTest, EconomyModeLightensInkAndGrays) {
    printJobInfo.economyMode = 1;
    Record(0, BoxCmd(DL_PAINT_BLACK, 0, 0, 144, 1));
    Record(0, BoxCmd(128, 0, 1, 144, 2));
    Record(0, BoxCmd(DL_PAINT_WHITE, 0, 2, 144, 3));
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    // In economy mode black takes tile 75 and gray 128 takes tile 165 in place of 127, while white
    // stays blank. The tile row still follows the page row, so row 1 reads its word 1 at index 1 *
    // 9 + 1.
    const HalftoneTile *t75 = scm_TileAt(tileList, 75), *t165 = scm_TileAt(tileList, 165);
    EXPECT_EQ(RowWords(bits, 0)[0], t75->rowData()[0]);
    EXPECT_EQ(RowWords(bits, 1)[1], t165->rowData()[1 * 9 + 1]);
    EXPECT_TRUE(RowIsBlank(bits, 2));
    printJobInfo.economyMode = 0;
}

TEST_F(BandPlayerTest, AppendedTilesAndTilePointers) {
    // append 400 one-word tiles; tile k inks word pattern k
    std::vector<std::vector<uint32_t>> storage;
    for (uint32_t k = 0; k < 400; k++) {
        // Four header words come before the pixel word, so the pattern is at index 4. The low part
        // k alone makes each pattern differ, and k % 200 stays below 256, so the product does not
        // overflow.
        storage.push_back({HALFTONE_FORM_WORD, 1, 1, 32, 0x01000000u * (k % 200) + k});
        ASSERT_EQ(scm_AppendTile(reinterpret_cast<HalftoneTile *>(storage.back().data())), 1);
    }
    // The built-in tiles take positions 0 to 253, and 254 + 400 = 654. Chunks hold 254 entries, so
    // the third starts at position 508, and 599 - 508 = 91.
    EXPECT_EQ(tileCount, 654);
    Record(0, BoxCmd(255, 0, 0, 16, 1));  // position 254: the second chunk's first entry
    Record(0, BoxCmd(600, 0, 1, 16, 2));  // position 599: entry 91 of the third chunk
    // A paint pointer names the slot in a chunk, not the tile itself, so slot - 1 is simply the
    // tile at position 598.
    HalftoneTile **slot = &tileList->link->link->tiles[91];
    Record(0, Cat({{dl_Word(DL_BOX, DL_PAINT_PTR)}, Ptr(slot), {dl_PackPoint(0, 2), dl_PackPoint(16, 3)}}));
    Record(0, Cat({{dl_Word(DL_BOX, DL_PAINT_PTR)}, Ptr(slot - 1), {dl_PackPoint(0, 3), dl_PackPoint(16, 4)}}));
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    EXPECT_EQ(RowWords(bits, 0)[0], storage[0][4]);
    EXPECT_EQ(RowWords(bits, 1)[0], storage[599 - 254][4]);
    EXPECT_EQ(RowWords(bits, 2)[0], storage[599 - 254][4]);
    EXPECT_EQ(RowWords(bits, 3)[0], storage[598 - 254][4]);  // another slot selects again
}

TEST_F(BandPlayerTest, PaintPointerComesBeforeTheClipPointer) {
    std::vector<uint32_t> tile = {HALFTONE_FORM_WORD, 1, 1, 32, 0xFFFFFFFFu};
    for (int i = 0; i < 3840; i++) ASSERT_EQ(scm_AppendTile(reinterpret_cast<HalftoneTile *>(tile.data())), 1);
    HalftoneTile **slot = tileSlot;
    AddClipBox(0, 0, 9, 255);
    GlyphRecord *g = Glyph(32, std::vector<uint32_t>(4, 0xFFFFFFFFu));
    // Operands are read in a fixed order: paint slot, clip entry, position, glyph. With the two
    // pointers swapped, a clip box would be taken for a tile slot.
    Record(0, Cat({{dl_PaintClipWord(DL_GLYPH, DL_PAINT_PTR, DL_CLIP_PTR)}, Ptr(slot),
                   Ptr(&clipBoxRegistry->entries[0]), {dl_PackPoint(0, 0)}, Ptr(g)}));
    Record(0, BoxCmd(DL_PAINT_BLACK, 0, 10, 1, 11));  // still in step afterwards
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    EXPECT_TRUE(RowIsExactly(bits, 0, 0, 9));
    EXPECT_TRUE(RowIsExactly(bits, 10, 0, 0));
}

TEST_F(BandPlayerTest, PhaseRotatesTheTile) {
    std::vector<uint32_t> tile = {HALFTONE_FORM_WORD, 1, 2, 32, 0x80000000u, 0x00000001u};
    ASSERT_EQ(scm_AppendTile(reinterpret_cast<HalftoneTile *>(tile.data())), 1);
    // The phase has to be in the list before the box it affects. The shift is a rotation: a plain
    // right shift would lose bit 0 of 0x00000001 and leave row 0 blank.
    Record(0, {dl_PhaseWord(1, 1)});
    Record(0, BoxCmd(255, 0, 0, 16, 2));
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    // appended tile: row (y - phase y) mod rows; x phase 1 moves bit 31 to bit 30
    EXPECT_EQ(RowWords(bits, 0)[0], 0x80000000u);  // row 1 rotated: 0x00000001 -> 0x80000000
    EXPECT_EQ(RowWords(bits, 1)[0], 0x40000000u);  // row 0 rotated
}

TEST_F(BandPlayerTest, ImageRunGroupPaintsRunPaintsThroughTheGroupPaint) {
    const HalftoneTile *gray = scm_TileAt(tileList, 127);
    // The word after the command is the number of boxes in the group. Their right and bottom ends
    // are inclusive here, unlike in a box command on its own: 0 to 15 inks 16 pixels, and equal y
    // values still give one row.
    Record(0, Cat({{dl_Word(DL_IMAGE_RUNS, DL_PAINT_BLACK), 3, 0},
                   {dl_Word(DL_BOX, DL_PAINT_WHITE), dl_PackPoint(0, 0), dl_PackPoint(15, 0)},
                   {dl_Word(DL_BOX, DL_PAINT_BLACK), dl_PackPoint(0, 1), dl_PackPoint(15, 1)},
                   {dl_Word(DL_BOX, 128), dl_PackPoint(0, 2), dl_PackPoint(63, 2)}}));
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    EXPECT_TRUE(RowIsBlank(bits, 0));
    EXPECT_TRUE(RowIsExactly(bits, 1, 0, 15));
    // the run tile's row is (y + source phase y) mod rows, its first word in every word
    uint32_t first = gray->rowData()[2 * gray->wordsPerRow];
    for (int w = 0; w < 4; w++) EXPECT_EQ(RowWords(bits, 2)[w], first) << w;
}

TEST_F(BandPlayerTest, EconomyModeIsNotAppliedToImageRunsASecondTime) {
    // with source copy the group paint plays no part: the runs print as the
    // image code chose them, in economy mode too
    Record(0, {dl_RopWord(0xCC)});
    Record(0, Cat({{dl_Word(DL_IMAGE_RUNS, DL_PAINT_BLACK), 1, 0},
                   {dl_Word(DL_BOX, 128), dl_PackPoint(0, 2), dl_PackPoint(63, 2)}}));
    std::vector<uint32_t> plain = xltest::PlayBand(0);
    printJobInfo.economyMode = 1;
    // Playing does not use up the list, so the same commands can be run again with just the mode
    // changed. The check that the row is not blank keeps two empty results from passing as equal.
    std::vector<uint32_t> economy = xltest::PlayBand(0);
    printJobInfo.economyMode = 0;
    EXPECT_EQ(RowWords(plain, 2), RowWords(economy, 2));
    EXPECT_FALSE(RowIsBlank(plain, 2));
}

TEST_F(BandPlayerTest, StoredBandPasteUnlinksOnlyWhileReplaying) {
    for (int replay = 0; replay < 2; replay++) {
        StoredBand *node = static_cast<StoredBand *>(mem_Alloc(sizeof(StoredBand)));
        std::memset(node, 0, sizeof(*node));
        node->rows = 2;
        node->wordsPerRow = static_cast<uint16_t>(wordsPerRow);
        node->rowWords = wordsPerRow;
        node->firstLine = 5;
        node->data = static_cast<uint8_t *>(mem_Alloc(2 * wordsPerRow * 4));
        std::memset(node->data, 0xFF, 2 * wordsPerRow * 4);
        scm_LinkStoredBand(node);
        Record(0, Cat({{dl_Word(DL_STORED_BAND, 0)}, Ptr(node)}));
        // The flag is set just around the playing. In the second round the player frees the node
        // as it pastes it, so node must not be read after PlayBand.
        bandReplaying = replay;
        std::vector<uint32_t> bits = xltest::PlayBand(0);
        bandReplaying = 0;
        EXPECT_TRUE(RowIsExactly(bits, 5, 0, static_cast<int32_t>(wordsPerRow * 16 - 1)));
        EXPECT_TRUE(RowIsExactly(bits, 6, 0, static_cast<int32_t>(wordsPerRow * 16 - 1)));
        EXPECT_TRUE(RowIsBlank(bits, 7));
        int listed = 0;
        for (StoredBand *n = storedBands; n != nullptr; n = n->next) listed++;
        EXPECT_EQ(listed, 1) << "replaying " << replay;  // the first node stays, the second is freed
        // The band's list still points to the node just played, so it is cleared before the next
        // round records its own.
        scm_ClearBand(&bandTable[0]);
    }
}

TEST_F(BandPlayerTest, StoredNodeThatClaimsMoreRowsThanTheBandIsCut) {
    StoredBand *node = static_cast<StoredBand *>(mem_Alloc(sizeof(StoredBand)));
    std::memset(node, 0, sizeof(*node));
    node->rows = 300;  // would run past the band
    node->rowWords = wordsPerRow;
    node->wordsPerRow = static_cast<uint16_t>(wordsPerRow);
    node->firstLine = 10;
    std::vector<uint8_t> raw(300ull * wordsPerRow * 4, 0xFF);
    uint32_t cap = static_cast<uint32_t>(raw.size());
    std::vector<uint8_t> stream(cap);
    // All 300 rows are in the stream, but from row 10 the band has room for 256 - 10 = 246, so
    // unpacking must stop before the data ends.
    uint32_t n = scm_CompressRaster(stream.data(), cap, raw.data(), cap, 1);
    node->data = static_cast<uint8_t *>(mem_Alloc(n));
    std::memcpy(node->data, stream.data(), n);
    node->compressedSize = n;
    scm_LinkStoredBand(node);
    Record(0, Cat({{dl_Word(DL_STORED_BAND, 0)}, Ptr(node)}));
    std::vector<uint32_t> bits = xltest::PlayBand(0);  // ASan: no write past the bitmap
    EXPECT_TRUE(RowIsBlank(bits, 9));
    EXPECT_FALSE(RowIsBlank(bits, 255));
}

TEST_F(BandPlayerTest, UnknownCodeEndsTheBand) {
    Record(0, BoxCmd(DL_PAINT_BLACK, 0, 0, 1, 1));
    // The length of a command follows from its code, so behind an unknown one the player cannot
    // tell where the next starts. What was drawn before it stays.
    Record(0, {dl_Word(0x33, 0)});
    Record(0, BoxCmd(DL_PAINT_BLACK, 0, 1, 1, 2));
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    EXPECT_TRUE(RowIsExactly(bits, 0, 0, 0));
    EXPECT_TRUE(RowIsBlank(bits, 1));
}

}  // namespace
