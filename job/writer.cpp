/*
** writer.cpp: the printer writer, collated copies and the raw output log.
**
** Everything the formatter makes, and the keep-alive command, reaches the
** printer through job_WritePrinter, under outputLock so that the keep-alive
** thread never interleaves with the interpreter. For collated copies the page
** data of the first copy also go to a private temporary file, which is
** replayed in 64 KB pieces for every further copy after the job (or at the
** split point, for a job printed in two parts); the job tail is held back
** until after the replay.
**
** A host or spooler that takes part of a buffer gets the rest in further
** writes; one that takes nothing or fails ends the printer output of the
** job, replay included.
**
** The collation file is unlinked as soon as it is open: only its handle is
** used, so no path of the job (a crash included) leaves it behind. A write
** that fails or comes out short is a failure: it runs the low-disk handling,
** and when the job goes on without the data the job ends with an error.
*/
#include <cstdio>
#include <cstring>
#include <vector>

#include "job.h"
#include "jobint.h"
#include "plathost.h"

CRITICAL_SECTION outputLock;
XlHostWriteFn hostWriteCallback = nullptr;

namespace {

constexpr uint32_t REPLAY_PIECE = 65536;
constexpr size_t TAIL_LIMIT = 16u << 20; /* a tail beyond this is sent as it comes */
constexpr uint8_t DETAIL_OUTPUT_LOST = 4;

struct Writer {
    HANDLE collationFile;      /* null: none (the one sentinel) */
    std::vector<uint8_t> tail;
    int32_t tailReleased;      /* the held tail has gone out: later tails go straight */
    uint64_t splitOffset;
    int32_t splitReplayed;     /* the split point has been passed */
    int32_t outputLost;        /* a write failed without the job being aborted */
    int32_t outputEnded;       /* a write failed: nothing more goes to the printer */
    HANDLE rawLog;             /* null: no log */
};
Writer writer;

/*
** A buffer to the printer: a write that takes part of it is followed by one
** for the rest, until all is taken. A write that fails, takes nothing or
** claims more than it was given ends the job's printer output (no later
** byte goes out, so the stream is never misframed) and runs the low-disk
** handling.
*/
int WriteToPrinter(const uint8_t *buffer, uint32_t length) {
    if (writer.outputEnded) return 0;
    while (length) {
        DWORD written = 0;
        BOOL ok;
        if (callbackMode)
            ok = hostWriteCallback ? hostWriteCallback(buffer, length, &written) : FALSE;
        else
            ok = WritePrinter(printerHandle, buffer, length, &written);
        if (!ok || written == 0 || written > length) {
            writer.outputEnded = 1;
            if (job_HandleOutputFailure()) writer.outputLost = 1;
            return 0;
        }
        buffer += written;
        length -= written;
    }
    return 1;
}

void CreateCollationFile() {
    char folder[MAX_PATH + 1];
    char name[MAX_PATH + 1] = {0};
    const DWORD n = GetTempPathA(sizeof folder, folder);
    HANDLE file = INVALID_HANDLE_VALUE;
    if (n > 0 && n < sizeof folder && GetTempFileNameA(folder, "Mord", 0, name))
        file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (name[0]) DeleteFileA(name);  /* the handle is all the replay needs */
    if (file == INVALID_HANDLE_VALUE) {
        if (job_HandleOutputFailure()) writer.outputLost = 1;  /* the copies can't be made */
        return;
    }
    writer.collationFile = file;
}

void AppendCollation(const uint8_t *buffer, uint32_t length) {
    if (!writer.collationFile) return;
    DWORD written = 0;
    LONG high = 0;
    const bool atEnd = SetFilePointer(writer.collationFile, 0, &high, FILE_END) != INVALID_SET_FILE_POINTER;
    if (!atEnd || !WriteFile(writer.collationFile, buffer, length, &written, nullptr) || written != length) {
        if (job_HandleOutputFailure()) writer.outputLost = 1;
    }
}

void CloseCollationFile() {
    if (writer.collationFile) CloseHandle(writer.collationFile);
    writer.collationFile = nullptr;
}

uint64_t CollationSize() {
    DWORD high = 0;
    const DWORD low = GetFileSize(writer.collationFile, &high);
    if (low == INVALID_FILE_SIZE && high == 0) return 0;
    return (static_cast<uint64_t>(high) << 32) | low;
}

/* Copies [from, to) of the collation file to the printer; stops when the
** job is aborted. */
void Replay(uint64_t from, uint64_t to) {
    static uint8_t piece[REPLAY_PIECE];
    LONG high = static_cast<LONG>(from >> 32);
    const DWORD low = SetFilePointer(writer.collationFile, static_cast<LONG>(from & 0xFFFFFFFFu), &high, FILE_BEGIN);
    if (low != static_cast<DWORD>(from & 0xFFFFFFFFu)) {
        writer.outputLost = 1;
        return;
    }
    uint64_t done = from;
    while (done < to && !jobAborted && !writer.outputEnded) {
        const uint32_t want = to - done < REPLAY_PIECE ? static_cast<uint32_t>(to - done) : REPLAY_PIECE;
        DWORD got = 0;
        if (!ReadFile(writer.collationFile, piece, want, &got, nullptr) || got == 0) {
            writer.outputLost = 1;  /* the copy is incomplete */
            break;
        }
        EnterCriticalSection(&outputLock);
        WriteToPrinter(piece, got);
        LeaveCriticalSection(&outputLock);
        done += got;
    }
}

}  // namespace

void job_InitWriter(void) {
    writer.collationFile = nullptr;
    writer.tail.clear();
    writer.tailReleased = 0;
    writer.splitOffset = 0;
    writer.splitReplayed = 0;
    writer.outputLost = 0;
    writer.outputEnded = 0;
}

int job_CollatedCopies(void) { return printJobInfo.dmCopies > 1 && printJobInfo.dmCollate == 1; }

int job_WritePrinter(const uint8_t *buffer, uint32_t length, int32_t kind) {
    EnterCriticalSection(&outputLock);
    int result = 1;
    if (jobAborted) {
        result = 0;
    } else if (length > 0 && !buffer) {
        result = 0;
    } else if (writer.outputEnded) {
        /* Dropped: the printer output has ended, and the job reports that
        ** loss once, at its end, instead of every formatter call failing. */
        result = 1;
    } else if (job_CollatedCopies() && !writer.tailReleased) {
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
    if (writer.splitReplayed || !job_CollatedCopies() || printJobInfo.splitMode <= 2) return 0;
    const int32_t splitPages = (static_cast<int32_t>(printJobInfo.pageCount) - 1) / printJobInfo.dmCopies;
    return splitPages == pagesDone;
}

/* The further copies: the whole collation file, or, once a job printed in
** two parts has passed its split point, the part written since. Nothing is
** replayed once the job is aborted. */
int job_ReplayCopies(void) {
    if (printJobInfo.dmCopies < 2 || jobAborted) return 0;
    const int split = job_IsCollateSplitPoint();
    const int32_t keepAlive = keepAliveState;
    job_SetKeepAliveState(-1);
    if (printJobInfo.dmCollate == 1 && writer.collationFile) {
        const uint64_t fileSize = CollationSize();
        const uint64_t from = writer.splitReplayed ? writer.splitOffset : 0;
        for (int32_t copy = 1; copy < printJobInfo.dmCopies && !jobAborted; copy++)
            Replay(from, fileSize);
        if (split) writer.splitOffset = fileSize;
    }
    job_SetKeepAliveState(keepAlive);
    if (!split) return 0;
    writer.splitReplayed = 1;
    return 1;
}

void job_FinishCopies(void) {
    CloseCollationFile();
    EnterCriticalSection(&outputLock);
    if (!writer.tail.empty() && !jobAborted)
        WriteToPrinter(writer.tail.data(), static_cast<uint32_t>(writer.tail.size()));
    writer.tail.clear();
    writer.tail.shrink_to_fit();
    writer.tailReleased = 1;
    LeaveCriticalSection(&outputLock);
}

void job_ReportLostOutput(void) {
    if (writer.outputLost && !jobAborted && errorInfo.code == 0) {
        static const char text[] = "printer output failed";
        xl_SetErrorInfo(ERR_INTERNAL_ERROR, SUBSYS_KERNEL, DETAIL_OUTPUT_LOST,
                        reinterpret_cast<const uint8_t *>(text), sizeof text - 1, nullptr, 0);
    }
    writer.outputLost = 0;
}

/* ------------------------------------------------------------------------
** The raw output log of the host-callback road: only when the host asks for
** it, in the folder it names; made anew for each job, exclusively and
** private, and never through a link: whatever stands under the name (a file
** or a link) is removed first, and a name that can't be removed or created
** leaves the job without a log.
*/
void job_OpenRawLog(void) {
    char path[MAX_PATH + 1];
    writer.rawLog = nullptr;
    if (!Plat_RawLogPath(path, sizeof path)) return;
    DeleteFileA(path);
    HANDLE log = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log != INVALID_HANDLE_VALUE) writer.rawLog = log;
}

void job_AppendRawLog(const uint8_t *buffer, uint32_t length) {
    if (!writer.rawLog) return;
    DWORD written = 0;
    LONG high = 0;
    SetFilePointer(writer.rawLog, 0, &high, FILE_END);
    WriteFile(writer.rawLog, buffer, length, &written, nullptr);
}

void job_CloseRawLog(void) {
    if (writer.rawLog) CloseHandle(writer.rawLog);
    writer.rawLog = nullptr;
}
