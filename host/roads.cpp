/*
** roads.cpp: the two job roads and the error query.
**
** The exports are referenced weakly, so a renderer library without them (a
** build of the platform before the kernel) still loads, and the program says
** what is missing instead of failing to start.
*/
#include "roads.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "platform/plathost.h"

extern "C" {
#pragma weak PCLXL_PostToRenderModule
#pragma weak xl_PCL6C_PostToRenderModule
#pragma weak xl_GetJobError
#pragma weak SetJobManageHandle
#pragma weak InitJobManage
#pragma weak EnterAJobInfo
}

namespace {

// The most that goes along with the callback road's entry call; what is left of a longer stream is
// fetched through HostRead.
constexpr size_t FIRST_BUFFER_SIZE = 64 * 1024;
// Bounds the spool copy's memory whatever the job's size: 2.5 MiB are copied as pieces of 1, 1 and
// 0.5 MiB.
constexpr size_t COPY_PIECE = 1 << 20;

/* The callback road's job stream (the record's head, then the job file's
** data from `start` on) and the printer its output goes to. The renderer
** calls the two functions from the thread that runs the job; the write
** function may also be called from its keep-alive thread, and WritePrinter
** takes each call whole. */
struct CallbackJob {
    // Served ahead of the file's data, so stream offset `at` behind the head lies at file offset
    // start + (at - head.size()).
    std::vector<uint8_t> head;
    int fd = -1;
    uint64_t start = 0;
    uint64_t total = 0;  /* bytes of the whole stream */
    // Stream offset of the next HostRead; it begins behind the first buffer, not at 0.
    uint64_t served = 0;
    HANDLE printer = nullptr;
};
// HostRead and HostWrite get no context argument, so the job they serve has to be global, and only
// one callback job can run at a time.
CallbackJob callbackJob;

/* Up to n bytes of the stream from `at` into buffer; the bytes given. */
size_t StreamBytes(uint8_t *buffer, uint64_t at, size_t n)
{
    CallbackJob &job = callbackJob;
    if (at >= job.total)
        return 0;
    // Compared by subtraction, which can't wrap because at < total was settled above.
    if (n > job.total - at)
        n = static_cast<size_t>(job.total - at);
    size_t done = 0;
    // One request may straddle head and file. With a head of 100 bytes and start 50, 30 bytes from
    // offset 90 are 10 from the head, then 20 from file offset 50 + (90 + 10 - 100) = 50.
    if (at < job.head.size()) {
        size_t take = job.head.size() - static_cast<size_t>(at) < n ? job.head.size() - static_cast<size_t>(at) : n;
        memcpy(buffer, job.head.data() + at, take);
        done = take;
    }
    while (done < n) {
        ssize_t got = pread(job.fd, buffer + done, n - done,
                            static_cast<off_t>(job.start + (at + done - job.head.size())));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; /* the file came out short: the job ends there */
        done += static_cast<size_t>(got);
    }
    return done;
}

// Reads are sequential: served moves on by what was really delivered. A null buffer delivers 0
// bytes and leaves the position alone.
BOOL HostRead(void *buffer, DWORD size, DWORD *delivered)
{
    size_t n = buffer != nullptr ? StreamBytes(static_cast<uint8_t *>(buffer), callbackJob.served, size) : 0;
    callbackJob.served += n;
    if (delivered != nullptr)
        *delivered = static_cast<DWORD>(n);
    return TRUE; /* at the end: nothing delivered */
}

BOOL HostWrite(const void *buffer, DWORD length, DWORD *written)
{
    return WritePrinter(callbackJob.printer, buffer, length, written);
}

} // namespace

// The weak references have a null address when the library lacks them. Only the chosen road's
// entry is required, but the error query is needed on both, since host_JobErrorText calls it
// unchecked.
int host_RendererReady(HostRoad road, std::string *error)
{
    if (road == HOST_ROAD_SPOOL && &PCLXL_PostToRenderModule == nullptr) {
        *error = "the renderer library has no PCLXL_PostToRenderModule";
        return 0;
    }
    if (road == HOST_ROAD_CALLBACK && &xl_PCL6C_PostToRenderModule == nullptr) {
        *error = "the renderer library has no xl_PCL6C_PostToRenderModule";
        return 0;
    }
    if (&xl_GetJobError == nullptr) {
        *error = "the renderer library has no xl_GetJobError";
        return 0;
    }
    return 1;
}

// Copies the data from `start` on into a temporary file and gives the renderer its path. A return
// of 1 means that the renderer was run, not that the job succeeded; host_JobErrorText tells that.
int host_RunSpoolRoad(HANDLE printer, const PrintJobInfo &record, const std::string &jobPath, uint64_t start,
                      uint64_t size, std::string *error)
{
    if (size - start > 0xFFFFFFFFu) {
        *error = "the job is too large (4 GiB at most)";
        return 0;
    }
    char folder[MAX_PATH], spool[MAX_PATH];
    DWORD n = GetTempPathA(sizeof folder, folder);
    // A length of sizeof folder or more means the path did not fit. The unique number 0 makes
    // GetTempFileNameA create the file, which is why it is opened with OPEN_EXISTING below.
    if (n == 0 || n >= sizeof folder || GetTempFileNameA(folder, "XLSPOOL", 0, spool) == 0) {
        *error = "can't make a spool file in the temporary folder";
        return 0;
    }
    HANDLE file = CreateFileA(spool, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    FILE *in = fopen(jobPath.c_str(), "rb");
    bool ok = file != INVALID_HANDLE_VALUE && in != nullptr && fseeko(in, static_cast<off_t>(start), SEEK_SET) == 0;
    if (ok) {
        std::vector<uint8_t> piece(COPY_PIECE);
        // With start equal to size nothing is copied and ok stays true, so the renderer gets an
        // empty spool file.
        for (uint64_t left = size - start; ok && left > 0;) {
            size_t want = left < piece.size() ? static_cast<size_t>(left) : piece.size();
            size_t got = fread(piece.data(), 1, want, in);
            DWORD written = 0;
            // A short read counts as a failure just like a short write, so a truncated copy never
            // reaches the renderer.
            ok = got == want && WriteFile(file, piece.data(), static_cast<DWORD>(got), &written, nullptr) &&
                 written == got;
            left -= got;
        }
    }
    if (in != nullptr)
        fclose(in);
    // Closed before the renderer is given the path, as the handle was opened with share mode 0.
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (!ok) {
        DeleteFileA(spool);
        *error = std::string("can't write the spool file ") + spool;
        return 0;
    }
    PCLXL_PostToRenderModule(printer, spool, &record);
    DeleteFileA(spool);
    return 1;
}

int host_RunCallbackRoad(HANDLE printer, const PrintJobInfo &record, const std::string &jobPath, uint64_t start,
                         uint64_t size, std::string *error)
{
    CallbackJob &job = callbackJob;
    job = CallbackJob{};
    job.head = host_CallbackHead(record);
    // The head counts towards the limit too, because the whole stream has to stay within 32 bits.
    if (size - start > 0xFFFFFFFFu - job.head.size()) {
        *error = "the job is too large (4 GiB at most)";
        return 0;
    }
    job.fd = open(jobPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (job.fd < 0) {
        *error = "can't read '" + jobPath + "'";
        return 0;
    }
    job.start = start;
    job.total = job.head.size() + (size - start);
    job.printer = printer;
    std::vector<uint8_t> first(job.total < FIRST_BUFFER_SIZE ? static_cast<size_t>(job.total) : FIRST_BUFFER_SIZE);
    // Cut to the bytes really obtained, in case the file has become shorter.
    first.resize(StreamBytes(first.data(), 0, first.size()));
    // Must be set before the renderer starts, or HostRead would deliver the first bytes twice. A
    // stream of 200000 bytes gives 65536 here, and HostRead goes on from there.
    job.served = first.size();
    xl_PCL6C_PostToRenderModule(HostRead, HostWrite, printer, nullptr, first.data(),
                                static_cast<DWORD>(first.size()));
    close(job.fd);
    // Drops the head and the closed descriptor's number, so nothing of this job remains for the
    // next.
    job = CallbackJob{};
    return 1;
}

int host_QueueJobInfo(const std::vector<uint8_t> &records, const char *printerName, uint32_t jobId,
                      std::string *error)
{
    static JobManageBlock header; /* the renderer keeps its address for the job */
    if (&SetJobManageHandle == nullptr || &InitJobManage == nullptr || &EnterAJobInfo == nullptr) {
        *error = "the renderer library has no job-information queue";
        return 0;
    }
    if (records.empty() || records.size() % PJI_SIZE != 0) {
        *error = "a queue file holds whole job-information records of " + std::to_string(PJI_SIZE) +
                 " bytes";
        return 0;
    }
    // The order matters: the header is handed over, the queue is initialised, and only then are
    // records entered.
    if (!SetJobManageHandle(&header)) {
        *error = "the renderer refused the queue header";
        return 0;
    }
    InitJobManage();
    for (size_t at = 0; at < records.size(); at += PJI_SIZE) {
        PrintJobInfo record;
        // Copied out because the record is changed below and the file's bytes need not be aligned
        // for the struct.
        memcpy(&record, records.data() + at, PJI_SIZE);
        // Clearing first removes the rest of a longer old name, and copying one byte less than the
        // field keeps the final null.
        memset(record.printerName, 0, sizeof record.printerName);
        strncpy(record.printerName, printerName, sizeof record.printerName - 1);
        // Whatever job the file's record named, it now belongs to this run's.
        record.jobId = jobId;
        // A refusal ends the loop; records already entered are not taken back here. The number in
        // the message counts from 1.
        if (!EnterAJobInfo(&record)) {
            *error = "the renderer refused queue record " + std::to_string(at / PJI_SIZE + 1);
            return 0;
        }
    }
    return 1;
}

// An empty text means that no error was recorded; the caller takes any other text as a failed job.
std::string host_JobErrorText(void)
{
    XlJobError e;
    memset(&e, 0, sizeof e);
    if (!xl_GetJobError(&e))
        return "";
    std::string text = std::string("the job ended with ") + (e.name != nullptr ? e.name : "an error") +
                       " (code " + std::to_string(e.code) + "), subsystem " +
                       (e.kindName != nullptr ? e.kindName : std::to_string(e.kind)) +
                       ", at operator " + std::to_string(e.position);
    // Zero stands for no outer stream, and likewise for no detail below, so those parts are left
    // out.
    if (e.outerPosition != 0)
        text += " of a stream played at job operator " + std::to_string(e.outerPosition);
    if (e.detail != 0)
        text += ", detail " + std::to_string(e.detail);
    return text;
}
