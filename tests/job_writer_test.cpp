// The printer writer: copies and collation, the held job tail, the
// keep-alive command, the low-disk path and the raw output log.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "job.h"
#include "jobint.h"
#include "kernel.h"
#include "platform/plathost.h"
#include "support/harness.h"
#include "support/job_fakes.h"
#include "support/jobwriter.h"

using namespace xltest;
using xlfake::ScopedHandler;
using xlfake::ScopedTmpDir;

namespace {

PrintJobInfo Copies(int32_t copies, int32_t collate) {
    PrintJobInfo info = JobOptions::DefaultRecord();
    info.dmCopies = copies;
    info.dmCollate = collate;
    return info;
}

JobOptions On(bool callback, const PrintJobInfo &record) {
    JobOptions o;
    o.callbackRoad = callback;
    o.record = record;
    return o;
}

// The error name can be null, and streaming a null char pointer into a gtest message is undefined,
// so an empty string stands in for it.
const char *Name(const JobRun &run) { return run.error.name ? run.error.name : ""; }

// Small custom pages of distinct lengths (1 inch wide; 1, 1.25, 1.5 and
// 1.75 inches long), so their order shows in the printer stream.
const uint32_t LENGTH[] = {600, 750, 900, 1050};

// Page i takes its length from LENGTH[i % 4] divided by 600, so the second page is 750 / 600 =
// 1.25 inches long. A fifth page would repeat the first length, so a shape tells pages apart only
// in jobs of up to four pages.
std::vector<uint8_t> Pages(int n) {
    JobWriter w;
    w.beginSession();
    for (int i = 0; i < n; i++)
        w.ub(0).attr(ATTR_ORIENTATION).r32xy(1.0f, static_cast<float>(LENGTH[i % 4]) / 600.0f).attr(ATTR_CUSTOM_MEDIA_SIZE)
            .ub(0).attr(ATTR_CUSTOM_MEDIA_SIZE_UNITS).op(OP_BEGIN_PAGE).endPage();
    return w.endSession().bytes();
}

// The printer stream as letters: H header, T tail, and a letter for each
// page by its length (L, A, G, E for the four lengths above).
std::string Shape(const JobRun &run) {
    // Records of other kinds add no letter. A shape therefore says nothing about them, and tests
    // that care about them have to look at the stream itself.
    std::string out;
    for (const PsRecord &r : run.stream.records) {
        if (r.kind == PS_KIND_JOB_HEADER) out += 'H';
        if (r.kind == PS_KIND_JOB_TAIL) out += 'T';
        if (r.kind != PS_KIND_PAGE) continue;
        PsPage page;
        // A page that does not parse, or whose height is none of the four lengths, stays in the
        // shape as '?'. Dropping it instead could make a stream with a broken extra page match the
        // expected string.
        char letter = '?';
        if (ps_ParsePbm(r.payload, r.length, &page))
            for (int i = 0; i < 4; i++)
                if (page.height == LENGTH[i]) letter = "LAGE"[i];
        out += letter;
    }
    return out;
}

bool HasFileWithPrefix(const xlfake::TempDir &dir, const std::string &prefix) {
    for (const std::string &name : dir.Files())
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

// A file that cannot be opened reads as an empty string, so a caller that must tell a missing file
// from an empty one has to check for the file separately.
std::string ReadFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// ------------------------------------------------------------------------
// Copies and collation.

struct CopiesCase {
    const char *what;
    PrintJobInfo info;
    int pages;
    const char *shape;
    // The copies value each ZStartPage call must carry. It is 1 where the copies are made by
    // replaying the printer data, and the full count where collation is off and the formatter is
    // told to make the copies.
    int copiesArgument;
};

class Collation : public ::testing::Test {
protected:
    xlfake::TempDir tmp;
    // Declared after tmp because members are initialized in declaration order: the path must exist
    // before it is installed. Destruction runs in reverse, so the folder setting is undone before
    // the folder object goes.
    ScopedTmpDir tmpdir{tmp.path()};
};

TEST_F(Collation, CopiesGoOutAsTheRecordAsks) {
    PrintJobInfo split = Copies(2, 1);
    split.splitMode = 3;
    split.pageCount = 5;  // (5 - 1) / 2: the first part is 2 pages
    // Copied after splitMode is set, so it differs from split in the copy and page counts alone.
    // With 3 pages delivered, the first part L A goes out three times, then the second part G
    // three times: LALALA GGG.
    PrintJobInfo split3 = split;
    split3.dmCopies = 3;
    split3.pageCount = 7;  // (7 - 1) / 3 = 2
    // The same record as split except for the mode, so the case below shows that the mode, and not
    // the page count, decides whether the job is cut in two.
    PrintJobInfo notSplit = split;
    notSplit.splitMode = 2;
    // For the two-part case with 4 pages, the cut after page 2 gives LA LA, then GE GE. With just
    // 2 pages the job ends at the cut, the second part is empty, and nothing more may be replayed:
    // LA LA.
    const std::vector<CopiesCase> cases = {
        {"3 copies collated", Copies(3, 1), 1, "HLLLT", 1},
        {"3 copies collated, 2 pages", Copies(3, 1), 2, "HLALALAT", 1},
        {"3 copies uncollated", Copies(3, 0), 2, "HLAT", 3},
        {"collate other than 1 is no collation", Copies(3, 2), 1, "HLT", 3},
        {"1 copy collated", Copies(1, 1), 1, "HLT", 1},
        {"2 copies printed in two parts", split, 4, "HLALAGEGET", 1},
        {"3 copies printed in two parts", split3, 3, "HLALALAGGGT", 1},
        {"a job that ends at its split point replays once", split, 2, "HLALAT", 1},
        {"split mode 2 replays the whole job at its end", notSplit, 3, "HLAGLAGT", 1},
    };
    for (const CopiesCase &c : cases) {
        // Both roads must give the same stream and the same formatter calls, so one expected row
        // serves for the two runs.
        for (bool callback : {false, true}) {
            const JobRun run = RunJob(Pages(c.pages), On(callback, c.info));
            const char *road = callback ? "callback road" : "spool road";
            EXPECT_FALSE(run.hasError) << c.what << ", " << road << ": " << Name(run);
            EXPECT_TRUE(run.streamClean) << c.what << ", " << road;
            EXPECT_EQ(Shape(run), c.shape) << c.what << ", " << road;
            for (const RecCall &s : run.callsOf(REC_ZSTARTPAGE))
                EXPECT_EQ(s.copies, c.copiesArgument) << c.what << ", " << road;
            // Copies made by replay come from the printer bytes already produced, so the number of
            // ZStartPage calls follows the pages of the job and not pages times copies.
            EXPECT_EQ(run.count("ZStartPage"), c.pages) << c.what << ": the formatter sees each page once";
            EXPECT_EQ(run.names.back(), "ZEndJob") << c.what;
            EXPECT_EQ(run.poolBlocksLeft, 0) << c.what;
        }
        EXPECT_TRUE(tmp.Files().empty()) << c.what << ": no temporary file is left";
    }
}

TEST_F(Collation, ReplayedCopiesAreTheFirstCopysBytes) {
    // A Letter page is a record of 8 MB: the replay crosses many 64 KB reads.
    const JobRun run = RunJob(JobWriter().blankPages(1).bytes(), On(true, Copies(3, 1)));
    ASSERT_TRUE(run.streamClean);
    // Header, three copies of the one page, and tail. The indexing below relies on this count,
    // which is why it is an ASSERT.
    ASSERT_EQ(run.stream.records.size(), 5u);
    const PsRecord &first = run.stream.records[1];
    EXPECT_GT(first.length, 8u << 20);
    // Record 0 is the header and record 1 the live page, so copy n sits at index n, and the
    // replayed copies are records 2 and 3.
    for (int copy = 2; copy <= 3; copy++) {
        const PsRecord &r = run.stream.records[static_cast<size_t>(copy)];
        ASSERT_EQ(r.length, first.length);
        EXPECT_EQ(std::memcmp(r.payload, first.payload, first.length), 0) << "copy " << copy;
    }
}

TEST_F(Collation, TheCollationFileIsGoneWhileTheJobRuns) {
    // The handler lambda captures nothing, so it reaches the folder and the counter through
    // statics. They are set again on each run because statics keep their values when the test is
    // repeated in one process.
    static const xlfake::TempDir *dir;
    static int checks;
    dir = &tmp;
    checks = 0;
    ScopedHandler look(0xAA, [] {
        checks++;
        EXPECT_FALSE(HasFileWithPrefix(*dir, "Mord")) << "only the handle is kept";
        return 1;
    });
    JobWriter w;
    // The operator sits inside the second page, so the look at the folder happens in mid-job,
    // after one page has already ended.
    w.beginSession().beginPage().endPage().beginPage().op(0xAA).endPage().endSession();
    const JobRun run = RunJob(w.bytes(), On(true, Copies(2, 1)));
    // Without this count the check inside the handler could pass by never having run.
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(run.stream.pages.size(), 4u);
}

TEST_F(Collation, CollationFileThatCannotBeMadeFailsTheJob) {
    // Hides the fixture's folder setting until the end of this test. The folder does not exist, so
    // no file can be created in it.
    ScopedTmpDir nowhere("/nonexistent-xlrender-folder");
    const JobRun run = RunJob(Pages(1), On(true, Copies(2, 1)));
    EXPECT_EQ(run.error.code, ERR_INTERNAL_ERROR) << "the copies could not be made: not a success";
    EXPECT_EQ(run.error.detail, 4);
    // The first copy goes straight to the printer and does not depend on the collation file. What
    // is lost is the replay, and the tail still closes the stream.
    EXPECT_EQ(Shape(run), "HLT");
}

// The stand-in formatter delivers its tail at ZEndDoc; a formatter that
// delivers it at ZEndJob, after the replay, must still see it out.
TEST_F(Collation, TailDeliveredAtZEndJobGoesOutLast) {
    xlfake::FakeFormatter f;
    f.tailAtEndJob = true;
    JobWriter w;
    w.blankPages(1);
    const xlfake::JobRun run = xlfake::RunCallbackJob(w.bytes(), Copies(3, 1), f);
    EXPECT_EQ(run.printer, "<H><P1></P><P1></P><P1></P><T>");
    f.tailAtEndJob = false;
    const xlfake::JobRun atEndDoc = xlfake::RunCallbackJob(w.bytes(), Copies(3, 1), f);
    EXPECT_EQ(atEndDoc.printer, "<H><P1></P><P1></P><P1></P><T>");
}

// ------------------------------------------------------------------------
// The keep-alive command, driven by ticks.

// None before BeginSession, one after 20 ticks, none around ZEndPage, and
// the first tick after a long suspension writes at once. A formatter hook
// drives ticks inside ZStartPage and ZEndPage.
TEST(KeepAliveStates, FollowsTheJobsStates) {
    const std::string ka = xlfake::KeepAliveBytes();
    std::vector<std::string> log;
    // Each entry holds the running total of keep-alives in the printer output so far, not the
    // number since the last note.
    auto note = [&](const std::string &when) {
        log.push_back(when + " " + std::to_string(xlfake::Occurrences(xlfake::PrinterSoFar(), ka)));
    };
    xlfake::FakeHost host;
    host.firstBufferJobBytes = 0;
    host.onRead = [&](int n) {
        // The ticks are driven at the first read alone; later reads must add none, or the counts
        // noted further on would shift.
        if (n != 0) return;
        job_DriveTicks(30);
        note("before BeginSession, 30 ticks:");
    };
    xlfake::FakeFormatter f;
    int page = 0;
    f.onCall = [&](const xlfake::FmtCall &call) {
        // The page counter moves only when the name matches, because && stops early. On the second
        // ZStartPage this condition raises it to 2 and fails, and the last branch then reads that
        // new value. Reordering the branches would break this.
        if (call.name == "ZStartPage" && ++page == 1) {
            // The expected totals: this tick writes one (1), 19 more write none (1), and the next
            // completes 20 and writes again (2). The 40 ticks in ZEndPage would be worth two if
            // the command were not suspended there, yet the total stays 2.
            job_DriveTicks(1);
            note("first tick after BeginSession:");
            job_DriveTicks(19);
            note("19 more:");
            job_DriveTicks(1);
            note("the 20th:");
        } else if (call.name == "ZEndPage" && page == 1) {
            job_DriveTicks(40);
            note("40 ticks in ZEndPage:");
        } else if (call.name == "ZStartPage" && page == 2) {
            job_DriveTicks(1);
            note("one tick after ZEndPage:");
        }
    };
    JobWriter w;
    w.blankPages(2);
    const xlfake::JobRun run = xlfake::RunCallbackJob(w.bytes(), xlfake::BlankJobInfo(), f, host);
    ASSERT_EQ(run.error.code, 0);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "before BeginSession, 30 ticks: 0",
                       "first tick after BeginSession: 1",
                       "19 more: 1",
                       "the 20th: 2",
                       "40 ticks in ZEndPage: 2",
                       "one tick after ZEndPage: 3",
                   }));
    // The fake writes "<Pn>" after its ZStartPage hook has run.
    EXPECT_EQ(run.printer, "<H>" + ka + ka + "<P1></P>" + ka + "<P2></P><T>");
}

TEST(KeepAliveStates, IsReplayedWithCollatedCopies) {
    xlfake::TempDir tmp;
    ScopedTmpDir tmpdir(tmp.path());
    ScopedHandler drive(0xAA, [] {
        // Twenty ticks are enough for one keep-alive and too few for two, so the live page holds
        // exactly one and the replay adds the second.
        job_DriveTicks(20);
        return 1;
    });
    JobWriter w;
    w.beginSession().beginPage().op(0xAA).endPage().endSession();
    const JobRun run = RunJob(w.bytes(), On(true, Copies(2, 1)));
    EXPECT_TRUE(run.streamClean);
    EXPECT_EQ(run.stream.keepAlives, 2u) << "once live, once in the replayed copy";
    EXPECT_EQ(run.stream.pages.size(), 2u);
}

TEST(KeepAliveStates, StaysSuspendedAfterAFailedEndPage) {
    const std::string ka = xlfake::KeepAliveBytes();
    xlfake::FakeFormatter f;
    // Starts at -1 so that a hook that never ran cannot be mistaken for a count of zero.
    int atEndDoc = -1;
    f.onCall = [&](const xlfake::FmtCall &call) {
        if (call.name != "ZEndDoc") return;
        // More than the 20 ticks that bring a keep-alive in a running job, so a count of 0 shows
        // that the suspension is still in force.
        job_DriveTicks(25);
        atEndDoc = xlfake::Occurrences(xlfake::PrinterSoFar(), ka);
    };
    JobWriter w;
    // The first page ends normally. The second EndPage gets the page copies as a byte, a data type
    // it refuses, so the failure comes from EndPage itself.
    w.beginSession().beginPage().endPage().beginPage().ub(1).attr(ATTR_PAGE_COPIES).endPage();
    const xlfake::JobRun run = xlfake::RunCallbackJob(w.bytes(), xlfake::BlankJobInfo(), f);
    EXPECT_EQ(run.error.code, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE);
    EXPECT_EQ(atEndDoc, 0);
}

// ------------------------------------------------------------------------
// Output failure in the middle of the pages (the session's own formatter
// calls are covered in session_test).

class OutputFailure : public ::testing::Test {
protected:
    void SetUp() override { Plat_SetFreeSpaceOverride(1000); }  // the system drive is short of space
    // Both overrides outlive the test that sets them, so they are cleared here; otherwise later
    // tests would see the short drive or the canned answer.
    void TearDown() override {
        Plat_SetFreeSpaceOverride(-1);
        Plat_SetMessageBoxAnswer(-1);
    }
    xlfake::TempDir tmp;
    ScopedTmpDir tmpdir{tmp.path()};
};

TEST_F(OutputFailure, AnsweredOkDeletesTheJobAndSendsNothingAfter) {
    Plat_SetMessageBoxAnswer(IDOK);
    JobOptions o = On(true, JobOptions::DefaultRecord());
    o.failWritesFrom = 1;  // the first page record
    const JobRun run = RunJob(JobWriter().blankPages(3).bytes(), o);
    EXPECT_EQ(run.result, 1) << "the export reports the aborted job";
    EXPECT_EQ(Plat_MessageBoxCount(), 1);
    EXPECT_TRUE(run.jobDeleted);
    EXPECT_EQ(Shape(run), "H") << "nothing after the failed write";
    std::vector<std::string> expected = {"ZStartJob", "ZStartDoc", "ZStartPage"};
    // All strips of the first page and its ZEndPage still reach the formatter; the stop shows in
    // the calls after that.
    expected.insert(expected.end(), 26, "ZOutputStrip");
    expected.push_back("ZEndPage");
    EXPECT_EQ(run.names, expected) << "no later page, no ZEndDoc and no ZEndJob";
}

TEST_F(OutputFailure, AStoppedJobReplaysNoCopy) {
    Plat_SetMessageBoxAnswer(IDOK);
    JobOptions o = On(true, Copies(3, 1));
    // Writes count from 0: the header is 0, L is 1 and A is 2, so the stream ends at HL.
    o.failWritesFrom = 2;  // the second page of the first copy
    const JobRun run = RunJob(Pages(2), o);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(Shape(run), "HL");
    EXPECT_FALSE(HasFileWithPrefix(tmp, "Mord"));
}

TEST_F(OutputFailure, AnsweredCancelGoesOnAndReportsTheLostData) {
    Plat_SetMessageBoxAnswer(IDCANCEL);
    JobOptions o = On(true, JobOptions::DefaultRecord());
    o.failWritesFrom = 2;  // the second page and everything after
    const JobRun run = RunJob(Pages(2), o);
    // Cancel does not abort the job, so the result stays 0 and the loss shows in the recorded
    // error. Answering OK gives result 1 and a deleted job instead.
    EXPECT_EQ(run.result, 0);
    EXPECT_FALSE(run.jobDeleted);
    EXPECT_EQ(Shape(run), "HL");
    EXPECT_EQ(run.count("ZStartPage"), 2) << "the job went on";
    EXPECT_EQ(run.count("ZEndJob"), 1);
    EXPECT_EQ(run.error.code, ERR_INTERNAL_ERROR) << "a lost write is no success";
    EXPECT_EQ(run.error.kind, SUBSYS_KERNEL);
}

// ------------------------------------------------------------------------
// Hosts whose write function takes less than it is given.

// A write that takes part of a buffer gets the rest written after it: the
// printer stream is the one a host that takes everything gets, copies and
// their replay included.
TEST(ShortWrites, TheRestIsWrittenUntilAllIsTaken) {
    for (const PrintJobInfo &info : {JobOptions::DefaultRecord(), Copies(3, 1)}) {
        // The reference run for the same record, with a host that takes whole buffers.
        const JobRun whole = RunJob(Pages(2), On(true, info));
        ASSERT_TRUE(whole.streamClean);
        for (const size_t piece : {size_t{1000}, size_t{7}}) {
            JobOptions o = On(true, info);
            o.writePiece = piece;
            const JobRun run = RunJob(Pages(2), o);
            const std::string what = std::to_string(info.dmCopies) + " copies, pieces of " + std::to_string(piece);
            EXPECT_FALSE(run.hasError) << what << ": " << Name(run);
            // Compared inside EXPECT_TRUE so that a mismatch prints the short shape and not the
            // raw bytes of both streams.
            EXPECT_TRUE(run.printer == whole.printer) << what << ": " << Shape(run);
            // Shows that the host really did cut the buffers up; with equal counts the comparison
            // above would prove nothing.
            EXPECT_GT(run.writes, whole.writes) << what;
        }
    }
}

// A write that takes nothing, or fails, ends the job's printer output: the
// host is asked for no later byte (the keep-alive, the rest of the page,
// the replayed copies and the tail), and the job reports the lost output.
TEST(ShortWrites, AWriteThatTakesNothingOrFailsEndsThePrinterOutput) {
    xlfake::TempDir tmp;
    ScopedTmpDir tmpdir{tmp.path()};
    const struct {
        const char *what;
        PrintJobInfo info;
        bool fails;       // FALSE, else TRUE with nothing taken
        int from;         // the write that does it
        const char *shape;
    } cases[] = {
        {"nothing taken of the first page", JobOptions::DefaultRecord(), false, 1, "H"},
        {"nothing taken of the second page", JobOptions::DefaultRecord(), false, 2, "HL"},
        {"nothing taken in the replay", Copies(3, 1), false, 3, "HLA"},
        {"a failed write in the replay", Copies(3, 1), true, 3, "HLA"},
    };
    for (const auto &c : cases) {
        JobOptions o = On(true, c.info);
        (c.fails ? o.failWritesFrom : o.takeNothingFrom) = c.from;
        const JobRun run = RunJob(Pages(2), o);
        // Write numbers start at 0, so a stop at number 3 means four writes in all: header, L, A,
        // and the failing one, which is the first of the replay.
        EXPECT_EQ(run.writes, c.from + 1) << c.what << ": no write is tried after it";
        EXPECT_EQ(Shape(run), c.shape) << c.what;
        EXPECT_EQ(run.error.code, ERR_INTERNAL_ERROR) << c.what;
        EXPECT_EQ(run.error.kind, SUBSYS_KERNEL) << c.what;
        EXPECT_EQ(run.error.detail, 4) << c.what << ": " << Name(run) << " at " << run.error.position;
        EXPECT_EQ(run.count("ZStartPage"), 2) << c.what << ": the job itself goes on";
        EXPECT_FALSE(run.jobDeleted) << c.what;
    }
}

// ------------------------------------------------------------------------
// The raw output log.

class RawLog : public ::testing::Test {
protected:
    // The log folder setting outlives the test, so it is cleared here to keep the log off for the
    // tests that follow.
    void TearDown() override { Plat_SetRawLogFolder(nullptr); }
    xlfake::TempDir tmp;
    ScopedTmpDir tmpdir{tmp.path()};
    // Kept apart from the job's temporary folder, so that a file found here can only be the log or
    // something the test put there.
    xlfake::TempDir logDir;
    std::string LogPath() const { return logDir.path() + "/vorparaw.log"; }
    // The bytes of the first page record as the printer got them.
    static std::string FirstPage(const JobRun &run) {
        // Record 1 follows the header. at() throws when there is no page record, where operator[]
        // would read past the end. The slice starts at the record's head, so its size is the head
        // plus the payload.
        const PsRecord &r = run.stream.records.at(1);
        return std::string(reinterpret_cast<const char *>(run.printer.data() + r.offset), PS_RECORD_HEAD + r.length);
    }
};

TEST_F(RawLog, IsOffUnlessTheHostAsks) {
    const JobRun run = RunJob(Pages(1), On(true, Copies(2, 1)));
    EXPECT_FALSE(run.hasError);
    EXPECT_TRUE(logDir.Files().empty());
}

TEST_F(RawLog, HoldsThePageDataPrivately) {
    Plat_SetRawLogFolder(logDir.path().c_str());
    const JobRun run = RunJob(Pages(1), On(true, Copies(2, 1)));
    ASSERT_FALSE(run.hasError);
    struct stat st;
    // lstat looks at the path itself and does not follow a link, so the regular-file check below
    // would fail on a link to a regular file.
    ASSERT_EQ(lstat(LogPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask drops the file type bits and keeps the permissions; 0600 lets the owner read and
    // write and gives group and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The job prints two copies, but the log equals one page record, so the replayed copy must not
    // be logged.
    EXPECT_TRUE(ReadFile(LogPath()) == FirstPage(run)) << "the first copy's page data";
}

TEST_F(RawLog, NeverWritesThroughALink) {
    const std::string target = logDir.path() + "/target";
    {
        // The inner scope closes the stream, which flushes "keep" to disk before the job runs.
        std::ofstream f(target);
        f << "keep";
    }
    ASSERT_EQ(symlink(target.c_str(), LogPath().c_str()), 0);
    Plat_SetRawLogFolder(logDir.path().c_str());
    const JobRun run = RunJob(Pages(1), On(true, Copies(2, 1)));
    ASSERT_FALSE(run.hasError);
    EXPECT_EQ(ReadFile(target), "keep");
    struct stat st;
    ASSERT_EQ(lstat(LogPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link was replaced by a file of the job's own";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(ReadFile(LogPath()) == FirstPage(run));
}

TEST_F(RawLog, IsMadeAnewForEachJob) {
    Plat_SetRawLogFolder(logDir.path().c_str());
    // The first job logs two pages and the second one page. Appending to the old log, or
    // overwriting it without cutting it short, would leave extra bytes and break the comparison.
    RunJob(Pages(2), On(true, Copies(2, 1)));
    const JobRun second = RunJob(Pages(1), On(true, Copies(2, 1)));
    EXPECT_TRUE(ReadFile(LogPath()) == FirstPage(second));
}

}  // namespace
