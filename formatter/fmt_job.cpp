/*
** fmt_job.cpp: the job and the document: header and tail records, and
** freeing what a job holds.
*/
#include <cstdio>
#include <cstring>

#include "fmt_state.h"

FmtState fmtState = {0, 0, nullptr, nullptr, 0, FmtPage{}, 0, FMT_ERR_NONE, -1};

uint16_t fmt_StartJob(void)
{
    fmtState.jobStarted = 1;
    return 1;
}

uint16_t fmt_StartDoc(FormatterOutputFn output, const uint8_t *jobBlock)
{
    if (output == nullptr) {
        fmtState.lastError = FMT_ERR_NO_DOCUMENT;
        return 0;
    }
    fmt_DropPage();
    fmtState.output = output;
    fmtState.jobBlock = jobBlock;
    fmtState.pagesInDoc = 0;
    char text[96];
    int n = snprintf(text, sizeof text, "pbtz4cgn stand-in formatter\njob block %u bytes%s\n",
                     FMT_JOB_BLOCK_SIZE, jobBlock != nullptr ? "" : " (none given)");
    if (!fmt_WriteRecord(FMT_RECORD_JOB_HEADER, reinterpret_cast<const uint8_t *>(text),
                         static_cast<uint32_t>(n), WRITE_JOB_HEADER)) {
        fmtState.output = nullptr;
        fmtState.jobBlock = nullptr;
        fmtState.docOpen = 0;
        return 0;
    }
    fmtState.docOpen = 1;
    return 1;
}

uint16_t fmt_EndDoc(void)
{
    if (!fmtState.docOpen) {
        fmtState.lastError = FMT_ERR_NO_DOCUMENT;
        return 0;
    }
    fmt_DropPage(); /* a page without ZEndPage is not printed */
    char text[48];
    int n = snprintf(text, sizeof text, "pages %u\n", fmtState.pagesInDoc);
    int ok = fmt_WriteRecord(FMT_RECORD_JOB_TAIL, reinterpret_cast<const uint8_t *>(text),
                             static_cast<uint32_t>(n), WRITE_JOB_TAIL);
    fmtState.docOpen = 0;
    fmtState.output = nullptr;
    fmtState.jobBlock = nullptr;
    return ok ? 1 : 0;
}

void fmt_FreeJob(void)
{
    fmt_DropPage();
    fmt_FreeSpare();
    fmtState = FmtState{0, 0, nullptr, nullptr, 0, FmtPage{}, 0, FMT_ERR_NONE, -1};
}

/* The page blocks go with the library: a host that unloads it in the middle
** of a job (a job deleted after its output failed) leaves none behind. */
__attribute__((destructor)) static void fmt_ReleaseAtUnload(void)
{
    fmt_DropPage();
    fmt_FreeSpare();
}
