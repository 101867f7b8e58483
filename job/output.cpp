/*
** output.cpp: page descriptors, page records and page output.
*/
#include <cstdlib>

#include "job.h"

// Hands out page descriptors in turn from a fixed ring and owns the band buffer; job_InitPageDescs
// must run first, since it binds the info pointers and allocates the buffer.
int32_t pageGeneration = 1, pagesPrinted = 0, pagesOutstanding = 0;
uint8_t *bandOutputBuffer = nullptr;
PageDesc pageDescs[PAGE_DESC_COUNT];

namespace {

PageInfo pageInfos[PAGE_DESC_COUNT];
int ringIndex = 0;
int jobStartDescDone = 0;

}  // namespace

int job_InitPageDescs(void) {
    ringIndex = 0;
    for (int i = 0; i < PAGE_DESC_COUNT; i++) {
        pageDescs[i] = PageDesc{};
        pageDescs[i].info = &pageInfos[i];
    }
    // A buffer kept from an earlier call is reused without being zeroed again.
    if (!bandOutputBuffer) bandOutputBuffer = static_cast<uint8_t *>(std::calloc(1, BAND_BUFFER_SIZE));
    return bandOutputBuffer != nullptr;
}

PageDesc *job_NextPageDesc(void) {
    PageDesc *d = &pageDescs[ringIndex];
    // Slot 0 follows the last, so the same descriptor comes back after PAGE_DESC_COUNT calls.
    ringIndex = (ringIndex + 1) % PAGE_DESC_COUNT;
    return d;
}

void job_ResetJobStartDesc(void) { jobStartDescDone = 0; }

void job_FreeBandBuffer(void) {
    std::free(bandOutputBuffer);
    // Null lets the next job_InitPageDescs allocate anew.
    bandOutputBuffer = nullptr;
}

void job_DiscardPage(void) {}
