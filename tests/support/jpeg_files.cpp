// jpeg_files.cpp: JPEG files made and decoded by libjpeg.
#include "support/jpeg_files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace xltest {

// Builds JPEG inputs in memory and decodes them to gray as a reference. A spec, filled by hand or
// by SampledSpec from a row of this table, goes with PhotoPixels' bytes into EncodeJpeg; the
// resulting file can go straight to ReferenceDecode or first through WithFrameSize, which patches
// its header. Each call sets up and destroys its own libjpeg object, so the functions share no
// state beyond this constant table.
const std::array<JpegSampling, 8> JPEG_SAMPLINGS = {{
    {"gray", 1, {1, 1, 1}, {1, 1, 1}},
    {"gray-2x2", 1, {2, 1, 1}, {2, 1, 1}},
    {"gray-1x3", 1, {1, 1, 1}, {3, 1, 1}},
    {"444", 3, {1, 1, 1}, {1, 1, 1}},
    {"420", 3, {2, 1, 1}, {2, 1, 1}},
    {"422", 3, {2, 1, 1}, {1, 1, 1}},
    {"411", 3, {4, 1, 1}, {1, 1, 1}},
    {"y-under-2x2-chroma", 3, {1, 2, 2}, {1, 2, 2}},
}};

// Copies all three factor pairs even for gray, as EncodeJpeg reads just the first `components` of
// them. The progressive flag keeps its default, false.
JpegSpec SampledSpec(const JpegSampling &s, uint32_t width, uint32_t height, int quality, int restartMcus) {
    JpegSpec desc;
    desc.width = width;
    desc.height = height;
    desc.components = s.components;
    for (int i = 0; i < 3; i++) desc.h[i] = s.h[i], desc.v[i] = s.v[i];
    desc.quality = quality;
    desc.restartMcus = restartMcus;
    return desc;
}

// The same size, component count and seed give the same bytes, since the noise comes from a
// generator stepped once per pixel. The components of a pixel therefore share one noise value,
// between -7.5 and 7.5.
std::vector<uint8_t> PhotoPixels(uint32_t w, uint32_t h, int components, uint32_t seed) {
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(w) * h * components);
    uint32_t s = seed;
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            s = s * 1664525u + 1013904223u;
            const double noise = ((s >> 24) & 15) - 7.5;
            const double dx = x - w * 0.6, dy = y - h * 0.4;
            // The disc covers about a twelfth of the area: at 64 x 64 the limit is 341.3, a radius
            // near 18.5 around (38.4, 25.6).
            const bool disc = dx * dx + dy * dy < (w * h) / 12.0;
            for (int c = 0; c < components; c++) {
                double v = 40 + 160.0 * x / (w ? w : 1) + 30 * std::sin((y + 13.0 * c) / 9.0) + noise;
                if (disc) v = 230 - 50.0 * c;
                // Dark 17 x 23 cells, tested last so that they cut through the disc too. Cell (0,
                // 0) is one, so the top left pixel is 15, or 15, 25, 35 in RGB.
                if ((x / 17 + y / 23) % 7 == 0) v = 15 + 10 * c;
                out.push_back(static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, v)))));
            }
        }
    return out;
}

std::vector<uint8_t> EncodeJpeg(const JpegSpec &desc, const std::vector<uint8_t> &pixels,
                                const std::vector<uint8_t> &comment) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the memory itself and may move it as the file grows;
    // pointer and size are final after jpeg_finish_compress.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = desc.width;
    c.image_height = desc.height;
    c.input_components = desc.components;
    c.in_color_space = desc.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, desc.quality, TRUE);
    for (int i = 0; i < desc.components; i++) {
        // Must follow jpeg_set_defaults, which fills in factors of its own (2 x 2 luma for
        // colour).
        c.comp_info[i].h_samp_factor = desc.h[i];
        c.comp_info[i].v_samp_factor = desc.v[i];
    }
    c.restart_interval = static_cast<unsigned>(desc.restartMcus);
    c.dct_method = JDCT_ISLOW;
    if (desc.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // libjpeg takes extra markers just between the start and the first scanline.
    if (!comment.empty()) jpeg_write_marker(&c, JPEG_COM, comment.data(), static_cast<unsigned>(comment.size()));
    const size_t stride = static_cast<size_t>(desc.width) * desc.components;
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + stride * c.next_scanline);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    // jpeg_destroy_compress leaves the output buffer to the caller, so it is freed here, after the
    // copy.
    std::free(buffer);
    return out;
}

std::vector<uint8_t> ReferenceDecode(const std::vector<uint8_t> &file, uint32_t *width, uint32_t *height) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    // Set after jpeg_read_header, which puts the defaults back. For a YCbCr file gray output is
    // the luma plane alone.
    d.out_color_space = JCS_GRAYSCALE;
    d.dct_method = JDCT_ISLOW;
    d.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&d);
    std::vector<uint8_t> out(static_cast<size_t>(d.output_width) * d.output_height);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out.data() + static_cast<size_t>(d.output_scanline) * d.output_width;
        jpeg_read_scanlines(&d, &row, 1);
    }
    if (width) *width = d.output_width;
    if (height) *height = d.output_height;
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

long FindMarker(const std::vector<uint8_t> &file, uint8_t code) {
    // A plain byte scan that doesn't step over segments. Writing i + 1 < size keeps an empty file
    // from wrapping around.
    for (size_t i = 0; i + 1 < file.size(); i++)
        if (file[i] == 0xFF && file[i + 1] == code) return static_cast<long>(i);
    return -1;
}

std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> file, uint16_t width, uint16_t height) {
    const long sof = FindMarker(file, 0xC0);
    // The size ends at byte 8 from the 0xFF, hence 9 bytes needed. Without them, or without a
    // baseline frame header, the file comes back unchanged.
    if (sof < 0 || static_cast<size_t>(sof) + 9 > file.size()) return file;
    const size_t at = static_cast<size_t>(sof);
    // Big-endian, height before width: a width of 300 is stored as 0x01, 0x2C.
    file[at + 5] = static_cast<uint8_t>(height >> 8);
    file[at + 6] = static_cast<uint8_t>(height);
    file[at + 7] = static_cast<uint8_t>(width >> 8);
    file[at + 8] = static_cast<uint8_t>(width);
    return file;
}

}  // namespace xltest
