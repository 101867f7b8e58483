/*
** lowdisk.cpp: what happens when printer output fails.
**
** When a write to the printer (or a formatter call) fails and the system
** drive is short of space, the user is told with a message box; on OK the
** print job is deleted and the job marked aborted, after which nothing more
** is written and the formatter is no longer called.
**
** Deleting a job uses the printer handle the host handed over, or else opens
** the printer named in the job record with job-level rights only; the name is
** bounded and terminated before use.
*/
#include <cstdio>
#include <cstring>

#include "job.h"
#include "jobint.h"

int32_t jobAborted = 0;
HANDLE printerHandle = nullptr;

namespace {

constexpr int MESSAGE_MAX = 256;
constexpr int CAPTION_MAX = 50;

struct MessageTexts {
    WCHAR message[MESSAGE_MAX + 1];
    WCHAR caption[CAPTION_MAX + 1];
};
MessageTexts texts;

void CopyAscii(WCHAR *dest, const char *src, int max) {
    int i = 0;
    for (; src[i] && i < max; i++) dest[i] = static_cast<unsigned char>(src[i]);
    dest[i] = 0;
}

/* The root of the system drive. A Windows folder is cut after its first
** backslash ("c:\"); a POSIX folder stands for its own file system. */
void SystemDriveRoot(char *root, size_t size) {
    char folder[MAX_PATH + 1] = {0};
    const unsigned n = GetWindowsDirectoryA(folder, sizeof folder - 1);
    if (n == 0 || n >= sizeof folder - 1) {
        std::snprintf(root, size, "%s", "c:\\");
        return;
    }
    if (const char *slash = std::strchr(folder, '\\')) folder[slash - folder + 1] = 0;
    std::snprintf(root, size, "%s", folder);
}

void DeletePrintJob(void) {
    const DWORD jobId = printJobInfo.jobId;
    if (printerHandle) {
        SetJobA(printerHandle, jobId, 0, nullptr, JOB_CONTROL_DELETE);
        return;
    }
    char name[PJI_PRINTER_NAME_SIZE + 1];
    std::memcpy(name, printJobInfo.printerName, PJI_PRINTER_NAME_SIZE);
    name[PJI_PRINTER_NAME_SIZE] = 0;
    HANDLE printer = job_OpenPrinter(name);
    if (!printer) return;
    SetJobA(printer, jobId, 0, nullptr, JOB_CONTROL_DELETE);
    ClosePrinter(printer);
}

}  // namespace

void job_LoadMessageTexts(void) {
    if (LoadStringW(xlModule, 2, texts.message, MESSAGE_MAX) <= 0)
        CopyAscii(texts.message,
                  "you have not sufficient disk space on system drive.\r\nClick OK  to stop printing.\r\n",
                  MESSAGE_MAX);
    if (LoadStringW(xlModule, 1, texts.caption, CAPTION_MAX) <= 0)
        CopyAscii(texts.caption, "Warning", CAPTION_MAX);
}

int job_HasFreeDiskSpace(const char *driveRoot) {
    ULARGE_INTEGER freeToCaller{}, total{}, totalFree{};
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    auto ex = kernel ? reinterpret_cast<PFN_GetDiskFreeSpaceExA>(
                           GetProcAddress(kernel, "GetDiskFreeSpaceExA"))
                     : nullptr;
    ULONGLONG freeBytes;
    if (ex) {
        if (!ex(driveRoot, &freeToCaller, &total, &totalFree)) return 1;
        freeBytes = totalFree.QuadPart;
    } else {
        DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;
        if (!GetDiskFreeSpaceA(driveRoot, &sectors, &bytes, &freeClusters, &clusters)) return 1;
        freeBytes = static_cast<ULONGLONG>(sectors) * bytes * freeClusters;
    }
    return freeBytes < LOW_DISK_BYTES ? 0 : 1;
}

HANDLE job_OpenPrinter(const char *printerName) {
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    HANDLE printer = nullptr;
    if (!OpenPrinterA(printerName, &printer, &defaults)) return nullptr;
    return printer;
}

/* Called under outputLock by the writer, and by the session operators. */
int job_HandleOutputFailure(void) {
    if (jobAborted) return 0;
    char root[MAX_PATH + 1];
    SystemDriveRoot(root, sizeof root);
    if (job_HasFreeDiskSpace(root)) return 1;
    if (MessageBoxW(nullptr, texts.message, texts.caption, MB_ICONWARNING) != IDOK) return 1;
    EnterCriticalSection(&outputLock);
    DeletePrintJob();
    jobAborted = 1;
    LeaveCriticalSection(&outputLock);
    return 0;
}
