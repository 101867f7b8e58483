// harness.cpp: whole jobs through the exports, with the recording formatter.
#include "support/harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <ctime>


#include "job.h"
#include "jobint.h"
#include "kernel.h"
#include "platform/plathost.h"

namespace xltest {

namespace {

// Puts a whole job through one of two exports and gathers what came of it. RunJob sets up the
// shared recorder, a temporary folder, the printer's output file and the driver folder, then posts
// the job as a spool file or feeds it through HostRead and HostWrite. Those callbacks get no
// context argument, so they find their state through the file-wide host pointer, set just around
// the call. The process-wide settings are put back before the results are collected. Runs share
// all of this, so they must follow one another and not overlap.
constexpr const char *PRINTER_NAME = "xltest-printer";

// The host side of the callback road.
struct CallbackHost {
    std::vector<uint8_t> data;
    size_t served = 0;
    size_t piece = 0;
    std::function<void(size_t)> onRead;
    std::mutex lock;  // the keep-alive thread writes too
    std::vector<uint8_t> out;
    int writes = 0;
    int failFrom = -1;
    int takeNothingFrom = -1;
    size_t writePiece = 0;
};
CallbackHost *host = nullptr;

BOOL HostRead(void *buffer, DWORD size, DWORD *delivered) {
    // The hook runs before this read is counted, so it gets the total of the earlier reads, first
    // buffer included.
    if (host->onRead) host->onRead(host->served);
    // Once everything is served n is 0 and the call still answers TRUE, which is how the end of
    // the data shows.
    size_t n = std::min<size_t>({static_cast<size_t>(size), host->piece, host->data.size() - host->served});
    std::memcpy(buffer, host->data.data() + host->served, n);
    host->served += n;
    *delivered = static_cast<DWORD>(n);
    return TRUE;
}

BOOL HostWrite(const void *buffer, DWORD length, DWORD *written) {
    std::lock_guard<std::mutex> guard(host->lock);
    // The index starts at 0 and refused writes count too, so failFrom = 2 lets two writes through
    // and fails the rest.
    const int index = host->writes++;
    if (host->failFrom >= 0 && index >= host->failFrom) {
        *written = 0;
        return FALSE;
    }
    if (host->takeNothingFrom >= 0 && index >= host->takeNothingFrom) {
        *written = 0;
        return TRUE;
    }
    // With writePiece 30 a write of 100 bytes takes 30; the caller learns this from *written
    // alone.
    const DWORD taken = host->writePiece ? static_cast<DWORD>(std::min<size_t>(length, host->writePiece)) : length;
    const uint8_t *p = static_cast<const uint8_t *>(buffer);
    host->out.insert(host->out.end(), p, p + taken);
    *written = taken;
    return TRUE;
}

}  // namespace

PrintJobInfo JobOptions::DefaultRecord() {
    PrintJobInfo r{};
    r.dmCopies = 1;
    r.dmCollate = 0;
    r.PaperSizeID = 4;
    return r;
}

FmtRecorder &Recorder() {
    static FmtRecorder recorder(std::string(XL_TEST_DIR) + "/pbtz4cgn.DLL");
    // Checked outside the static's initialisation, so a recorder that didn't open throws at each
    // call, not just the first.
    if (!recorder.ok()) throw std::runtime_error("recording formatter: " + recorder.error());
    return recorder;
}

std::vector<RecCall> JobRun::callsOf(int function) const {
    std::vector<RecCall> out;
    for (const RecCall &c : calls)
        if (c.function == function) out.push_back(c);
    return out;
}

int JobRun::count(const std::string &name) const {
    int n = 0;
    for (const std::string &s : names) n += s == name;
    return n;
}

JobRun RunJob(const std::vector<uint8_t> &pcl, const JobOptions &options) {
    FmtRecorder &recorder = Recorder();
    recorder.reset();
    TempDir dir;
    JobRun run;
    PrintJobInfo record = options.record;
    std::snprintf(record.printerName, sizeof record.printerName, "%s", PRINTER_NAME);
    const std::string outputPath = dir.file("printer.out");
    const DWORD jobId = Plat_SetPrinterOutput(PRINTER_NAME, outputPath.c_str());
    record.jobId = jobId;
    Plat_SetDriverDirectory(options.driverDirectory.empty() ? XL_TEST_DIR : options.driverDirectory.c_str());
    for (const auto &f : options.forceResults) recorder.setResult(f.first.c_str(), f.second);
    job_SetManualTicks(options.manualTicks);

    if (!options.callbackRoad) {
        const std::string spool = dir.file("job.spool");
        host_WriteFile(spool, pcl);
        HANDLE printer = nullptr;
        PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
        // If printer stays null the job is posted all the same, and just the close is skipped.
        OpenPrinterA(PRINTER_NAME, &printer, &defaults);
        run.result = PCLXL_PostToRenderModule(printer, spool.c_str(), &record);
        if (printer) ClosePrinter(printer);
        run.printer = host_ReadFile(outputPath);
    } else {
        CallbackHost h;
        std::vector<uint8_t> head(PJI_SIZE);
        std::memcpy(head.data(), &record, PJI_SIZE);
        // The record's bytes before the offset are dropped and the job follows with no gap, so
        // buffer and reads form one stream.
        h.data.assign(head.begin() + PJI_CALLBACK_HEAD_OFFSET, head.end());
        h.data.insert(h.data.end(), pcl.begin(), pcl.end());
        h.piece = options.readPiece ? options.readPiece : h.data.size();
        h.onRead = options.onRead;
        h.failFrom = options.failWritesFrom;
        h.takeNothingFrom = options.takeNothingFrom;
        h.writePiece = options.writePiece;
        const size_t first = options.firstBuffer ? std::min(options.firstBuffer, h.data.size()) : h.data.size();
        // HostRead goes on where the first buffer ends; 1000 bytes of data with firstBuffer 4096
        // leave it nothing to serve.
        h.served = first;
        host = &h;
        run.result = xl_PCL6C_PostToRenderModule(HostRead, HostWrite, nullptr, nullptr, h.data.data(),
                                                 static_cast<DWORD>(first));
        // h dies with this block, so the pointer must not outlive it.
        host = nullptr;
        run.printer = std::move(h.out);
        run.writes = h.writes;
    }
    job_SetManualTicks(0);
    // The recorder lives on for the next run, which must not inherit these forced results.
    for (const auto &f : options.forceResults) recorder.setResult(f.first.c_str(), -1);
    run.jobDeleted = !Plat_PrinterJobAlive(PRINTER_NAME, jobId);
    Plat_SetDriverDirectory(nullptr);
    run.calls = recorder.calls();
    run.names = recorder.names();
    run.hasError = xl_GetJobError(&run.error) != 0;
    run.poolBlocksLeft = jobLeftoverBlocks;
    // The parsed stream points into run.printer, so that vector must be filled by now and not
    // change afterwards.
    run.streamClean = ps_Parse(run.printer.data(), run.printer.size(), &run.stream) != 0;
    return run;
}

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

}  // namespace xltest
