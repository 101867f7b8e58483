// jpeg_own.h: the renderer's JPEG decoder run over a block in memory, for
// the tests and the JPEG fuzzer (it needs neither libjpeg nor gtest).
#ifndef XL_TESTS_JPEG_OWN_H
#define XL_TESTS_JPEG_OWN_H

#include <cstdint>
#include <vector>

namespace xltest {

// The renderer's decoder over the bytes as one block (a fresh pool, gray
// colour space): the pixels, or the error it recorded and the lines it
// delivered before.
struct OwnDecode {
    bool ok = false;
    uint16_t code = 0;
    uint8_t kind = 0, detail = 0;
    std::vector<uint8_t> pixels;
};
OwnDecode DecodeWithRenderer(const std::vector<uint8_t> &block, uint32_t width, uint32_t height,
                             int32_t colorSpace = 1);

}  // namespace xltest

#endif
