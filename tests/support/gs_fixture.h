// gs_fixture.h: a page's worth of graphics state for the tests: a fresh pool,
// the job-start and BeginPage resets of the state, a portrait page at one
// device pixel per unit, no screen tile lookup installed (an earlier job's
// start installs one), and embedded data served by the job readers. At the
// end of each test every level is popped and the page's state released, and
// the pool must have every block back.
#ifndef XL_TESTS_GS_FIXTURE_H
#define XL_TESTS_GS_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "control.h"
#include "gstate.h"
#include "job.h"
#include "kernel.h"
#include "kernint.h"
#include "support/gs_attrs.h"

namespace gstest {

// Leaves only `left` bytes of the pool's budget while it lives (blocks freed
// meanwhile still count back).
class BudgetCut {
public:
    explicit BudgetCut(int32_t left) : cut_(memBudget - left) { memBudget -= cut_; }
    ~BudgetCut() { memBudget += cut_; }
private:
    int32_t cut_;
};

class GsPage : public ::testing::Test {
public:
    void SetUp() override {
        mem_InitPool();
        startBlocks = mem_LiveBlocks();
        xl_ClearError();
        gs_InitColorState();
        gs_ResetLineStyle();
        pageOrientation = curOrientation = 0;
        halftoneRotation = 0;
        rotatedFeed = 0;
        pageOriginCount = 0;
        pageOrientationFolded = 0;
        for (int16_t &o : pageTrayOffset) o = 0;
        pageMediaIndex = 0;
        pageWidthPx = 5100;
        pageHeightPx = 6600;
        PortraitCtm(1.0f);
        gs_ResetRop();
        gs_ResetPageAttributes();
        sessionOpen = pageOpen = 1;
        dataSourceOpen = 1;
        printJobInfo = PrintJobInfo{};
        savedGrayTileLookup = pGrayTileLookup;
        pGrayTileLookup = nullptr;
    }
    void TearDown() override {
        pGrayTileLookup = savedGrayTileLookup;
        EndPage();
        EXPECT_EQ(mem_LiveBlocks(), startBlocks) << "every block of the page is given back";
        sessionOpen = pageOpen = dataSourceOpen = 0;
        callbackMode = 0;
        xl_ResetInputBuffer();
        xl_FreeArrayBlocks();  // an earlier test's, in the pool released next
        mem_ReleaseAll();
    }
    // The page's end as EndPage runs it for this subsystem.
    static void EndPage() {
        gs_PopAllGS();
        gs_ResetColorState();
        gs_ResetLineStyle();
    }
    static void PortraitCtm(float scale) {
        const float m[6] = {scale, 0, 0, scale, 0, 0};
        for (int i = 0; i < 6; i++)
            graphicsState.ctm[i] = graphicsState.pageCtm[i] = graphicsState.textPageMatrix[i] = m[i];
        graphicsState.pageScaleUneven = 0;
        graphicsState.textQuarterTurns = 0;
    }
    // The bytes that follow the operator in the job (embedded data).
    void Feed(const std::vector<uint8_t> &bytes) {
        input = bytes;
        callbackMode = 1;
        hostReadCallback = nullptr;
        xl_ResetInputBuffer();
        xl_PreloadInput(input.data(), static_cast<uint32_t>(input.size()));
        xl_InstallJobInput();
    }
    // An embedded block (0xFB or 0xFA) of the bytes.
    static std::vector<uint8_t> Block(const std::vector<uint8_t> &data, bool longForm = false) {
        std::vector<uint8_t> out;
        if (!longForm && data.size() < 256) {
            out = {DT_EMBEDDED_DATA_BYTE, static_cast<uint8_t>(data.size())};
        } else {
            const uint32_t n = static_cast<uint32_t>(data.size());
            out = {DT_EMBEDDED_DATA, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                   static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
        }
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }
    // SetHalftoneMethod with a downloaded w x h matrix; rows are given packed
    // and padded here to 4 bytes as the job sends them.
    int Download(uint16_t w, uint16_t h, const std::vector<uint8_t> &packed,
                 std::vector<Attr> extra = {}) {
        const uint32_t pitch = (w % 4) ? (w + 3u) & ~3u : w;
        std::vector<uint8_t> padded;
        for (uint32_t r = 0; r < h; r++) {
            for (uint32_t c = 0; c < pitch; c++)
                padded.push_back(c < w && r * w + c < packed.size() ? packed[r * w + c] : 0);
        }
        Feed(Block(padded));
        std::vector<Attr> attrs = {UByte(ATTR_DITHER_MATRIX_DATA_TYPE, 0),
                                   UInt16XY(ATTR_DITHER_MATRIX_SIZE, w, h),
                                   UByte(ATTR_DITHER_MATRIX_DEPTH, 2)};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        return Call(gs_SetHalftoneMethod, attrs);
    }
    std::vector<uint8_t> input;
    int64_t startBlocks = 0;
    GrayTileLookupFn savedGrayTileLookup = nullptr;
};

}  // namespace gstest

#endif
