// jpeg_files.h: JPEG files for the decoder's tests, made with libjpeg, and
// the same files decoded by libjpeg as the reference (the renderer's own
// decoding is in jpeg_own.h).
#ifndef XL_TESTS_JPEG_FILES_H
#define XL_TESTS_JPEG_FILES_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace xltest {

struct JpegSpec {
    uint32_t width = 64, height = 64;
    int components = 1;              // 1 gray, 3 YCbCr from RGB
    int h[3] = {1, 1, 1}, v[3] = {1, 1, 1};
    int quality = 75;
    int restartMcus = 0;
    bool progressive = false;
};
// The samplings that the tests past the data and the fuzzer's seeds cover:
// the component count and each component's factors.
struct JpegSampling {
    const char *name;
    int components;
    int h[3], v[3];
};
extern const std::array<JpegSampling, 8> JPEG_SAMPLINGS;
JpegSpec SampledSpec(const JpegSampling &s, uint32_t width, uint32_t height, int quality, int restartMcus);

// A photo-like picture: gradients, a disc, edges and noise (gray bytes, or
// RGB triples for three components).
std::vector<uint8_t> PhotoPixels(uint32_t width, uint32_t height, int components, uint32_t seed = 1);
std::vector<uint8_t> EncodeJpeg(const JpegSpec &desc, const std::vector<uint8_t> &pixels,
                                const std::vector<uint8_t> &comment = {});
// libjpeg's gray decoding: the integer DCT, no fancy upsampling.
std::vector<uint8_t> ReferenceDecode(const std::vector<uint8_t> &file, uint32_t *width = nullptr,
                                     uint32_t *height = nullptr);

// Offset of the first marker with this code (the 0xFF), or -1.
long FindMarker(const std::vector<uint8_t> &file, uint8_t code);
// The file with its frame header (SOF0) claiming another size: a larger one
// leaves the rest of the frame to the zero bits past the data.
std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> file, uint16_t width, uint16_t height);

}  // namespace xltest

#endif
