// img_job.h: image operators for the test jobs: BeginImage, ReadImage and
// EndImage with their attributes, run-length coding of rows, and a Letter
// page around a drawing read back pixel by pixel.
#ifndef XL_TESTS_IMG_JOB_H
#define XL_TESTS_IMG_JOB_H

#include <cstdint>
#include <functional>
#include <vector>

#include "printstream.h"
#include "support/harness.h"
#include "support/jobwriter.h"
#include "support/page_job.h"

namespace xltest {

struct ImageSpec {
    uint8_t depth = 2;     // 0 one bit, 1 four, 2 eight bits a pixel
    uint8_t mapping = 0;   // 0 direct, 1 indexed
    uint16_t width = 0, height = 0;
    uint16_t destWidth = 0, destHeight = 0;  // 0: the source size
};
JobWriter &BeginImage(JobWriter &w, const ImageSpec &desc);
// One ReadImage block: start line, rows, compression (0, 1 RLE, 2 JPEG);
// pad < 0 leaves PadBytesMultiple out, byteLength < 0 BlockByteLength.
JobWriter &ReadImage(JobWriter &w, uint16_t startLine, uint16_t rows, uint8_t mode, const std::vector<uint8_t> &data,
                     int pad = -1, int64_t byteLength = -1);
// A whole image at (x, y) in one uncompressed block of rows padded to 4.
JobWriter &PlaceImage(JobWriter &w, int16_t x, int16_t y, const ImageSpec &desc, const std::vector<uint8_t> &rows);
// Rows of `rowBytes` bytes padded to `pad` bytes each.
std::vector<uint8_t> PadRows(const std::vector<uint8_t> &pixels, uint32_t rowBytes, uint32_t rows, uint32_t pad = 4);
// Run-length coding of a whole byte string as one stream (runs may cross
// row ends, as pxlmono writes them).
std::vector<uint8_t> RleEncode(const std::vector<uint8_t> &bytes);

// A device pixel of a page (either of its bit columns).
bool PageInk(const PsPage &page, int x, int y);
// Ink pixels of a page in a box (columns x0..x1-1, rows y0..y1-1).
int64_t PageInkIn(const PsPage &page, int x0, int y0, int x1, int y1);

}  // namespace xltest

#endif
