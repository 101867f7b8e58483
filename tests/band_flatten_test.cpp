// Band memory control: bands flattened into stored bitmaps, early and
// often, give the same strips as bands rendered once at the end; raw spill,
// reclaim and refused memory keep the page consistent.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bandint.h"
#include "displaylist.h"
#include "gstate.h"
#include "job.h"
#include "kernint.h"
#include "support/band_fixture.h"
#include "support/band_page.h"

namespace {

using xltest::Cat;
using xltest::Ptr;
using xltest::Record;

// Checks how a band's display list is replaced by its rendered rows, and the spill, reclaim and
// out-of-memory paths around that step. The tests record commands into bandTable, force a flatten,
// then inspect the shortened list through Commands or the nodes linked from storedBands. The
// equality tests call RenderPage on the same commands with and without flattens in between and
// compare the strips. Much of the behaviour is steered by globals such as spillRowLimit, memBudget
// and codecBufferBusy, which have to be set before the call they are meant to affect.
class BandFlatten : public xltest::BandFixture {
protected:
    void SetUp() override {
        BandFixture::SetUp();
        SetPage(1200, 6);
        scm_BuildHalftoneTiles();
    }
    // Records the page and finishes it, calling afterEach with a band number as the commands go
    // in; nullptr means no flatten before the end. The halftone tiles are built again on each call
    // because one test renders several pages in a row.
    std::vector<std::vector<uint8_t>> RenderPage(const std::vector<xltest::PageCommand> &page,
                                                 const std::function<void(uint32_t)> &afterEach) {
        scm_BuildHalftoneTiles();
        for (const auto &c : page) xltest::RecordCommand(c, afterEach);
        return xltest::FinishPage();
    }
    // Walks the list with the same reader the renderer uses and returns the command codes in
    // order. The walk is bounded by the band's count, so an empty band gives an empty vector.
    // dl_SkipCommand needs the word just read to know how many operand words to pass over.
    std::vector<uint32_t> Commands(uint32_t band) {
        std::vector<uint32_t> codes;
        DlReader reader;
        dl_StartReader(&reader, bandTable[band].first, bandTable[band].writePos);
        for (int i = 0; i < bandTable[band].count; i++) {
            uint32_t w = dl_ReadWord(&reader);
            codes.push_back(dl_Code(w));
            dl_SkipCommand(&reader, w);
        }
        return codes;
    }
};

TEST_F(BandFlatten, StoredFormIsLeftAsItIs) {
    Record(0, {dl_Word(DL_BOX, DL_PAINT_BLACK), dl_PackPoint(0, 0), dl_PackPoint(10, 10)});
    ASSERT_EQ(scm_CreateBandBitmap(0), 1);
    DlBlock *first = bandTable[0].first;
    // Three words cover the whole stored command: its code word and a 64-bit pointer to the node.
    // Comparing them and the head of storedBands shows that the second call neither rewrote the
    // list nor made another node.
    std::vector<uint32_t> before(first->words, first->words + 3);
    StoredBand *node = storedBands;
    ASSERT_EQ(scm_CreateBandBitmap(0), 1);
    EXPECT_EQ(bandTable[0].first, first);
    EXPECT_EQ(std::vector<uint32_t>(first->words, first->words + 3), before);
    EXPECT_EQ(storedBands, node);
    // a DL_SET_ROP ahead of the stored band: also left alone
    Record(1, {dl_RopWord(0xCC)});
    // A zeroed node without raster data is enough here, since the call has to recognise the stored
    // form from the list and leave it unplayed.
    StoredBand *strip = static_cast<StoredBand *>(mem_Alloc(sizeof(StoredBand)));
    std::memset(strip, 0, sizeof(*strip));
    scm_LinkStoredBand(strip);
    Record(1, Cat({{dl_Word(DL_STORED_BAND, 0)}, Ptr(strip)}));
    first = bandTable[1].first;
    ASSERT_EQ(scm_CreateBandBitmap(1), 1);
    EXPECT_EQ(bandTable[1].first, first);
    // Both commands are still there; a band flattened anew would be down to one.
    EXPECT_EQ(bandTable[1].count, 2);
    EXPECT_EQ(storedBandTail, strip);
}

TEST_F(BandFlatten, BlankBandBecomesOneCodedStoredBandAndPrimesTheCaches) {
    Record(2, {dl_RopWord(0x66)});
    // The caches are given values other than the expected ones, as is the cost below, so the
    // checks after the flatten can't pass on leftovers.
    bandRopCache[2] = dl_RopWord(0x66);
    bandPhaseCache[2] = dl_PhaseWord(3, 4);
    // Band 2 starts at row 2 * 256 = 512, so this box lies in it; being white, it leaves the band
    // blank.
    Record(2, {dl_Word(DL_BOX, DL_PAINT_WHITE), dl_PackPoint(0, 512), dl_PackPoint(100, 600)});
    bandTable[2].cost = 77;
    int64_t bytesBefore = dlBytes;
    ASSERT_EQ(scm_CreateBandBitmap(2), 1);
    EXPECT_EQ(Commands(2), std::vector<uint32_t>{DL_STORED_BAND});
    EXPECT_EQ(bandTable[2].cost, 0);
    // After a flatten the caches must describe the state in which the new list starts. A stale
    // entry would let a later command go without the ROP or phase word it needs.
    EXPECT_EQ(bandRopCache[2], dl_RopWord(0xC0));
    EXPECT_EQ(bandPhaseCache[2], dl_PhaseWord(0, 0));
    EXPECT_EQ(dlBytes, bytesBefore);  // one block kept, none taken
    ASSERT_NE(storedBands, nullptr);
    EXPECT_GT(storedBands->compressedSize, 0u);
    EXPECT_LT(storedBands->compressedSize, wordsPerRow * 4 * 256);
    EXPECT_EQ(storedBands->firstLine, 512);
}

TEST_F(BandFlatten, FlatteningAfterEveryCommandGivesTheSameStrips) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        auto page = xltest::MakeTestPage(seed, 300, 1200, 6);
        auto once = RenderPage(page, nullptr);
        // An ASSERT inside the lambda leaves only the lambda: the failure is recorded, but the
        // page is still rendered to its end.
        auto often = RenderPage(page, [](uint32_t b) { ASSERT_EQ(scm_CreateBandBitmap(b), 1); });
        ASSERT_EQ(once.size(), often.size());
        for (size_t b = 0; b < once.size(); b++) EXPECT_TRUE(once[b] == often[b]) << "seed " << seed << " band " << b;
        // the page is not blank
        bool ink = false;
        for (auto &s : once)
            for (uint8_t v : s) ink |= v != 0;
        EXPECT_TRUE(ink);
    }
}

TEST_F(BandFlatten, RawSpillPiecesGiveTheSameStrips) {
    auto page = xltest::MakeNoisyPage(9, 3000, 1200, 3);
    auto once = RenderPage(page, nullptr);
    // 256 rows in pieces of 37 make six full pieces and a last one of 34, so the uneven tail is
    // covered too. The limit stays in force for the reclaimed page further down.
    spillRowLimit = 37;  // pieces of 37 rows
    int spilled = 0;
    std::mt19937 rng(77);
    auto often = RenderPage(page, [&](uint32_t b) {
        // About one callback in 64 flattens, which lets new commands gather on top of the stored
        // rows between two flattens.
        if (rng() % 64 != 0) return;
        ASSERT_EQ(scm_CreateBandBitmap(b), 1);
        if (bandTable[b].count > 0) {
            DlReader r;
            dl_StartReader(&r, bandTable[b].first, bandTable[b].writePos);
            // The first command tells which form the flatten chose; the comparison adds 1 for raw
            // rows and 0 for a coded band.
            spilled += dl_Code(dl_ReadWord(&r)) == DL_RAW_ROWS;
        }
    });
    // Without at least one raw spill the strip comparison would say nothing about raw pieces.
    EXPECT_GT(spilled, 0);
    for (size_t b = 0; b < once.size(); b++) EXPECT_TRUE(once[b] == often[b]) << "band " << b;
    // and once more with the raw pieces coded by the reclaim between flattens
    auto reclaimed = RenderPage(page, [&](uint32_t b) {
        if (rng() % 64 != 0) return;
        ASSERT_EQ(scm_CreateBandBitmap(b), 1);
        scm_ReclaimMemory();
    });
    for (size_t b = 0; b < once.size(); b++) EXPECT_TRUE(once[b] == reclaimed[b]) << "band " << b;
}

TEST_F(BandFlatten, IncompressibleBandIsKeptAsRawRowPieces) {
    auto page = xltest::MakeNoisyPage(4, 100, 1200, 1);
    for (const auto &c : page) xltest::RecordCommand(c);
    spillRowLimit = 100;
    ASSERT_EQ(scm_CreateBandBitmap(0), 1);
    // 256 rows under a limit of 100 give pieces of 100, 100 and 56 rows, each with its own
    // command.
    EXPECT_EQ(Commands(0), (std::vector<uint32_t>{DL_RAW_ROWS, DL_RAW_ROWS, DL_RAW_ROWS}));
    int32_t w = static_cast<int32_t>(wordsPerRow);
    // Each piece costs rows / 6 + w / 4 in integer division, so the row terms are 16, 16 and 9.
    // The division is done per piece; dividing the 256 rows at once would give 42 instead of 41.
    EXPECT_EQ(bandTable[0].cost, (100 / 6 + w / 4) * 2 + 56 / 6 + w / 4);
    int pieces = 0;
    for (StoredBand *n = storedBands; n != nullptr; n = n->next, pieces++) {
        EXPECT_EQ(n->compressedSize, 0u);
        EXPECT_EQ(n->firstLine, pieces * 100);
    }
    EXPECT_EQ(pieces, 3);
}

TEST_F(BandFlatten, ImageRunGroupIsOpenedAgainAfterAFlatten) {
    imageRunMode = 1;
    imageRunsWord = dl_Word(DL_IMAGE_RUNS, DL_PAINT_BLACK);
    graphicsState.effectiveRop = 0xC0;
    Record(1, Cat({{imageRunsWord}}));
    // The position has to be taken after the command word and before the count, so that the group
    // head points at the low word of the 64-bit span count.
    groupHeads[1] = scm_BandWritePosition(&bandTable[1]);
    // A span count of 1, low word first, followed by the one box it counts.
    ASSERT_EQ(scm_PutWords(std::vector<uint32_t>{1, 0}.data(), 2), 1);
    ASSERT_EQ(scm_PutWords(std::vector<uint32_t>{dl_Word(DL_BOX, DL_PAINT_BLACK), dl_PackPoint(0, 256),
                                                 dl_PackPoint(9, 256)}
                               .data(),
                           3),
              1);
    ASSERT_EQ(scm_CreateBandBitmap(1), 1);
    // The open group was drawn into the bitmap, and a new empty one follows the stored band.
    // groupHeads[1] must move to that new count, because the old position belonged to the list
    // that was replaced.
    EXPECT_EQ(Commands(1), (std::vector<uint32_t>{DL_STORED_BAND, DL_IMAGE_RUNS}));
    uint32_t low = 9, high = 9;
    ASSERT_EQ(scm_ReadWordAt(groupHeads[1], 0, &low), 1);
    ASSERT_EQ(scm_ReadWordAt(groupHeads[1], 1, &high), 1);
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(imageRunSpans[1], 0);
    // a further span goes into the fresh group and both rows print
    curBand = &bandTable[1];
    ASSERT_EQ(scm_PutWords(std::vector<uint32_t>{dl_Word(DL_BOX, DL_PAINT_BLACK), dl_PackPoint(0, 257),
                                                 dl_PackPoint(9, 257)}
                               .data(),
                           3),
              1);
    // Appending the box is not enough: the count in the group head has to grow with it, as
    // playback takes the number of spans from there.
    ASSERT_EQ(scm_Add64At(groupHeads[1], 1), 1);
    std::vector<uint32_t> bits = xltest::PlayBand(1);
    // Row 0 of the band comes out of the stored bitmap and row 1 out of the reopened group, so
    // both sources have to be played.
    EXPECT_TRUE(xltest::RowIsExactly(bits, 0, 0, 9));
    EXPECT_TRUE(xltest::RowIsExactly(bits, 1, 0, 9));
    imageRunMode = 0;
}

TEST_F(BandFlatten, CostliestBandIsChosenFirstOfEqualMaxima) {
    for (uint32_t b = 0; b < 4; b++)
        Record(b, {dl_Word(DL_BOX, DL_PAINT_BLACK), dl_PackPoint(0, b * 256), dl_PackPoint(4, b * 256 + 1)});
    // Costs are set by hand to 5, 9, 9, 0: bands 1 and 2 tie, and the lower number has to win
    // while band 2 keeps its box.
    bandTable[0].cost = 5;
    bandTable[1].cost = 9;
    bandTable[2].cost = 9;
    bandTable[3].cost = 0;
    scm_FlattenCostliestBand();
    EXPECT_EQ(Commands(1), std::vector<uint32_t>{DL_STORED_BAND});
    EXPECT_EQ(Commands(2), std::vector<uint32_t>{DL_BOX});
    EXPECT_EQ(bandTable[1].cost, 0);
    for (auto &e : bandTable) e.cost = 0;
    scm_FlattenCostliestBand();  // all 0: nothing
    EXPECT_EQ(Commands(0), std::vector<uint32_t>{DL_BOX});
    // The last band number is included in the range. Band 1 is already stored and must come
    // through with its single command.
    ASSERT_EQ(scm_FlattenBands(0, pageBandCount - 1), 1);
    for (uint32_t b = 0; b < 4; b++) EXPECT_EQ(Commands(b), std::vector<uint32_t>{DL_STORED_BAND}) << b;
}

TEST_F(BandFlatten, ReclaimCodesRawNodesAndNeverTouchesABusyCodecBuffer) {
    scm_AllocSessionBuffer();
    ASSERT_TRUE(codecBufferReady);
    // A known fill makes any write to the buffer visible in the check after both reclaims.
    std::memset(codecBuffer, 0x5C, codecBufferSize);
    codecBufferBusy = 1;  // a stream waits there for its copy
    std::vector<StoredBand *> nodes;
    for (int kind = 0; kind < 2; kind++) {
        StoredBand *n = static_cast<StoredBand *>(mem_Alloc(sizeof(StoredBand)));
        std::memset(n, 0, sizeof(*n));
        n->kind = kind;
        n->rows = 40;
        n->x = 17;
        n->wordsPerRow = kind == STORED_KIND_STRIP ? 14 : static_cast<uint16_t>(wordsPerRow);
        // With rowWords at 0 the strip's row size has to be worked out from x and wordsPerRow, so
        // those fields must be set before scm_StoredRawBytes is asked for the size.
        n->rowWords = kind == STORED_KIND_STRIP ? 0 : wordsPerRow;  // the strip's size from its fields
        uint32_t bytes = static_cast<uint32_t>(scm_StoredRawBytes(n));
        n->data = static_cast<uint8_t *>(mem_Alloc(bytes));
        // The value changes only every 64 bytes, so the data codes well, and the same formula
        // checks the decoded copy later.
        for (uint32_t i = 0; i < bytes; i++) n->data[i] = static_cast<uint8_t>(i / 64);
        scm_LinkStoredBand(n);
        nodes.push_back(n);
    }
    // The strip's x and width count pixels of two bits. Here that is (62 >> 5) - (34 >> 5) + 1 = 1
    // - 1 + 1, one word per row.
    EXPECT_EQ(scm_StoredRowWords(nodes[1]), ((2u * (17 + 14)) >> 5) - ((2u * 17) >> 5) + 1);
    keepStripsRaw = 1;
    scm_ReclaimMemory();
    EXPECT_GT(nodes[0]->compressedSize, 0u);
    EXPECT_EQ(nodes[1]->compressedSize, 0u);  // strips stay raw while the page is reduced
    keepStripsRaw = 0;
    scm_ReclaimMemory();
    EXPECT_GT(nodes[1]->compressedSize, 0u);
    for (uint32_t i = 0; i < codecBufferSize; i++) ASSERT_EQ(codecBuffer[i], 0x5C) << i;
    codecBufferBusy = 0;
    for (StoredBand *n : nodes) {  // both decode to what they held
        // The unpacked raster is a separate pool block that the caller has to free; the node keeps
        // its coded data.
        uint32_t *back = scm_UnpackStoredRaster(n);
        ASSERT_NE(back, nullptr);
        const uint8_t *b = reinterpret_cast<const uint8_t *>(back);
        for (uint64_t i = 0; i < scm_StoredRawBytes(n); i++) ASSERT_EQ(b[i], static_cast<uint8_t>(i / 64));
        mem_Free(back);
    }
    // a reclaim from inside a reclaim does nothing
    reclaimBusy = 1;
    scm_ReclaimMemory();
    // The flag belongs to the outer reclaim, so the inner call must not clear it on its way out.
    EXPECT_EQ(reclaimBusy, 1);
    reclaimBusy = 0;
}

TEST_F(BandFlatten, RefusedBitmapLosesTheBandAndFailsThePage) {
    Record(0, {dl_Word(DL_BOX, DL_PAINT_BLACK), dl_PackPoint(0, 0), dl_PackPoint(4, 4)});
    {
        // Allocation is refused only while this object lives; the inner scope ends the refusal
        // before the results are checked.
        xltest::PoolRefusal refuse;
        EXPECT_EQ(scm_CreateBandBitmap(0), 0);
    }
    EXPECT_EQ(pageMemFailed, 1);
    EXPECT_EQ(bandTable[0].first, nullptr);
    EXPECT_EQ(bandTable[0].count, 0);
}

TEST_F(BandFlatten, NoRoomForACodedCopyOrRowsFailsThePageWithoutLeaks) {
    auto page = xltest::MakeTestPage(5, 10, 1200, 1);  // one block: none is freed on the way
    for (const auto &c : page) xltest::RecordCommand(c);
    ASSERT_EQ(bandTable[0].first->link, nullptr);
    uint32_t bytes = wordsPerRow * 4 * 256;
    int32_t saved = memBudget;
    // room for the bitmap and the node, nothing more
    memBudget = static_cast<int32_t>(mem_BlockCost(bytes) + mem_BlockCost(sizeof(StoredBand)));
    EXPECT_EQ(scm_CreateBandBitmap(0), 0);
    // Puts back the amount withheld for the test but keeps whatever the call charged or returned.
    // With 1000 saved, 300 allowed and 320 left after the call, the budget becomes 1020.
    memBudget += saved - static_cast<int32_t>(mem_BlockCost(bytes) + mem_BlockCost(sizeof(StoredBand)));
    EXPECT_EQ(pageMemFailed, 1);
    EXPECT_EQ(bandTable[0].first, nullptr);
    // The node that did fit must not stay in the list once its band is lost.
    EXPECT_EQ(storedBands, nullptr);
}

TEST_F(BandFlatten, PartialSpillKeepsThePiecesItPlaced) {
    xltest::PageCommand noise{};
    noise.rop = 0xC0;
    noise.paint = DL_PAINT_BLACK;
    noise.kind = 4;
    noise.phaseX = 31;
    noise.x1 = 1200;
    noise.y1 = 256;
    xltest::RecordCommand(noise);
    uint32_t rowBytes = wordsPerRow * 4, bytes = rowBytes * 256;
    // The band would need 256 / 64 = 4 pieces, and the budget below pays for two of them.
    spillRowLimit = 64;
    int32_t saved = memBudget;
    // bitmap, node, the two coding areas (refused: not enough), two pieces of
    // 64 rows and one node
    int blocks = 0;
    for (DlBlock *b = bandTable[0].first; b != nullptr; b = b->link) blocks++;
    // (the list's blocks but one come back before the pieces are taken)
    int32_t allow = static_cast<int32_t>(mem_BlockCost(bytes) + mem_BlockCost(sizeof(StoredBand)) +
                                         2 * mem_BlockCost(64 * rowBytes) + mem_BlockCost(sizeof(StoredBand))) -
                    (blocks - 1) * static_cast<int32_t>(mem_BlockCost(sizeof(DlBlock)));
    memBudget = allow;
    scm_CreateBandBitmap(0);
    // allow - memBudget is what the call used on balance, and only that is charged to the saved
    // budget.
    memBudget = saved - (allow - memBudget);
    EXPECT_EQ(pageMemFailed, 1);
    // The failure does not throw away rows already placed: each of the two pieces keeps its
    // command and its listed node.
    EXPECT_EQ(Commands(0), (std::vector<uint32_t>{DL_RAW_ROWS, DL_RAW_ROWS}));
    int listed = 0;
    for (StoredBand *n = storedBands; n != nullptr; n = n->next) listed++;
    EXPECT_EQ(listed, 2);
}

}  // namespace
