// Jobs from several host threads at once, through both exports: each job
// waits its turn, and every job prints what it prints when run alone. The
// test has its own host (per-thread read and write functions and printers);
// it is also built on its own under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "job.h"
#include "kernel.h"
#include "platform/plathost.h"
#include "printstream.h"
#include "support/host_tempdir.h"
#include "support/jobwriter.h"

using namespace xltest;

namespace {

// One job of the set: a session of small pages with a gray box each, and the
// record's copies.
struct JobCase {
    std::vector<uint8_t> pcl;
    PrintJobInfo record;
};

// Builds pages that can be told apart: the gray level rises by 40 and the box moves by 30 on each
// one. With at = 80, page 1 has gray 40 and a box from 110, 110 to 310, 230. A page that strays
// into another job's output therefore changes the comparison.
std::vector<uint8_t> Boxes(int pages, uint16_t at) {
    JobWriter w;
    w.beginSession();
    for (int p = 0; p < pages; p++) {
        w.ub(0).attr(ATTR_ORIENTATION).r32xy(1.0f, 1.0f).attr(ATTR_CUSTOM_MEDIA_SIZE)
            .ub(0).attr(ATTR_CUSTOM_MEDIA_SIZE_UNITS).op(OP_BEGIN_PAGE);
        w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
        w.ub(static_cast<uint8_t>(40 * p)).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE);
        const uint16_t x = static_cast<uint16_t>(at + 30 * p);
        w.u16box(x, x, static_cast<uint16_t>(x + 200), static_cast<uint16_t>(x + 120)).attr(ATTR_BOUNDING_BOX)
            .op(OP_RECTANGLE);
        w.endPage();
    }
    return w.endSession().bytes();
}

// Four jobs with 1, 2, 3 and 1 pages, starting at offsets 20, 80, 140 and 200. Only the last asks
// for two collated copies, so the copy settings of one record must not reach the other jobs.
std::vector<JobCase> Jobs() {
    std::vector<JobCase> jobs;
    for (int i = 0; i < 4; i++) {
        PrintJobInfo r{};
        r.dmCopies = i == 3 ? 2 : 1;
        r.dmCollate = i == 3 ? 1 : 0;
        r.PaperSizeID = 4;
        jobs.push_back({Boxes(1 + i % 3, static_cast<uint16_t>(20 + 60 * i)), r});
    }
    return jobs;
}

// The callback road's host, one per thread.
struct Host {
    std::vector<uint8_t> data;
    // Position of the next byte to hand out; it never passes data.size().
    size_t served = 0;
    std::vector<uint8_t> out;
};
// The read and write callbacks get no context argument, so they find their job through this
// pointer. It must be per thread, or jobs running side by side would read each other's input.
thread_local Host *host = nullptr;

BOOL HostRead(void *buffer, DWORD size, DWORD *delivered) {
    // A read may deliver less than was asked for, at most 64 KB. Once everything is served the
    // count is 0 while the result is still TRUE, which is how this host reports the end of the
    // data.
    const size_t n = std::min<size_t>({size, 65536, host->data.size() - host->served});
    std::memcpy(buffer, host->data.data() + host->served, n);
    host->served += n;
    *delivered = static_cast<DWORD>(n);
    return TRUE;
}

BOOL HostWrite(const void *buffer, DWORD length, DWORD *written) {
    const uint8_t *p = static_cast<const uint8_t *>(buffer);
    host->out.insert(host->out.end(), p, p + length);  // this job's own writes only (its keep-alive too)
    *written = length;
    return TRUE;
}

struct Printed {
    std::vector<uint8_t> stream;
    // Starts as true, so a result that was never filled in counts as a failure.
    bool error = true;
};

// Runs one job through one export on the calling thread, with a printer of
// the thread's own.
Printed RunOne(const JobCase &job, bool callback, const std::string &printer, const HostTempDir &dir) {
    Printed got;
    PrintJobInfo record = job.record;
    // The printer name goes into a copy of the record, cut to the field and terminated, so the
    // shared job stays unchanged and several threads can use it at once.
    std::snprintf(record.printerName, sizeof record.printerName, "%s", printer.c_str());
    const std::string output = dir.file(printer + ".out");
    record.jobId = Plat_SetPrinterOutput(printer.c_str(), output.c_str());
    if (callback) {
        Host h;
        // This road takes the job as one byte run: the record from PJI_CALLBACK_HEAD_OFFSET to its
        // end, followed directly by the PCL data.
        std::vector<uint8_t> head(PJI_SIZE);
        std::memcpy(head.data(), &record, PJI_SIZE);
        h.data.assign(head.begin() + PJI_CALLBACK_HEAD_OFFSET, head.end());
        h.data.insert(h.data.end(), job.pcl.begin(), job.pcl.end());
        // The first bytes are passed in the call itself, so served starts behind them. For a run
        // of 10000 bytes, 4096 go with the call and HostRead supplies the other 5904; starting at
        // 0 would deliver the head twice.
        const size_t first = std::min<size_t>(4096, h.data.size());
        h.served = first;
        host = &h;
        xl_PCL6C_PostToRenderModule(HostRead, HostWrite, nullptr, nullptr, h.data.data(), static_cast<DWORD>(first));
        // Cleared before h goes out of scope, so the thread keeps no pointer to a dead host.
        host = nullptr;
        got.stream = std::move(h.out);
    } else {
        const std::string spool = dir.file(printer + ".spool");
        host_WriteFile(spool, job.pcl);
        HANDLE handle = nullptr;
        PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
        OpenPrinterA(printer.c_str(), &handle, &defaults);
        PCLXL_PostToRenderModule(handle, spool.c_str(), &record);
        if (handle) ClosePrinter(handle);
        got.stream = host_ReadFile(output);
    }
    // Asked on the thread that ran the job and before it starts another one.
    XlJobError e{};
    got.error = xl_GetJobError(&e) != 0;
    return got;
}

// The pages of a printer stream, as their bytes.
std::vector<std::string> Pages(const std::vector<uint8_t> &stream) {
    PsStream s;
    std::vector<std::string> pages;
    if (!ps_Parse(stream.data(), stream.size(), &s)) return {"(not a clean stream)"};
    // The bytes are copied into strings, so the result can be kept after the stream is gone.
    for (const PsPage &p : s.pages) pages.emplace_back(reinterpret_cast<const char *>(p.pbm), p.pbmLength);
    return pages;
}

TEST(ConcurrentJobs, EightThreadsThroughBothExportsPrintAsAlone) {
    Plat_SetDriverDirectory(XL_TEST_DIR);
    const std::vector<JobCase> jobs = Jobs();
    HostTempDir dir;
    std::vector<std::vector<std::string>> alone;
    // Builds the reference one job at a time, before any thread starts. The entries of alone stand
    // in job order, so a job number also finds its expected pages.
    for (const JobCase &job : jobs) {
        const Printed p = RunOne(job, false, "alone", dir);
        ASSERT_FALSE(p.error);
        alone.push_back(Pages(p.stream));
        ASSERT_FALSE(alone.back().empty());
        EXPECT_EQ(Pages(RunOne(job, true, "alone", dir).stream), alone.back()) << "both roads print alike";
    }

    constexpr int THREADS = 8, ROUNDS = 3;
    struct Outcome {
        int job;
        bool callback;
        Printed printed;
    };
    // Sized before the threads start and not resized later. Each thread appends only to its own
    // inner vector, so no lock is needed.
    std::vector<std::vector<Outcome>> outcomes(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++)
        threads.emplace_back([&, t] {
            for (int k = 0; k < ROUNDS; k++) {
                // Neighbouring threads start on different jobs and roads: thread 5 in round 2 gets
                // job 7 % 4 = 3 through the callback road.
                const int j = (t + k) % static_cast<int>(jobs.size());
                const bool callback = (t + k) % 2 == 1;
                // The thread's number in the printer name keeps its spool and output files apart
                // from those of other threads. Later rounds reuse the names, which works because
                // RunOne has read the output before it returns.
                outcomes[t].push_back({j, callback, RunOne(jobs[j], callback, "thread" + std::to_string(t), dir)});
            }
        });
    // All threads must end before the outcomes are read and the driver directory is reset.
    for (std::thread &th : threads) th.join();
    Plat_SetDriverDirectory(nullptr);

    for (int t = 0; t < THREADS; t++)
        for (const Outcome &o : outcomes[t]) {
            const std::string what = "thread " + std::to_string(t) + ", job " + std::to_string(o.job) +
                                     (o.callback ? ", callback road" : ", spool road");
            EXPECT_FALSE(o.printed.error) << what;
            // Compared inside EXPECT_TRUE, so that a mismatch prints the message and not whole
            // page bitmaps.
            EXPECT_TRUE(Pages(o.printed.stream) == alone[o.job]) << what << ": not the pages of the job alone";
        }
}

}  // namespace
