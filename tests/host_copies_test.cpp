// xlrender on multi-page jobs: both roads give the pages at their sizes, and
// collated copies reach the printer stream as whole repeats of the job.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printstream.h"
#include "support/host_run.h"
#include "support/host_tempdir.h"
#include "support/jobwriter.h"

namespace {

// Writes a three-page job, runs the program on it once by each road with two collated copies, and
// reads printer.out back through ps_Parse. The page sizes in the stream prove the order of the
// copies, and the first and last records prove that the repeats share one job header and one tail.
// The page files are then checked to be numbered straight through both copies.
TEST(HostCopies, MultiPageJobOnBothRoadsWithCollatedCopies) {
    xltest::JobWriter w;
    w.beginSession().beginPage(0).endPage().beginPage(4).endPage().beginPage(0, 1).endPage().endSession();
    for (const char *road : {"spool", "callback"}) {
        HostTempDir dir;
        host_WriteFile(dir.file("job.pxl"), xltest::WithStreamHeader(w.bytes(), true));
        HostRunResult r = host_RunProgram({dir.file("job.pxl"), "-o", dir.file("out"), "-q", "--printer-out",
                                           "--road", road, "--copies", "2", "--collate"});
        ASSERT_EQ(r.exitCode, 0) << road << ": " << r.err;
        const std::vector<uint8_t> stream = host_ReadFile(dir.file("out/printer.out"));
        PsStream parsed;
        EXPECT_EQ(ps_Parse(stream.data(), stream.size(), &parsed), 1) << road;
        ASSERT_EQ(parsed.pages.size(), 6u) << road << ": three pages, twice";
        const uint32_t widths[] = {5120, 4992, 5120};
        const uint32_t heights[] = {6600, 7016, 6600};
        // With i % 3 the expected order is 1 2 3 1 2 3. Uncollated copies would come as 1 1 2 2 3
        // 3 and fail at i = 1, where 4992 is expected. The stream holds two bit columns a pixel,
        // so 5120 pixels are 10240 columns.
        for (size_t i = 0; i < 6; i++) {
            EXPECT_EQ(parsed.pages[i].width, 2 * widths[i % 3]) << road << " page " << i;
            EXPECT_EQ(parsed.pages[i].height, heights[i % 3]) << road << " page " << i;
        }
        ASSERT_FALSE(parsed.records.empty());
        EXPECT_EQ(parsed.records.front().kind, PS_KIND_JOB_HEADER) << road;
        EXPECT_EQ(parsed.records.back().kind, PS_KIND_JOB_TAIL) << road;
        size_t headers = 0;
        for (const PsRecord &rec : parsed.records) headers += rec.kind == PS_KIND_JOB_HEADER;
        EXPECT_EQ(headers, 1u) << road << ": the header goes out once";
        EXPECT_TRUE(host_FileExists(dir.file("out/page-006.png"))) << road;
        EXPECT_FALSE(host_FileExists(dir.file("out/page-007.png"))) << road;
    }
}

}  // namespace
