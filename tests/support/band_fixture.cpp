// band_fixture.cpp: the band renderer's test fixture and list helpers.
#include "support/band_fixture.h"

#include "bandint.h"
#include "control.h"
#include "job.h"
#include "kernint.h"

namespace xltest {

// Prepares and clears the global state that the band tests share, and gives them helpers that
// write a band's display list and play it back into a bitmap. SetUp fixes the page geometry in
// globals, Record appends to bandTable through curBand, and PlayBand replays that list so that Bit
// and the row checks can read its pixels. They all size their work by the wordsPerRow in force at
// the call, so a change of page has to come before recording. PoolRefusal zeroes memBudget for its
// lifetime and puts back the value it found, so nested ones unwind in order.
PoolRefusal::PoolRefusal() : saved_(memBudget) { memBudget = 0; }
PoolRefusal::~PoolRefusal() { memBudget = saved_; }

void BandFixture::SetUp() {
    mem_InitPool();
    scm_InitBandTable();
    scm_InitJob();
    printJobInfo.economyMode = 0;
    printJobInfo.tileSetChoice = 0;
    printJobInfo.halftoneChoice = 0;
    for (uint32_t &w : feedPhaseWords) w = 0;
    SetPage(4960, 28);
    // Counted after the init calls, so blocks they keep are not reported as leaks by TearDown.
    liveAtStart_ = mem_LiveBlocks();
}

void BandFixture::TearDown() {
    scm_DiscardPageBands();
    scm_FreeSessionBuffer();
    scm_ResetPage();
    spillRowLimit = 0;
    // Compared after the page's bands and the session buffer are released; counting earlier would
    // include them.
    EXPECT_EQ(mem_LiveBlocks(), liveAtStart_) << "pool blocks left behind";
    pageMemFailed = 0;
}

void BandFixture::SetPage(uint32_t widthPx, uint32_t bands) {
    // Two bit columns per device pixel, rounded up to 256-bit groups of 8 words: 4960 pixels are
    // 9920 bits, 39 groups, 312 words.
    wordsPerRow = 8 * ((widthPx * 2 + 255) / 256);
    pageBandCount = bands;
    bytesPerBand = wordsPerRow * 4 * 256;
    bitsPerBandRow = wordsPerRow * 32;
}

int MoveToRecord(PageRecord *record, PageDesc *desc) {
    int any = scm_MovePageToRecord(record);
    for (int b = 0; b < MAX_BANDS; b++) desc->bandState[b] = record->bandChain[b] ? BAND_OUT_LIST : BAND_OUT_EMPTY;
    return any;
}

void Record(uint32_t band, const std::vector<uint32_t> &words) {
    curBand = &bandTable[band];
    if (curBand->first == nullptr) {
        ASSERT_EQ(scm_NewBlock(), 1);
    }
    ASSERT_EQ(scm_PutWords(words.data(), static_cast<uint32_t>(words.size())), 1);
    // The count is in commands, not words, so `words` must hold exactly one command.
    curBand->count += 1;
}

std::vector<uint32_t> Ptr(const void *pointer) {
    uint64_t v = reinterpret_cast<uintptr_t>(pointer);
    return {static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
}

std::vector<uint32_t> Cat(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint32_t> PlayBand(uint32_t band) {
    std::vector<uint32_t> bitmap(static_cast<size_t>(wordsPerRow) * 256, 0);
    const BandEntry &e = bandTable[band];
    int32_t first = static_cast<int32_t>(band) * 256;
    // The row range is in page rows: band 2 plays rows 512 to 767 into bitmap rows 0 to 255.
    band_PlayBandList(first, first + 255, 0, static_cast<int32_t>(wordsPerRow * 32), static_cast<int32_t>(wordsPerRow),
                      e.count, e.first, bitmap.data(), tileList, clipBoxRegistry, e.writePos);
    return bitmap;
}

bool Bit(const std::vector<uint32_t> &bitmap, uint32_t row, uint32_t column) {
    uint32_t w = bitmap[static_cast<size_t>(row) * wordsPerRow + column / 32];
    // The leftmost column is the top bit of its word.
    return (w >> (31 - column % 32)) & 1;
}

bool RowIsExactly(const std::vector<uint32_t> &bitmap, uint32_t row, int32_t x0, int32_t x1) {
    for (uint32_t c = 0; c < wordsPerRow * 32; c++) {
        // Columns 2p and 2p + 1 both belong to pixel p, so x0 = 3 and x1 = 4 require columns 6 to
        // 9 and no others.
        bool inside = static_cast<int32_t>(c / 2) >= x0 && static_cast<int32_t>(c / 2) <= x1;
        if (Bit(bitmap, row, c) != inside) return false;
    }
    return true;
}

bool RowIsBlank(const std::vector<uint32_t> &bitmap, uint32_t row) {
    for (uint32_t w = 0; w < wordsPerRow; w++)
        if (bitmap[static_cast<size_t>(row) * wordsPerRow + w] != 0) return false;
    return true;
}

}  // namespace xltest
