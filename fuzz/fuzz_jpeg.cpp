// fuzz_jpeg.cpp: arbitrary bytes as one JPEG block of an image. The first
// four bytes give the frame's width and height (each 1 to 1024), the rest is
// the block. Every input must end with the block decoded or refused: no
// crash, no hang, no leak, no sanitizer report.
#include <algorithm>
#include <cstdint>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    const uint32_t width = 1 + ((data[0] | data[1] << 8) & 1023), height = 1 + ((data[2] | data[3] << 8) & 1023);
    blockData = data + 4;
    blockSize = size - 4;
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
    if (jpeg_Start(JPEG_WHOLE_IMAGE, static_cast<uint32_t>(blockSize), width, height, d, nullptr,
                   JPEG_OUTPUT_ALLOCATED))
        jpeg_DecodeAll(d);
    jpeg_ReleaseBuffers(JPEG_FREE_OUTPUT, d);
    jpeg_FreeTables();
    mem_ReleaseAll();
    return 0;
}
