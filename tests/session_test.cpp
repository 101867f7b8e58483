// Sessions end to end: jobs through the exports, formatter calls and the
// printer stream out, with the keep-alive driven by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "job.h"
#include "jobint.h"
#include "platform/plathost.h"
#include "support/harness.h"
#include "support/jobwriter.h"

using xltest::JobOptions;
using xltest::JobRun;
using xltest::JobWriter;
using xltest::RunJob;

namespace {

using Names = std::vector<std::string>;
// Calls the formatter gets for a session without pages. Tests compare the full list in order, so a
// missing, extra or misplaced call fails them.
const Names EMPTY_SESSION = {"ZStartJob", "ZStartDoc", "ZEndDoc", "ZEndJob"};

// A way for a job to enter the exports. The name only labels failures; the flag is what On() turns
// into an option.
struct Road {
    const char *name;
    bool callback;
};
// The order matters: tests that need the callback road take ROADS[1] directly, so an entry put in
// front would silently switch them to another road.
const Road ROADS[] = {{"spool", false}, {"callback", true}};

// Only the road is set here. Callers add their own changes to the returned copy, so no option
// leaks from one job to the next.
JobOptions On(const Road &road) {
    JobOptions o;
    o.callbackRoad = road.callback;
    return o;
}

// The same bytes go down both roads and must give the same calls and the same framing of the
// printer stream.
TEST(Session, EmptySessionDrivesTheFormatterOnBothRoads) {
    for (const Road &road : ROADS) {
        JobRun run = RunJob(JobWriter().beginSession().endSession().bytes(), On(road));
        // The error name may be null when the job succeeded, so an empty text takes its place in
        // the message.
        EXPECT_FALSE(run.hasError) << road.name << ": " << (run.error.name ? run.error.name : "");
        EXPECT_EQ(run.names, EMPTY_SESSION) << road.name;
        EXPECT_TRUE(run.streamClean) << road.name;
        // This has to be an ASSERT: front() and back() on an empty list are undefined. Two records
        // are the minimum because the header and the tail are checked as separate ones.
        ASSERT_GE(run.stream.records.size(), 2u) << road.name;
        EXPECT_EQ(run.stream.records.front().kind, PS_KIND_JOB_HEADER) << road.name;
        EXPECT_EQ(run.stream.records.back().kind, PS_KIND_JOB_TAIL) << road.name;
        EXPECT_EQ(run.poolBlocksLeft, 0) << road.name << ": every module gave its blocks back";
        EXPECT_FALSE(run.jobDeleted) << road.name;
    }
}

// All five jobs share one process, so state left by one job would show up as a changed call list
// or as leftover pool blocks in a later one.
TEST(Session, RepeatedJobsInOneProcessLeaveNothingBehind) {
    for (int i = 0; i < 5; i++) {
        JobRun run = RunJob(JobWriter().beginSession().endSession().bytes());
        EXPECT_EQ(run.names, EMPTY_SESSION) << "job " << i;
        EXPECT_EQ(run.poolBlocksLeft, 0) << "job " << i;
    }
}

// One row of the BeginSession table. A code of 0 means the job must succeed, and kind is then not
// compared. endDoc tells a refusal before the session opened from one that came after it.
struct AttrCase {
    const char *what;
    std::vector<uint8_t> attrs;  // written before the BeginSession opcode
    uint16_t code;
    uint8_t kind;
    bool endDoc;                 // the session opened, so the job's end closes it
};

// Returns the bytes by value, so a table row keeps its own copy after the temporary writer that
// built them is gone.
std::vector<uint8_t> A(const JobWriter &w) { return w.bytes(); }

// Rows differ in where they are refused. Wrong types, missing ids and foreign attributes give
// KERNEL errors, bad values give STATE errors. The two rows with both an error and endDoc true are
// values that pass at first: 2581 x 25.4 = 65557.4 and 259 x 254 = 65786 per inch, just above
// 65535, while 2580 and 258 would both give 65532.
TEST(Session, BeginSessionAttributes) {
    const AttrCase cases[] = {
        {"inch, 600 x 600 as uint16", A(JobWriter().ub(0).attr(ATTR_MEASURE).u16xy(600, 600).attr(ATTR_UNITS_PER_MEASURE)), 0, 0, true},
        {"a zero unit", A(JobWriter().ub(0).attr(ATTR_MEASURE).u16xy(0, 600).attr(ATTR_UNITS_PER_MEASURE)),
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE, false},
        {"real32 units", A(JobWriter().ub(1).attr(ATTR_MEASURE).r32xy(23.6f, 23.6f).attr(ATTR_UNITS_PER_MEASURE)), 0, 0, true},
        {"real32 units above 65535", A(JobWriter().ub(0).attr(ATTR_MEASURE).r32xy(70000.0f, 600).attr(ATTR_UNITS_PER_MEASURE)),
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE, false},
        {"real32 NaN units", A(JobWriter().ub(0).attr(ATTR_MEASURE).r32xy(NAN, 600).attr(ATTR_UNITS_PER_MEASURE)),
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE, false},
        {"real32 units too small for a finite page scale", A(JobWriter().ub(1).attr(ATTR_MEASURE).r32xy(600, 1e-38f).attr(ATTR_UNITS_PER_MEASURE)),
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE, false},
        {"measure 3", A(JobWriter().ub(3).attr(ATTR_MEASURE).u16xy(600, 600).attr(ATTR_UNITS_PER_MEASURE)),
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE, false},
        {"2581 per millimetre: open, then refused", A(JobWriter().ub(1).attr(ATTR_MEASURE).u16xy(2581, 100).attr(ATTR_UNITS_PER_MEASURE)),
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE, true},
        {"259 per tenth of a millimetre", A(JobWriter().ub(2).attr(ATTR_MEASURE).u16xy(10, 259).attr(ATTR_UNITS_PER_MEASURE)),
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE, true},
        {"measure as uint16", A(JobWriter().u16(0).attr(ATTR_MEASURE).u16xy(600, 600).attr(ATTR_UNITS_PER_MEASURE)),
         ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL, false},
        {"units as ubyte xy", A(JobWriter().ub(0).attr(ATTR_MEASURE).ubxy(6, 6).attr(ATTR_UNITS_PER_MEASURE)),
         ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL, false},
        {"no units", A(JobWriter().ub(0).attr(ATTR_MEASURE)), ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL, false},
        {"no attributes", {}, ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL, false},
        {"a foreign attribute", A(JobWriter().ub(0).attr(ATTR_MEASURE).u16xy(600, 600).attr(ATTR_UNITS_PER_MEASURE).ub(1).attr(ATTR_ORIENTATION)),
         ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL, false},
        {"a value without its id", A(JobWriter().ub(0).attr(ATTR_MEASURE).u16xy(600, 600).attr(ATTR_UNITS_PER_MEASURE).ub(1)),
         ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL, false},
        {"ErrorReport 6", A(JobWriter().ub(0).attr(ATTR_MEASURE).u16xy(600, 600).attr(ATTR_UNITS_PER_MEASURE).ub(6).attr(ATTR_ERROR_REPORT)), 0, 0, true},
        {"ErrorReport 7", A(JobWriter().ub(0).attr(ATTR_MEASURE).u16xy(600, 600).attr(ATTR_UNITS_PER_MEASURE).ub(7).attr(ATTR_ERROR_REPORT)),
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE, false},
    };
    for (const AttrCase &c : cases) {
        JobWriter w;
        // The attributes must precede the opcode, since an operator takes the values written
        // before it. EndSession follows even in the refused rows, where it must not cause a
        // formatter call of its own.
        w.raw(c.attrs).op(xltest::OP_BEGIN_SESSION).endSession();
        JobRun run = RunJob(w.bytes());
        EXPECT_EQ(run.error.code, c.code) << c.what;
        // Without an error there is no subsystem to compare, so the row's kind is only a filler
        // then.
        if (c.code) {
            EXPECT_EQ(run.error.kind, c.kind) << c.what;
        }
        // ZEndDoc serves as the sign that the session had opened: "no units" expects 0 calls,
        // "2581 per millimetre" expects 1 although the job fails.
        EXPECT_EQ(run.count("ZEndDoc"), c.endDoc ? 1 : 0) << c.what;
        EXPECT_EQ(run.count("ZStartJob"), 1) << c.what << ": the formatter's job opens before the attributes";
        EXPECT_EQ(run.poolBlocksLeft, 0) << c.what;
    }
}

// ------------------------------------------------------------------------
// Jobs of several sessions, one after another.

// A session of small custom pages (1 inch wide) of the given lengths in
// pixels (eighths of an inch, so that the length in inches is exact).
void SessionOf(JobWriter &w, const std::vector<uint32_t> &lengths) {
    // Appends to the caller's writer instead of starting a new one, so that repeated calls put
    // several sessions into one job.
    w.beginSession();
    // The size is given in inches at 600 pixels per inch: 675 becomes 1.125, which a float holds
    // exactly, so the printed height can be compared without tolerance. An empty list leaves a
    // session without pages.
    for (const uint32_t length : lengths)
        w.ub(0).attr(ATTR_ORIENTATION).r32xy(1.0f, static_cast<float>(length) / 600.0f).attr(ATTR_CUSTOM_MEDIA_SIZE)
            .ub(0).attr(ATTR_CUSTOM_MEDIA_SIZE_UNITS).op(xltest::OP_BEGIN_PAGE).endPage();
    w.endSession();
}

// The formatter calls each session makes, as for a job of that session
// alone, with the strips left out; ZEndJob once at the end.
Names CallsOf(const std::vector<std::vector<uint32_t>> &sessions) {
    // For {{600}, {}} this gives ZStartJob, ZStartDoc, ZStartPage, ZEndPage, ZEndDoc, then
    // ZStartJob, ZStartDoc, ZEndDoc, and last ZEndJob.
    Names out;
    for (const auto &pages : sessions) {
        out.insert(out.end(), {"ZStartJob", "ZStartDoc"});
        // Only the number of pages counts here; the lengths are checked against the printer stream
        // instead.
        for (size_t i = 0; i < pages.size(); i++) out.insert(out.end(), {"ZStartPage", "ZEndPage"});
        out.push_back("ZEndDoc");
    }
    // Stands outside the loop because ZStartJob comes again with each session while ZEndJob comes
    // once for the whole job.
    out.push_back("ZEndJob");
    return out;
}

TEST(Sessions, EverySessionOfAJobPrintsItsPagesInOrder) {
    std::vector<std::vector<uint32_t>> hundred;
    // Session s has 1 + s % 3 pages of 75 x (4 + s) pixels: one page of 300, two of 375, three of
    // 450, and so on to one of 7725. Heights differ between sessions, so a page printed in the
    // wrong session's place is noticed.
    for (uint32_t s = 0; s < 100; s++) hundred.push_back(std::vector<uint32_t>(1 + s % 3, 75 * (4 + s)));
    const struct {
        const char *what;
        std::vector<std::vector<uint32_t>> sessions;
    } cases[] = {
        {"two sessions", {{600, 675}, {750}}},
        {"a session without pages between two", {{600}, {}, {825}}},
        {"100 sessions", hundred},
    };
    for (const auto &c : cases) {
        for (const Road &road : ROADS) {
            JobWriter w;
            std::vector<uint32_t> lengths;
            // The job and the expected heights come from the same table in one pass, so they
            // cannot drift apart.
            for (const auto &pages : c.sessions) {
                SessionOf(w, pages);
                lengths.insert(lengths.end(), pages.begin(), pages.end());
            }
            w.raw({0x00, 0x20, 0x0A});  // white space after the last session ends nothing new
            JobRun run = RunJob(w.bytes(), On(road));
            const std::string what = std::string(c.what) + ", " + road.name;
            EXPECT_FALSE(run.hasError) << what << ": " << (run.error.name ? run.error.name : "");
            Names names;
            // Strip calls are dropped because CallsOf() leaves them out; the order of the
            // remaining calls is kept.
            for (const std::string &n : run.names)
                if (n != "ZOutputStrip") names.push_back(n);
            EXPECT_EQ(names, CallsOf(c.sessions)) << what;
            std::vector<uint32_t> printed;
            // The heights are read back from the decoded printer stream, so this checks what was
            // really sent and not only what the formatter was asked to do.
            for (const PsPage &page : run.stream.pages) printed.push_back(page.height);
            EXPECT_EQ(printed, lengths) << what << ": every page, in order";
            EXPECT_TRUE(run.streamClean) << what;
            EXPECT_EQ(run.poolBlocksLeft, 0) << what;
        }
    }
}

// An escape after a session still ends the job there; a second session cut
// off by the end of the data is closed as a single one would be.
TEST(Sessions, AnEscapeEndsTheJobAndACutOffSessionIsClosed) {
    JobWriter escaped;
    SessionOf(escaped, {600});
    // The escape stands between two complete sessions. If it were skipped like white space, the
    // second session would open and both counts below would be 2.
    escaped.raw({0x1B});
    SessionOf(escaped, {700});
    JobRun run = RunJob(escaped.bytes());
    EXPECT_FALSE(run.hasError);
    EXPECT_EQ(run.stream.pages.size(), 1u);
    EXPECT_EQ(run.count("ZStartDoc"), 1);

    JobWriter cut;
    SessionOf(cut, {600});
    // Neither the page nor the session is closed in the data. The formatter must still see the
    // second ZEndDoc, while the unfinished page must not reach the printer.
    cut.beginSession().beginPage();
    run = RunJob(cut.bytes());
    EXPECT_EQ(run.count("ZStartDoc"), 2);
    EXPECT_EQ(run.count("ZEndDoc"), 2) << "the end of the data closes the second session";
    EXPECT_EQ(run.stream.pages.size(), 1u) << "its open page is dropped";
    EXPECT_EQ(run.poolBlocksLeft, 0);
}

// Each body runs inside an open session. Closing a source that is not open is accepted, but
// opening one twice is refused.
TEST(Session, DataSources) {
    struct Case {
        const char *what;
        std::vector<uint8_t> body;
        uint16_t code;
        uint8_t kind;
    } cases[] = {
        {"open and close", A(JobWriter().openDataSource().closeDataSource()), 0, 0},
        {"close without open", A(JobWriter().closeDataSource()), 0, 0},
        {"open twice", A(JobWriter().openDataSource().openDataSource()), ERR_DATA_SOURCE_NOT_CLOSED, SUBSYS_STATE},
        {"source type 1", A(JobWriter().ub(1).attr(ATTR_SOURCE_TYPE).ub(0).attr(ATTR_DATA_ORG).op(xltest::OP_OPEN_DATA_SOURCE)),
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE},
        {"data org 2", A(JobWriter().ub(0).attr(ATTR_SOURCE_TYPE).ub(2).attr(ATTR_DATA_ORG).op(xltest::OP_OPEN_DATA_SOURCE)),
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE},
        {"no data org", A(JobWriter().ub(0).attr(ATTR_SOURCE_TYPE).op(xltest::OP_OPEN_DATA_SOURCE)),
         ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL},
        {"data org as uint16", A(JobWriter().ub(0).attr(ATTR_SOURCE_TYPE).u16(1).attr(ATTR_DATA_ORG).op(xltest::OP_OPEN_DATA_SOURCE)),
         ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL},
        {"close with an attribute", A(JobWriter().ub(0).attr(ATTR_SOURCE_TYPE).op(xltest::OP_CLOSE_DATA_SOURCE)),
         ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL},
    };
    for (const Case &c : cases) {
        JobWriter w;
        // EndSession is written after the body in the failing rows too, yet the job has already
        // ended by then.
        w.beginSession().raw(c.body).endSession();
        JobRun run = RunJob(w.bytes());
        EXPECT_EQ(run.error.code, c.code) << c.what;
        if (c.code) {
            EXPECT_EQ(run.error.kind, c.kind) << c.what;
        }
        // One in the failing rows as well: the session was open before the body ran, so the end of
        // the job has to close it exactly once.
        EXPECT_EQ(run.count("ZEndDoc"), 1) << c.what;
    }
}

TEST(Session, StrayByteEndsTheJobWithIllegalTag) {
    JobRun run = RunJob(JobWriter().beginSession().raw({0x45}).endSession().bytes());
    ASSERT_TRUE(run.hasError);
    EXPECT_STREQ(run.error.name, "IllegalTag");
    EXPECT_STREQ(run.error.kindName, "KERNEL");
    // BeginSession is operator 1. The stray byte is not an operator and does not raise the count,
    // so the error carries the position of the last one read.
    EXPECT_EQ(run.error.position, 1u);
    EXPECT_EQ(run.names, EMPTY_SESSION) << "the job's end still closes the session";
}

// The second BeginSession is refused before it reaches the formatter. A repeated ZStartJob or
// ZStartDoc would make the list longer than that of an empty session.
TEST(Session, NestedBeginSessionMakesNoFormatterCall) {
    JobRun run = RunJob(JobWriter().beginSession().beginSession().endSession().bytes());
    EXPECT_EQ(run.error.code, ERR_ILLEGAL_OPERATOR_SEQUENCE);
    EXPECT_EQ(run.names, EMPTY_SESSION);
}

TEST(Session, FailingFormatterStartEndsTheJobWithAnError) {
    for (const char *call : {"ZStartJob", "ZStartDoc"}) {
        JobOptions options;
        // Makes the named call return 0, which the job must take as a failure to start.
        options.forceResults = {{call, 0}};
        JobRun run = RunJob(JobWriter().beginSession().endSession().bytes(), options);
        ASSERT_TRUE(run.hasError) << call;
        EXPECT_EQ(run.error.code, ERR_INTERNAL_ERROR) << call;
        EXPECT_EQ(run.error.kind, SUBSYS_KERNEL) << call;
        EXPECT_EQ(run.count("ZEndDoc"), 0) << call << ": the session never opened";
        // A failed ZStartJob must keep ZStartDoc from being called at all, giving 0. When
        // ZStartDoc itself fails it has been called once. In both cases ZEndDoc has nothing to
        // close.
        EXPECT_EQ(run.count("ZStartDoc"), std::string(call) == "ZStartDoc" ? 1 : 0) << call;
        EXPECT_FALSE(run.jobDeleted) << call << ": enough disk space, so the job stays";
    }
}

// The driver directory exists but holds no formatter. The job's error tells of the failure, while
// the export's own result stays 0.
TEST(Session, MissingFormatterEndsTheJobCleanly) {
    // Declared before the run so that the directory outlives the job that looks into it.
    xltest::TempDir empty;
    JobOptions options = On(ROADS[1]);
    options.driverDirectory = empty.path();
    JobRun run = RunJob(JobWriter().beginSession().endSession().bytes(), options);
    EXPECT_EQ(run.result, 0);
    ASSERT_TRUE(run.hasError);
    EXPECT_EQ(run.error.code, ERR_INTERNAL_ERROR);
    EXPECT_TRUE(run.calls.empty()) << "no formatter slot was called";
    EXPECT_TRUE(run.printer.empty());
}

// The record's values must arrive mapped and not copied: 9 becomes 1, 30 becomes 12, and the
// offsets 100 and 94 become 5 and 0.
TEST(Session, CallbackRoadMapsTheRecordHead) {
    JobOptions options = On(ROADS[1]);
    options.record.PaperSizeID = 9;
    options.record.mediaType = 30;
    options.record.trayOffset[0] = 100;
    options.record.trayOffset[1] = 94;
    JobRun run = RunJob(JobWriter().beginSession().endSession().bytes(), options);
    EXPECT_FALSE(run.hasError);
    // Read from the global after the job has ended, so the checks rely on no other job having run
    // in between.
    EXPECT_EQ(printJobInfo.PaperSizeID, 1);
    EXPECT_EQ(printJobInfo.mediaType, 12);
    EXPECT_EQ(printJobInfo.trayOffset[0], 5);
    EXPECT_EQ(printJobInfo.trayOffset[1], 0);
    ASSERT_EQ(run.callsOf(REC_ZSTARTDOC).size(), 1u);
    const std::vector<uint8_t> block = xltest::Recorder().jobBlock(1);
    ASSERT_EQ(block.size(), PJI_JOB_BLOCK_SIZE) << "the formatter got the record from byte 60 on";
}

// ------------------------------------------------------------------------
// Keep-alive, with the ticks driven at chosen points of the job: the host's
// first buffer ends after a given operator, and the next read drives them.

int KeepAlives(const JobRun &run) { return static_cast<int>(run.stream.keepAlives); }

// Cuts the job in two: head is in the first buffer, rest is fetched by a later read. The ticks
// therefore fall after the operators of head were handled and before those of rest are seen.
JobRun RunWithTicks(const std::vector<uint8_t> &head, const std::vector<uint8_t> &rest, int ticks) {
    JobOptions options = On(ROADS[1]);
    // The callback head stands in front of the job's bytes in the first buffer, so its size is
    // added. Without it the cut would come too early, inside or before head.
    options.firstBuffer = PJI_CALLBACK_HEAD_SIZE + head.size();
    // Large enough to deliver all of rest in one read.
    options.readPiece = 1 << 20;
    bool driven = false;
    options.onRead = [&](size_t) {
        // Further reads must not add ticks, or the expected counts would depend on how often the
        // host is asked for data. The captured locals stay valid because the job runs to its end
        // before this function returns.
        if (!driven) job_DriveTicks(ticks);
        driven = true;
    };
    std::vector<uint8_t> all = head;
    all.insert(all.end(), rest.begin(), rest.end());
    return RunJob(all, options);
}

// One keep-alive is due for every full 20 ticks: 19 gives none, 39 still gives one, 40 gives two.
// The printer stream must stay well formed with them in it.
TEST(KeepAlive, WrittenAfterTwentyTicksOnceTheSessionIsOpen) {
    const auto session = JobWriter().beginSession().bytes();
    const auto end = JobWriter().endSession().bytes();
    struct Case {
        int ticks;
        int expected;
    } cases[] = {{19, 0}, {20, 1}, {39, 1}, {40, 2}};
    for (const Case &c : cases) {
        JobRun run = RunWithTicks(session, end, c.ticks);
        EXPECT_EQ(KeepAlives(run), c.expected) << c.ticks << " ticks";
        EXPECT_TRUE(run.streamClean) << c.ticks << " ticks";
        EXPECT_EQ(run.names, EMPTY_SESSION);
    }
}

TEST(KeepAlive, NoneBeforeBeginSession) {
    // With an empty head the ticks come before BeginSession is read. In an open session 60 ticks
    // would give three keep-alives; here they must give none.
    JobRun run = RunWithTicks({}, JobWriter().beginSession().endSession().bytes(), 60);
    EXPECT_EQ(KeepAlives(run), 0);
    EXPECT_EQ(run.names, EMPTY_SESSION);
}

TEST(KeepAlive, JobWithoutOutputStartsAndStopsTheThread) {
    JobOptions options;
    options.manualTicks = false;  // the real clock: the job must not wait for it
    // A single space opens no session, so the job ends with a sequence error, and the thread has
    // to stop without anything having been sent.
    JobRun run = RunJob(JobWriter().raw({0x20}).bytes(), options);
    EXPECT_EQ(run.error.code, ERR_ILLEGAL_OPERATOR_SEQUENCE);
    EXPECT_EQ(KeepAlives(run), 0);
}

// ------------------------------------------------------------------------
// Output failures on a short system drive.

class LowDisk : public ::testing::Test {
protected:
    // Sets a small free space for the whole platform layer, so that a failed write leads to the
    // question to the user.
    void SetUp() override { Plat_SetFreeSpaceOverride(1000); }
    // Both overrides outlive a test, so -1 takes them back; otherwise later tests would inherit
    // the short drive or the prepared answer.
    void TearDown() override {
        Plat_SetFreeSpaceOverride(-1);
        Plat_SetMessageBoxAnswer(-1);
    }
};

TEST_F(LowDisk, AnsweredOkDeletesTheJobAndSendsNothingMore) {
    Plat_SetMessageBoxAnswer(IDOK);
    // The box counter runs on across tests, so only the difference from this value is meaningful.
    const int boxes = Plat_MessageBoxCount();
    JobOptions options = On(ROADS[1]);
    // Failure starts with the very first write. That write is itself counted, which is why the
    // expected number of writes is 1 and not 0.
    options.failWritesFrom = 0;
    JobRun run = RunJob(JobWriter().beginSession().endSession().bytes(), options);
    EXPECT_EQ(run.result, 1) << "the callback export reports the aborted job";
    EXPECT_TRUE(run.jobDeleted);
    EXPECT_EQ(Plat_MessageBoxCount() - boxes, 1);
    EXPECT_EQ(run.writes, 1) << "nothing is written after the failed write";
    EXPECT_EQ(run.count("ZEndDoc"), 0) << "the formatter is no longer called";
    EXPECT_EQ(run.count("ZEndJob"), 0);
}

// Cancel keeps the job alive: the export returns 0 and the formatter is called to the end. The
// lost output still has to appear as a job error, since the result alone would look like success.
TEST_F(LowDisk, AnsweredCancelGoesOnAndReportsTheLostOutput) {
    Plat_SetMessageBoxAnswer(IDCANCEL);
    JobOptions options = On(ROADS[1]);
    options.failWritesFrom = 0;
    JobRun run = RunJob(JobWriter().beginSession().endSession().bytes(), options);
    EXPECT_EQ(run.result, 0);
    EXPECT_FALSE(run.jobDeleted);
    EXPECT_EQ(run.count("ZEndJob"), 1) << "the job was not aborted";
    ASSERT_TRUE(run.hasError) << "a failed write is no success";
    EXPECT_EQ(run.error.code, ERR_INTERNAL_ERROR);
}

TEST_F(LowDisk, FailedWriteWithSpaceLeftAsksNoOne) {
    // Undoes the short drive from SetUp(), leaving the write failure as the only trouble.
    Plat_SetFreeSpaceOverride(-1);
    // If a box were shown, this answer would delete the job, so the jobDeleted check also proves
    // that nobody was asked.
    Plat_SetMessageBoxAnswer(IDOK);
    const int boxes = Plat_MessageBoxCount();
    JobOptions options = On(ROADS[1]);
    options.failWritesFrom = 0;
    JobRun run = RunJob(JobWriter().beginSession().endSession().bytes(), options);
    EXPECT_EQ(Plat_MessageBoxCount(), boxes);
    EXPECT_FALSE(run.jobDeleted);
    EXPECT_TRUE(run.hasError);
}

}  // namespace
