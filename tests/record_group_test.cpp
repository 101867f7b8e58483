// Groups: a pattern's commands recorded into the open DL_PATTERN_GROUP of
// each band without state or paint words, its word count kept through the
// block store also where the group word ends a block, groups widened glyph
// by glyph, and image-run groups with their spans, their paint pointer and
// their rendering past 2000 spans, also when that rendering finds no memory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bandint.h"
#include "displaylist.h"
#include "image.h"
#include "font.h"
#include "gstate.h"
#include "job.h"
#include "support/record_page.h"

namespace {

using xltest::CodesOf;
using xltest::Fx;
using xltest::ListOf;

class RecordGroup : public xltest::RecordFixture {
protected:
    void StartPattern() {
        PatternSelection selection{};
        ASSERT_EQ(scm_SelectPaint(SRC_PATTERN, 0, &selection, HT_BRUSH), 1);
        curPatternObject = &patternObject_;
        ASSERT_EQ(patternRecording, 1);
    }
    void EndPattern() {
        ASSERT_EQ(scm_SelectPaint(SRC_GRAY, 0, nullptr, HT_BRUSH), 1);  // black
        ASSERT_EQ(patternRecording, 0);
    }
    const GlyphRecord *Glyph(uint16_t w, uint16_t h) {
        uint32_t words = (w + 31u) / 32u;
        auto &store = glyphs_.emplace_back(new uint8_t[sizeof(GlyphRecord) + size_t(words) * h * 4 + 8]());
        GlyphRecord *g = reinterpret_cast<GlyphRecord *>(store.get());
        g->width = w;
        g->height = h;
        return g;
    }
    RealizedPattern patternObject_{};
    std::vector<std::unique_ptr<uint8_t[]>> glyphs_;
};

TEST_F(RecordGroup, APatternsCommandsGoIntoTheGroupsOfTheirBands) {
    StartPattern();
    SetRop(0x66);
    ASSERT_EQ(scm_OpenPatternGroup(Fx(300), Fx(300), Fx(0), Fx(100)), 1);  // corners in any order
    ASSERT_EQ(scm_EmitBox(Fx(10), Fx(200), Fx(20), Fx(280)), 1);          // bands 0 and 1
    ASSERT_EQ(scm_EmitRectangle(Fx(10), Fx(120), Fx(20), Fx(130)), 1);
    ASSERT_EQ(scm_EmitTrapezoid(Fx(50), Fx(120), Fx(0), Fx(5), Fx(10), Fx(5)), static_cast<int>(DL_CLIP_NONE));
    ASSERT_EQ(scm_EmitTriangle(Fx(50), Fx(140), Fx(60), Fx(150), Fx(40), Fx(150)), 1);
    ASSERT_EQ(scm_EmitBox(Fx(10), Fx(600), Fx(20), Fx(610)), 1);  // band 2 has no group
    EXPECT_EQ(bandTable[2].first, nullptr);
    auto band0 = ListOf(0), band1 = ListOf(1);
    ASSERT_EQ(band0.size(), 2u);
    EXPECT_EQ(band0[0].words[0], dl_RopWord(0x66));  // before the group, never inside it
    EXPECT_EQ(band0[1].code, DL_PATTERN_GROUP);
    EXPECT_EQ(dl_Operand(band0[1].words[0]), 3u + 3u + 7u + 4u);
    EXPECT_EQ(band0[1].words[1], dl_PackPoint(0, 100));
    EXPECT_EQ(band0[1].words[2], dl_PackPoint(300, 300));
    EXPECT_EQ(band0[1].words[3] | uint64_t{band0[1].words[4]} << 32, reinterpret_cast<uintptr_t>(curPatternObject));
    ASSERT_EQ(band1.size(), 2u);
    EXPECT_EQ(dl_Operand(band1[1].words[0]), 3u);
    EXPECT_EQ(bandTable[0].count, 2);

    // after the recording the band goes on in step
    EndPattern();
    SetRop(0xC0);
    ASSERT_EQ(scm_EmitBox(Fx(0), Fx(10), Fx(5), Fx(12)), 1);
    EXPECT_EQ(CodesOf(0), (std::vector<uint32_t>{DL_SET_ROP, DL_PATTERN_GROUP, DL_SET_ROP, DL_BOX}));
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    EXPECT_EQ(xltest::BandRuns(bits, 10), "0-4");
}

TEST_F(RecordGroup, RunsAndStaleHeadsKeepToTheirOwnGroups) {
    StartPattern();
    ASSERT_EQ(scm_OpenPatternGroup(Fx(0), Fx(0), Fx(100), Fx(100)), 1);
    Trapezoid t{Fx(0), Fx(10), Fx(0), Fx(10), 0, 0, Fx(0), Fx(10)};
    scm_EmitTrapezoidRun(&t, Fx(0), Fx(4));
    EndPattern();
    // the run inside the group is the band's last command, but a record of
    // the band's own list starts its own run
    scm_EmitTrapezoidRun(&t, Fx(4), Fx(8));
    auto list = ListOf(0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(dl_Operand(list[0].words[0]), 6u);  // header and one record
    EXPECT_EQ(list[1].code, DL_TRAPS);
    // an image-run group opened elsewhere leaves no stale head in band 0:
    // its spans there are not counted into the pattern group
    ASSERT_EQ(scm_OpenImageRunGroup(Fx(0), Fx(600), Fx(10), Fx(610)), 1);
    imageRunMode = 1;
    ASSERT_EQ(scm_EmitBox(Fx(0), Fx(20), Fx(5), Fx(20)), 1);
    imageRunMode = 0;
    EXPECT_EQ(ListOf(0).size(), 2u);
    EXPECT_EQ(dl_Operand(ListOf(0)[0].words[0]), 6u);
}

TEST_F(RecordGroup, TheGroupCountIsKeptWhereTheGroupWordEndsABlock) {
    for (int i = 0; i < 125; i++) xltest::Record(0, {dl_RopWord(0xC0)});
    ASSERT_EQ(bandTable[0].writePos - bandTable[0].first->words, 125);
    StartPattern();
    ASSERT_EQ(scm_OpenPatternGroup(Fx(0), Fx(0), Fx(100), Fx(100)), 1);
    EXPECT_EQ(groupHeads[0].block, bandTable[0].first);
    EXPECT_EQ(groupHeads[0].index, 125u);
    DlBlock *second = bandTable[0].first->link;
    ASSERT_NE(second, nullptr);
    for (int i = 0; i < 50; i++) ASSERT_EQ(scm_EmitBox(Fx(i), Fx(i), Fx(i + 1), Fx(i + 1)), 1);
    EXPECT_EQ(bandTable[0].first->link, second);  // the link is untouched
    EXPECT_EQ(second->words[0], dl_PackPoint(0, 0));
    auto list = ListOf(0);
    ASSERT_EQ(list.size(), 126u);
    EXPECT_EQ(dl_Operand(list[125].words[0]), 150u);
    EndPattern();
    ASSERT_EQ(scm_EmitBox(Fx(0), Fx(200), Fx(8), Fx(201)), 1);
    EXPECT_EQ(xltest::BandRuns(xltest::PlayBand(0), 200), "0-7");
}

TEST_F(RecordGroup, GlyphsWidenTheirBandsGroup) {
    StartPattern();
    emitMode = EMIT_GLYPH;
    ASSERT_EQ(scm_EmitBitmap(Fx(100), Fx(50), Fx(109), Fx(59), Glyph(10, 10)), 1);
    ASSERT_EQ(scm_EmitBitmap(Fx(80), Fx(70), Fx(89), Fx(79), Glyph(10, 10)), 1);
    ClipTo(0, 0, 1000, 1000);
    EXPECT_EQ(scm_EmitBitmap(Fx(2000), Fx(70), Fx(2009), Fx(79), Glyph(10, 10)), 0);  // outside: no group
    auto list = ListOf(0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].code, DL_PATTERN_GROUP);
    EXPECT_EQ(list[0].words[1], dl_PackPoint(80, 50));
    EXPECT_EQ(list[0].words[2], dl_PackPoint(109, 79));
    EXPECT_EQ(dl_Operand(list[0].words[0]), 8u);  // two glyph commands of four words
    EXPECT_EQ(list[0].words.size(), 5u + 8u);
}

TEST_F(RecordGroup, ImageRunsOfAPatternCountOneGroupWord) {
    StartPattern();
    ASSERT_EQ(scm_OpenImageRunGroup(Fx(0), Fx(0), Fx(50), Fx(20)), 1);
    imageRunMode = 1;
    for (int i = 0; i < 3; i++) ASSERT_EQ(scm_EmitBox(Fx(i), Fx(i), Fx(i + 5), Fx(i)), 1);
    imageRunMode = 0;
    auto list = ListOf(0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(dl_Operand(list[0].words[0]), 1u);
    EXPECT_EQ(list[0].words[5], dl_Word(DL_IMAGE_RUNS, curPaintId));
    EXPECT_EQ(list[0].words[6], 3u);  // the span count after it
    EXPECT_EQ(list[0].words.size(), 5u + 1u + 2u + 3u * 3u);
}

TEST_F(RecordGroup, ImageRunGroupsCarryTheirPaintPointer) {
    static const uint32_t tileWords[5] = {HALFTONE_FORM_WORD, 1, 1, 32, 0xAAAAAAAAu};
    ASSERT_EQ(scm_AppendTile(reinterpret_cast<HalftoneTile *>(const_cast<uint32_t *>(tileWords))), 1);
    curPaintId = DL_PAINT_PTR;
    curPaintTile = tileSlot;
    ASSERT_EQ(scm_OpenImageRunGroup(Fx(0), Fx(0), Fx(50), Fx(20)), 1);
    imageRunMode = 1;
    curPaintId = DL_PAINT_BLACK;  // the runs' own paint
    ASSERT_EQ(scm_EmitBox(Fx(0), Fx(4), Fx(15), Fx(5)), 1);
    imageRunMode = 0;
    auto list = ListOf(0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].words[0], dl_Word(DL_IMAGE_RUNS, DL_PAINT_PTR));
    EXPECT_EQ(list[0].words[1] | uint64_t{list[0].words[2]} << 32, reinterpret_cast<uintptr_t>(tileSlot));
    EXPECT_EQ(list[0].words[3], 1u);
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    EXPECT_EQ(bits[4 * wordsPerRow], 0xAAAAAAAAu);  // ink through the group's tile
    EXPECT_EQ(bits[5 * wordsPerRow], 0xAAAAAAAAu);
    EXPECT_EQ(bits[6 * wordsPerRow], 0u);
}

TEST_F(RecordGroup, ABandPastTwoThousandSpansIsRenderedAndGoesOn) {
    ASSERT_EQ(scm_OpenImageRunGroup(Fx(0), Fx(0), Fx(200), Fx(255)), 1);
    imageRunMode = 1;
    for (int i = 0; i < 2001; i++)
        ASSERT_EQ(scm_EmitBox(Fx(2 * (i % 50)), Fx(i % 200), Fx(2 * (i % 50)), Fx(i % 200)), 1);
    EXPECT_EQ(CodesOf(0), (std::vector<uint32_t>{DL_STORED_BAND, DL_IMAGE_RUNS}));
    EXPECT_EQ(imageRunSpans[0], 0);
    ASSERT_EQ(scm_EmitBox(Fx(300), Fx(210), Fx(302), Fx(210)), 1);
    EXPECT_EQ(imageRunSpans[0], 1);
    imageRunMode = 0;
    xltest::PageImage page = xltest::Output();
    EXPECT_TRUE(page.Ink(0, 0));
    EXPECT_TRUE(page.Ink(2 * (1999 % 50), 1999 % 200));
    EXPECT_EQ(page.Runs(210), "300-302");
}

TEST_F(RecordGroup, AFailedRenderingOfImageRunsFailsThePageInsteadOfGoingOn) {
    ASSERT_EQ(scm_OpenImageRunGroup(Fx(0), Fx(0), Fx(200), Fx(255)), 1);
    imageRunMode = 1;
    for (int i = 0; i < 2000; i++) ASSERT_EQ(scm_EmitBox(Fx(0), Fx(i % 200), Fx(3), Fx(i % 200)), 1);
    {
        xltest::PoolRefusal refusal;
        EXPECT_EQ(scm_EmitBox(Fx(0), Fx(1), Fx(3), Fx(1)), 0);
        EXPECT_EQ(pageMemFailed, 1);
        EXPECT_EQ(groupHeads[0].block, nullptr);
        EXPECT_EQ(scm_EmitBox(Fx(0), Fx(2), Fx(3), Fx(2)), 1);  // no group: nothing
    }
    imageRunMode = 0;
    EXPECT_EQ(bandTable[0].first, nullptr);
}

}  // namespace
