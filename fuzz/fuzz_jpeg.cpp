// fuzz_jpeg.cpp: arbitrary bytes as one JPEG block of an image. The first
// four bytes give the frame's width and height (each 1 to 1024), the rest is
// the block. Every input must end with the block decoded or refused: no
// crash, no hang, no leak, no sanitizer report. The block is decoded twice,
// with the blocks past the end of the entropy data made from the first of
// them and with each of them decoded in full: the lines and the error must
// be the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gstate.h"
#include "image.h"
#include "imgint.h"
#include "kernel.h"
#include "kernint.h"
#include "path.h"

namespace {

const uint8_t *blockData = nullptr;
size_t blockSize = 0, blockAt = 0;

void ServeBlock(uint8_t *dest, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) dest[i] = blockAt < blockSize ? blockData[blockAt++] : INPUT_END_BYTE;
}

struct Outcome {
    uint16_t code = 0;
    uint8_t kind = 0, detail = 0;
    std::vector<uint8_t> lines;
};

Outcome Decode(uint32_t width, uint32_t height) {
    blockAt = 0;
    mem_InitPool();
    xl_ClearError();
    gs_InitColorState();
    colorState.colorSpace = 1;
    imageActive = 0;
    jpegPatternMapping = 0;
    jpeg_ResetTables();
    pReadBytes = ServeBlock;
    inputFailed = 0;
    JpegDecoder *d = &jpegDecoder;
    Outcome r;
    if (jpeg_Start(JPEG_WHOLE_IMAGE, static_cast<uint32_t>(blockSize), width, height, d, nullptr,
                   JPEG_OUTPUT_ALLOCATED)) {
        size_t lines = 0;
        while (!jpeg_Ended(d) && jpeg_ReadScanlines(JPEG_AT_RUNNING_OFFSET, d)) lines += jpeg_LinesDelivered(d);
        r.lines.assign(jpeg_Output(d), jpeg_Output(d) + lines * width);
    }
    r.code = errorInfo.code;
    r.kind = errorInfo.kind;
    r.detail = errorInfo.detail;
    jpeg_ReleaseBuffers(JPEG_FREE_OUTPUT, d);
    jpeg_FreeTables();
    mem_ReleaseAll();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    const uint32_t width = 1 + ((data[0] | data[1] << 8) & 1023), height = 1 + ((data[2] | data[3] << 8) & 1023);
    blockData = data + 4;
    blockSize = size - 4;
    jpegReuseZeroBlocks = 1;
    const Outcome made = Decode(width, height);
    jpegReuseZeroBlocks = 0;
    const Outcome full = Decode(width, height);
    jpegReuseZeroBlocks = 1;
    if (made.code != full.code || made.kind != full.kind || made.detail != full.detail || made.lines != full.lines)
        std::abort();
    return 0;
}
