// Bands played, coded and decoded ahead on worker threads: a page prints the
// same strips with the renderer's thread alone and with workers, whatever
// mix of bands it has and whatever memory the job is given, and no worker is
// left when a job ends, however it ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bandahead.h"
#include "bandint.h"
#include "displaylist.h"
#include "kernel.h"
#include "support/band_fixture.h"
#include "support/band_page.h"
#include "support/harness.h"
#include "support/img_job.h"
#include "support/jobwriter.h"

namespace {

using xltest::ImageSpec;
using xltest::JobOptions;
using xltest::JobRun;
using xltest::JobWriter;
using namespace xltest;

// Sets the pool's thread count for one scope, and back to the default.
struct Threads {
    explicit Threads(uint32_t n) { band_SetAheadThreads(n); }
    ~Threads() { band_SetAheadThreads(0); }
};

void Gray(JobWriter &w, uint8_t level) { w.ub(level).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE); }

void Box(JobWriter &w, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
    w.u16box(x0, y0, x1, y1).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE);
}

// Letter pages whose bands differ: gray and black boxes in every band (the
// workers' kind), and in some bands text, an image and a second ROP, whose
// bands the renderer's thread plays itself.
std::vector<uint8_t> MixedPages(int pages) {
    JobWriter w;
    w.beginSession().openDataSource();
    for (int p = 0; p < pages; p++) {
        w.beginPage();
        w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
        for (int k = 0; k < 26; k++) {
            Gray(w, static_cast<uint8_t>((37 * k + 50 * p) % 256));
            const uint16_t y = static_cast<uint16_t>(250 * k + 20);
            const uint16_t x = static_cast<uint16_t>(100 + (131 * k) % 3000);
            Box(w, x, y, static_cast<uint16_t>(x + 1500), static_cast<uint16_t>(y + 180));
            Box(w, static_cast<uint16_t>(x + 700), static_cast<uint16_t>(y + 90), static_cast<uint16_t>(x + 2100),
                static_cast<uint16_t>(y + 400));
        }
        Gray(w, 0);
        w.setFont("Courier         ", 277, 200);
        w.textAt(300, 900, "Bands ahead");
        std::vector<uint8_t> rows(64 * 48);
        for (size_t i = 0; i < rows.size(); i++) rows[i] = static_cast<uint8_t>((i * 7 + i / 64 * 13) & 0xFF);
        PlaceImage(w, 600, 2000, ImageSpec{2, 0, 64, 48, 640, 480}, rows);
        w.ub(0x66).attr(ATTR_ROP3).op(OP_SET_ROP);
        Gray(w, 90);
        Box(w, 200, 4000, 4000, 4700);
        w.endPage();
    }
    return w.closeDataSource().endSession().bytes();
}

// What a run printed: the strips and the error, as a comparable text.
std::string Printed(const JobRun &run) {
    std::string out = run.hasError ? std::string("error ") + (run.error.name ? run.error.name : "?") : "no error";
    for (const RecCall &c : run.calls) {
        out += "\n";
        out += c.name;
        if (std::string(c.name) == "ZOutputStrip")
            out += " " + std::to_string(c.firstLine) + " " + std::to_string(c.lines) + " " +
                   std::to_string(c.stripHash);
    }
    return out;
}

JobRun RunWith(uint32_t threads, const std::vector<uint8_t> &job, const JobOptions &options = JobOptions()) {
    Threads t(threads);
    return xltest::RunJob(job, options);
}

TEST(BandAhead, MixedBandsPrintTheSameStripsWithAndWithoutWorkers) {
    const std::vector<uint8_t> job = MixedPages(2);
    const JobRun alone = RunWith(1, job);
    ASSERT_FALSE(alone.hasError) << alone.error.name;
    ASSERT_EQ(alone.count("ZOutputStrip"), 2 * 26);
    const uint64_t before = band_AheadItemsWorked();
    const JobRun workers = RunWith(5, job);
    const uint64_t worked = band_AheadItemsWorked() - before;
    EXPECT_EQ(Printed(workers), Printed(alone));
    // every band of both pages is decoded ahead, and most are played ahead
    EXPECT_GT(worked, 2u * 26 + 2 * 20) << "the workers took part";
    EXPECT_EQ(workers.poolBlocksLeft, alone.poolBlocksLeft);
}

// A page of boxes, segments and glyphs (the glyph bands are the renderer's
// thread's) and of noisy bands that do not code, flattened under every
// budget from none to enough: with workers the same pool calls come in the
// same order, so each budget leaves the same outcome, the same budget and
// the same strips.
class BandAheadBudget : public xltest::BandFixture {};

struct Flattened {
    int result = 0;
    int32_t memFailed = 0;
    int32_t used = 0;  // budget the flatten took
    std::vector<std::vector<uint8_t>> strips;
    bool operator==(const Flattened &) const = default;
};

Flattened FlattenUnder(uint32_t threads, int32_t budget, const std::vector<xltest::PageCommand> &page) {
    scm_BuildHalftoneTiles();
    for (const auto &c : page) xltest::RecordCommand(c);
    Flattened got;
    const int32_t saved = memBudget;
    memBudget = budget;
    {
        Threads t(threads);
        got.result = scm_FlattenBands(0, pageBandCount - 1);
    }
    got.used = budget - memBudget;
    memBudget = saved - got.used;
    got.memFailed = pageMemFailed;
    pageMemFailed = 0;
    got.strips = xltest::FinishPage();
    return got;
}

TEST_F(BandAheadBudget, EveryBudgetEndsTheSameWithAndWithoutWorkers) {
    SetPage(2400, 12);
    // glyphs only in the top half: the bands below are the workers'
    std::vector<xltest::PageCommand> page;
    for (const auto &c : xltest::MakeTestPage(11, 300, 2400, 12))
        if ((c.kind != 2 && c.kind != 4) || c.y1 < 6 * 256) page.push_back(c);
    for (const auto &c : xltest::MakeNoisyPage(5, 40, 2400, 3)) page.push_back(c);
    const uint64_t before = band_AheadItemsWorked();
    int failed = 0, whole = 0;
    for (int32_t budget = 0; budget <= 3000000; budget += 60000) {
        const Flattened alone = FlattenUnder(1, budget, page);
        const Flattened workers = FlattenUnder(5, budget, page);
        EXPECT_TRUE(workers == alone) << "budget " << budget << ": result " << workers.result << " vs "
                                      << alone.result << ", used " << workers.used << " vs " << alone.used;
        (alone.result ? whole : failed)++;
    }
    EXPECT_GT(failed, 0) << "some budgets are too small";
    EXPECT_GT(whole, 0) << "some are enough";
    EXPECT_GT(band_AheadItemsWorked() - before, 50u) << "the workers took part";
}

// However a job ends, its end stops the workers: a job cut off in the middle
// of a page, one whose printer output fails, one with a bad operator after
// drawing, and a whole one.
TEST(BandAhead, NoWorkerOutlivesItsJob) {
    const std::vector<uint8_t> whole = MixedPages(2);
    std::vector<uint8_t> cutOff(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 3 / 4));
    JobWriter bad;
    bad.beginSession().beginPage();
    bad.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
    Gray(bad, 128);
    for (int k = 0; k < 20; k++) Box(bad, 100, static_cast<uint16_t>(300 * k), 3000, static_cast<uint16_t>(300 * k + 200));
    bad.op(OP_END_SESSION);
    JobOptions failing;
    failing.callbackRoad = true;
    failing.failWritesFrom = 3;
    const struct {
        const char *what;
        std::vector<uint8_t> job;
        JobOptions options;
    } cases[] = {{"whole", whole, {}}, {"cut off", cutOff, {}}, {"bad operator", bad.bytes(), {}},
                 {"failing writes", whole, failing}};
    for (const auto &c : cases) {
        const JobRun run = RunWith(5, c.job, c.options);
        EXPECT_EQ(band_AheadThreadsAlive(), 0u) << c.what;
        EXPECT_EQ(run.poolBlocksLeft, 0) << c.what;
    }
}

}  // namespace
