/*
** fmt_output.cpp: the record framing of everything the formatter writes.
*/
#include <cstdlib>
#include <cstring>
#include <new>

#include "fmt_state.h"

namespace {

void PutHead(uint8_t *head, uint8_t kind, uint32_t length)
{
    head[0] = 0x1B;
    head[1] = 'D';
    head[2] = 'M';
    head[3] = kind;
    head[4] = static_cast<uint8_t>(length);
    head[5] = static_cast<uint8_t>(length >> 8);
    head[6] = static_cast<uint8_t>(length >> 16);
    head[7] = static_cast<uint8_t>(length >> 24);
}

} // namespace

int fmt_WriteFramed(uint8_t *block, uint8_t kind, uint32_t payloadLength, int32_t outputKind)
{
    if (fmtState.output == nullptr || payloadLength > UINT32_MAX - FMT_RECORD_HEAD) {
        fmtState.lastError = FMT_ERR_NO_DOCUMENT;
        return 0;
    }
    PutHead(block, kind, payloadLength);
    int taken = fmtState.output(block, static_cast<uint32_t>(FMT_RECORD_HEAD + payloadLength), outputKind);
    fmtState.lastOutputResult = taken;
    if (taken != 1) {
        fmtState.lastError = FMT_ERR_OUTPUT;
        return 0;
    }
    return 1;
}

int fmt_WriteRecord(uint8_t kind, const uint8_t *payload, uint32_t length, int32_t outputKind)
{
    if (length > 4096) /* headers and tails only; pages are framed in place */
        return 0;
    uint8_t block[FMT_RECORD_HEAD + 4096];
    if (length > 0)
        memcpy(block + FMT_RECORD_HEAD, payload, length);
    return fmt_WriteFramed(block, kind, length, outputKind);
}
