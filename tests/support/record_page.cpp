// record_page.cpp: the recording side's test page and its read-back.
#include "support/record_page.h"

#include <gtest/gtest.h>

#include "bandint.h"
#include "gstate.h"
#include "job.h"
#include "support/band_page.h"

namespace xltest {

// Prepares global recording state for a test, then reads the result back either as commands or as
// pixels. ListOf and CodesOf decode a band's list before it is rendered, while Output wraps the
// strips of FinishPage in a PageImage that Runs, Ink and InkCount query. The base SetUp runs
// first, and ClipToPage needs bitsPerBandRow and pageBandCount already set. Pixels are two bit
// columns wide and bands 256 rows high throughout.
void RecordFixture::SetUp() {
    BandFixture::SetUp();
    scm_BuildHalftoneTiles();
    clipKind = CLIP_KIND_BOX;
    clipRectCount = 0;
    ClipToPage();
    SetRop(0xC0);
    curPaintId = DL_PAINT_BLACK;
    curPaintTile = nullptr;
    curPhaseWord = dl_PhaseWord(0, 0);
    emitMode = EMIT_FILL;
    glyphPlacing = quadFillActive = largePenDot = 0;
    patternRecording = imageRunMode = 0;
    curPatternObject = nullptr;
    curStripNode = nullptr;
    emitBitmapRecord = nullptr;
}

// Undoes the recording state before the base fixture takes down what lies under it, the reverse of
// SetUp.
void RecordFixture::TearDown() {
    glyphPlacing = quadFillActive = largePenDot = 0;
    patternRecording = imageRunMode = 0;
    emitMode = EMIT_FILL;
    clipKind = CLIP_KIND_BOX;
    clipRectCount = 0;
    curPatternObject = nullptr;
    graphicsState.effectiveRop = 0xC0;
    BandFixture::TearDown();
}

void RecordFixture::ClipToPage() {
    // Halving turns bit columns into pixels, and the shift makes them 16.16: 9600 bits and 3 bands
    // give a box of 4800 x 768 pixels.
    clipBox = FixedRect{0, 0, static_cast<Fixed>(bitsPerBandRow / 2) << 16,
                        static_cast<Fixed>(pageBandCount * 256) << 16};
    clipRegistered = 0;
}

void RecordFixture::ClipTo(double left, double top, double right, double bottom) {
    // Edges may be fractional: 1.5 becomes 98304.
    clipBox = FixedRect{Fx(left), Fx(top), Fx(right), Fx(bottom)};
    clipRegistered = 0;
}

void RecordFixture::SetRop(uint8_t rop) {
    // Both are set together so that the recorded ROP word matches the effective ROP.
    graphicsState.effectiveRop = rop;
    curRopWord = dl_RopWord(rop);
}

// Reads the list twice: once word by word to the end, then command by command, cutting each
// command's words out of the flat copy. A band with no list gives an empty result.
std::vector<ListCommand> ListOf(uint32_t band) {
    const BandEntry &e = bandTable[band];
    std::vector<ListCommand> out;
    if (e.first == nullptr) return out;
    // the list's words in order
    std::vector<uint32_t> all;
    DlReader flat;
    dl_StartReader(&flat, e.first, e.writePos);
    for (;;) {
        uint32_t w = dl_ReadWord(&flat);
        if (flat.ended) break;
        all.push_back(w);
    }
    DlReader reader;
    dl_StartReader(&reader, e.first, e.writePos);
    for (int32_t i = 0; i < e.count; i++) {
        // Taken before the code word is read, so the slice includes it: commands of 1 and 3 words
        // become words 0 to 0 and 1 to 3.
        uint64_t at = reader.wordsRead;
        uint32_t word = dl_ReadWord(&reader);
        if (reader.ended) break;
        EXPECT_EQ(dl_SkipCommand(&reader, word), 1) << "band " << band << " command " << i << " code " << dl_Code(word);
        out.push_back(ListCommand{dl_Code(word), std::vector<uint32_t>(all.begin() + static_cast<int64_t>(at),
                                                                       all.begin() + static_cast<int64_t>(reader.wordsRead))});
    }
    // Catches a command count that disagrees with the words in the list.
    EXPECT_EQ(reader.wordsRead, all.size()) << "band " << band << ": words after its last command";
    return out;
}

// Goes through ListOf, so its checks on the list apply here too.
std::vector<uint32_t> CodesOf(uint32_t band) {
    std::vector<uint32_t> codes;
    for (const ListCommand &c : ListOf(band)) codes.push_back(c.code);
    return codes;
}

// Anything outside the page reads as blank, so Ink can be asked about any position near the edges.
bool PageImage::Column(int64_t column, int32_t y) const {
    if (y < 0 || column < 0) return false;
    // Row 300 is row 44 of band 1.
    uint32_t band = static_cast<uint32_t>(y) / 256, row = static_cast<uint32_t>(y) % 256;
    if (band >= strips_.size()) return false;
    const std::vector<uint8_t> &strip = strips_[band];
    size_t at = static_cast<size_t>(row) * wordsPerRow * 4 + static_cast<size_t>(column / 8);
    if (at >= strip.size() || column >= static_cast<int64_t>(wordsPerRow) * 32) return false;
    // The leftmost column is the top bit: column 19 is bit 4 of byte 2.
    return (strip[at] >> (7 - column % 8)) & 1;
}

bool PageImage::Ink(int32_t x, int32_t y) const {
    return Column(2 * static_cast<int64_t>(x), y) && Column(2 * static_cast<int64_t>(x) + 1, y);
}

std::string PageImage::Runs(int32_t y) const {
    std::string out;
    // 32 bits a word, two to a pixel.
    int32_t width = static_cast<int32_t>(wordsPerRow * 16);
    for (int32_t x = 0; x < width; x++) {
        if (!Ink(x, y)) continue;
        int32_t end = x;
        while (end + 1 < width && Ink(end + 1, y)) end++;
        if (!out.empty()) out += ' ';
        out += std::to_string(x) + "-" + std::to_string(end);
        // The loop's own step then moves past the run; both ends printed are inclusive.
        x = end;
    }
    return out;
}

// Counts bit columns, not pixels: a solid pixel adds 2, a half-inked one that Ink rejects adds 1.
int64_t PageImage::InkCount() const {
    int64_t n = 0;
    for (const auto &strip : strips_)
        for (uint8_t byte : strip) n += __builtin_popcount(byte);
    return n;
}

PageImage Output() { return PageImage(FinishPage()); }

// The same run format as PageImage::Runs, but on one band's words, with the row counted from the
// top of that band.
std::string BandRuns(const std::vector<uint32_t> &bitmap, uint32_t row) {
    std::string out;
    int64_t width = static_cast<int64_t>(wordsPerRow) * 16;
    auto ink = [&](int64_t x) { return Bit(bitmap, row, static_cast<uint32_t>(2 * x)) && Bit(bitmap, row, static_cast<uint32_t>(2 * x + 1)); };
    for (int64_t x = 0; x < width; x++) {
        if (!ink(x)) continue;
        int64_t end = x;
        while (end + 1 < width && ink(end + 1)) end++;
        if (!out.empty()) out += ' ';
        out += std::to_string(x) + "-" + std::to_string(end);
        x = end;
    }
    return out;
}

}  // namespace xltest
