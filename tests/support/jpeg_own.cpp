// jpeg_own.cpp: the renderer's JPEG decoder over a block in memory.
#include "support/jpeg_own.h"

#include "gstate.h"
#include "image.h"
#include "imgint.h"
#include "kernel.h"
#include "path.h"

namespace xltest {

namespace {

// Runs the renderer's global decoder on a caller's block by pointing its input hook, pReadBytes,
// at ServeBytes, which reads through these two variables. DecodeWithRenderer resets the pool and
// decoder state, decodes, copies out pixels and error, then restores the hook and empties the
// pool. The state is global, so calls must not overlap.
const std::vector<uint8_t> *served = nullptr;
size_t servedAt = 0;

void ServeBytes(uint8_t *dest, uint32_t count) {
    // Past the end the position stays put and filler follows: 5 bytes asked of a 3-byte block give
    // its 3, then two of 0x42.
    for (uint32_t i = 0; i < count; i++) dest[i] = servedAt < served->size() ? (*served)[servedAt++] : 0x42;
}

}  // namespace

OwnDecode DecodeWithRenderer(const std::vector<uint8_t> &block, uint32_t width, uint32_t height, int32_t colorSpace) {
    xl_FreeArrayBlocks();  // an earlier test's, in the pool released next
    mem_ReleaseAll();
    mem_InitPool();
    xl_ClearError();
    gs_InitColorState();
    colorState.colorSpace = colorSpace;
    imageActive = 0;
    jpegPatternMapping = 0;
    jpeg_ResetTables();
    const ReadBytesFn saved = pReadBytes;
    served = &block;
    servedAt = 0;
    pReadBytes = ServeBytes;
    inputFailed = 0;
    OwnDecode r;
    JpegDecoder *d = &jpegDecoder;
    if (jpeg_Start(JPEG_WHOLE_IMAGE, static_cast<uint32_t>(block.size()), width, height, d, nullptr,
                   JPEG_OUTPUT_ALLOCATED)) {
        size_t lines = 0;
        r.ok = true;
        while (r.ok && !jpeg_Ended(d)) {
            r.ok = jpeg_ReadScanlines(JPEG_AT_RUNNING_OFFSET, d);
            if (r.ok) lines += jpeg_LinesDelivered(d);
        }
        // One byte a pixel, copied before the output buffer is released; after a failed read it
        // holds the lines counted until then.
        r.pixels.assign(jpeg_Output(d), jpeg_Output(d) + lines * width);
    }
    // Copied before xl_ClearError below wipes the record.
    r.code = errorInfo.code;
    r.kind = errorInfo.kind;
    r.detail = errorInfo.detail;
    jpeg_ReleaseBuffers(JPEG_FREE_OUTPUT, d);
    jpeg_FreeTables();
    pReadBytes = saved;
    served = nullptr;
    xl_ClearError();
    mem_ReleaseAll();
    mem_InitPool();
    return r;
}

}  // namespace xltest
