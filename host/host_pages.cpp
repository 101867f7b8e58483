/*
** host_pages.cpp: page conversion and the PBM and PNG writers.
**
** Halving: output pixel x is the OR of bit columns 2x and 2x+1 of the strip
** row. Files are created without following a link (O_NOFOLLOW) and replace
** any former file of the name.
*/
#include "host_pages.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

namespace {

FILE *createFile(const std::string &path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, "wb");
    if (f == nullptr)
        close(fd);
    return f;
}

/* The OR of each pair of bits of a byte, packed into four bits. */
constexpr uint8_t pairOr(uint8_t b)
{
    uint8_t out = 0;
    for (int pair = 0; pair < 4; pair++)
        if ((b >> (6 - 2 * pair)) & 3)
            out |= static_cast<uint8_t>(0x8 >> pair);
    return out;
}

struct PairTable {
    uint8_t v[256];
    constexpr PairTable() : v()
    {
        for (int i = 0; i < 256; i++)
            v[i] = pairOr(static_cast<uint8_t>(i));
    }
};
constexpr PairTable PAIR_OR;

/* Two source bytes give one output byte: the table of all 65536 pairs. */
struct PairPairTable {
    uint8_t v[65536];
    PairPairTable()
    {
        for (int i = 0; i < 65536; i++)
            v[i] = static_cast<uint8_t>(PAIR_OR.v[i >> 8] << 4 | PAIR_OR.v[i & 0xFF]);
    }
};
const PairPairTable &pairPairs()
{
    static const PairPairTable table;
    return table;
}

bool writePngRows(FILE *f, const HostImage &image, std::vector<uint8_t> &row)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, image.width, image.height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, HOST_PNG_PIXELS_PER_METRE, HOST_PNG_PIXELS_PER_METRE, PNG_RESOLUTION_METER);
    /* Pages are large and mostly paper: the fastest deflate with no row
    ** filters keeps writing them from costing more than rendering them. */
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (uint32_t y = 0; y < image.height; y++) {
        /* PNG gray: 0 is black, so ink is a cleared bit. */
        const uint8_t *src = image.bits.data() + static_cast<size_t>(y) * image.rowBytes;
        for (uint32_t i = 0; i < image.rowBytes; i++)
            row[i] = static_cast<uint8_t>(~src[i]);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

int host_PageImage(const PsPage &page, bool raw, HostImage *image)
{
    image->width = image->height = image->rowBytes = 0;
    image->bits.clear(); /* its buffer is kept for the page */
    if (page.bits == nullptr || page.width == 0 || page.height == 0)
        return 0;
    if (raw) {
        image->width = page.width;
        image->height = page.height;
        image->rowBytes = page.rowBytes;
        image->bits.assign(page.bits, page.bits + static_cast<size_t>(page.rowBytes) * page.height);
        return 1;
    }
    image->width = (page.width + 1) / 2;
    image->height = page.height;
    image->rowBytes = (image->width + 7) / 8;
    image->bits.assign(static_cast<size_t>(image->rowBytes) * image->height, 0);
    const uint8_t *pairs = pairPairs().v;
    for (uint32_t y = 0; y < page.height; y++) {
        const uint8_t *src = page.bits + static_cast<size_t>(y) * page.rowBytes;
        uint8_t *dst = image->bits.data() + static_cast<size_t>(y) * image->rowBytes;
        /* Source byte i gives four output pixels: the high or low half of
        ** output byte i / 2. */
        uint32_t whole = page.rowBytes / 2;
        for (uint32_t i = 0; i < whole; i++)
            dst[i] = pairs[src[2 * i] << 8 | src[2 * i + 1]];
        if (page.rowBytes % 2 != 0)
            dst[whole] = static_cast<uint8_t>(PAIR_OR.v[src[2 * whole]] << 4);
        /* Bits past the width in the last byte stay clear. */
        uint32_t extra = image->rowBytes * 8 - image->width;
        if (extra > 0)
            dst[image->rowBytes - 1] &= static_cast<uint8_t>(0xFF << extra);
    }
    return 1;
}

int host_WritePbm(const std::string &path, const HostImage &image)
{
    FILE *f = createFile(path);
    if (f == nullptr)
        return 0;
    bool ok = fprintf(f, "P4\n%u %u\n", image.width, image.height) > 0 &&
              fwrite(image.bits.data(), 1, image.bits.size(), f) == image.bits.size();
    return fclose(f) == 0 && ok ? 1 : 0;
}

int host_WritePng(const std::string &path, const HostImage &image)
{
    if (image.width == 0 || image.height == 0 ||
        image.bits.size() < static_cast<size_t>(image.rowBytes) * image.height)
        return 0;
    std::vector<uint8_t> row(image.rowBytes);
    FILE *f = createFile(path);
    if (f == nullptr)
        return 0;
    bool ok = writePngRows(f, image, row);
    return fclose(f) == 0 && ok ? 1 : 0;
}

std::string host_PageName(uint32_t n)
{
    char name[32];
    snprintf(name, sizeof name, "page-%03u", n);
    return name;
}

void host_RemovePagesFrom(const std::string &dir, uint32_t n)
{
    for (;; n++) {
        std::string base = dir + "/" + host_PageName(n);
        int removed = 0;
        for (const char *ext : {".pbm", ".png"})
            removed += unlink((base + ext).c_str()) == 0 ? 1 : 0;
        if (removed == 0)
            return;
    }
}
