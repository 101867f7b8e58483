// fuzz_jpeg.cpp: arbitrary bytes as one JPEG block of an image. The first
// four bytes give the frame's width and height (each 1 to 1024), the rest is
// the block. Every input must end with the block decoded or refused: no
// crash, no hang, no leak, no sanitizer report. The block is decoded twice,
// with the blocks past the end of the entropy data made from the first of
// them and with each of them decoded in full: the lines and the error must
// be the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imgint.h"
#include "support/jpeg_own.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    const uint32_t width = 1 + ((data[0] | data[1] << 8) & 1023), height = 1 + ((data[2] | data[3] << 8) & 1023);
    const std::vector<uint8_t> block(data + 4, data + size);
    jpegReuseZeroBlocks = 1;
    const xltest::OwnDecode made = xltest::DecodeWithRenderer(block, width, height);
    jpegReuseZeroBlocks = 0;
    const xltest::OwnDecode full = xltest::DecodeWithRenderer(block, width, height);
    jpegReuseZeroBlocks = 1;
    if (made.ok != full.ok || made.code != full.code || made.kind != full.kind || made.detail != full.detail ||
        made.pixels != full.pixels)
        std::abort();
    return 0;
}
