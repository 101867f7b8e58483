// The printer writer: copies and collation, the held job tail, the
// keep-alive command, the low-disk path and the raw output log.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "job.h"
#include "kernel.h"
#include "platform/plathost.h"
#include "support/job_fakes.h"
#include "support/jobwriter.h"

using namespace xltest;

namespace {

PrintJobInfo Copies(int32_t copies, int32_t collate) {
    PrintJobInfo info = BlankJobInfo();
    info.dmCopies = copies;
    info.dmCollate = collate;
    return info;
}

std::vector<uint8_t> Pages(int n) {
    JobWriter w;
    w.blankPages(n);
    return w.bytes();
}

bool HasFileWithPrefix(const TempDir &dir, const std::string &prefix) {
    for (const std::string &name : dir.Files())
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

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
    bool tailAtEndJob;
    std::string printer;
    int64_t copiesArgument;
};

class Collation : public ::testing::Test {
protected:
    TempDir tmp;
    ScopedTmpDir tmpdir{tmp.path()};
};

TEST_F(Collation, CopiesGoOutAsTheRecordAsks) {
    PrintJobInfo split = Copies(2, 1);
    split.splitMode = 3;
    split.pageCount = 5;  // (5 - 1) / 2: the first part is 2 pages
    PrintJobInfo split3 = split;
    split3.dmCopies = 3;
    split3.pageCount = 7;  // (7 - 1) / 3 = 2
    PrintJobInfo notSplit = split;
    notSplit.splitMode = 2;
    PrintJobInfo collateTwo = Copies(3, 2);
    const std::vector<CopiesCase> cases = {
        {"3 copies collated", Copies(3, 1), 1, false, "<H><P1></P><P1></P><P1></P><T>", 1},
        {"3 copies collated, 2 pages", Copies(3, 1), 2, false,
         "<H><P1></P><P2></P><P1></P><P2></P><P1></P><P2></P><T>", 1},
        {"3 copies collated, the tail at ZEndJob", Copies(3, 1), 1, true, "<H><P1></P><P1></P><P1></P><T>", 1},
        {"3 copies uncollated", Copies(3, 0), 2, false, "<H><P1></P><P2></P><T>", 3},
        {"collate other than 1 is no collation", collateTwo, 1, false, "<H><P1></P><T>", 3},
        {"1 copy collated", Copies(1, 1), 1, false, "<H><P1></P><T>", 1},
        {"2 copies printed in two parts", split, 4, false,
         "<H><P1></P><P2></P><P1></P><P2></P><P3></P><P4></P><P3></P><P4></P><T>", 1},
        {"3 copies printed in two parts", split3, 3, false,
         "<H><P1></P><P2></P><P1></P><P2></P><P1></P><P2></P><P3></P><P3></P><P3></P><T>", 1},
        {"a job that ends at its split point replays once", split, 2, false,
         "<H><P1></P><P2></P><P1></P><P2></P><T>", 1},
        {"split mode 2 replays the whole job at its end", notSplit, 3, false,
         "<H><P1></P><P2></P><P3></P><P1></P><P2></P><P3></P><T>", 1},
    };
    for (const CopiesCase &c : cases) {
        FakeFormatter f;
        f.tailAtEndJob = c.tailAtEndJob;
        for (int road = 0; road < 2; road++) {
            const JobRun run = road ? RunSpoolJob(Pages(c.pages), c.info, f) : RunCallbackJob(Pages(c.pages), c.info, f);
            const char *roadName = road ? "spool road" : "callback road";
            EXPECT_EQ(run.error.code, 0) << c.what << ", " << roadName << ": " << run.error.name;
            EXPECT_EQ(run.printer, c.printer) << c.what << ", " << roadName;
            for (const FmtCall &s : run.Named("ZStartPage"))
                EXPECT_EQ(s.args[7], c.copiesArgument) << c.what << ", " << roadName;
            EXPECT_EQ(run.Count("ZStartPage"), c.pages) << c.what << ": the formatter sees each page once";
            EXPECT_EQ(run.Lines().back(), "ZEndJob") << c.what;
        }
        EXPECT_TRUE(tmp.Files().empty()) << c.what << ": no temporary file is left";
    }
}

TEST_F(Collation, TheCollationFileIsGoneWhileTheJobRuns) {
    FakeFormatter f;
    int checks = 0;
    f.onCall = [&](const FmtCall &call) {
        if (call.name != "ZEndPage") return;
        checks++;
        EXPECT_FALSE(HasFileWithPrefix(tmp, "Mord")) << "only the handle is kept";
    };
    const JobRun run = RunCallbackJob(Pages(2), Copies(2, 1), f);
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(run.printer, "<H><P1></P><P2></P><P1></P><P2></P><T>");
}

TEST_F(Collation, ReplayReadsLargeFilesInPieces) {
    // A formatter that writes 200 KB of page data: the replay crosses several 64 KB reads.
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>('a' + i % 23);
    static const std::string *data;
    data = &big;
    ScopedHandler writeBig(0xAA, [] {
        job_WritePrinter(reinterpret_cast<const uint8_t *>(data->data()), static_cast<uint32_t>(data->size()), WRITE_DATA);
        return 1;
    });
    JobWriter w;
    w.beginSession().beginPage().op(0xAA).endPage().endSession();
    const JobRun run = RunCallbackJob(w.bytes(), Copies(3, 1));
    ASSERT_EQ(run.error.code, 0);
    const std::string copy = big + "<P1></P>";
    EXPECT_TRUE(run.printer == "<H>" + copy + copy + copy + "<T>") << run.printer.size() << " bytes";
}

TEST_F(Collation, CollationFileThatCannotBeMadeFailsTheJob) {
    ScopedTmpDir nowhere("/nonexistent-xlrender-folder");
    const JobRun run = RunCallbackJob(Pages(1), Copies(2, 1));
    EXPECT_EQ(run.error.code, ERR_INTERNAL_ERROR) << "the copies could not be made: not a success";
    EXPECT_EQ(run.error.detail, 4);
    EXPECT_EQ(run.printer, "<H><P1></P><T>");
}

// ------------------------------------------------------------------------
// The keep-alive command, driven by ticks.

TEST(KeepAlive, FollowsTheJobsStates) {
    const std::string ka = KeepAliveBytes();
    std::vector<std::string> log;
    auto note = [&](const std::string &when) { log.push_back(when + " " + std::to_string(Occurrences(PrinterSoFar(), ka))); };

    FakeHost host;
    host.firstBufferJobBytes = 0;  // the job comes through the host's reads
    host.onRead = [&](int n) {
        if (n != 0) return;
        job_DriveTicks(30);
        note("before BeginSession, 30 ticks:");
    };
    FakeFormatter f;
    int page = 0;
    f.onCall = [&](const FmtCall &call) {
        if (call.name == "ZStartPage" && ++page == 1) {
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
    const JobRun run = RunCallbackJob(Pages(2), BlankJobInfo(), f, host);
    ASSERT_EQ(run.error.code, 0);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "before BeginSession, 30 ticks: 0",
                       "first tick after BeginSession: 1",
                       "19 more: 1",
                       "the 20th: 2",
                       "40 ticks in ZEndPage: 2",
                       "one tick after ZEndPage: 3",
                   }));
    // The fake formatter writes "<Pn>" after the hook of its ZStartPage has run.
    EXPECT_EQ(run.printer, "<H>" + ka + ka + "<P1></P>" + ka + "<P2></P><T>");
}

TEST(KeepAlive, IsReplayedWithCollatedCopies) {
    TempDir tmp;
    ScopedTmpDir tmpdir(tmp.path());
    const std::string ka = KeepAliveBytes();
    FakeFormatter f;
    f.onCall = [&](const FmtCall &call) {
        if (call.name == "ZStartPage") job_DriveTicks(20);
    };
    const JobRun run = RunCallbackJob(Pages(1), Copies(2, 1), f);
    EXPECT_EQ(run.printer, "<H>" + ka + "<P1></P>" + ka + "<P1></P><T>");
}

TEST(KeepAlive, StaysSuspendedAfterAFailedEndPage) {
    const std::string ka = KeepAliveBytes();
    FakeFormatter f;
    int atEndDoc = -1;
    f.onCall = [&](const FmtCall &call) {
        if (call.name != "ZEndDoc") return;
        job_DriveTicks(25);
        atEndDoc = Occurrences(PrinterSoFar(), ka);
    };
    JobWriter w;
    w.beginSession().beginPage().endPage().beginPage().ub(1).attr(ATTR_PAGE_COPIES).endPage();
    const JobRun run = RunCallbackJob(w.bytes(), BlankJobInfo(), f);
    EXPECT_EQ(run.error.code, ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE);
    EXPECT_EQ(atEndDoc, 0);
}

TEST(KeepAlive, AJobWithoutOutputStartsAndStopsItsThread) {
    const JobRun run = RunCallbackJob({}, BlankJobInfo());
    EXPECT_EQ(run.printer, "");
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"ZEndJob"}));
}

// ------------------------------------------------------------------------
// Output failure.

class OutputFailure : public ::testing::Test {
protected:
    void SetUp() override {
        Plat_SetFreeSpaceOverride(1000);  // the system drive is short of space
        printerJob = Plat_SetPrinterOutput(PRINTER, (tmp.path() + "/printer.out").c_str());
        ASSERT_NE(printerJob, 0u);
    }
    void TearDown() override {
        Plat_SetFreeSpaceOverride(-1);
        Plat_SetMessageBoxAnswer(-1);
        Plat_ResetPrinters();
    }
    PrintJobInfo Info(int32_t copies = 1, int32_t collate = 0) {
        PrintJobInfo info = Copies(copies, collate);
        info.jobId = printerJob;
        std::snprintf(info.printerName, sizeof info.printerName, "%s", PRINTER);
        return info;
    }
    static constexpr const char *PRINTER = "xl low disk printer";
    TempDir tmp;
    ScopedTmpDir tmpdir{tmp.path()};
    DWORD printerJob = 0;
};

TEST_F(OutputFailure, AnsweredOkDeletesTheJobAndSendsNothingAfter) {
    Plat_SetMessageBoxAnswer(IDOK);
    FakeHost host;
    host.failWriteAt = 1;  // "<P1>" of the first page
    const JobRun run = RunCallbackJob(Pages(3), Info(), {}, host);
    EXPECT_EQ(run.result, 1) << "the export reports the aborted job";
    EXPECT_EQ(Plat_MessageBoxCount(), 1);
    EXPECT_EQ(Plat_PrinterJobAlive(PRINTER, printerJob), 0) << "the print job is deleted";
    EXPECT_EQ(run.printer, "<H>");
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"ZStartJob", "ZStartDoc", "ZStartPage"}))
        << "no strip, no ZEndPage, no later page, no ZEndDoc and no ZEndJob";
}

TEST_F(OutputFailure, AStoppedJobReplaysNoCopy) {
    Plat_SetMessageBoxAnswer(IDOK);
    FakeHost host;
    host.failWriteAt = 2;  // "</P>" of the first copy
    const JobRun run = RunCallbackJob(Pages(1), Info(3, 1), {}, host);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.printer, "<H><P1>");
    EXPECT_FALSE(HasFileWithPrefix(tmp, "Mord"));
}

TEST_F(OutputFailure, AnsweredCancelGoesOnAndReportsTheLostData) {
    Plat_SetMessageBoxAnswer(IDCANCEL);
    FakeHost host;
    host.failWriteAt = 1;
    const JobRun run = RunCallbackJob(Pages(2), Info(), {}, host);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(Plat_PrinterJobAlive(PRINTER, printerJob), 1);
    EXPECT_EQ(run.printer, "<H></P><P2></P><T>");
    EXPECT_EQ(run.Count("ZStartPage"), 2);
    EXPECT_EQ(run.error.code, ERR_INTERNAL_ERROR) << "a lost write is no success";
    EXPECT_EQ(run.error.detail, 4);
}

TEST_F(OutputFailure, WithEnoughSpaceNoBoxIsShown) {
    Plat_SetFreeSpaceOverride(1LL << 30);
    Plat_SetMessageBoxAnswer(IDOK);
    FakeHost host;
    host.failWriteAt = 1;
    const JobRun run = RunCallbackJob(Pages(1), Info(), {}, host);
    EXPECT_EQ(Plat_MessageBoxCount(), 0);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.error.code, ERR_INTERNAL_ERROR);
    EXPECT_EQ(run.printer, "<H></P><T>");
}

// ------------------------------------------------------------------------
// The raw output log.

class RawLog : public ::testing::Test {
protected:
    void TearDown() override { Plat_SetRawLogFolder(nullptr); }
    TempDir tmp;
    ScopedTmpDir tmpdir{tmp.path()};
    TempDir logDir;
    std::string LogPath() const { return logDir.path() + "/vorparaw.log"; }
};

TEST_F(RawLog, IsOffUnlessTheHostAsks) {
    const JobRun run = RunCallbackJob(Pages(1), Copies(2, 1));
    EXPECT_EQ(run.error.code, 0);
    EXPECT_TRUE(logDir.Files().empty());
}

TEST_F(RawLog, HoldsThePageDataPrivately) {
    Plat_SetRawLogFolder(logDir.path().c_str());
    const JobRun run = RunCallbackJob(Pages(1), Copies(2, 1));
    ASSERT_EQ(run.error.code, 0);
    struct stat st;
    ASSERT_EQ(lstat(LogPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFile(LogPath()), "<P1></P>");
}

TEST_F(RawLog, NeverWritesThroughALink) {
    const std::string target = logDir.path() + "/target";
    {
        std::ofstream f(target);
        f << "keep";
    }
    ASSERT_EQ(symlink(target.c_str(), LogPath().c_str()), 0);
    Plat_SetRawLogFolder(logDir.path().c_str());
    const JobRun run = RunCallbackJob(Pages(1), Copies(2, 1));
    ASSERT_EQ(run.error.code, 0);
    EXPECT_EQ(ReadFile(target), "keep");
    struct stat st;
    ASSERT_EQ(lstat(LogPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link was replaced by a file of the job's own";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFile(LogPath()), "<P1></P>");
}

TEST_F(RawLog, IsMadeAnewForEachJob) {
    Plat_SetRawLogFolder(logDir.path().c_str());
    RunCallbackJob(Pages(2), Copies(2, 1));
    RunCallbackJob(Pages(1), Copies(2, 1));
    EXPECT_EQ(ReadFile(LogPath()), "<P1></P>");
}

}  // namespace
