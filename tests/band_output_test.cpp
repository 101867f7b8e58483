// The output band step and the page hand-off: stored bitmaps pasted into
// the band buffer in big-endian strip order, bounded by the buffer, and the
// page's lists moved into the page record and freed.
#include <gtest/gtest.h>

#include <vector>

#include "bandint.h"
#include "displaylist.h"
#include "job.h"
#include "support/band_fixture.h"

namespace {

using xltest::Cat;
using xltest::Ptr;
using xltest::Record;

// Lists recorded per band are moved into a page record, rendered from there into a byte strip and
// compared word by word. Node builds and links a bitmap, the test records its pointer, and Strip
// uses the page up, so a node must not be touched once Strip returns.
class BandOutput : public xltest::BandFixture {
protected:
    void SetUp() override {
        BandFixture::SetUp();
        SetPage(1000, 4);
    }
    // A node of `rows` rows from page line `firstLine` whose row r holds the
    // word pattern (r + 1) * 0x01010101 in every word; raw or coded.
    StoredBand *Node(uint32_t firstLine, uint32_t rows, bool coded, int32_t kind = STORED_KIND_BAND) {
        StoredBand *n = static_cast<StoredBand *>(mem_Alloc(sizeof(StoredBand)));
        std::memset(n, 0, sizeof(*n));
        n->rows = static_cast<uint16_t>(rows);
        n->wordsPerRow = static_cast<uint16_t>(wordsPerRow);
        n->rowWords = wordsPerRow;
        n->firstLine = static_cast<uint16_t>(firstLine);
        n->kind = kind;
        uint32_t bytes = rows * wordsPerRow * 4;
        std::vector<uint32_t> raw(rows * wordsPerRow);
        // The column index is XORed in, so a sideways shift shows as well as a wrong row: row 99,
        // word 3 holds 0x64646464 ^ 3 = 0x64646467. The product wraps in row 255, where 256 *
        // 0x01010101 leaves 0x01010100.
        for (uint32_t r = 0; r < rows; r++)
            for (uint32_t w = 0; w < wordsPerRow; w++) raw[r * wordsPerRow + w] = (r + 1) * 0x01010101u ^ w;
        if (coded) {
            // Coded data can come out larger than its input, so the work area has a fiftieth plus
            // 64 bytes to spare. Just the length used is then copied to a block of its own.
            std::vector<uint8_t> area(bytes + bytes / 50 + 64);
            uint32_t length = scm_CompressRaster(area.data(), static_cast<uint32_t>(area.size()),
                                                 reinterpret_cast<uint8_t *>(raw.data()), bytes, 1);
            n->data = static_cast<uint8_t *>(mem_Alloc(length));
            std::memcpy(n->data, area.data(), length);
            // For a raw node compressedSize keeps the 0 from the memset. Apart from the contents
            // of data, it is the one field in which the two forms differ.
            n->compressedSize = length;
        } else {
            n->data = static_cast<uint8_t *>(mem_Alloc(bytes));
            std::memcpy(n->data, raw.data(), bytes);
        }
        scm_LinkStoredBand(n);
        return n;
    }
    static uint32_t Big(const std::vector<uint8_t> &strip, size_t word) {
        // The top byte needs the cast: the other bytes promote to int and still fit after their
        // shift, but 0x80 or more shifted by 24 would not.
        return static_cast<uint32_t>(strip[4 * word]) << 24 | strip[4 * word + 1] << 16 | strip[4 * word + 2] << 8 |
               strip[4 * word + 3];
    }
    std::vector<uint8_t> Strip(uint32_t band) {
        PageRecord record{};
        PageDesc desc{};
        // The move takes the lists away from the page, so a second call for the same page would
        // find nothing. A band without a list is not rendered, and its strip stays zero.
        xltest::MoveToRecord(&record, &desc);
        std::vector<uint8_t> strip(wordsPerRow * 4 * 256, 0);
        if (desc.bandState[band] == BAND_OUT_LIST) {
            desc.record = &record;
            band_RenderOutputBand(band, &desc, strip.data());
        }
        scm_FreeRecordBands(&record);
        return strip;
    }
};

TEST_F(BandOutput, WordsGoOutBigEndianLeftMostPixelFirst) {
    uint32_t words[3] = {0x80000000u, 0x00000001u, 0x12345678u};
    uint8_t out[12];
    band_SwapBandWords(reinterpret_cast<uint32_t *>(out), words, 3);
    const uint8_t expected[12] = {0x80, 0, 0, 0, 0, 0, 0, 0x01, 0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(std::memcmp(out, expected, 12), 0);
    band_SwapBandWords(words, words, 3);  // in place
    EXPECT_EQ(std::memcmp(words, expected, 12), 0);
}

TEST_F(BandOutput, RenderedBandComesOutAsItsRows) {
    for (bool coded : {false, true}) {
        StoredBand *n = Node(256, 256, coded);
        Record(1, {dl_RopWord(0xCC)});  // changes nothing in the strip
        Record(1, Cat({{dl_Word(DL_STORED_BAND, 0)}, Ptr(n)}));
        std::vector<uint8_t> strip = Strip(1);
        for (uint32_t r : {0u, 100u, 255u})
            for (uint32_t w : {0u, 7u, wordsPerRow - 1})
                EXPECT_EQ(Big(strip, r * wordsPerRow + w), (r + 1) * 0x01010101u ^ w) << coded << r << w;
        scm_ResetPage();
    }
}

TEST_F(BandOutput, ShortStripLandsOnItsRowsOnly) {
    for (bool coded : {false, true}) {
        StoredBand *n = Node(512 + 50, 100, coded, STORED_KIND_STRIP);
        Record(2, {dl_RopWord(0xCC)});
        Record(2, Cat({{dl_Word(DL_STORED_BAND, 0)}, Ptr(n)}));
        std::vector<uint8_t> strip = Strip(2);
        EXPECT_EQ(Big(strip, 49 * wordsPerRow), 0u);
        EXPECT_EQ(Big(strip, 50 * wordsPerRow), 0x01010101u);
        EXPECT_EQ(Big(strip, 149 * wordsPerRow + 3), 100 * 0x01010101u ^ 3);
        EXPECT_EQ(Big(strip, 150 * wordsPerRow), 0u);
        scm_ResetPage();
    }
}

TEST_F(BandOutput, RawRowPiecesAndPointersAcrossALink) {
    StoredBand *a = Node(0, 100, false), *b = Node(100, 156, true);
    // scm_NewBlock and scm_PutWord take no band argument, so curBand has to name band 0 first. The
    // filler is the one-word ROP command 0xC0, and the entry's count is set by hand to the 124
    // words put.
    curBand = &bandTable[0];
    ASSERT_EQ(scm_NewBlock(), 1);
    for (int i = 0; i < 124; i++) ASSERT_EQ(scm_PutWord(dl_RopWord(0xC0)), 1);
    bandTable[0].count = 124;
    Record(0, Cat({{dl_Word(DL_RAW_ROWS, 0)}, Ptr(a)}));  // its pointer's halves in two blocks
    // Node b follows a without a gap: a fills rows 0 to 99 raw, b rows 100 to 255 coded, so both
    // data forms pass through the same command code.
    Record(0, Cat({{dl_Word(DL_RAW_ROWS, 0)}, Ptr(b)}));
    std::vector<uint8_t> strip = Strip(0);
    EXPECT_EQ(Big(strip, 99 * wordsPerRow), 100 * 0x01010101u);
    EXPECT_EQ(Big(strip, 100 * wordsPerRow), 0x01010101u);
    EXPECT_EQ(Big(strip, 255 * wordsPerRow), 156 * 0x01010101u);
}

TEST_F(BandOutput, NodeWithoutDataLeavesItsRowsBlank) {
    StoredBand *n = Node(0, 256, false);
    mem_Free(n->data);
    // The node stays linked, so its pointer is cleared to keep the later cleanup from freeing the
    // block a second time.
    n->data = nullptr;
    Record(0, Cat({{dl_Word(DL_STORED_BAND, 0)}, Ptr(n)}));
    std::vector<uint8_t> strip = Strip(0);
    for (uint8_t v : strip) ASSERT_EQ(v, 0);
}

TEST_F(BandOutput, NothingIsWrittenPastASmallBuffer) {
    StoredBand *n = Node(0, 256, true);
    Record(0, Cat({{dl_Word(DL_STORED_BAND, 0)}, Ptr(n)}));
    StoredBand *m = Node(0, 256, false);
    Record(1, Cat({{dl_Word(DL_STORED_BAND, 0)}, Ptr(m)}));
    // The command holds the node's address, not a copy, so a line number set after recording is
    // still the one used at render time.
    m->firstLine = 256;
    PageRecord record{};
    PageDesc desc{};
    xltest::MoveToRecord(&record, &desc);
    const uint32_t small = 10000;  // less than a band
    for (uint32_t band : {0u, 1u}) {
        // The 64 bytes of 0xEE behind the limit show any overrun. The first word turning from 0xEE
        // to 0x01010101 shows that the band was cut short and not refused.
        std::vector<uint8_t> buffer(small + 64, 0xEE);
        band_RenderRecordBand(&record, band, buffer.data(), small);
        for (uint32_t i = small; i < buffer.size(); i++) ASSERT_EQ(buffer[i], 0xEE) << band;
        EXPECT_EQ(Big(buffer, 0), 0x01010101u);
    }
    scm_FreeRecordBands(&record);
}

TEST_F(BandOutput, PageHandOffMovesAndFreesEverything) {
    scm_BuildHalftoneTiles();
    Record(0, {dl_Word(DL_BOX, DL_PAINT_BLACK), dl_PackPoint(0, 0), dl_PackPoint(5, 5)});
    Record(3, {dl_Word(DL_BOX, 100), dl_PackPoint(0, 800), dl_PackPoint(5, 805)});
    ClipBoxChunk *chunk = static_cast<ClipBoxChunk *>(mem_Alloc(sizeof(ClipBoxChunk)));
    std::memset(chunk, 0, sizeof(*chunk));
    clipBoxRegistry = clipBoxLastChunk = chunk;
    ASSERT_EQ(scm_CreateBandBitmap(0), 1);
    ASSERT_EQ(scm_CreateBandBitmap(3), 1);
    PageRecord record{};
    PageDesc desc{};
    EXPECT_EQ(xltest::MoveToRecord(&record, &desc), 1);
    EXPECT_EQ(desc.bandState[0], BAND_OUT_LIST);
    EXPECT_EQ(desc.bandState[1], BAND_OUT_EMPTY);
    EXPECT_EQ(desc.bandState[3], BAND_OUT_LIST);
    EXPECT_EQ(record.bandCount[3], 1);
    // The value is 1 although bands 0 and 3 both hand over a list, so this is not a count of
    // bands.
    EXPECT_EQ(record.listsMoved, 1u);
    EXPECT_EQ(reinterpret_cast<TileChunk *>(record.tileList) != nullptr, true);
    EXPECT_EQ(record.clipBoxes, chunk);
    EXPECT_EQ(record.wordsPerBandRow, wordsPerRow);
    EXPECT_EQ(bandTable[0].first, nullptr);
    EXPECT_EQ(tileList, nullptr);
    EXPECT_EQ(storedBands, nullptr);
    std::vector<uint8_t> strip(wordsPerRow * 4 * 256);
    band_RenderRecordBand(&record, 3, strip.data(), static_cast<uint32_t>(strip.size()));
    EXPECT_NE(Big(strip, 32 * wordsPerRow), 0u);
    scm_FreeRecordBands(&record);  // the fixture checks that no block is left
}

TEST_F(BandOutput, PageWithoutCommandsFreesItsTilesAtOnce) {
    scm_BuildHalftoneTiles();
    PageRecord record{};
    PageDesc desc{};
    EXPECT_EQ(xltest::MoveToRecord(&record, &desc), 0);
    EXPECT_EQ(record.tileList, nullptr);
    EXPECT_EQ(record.listsMoved, 0u);
    for (uint32_t state : desc.bandState) EXPECT_EQ(state, BAND_OUT_EMPTY);
    scm_FreeRecordBands(&record);
}

TEST_F(BandOutput, DiscardedPageLeavesNothing) {
    scm_BuildHalftoneTiles();
    for (uint32_t b = 0; b < 4; b++)
        Record(b, {dl_Word(DL_BOX, DL_PAINT_BLACK), dl_PackPoint(0, b * 256), dl_PackPoint(5, b * 256 + 5)});
    // Band 1 gets a box before and another after its bitmap is made, so the discard meets a stored
    // bitmap and newer commands in the same band.
    ASSERT_EQ(scm_CreateBandBitmap(1), 1);
    Record(1, {dl_Word(DL_BOX, DL_PAINT_BLACK), dl_PackPoint(0, 256), dl_PackPoint(5, 261)});
    scm_DiscardPageBands();
    for (const BandEntry &e : bandTable) EXPECT_EQ(e.first, nullptr);
    EXPECT_EQ(storedBands, nullptr);
    EXPECT_EQ(tileList, nullptr);
}

}  // namespace
