/*
** writer.cpp: the printer writer, collated copies and the raw output log.
**
** Everything the formatter makes, and the keep-alive command, reaches the
** printer through job_WritePrinter, under outputLock so that the keep-alive
** thread never interleaves with the interpreter. For collated copies the page
** data of the first copy also go to a private temporary file, which is
** replayed for every further copy after the job (or at the split point, for
** a job printed in two parts); the job tail is held back until after the
** replay.
*/
#include <cstdio>
#include <cstring>
#include <vector>

#include "job.h"
#include "platform/plathost.h"

CRITICAL_SECTION outputLock;
XlHostWriteFn hostWriteCallback = nullptr;

namespace {

constexpr uint32_t REPLAY_PIECE = 65536;
constexpr size_t TAIL_LIMIT = 16u << 20; /* a tail beyond this is sent as it comes */

struct Writer {
    HANDLE collationFile;      /* null: none */
    char collationName[MAX_PATH + 1];
    std::vector<uint8_t> tail;
    uint32_t splitOffset;
    int32_t splitReplayed;     /* the split point has been passed */
    int32_t outputLost;        /* a write failed without the job being aborted */
    HANDLE rawLog;             /* null: no log */
};
Writer writer;

bool CollatedCopies() { return printJobInfo.dmCopies > 1 && printJobInfo.dmCollate == 1; }

/* One write to the printer; a failure runs the low-disk handling. */
int WriteToPrinter(const uint8_t *buffer, uint32_t length) {
    DWORD written = 0;
    BOOL ok;
    if (callbackMode)
        ok = hostWriteCallback ? hostWriteCallback(buffer, length, &written) : FALSE;
    else
        ok = WritePrinter(printerHandle, buffer, length, &written);
    if (ok && written == length) return 1;
    if (!job_HandleOutputFailure()) return 0;
    writer.outputLost = 1;
    return 0;
}

void CreateCollationFile() {
    char folder[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof folder, folder);
    HANDLE file = INVALID_HANDLE_VALUE;
    if (n > 0 && n < sizeof folder && GetTempFileNameA(folder, "Mord", 0, writer.collationName))
        file = CreateFileA(writer.collationName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (writer.collationName[0]) DeleteFileA(writer.collationName);
        writer.collationName[0] = 0;
        job_HandleOutputFailure();
        return;
    }
    writer.collationFile = file;
}

void AppendCollation(const uint8_t *buffer, uint32_t length) {
    if (!writer.collationFile) return;
    DWORD written = 0;
    if (!WriteFile(writer.collationFile, buffer, length, &written, nullptr) || written != length) {
        if (job_HandleOutputFailure()) writer.outputLost = 1;
    }
}

void CloseCollationFile() {
    if (writer.collationFile) CloseHandle(writer.collationFile);
    writer.collationFile = nullptr;
    if (writer.collationName[0]) DeleteFileA(writer.collationName);
    writer.collationName[0] = 0;
}

/* Copies [from, from + length) of the collation file to the printer. */
void Replay(uint32_t from, uint32_t length) {
    static uint8_t piece[REPLAY_PIECE];
    if (SetFilePointer(writer.collationFile, static_cast<LONG>(from), nullptr, FILE_BEGIN) ==
        INVALID_SET_FILE_POINTER)
        return;
    uint32_t done = 0;
    while (done < length && !jobAborted) {
        const uint32_t want = length - done < REPLAY_PIECE ? length - done : REPLAY_PIECE;
        DWORD got = 0;
        if (!ReadFile(writer.collationFile, piece, want, &got, nullptr) || got == 0) break;
        EnterCriticalSection(&outputLock);
        WriteToPrinter(piece, got);
        LeaveCriticalSection(&outputLock);
        done += got;
    }
}

}  // namespace

void job_InitWriter(void) {
    writer.collationFile = nullptr;
    writer.collationName[0] = 0;
    writer.tail.clear();
    writer.splitOffset = 0;
    writer.splitReplayed = 0;
    writer.outputLost = 0;
}

int job_WritePrinter(const uint8_t *buffer, uint32_t length, int32_t kind) {
    EnterCriticalSection(&outputLock);
    int result = 1;
    if (jobAborted) {
        result = 0;
    } else if (length > 0 && !buffer) {
        result = 0;
    } else if (CollatedCopies()) {
        if (kind == WRITE_JOB_HEADER) {
            if (length) result = WriteToPrinter(buffer, length);
            if (!writer.collationFile && !jobAborted) CreateCollationFile();
        } else if (kind == WRITE_JOB_TAIL) {
            if (writer.tail.size() + length <= TAIL_LIMIT)
                writer.tail.insert(writer.tail.end(), buffer, buffer + length);
            else
                result = length ? WriteToPrinter(buffer, length) : 1;
        } else if (length) {
            if (callbackMode) job_AppendRawLog(buffer, length);
            result = WriteToPrinter(buffer, length);
            if (!jobAborted) AppendCollation(buffer, length);
        }
    } else if (length) {
        if (callbackMode && kind != WRITE_JOB_HEADER && kind != WRITE_JOB_TAIL)
            job_AppendRawLog(buffer, length);
        result = WriteToPrinter(buffer, length);
    }
    if (jobAborted) result = 0;
    LeaveCriticalSection(&outputLock);
    return result;
}

/* ------------------------------------------------------------------------
** Copies after the byte loop.
*/
int job_IsCollateSplitPoint(void) {
    if (writer.splitReplayed) return 0;
    if (printJobInfo.dmCollate == 0 || printJobInfo.dmCopies <= 1 || printJobInfo.splitMode <= 2)
        return 0;
    const int32_t splitPages = (static_cast<int32_t>(printJobInfo.pageCount) - 1) / printJobInfo.dmCopies;
    return splitPages == pagesDone;
}

/* The further copies: the whole collation file, or, once a job printed in
** two parts has passed its split point, the part written since. */
int job_ReplayCopies(void) {
    if (printJobInfo.dmCopies < 2 || jobAborted) return 0;
    const int split = job_IsCollateSplitPoint();
    job_SetKeepAliveState(-1);
    if (printJobInfo.dmCollate == 1 && writer.collationFile) {
        const DWORD size = GetFileSize(writer.collationFile, nullptr);
        const uint32_t fileSize = size == INVALID_FILE_SIZE ? 0 : size;
        const uint32_t from = writer.splitReplayed ? writer.splitOffset : 0;
        for (int32_t copy = 1; copy < printJobInfo.dmCopies && !jobAborted; copy++)
            Replay(from, fileSize - from);
        if (split) writer.splitOffset = fileSize;
    }
    job_SetKeepAliveState(0);
    if (!split) return 0;
    writer.splitReplayed = 1;
    return 1;
}

void job_FinishCopies(void) {
    CloseCollationFile();
    EnterCriticalSection(&outputLock);
    if (!writer.tail.empty() && !jobAborted) WriteToPrinter(writer.tail.data(), static_cast<uint32_t>(writer.tail.size()));
    writer.tail.clear();
    writer.tail.shrink_to_fit();
    LeaveCriticalSection(&outputLock);
    if (writer.outputLost && errorInfo.code == 0) {
        static const char text[] = "printer output failed";
        xl_SetErrorInfo(ERR_INTERNAL_ERROR, SUBSYS_KERNEL, 4, reinterpret_cast<const uint8_t *>(text),
                        sizeof text - 1, nullptr, 0);
    }
}

/* ------------------------------------------------------------------------
** The raw output log of the host-callback road: only when the host asks for
** it, in the platform's place for it, private and never through a link.
*/
void job_OpenRawLog(void) {
    char path[MAX_PATH + 1];
    writer.rawLog = nullptr;
    if (!Plat_RawLogPath(path, sizeof path)) return;
    DeleteFileA(path);  /* anew each job, and never someone else's file */
    HANDLE log = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log != INVALID_HANDLE_VALUE) writer.rawLog = log;
}

void job_AppendRawLog(const uint8_t *buffer, uint32_t length) {
    if (!writer.rawLog) return;
    DWORD written = 0;
    SetFilePointer(writer.rawLog, 0, nullptr, FILE_END);
    WriteFile(writer.rawLog, buffer, length, &written, nullptr);
}

void job_CloseRawLog(void) {
    if (writer.rawLog) CloseHandle(writer.rawLog);
    writer.rawLog = nullptr;
}
