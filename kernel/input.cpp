/*
** input.cpp: the job's input readers, the input buffer and the look-ahead.
**
** Everything the interpreter reads, embedded data included, goes through the
** five reader slots. The job readers take bytes from a 1 MiB buffer, refilled
** from the spool file or the host's read function, with a short look-ahead in
** front for peeks. Past the end of the data every read delivers 0x42, the
** EndSession opcode, so a cut-off job ends as if its session had been closed.
** Once the source has run dry it is not asked again; a host read that
** claims more bytes than it was asked for has failed, and ends the data.
*/
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "job.h"
#include "kernel.h"
#include "kernint.h"

ReadByteFn pReadByte = xl_ReadByte;
ReadBytesFn pReadBytes = xl_ReadBytes;
PeekByteFn pPeekByte = xl_PeekByte;
PeekBytesFn pPeekBytes = xl_PeekBytes;
SkipBytesFn pSkipBytes = xl_SkipBytes;

uint8_t inputFailed = 0;
int32_t callbackMode = 0;
XlHostReadFn hostReadCallback = nullptr;
DeviceSettings *deviceSettings = nullptr;

namespace {

struct JobInput {
    uint8_t buffer[INPUT_BUFFER_SIZE];
    int32_t position;
    int32_t length;
    int32_t refillPending;
    int32_t exhausted;                 /* the source delivered nothing: stop asking */
    uint8_t lookahead[LOOKAHEAD_SIZE];
    uint32_t lookRead, lookWrite, lookCount;
    uint32_t lookFill;                 /* end-of-data bytes at the look-ahead's end */
    std::FILE *spoolFile;
    const uint8_t *preloadRest;        /* the host's first buffer beyond 1 MiB */
    uint32_t preloadRestLength;
};

JobInput *input = nullptr;

JobInput &In() {
    if (!input) {
        input = static_cast<JobInput *>(std::calloc(1, sizeof(JobInput)));
        if (!input) std::abort();  /* the module cannot run without its buffer */
        input->refillPending = 1;
    }
    return *input;
}

void Refill(JobInput &in) {
    in.length = 0;
    if (in.preloadRestLength) {
        const uint32_t n = in.preloadRestLength < INPUT_BUFFER_SIZE ? in.preloadRestLength : INPUT_BUFFER_SIZE;
        std::memcpy(in.buffer, in.preloadRest, n);
        in.preloadRest += n;
        in.preloadRestLength -= n;
        in.length = static_cast<int32_t>(n);
    } else if (!in.exhausted) {
        if (callbackMode) {
            DWORD delivered = 0;
            if (hostReadCallback) hostReadCallback(in.buffer, INPUT_BUFFER_SIZE, &delivered);
            /* A count beyond the request can't be true, whatever the read
            ** answered: the read failed, and the data end here. */
            in.length = delivered > INPUT_BUFFER_SIZE ? 0 : static_cast<int32_t>(delivered);
        } else if (in.spoolFile) {
            in.length = static_cast<int32_t>(std::fread(in.buffer, 1, INPUT_BUFFER_SIZE, in.spoolFile));
        }
        if (in.length == 0) in.exhausted = 1;
    }
    in.refillPending = 0;
    in.position = 0;
}

/* One byte from the source; 0x42 once the data have run out. */
uint8_t SourceByte() {
    JobInput &in = In();
    if (in.position >= in.length) in.refillPending = 1;
    if (in.refillPending) Refill(in);
    if (in.length == 0) return INPUT_END_BYTE;
    return in.buffer[in.position++];
}

/* A source byte for the look-ahead, which counts the end-of-data bytes it
** holds (they are always its last ones). */
uint8_t LookaheadByte(JobInput &in) {
    const uint8_t b = SourceByte();
    if (in.length == 0) in.lookFill++;
    return b;
}

void DropLookahead(JobInput &in, uint32_t n) {
    in.lookRead += n;
    in.lookCount -= n;
    if (in.lookFill > in.lookCount) in.lookFill = in.lookCount;
    if (in.lookCount == 0) in.lookRead = in.lookWrite = 0;
}

}  // namespace

/* ------------------------------------------------------------------------
** Set-up.
*/
void xl_InitInput(void) {
    JobInput &in = In();
    in.lookRead = in.lookWrite = in.lookCount = in.lookFill = 0;
    in.exhausted = 0;
    job_InitPageDescs();
    if (!deviceSettings) deviceSettings = static_cast<DeviceSettings *>(std::calloc(1, sizeof(DeviceSettings)));
    if (deviceSettings) deviceSettings->resolutionCode = 1;
}

int xl_ResolutionCode(void) { return deviceSettings ? deviceSettings->resolutionCode : 1; }

void xl_FreeDeviceSettings(void) {
    std::free(deviceSettings);
    deviceSettings = nullptr;
}

void xl_InstallJobInput(void) {
    pReadByte = xl_ReadByte;
    pReadBytes = xl_ReadBytes;
    pPeekByte = xl_PeekByte;
    pPeekBytes = xl_PeekBytes;
    pSkipBytes = xl_SkipBytes;
}

void xl_SetInputFile(std::FILE *file) { In().spoolFile = file; }

/* Job start: the buffer is cleared too, so no read of this job (a host
** that claims bytes it never wrote included) sees the job before. */
void xl_ResetInputBuffer(void) {
    JobInput &in = In();
    std::memset(in.buffer, 0, sizeof in.buffer);
    in.position = 0;
    in.length = 0;
    in.refillPending = 1;
    in.exhausted = 0;
    in.preloadRest = nullptr;
    in.preloadRestLength = 0;
    in.lookRead = in.lookWrite = in.lookCount = in.lookFill = 0;
}

/* The callback road's first buffer. One longer than the input buffer is
** served in buffer-sized pieces before the host is asked for more; the
** caller's buffer outlives the job. */
int xl_PreloadInput(const void *data, uint32_t length) {
    JobInput &in = In();
    if (length && !data) return 0;
    const uint32_t first = length < INPUT_BUFFER_SIZE ? length : INPUT_BUFFER_SIZE;
    if (first) std::memcpy(in.buffer, data, first);
    in.preloadRest = static_cast<const uint8_t *>(data) + first;
    in.preloadRestLength = length - first;
    in.length = static_cast<int32_t>(first);
    in.position = 0;
    in.refillPending = 0;
    in.exhausted = 0;
    in.lookRead = in.lookWrite = in.lookCount = in.lookFill = 0;
    inputFailed = 0;
    return 1;
}

int xl_JobDataLeft(void) {
    JobInput &in = In();
    if (in.lookCount) return in.lookCount > in.lookFill;
    if (in.position < in.length && !in.refillPending) return 1;
    if (in.preloadRestLength) return 1;
    if (in.exhausted) return 0;
    Refill(in);
    return in.length > 0;
}

/* ------------------------------------------------------------------------
** The five job readers.
*/
uint8_t xl_ReadByte(void) {
    JobInput &in = In();
    inputFailed = 0;
    if (in.lookCount) {
        const uint8_t b = in.lookahead[in.lookRead];
        DropLookahead(in, 1);
        return b;
    }
    return SourceByte();
}

void xl_ReadBytes(uint8_t *dest, uint32_t count) {
    JobInput &in = In();
    uint32_t i = 0;
    while (i < count && in.lookCount) {
        dest[i++] = in.lookahead[in.lookRead];
        DropLookahead(in, 1);
    }
    /* The rest straight from the buffer, a run at a time. */
    while (i < count) {
        if (in.position >= in.length || in.refillPending) {
            dest[i++] = SourceByte();
            if (in.exhausted && in.length == 0) {  /* the rest is all 0x42 */
                std::memset(dest + i, INPUT_END_BYTE, count - i);
                break;
            }
            continue;
        }
        uint32_t run = static_cast<uint32_t>(in.length - in.position);
        if (run > count - i) run = count - i;
        std::memcpy(dest + i, in.buffer + in.position, run);
        in.position += static_cast<int32_t>(run);
        i += run;
    }
    inputFailed = 0;
}

uint8_t xl_PeekByte(void) {
    JobInput &in = In();
    inputFailed = 0;
    if (in.lookCount) return in.lookahead[in.lookRead];
    in.lookFill = 0;
    const uint8_t b = LookaheadByte(in);
    in.lookahead[0] = b;
    in.lookRead = 0;
    in.lookWrite = 1;
    in.lookCount = 1;
    return b;
}

/* Peeks are bounded by the look-ahead: a request for more than it holds
** sees its first LOOKAHEAD_SIZE bytes (callers peek a few bytes only). */
uint32_t xl_PeekBytes(uint8_t *dest, uint32_t count) {
    JobInput &in = In();
    inputFailed = 0;
    if (count == 0) return 0;
    if (count > LOOKAHEAD_SIZE) count = LOOKAHEAD_SIZE;
    if (in.lookRead + count > LOOKAHEAD_SIZE) {  /* compact to make room */
        std::memmove(in.lookahead, in.lookahead + in.lookRead, in.lookCount);
        in.lookRead = 0;
        in.lookWrite = in.lookCount;
    }
    while (in.lookCount < count) {
        in.lookahead[in.lookWrite++] = LookaheadByte(in);
        in.lookCount++;
    }
    std::memcpy(dest, in.lookahead + in.lookRead, count);
    return count;
}

void xl_SkipBytes(uint32_t count) {
    JobInput &in = In();
    inputFailed = 0;
    while (count) {
        if (in.lookCount) {
            const uint32_t n = count < in.lookCount ? count : in.lookCount;
            DropLookahead(in, n);
            count -= n;
            continue;
        }
        if (in.position < in.length && !in.refillPending) {
            uint32_t run = static_cast<uint32_t>(in.length - in.position);
            if (run > count) run = count;
            in.position += static_cast<int32_t>(run);
            count -= run;
            continue;
        }
        SourceByte();
        count--;
        if (in.exhausted && in.length == 0) return;  /* the rest would all be 0x42 */
    }
}
