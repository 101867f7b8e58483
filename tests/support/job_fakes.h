// job_fakes.h: runs whole jobs through either export with a formatter of
// plain functions in the formatter slots and a host of its own, and gives
// back the formatter calls and the printer stream.
//
// Most tests use the recording formatter (support/harness.h). These fakes
// serve the tests that must act inside a formatter call (drive keep-alive
// ticks during ZEndPage, look at the temporary folder while a page goes out,
// deliver the job tail at ZEndJob), and read the printer stream as text.
//
// The fake formatter writes through the output function it gets from
// ZStartDoc: its header (kind 1) at ZStartDoc, "<Pn>" at each ZStartPage and
// "</P>" at each ZEndPage (page data), and its tail (kind 2) at ZEndDoc or,
// when asked, at ZEndJob. Tests read the printer stream as a string.
#ifndef XL_TESTS_JOB_FAKES_H
#define XL_TESTS_JOB_FAKES_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control.h"
#include "job.h"
#include "kernel.h"

namespace xlfake {

struct FmtCall {
    std::string name;
    std::vector<int64_t> args;  // ZStartPage: the ten (argument 7 as the byte it points at);
                                // ZOutputStrip: first line, lines, reserved, ink bytes
};

struct FakeFormatter {
    std::string header = "<H>";
    std::string tail = "<T>";
    bool tailAtEndJob = false;
    uint16_t startPageResult = 1;
    // Runs inside every formatter call, after the call is recorded.
    std::function<void(const FmtCall &)> onCall;
};

struct FakeHost {
    // Runs before each host read of the callback road (n counts from 0).
    std::function<void(int n)> onRead;
    // The write with this index (from 0) fails on the callback road.
    int failWriteAt = -1;
    // Bytes the callback road's first buffer holds beyond the record head
    // (the rest comes through the host's read function); -1: all of them.
    long firstBufferJobBytes = -1;
};

struct JobRun {
    std::vector<FmtCall> calls;
    std::string printer;    // everything that reached the printer
    XlJobError error{};
    int result = 0;         // the export's result

    std::vector<FmtCall> Named(const std::string &name) const;
    // The calls as lines, strips as "ZOutputStrip <first line> <lines>".
    std::vector<std::string> Lines() const;
    int Count(const std::string &name) const { return static_cast<int>(Named(name).size()); }
};

// The printer stream of the running job so far (for hooks inside a job).
std::string PrinterSoFar();

// A record with one copy, no collation and zeros elsewhere.
PrintJobInfo BlankJobInfo();

JobRun RunCallbackJob(const std::vector<uint8_t> &job, const PrintJobInfo &info,
                      const FakeFormatter &formatter = {}, const FakeHost &host = {});
JobRun RunSpoolJob(const std::vector<uint8_t> &job, const PrintJobInfo &info,
                   const FakeFormatter &formatter = {});

// The eight keep-alive bytes, and counting occurrences in a stream.
std::string KeepAliveBytes();
int Occurrences(const std::string &haystack, const std::string &needle);

// Replaces an operator handler for the scope.
class ScopedHandler {
public:
    ScopedHandler(uint8_t opcode, OperatorHandler handler);
    ~ScopedHandler();
    ScopedHandler(const ScopedHandler &) = delete;
    ScopedHandler &operator=(const ScopedHandler &) = delete;

private:
    uint8_t opcode_;
    OperatorHandler saved_;
};

// A private folder in the working folder (the build's test folder), removed
// with its files.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::vector<std::string> Files() const;  // names in the folder

private:
    std::string path_;
};

// Points TMPDIR at a folder for the scope.
class ScopedTmpDir {
public:
    explicit ScopedTmpDir(const std::string &dir);
    ~ScopedTmpDir();

private:
    std::string saved_;
    bool had_;
};

}  // namespace xlfake

#endif
