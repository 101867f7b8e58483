// Whole jobs whose page holds display-list commands: a test operator
// records them (no drawing operator records yet), EndPage renders the bands,
// and the strips reach ZOutputStrip in big-endian order and the stand-in
// formatter's page image.
#include <gtest/gtest.h>

#include <vector>

#include "displaylist.h"
#include "job.h"
#include "kernel.h"
#include "support/band_fixture.h"
#include "support/band_page.h"
#include "support/harness.h"
#include "support/job_fakes.h"
#include "support/jobwriter.h"

namespace {

using xlfake::ScopedHandler;
using xltest::JobOptions;
using xltest::JobRun;
using xltest::JobWriter;

constexpr uint8_t OP_TEST_RECORD = 0xAA;  // a page operator without a handler of its own

std::vector<xltest::PageCommand> testPage;
bool flattenEach = false;

void RecordBox(uint32_t paint, int x0, int y0, int x1, int y1) {
    xltest::PageCommand c{};
    c.rop = 0xC0;
    c.paint = paint;
    c.x0 = x0;
    c.y0 = y0;
    c.x1 = x1;
    c.y1 = y1;
    testPage.push_back(c);
}

int RecordTestPage(void) {
    for (const auto &c : testPage)
        xltest::RecordCommand(c, [](uint32_t b) {
            if (flattenEach) scm_CreateBandBitmap(b);
        });
    return 1;
}

std::vector<uint8_t> Job(bool callbackRoad, JobOptions *options) {
    options->callbackRoad = callbackRoad;
    JobWriter w;
    w.beginSession().beginPage(0, 0).op(OP_TEST_RECORD).endPage().endSession();
    return w.bytes();
}

class BandJob : public ::testing::Test {
protected:
    void SetUp() override {
        testPage.clear();
        flattenEach = false;
    }
    ScopedHandler recorder{OP_TEST_RECORD, RecordTestPage};
};

TEST_F(BandJob, RecordedCommandsReachTheStripsBigEndian) {
    RecordBox(DL_PAINT_BLACK, 2, 10, 5, 12);         // band 0: positions 4-9 of rows 10, 11
    RecordBox(DL_PAINT_BLACK, 16, 800, 32, 801);     // band 3, row 32: word 1 all ink
    RecordBox(DL_PAINT_BLACK, 5099, 6000, 5100, 6001);  // the page's right-most pixel, band 23
    for (bool callback : {false, true}) {
        JobOptions options;
        std::vector<uint8_t> job = Job(callback, &options);
        JobRun run = xltest::RunJob(job, options);
        ASSERT_FALSE(run.hasError) << (run.error.name ? run.error.name : "");
        std::vector<RecCall> strips = run.callsOf(REC_ZOUTPUTSTRIP);
        ASSERT_EQ(strips.size(), 26u);
        const uint32_t rowBytes = 1280;  // Letter: 5100 pixels, 320 words a band row
        std::vector<int> stripCalls;  // the strips' indexes among the formatter calls
        for (size_t i = 0; i < run.calls.size(); i++)
            if (run.calls[i].function == REC_ZOUTPUTSTRIP) stripCalls.push_back(static_cast<int>(i));
        std::vector<uint8_t> s0 = xltest::Recorder().strip(stripCalls[0]);
        ASSERT_GE(s0.size(), 256u * rowBytes);
        EXPECT_EQ(s0[10 * rowBytes + 0], 0x0F);
        EXPECT_EQ(s0[10 * rowBytes + 1], 0xC0);
        EXPECT_EQ(s0[11 * rowBytes + 0], 0x0F);
        EXPECT_EQ(s0[12 * rowBytes + 0], 0x00);
        std::vector<uint8_t> s3 = xltest::Recorder().strip(stripCalls[3]);
        ASSERT_GE(s3.size(), 256u * rowBytes);
        for (int i = 4; i < 8; i++) EXPECT_EQ(s3[32 * rowBytes + i], 0xFF) << i;
        EXPECT_EQ(s3[32 * rowBytes + 3], 0x00);
        EXPECT_EQ(s3[32 * rowBytes + 8], 0x00);
        for (size_t b = 0; b < strips.size(); b++)
            EXPECT_EQ(strips[b].inkBits, b == 0 ? 12u : b == 3 ? 32u : b == 23 ? 2u : 0u) << b;
        // the page image of the stand-in formatter
        ASSERT_EQ(run.stream.pages.size(), 1u);
        const PsPage &page = run.stream.pages[0];
        EXPECT_EQ(ps_PagePixel(page, 4, 10), 1);
        EXPECT_EQ(ps_PagePixel(page, 9, 11), 1);
        EXPECT_EQ(ps_PagePixel(page, 3, 10), 0);
        EXPECT_EQ(ps_PagePixel(page, 10, 10), 0);
        EXPECT_EQ(ps_PagePixel(page, 10198, 6000), 1);
        EXPECT_EQ(ps_PagePixel(page, 10199, 6000), 1);
        EXPECT_EQ(ps_PagePixel(page, 10197, 6000), 0);
        std::vector<uint8_t> s23 = xltest::Recorder().strip(stripCalls[23]);
        ASSERT_GE(s23.size(), 113u * rowBytes);
        EXPECT_EQ(s23[112 * rowBytes + 1274], 0x03);  // positions 10198-10199: bits 1, 0 of byte 1274
        EXPECT_EQ(run.poolBlocksLeft, 0) << "the page record and its blocks were freed";
    }
}

// The page image, row by row, as the band renderer makes it in this process.
std::vector<std::vector<uint8_t>> Expected(const std::vector<xltest::PageCommand> &page) {
    mem_InitPool();
    scm_InitBandTable();
    scm_InitJob();
    wordsPerRow = 8 * ((5100 * 2 + 255) / 256);
    pageBandCount = 26;
    scm_BuildHalftoneTiles();
    for (const auto &c : page) xltest::RecordCommand(c);
    return xltest::FinishPage();
}

TEST_F(BandJob, APageFlattenedAfterEveryCommandPrintsTheSame) {
    testPage = xltest::MakeTestPage(11, 400, 5100, 26);
    std::vector<std::vector<uint8_t>> expected = Expected(testPage);
    for (bool flatten : {false, true}) {
        flattenEach = flatten;
        JobOptions options;
        std::vector<uint8_t> job = Job(false, &options);
        JobRun run = xltest::RunJob(job, options);
        ASSERT_FALSE(run.hasError);
        ASSERT_EQ(run.stream.pages.size(), 1u);
        const PsPage &page = run.stream.pages[0];
        ASSERT_EQ(page.rowBytes, 1280u);
        uint32_t sent = 0;  // the last band goes out without the page's bottom edge
        for (const RecCall &c : run.callsOf(REC_ZOUTPUTSTRIP)) sent += c.lines;
        ASSERT_EQ(sent, 6410u);
        uint64_t ink = 0;
        for (uint32_t y = 0; y < sent; y++) {
            const std::vector<uint8_t> &band = expected[y / 256];
            ASSERT_EQ(std::memcmp(page.bits + size_t(y) * page.rowBytes, band.data() + size_t(y % 256) * 1280, 1280),
                      0)
                << "row " << y << (flatten ? " flattened" : "");
            for (uint32_t i = 0; i < 1280; i++) ink += __builtin_popcount(band[size_t(y % 256) * 1280 + i]);
        }
        EXPECT_GT(ink, 1000u);
        EXPECT_EQ(run.poolBlocksLeft, 0);
    }
}

}  // namespace
