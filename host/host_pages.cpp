/*
** host_pages.cpp: page conversion, the PBM writer and the page files' names.
**
** Halving: output pixel x is the OR of bit columns 2x and 2x+1 of the strip
** row (host_HalveRow). Files are created without following a link
** (O_NOFOLLOW) and replace any former file of the name.
*/
#include "host_pages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "host_files.h"
#include "host_halve.h"

// An odd width leaves one bit column for the last pixel, hence the rounding up: 4961 columns give
// 2481 pixels and rows of 311 bytes.
void host_PageSize(const PsPage &page, bool raw, uint32_t *width, uint32_t *rowBytes)
{
    *width = raw ? page.width : (page.width + 1) / 2;
    *rowBytes = raw ? page.rowBytes : (*width + 7) / 8; /* (page.rowBytes + 1) / 2 */
}

// The caller must keep first + count within page.height and give dst room for count rows. Nothing
// but dst is written, so several threads can make different runs of one page at once.
void host_PageRows(const PsPage &page, bool raw, uint32_t first, uint32_t count, uint8_t *dst)
{
    uint32_t width, rowBytes;
    host_PageSize(page, raw, &width, &rowBytes);
    const uint8_t *src = page.bits + static_cast<size_t>(first) * page.rowBytes;
    if (raw) {
        memcpy(dst, src, static_cast<size_t>(count) * rowBytes);
        return;
    }
    // For 2481 pixels in 311 bytes extra is 7, and 0xFF << 7 cut to a byte is 0x80: one pixel
    // kept.
    const uint32_t extra = rowBytes * 8 - width;
    for (uint32_t y = 0; y < count; y++, src += page.rowBytes, dst += rowBytes) {
        // This writes (page.rowBytes + 1) / 2 bytes; more than rowBytes would run into the next
        // row of dst.
        host_HalveRow(src, page.rowBytes, dst);
        /* Bits past the width in the last byte stay clear. */
        if (extra > 0)
            dst[rowBytes - 1] &= static_cast<uint8_t>(0xFF << extra);
    }
}

int host_PageImage(const PsPage &page, bool raw, HostImage *image)
{
    image->width = image->height = image->rowBytes = 0;
    if (page.bits == nullptr || page.width == 0 || page.height == 0) {
        image->bits.clear();
        return 0;
    }
    host_PageSize(page, raw, &image->width, &image->rowBytes);
    image->height = page.height;
    /* The buffer is kept from page to page, and every byte is written: it
    ** is not cleared first. */
    image->bits.resize(static_cast<size_t>(image->rowBytes) * image->height);
    host_PageRows(page, raw, 0, page.height, image->bits.data());
    return 1;
}

HostPbmFile::~HostPbmFile()
{
    close();
}

int HostPbmFile::open(const std::string &path, uint32_t width, uint32_t height)
{
    close();
    FILE *f = host_CreateFile(path);
    if (f == nullptr)
        return 0;
    // The flush puts the header in the file before its length is read and before rows are written
    // after it through the other descriptor. The dup made below keeps the file open past fclose.
    bool ok = fprintf(f, "P4\n%u %u\n", width, height) > 0 && fflush(f) == 0;
    const long head = ok ? ftell(f) : -1;
    fd_ = ok && head > 0 ? dup(fileno(f)) : -1;
    fclose(f);
    head_ = static_cast<uint64_t>(head);
    rowBytes_ = (width + 7) / 8;
    return fd_ >= 0 ? 1 : 0;
}

// pwrite takes its own offset and leaves the shared file position alone, so threads writing
// different runs don't disturb each other. With a 13-byte header and 311-byte rows, row 32 starts
// at 13 + 32 * 311 = 9965.
int HostPbmFile::writeRows(uint32_t first, uint32_t count, const uint8_t *rows) const
{
    if (fd_ < 0)
        return 0;
    size_t left = static_cast<size_t>(count) * rowBytes_;
    uint64_t at = head_ + static_cast<uint64_t>(first) * rowBytes_;
    while (left > 0) {
        ssize_t n = pwrite(fd_, rows, left, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        rows += n;
        at += static_cast<uint64_t>(n);
        left -= static_cast<size_t>(n);
    }
    return 1;
}

// With no file open this returns 0, so a second call does too. fd_ is reset even when closing
// fails, so the descriptor is not closed twice.
int HostPbmFile::close()
{
    if (fd_ < 0)
        return 0;
    const int ok = ::close(fd_) == 0 ? 1 : 0;
    fd_ = -1;
    return ok;
}

int host_WritePbm(const std::string &path, const HostImage &image)
{
    // writeRows would read past the end of a shorter buffer, and it steps by (width + 7) / 8, so
    // rows with extra bytes would come out shifted.
    if (image.bits.size() < static_cast<size_t>(image.rowBytes) * image.height ||
        image.rowBytes != (image.width + 7) / 8)
        return 0;
    HostPbmFile file;
    return file.open(path, image.width, image.height) && file.writeRows(0, image.height, image.bits.data()) &&
                   file.close()
               ? 1
               : 0;
}

std::string host_PageName(uint32_t n)
{
    char name[32];
    snprintf(name, sizeof name, "page-%03u", n);
    return name;
}

// For n = 4 and through = 6, pages 4 to 6 are tried whether or not they exist, then 7 and on up to
// the first number where nothing was removed.
void host_RemovePagesFrom(const std::string &dir, uint32_t n, uint32_t through)
{
    for (;; n++) {
        std::string base = dir + "/" + host_PageName(n);
        int removed = 0;
        for (const char *ext : {".pbm", ".png"})
            removed += unlink((base + ext).c_str()) == 0 ? 1 : 0;
        if (removed == 0 && n >= through)
            return;
    }
}

// Failed removals are ignored, since a file that was never there is no error; with both format
// bits set nothing is removed.
void host_RemoveOtherFormats(const std::string &dir, uint32_t n, unsigned formats)
{
    for (uint32_t k = 1; k <= n; k++) {
        std::string base = dir + "/" + host_PageName(k);
        if ((formats & HOST_FORMAT_PNG) == 0)
            unlink((base + ".png").c_str());
        if ((formats & HOST_FORMAT_PBM) == 0)
            unlink((base + ".pbm").c_str());
    }
}
