// record_page.h: the recording side's tests: a page ready for the emitters
// (clip box over the page, solid ink, the default ROP, fill mode), the
// commands of a band's list, and a rendered page read back pixel by pixel.
#ifndef XL_TESTS_RECORD_PAGE_H
#define XL_TESTS_RECORD_PAGE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "displaylist.h"
#include "support/band_fixture.h"

namespace xltest {

// 16.16 of a pixel value.
constexpr Fixed Fx(double pixels) { return static_cast<Fixed>(pixels * 65536.0); }

class RecordFixture : public BandFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    // The clip box over the whole page; the registry's clip forgotten.
    void ClipToPage();
    void ClipTo(double left, double top, double right, double bottom);
    // The operation's ROP (ink polarity) as the effective ROP and its word.
    void SetRop(uint8_t rop);
};

// One command of a band's list: its code and all its words.
struct ListCommand {
    uint32_t code;
    std::vector<uint32_t> words;
};
std::vector<ListCommand> ListOf(uint32_t band);
// The codes of a band's list, e.g. {DL_SET_ROP, DL_BOX}.
std::vector<uint32_t> CodesOf(uint32_t band);

// A page as page output sends it: every band reduced, moved into a record
// and rendered into big-endian strips.
class PageImage {
public:
    PageImage() = default;
    explicit PageImage(std::vector<std::vector<uint8_t>> strips) : strips_(std::move(strips)) {}
    // Device pixel (x, y) is ink: both its bit columns (a halftone may ink
    // one of them).
    bool Ink(int32_t x, int32_t y) const;
    // The ink runs of row y, e.g. "9-12 20-20", "" for a blank row.
    std::string Runs(int32_t y) const;
    int64_t InkCount() const;
    bool Empty() const { return strips_.empty(); }

private:
    bool Column(int64_t column, int32_t y) const;
    std::vector<std::vector<uint8_t>> strips_;
};
PageImage Output();

// The ink runs of row r of a band bitmap (as PlayBand makes it).
std::string BandRuns(const std::vector<uint32_t> &bitmap, uint32_t row);

}  // namespace xltest

#endif
