// band_fixture.h: a clean band table, page geometry and pool for the band
// renderer's tests, and helpers that build display lists and bitmaps.
#ifndef XL_TESTS_BAND_FIXTURE_H
#define XL_TESTS_BAND_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "displaylist.h"
#include "job.h"

namespace xltest {

// While alive, the pool refuses every request (its budget cannot cover any).
class PoolRefusal {
public:
    PoolRefusal();
    ~PoolRefusal();

private:
    int32_t saved_;
};

// Every band test starts with an empty band table, an A4-wide page of 28
// bands at 600 dpi, the built-in tiles of the default set and a fresh pool
// state, and checks that it left no pool block behind.
class BandFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Page geometry for `widthPx` device pixels and `bands` bands.
    void SetPage(uint32_t widthPx, uint32_t bands);
    int64_t liveAtStart_ = 0;
};

// Moves the page into a record as EndPage does and marks the bands that
// hold a list BAND_OUT_LIST in desc.
int MoveToRecord(PageRecord *record, PageDesc *desc);

// Appends one command's words to band b (a first block when it has none)
// and counts it.
void Record(uint32_t band, const std::vector<uint32_t> &words);
// The 64-bit value as its two list words, low half first.
std::vector<uint32_t> Ptr(const void *pointer);
std::vector<uint32_t> Cat(std::initializer_list<std::vector<uint32_t>> parts);

// Plays band b's list into a fresh cleared bitmap (W words a row, 256 rows).
std::vector<uint32_t> PlayBand(uint32_t band);
// Bit column k of row r of a band bitmap.
bool Bit(const std::vector<uint32_t> &bitmap, uint32_t row, uint32_t column);
// Device pixels x0..x1 of row r all ink (both columns), and none outside
// them on that row.
bool RowIsExactly(const std::vector<uint32_t> &bitmap, uint32_t row, int32_t x0, int32_t x1);
bool RowIsBlank(const std::vector<uint32_t> &bitmap, uint32_t row);

}  // namespace xltest

#endif
