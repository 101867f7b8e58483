/*
** pagering.cpp: the ring of page descriptors and the band output buffer.
**
** Twenty descriptors, each bound to its PageInfo, taken in turn by EndPage
** and the job-start descriptor; the 500,000-byte band output buffer into
** which page output pastes each band before the formatter takes it. Both are
** set up at job start by the input layer's set-up and the buffer is freed at
** job end.
*/
#include <cstdlib>

#include "job.h"

uint8_t *bandOutputBuffer = nullptr;
PageDesc pageDescs[PAGE_DESC_COUNT];

namespace {

PageInfo pageInfos[PAGE_DESC_COUNT];
int ringIndex = 0;

}  // namespace

int job_InitPageDescs(void) {
    ringIndex = 0;
    for (int i = 0; i < PAGE_DESC_COUNT; i++) {
        pageDescs[i] = PageDesc{};
        pageInfos[i] = PageInfo{};
        pageDescs[i].info = &pageInfos[i];
    }
    if (!bandOutputBuffer) bandOutputBuffer = static_cast<uint8_t *>(std::calloc(1, BAND_BUFFER_SIZE));
    return bandOutputBuffer != nullptr;
}

PageDesc *job_NextPageDesc(void) {
    PageDesc *d = &pageDescs[ringIndex];
    ringIndex = (ringIndex + 1) % PAGE_DESC_COUNT;
    return d;
}

void job_FreeBandBuffer(void) {
    std::free(bandOutputBuffer);
    bandOutputBuffer = nullptr;
}
