/*
** fmt_record.cpp: the recording of the entry-point calls (recording build
** only).
**
** Calls are kept in order with their arguments; a strip keeps its FNV-1a hash
** and ink count always and a copy of its bytes while the copy budget lasts; a
** ZStartDoc keeps a copy of its job block. The test reads them through the
** Rec_ exports while its own handle keeps the library loaded.
*/
#include "fmt_record.h"

#ifdef XL_FORMATTER_RECORDING

#include <cstring>
#include <mutex>
#include <vector>

#include "fmt_state.h"

namespace {

struct RecEntry {
    RecCall call;
    std::vector<uint8_t> bytes; /* strip copy or job block */
};

struct Recorder {
    std::mutex lock;
    std::vector<RecEntry> entries;
    uint64_t stripBudget = 64u << 20;
    uint64_t stripKept = 0;
    int forced[REC_ZQUERYPRINTSTATUS + 1];
    Recorder()
    {
        for (int &f : forced)
            f = -1;
    }
};

/* Freed when the library unloads: after the last handle on it closes. */
Recorder &TheRecorder()
{
    static Recorder r;
    return r;
}

uint64_t Fnv1a(const uint8_t *p, size_t n)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; i++) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

uint64_t InkBits(const uint8_t *p, size_t n)
{
    uint64_t count = 0;
    for (size_t i = 0; i < n; i++)
        count += static_cast<uint64_t>(__builtin_popcount(p[i]));
    return count;
}

int ForcibleFunction(const char *name)
{
    if (name == nullptr)
        return 0;
    if (strcmp(name, "ZStartJob") == 0)
        return REC_ZSTARTJOB;
    if (strcmp(name, "ZStartDoc") == 0)
        return REC_ZSTARTDOC;
    if (strcmp(name, "ZStartPage") == 0)
        return REC_ZSTARTPAGE;
    if (strcmp(name, "ZEndDoc") == 0)
        return REC_ZENDDOC;
    return 0;
}

} // namespace

void rec_Note(RecCall *call, const uint8_t *strip, size_t stripBytes, const uint8_t *jobBlock)
{
    Recorder &r = TheRecorder();
    std::lock_guard<std::mutex> guard(r.lock);
    try {
        RecEntry entry;
        if (strip != nullptr) {
            call->stripBytes = static_cast<uint32_t>(stripBytes);
            call->stripHash = Fnv1a(strip, stripBytes);
            call->inkBits = InkBits(strip, stripBytes);
            if (r.stripKept + stripBytes <= r.stripBudget) {
                entry.bytes.assign(strip, strip + stripBytes);
                r.stripKept += stripBytes;
                call->stripKept = 1;
            }
        }
        if (jobBlock != nullptr)
            entry.bytes.assign(jobBlock, jobBlock + FMT_JOB_BLOCK_SIZE);
        entry.call = *call;
        r.entries.push_back(std::move(entry));
    } catch (...) {
        /* out of memory: the call goes unrecorded, the formatter goes on */
    }
}

int rec_Forced(int function, uint16_t *value)
{
    Recorder &r = TheRecorder();
    std::lock_guard<std::mutex> guard(r.lock);
    if (function <= 0 || function > REC_ZQUERYPRINTSTATUS || r.forced[function] < 0)
        return 0;
    *value = static_cast<uint16_t>(r.forced[function]);
    return 1;
}

FMT_EXPORT void Rec_Reset(void)
{
    Recorder &r = TheRecorder();
    std::lock_guard<std::mutex> guard(r.lock);
    r.entries.clear();
    r.entries.shrink_to_fit();
    r.stripKept = 0;
    for (int &f : r.forced)
        f = -1;
}

FMT_EXPORT int Rec_CallCount(void)
{
    Recorder &r = TheRecorder();
    std::lock_guard<std::mutex> guard(r.lock);
    return static_cast<int>(r.entries.size());
}

FMT_EXPORT int Rec_GetCall(int index, RecCall *call)
{
    Recorder &r = TheRecorder();
    std::lock_guard<std::mutex> guard(r.lock);
    if (call == nullptr || index < 0 || static_cast<size_t>(index) >= r.entries.size())
        return 0;
    *call = r.entries[static_cast<size_t>(index)].call;
    return 1;
}

static uint32_t CopyBytes(int index, int function, uint8_t *buffer, uint32_t size)
{
    Recorder &r = TheRecorder();
    std::lock_guard<std::mutex> guard(r.lock);
    if (index < 0 || static_cast<size_t>(index) >= r.entries.size())
        return 0;
    const RecEntry &e = r.entries[static_cast<size_t>(index)];
    if (e.call.function != function)
        return 0;
    size_t n = e.bytes.size() < size ? e.bytes.size() : size;
    if (buffer != nullptr && n > 0)
        memcpy(buffer, e.bytes.data(), n);
    return buffer != nullptr ? static_cast<uint32_t>(n) : static_cast<uint32_t>(e.bytes.size());
}

FMT_EXPORT uint32_t Rec_GetStrip(int index, uint8_t *buffer, uint32_t size)
{
    return CopyBytes(index, REC_ZOUTPUTSTRIP, buffer, size);
}

FMT_EXPORT uint32_t Rec_GetJobBlock(int index, uint8_t *buffer, uint32_t size)
{
    return CopyBytes(index, REC_ZSTARTDOC, buffer, size);
}

FMT_EXPORT int Rec_SetResult(const char *name, int value)
{
    int function = ForcibleFunction(name);
    if (function == 0)
        return 0;
    Recorder &r = TheRecorder();
    std::lock_guard<std::mutex> guard(r.lock);
    r.forced[function] = value < 0 ? -1 : (value & 0xFFFF);
    return 1;
}

FMT_EXPORT void Rec_SetStripBudget(uint64_t bytes)
{
    Recorder &r = TheRecorder();
    std::lock_guard<std::mutex> guard(r.lock);
    r.stripBudget = bytes;
}

#endif
