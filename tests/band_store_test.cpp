// The band table and the display-list block store: appends across blocks,
// refused blocks, and reading back across links.
#include <gtest/gtest.h>

#include <vector>

#include "bandint.h"
#include "displaylist.h"
#include "support/band_fixture.h"

namespace {

using BandStore = xltest::BandFixture;

// Walks the links until null, so a band without a block counts 0.
int BlocksOf(const BandEntry &band) {
    int n = 0;
    for (const DlBlock *b = band.first; b != nullptr; b = b->link) n++;
    return n;
}

std::vector<uint32_t> ReadAll(const BandEntry &band) {
    std::vector<uint32_t> out;
    DlReader reader;
    dl_StartReader(&reader, band.first, band.writePos);
    for (;;) {
        uint32_t w = dl_ReadWord(&reader);
        // The end shows only once a read has been tried at the write position, so the flag is
        // tested after the read and that last word is thrown away.
        if (reader.ended) break;
        out.push_back(w);
    }
    return out;
}

TEST_F(BandStore, FilledBlockIsFollowedAtOnceByAFreshOne) {
    // The append calls take no band argument; they work on whatever curBand points to.
    curBand = &bandTable[3];
    ASSERT_EQ(scm_NewBlock(), 1);
    EXPECT_EQ(dlBytes, 512);
    for (uint32_t i = 0; i < DL_BLOCK_WORDS - 1; i++) ASSERT_EQ(scm_PutWord(i), 1);
    EXPECT_EQ(BlocksOf(bandTable[3]), 1);
    // This word takes the last free slot, and the next block is fetched in the same call. The
    // write position therefore moves to the new block's start and does not rest on the link slot.
    ASSERT_EQ(scm_PutWord(125), 1);  // the 126th word
    EXPECT_EQ(BlocksOf(bandTable[3]), 2);
    EXPECT_EQ(dlBytes, 1024);
    EXPECT_EQ(bandTable[3].writePos, bandTable[3].first->link->words);
    EXPECT_LT(bandTable[3].writePos, bandTable[3].linkSlot);
    std::vector<uint32_t> words = ReadAll(bandTable[3]);
    ASSERT_EQ(words.size(), 126u);
    for (uint32_t i = 0; i < 126; i++) EXPECT_EQ(words[i], i);
}

TEST_F(BandStore, RunOfWordsFillsBlocksAndStopsInAPartOne) {
    curBand = &bandTable[0];
    ASSERT_EQ(scm_NewBlock(), 1);
    for (uint32_t i = 0; i < 116; i++) ASSERT_EQ(scm_PutWord(1000 + i), 1);  // 10 free words left
    std::vector<uint32_t> run(300);
    for (uint32_t i = 0; i < 300; i++) run[i] = i;
    ASSERT_EQ(scm_PutWords(run.data(), 300), 1);
    // 10 + 126 + 126 + 38: four blocks, the fourth not full
    EXPECT_EQ(BlocksOf(bandTable[0]), 4);
    // linkSlot stands just behind the block's 126 words, so stepping back by that many gives the
    // start of the last block and the difference is the number of words used there.
    EXPECT_EQ(bandTable[0].writePos - (bandTable[0].linkSlot - DL_BLOCK_WORDS), 38);
    std::vector<uint32_t> words = ReadAll(bandTable[0]);
    ASSERT_EQ(words.size(), 416u);
    for (uint32_t i = 0; i < 300; i++) EXPECT_EQ(words[116 + i], i);
}

TEST_F(BandStore, PointerStartingInTheLastWordContinuesInTheNextBlock) {
    curBand = &bandTable[1];
    ASSERT_EQ(scm_NewBlock(), 1);
    // Leaves a single word free, so the pointer's two words fall into different blocks and the
    // reader has to join them again.
    for (uint32_t i = 0; i < DL_BLOCK_WORDS - 1; i++) ASSERT_EQ(scm_PutWord(0), 1);
    int target = 0;
    ASSERT_EQ(scm_PutPointer(&target), 1);
    EXPECT_EQ(BlocksOf(bandTable[1]), 2);
    DlReader reader;
    dl_StartReader(&reader, bandTable[1].first, bandTable[1].writePos);
    dl_SkipWords(&reader, DL_BLOCK_WORDS - 1);
    EXPECT_EQ(dl_ReadPointer(&reader), &target);
    EXPECT_FALSE(reader.ended);
    dl_ReadWord(&reader);
    EXPECT_TRUE(reader.ended);  // nothing is read past the write position
}

TEST_F(BandStore, PositionsReadAndAddAcrossALink) {
    curBand = &bandTable[2];
    ASSERT_EQ(scm_NewBlock(), 1);
    for (uint32_t i = 0; i < DL_BLOCK_WORDS - 1; i++) ASSERT_EQ(scm_PutWord(0), 1);
    // Taken before the words exist: it names the last slot of the first block, and the second word
    // of the count will lie behind the link.
    DlPosition at = scm_BandWritePosition(&bandTable[2]);
    const uint32_t count[2] = {0xFFFFFFFFu, 0};
    ASSERT_EQ(scm_PutWords(count, 2), 1);
    // Low word first: adding 1 to 0xFFFFFFFF wraps it to 0 and must carry into the high word in
    // the next block. Both variables below start with the wrong answers, so a read that stores
    // nothing is noticed.
    ASSERT_EQ(scm_Add64At(at, 1), 1);
    uint32_t low = 1, high = 0;
    ASSERT_EQ(scm_ReadWordAt(at, 0, &low), 1);
    ASSERT_EQ(scm_ReadWordAt(at, 1, &high), 1);
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(high, 1u);
}

TEST_F(BandStore, RefusedBlocksLeaveTheListWhereTheCallBegan) {
    curBand = &bandTable[4];
    ASSERT_EQ(scm_NewBlock(), 1);
    for (uint32_t i = 0; i < 120; i++) ASSERT_EQ(scm_PutWord(i), 1);
    uint32_t *before = bandTable[4].writePos;
    std::vector<uint32_t> run(10, 7);
    {
        // Refusal lasts as long as this object. Six words are still free, yet the run of ten must
        // leave none of them written.
        xltest::PoolRefusal refuse;
        EXPECT_EQ(scm_PutWords(run.data(), 10), 0);
    }
    EXPECT_EQ(pageMemFailed, 1);
    EXPECT_EQ(bandTable[4].writePos, before);
    EXPECT_EQ(BlocksOf(bandTable[4]), 1);
    pageMemFailed = 0;
    for (uint32_t i = 0; i < 5; i++) ASSERT_EQ(scm_PutWord(i), 1);
    {
        xltest::PoolRefusal refuse;
        // One slot is free, but filling it needs the following block at once, so the word is
        // refused and the write position stays on that slot.
        EXPECT_EQ(scm_PutWord(99), 0);  // the 126th word finds no block
    }
    EXPECT_EQ(bandTable[4].writePos, bandTable[4].linkSlot - 1);
    BandEntry empty{};
    curBand = &bandTable[5];
    {
        xltest::PoolRefusal refuse;
        EXPECT_EQ(scm_NewBlock(), 0);
    }
    EXPECT_EQ(std::memcmp(&bandTable[5], &empty, sizeof(empty)), 0);
}

TEST_F(BandStore, SkippingACommandKeepsTheReaderInStep) {
    curBand = &bandTable[0];
    ASSERT_EQ(scm_NewBlock(), 1);
    // The count of 8 covers the trapezoid's 7 words and the image-run word. The run count, 1 and
    // 0, and the box after it lie outside, so a skip must pass 5 + 8 + 2 + 3 = 18 words.
    const uint32_t group[] = {
        dl_Word(DL_PATTERN_GROUP, 8), dl_PackPoint(0, 0), dl_PackPoint(10, 10), 1, 0,
        dl_PaintClipWord(DL_TRAPEZOID, 0, DL_CLIP_NONE), 1, 2, 3, 4, 5, 6,  // 7 words
        dl_Word(DL_IMAGE_RUNS, 5), 1, 0, dl_Word(DL_BOX, 3), dl_PackPoint(1, 1), dl_PackPoint(2, 2),  // 1 word
        dl_Word(DL_SET_ROP, 0xCC),
    };
    ASSERT_EQ(scm_PutWords(group, sizeof group / 4), 1);
    DlReader reader;
    dl_StartReader(&reader, bandTable[0].first, bandTable[0].writePos);
    uint32_t w = dl_ReadWord(&reader);
    ASSERT_EQ(dl_SkipCommand(&reader, w), 1);
    EXPECT_EQ(dl_ReadWord(&reader), dl_Word(DL_SET_ROP, 0xCC));
}

}  // namespace
