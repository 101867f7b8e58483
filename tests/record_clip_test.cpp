// The clip-box registry and the clip-box ids of the emitters: boxes filed
// in whole pixels, the same box reused, the pointer form from the 4094th
// box on, cleared chunks, refusals that leave no id of no box, and glyphs
// cut to their clip box in the bands they cross.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bandint.h"
#include "displaylist.h"
#include "font.h"
#include "job.h"
#include "support/record_page.h"

namespace {

using xltest::CodesOf;
using xltest::Fx;
using xltest::ListOf;

class RecordClip : public xltest::RecordFixture {
protected:
    uint32_t File(double l, double t, double r, double b) {
        uint32_t word = 0;
        EXPECT_EQ(scm_RegisterClipBox(Fx(l), Fx(t), Fx(r), Fx(b), &word), 1);
        return word;
    }
    const GlyphRecord *Glyph(uint16_t w, uint16_t h, uint8_t bandByte = 0) {
        uint32_t words = (w + 31u) / 32u;
        auto &store = glyphs_.emplace_back(new uint8_t[sizeof(GlyphRecord) + size_t(words) * h * 4 + 8]());
        GlyphRecord *g = reinterpret_cast<GlyphRecord *>(store.get());
        g->width = w;
        g->height = h;
        g->bandByte = bandByte;
        for (uint32_t r = 0; r < h; r++)
            for (uint32_t x = 0; x < w; x++) g->rows()[r * words + x / 32] |= 0x80000000u >> (x % 32);
        return g;
    }
    std::vector<std::unique_ptr<uint8_t[]>> glyphs_;
};

TEST_F(RecordClip, BoxesAreFiledInWholePixelsAndTheLastOneIsReused) {
    EXPECT_EQ(File(10.4, 20.5, 30.5, 40.4), 1u);
    EXPECT_EQ(curClipEntry->left, 10);    // 10.4 + 0.5
    EXPECT_EQ(curClipEntry->top, 21);     // 20.5 + 0.5
    EXPECT_EQ(curClipEntry->right, 30);   // 30.5 - 0.5
    EXPECT_EQ(curClipEntry->bottom, 39);  // 40.4 - 0.5
    EXPECT_EQ(File(10.3, 20.6, 30.9, 40.1), 1u);  // the same pixels: the same id
    EXPECT_EQ(File(0, 0, 5, 5), 2u);
    EXPECT_EQ(File(10.4, 20.5, 30.5, 40.4), 3u);  // equal to an earlier one only
    EXPECT_EQ(clipBoxCount, 3);
    EXPECT_EQ(File(7, 7, 7.2, 7.1), 4u);          // right and bottom no less than left and top
    EXPECT_EQ(curClipEntry->right, 7);
    EXPECT_EQ(curClipEntry->bottom, 7);
    // beyond the entry's range and before the page
    EXPECT_EQ(File(-30000, -20, 32767, 32767), 5u);
    EXPECT_EQ(curClipEntry->left, 0);
    EXPECT_EQ(curClipEntry->top, 0);
    EXPECT_EQ(curClipEntry->right, 32766);
    EXPECT_EQ(File(-300, -300, -100, 50), 6u);
    EXPECT_GT(curClipEntry->left, curClipEntry->right);  // a window that admits nothing
}

TEST_F(RecordClip, FreshChunksAreClearedAndTheFourThousandNinetyFourthBoxIsAPointer) {
    for (int i = 1; i <= 21; i++) EXPECT_EQ(File(i, 0, i + 10, 10), static_cast<uint32_t>(i));
    ASSERT_NE(clipBoxRegistry->link, nullptr);
    EXPECT_EQ(clipBoxLastChunk, clipBoxRegistry->link);
    for (int i = 1; i < CLIP_CHUNK_ENTRIES; i++) {
        const ClipBoxEntry &e = clipBoxLastChunk->entries[i];
        EXPECT_EQ(e.left | e.top | e.right | e.bottom, 0) << "entry " << i;
    }
    EXPECT_EQ(scm_ClipEntryAt(clipBoxRegistry, 21), &clipBoxLastChunk->entries[0]);
    for (int i = 22; i <= 4093; i++) ASSERT_EQ(File(i, 0, i + 10, 10), static_cast<uint32_t>(i));
    EXPECT_EQ(File(5000, 0, 5010, 10), DL_CLIP_PTR);
    const ClipBoxEntry *entry = curClipEntry;
    EXPECT_EQ(entry->left, 5000);
    EXPECT_EQ(File(5001, 0, 5010, 10), DL_CLIP_PTR);
    EXPECT_NE(curClipEntry, entry);

    // a trapezoid cut by the 4096th box carries its address after the paint's
    static const uint32_t tileWords[5] = {HALFTONE_FORM_WORD, 1, 1, 32, 0xFFFFFFFFu};
    ASSERT_EQ(scm_AppendTile(reinterpret_cast<HalftoneTile *>(const_cast<uint32_t *>(tileWords))), 1);
    curPaintId = DL_PAINT_PTR;
    curPaintTile = tileSlot;
    ClipTo(50, 10, 60, 20);
    ASSERT_EQ(scm_EmitTrapezoid(Fx(55), Fx(0), Fx(-30), Fx(30), Fx(30), Fx(30)), static_cast<int>(DL_CLIP_PTR));
    auto list = ListOf(0);
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(list[0].words.size(), 1u + 2u + 2u + 6u);
    uint64_t tile = reinterpret_cast<uintptr_t>(tileSlot), box = reinterpret_cast<uintptr_t>(curClipEntry);
    EXPECT_EQ(list[0].words[1] | uint64_t{list[0].words[2]} << 32, tile);
    EXPECT_EQ(list[0].words[3] | uint64_t{list[0].words[4]} << 32, box);
    std::vector<uint32_t> bits = xltest::PlayBand(0);
    EXPECT_EQ(xltest::BandRuns(bits, 9), "");
    EXPECT_EQ(xltest::BandRuns(bits, 10), "50-59");
    EXPECT_EQ(xltest::BandRuns(bits, 19), "50-59");
    EXPECT_EQ(xltest::BandRuns(bits, 20), "");
}

TEST_F(RecordClip, AnObjectInsideTheClipBoxLeavesTheRegistryAlone) {
    ClipTo(0, 0, 500, 500);
    ASSERT_EQ(File(1, 1, 2, 2), 1u);
    clipRegistered = 0;
    EXPECT_EQ(scm_EmitTrapezoid(Fx(10), Fx(10), Fx(0), Fx(5), Fx(20), Fx(5)), static_cast<int>(DL_CLIP_NONE));
    EXPECT_EQ(curClipId, 1);
    EXPECT_EQ(clipBoxCount, 1);
    EXPECT_EQ(scm_EmitTrapezoid(Fx(490), Fx(10), Fx(0), Fx(5), Fx(20), Fx(5)), 2);  // crosses the right edge
    EXPECT_EQ(clipBoxCount, 2);
    EXPECT_EQ(scm_EmitTrapezoid(Fx(600), Fx(10), Fx(0), Fx(5), Fx(20), Fx(5)), 0);  // wholly outside
    EXPECT_EQ(CodesOf(0).size(), 2u);
}

TEST_F(RecordClip, ARefusedChunkFilesNothingAndWritesNothing) {
    ClipTo(0, 0, 50, 50);
    {
        xltest::PoolRefusal refusal;
        uint32_t word = 0;
        EXPECT_EQ(scm_RegisterClipBox(Fx(0), Fx(0), Fx(5), Fx(5), &word), 0);
        EXPECT_EQ(word, 0u);
        EXPECT_EQ(scm_EmitTrapezoid(Fx(40), Fx(10), Fx(0), Fx(5), Fx(20), Fx(5)), 0);
        EXPECT_EQ(scm_EmitTriangle(Fx(40), Fx(10), Fx(60), Fx(20), Fx(30), Fx(20)), 0);
    }
    EXPECT_EQ(pageMemFailed, 1);
    EXPECT_EQ(clipBoxRegistry, nullptr);
    EXPECT_EQ(clipBoxCount, 0);
    EXPECT_EQ(curClipId, 0);
    EXPECT_EQ(clipRegistered, 0);
    EXPECT_EQ(bandTable[0].first, nullptr);
}

TEST_F(RecordClip, GlyphsAreCutToTheirClipBoxInEveryBandTheyCross) {
    emitMode = EMIT_GLYPH;
    ClipTo(104, 0, 1000, 262);  // pixels 104.., rows ..261
    const GlyphRecord *g = Glyph(10, 20, 0);  // pixels 100..109, rows 250..269
    ASSERT_EQ(scm_EmitBitmap(Fx(100), Fx(250), Fx(109), Fx(269), g), 1);
    EXPECT_EQ(g->bandByte, 1) << "the band byte rises to the command's last band";
    const GlyphRecord *inside = Glyph(4, 4, 2);  // inside the box; its band byte names band 2
    ASSERT_EQ(scm_EmitBitmap(Fx(200), Fx(10), Fx(203), Fx(13), inside), 1);
    ASSERT_EQ(scm_EmitBitmap(Fx(2000), Fx(10), Fx(2003), Fx(13), inside), 1);  // outside: nothing
    EXPECT_EQ(inside->bandByte, 2) << "a band byte never falls";
    auto band0 = ListOf(0), band1 = ListOf(1), band2 = ListOf(2);
    ASSERT_EQ(band0.size(), 2u);
    ASSERT_EQ(band1.size(), 1u);  // the cut glyph; the small one is not widened to its band byte
    ASSERT_EQ(band2.size(), 0u);
    EXPECT_EQ(band0[0].code, DL_GLYPH);
    EXPECT_EQ(dl_LowField(band0[0].words[0]), 1u);
    EXPECT_EQ(band0[0].words[1], dl_PackPoint(100, 250));  // the glyph's own corner
    EXPECT_EQ(dl_LowField(band0[1].words[0]), DL_CLIP_NONE);
    xltest::PageImage page = xltest::Output();
    EXPECT_EQ(page.Runs(249), "");
    for (int y = 250; y <= 261; y++) EXPECT_EQ(page.Runs(y), "104-109") << "row " << y;
    EXPECT_EQ(page.Runs(262), "");
    EXPECT_EQ(page.Runs(10), "200-203");
}

}  // namespace
