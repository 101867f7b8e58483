// fuzz_host.cpp: a host that misbehaves as the fuzzer's bytes say, on the
// host-callback road. The input is a script and a job: its first byte gives
// the script's length, the script's bytes say, one per call and round and
// round, what the host's read and write functions do (short counts, one byte,
// nothing, failures, counts larger than asked or given), and the rest is the
// job's PCL XL data. Every input must end in a clean job end: no crash, no
// hang, no leak, no sanitizer report.
#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/xlrender.h"
#include "platform/plathost.h"
#include "fuzz_setup.h"

namespace {

struct Host {
    std::vector<uint8_t> job;
    size_t served = 0;
    const uint8_t *script = nullptr;
    size_t scriptLength = 0;
    size_t step = 0;

    uint8_t Next() {
        if (scriptLength == 0) return 0;
        return script[step++ % scriptLength];
    }
};
Host host;

BOOL ReadJob(void *buffer, DWORD size, DWORD *delivered) {
    const uint8_t c = host.Next();
    const size_t left = host.job.size() - host.served;
    size_t n = std::min<size_t>(size, left);
    BOOL result = TRUE;
    switch (c & 7) {
    case 0: break;                                               // as much as asked
    case 1: n = std::min<size_t>(n, 1); break;                   // one byte
    case 2: n = std::min<size_t>(n, (c >> 3) + 1u); break;       // a short piece
    case 3: result = FALSE; break;                               // bytes, but a failure
    case 4: *delivered = 0xFFFFFFFFu; return FALSE;              // an impossible count
    case 5: *delivered = size + 1 + (c >> 3); return TRUE;       // more than asked
    case 6: *delivered = 0; return FALSE;                        // nothing, a failure
    default: *delivered = 0; return TRUE;                        // nothing: the end
    }
    std::memcpy(buffer, host.job.data() + host.served, n);
    host.served += n;
    *delivered = static_cast<DWORD>(n);
    return result;
}

BOOL Write(const void *, DWORD length, DWORD *written) {
    const uint8_t c = host.Next();
    switch ((c >> 4) & 7) {
    case 1: *written = length ? 1 : 0; return TRUE;              // one byte
    case 2: *written = length / 2; return TRUE;                  // half
    case 3: *written = 0; return TRUE;                           // nothing
    case 4: *written = 0; return FALSE;                          // a failure
    case 5: *written = length + 1; return TRUE;                  // more than given
    case 6: *written = length; return FALSE;                     // all, but a failure
    default: *written = length; return TRUE;                     // all
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_SetUpHost();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const size_t scriptLength = std::min<size_t>(data[0] & 63, size - 1);
    host.script = data + 1;
    host.scriptLength = scriptLength;
    host.step = 0;
    const uint8_t *pcl = data + 1 + scriptLength;
    const size_t pclLength = size - 1 - scriptLength;

    // The record head: copies and collation from the script's first byte.
    PrintJobInfo record{};
    const uint8_t how = scriptLength ? host.script[0] : 0;
    record.dmCopies = 1 + (how >> 6);
    record.dmCollate = (how >> 5) & 1;
    host.job.assign(reinterpret_cast<const uint8_t *>(&record) + PJI_CALLBACK_HEAD_OFFSET,
                    reinterpret_cast<const uint8_t *>(&record) + PJI_SIZE);
    host.job.insert(host.job.end(), pcl, pcl + pclLength);
    // The first buffer is the head and a piece of the job; the host serves the rest.
    const size_t first = std::min<size_t>(host.job.size(), PJI_CALLBACK_HEAD_SIZE + pclLength / 3);
    host.served = first;
    xl_PCL6C_PostToRenderModule(ReadJob, Write, nullptr, nullptr, host.job.data(), static_cast<DWORD>(first));
    return 0;
}
