// job_fakes.cpp: the fake formatter and host of job_fakes.h.
#include "support/job_fakes.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "platform/plathost.h"
#include "jobint.h"

namespace xlfake {

namespace {

// Runs one whole job against fake formatter functions and collects what they saw in a JobRun. The
// fakes have no context argument, so they reach the test's settings and results through the one
// global session pointer; jobs therefore cannot overlap or nest. Each runner sets session and the
// formatter slots before it calls the export, then reads the error and clears session. HostWrite
// collects the printer stream on the callback road, while the spool road reads it back from a
// file.
struct Session {
    FakeFormatter formatter;
    FakeHost host;
    JobRun *run = nullptr;
    FormatterOutputFn output = nullptr;
    int pages = 0;
    uint32_t stripRowBytes = 0;
    // Callback road.
    std::vector<uint8_t> data;
    size_t served = 0;
    int reads = 0;
    int writes = 0;
    std::mutex printerLock;
};
Session *session = nullptr;

void Record(const std::string &name, std::vector<int64_t> args) {
    FmtCall call{name, std::move(args)};
    // The call is stored before the hook runs, so a hook finds its own call at the end of
    // run->calls.
    session->run->calls.push_back(call);
    if (session->formatter.onCall) session->formatter.onCall(call);
}

void Write(const std::string &bytes, int32_t kind) {
    // Before ZStartDoc there is no output function to call, and an empty header or tail makes no
    // write at all.
    if (session->output && !bytes.empty())
        session->output(reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<uint32_t>(bytes.size()), kind);
}

uint16_t FakeStartJob() {
    Record("ZStartJob", {});
    return 1;
}
uint16_t FakeStartDoc(FormatterOutputFn output, const uint8_t *) {
    session->output = output;
    Record("ZStartDoc", {});
    Write(session->formatter.header, WRITE_JOB_HEADER);
    return 1;
}
uint16_t FakeStartPage(uint32_t width, uint16_t length, uint8_t paper, uint8_t media, uint8_t a5, uint8_t a6,
                       const uint8_t *doubling, uint16_t copies, uint16_t a9, uint16_t a10) {
    session->pages++;
    // Kept for FakeOutputStrip, which gets no width of its own: a width of 4800 gives 1200 bytes a
    // row.
    session->stripRowBytes = width / 4;
    Record("ZStartPage", {width, length, paper, media, a5, a6, doubling ? *doubling : -1, copies, a9, a10});
    Write("<P" + std::to_string(session->pages) + ">", WRITE_DATA);
    return session->formatter.startPageResult;
}
uint16_t FakeOutputStrip(const uint8_t *strip, uint16_t firstLine, uint32_t lines, uint32_t reserved) {
    int64_t ink = 0;
    // A strip of more than 256 lines is counted with rows twice as long: with 1200 stored, 256
    // lines read 307200 bytes and 512 lines read 1228800.
    const size_t rowBytes = lines > 256 ? 2 * session->stripRowBytes : session->stripRowBytes;
    if (strip)
        for (size_t i = 0; i < rowBytes * lines; i++) ink += strip[i] != 0;
    Record("ZOutputStrip", {firstLine, lines, reserved, ink});
    return 1;
}
uint16_t FakeEndPage() {
    Record("ZEndPage", {});
    Write("</P>", WRITE_DATA);
    return 1;
}
uint16_t FakeEndDoc() {
    Record("ZEndDoc", {});
    // The tail goes out here or in FakeEndJob, by the same flag, so a job that makes both calls
    // once gets it once.
    if (!session->formatter.tailAtEndJob) Write(session->formatter.tail, WRITE_JOB_TAIL);
    return 1;
}
uint16_t FakeEndJob() {
    Record("ZEndJob", {});
    if (session->formatter.tailAtEndJob) Write(session->formatter.tail, WRITE_JOB_TAIL);
    return 1;
}

void InstallFormatter() {
    formatterApi = FormatterApi{};
    formatterApi.library = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(1));  // "already loaded"
    formatterApi.pZStartJob = FakeStartJob;
    formatterApi.pZStartDoc = FakeStartDoc;
    formatterApi.pZStartPage = FakeStartPage;
    formatterApi.pZOutputStrip = FakeOutputStrip;
    formatterApi.pZEndPage = FakeEndPage;
    formatterApi.pZEndDoc = FakeEndDoc;
    formatterApi.pZEndJob = FakeEndJob;
}

BOOL HostRead(void *buffer, DWORD size, DWORD *delivered) {
    Session &s = *session;
    if (s.host.onRead) s.host.onRead(s.reads);
    s.reads++;
    // Serves at most what is left: with 90 bytes, requests of 64 deliver 64, 26 and then 0, still
    // with TRUE, so the end of the input shows only in the count.
    const size_t n = std::min<size_t>(size, s.data.size() - s.served);
    if (n) std::memcpy(buffer, s.data.data() + s.served, n);
    s.served += n;
    *delivered = static_cast<DWORD>(n);
    return TRUE;
}

BOOL HostWrite(const void *buffer, DWORD length, DWORD *written) {
    Session &s = *session;
    std::lock_guard<std::mutex> guard(s.printerLock);
    // Failed writes take an index too, so failWriteAt fails a single write and later ones succeed;
    // -1 matches none.
    const int index = s.writes++;
    if (index == s.host.failWriteAt) {
        *written = 0;
        return FALSE;
    }
    s.run->printer.append(static_cast<const char *>(buffer), length);
    *written = length;
    return TRUE;
}

void Finish(JobRun &run) {
    xl_GetJobError(&run.error);
    // ExpectJobErrors and tests like it compare names as strings, so a missing name becomes an
    // empty one instead of a null pointer.
    if (!run.error.name) run.error.name = "";
    if (!run.error.kindName) run.error.kindName = "";
    job_SetManualTicks(0);
}

}  // namespace

std::vector<FmtCall> JobRun::Named(const std::string &name) const {
    std::vector<FmtCall> out;
    for (const FmtCall &c : calls)
        if (c.name == name) out.push_back(c);
    return out;
}

std::vector<std::string> JobRun::Lines() const {
    std::vector<std::string> out;
    for (const FmtCall &c : calls) {
        if (c.name == "ZOutputStrip")
            out.push_back(c.name + " " + std::to_string(c.args[0]) + " " + std::to_string(c.args[1]));
        else
            out.push_back(c.name);
    }
    return out;
}

std::string PrinterSoFar() {
    if (!session) return {};
    // HostWrite appends under the same lock, so the copy is taken between writes and not during
    // one.
    std::lock_guard<std::mutex> guard(session->printerLock);
    return session->run->printer;
}

PrintJobInfo BlankJobInfo() {
    PrintJobInfo info;
    std::memset(&info, 0, sizeof info);
    info.dmCopies = 1;
    return info;
}

JobRun RunCallbackJob(const std::vector<uint8_t> &job, const PrintJobInfo &info, const FakeFormatter &formatter,
                      const FakeHost &host) {
    JobRun run;
    Session s;
    s.formatter = formatter;
    s.host = host;
    s.run = &run;
    const uint8_t *record = reinterpret_cast<const uint8_t *>(&info);
    // The export first sees the record from PJI_CALLBACK_HEAD_OFFSET to its end, with the job
    // right behind it.
    std::vector<uint8_t> all(record + PJI_CALLBACK_HEAD_OFFSET, record + PJI_SIZE);
    all.insert(all.end(), job.begin(), job.end());
    size_t first = all.size();
    // A setting of 10 puts the head and 10 job bytes in the first buffer and leaves the rest for
    // HostRead; the minimum keeps the split inside a shorter job.
    if (host.firstBufferJobBytes >= 0)
        first = std::min(all.size(), PJI_CALLBACK_HEAD_SIZE + static_cast<size_t>(host.firstBufferJobBytes));
    std::vector<uint8_t> firstBuffer(all.begin(), all.begin() + static_cast<long>(first));
    s.data.assign(all.begin() + static_cast<long>(first), all.end());
    session = &s;
    InstallFormatter();
    job_SetManualTicks(1);
    run.result = xl_PCL6C_PostToRenderModule(HostRead, HostWrite, nullptr, nullptr, firstBuffer.data(),
                                             static_cast<DWORD>(firstBuffer.size()));
    Finish(run);
    session = nullptr;
    return run;
}

JobRun RunSpoolJob(const std::vector<uint8_t> &job, const PrintJobInfo &info, const FakeFormatter &formatter) {
    JobRun run;
    Session s;
    s.formatter = formatter;
    s.run = &run;
    TempDir dir;
    const std::string spool = dir.path() + "/job.pxl", out = dir.path() + "/printer.out";
    {
        // The block closes the file, so the whole job is written out before the export opens it.
        std::ofstream f(spool, std::ios::binary);
        f.write(reinterpret_cast<const char *>(job.data()), static_cast<std::streamsize>(job.size()));
    }
    static const char printer[] = "xl test printer";
    PrintJobInfo record = info;
    record.jobId = Plat_SetPrinterOutput(printer, out.c_str());
    std::snprintf(record.printerName, sizeof record.printerName, "%s", printer);
    HANDLE handle = nullptr;
    OpenPrinterA(printer, &handle, nullptr);
    session = &s;
    InstallFormatter();
    job_SetManualTicks(1);
    run.result = PCLXL_PostToRenderModule(handle, spool.c_str(), &record);
    Finish(run);
    session = nullptr;
    ClosePrinter(handle);
    Plat_ResetPrinters();
    std::ifstream f(out, std::ios::binary);
    // The stream is filled in only here, after the job, so a hook that calls PrinterSoFar during a
    // spool job gets an empty string.
    run.printer.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return run;
}

std::string KeepAliveBytes() { return std::string(reinterpret_cast<const char *>(KEEPALIVE_COMMAND), 8); }

int Occurrences(const std::string &haystack, const std::string &needle) {
    int n = 0;
    // The search resumes behind each match, so matches do not overlap: "aa" is found twice in
    // "aaaa". The needle must not be empty, or the position would not move.
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size()))
        n++;
    return n;
}

ScopedHandler::ScopedHandler(uint8_t opcode, OperatorHandler handler)
    : opcode_(opcode), saved_(opHandlerTable[opcode]) {
    opHandlerTable[opcode] = handler;
}
ScopedHandler::~ScopedHandler() { opHandlerTable[opcode_] = saved_; }

TempDir::TempDir() {
    char cwd[4096];
    const std::string base = getcwd(cwd, sizeof cwd) ? cwd : "/tmp";
    std::string templ = base + "/xltmp-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    // mkdtemp writes the final name over the X's, which is why it gets a writable copy ending in a
    // zero byte. If it fails, path_ stays empty and the destructor does nothing.
    if (mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    for (const std::string &name : Files()) unlink((path_ + "/" + name).c_str());
    rmdir(path_.c_str());
}

std::vector<std::string> TempDir::Files() const {
    std::vector<std::string> names;
    if (DIR *d = opendir(path_.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

ScopedTmpDir::ScopedTmpDir(const std::string &dir) {
    const char *old = std::getenv("TMPDIR");
    had_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (old) saved_ = old;
    setenv("TMPDIR", dir.c_str(), 1);
}

ScopedTmpDir::~ScopedTmpDir() {
    if (had_)
        setenv("TMPDIR", saved_.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

}  // namespace xlfake
