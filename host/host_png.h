/*
** host_png.h: pages as 1-bit gray PNG files at 600 dpi, deflated in slices.
**
** A PNG's image data (each row a filter byte, then the row with ink black)
** is one zlib stream. It is made here in slices of HOST_PNG_SLICE_ROWS rows
** that may be deflated on different threads: each slice is deflated on its
** own (its window starts empty, so nothing in it refers back into the slice
** before) and ends on a byte boundary without ending the stream, so the
** slices joined in order are one deflate stream; its Adler-32 is combined
** from the slices'. The slices are fixed by the page's height alone, so a
** page gives the same file however many threads made it.
*/
#ifndef XL_HOST_PNG_H
#define XL_HOST_PNG_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host_pages.h"

constexpr uint32_t HOST_PNG_SLICE_ROWS = 256;

/* One slice's deflated rows and the checksum of its rows as fed. */
struct HostPngSlice {
    std::vector<uint8_t> deflated; /* slice 0 begins with the zlib header */
    uint32_t adler = 1;
    uint64_t length = 0;           /* bytes fed: rows and their filter bytes */
};

/* A raw deflate stream and its input buffer, kept by a thread for the
** slices it deflates. */
class HostDeflater {
public:
    HostDeflater();
    ~HostDeflater();
    HostDeflater(const HostDeflater &) = delete;
    HostDeflater &operator=(const HostDeflater &) = delete;
    /* Deflates a slice's rows (rows of rowBytes bytes, 1 = ink) into
    ** *slice: the first slice of the page (with the zlib header), and
    ** whether it is the last. Returns 1, or 0 when memory runs out. */
    int deflateRows(const uint8_t *rows, uint32_t rowBytes, uint32_t count, bool first, bool last,
                    HostPngSlice *slice);

private:
    struct State;
    State *state_;
};

/* The slices of a page of that height (1 at least). */
uint32_t host_PngSlices(uint32_t height);

/* A PNG file written a slice at a time, in order, so a page's deflated rows
** need not all be held at once. */
class HostPngFile {
public:
    HostPngFile() = default;
    ~HostPngFile();
    HostPngFile(const HostPngFile &) = delete;
    HostPngFile &operator=(const HostPngFile &) = delete;
    /* Creates the file and writes its head (signature, IHDR, pHYs).
    ** Returns 1, or 0 when it can't be written. */
    int open(const std::string &path, uint32_t width, uint32_t height);
    /* The next slice; after the last (the page's host_PngSlices-th) the
    ** stream's checksum and IEND, and the file is closed. Returns 1, or 0
    ** when the file can't be written (it is then closed as it is). */
    int add(const HostPngSlice &slice);
    /* Closes the file as it is (a finished file is closed already). Returns
    ** 1, or 0 when closing failed. */
    int close();

private:
    bool fail();
    struct png_struct_def *png_ = nullptr;
    struct png_info_def *info_ = nullptr;
    FILE *file_ = nullptr;
    uint32_t added_ = 0;
    uint32_t count_ = 0;
    unsigned long adler_ = 1;
};

/* The whole of a page's PNG file on this thread. Returns 1, or 0 when the
** file can't be written. */
int host_WritePng(const std::string &path, const HostImage &image);

#endif
