/*
** roads.cpp: the two job roads and the error query.
**
** The exports are referenced weakly, so a renderer library without them (a
** build of the platform before the kernel) still loads, and the program says
** what is missing instead of failing to start.
*/
#include "roads.h"

#include <cstring>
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

constexpr size_t FIRST_BUFFER_SIZE = 64 * 1024;

/* The callback road's job data and the printer its output goes to. The
** renderer calls the two functions from the thread that runs the job; the
** write function may also be called from its keep-alive thread, and
** WritePrinter takes each call whole. */
struct CallbackJob {
    const std::vector<uint8_t> *data = nullptr;
    size_t served = 0;
    HANDLE printer = nullptr;
};
CallbackJob callbackJob;

BOOL hostRead(void *buffer, DWORD size, DWORD *delivered)
{
    size_t left = callbackJob.data->size() - callbackJob.served;
    size_t n = left < size ? left : size;
    if (n > 0 && buffer != nullptr)
        memcpy(buffer, callbackJob.data->data() + callbackJob.served, n);
    else
        n = 0;
    callbackJob.served += n;
    if (delivered != nullptr)
        *delivered = static_cast<DWORD>(n);
    return TRUE; /* at the end: nothing delivered */
}

BOOL hostWrite(const void *buffer, DWORD length, DWORD *written)
{
    return WritePrinter(callbackJob.printer, buffer, length, written);
}

} // namespace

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

int host_RunSpoolRoad(HANDLE printer, const PrintJobInfo &record, std::vector<uint8_t> &&job, size_t start,
                      std::string *error)
{
    const uint8_t *data = job.data() + start;
    size_t size = job.size() - start;
    if (size > 0xFFFFFFFFu) {
        *error = "the job is too large (4 GiB at most)";
        return 0;
    }
    char folder[MAX_PATH], spool[MAX_PATH];
    DWORD n = GetTempPathA(sizeof folder, folder);
    if (n == 0 || n >= sizeof folder || GetTempFileNameA(folder, "XLSPOOL", 0, spool) == 0) {
        *error = "can't make a spool file in the temporary folder";
        return 0;
    }
    HANDLE file = CreateFileA(spool, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    DWORD written = 0;
    bool ok = file != INVALID_HANDLE_VALUE &&
              WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (!ok) {
        DeleteFileA(spool);
        *error = std::string("can't write the spool file ") + spool;
        return 0;
    }
    std::vector<uint8_t>().swap(job); /* the spool file holds it now */
    PCLXL_PostToRenderModule(printer, spool, &record);
    DeleteFileA(spool);
    return 1;
}

int host_RunCallbackRoad(HANDLE printer, const PrintJobInfo &record, std::vector<uint8_t> &&job, size_t start,
                         std::string *error)
{
    const uint8_t *data = job.data() + start;
    size_t size = job.size() - start;
    std::vector<uint8_t> stream = host_CallbackHead(record);
    if (size > 0xFFFFFFFFu - stream.size()) {
        *error = "the job is too large (4 GiB at most)";
        return 0;
    }
    stream.insert(stream.end(), data, data + size);
    std::vector<uint8_t>().swap(job); /* the stream holds it now */
    size_t first = stream.size() < FIRST_BUFFER_SIZE ? stream.size() : FIRST_BUFFER_SIZE;
    callbackJob.data = &stream;
    callbackJob.served = first;
    callbackJob.printer = printer;
    xl_PCL6C_PostToRenderModule(hostRead, hostWrite, printer, nullptr, stream.data(),
                                static_cast<DWORD>(first));
    callbackJob = CallbackJob{};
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
    if (!SetJobManageHandle(&header)) {
        *error = "the renderer refused the queue header";
        return 0;
    }
    InitJobManage();
    for (size_t at = 0; at < records.size(); at += PJI_SIZE) {
        PrintJobInfo record;
        memcpy(&record, records.data() + at, PJI_SIZE);
        memset(record.printerName, 0, sizeof record.printerName);
        strncpy(record.printerName, printerName, sizeof record.printerName - 1);
        record.jobId = jobId;
        if (!EnterAJobInfo(&record)) {
            *error = "the renderer refused queue record " + std::to_string(at / PJI_SIZE + 1);
            return 0;
        }
    }
    return 1;
}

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
    if (e.outerPosition != 0)
        text += " of a stream played at job operator " + std::to_string(e.outerPosition);
    if (e.detail != 0)
        text += ", detail " + std::to_string(e.detail);
    return text;
}
