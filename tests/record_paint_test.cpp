// Paint selection: the effective ROP and the solid levels first, built-in
// gray tiles by level, downloaded dither patterns appended to the tile list
// once and shared by the levels that give the same pattern, the pointer form
// from the 4094th tile-list entry on, phases, null and pattern sources.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bandint.h"
#include "displaylist.h"
#include "gstate.h"
#include "job.h"
#include "support/record_page.h"

namespace {

using xltest::Fx;
using xltest::ListOf;

// A 4 x 4 dither matrix: level L inks where L is below the threshold.
const uint8_t kThresholds[16] = {16, 144, 48, 176, 208, 80, 240, 112, 64, 192, 32, 160, 255, 128, 224, 96};

class RecordPaint : public xltest::RecordFixture {
protected:
    void SetUp() override {
        RecordFixture::SetUp();
        savedColor_ = colorState;
        savedOriginSet_ = ditherOriginSet;
    }
    void TearDown() override {
        if (node_ != nullptr) mem_Free(node_);
        colorState = savedColor_;
        ditherOriginSet = savedOriginSet_;
        RecordFixture::TearDown();
    }
    // The brush under the downloaded matrix, origin (ox, oy).
    void DownloadBrushMatrix(uint16_t ox, uint16_t oy) {
        node_ = static_cast<DitherNode *>(mem_Alloc(sizeof(DitherNode)));
        ASSERT_NE(node_, nullptr);
        std::memset(node_, 0, sizeof(DitherNode));
        colorState.brushMatrixNotOwned = 0;
        colorState.brushMatrix = DitherBinding{4, 4, ox, oy, 0, const_cast<uint8_t *>(kThresholds)};
        colorState.brushMatrixDesc = DitherMatrixDesc{16, 4, 4, 4, 1};
        colorState.brushDitherNode = node_;
    }
    // The pattern word of a level's row r: the matrix row repeated.
    static uint32_t PatternWord(uint8_t level, uint32_t r) {
        uint32_t word = 0;
        for (uint32_t x = 0; x < 32; x++)
            if (level < kThresholds[r * 4 + x % 4]) word |= 0x80000000u >> x;
        return word;
    }
    int Select(uint8_t level, int32_t kind = SRC_GRAY) { return scm_SelectPaint(kind, level, nullptr, HT_BRUSH); }
    ColorState savedColor_{};
    int32_t savedOriginSet_ = 0;
    DitherNode *node_ = nullptr;
};

TEST_F(RecordPaint, TheEffectiveRopAndTheSolidLevelsComeFirst) {
    struct Case {
        uint8_t rop, level;
        uint32_t id;
    } cases[] = {
        {0x00, 100, DL_PAINT_WHITE}, {0xFF, 100, DL_PAINT_BLACK}, {0x00, 0, DL_PAINT_WHITE},
        {0xFF, 255, DL_PAINT_BLACK}, {0xC0, 0, DL_PAINT_BLACK},   {0xC0, 255, DL_PAINT_WHITE},
        {0x66, 100, 100},
    };
    for (const Case &c : cases) {
        SetRop(c.rop);
        curPaintId = 777;
        ASSERT_EQ(Select(c.level), 1);
        EXPECT_EQ(curPaintId, c.id) << "rop " << int(c.rop) << " level " << int(c.level);
    }
    EXPECT_EQ(tileCount, 254);  // no tile appended for the built-in screen
}

TEST_F(RecordPaint, BuiltInGraysPaintWithTheirLevelsTile) {
    ASSERT_EQ(Select(100), 1);
    EXPECT_EQ(curPaintId, 100u);
    ASSERT_EQ(scm_EmitBox(Fx(0), Fx(0), Fx(160), Fx(80)), 1);
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    const HalftoneTile *tile = scm_TileAt(tileList, 99);
    ASSERT_NE(tile, nullptr);
    for (uint32_t y = 0; y < 80; y++)
        for (uint32_t w = 0; w < 10; w++)
            ASSERT_EQ(bits[y * wordsPerRow + w], tile->rowData()[(y % tile->rows) * tile->wordsPerRow + w % tile->wordsPerRow])
                << "row " << y << " word " << w;
}

TEST_F(RecordPaint, ANullSourceLeavesThePaintAndEndsARecording) {
    curPaintId = 123;
    patternRecording = 1;
    ASSERT_EQ(Select(50, SRC_NULL), 1);
    EXPECT_EQ(curPaintId, 123u);
    EXPECT_EQ(patternRecording, 0);
}

TEST_F(RecordPaint, DownloadedLevelsAppendEachPatternOnceAndShareIt) {
    DownloadBrushMatrix(0, 0);
    ASSERT_EQ(Select(100), 1);  // thresholds 96 and 112 around it
    EXPECT_EQ(curPaintId, 255u);
    EXPECT_EQ(tileCount, 255);
    ASSERT_EQ(Select(105), 1);  // the same pattern
    EXPECT_EQ(curPaintId, 255u);
    EXPECT_EQ(tileCount, 255);
    ASSERT_EQ(Select(150), 1);  // between 144 and 160: another pattern
    EXPECT_EQ(curPaintId, 256u);
    EXPECT_EQ(tileCount, 256);
    for (int level = 96; level < 112; level++) EXPECT_EQ(node_->slots[level].paintId, 255u) << level;
    EXPECT_EQ(node_->slots[95].paintId, 0u);
    EXPECT_EQ(node_->slots[112].paintId, 0u);

    ASSERT_EQ(Select(100), 1);
    ASSERT_EQ(scm_EmitBox(Fx(0), Fx(0), Fx(32), Fx(8)), 1);
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    for (uint32_t y = 0; y < 8; y++) EXPECT_EQ(bits[y * wordsPerRow], PatternWord(100, y % 4)) << "row " << y;
}

TEST_F(RecordPaint, TheTileOf3840thAppendGetsThePointerFormAndPrints) {
    static const uint32_t filler[5] = {HALFTONE_FORM_WORD, 1, 1, 32, 0};
    for (int i = 0; i < 3839; i++)
        ASSERT_EQ(scm_AppendTile(reinterpret_cast<HalftoneTile *>(const_cast<uint32_t *>(filler))), 1);
    ASSERT_EQ(tileCount, 4093);
    DownloadBrushMatrix(0, 0);
    ASSERT_EQ(Select(100), 1);
    EXPECT_EQ(tileCount, 4094);
    EXPECT_EQ(curPaintId, DL_PAINT_PTR);
    EXPECT_EQ(curPaintTile, tileSlot);
    HalftoneTile **entry = curPaintTile;
    ASSERT_EQ(Select(110), 1);  // shares the pattern: the same entry
    EXPECT_EQ(curPaintId, DL_PAINT_PTR);
    EXPECT_EQ(curPaintTile, entry);

    ASSERT_EQ(scm_EmitBox(Fx(0), Fx(0), Fx(32), Fx(8)), 1);
    ASSERT_EQ(scm_EmitTriangle(Fx(100), Fx(300), Fx(200), Fx(320), Fx(90), Fx(320)), 1);
    Trapezoid t{Fx(0), Fx(32), Fx(0), Fx(32), 0, 0, Fx(0), Fx(32)};
    scm_EmitTrapezoidRun(&t, Fx(10), Fx(14));
    SetRop(0xC0);
    ASSERT_EQ(Select(0), 1);
    ASSERT_EQ(scm_EmitBox(Fx(40), Fx(0), Fx(44), Fx(2)), 1);  // after the pointers, in step
    auto list = ListOf(0);
    ASSERT_EQ(list.size(), 3u);  // box and run with the tile's address, then the ink box
    EXPECT_EQ(list[0].words.size(), 5u);
    EXPECT_EQ(list[1].words.size(), 3u + 5u);
    EXPECT_EQ(list[2].words.size(), 3u);
    EXPECT_EQ(ListOf(1)[0].words.size(), 6u);  // the triangle: command, address, three points

    xltest::PageImage page = xltest::Output();
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) {
            bool ink = (PatternWord(100, y % 4) >> (31 - (2 * x) % 32)) & (PatternWord(100, y % 4) >> (31 - (2 * x + 1) % 32)) & 1;
            ASSERT_EQ(page.Ink(x, y), ink) << x << "," << y;
        }
    EXPECT_EQ(page.Runs(1).substr(page.Runs(1).size() - 5), "40-43");
    EXPECT_NE(page.Runs(13), "");
    EXPECT_NE(page.Runs(319), "");
}

TEST_F(RecordPaint, PhasesFollowTheSourcesOrigin) {
    // the device screen: a phase only while a dither origin was given, and
    // every later paint keeps it
    colorState.brushMatrix.originX = 5;
    colorState.brushMatrix.originY = 2;
    ditherOriginSet = 0;
    ASSERT_EQ(Select(60), 1);
    EXPECT_EQ(curPhaseWord, dl_PhaseWord(0, 0));
    ditherOriginSet = 1;
    ASSERT_EQ(Select(60), 1);
    EXPECT_EQ(curPhaseWord, dl_PhaseWord(5, 2));
    ASSERT_EQ(Select(70), 1);
    EXPECT_EQ(curPhaseWord, dl_PhaseWord(5, 2));
    EXPECT_EQ(ditherOriginSet, 1);
    // a downloaded matrix always takes its origin, within its tile
    ditherOriginSet = 0;
    DownloadBrushMatrix(3, 1);
    ASSERT_EQ(Select(100), 1);
    EXPECT_EQ(curPhaseWord, dl_PhaseWord(3, 1));
}

TEST_F(RecordPaint, APatternSourceStartsARecordingWithNoGroupOpen) {
    groupHeads[3] = scm_BandWritePosition(&bandTable[3]);
    groupHeads[3].block = reinterpret_cast<DlBlock *>(&bandTable[3]);  // anything not null
    scanGroupSlots[3].open = 1;
    PatternSelection selection{};
    ASSERT_EQ(scm_SelectPaint(SRC_PATTERN, 0, &selection, HT_BRUSH), 1);
    EXPECT_EQ(patternRecording, 1);
    EXPECT_EQ(groupHeads[3].block, nullptr);
    EXPECT_EQ(scanGroupSlots[3].open, 0);
    // no group opened: a box records nothing
    ASSERT_EQ(scm_EmitBox(Fx(0), Fx(768), Fx(8), Fx(770)), 1);
    EXPECT_EQ(bandTable[3].first, nullptr);
}

}  // namespace
