// harness.h: runs a whole job through one of the renderer's exports with the
// recording formatter, and gives back what came out: the formatter calls,
// the printer stream, the pages in it and the error the job recorded.
//
//   xltest::JobRun run = xltest::RunJob(JobWriter().blankPages(1).bytes());
//   EXPECT_EQ(run.names.front(), "ZStartJob");
#ifndef XL_TESTS_HARNESS_H
#define XL_TESTS_HARNESS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kernel/xlrender.h"
#include "printstream.h"
#include "support/fmt_recorder.h"
#include "support/host_tempdir.h"

namespace xltest {

struct JobOptions {
    bool callbackRoad = false;
    // The job-information record (spool road: as given; callback road: its
    // bytes 5 on head the data). The harness fills printer name and job id.
    PrintJobInfo record = DefaultRecord();
    // Callback road: how many bytes of the data the first buffer holds
    // (0: all), and the size of the pieces the read function serves.
    size_t firstBuffer = 4096;
    size_t readPiece = 65536;
    // Called on the interpreter's thread at each host read after the first
    // buffer (callback road), with the number of bytes served so far.
    std::function<void(size_t served)> onRead;
    // The host's write function fails from this write on (-1: never).
    int failWritesFrom = -1;
    // It takes nothing (and answers TRUE) from this write on (-1: never).
    int takeNothingFrom = -1;
    // It takes at most this many bytes a call (0: all it is given).
    size_t writePiece = 0;
    // Keep-alive ticks are driven by the test (job_DriveTicks), not the clock.
    bool manualTicks = true;
    // The printer-driver folder of the callback road (empty: the tests' own,
    // which holds the recording formatter in its "3" folder).
    std::string driverDirectory;
    // Formatter entry points forced to return a value ("ZStartJob", 0).
    std::vector<std::pair<std::string, int>> forceResults;
    static PrintJobInfo DefaultRecord();
};

struct JobRun {
    int result = 0;                    // the export's result
    std::vector<RecCall> calls;        // formatter calls in order
    std::vector<std::string> names;    // their names
    std::vector<uint8_t> printer;      // the printer stream
    PsStream stream;                   // its records and pages (pointing into printer)
    int writes = 0;                    // host write calls (callback road)
    bool jobDeleted = false;           // the spooler job was deleted
    XlJobError error{};
    bool hasError = false;
    int64_t poolBlocksLeft = 0;        // pool blocks still held when the job ended

    std::vector<RecCall> callsOf(int function) const;
    int count(const std::string &name) const;
    bool streamClean = false;          // the printer stream is records and nothing else

    JobRun() = default;
    JobRun(JobRun &&) = default;       // the stream's pointers survive a move
    JobRun &operator=(JobRun &&) = default;
    JobRun(const JobRun &) = delete;
};

// The recording formatter of this test process (opened once).
FmtRecorder &Recorder();

JobRun RunJob(const std::vector<uint8_t> &pcl, const JobOptions &options = JobOptions());

// The processor time the calling thread has used, in seconds: what the tests
// of how work grows with the input compare, since wall time swings with the
// machine's load (the interpreter and its operators run on the caller's
// thread).
double ThreadSeconds();

using TempDir = HostTempDir;

}  // namespace xltest

#endif
