/*
** host_png.cpp: the PNG page writer: slices deflated apart and joined.
**
** Slice deflate: a raw deflate stream (no zlib wrapper) at level 1 with
** run-length matches only (Z_RLE), fed the slice's rows as PNG wants them
** (filter byte 0, the row inverted: PNG gray has 0 for black); the slice
** ends with a sync flush (an empty stored block, byte-aligned, the stream
** not ended), the last slice with the stream's end. Measured on Letter
** pages, run-length matches take a fifth to a quarter less time than level
** 1's hashed matches, for files 3 to 5 per cent larger on text manuals, a
** tenth on pages of polygons and half again on halftoned photographs.
**
** The file: libpng writes the signature, IHDR and pHYs; the joined stream
** (the zlib header, the slices in order, the combined Adler-32) goes out as
** IDAT chunks of at most IDAT_MAX bytes through libpng's chunk writer as
** the slices come, then IEND.
*/
#include "host_png.h"

#include <csetjmp>
#include <cstring>
#include <new>
#include <png.h>
#include <zlib.h>

#include "host_files.h"
#include "host_halve.h"

namespace {

constexpr int DEFLATE_LEVEL = 1;
constexpr int DEFLATE_STRATEGY = Z_RLE;
/* An 8 KiB window and a small hash: run-length matches look one byte back
** only, and each writer thread keeps a stream, so its memory is kept small
** (64 KiB a stream instead of 256 KiB, for files 1 per cent larger) */
constexpr int DEFLATE_MEM_LEVEL = 6;
constexpr int RAW_WINDOW_BITS = -13;
/* deflate with an 8 KiB window (CINFO 5), the fastest level; the two bytes
** read as a multiple of 31 */
constexpr uint8_t ZLIB_HEADER[2] = {0x58, 0x09};
constexpr size_t FEED_BYTES = 16 * 1024; /* rows gathered for each deflate call */
constexpr size_t OUT_BYTES = 16 * 1024;
constexpr size_t IDAT_MAX = 1u << 20;
constexpr size_t FEED_PIECE = 1u << 30;  /* at most this many bytes a deflate call */

} // namespace

struct HostDeflater::State {
    z_stream z;
    bool ready = false;
    std::vector<uint8_t> feed;
    uint8_t out[OUT_BYTES];
};

HostDeflater::HostDeflater() : state_(new (std::nothrow) State)
{
    if (state_ != nullptr)
        memset(&state_->z, 0, sizeof state_->z);
}

HostDeflater::~HostDeflater()
{
    if (state_ != nullptr && state_->ready)
        deflateEnd(&state_->z);
    delete state_;
}

int HostDeflater::deflateRows(const uint8_t *rows, uint32_t rowBytes, uint32_t count, bool first, bool last,
                              HostPngSlice *slice)
{
    if (state_ == nullptr || rowBytes == 0 || count == 0)
        return 0;
    State &s = *state_;
    z_stream &z = s.z;
    if (!s.ready) {
        if (deflateInit2(&z, DEFLATE_LEVEL, Z_DEFLATED, RAW_WINDOW_BITS, DEFLATE_MEM_LEVEL, DEFLATE_STRATEGY) !=
            Z_OK)
            return 0;
        s.ready = true;
    } else if (deflateReset(&z) != Z_OK) {
        return 0;
    }
    const size_t rowFeed = static_cast<size_t>(rowBytes) + 1;
    const size_t rowsPerFeed = FEED_BYTES / rowFeed > 0 ? FEED_BYTES / rowFeed : 1;
    try {
        s.feed.resize(rowsPerFeed * rowFeed);
        slice->deflated.clear();
        if (first)
            slice->deflated.assign(ZLIB_HEADER, ZLIB_HEADER + sizeof ZLIB_HEADER);
        slice->adler = static_cast<uint32_t>(adler32(0, nullptr, 0));
        slice->length = 0;
        for (uint32_t y = 0; y < count;) {
            const uint32_t n = count - y < rowsPerFeed ? count - y : static_cast<uint32_t>(rowsPerFeed);
            for (uint32_t k = 0; k < n; k++) {
                uint8_t *row = s.feed.data() + k * rowFeed;
                row[0] = 0; /* filter: none */
                host_InvertRow(rows + static_cast<size_t>(y + k) * rowBytes, rowBytes, row + 1);
            }
            y += n;
            const size_t bytes = n * rowFeed;
            slice->adler = static_cast<uint32_t>(adler32_z(slice->adler, s.feed.data(), bytes));
            slice->length += bytes;
            for (size_t at = 0; at < bytes;) {
                const size_t piece = bytes - at < FEED_PIECE ? bytes - at : FEED_PIECE;
                at += piece;
                const int flush = at < bytes || y < count ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
                z.next_in = s.feed.data() + (at - piece);
                z.avail_in = static_cast<uInt>(piece);
                do {
                    z.next_out = s.out;
                    z.avail_out = OUT_BYTES;
                    if (deflate(&z, flush) == Z_STREAM_ERROR)
                        return 0;
                    slice->deflated.insert(slice->deflated.end(), s.out, s.out + (OUT_BYTES - z.avail_out));
                } while (z.avail_out == 0);
            }
        }
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return 1;
}

uint32_t host_PngSlices(uint32_t height)
{
    uint32_t n = height / HOST_PNG_SLICE_ROWS + (height % HOST_PNG_SLICE_ROWS != 0 ? 1 : 0);
    return n > 0 ? n : 1;
}

HostPngFile::~HostPngFile()
{
    close();
}

bool HostPngFile::fail()
{
    close();
    return false;
}

int HostPngFile::close()
{
    if (png_ != nullptr) {
        png_structp png = png_;
        png_infop info = info_;
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
    png_ = nullptr;
    info_ = nullptr;
    const int ok = file_ == nullptr || fclose(file_) == 0 ? 1 : 0;
    file_ = nullptr;
    return ok;
}

int HostPngFile::open(const std::string &path, uint32_t width, uint32_t height)
{
    close();
    if (width == 0 || height == 0)
        return 0;
    count_ = host_PngSlices(height);
    added_ = 0;
    file_ = host_CreateFile(path);
    if (file_ == nullptr)
        return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_ = png;
    if (png == nullptr)
        return fail();
    png_infop info = png_create_info_struct(png);
    info_ = info;
    if (info == nullptr)
        return fail();
    if (setjmp(png_jmpbuf(png)))
        return fail();
    png_init_io(png, file_);
    png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, HOST_PNG_PIXELS_PER_METRE, HOST_PNG_PIXELS_PER_METRE, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    return 1;
}

int HostPngFile::add(const HostPngSlice &slice)
{
    if (png_ == nullptr || added_ >= count_)
        return 0;
    adler_ = added_ == 0 ? slice.adler : adler32_combine64(adler_, slice.adler, static_cast<z_off64_t>(slice.length));
    const bool last = ++added_ == count_;
    const uint8_t trailer[4] = {static_cast<uint8_t>(adler_ >> 24), static_cast<uint8_t>(adler_ >> 16),
                                static_cast<uint8_t>(adler_ >> 8), static_cast<uint8_t>(adler_)};
    const size_t tail = last ? sizeof trailer : 0;
    png_structp png = png_;
    if (setjmp(png_jmpbuf(png)))
        return fail();
    static const png_byte IDAT[5] = "IDAT", IEND[5] = "IEND";
    /* IDAT chunks of at most IDAT_MAX bytes; the last one ends with the
    ** checksum */
    const uint8_t *data = slice.deflated.data();
    size_t left = slice.deflated.size();
    do {
        const size_t piece = left < IDAT_MAX ? left : IDAT_MAX;
        const bool final = piece == left;
        png_write_chunk_start(png, IDAT, static_cast<png_uint_32>(piece + (final ? tail : 0)));
        png_write_chunk_data(png, data, piece);
        if (final && tail > 0)
            png_write_chunk_data(png, trailer, tail);
        png_write_chunk_end(png);
        data += piece;
        left -= piece;
    } while (left > 0);
    if (!last)
        return 1;
    png_write_chunk(png, IEND, nullptr, 0);
    return close();
}

int host_WritePng(const std::string &path, const HostImage &image)
{
    if (image.rowBytes == 0 || image.bits.size() < static_cast<size_t>(image.rowBytes) * image.height)
        return 0;
    HostDeflater deflater;
    HostPngFile file;
    HostPngSlice slice;
    if (!file.open(path, image.width, image.height))
        return 0;
    const uint32_t slices = host_PngSlices(image.height);
    for (uint32_t i = 0; i < slices; i++) {
        const uint32_t first = i * HOST_PNG_SLICE_ROWS;
        const uint32_t rows = image.height - first < HOST_PNG_SLICE_ROWS ? image.height - first : HOST_PNG_SLICE_ROWS;
        if (!deflater.deflateRows(image.bits.data() + static_cast<size_t>(first) * image.rowBytes, image.rowBytes,
                                  rows, i == 0, i + 1 == slices, &slice) ||
            !file.add(slice))
            return 0;
    }
    return 1;
}
