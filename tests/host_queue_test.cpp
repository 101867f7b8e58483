// xlrender's job queue on the spool road: each page takes the oldest record
// of the queue file, so a record that asks for doubled strips doubles its page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/xlrender.h"
#include "printstream.h"
#include "support/host_run.h"
#include "support/host_tempdir.h"
#include "support/jobwriter.h"

namespace {

// Builds a queue file from raw job-information records laid end to end, runs the spool road with
// it, and reads the records' effect from the sizes of the raw PBM pages. Record makes the bytes of
// one entry and PageOf reads a page file's head. A second test gives a queue file that does not
// divide into records and expects the run to be refused.
std::vector<uint8_t> Record(bool doubled) {
    PrintJobInfo r{};
    r.dmCopies = 1;
    r.PaperSizeID = 1;  // host Letter
    if (doubled) {
        r.doublingLevel = 1;
        r.doublingOption = 1;
    }
    std::vector<uint8_t> bytes(PJI_SIZE);
    std::memcpy(bytes.data(), &r, PJI_SIZE);
    return bytes;
}

// Callers pass a temporary vector, so they use the sizes in the result and not its bits pointer.
PsPage PageOf(const std::vector<uint8_t> &pbm) {
    PsPage page{};
    EXPECT_EQ(ps_ParsePbm(pbm.data(), pbm.size(), &page), 1);
    return page;
}

TEST(HostQueue, EachPageTakesTheOldestQueuedRecord) {
    HostTempDir dir;
    host_WriteFile(dir.file("job.pxl"), xltest::JobWriter().blankPages(3).bytes());
    std::vector<uint8_t> queue = Record(false);
    const std::vector<uint8_t> second = Record(true), third = Record(false);
    queue.insert(queue.end(), second.begin(), second.end());
    queue.insert(queue.end(), third.begin(), third.end());
    host_WriteFile(dir.file("queue.bin"), queue);

    // With --raw the files keep both bit columns of a pixel, hence 10240 columns below where a
    // halved page has 5120.
    HostRunResult r = host_RunProgram({dir.file("job.pxl"), "-o", dir.file("out"), "-q", "--raw", "--format", "pbm",
                                       "--queue", dir.file("queue.bin")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const PsPage one = PageOf(host_ReadFile(dir.file("out/page-001.pbm")));
    const PsPage two = PageOf(host_ReadFile(dir.file("out/page-002.pbm")));
    const PsPage three = PageOf(host_ReadFile(dir.file("out/page-003.pbm")));
    EXPECT_EQ(one.width, 10240u);
    EXPECT_EQ(one.height, 6600u);
    // Page two should be 20480 by 13200. Page three falling back to 10240 shows that the doubling
    // ends with its own record.
    EXPECT_EQ(two.width, 2 * one.width) << "the second record asks for doubled strips";
    EXPECT_EQ(two.height, 2 * one.height);
    EXPECT_EQ(three.width, one.width);
}

TEST(HostQueue, RefusesAQueueFileOfPartialRecords) {
    HostTempDir dir;
    host_WriteFile(dir.file("job.pxl"), xltest::JobWriter().blankPages(1).bytes());
    // Five bytes past one whole record: the file is refused rather than cut down to the record
    // that is complete.
    host_WriteFile(dir.file("queue.bin"), std::vector<uint8_t>(PJI_SIZE + 5, 0));
    HostRunResult r = host_RunProgram({dir.file("job.pxl"), "-o", dir.file("out"), "-q", "--queue",
                                       dir.file("queue.bin")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("whole job-information records"), std::string::npos) << r.err;
    r = host_RunProgram({dir.file("job.pxl"), "--road", "callback", "--queue", dir.file("queue.bin")});
    EXPECT_EQ(r.exitCode, 2) << "the callback road has no job queue";
}

}  // namespace
