// The job-information queue and the buffer queue, in headers the host owns.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "job.h"
#include "kernel.h"
#include "support/harness.h"
#include "support/job_fakes.h"
#include "support/jobwriter.h"

using namespace xltest;

namespace {

PrintJobInfo BlankJobInfo() { return JobOptions::DefaultRecord(); }

// The module keeps the header's address: the headers outlive every test.
JobManageBlock jobHeader;
QueueManageBlock bufferHeader;

// The number goes into startPageArg9, which comes back out at dequeue and as the ninth argument of
// ZStartPage, so a test can tell which record a page took. The page count of 5 is there to be
// ignored: a dequeue must not carry it over.
PrintJobInfo Numbered(uint16_t n) {
    PrintJobInfo r = BlankJobInfo();
    r.startPageArg9 = n;
    r.pageCount = 5;
    return r;
}

// The record is a local that is gone on return, so the queue has to hold its own copy for a later
// dequeue to find.
int Enter(uint16_t n) {
    const PrintJobInfo r = Numbered(n);
    return EnterAJobInfo(&r);
}

int Enter(const QueueItem &item) { return EnterQueue(&item); }

// The handle must be set before InitJobManage, which fills in the header it names. All tests share
// one static header, so each starts from a fresh init. TearDown also runs after a spool job that
// has already freed the queue, so job_FreeJobQueue must accept a disabled queue.
class JobQueue : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SetJobManageHandle(&jobHeader), 1);
        InitJobManage();
        ASSERT_EQ(jobHeader.enabled, 1);
    }
    void TearDown() override { job_FreeJobQueue(); }
};

TEST_F(JobQueue, HeaderIsSetUpAsTheHostReadsIt) {
    EXPECT_EQ(SetJobManageHandle(nullptr), 0);
    EXPECT_EQ(jobHeader.count, 0);
    EXPECT_EQ(jobHeader.limit, 5000);
    EXPECT_EQ(jobHeader.word80, 10000);
    EXPECT_EQ(jobHeader.word84, 10);
    EXPECT_NE(jobHeader.sentinel, nullptr);
    // An empty queue still has its sentinel node, and both tail and cursor rest on it.
    EXPECT_EQ(jobHeader.tail, jobHeader.sentinel);
    EXPECT_EQ(jobHeader.cursor, jobHeader.sentinel);
}

TEST_F(JobQueue, HoldsFiveThousandAndRefusesTheNext) {
    for (int i = 0; i < 5000; i++) ASSERT_EQ(Enter(static_cast<uint16_t>(i)), 1) << i;
    EXPECT_EQ(Enter(5000), 0);
    EXPECT_EQ(jobHeader.count, 5000);
    PrintJobInfo out = BlankJobInfo();
    // Records 0 to 4999 fill the queue. Taking number 0 brings the count to 4999, one below the
    // limit, so one more entry fits.
    ASSERT_EQ(job_DequeueJobInfo(&out), 0);
    EXPECT_EQ(out.startPageArg9, 0) << "the oldest first";
    EXPECT_EQ(Enter(5000), 1) << "room again";
}

TEST_F(JobQueue, DequeueKeepsThePageCountWord) {
    PrintJobInfo a = Numbered(1), b = Numbered(2);
    b.payloadLength = 0;
    a.payloadLength = 100000;  // past the record: only the record's own bytes are copied
    ASSERT_EQ(EnterAJobInfo(&a), 1);
    ASSERT_EQ(EnterAJobInfo(&b), 1);
    PrintJobInfo out = BlankJobInfo();
    // 77 differs from the 5 in both queued records, so a dequeue that copied the word would show
    // up here as 5.
    out.pageCount = 77;
    ASSERT_EQ(job_DequeueJobInfo(&out), 0);
    EXPECT_EQ(out.startPageArg9, 1);
    EXPECT_EQ(out.pageCount, 77);
    ASSERT_EQ(job_DequeueJobInfo(&out), 0);
    EXPECT_EQ(out.startPageArg9, 2);
    EXPECT_EQ(out.pageCount, 77);
    EXPECT_EQ(jobHeader.count, 0);
    EXPECT_EQ(jobHeader.tail, jobHeader.sentinel) << "the tail moves back with the last node";
    EXPECT_EQ(job_IsJobQueueEmpty(), 1);
    // The result is 0 both for a record taken and for an empty queue, so the return value alone
    // does not tell a caller that something was dequeued; only a disabled queue gives -1.
    EXPECT_EQ(job_DequeueJobInfo(&out), 0) << "an empty queue leaves the record";
    EXPECT_EQ(out.startPageArg9, 2);
}

TEST_F(JobQueue, FreedQueueRefusesUntilInitAgain) {
    ASSERT_EQ(Enter(1), 1);
    job_FreeJobQueue();
    EXPECT_EQ(jobHeader.enabled, 0);
    EXPECT_EQ(Enter(2), 0);
    PrintJobInfo out = BlankJobInfo();
    EXPECT_EQ(job_DequeueJobInfo(&out), -1) << "a disabled queue";
    EXPECT_EQ(job_IsJobQueueEmpty(), 1);
    InitJobManage();
    EXPECT_EQ(Enter(3), 1);
}

TEST_F(JobQueue, InitAgainEmptiesALiveQueue) {
    for (int i = 0; i < 3; i++) ASSERT_EQ(Enter(static_cast<uint16_t>(i)), 1);
    // Three records are still queued here; init drops them without a job_FreeJobQueue call before
    // it.
    InitJobManage();
    EXPECT_EQ(jobHeader.count, 0);
    EXPECT_EQ(job_IsJobQueueEmpty(), 1);
}

// BeginPage of a spool-file job takes the oldest record; the job frees the queue.
TEST_F(JobQueue, SpoolPagesTakeTheOldestRecord) {
    for (uint16_t n = 1; n <= 3; n++) {
        PrintJobInfo r = Numbered(n);
        r.PaperSizeID = 9;  // host codes, mapped on the way in
        r.mediaType = n == 3 ? -4 : 3;
        ASSERT_EQ(EnterAJobInfo(&r), 1);
    }
    PrintJobInfo info = BlankJobInfo();
    info.pageCount = 42;
    JobWriter w;
    // Four pages against three records: the last page finds the queue empty.
    w.blankPages(4);
    JobOptions o;
    o.record = info;
    const JobRun run = xltest::RunJob(w.bytes(), o);
    ASSERT_FALSE(run.hasError);
    const std::vector<RecCall> pages = run.callsOf(REC_ZSTARTPAGE);
    ASSERT_EQ(pages.size(), 4u);
    // Page 4 repeats record 3, because a dequeue from an empty queue leaves the job's current
    // record as it was. In the media row, type 3 goes out as 4 and type -4 as 1.
    const int arg9[] = {1, 2, 3, 3};
    const int media[] = {4, 4, 1, 1};  // a negative type is taken as the table's first
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(pages[static_cast<size_t>(i)].arg9, arg9[i]) << "page " << i + 1;
        EXPECT_EQ(pages[static_cast<size_t>(i)].paper, 1) << "paper 9 is sent as 1";
        EXPECT_EQ(pages[static_cast<size_t>(i)].media, media[i]) << "page " << i + 1;
    }
    EXPECT_EQ(printJobInfo.pageCount, 42) << "the page count word survives every dequeue";
    EXPECT_EQ(jobHeader.enabled, 0) << "the spool job frees the queue";
}

TEST_F(JobQueue, CallbackPagesLeaveTheQueue) {
    ASSERT_EQ(Enter(9), 1);
    JobWriter w;
    w.blankPages(1);
    JobOptions o;
    o.callbackRoad = true;
    const JobRun run = xltest::RunJob(w.bytes(), o);
    // The queued record carries 9, so a 0 here shows that the page used the job's own record, and
    // the count below stays at 1.
    EXPECT_EQ(run.callsOf(REC_ZSTARTPAGE).at(0).arg9, 0);
    EXPECT_EQ(jobHeader.count, 1);
}

TEST_F(JobQueue, RecordsEnteredFromAnotherThreadWhilePagesTakeThem) {
    // With more pages than records, some pages must find the queue empty and repeat the number
    // before them.
    constexpr int RECORDS = 100, PAGES = 150;
    std::atomic<bool> go{false};
    std::thread producer([&] {
        while (!go) std::this_thread::yield();
        // Numbering starts at 1 so that 0 can mean a page printed before any record was taken.
        for (int n = 1; n <= RECORDS; n++) {
            PrintJobInfo r = Numbered(static_cast<uint16_t>(n));
            while (EnterAJobInfo(&r) != 1) std::this_thread::yield();
            // The short pauses spread the entries over the run, so that pages and entries
            // interleave.
            if (n % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // If the ZEndDoc hook never runs, left stays -1 and the final sum cannot reach RECORDS.
    int32_t left = -1;
    xlfake::FakeFormatter f;  // the job must wait for the host at its ZEndDoc: a formatter hook
    f.onCall = [&](const xlfake::FmtCall &call) {
        if (call.name == "ZStartDoc") go = true;
        if (call.name == "ZEndDoc") {  // the job frees the queue after this: let the host finish first
            // Joining first means no other thread is changing the count when it is read on the
            // next line.
            producer.join();
            left = jobHeader.count;
        }
    };
    JobWriter w;
    w.blankPages(PAGES);
    const xlfake::JobRun run = xlfake::RunSpoolJob(w.bytes(), BlankJobInfo(), f);
    // The hook has normally joined the thread already, and joining twice would throw. This comes
    // before the assertions because one that returned early with the thread still joinable would
    // end the whole program.
    if (producer.joinable()) producer.join();
    ASSERT_EQ(run.error.code, 0);
    const std::vector<xlfake::FmtCall> pages = run.Named("ZStartPage");
    ASSERT_EQ(pages.size(), static_cast<size_t>(PAGES));
    int64_t last = 0;
    for (const xlfake::FmtCall &p : pages) {
        const int64_t n = p.args[8];
        ASSERT_TRUE(n == last || n == last + 1) << "each page takes the oldest record or none: " << last << " then " << n;
        last = n;
    }
    EXPECT_GT(last, 0) << "pages took records the other thread entered";
    // The numbers start from 0 and rise by at most one per page, so the last one equals the number
    // of records taken. If the last page shows 97, three must be left.
    EXPECT_EQ(last + left, RECORDS) << "every record was taken once or is still queued";
}

// ------------------------------------------------------------------------
// The buffer queue.

class BufferQueue : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SetQueueManageHandle(&bufferHeader), 1);
        InitQueueManage();
        ASSERT_EQ(bufferHeader.enabled, 1);
    }
    void TearDown() override { FreeQueueManage(); }
    // The item borrows the string's bytes, so the string must live until Enter returns. A literal
    // passed inside the Enter call does, as its temporary lasts to the end of that statement. Both
    // size fields get the same value; a test that cares which one is used changes one of them.
    static QueueItem Item(uint16_t inMemory, const std::string &data, uint16_t kind = 0) {
        QueueItem item{};
        item.inMemory = inMemory;
        item.kind = kind;
        item.size = static_cast<int32_t>(data.size());
        item.sizeKind1 = static_cast<int32_t>(data.size());
        item.data = data.empty() ? nullptr : data.data();
        return item;
    }
    // The walk starts after the sentinel, which holds no entry. The pointers belong to the queue
    // and are good only while it keeps those entries.
    static std::vector<QueueEntry *> Entries() {
        std::vector<QueueEntry *> out;
        for (QueueEntry *e = static_cast<QueueEntry *>(bufferHeader.sentinel)->next; e; e = e->next) out.push_back(e);
        return out;
    }
};

TEST_F(BufferQueue, EntriesInMemory) {
    EXPECT_EQ(bufferHeader.limit, 1000000);
    const std::string data = "buffer one";
    ASSERT_EQ(Enter(Item(1, data)), 1);
    ASSERT_EQ(Enter(Item(1, "")), 1);
    const std::string abc = "abc";
    QueueItem kind1 = Item(1, abc, 1);
    // Only three bytes stand behind the pointer, so the entry's size of 3 checked below must come
    // from sizeKind1.
    kind1.size = 999;  // kind 1 takes the size at 20
    ASSERT_EQ(Enter(kind1), 1);
    const std::vector<QueueEntry *> e = Entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0]->type, 0);
    EXPECT_EQ(e[0]->size, static_cast<int32_t>(data.size()));
    EXPECT_EQ(std::string(static_cast<const char *>(e[0]->data), data.size()), data);
    EXPECT_NE(e[0]->data, static_cast<const void *>(data.data())) << "a copy";
    EXPECT_EQ(e[0]->file, nullptr);
    EXPECT_EQ(e[1]->size, 0);
    EXPECT_EQ(e[1]->data, nullptr) << "size 0: an entry without data";
    EXPECT_EQ(e[2]->type, 1);
    EXPECT_EQ(e[2]->size, 3);
    EXPECT_EQ(bufferHeader.count, 3);
}

TEST_F(BufferQueue, EntriesInPrivateFilesThatLeaveNoName) {
    // Declared before tmpdir so that it is destroyed after it: the folder object outlasts the
    // setting that points to it.
    xlfake::TempDir tmp;
    xlfake::ScopedTmpDir tmpdir(tmp.path());
    const std::string data(100000, 'q');
    ASSERT_EQ(Enter(Item(0, data)), 1);
    const std::vector<QueueEntry *> e = Entries();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0]->data, nullptr);
    ASSERT_NE(e[0]->file, nullptr);
    EXPECT_TRUE(tmp.Files().empty()) << "the file is reached by its handle only";
    std::string back(data.size(), '\0');
    DWORD got = 0;
    // There is no seek before this read, so the queue must leave the file position at the start
    // for all 100000 bytes to come back.
    ASSERT_TRUE(ReadFile(e[0]->file, back.data(), static_cast<DWORD>(back.size()), &got, nullptr));
    EXPECT_EQ(got, data.size());
    EXPECT_TRUE(back == data);
}

TEST_F(BufferQueue, FileThatCannotBeMadeRefusesTheEntry) {
    xlfake::ScopedTmpDir nowhere("/nonexistent-xlrender-folder");
    // An item with inMemory 0 needs a file, and the folder does not exist. The entry is refused as
    // a whole, and the count stays 0.
    EXPECT_EQ(Enter(Item(0, "x")), 0);
    EXPECT_EQ(bufferHeader.count, 0);
}

TEST_F(BufferQueue, HoldsItsLimitAndRefusesTheNext) {
    // Size 0 makes entries without data, so a million of them cost only their nodes. The item
    // holds a null pointer, so it may outlive the temporary string it was built from.
    const QueueItem empty = Item(1, "");
    for (int i = 0; i < 1000000; i++)
        if (Enter(empty) != 1) FAIL() << "refused at " << i;
    EXPECT_EQ(Enter(empty), 0);
    EXPECT_EQ(bufferHeader.count, 1000000);
}

TEST_F(BufferQueue, FreedQueueRefusesUntilInitAgain) {
    ASSERT_EQ(Enter(Item(1, "a")), 1);
    FreeQueueManage();
    EXPECT_EQ(bufferHeader.enabled, 0);
    EXPECT_EQ(Enter(Item(1, "b")), 0);
    // Init alone makes the queue usable again; the handle set in SetUp is still in force after the
    // free.
    InitQueueManage();
    EXPECT_EQ(Enter(Item(1, "c")), 1);
}

}  // namespace
