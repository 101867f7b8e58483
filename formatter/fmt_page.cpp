/*
** fmt_page.cpp: the page image, filled strip by strip.
**
** A strip row holds two bit columns per device pixel: its bytes are the
** ZStartPage width / 4 (width x 2 bits), or twice that for doubled strips.
** The image is that wide in bits and the page length high (twice the length
** doubled); strip rows fill it from the top in the order they come, and rows
** no strip reaches stay white. A block taken again from the last page is
** made white only where no strip wrote, when the page is finished: the
** strips overwrite the rows from the top, so the rest is all that holds
** the last page's bits. The strip words are big-endian with the most
** significant bit left-most and 1 = ink, which is already PBM's bit order,
** so rows are copied as they are. Every copy is bounded by the rows the page
** has left; a strip that would run past the page is refused whole.
*/
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fmt_state.h"

int fmt_IsDoubled(const uint8_t *doubling, int8_t *level, int32_t *levelKnown)
{
    *level = 0;
    *levelKnown = 0;
    if (doubling == nullptr || *doubling != 1)
        return 0;
    /* The doubling level is byte 56 of the record whose byte 1116 doubling
    ** points at: doubling[-1060]. It is read only when doubling lies where
    ** the job block of ZStartDoc puts byte 1116, so the byte is known to be
    ** part of that record and not memory before some other byte. */
    uintptr_t expected = reinterpret_cast<uintptr_t>(fmtState.jobBlock) + FMT_DOUBLING_IN_JOB_BLOCK;
    if (fmtState.jobBlock == nullptr || reinterpret_cast<uintptr_t>(doubling) != expected)
        return 0;
    *level = static_cast<int8_t>(doubling[FMT_DOUBLING_LEVEL_FROM_OPTION]);
    *levelKnown = 1;
    return *level >= 1 ? 1 : 0;
}

void fmt_FreeSpare(void)
{
    free(fmtState.spareRecord);
    fmtState.spareRecord = nullptr;
    fmtState.spareSize = 0;
}

void fmt_DropPage(void)
{
    if (fmtState.page.record != nullptr) {
        fmt_FreeSpare();
        fmtState.spareRecord = fmtState.page.record;
        fmtState.spareSize = fmtState.page.recordSize;
    }
    fmtState.page = FmtPage{};
    fmtState.pageOpen = 0;
}

int fmt_BeginPage(uint32_t width, uint16_t length, int32_t doubled)
{
    fmt_DropPage(); /* a page never finished gives way to the new one */
    if (width == 0 || width % 4 != 0 || width > FMT_MAX_WIDTH || length == 0) {
        fmtState.lastError = FMT_ERR_BAD_SIZE;
        return 0;
    }
    uint32_t factor = doubled ? 2 : 1;
    uint32_t rowBytes = width / 4 * factor;
    uint32_t rows = static_cast<uint32_t>(length) * factor;
    uint64_t imageBytes = static_cast<uint64_t>(rowBytes) * rows;
    if (imageBytes > FMT_MAX_PAGE_BYTES) {
        fmtState.lastError = FMT_ERR_BAD_SIZE;
        return 0;
    }
    char head[FMT_PBM_HEAD_ROOM];
    int headLength = snprintf(head, sizeof head, "P4\n%u %u\n", rowBytes * 8, rows);
    if (headLength <= 0 || static_cast<size_t>(headLength) >= sizeof head) {
        fmtState.lastError = FMT_ERR_BAD_SIZE;
        return 0;
    }
    size_t size = FMT_RECORD_HEAD + static_cast<size_t>(headLength) + static_cast<size_t>(imageBytes);
    uint8_t *record = nullptr;
    bool white = true;
    if (fmtState.spareRecord != nullptr && fmtState.spareSize == size) {
        /* the last page's block: its head is put anew as it is written, and
        ** the rows no strip reached are made white at the finish */
        record = fmtState.spareRecord;
        fmtState.spareRecord = nullptr;
        fmtState.spareSize = 0;
        white = false;
    } else {
        fmt_FreeSpare();
        record = static_cast<uint8_t *>(calloc(1, size)); /* white */
    }
    if (record == nullptr) {
        fmtState.lastError = FMT_ERR_NO_MEMORY;
        return 0;
    }
    memcpy(record + FMT_RECORD_HEAD, head, static_cast<size_t>(headLength));
    fmtState.page.record = record;
    fmtState.page.recordSize = size;
    fmtState.page.bits = record + FMT_RECORD_HEAD + headLength;
    fmtState.page.rowBytes = rowBytes;
    fmtState.page.rows = rows;
    fmtState.page.rowsFilled = 0;
    fmtState.page.doubled = doubled;
    fmtState.page.white = white;
    fmtState.pageOpen = 1;
    return 1;
}

int fmt_AddStrip(const uint8_t *strip, uint32_t lines)
{
    if (!fmtState.pageOpen) {
        fmtState.lastError = FMT_ERR_NO_PAGE;
        return 0;
    }
    FmtPage &page = fmtState.page;
    if (lines == 0)
        return 1;
    if (strip == nullptr || lines > page.rows - page.rowsFilled) {
        fmtState.lastError = FMT_ERR_BAD_SIZE;
        return 0;
    }
    size_t at = static_cast<size_t>(page.rowsFilled) * page.rowBytes;
    size_t bytes = static_cast<size_t>(lines) * page.rowBytes;
    memcpy(page.bits + at, strip, bytes);
    page.rowsFilled += lines;
    return 1;
}

int fmt_FinishPage(void)
{
    if (!fmtState.pageOpen) {
        fmtState.lastError = FMT_ERR_NO_PAGE;
        return 0;
    }
    FmtPage &page = fmtState.page;
    if (!page.white)
        memset(page.bits + static_cast<size_t>(page.rowsFilled) * page.rowBytes, 0,
               static_cast<size_t>(page.rows - page.rowsFilled) * page.rowBytes);
    size_t payload = fmtState.page.recordSize - FMT_RECORD_HEAD;
    int ok = fmt_WriteFramed(fmtState.page.record, FMT_RECORD_PAGE, static_cast<uint32_t>(payload),
                             WRITE_DATA);
    fmt_DropPage();
    if (ok)
        fmtState.pagesInDoc++;
    return ok;
}
