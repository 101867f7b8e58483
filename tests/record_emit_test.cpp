// The box and line-piece emitters and band splitting: commands land in every
// band they cross, state commands only where a band's cache changes, paint
// pointers where the paint id asks for them, and the page that results
// prints the expected pixels, across band seams and the page's edges.
#include <gtest/gtest.h>

#include <vector>

#include "bandint.h"
#include "displaylist.h"
#include "gstate.h"
#include "job.h"
#include "support/record_page.h"

namespace {

using xltest::CodesOf;
using xltest::Fx;
using xltest::ListOf;

class RecordEmit : public xltest::RecordFixture {};

TEST_F(RecordEmit, BoxOverBandsOneToThreeIsRecordedInEachAndPrints) {
    ASSERT_EQ(scm_EmitBox(Fx(100), Fx(300), Fx(120), Fx(900)), 1);
    EXPECT_TRUE(CodesOf(0).empty());
    for (uint32_t b = 1; b <= 3; b++) {
        EXPECT_EQ(CodesOf(b), std::vector<uint32_t>{DL_BOX}) << "band " << b;
        EXPECT_GT(bandTable[b].cost, 0) << "band " << b;
    }
    EXPECT_TRUE(CodesOf(4).empty());
    xltest::PageImage page = xltest::Output();
    EXPECT_EQ(page.Runs(299), "");
    for (int y : {300, 511, 512, 767, 768, 899}) EXPECT_EQ(page.Runs(y), "100-119") << "row " << y;
    EXPECT_EQ(page.Runs(900), "");
}

TEST_F(RecordEmit, StateCommandsOnlyWhereTheBandCacheDiffers) {
    SetRop(0x66);
    curPaintId = 100;
    curPhaseWord = dl_PhaseWord(3, 5);
    ASSERT_EQ(scm_EmitBox(Fx(0), Fx(200), Fx(10), Fx(300)), 1);  // bands 0 and 1
    ASSERT_EQ(scm_EmitBox(Fx(0), Fx(260), Fx(10), Fx(270)), 1);  // band 1 again: nothing new
    EXPECT_EQ(CodesOf(0), (std::vector<uint32_t>{DL_SET_ROP, DL_SET_PHASE, DL_BOX}));
    EXPECT_EQ(CodesOf(1), (std::vector<uint32_t>{DL_SET_ROP, DL_SET_PHASE, DL_BOX, DL_BOX}));
    SetRop(0xC0);  // back to the band default: one more DL_SET_ROP, the phase holds
    ASSERT_EQ(scm_EmitBox(Fx(0), Fx(280), Fx(10), Fx(290)), 1);
    EXPECT_EQ(CodesOf(1), (std::vector<uint32_t>{DL_SET_ROP, DL_SET_PHASE, DL_BOX, DL_BOX, DL_SET_ROP, DL_BOX}));
    EXPECT_EQ(ListOf(1)[4].words[0], dl_RopWord(0xC0));
    EXPECT_EQ(ListOf(0)[1].words[0], dl_PhaseWord(3, 5));
}

TEST_F(RecordEmit, WhiteAndInkAreNeverPrecededByAPhase) {
    curPhaseWord = dl_PhaseWord(7, 9);
    for (uint32_t paint : {static_cast<uint32_t>(DL_PAINT_WHITE), static_cast<uint32_t>(DL_PAINT_BLACK)}) {
        curPaintId = paint;
        ASSERT_EQ(scm_EmitBox(Fx(0), Fx(0), Fx(5), Fx(5)), 1);
        ASSERT_EQ(scm_EmitRectangle(Fx(0), Fx(0), Fx(9), Fx(9)), 1);
    }
    EXPECT_EQ(CodesOf(0), (std::vector<uint32_t>{DL_BOX, DL_RECT, DL_BOX, DL_RECT}));
}

struct BoxColumns {
    double x0, x1;
    int32_t first, last;  // columns painted, last < first: none
};

TEST_F(RecordEmit, BoxColumnsTruncateTheLeftAndRoundTheRight) {
    const BoxColumns cases[] = {
        {5.75, 6.25, 5, 5},  // x1 rounds down to 6
        {5.75, 6.5, 5, 6},   // x1 rounds up to 7
        {5.25, 6.75, 5, 6},
        {5.5, 5.6, 5, 5},    // one whole part, x1 rounds up
        {5.5, 5.25, 5, 5},   // left fraction high, right low, one whole part: one column
        {5.0, 5.4, 0, -1},   // x1 rounds to 5: empty
        {-3.5, 2.0, 0, 1},   // left of the page: cut at column 0
    };
    for (const BoxColumns &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << " .. " << c.x1);
        ASSERT_EQ(scm_EmitBox(Fx(c.x0), Fx(10), Fx(c.x1), Fx(12)), 1);
        std::vector<uint32_t> bits = xltest::PlayBand(0);
        std::string expected = c.last < c.first ? "" : std::to_string(c.first) + "-" + std::to_string(c.last);
        EXPECT_EQ(xltest::BandRuns(bits, 10), expected);
        EXPECT_EQ(xltest::BandRuns(bits, 12), "");
        scm_ClearBand(&bandTable[0]);
    }
}

TEST_F(RecordEmit, ABoxEndingOnARowOfTheNextBandStopsShortOfItOutsideImageRuns) {
    ASSERT_EQ(scm_EmitBox(Fx(0), Fx(500), Fx(4), Fx(512)), 1);
    EXPECT_TRUE(CodesOf(2).empty());
    EXPECT_EQ(CodesOf(1), std::vector<uint32_t>{DL_BOX});
    EXPECT_EQ(scm_EmitBox(Fx(3), Fx(40), Fx(3), Fx(50)), 1);  // empty: nothing
    EXPECT_EQ(scm_EmitBox(Fx(3), Fx(40), Fx(9), Fx(40)), 1);
    EXPECT_TRUE(CodesOf(0).empty());
}

TEST_F(RecordEmit, LinePiecesCrossTheSeamUpperEndFirst) {
    // given bottom end first, written top end first
    ASSERT_EQ(scm_EmitRectangle(Fx(20), Fx(270), Fx(10), Fx(250)), 1);
    auto band0 = ListOf(0), band1 = ListOf(1);
    ASSERT_EQ(band0.size(), 1u);
    ASSERT_EQ(band1.size(), 1u);
    EXPECT_EQ(band0[0].words, (std::vector<uint32_t>{dl_Word(DL_RECT, DL_PAINT_BLACK), dl_PackPoint(10, 250),
                                                      dl_PackPoint(20, 270)}));
    EXPECT_EQ(band1[0].words, band0[0].words);
    ASSERT_EQ(scm_EmitRectangle(Fx(40.7), Fx(300.2), Fx(30.1), Fx(300.9)), 1);  // one row: left end first
    EXPECT_EQ(ListOf(1)[1].words[1], dl_PackPoint(30, 300));
    xltest::PageImage page = xltest::Output();
    // every row of the slanted piece holds ink, nothing above or below it
    EXPECT_EQ(page.Runs(249), "");
    for (int y = 250; y <= 270; y++) EXPECT_NE(page.Runs(y), "") << "row " << y;
    EXPECT_EQ(page.Runs(271), "");
    EXPECT_EQ(page.Runs(250).substr(0, 3), "10-");
    EXPECT_EQ(page.Runs(300), "30-40");
}

TEST_F(RecordEmit, ShapesAtThePageEdgesAreCutToThePage) {
    // 28 bands of a 4960-pixel page: rows 0 to 7167, pixels 0 to 4991 of the band rows
    ASSERT_EQ(scm_EmitBox(Fx(-50), Fx(-20), Fx(30), Fx(10)), 1);
    ASSERT_EQ(scm_EmitBox(Fx(4900), Fx(100), Fx(30000), Fx(102)), 1);
    ASSERT_EQ(scm_EmitBox(Fx(0), Fx(7160), Fx(8), Fx(9000)), 1);
    ASSERT_EQ(scm_EmitBox(Fx(0), Fx(7200), Fx(8), Fx(7300)), 1);  // below the page: nothing
    ASSERT_EQ(scm_EmitRectangle(Fx(3), Fx(-30), Fx(3), Fx(-2)), 1);  // above the page: nothing
    EXPECT_EQ(CodesOf(27), std::vector<uint32_t>{DL_BOX});
    EXPECT_TRUE(CodesOf(28).empty());
    EXPECT_EQ(CodesOf(0), (std::vector<uint32_t>{DL_BOX, DL_BOX}));
    xltest::PageImage page = xltest::Output();
    EXPECT_EQ(page.Runs(0), "0-29");
    EXPECT_EQ(page.Runs(9), "0-29");
    EXPECT_EQ(page.Runs(10), "");
    EXPECT_EQ(page.Runs(100), "4900-4991");
    EXPECT_EQ(page.Runs(7167), "0-7");
}

TEST_F(RecordEmit, PaintIdFourThousandNinetyFourCarriesItsTileAddress) {
    static const uint32_t tileWords[4 + 2] = {HALFTONE_FORM_WORD, 1, 2, 32, 0xF0F0F0F0u, 0x0F0F0F0Fu};
    HalftoneTile *tile = reinterpret_cast<HalftoneTile *>(const_cast<uint32_t *>(tileWords));
    ASSERT_EQ(scm_AppendTile(tile), 1);
    curPaintId = DL_PAINT_PTR;
    curPaintTile = tileSlot;
    ASSERT_EQ(scm_EmitBox(Fx(0), Fx(2), Fx(32), Fx(4)), 1);
    ASSERT_EQ(scm_EmitRectangle(Fx(0), Fx(6), Fx(31), Fx(6)), 1);
    curPaintId = DL_PAINT_BLACK;
    ASSERT_EQ(scm_EmitBox(Fx(0), Fx(8), Fx(4), Fx(9)), 1);  // the list stays in step after the pointers
    auto list = ListOf(0);
    ASSERT_EQ(list.size(), 3u);
    uint64_t address = reinterpret_cast<uintptr_t>(tileSlot);
    EXPECT_EQ(list[0].words.size(), 5u);
    EXPECT_EQ(list[0].words[1], static_cast<uint32_t>(address));
    EXPECT_EQ(list[0].words[2], static_cast<uint32_t>(address >> 32));
    EXPECT_EQ(list[1].words.size(), 5u);
    EXPECT_EQ(list[2].words.size(), 3u);
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    for (uint32_t w = 0; w < 2; w++) {
        EXPECT_EQ(bits[2 * wordsPerRow + w], 0xF0F0F0F0u);
        EXPECT_EQ(bits[3 * wordsPerRow + w], 0x0F0F0F0Fu);
    }
    EXPECT_EQ(xltest::BandRuns(bits, 8), "0-3");
}

TEST_F(RecordEmit, CostsRiseAndTheMemoryRuleRendersTheCostliestBand) {
    ASSERT_EQ(scm_EmitBox(Fx(0), Fx(600), Fx(2000), Fx(700)), 1);  // band 2, large
    ASSERT_EQ(scm_EmitBox(Fx(0), Fx(0), Fx(4), Fx(2)), 1);         // band 0, small
    EXPECT_GT(bandTable[2].cost, bandTable[0].cost);
    const int32_t budget = memBudget;
    memBudget = 0x600000;  // below the rule's threshold, enough for a band bitmap
    ASSERT_EQ(scm_EmitBox(Fx(0), Fx(10), Fx(4), Fx(12)), 1);
    memBudget = budget;
    EXPECT_EQ(CodesOf(2), std::vector<uint32_t>{DL_STORED_BAND});
    EXPECT_EQ(bandTable[2].cost, 0);
    EXPECT_EQ(CodesOf(0), (std::vector<uint32_t>{DL_BOX, DL_BOX}));
    xltest::PageImage page = xltest::Output();
    EXPECT_EQ(page.Runs(650), "0-1999");
    EXPECT_EQ(page.Runs(11), "0-3");
}

TEST_F(RecordEmit, ARefusedBlockStopsTheEmitterWithThePageFailed) {
    xltest::PoolRefusal refusal;
    EXPECT_EQ(scm_EmitBox(Fx(0), Fx(0), Fx(4), Fx(4)), 0);
    EXPECT_EQ(pageMemFailed, 1);
    EXPECT_EQ(scm_EmitRectangle(Fx(0), Fx(0), Fx(4), Fx(4)), 0);
    EXPECT_EQ(bandTable[0].first, nullptr);
}

}  // namespace
