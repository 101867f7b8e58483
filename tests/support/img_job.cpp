// img_job.cpp: image operators for the test jobs.
#include "support/img_job.h"

namespace xltest {

// Writes image operators into a test job and reads the resulting page back as ink. Each value goes
// in ahead of its attribute id, and the operator closes the list. PlaceImage sets the cursor and
// chains BeginImage, one ReadImage block and the end operator; PadRows and RleEncode prepare row
// data, while PageInk and PageInkIn look at a parsed page.
JobWriter &BeginImage(JobWriter &w, const ImageSpec &s) {
    const uint16_t dw = s.destWidth ? s.destWidth : s.width, dh = s.destHeight ? s.destHeight : s.height;
    return w.ub(s.mapping).attr(ATTR_COLOR_MAPPING).ub(s.depth).attr(ATTR_COLOR_DEPTH).u16(s.width)
        .attr(ATTR_SOURCE_WIDTH).u16(s.height).attr(ATTR_SOURCE_HEIGHT).u16xy(dw, dh).attr(ATTR_DESTINATION_SIZE)
        .op(OP_BEGIN_IMAGE);
}

JobWriter &ReadImage(JobWriter &w, uint16_t startLine, uint16_t rows, uint8_t mode, const std::vector<uint8_t> &data,
                     int pad, int64_t byteLength) {
    w.u16(startLine).attr(ATTR_START_LINE).u16(rows).attr(ATTR_BLOCK_HEIGHT).ub(mode).attr(ATTR_COMPRESS_MODE);
    if (pad >= 0) w.ub(static_cast<uint8_t>(pad)).attr(ATTR_PAD_BYTES_MULTIPLE);
    if (byteLength >= 0) w.u32(static_cast<uint32_t>(byteLength)).attr(ATTR_BLOCK_BYTE_LENGTH);
    // The data belongs to this operator and must come straight after it.
    return w.op(OP_READ_IMAGE).dataLong(data);
}

JobWriter &PlaceImage(JobWriter &w, int16_t x, int16_t y, const ImageSpec &desc, const std::vector<uint8_t> &rows) {
    w.s16xy(x, y).attr(ATTR_POINT).op(OP_SET_CURSOR);
    BeginImage(w, desc);
    // No pad value is sent, so the rows must already be padded, as PadRows does by default.
    ReadImage(w, 0, desc.height, 0, rows);
    return w.op(OP_END_IMAGE);
}

std::vector<uint8_t> PadRows(const std::vector<uint8_t> &pixels, uint32_t rowBytes, uint32_t rows, uint32_t pad) {
    // Rounds up: 5 bytes with pad 4 give (5 + 3) / 4 * 4 = 8. pad must not be 0.
    const uint32_t stride = (rowBytes + pad - 1) / pad * pad;
    std::vector<uint8_t> out(static_cast<size_t>(stride) * rows, 0);
    for (uint32_t r = 0; r < rows; r++)
        for (uint32_t i = 0; i < rowBytes; i++) out[static_cast<size_t>(r) * stride + i] = pixels[static_cast<size_t>(r) * rowBytes + i];
    return out;
}

std::vector<uint8_t> RleEncode(const std::vector<uint8_t> &b) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < b.size()) {
        size_t j = i + 1;
        while (j < b.size() && b[j] == b[i] && j - i < 128) j++;
        if (j - i >= 2) {
            // A run of 3 is written as 254, the longest, 128, as 129.
            out.push_back(static_cast<uint8_t>(257 - (j - i)));
            out.push_back(b[i]);
            i = j;
            continue;
        }
        // Literals stop short of the next equal pair, so that it starts a run: A B B becomes one
        // literal A, then a run of 2.
        size_t k = i + 1;
        while (k < b.size() && k - i < 128 && !(k + 1 < b.size() && b[k] == b[k + 1])) k++;
        // 1 to 128 literals give 0 to 127, so neither branch writes the control byte 128.
        out.push_back(static_cast<uint8_t>(k - i - 1));
        out.insert(out.end(), b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(k));
        i = k;
    }
    return out;
}

bool PageInk(const PsPage &page, int x, int y) {
    // The width counts bit columns, two to a pixel: at width 10200 the last x is 5099.
    if (x < 0 || y < 0 || 2 * x + 1 >= static_cast<int>(page.width) || y >= static_cast<int>(page.height)) return false;
    return ps_PagePixel(page, 2 * x, y) || ps_PagePixel(page, 2 * x + 1, y);
}

int64_t PageInkIn(const PsPage &page, int x0, int y0, int x1, int y1) {
    int64_t n = 0;
    // Places off the page add 0, and an empty or reversed box gives 0.
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) n += PageInk(page, x, y);
    return n;
}

}  // namespace xltest
