// fuzz_job.cpp: arbitrary bytes as a job's PCL XL data, through the
// host-callback export with the stand-in formatter. Every input must end in
// a clean job end: no crash, no hang, no leak, no sanitizer report.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/xlrender.h"
#include "platform/plathost.h"
#include "fuzz_setup.h"

namespace {

std::vector<uint8_t> job;
size_t served = 0;

BOOL ReadJob(void *buffer, DWORD size, DWORD *delivered) {
    const size_t n = std::min<size_t>(size, job.size() - served);
    std::memcpy(buffer, job.data() + served, n);
    served += n;
    *delivered = static_cast<DWORD>(n);
    return TRUE;
}

BOOL DiscardOutput(const void *, DWORD length, DWORD *written) {
    *written = length;
    return TRUE;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_SetUpHost();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The record head the callback road reads first: zero but one copy.
    PrintJobInfo record{};
    record.dmCopies = 1;
    job.assign(reinterpret_cast<const uint8_t *>(&record) + PJI_CALLBACK_HEAD_OFFSET,
               reinterpret_cast<const uint8_t *>(&record) + PJI_SIZE);
    job.insert(job.end(), data, data + size);
    // The first buffer is a piece of the job; the rest is read on demand.
    const size_t first = std::min<size_t>(job.size(), PJI_CALLBACK_HEAD_SIZE + size / 2);
    served = first;
    xl_PCL6C_PostToRenderModule(ReadJob, DiscardOutput, nullptr, nullptr, job.data(),
                                static_cast<DWORD>(first));
    return 0;
}
