/*
** host_pages.cpp: page conversion, the PBM writer and the page files' names.
**
** Halving: output pixel x is the OR of bit columns 2x and 2x+1 of the strip
** row (host_HalveRow). Files are created without following a link
** (O_NOFOLLOW) and replace any former file of the name.
*/
#include "host_pages.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "host_files.h"
#include "host_halve.h"

int host_PageImage(const PsPage &page, bool raw, HostImage *image)
{
    image->width = image->height = image->rowBytes = 0;
    if (page.bits == nullptr || page.width == 0 || page.height == 0) {
        image->bits.clear();
        return 0;
    }
    if (raw) {
        image->width = page.width;
        image->height = page.height;
        image->rowBytes = page.rowBytes;
        image->bits.assign(page.bits, page.bits + static_cast<size_t>(page.rowBytes) * page.height);
        return 1;
    }
    image->width = (page.width + 1) / 2;
    image->height = page.height;
    image->rowBytes = (image->width + 7) / 8; /* (page.rowBytes + 1) / 2 */
    /* The buffer is kept from page to page, and every byte is written
    ** below: it is not cleared first. */
    image->bits.resize(static_cast<size_t>(image->rowBytes) * image->height);
    const uint32_t extra = image->rowBytes * 8 - image->width;
    for (uint32_t y = 0; y < page.height; y++) {
        uint8_t *dst = image->bits.data() + static_cast<size_t>(y) * image->rowBytes;
        host_HalveRow(page.bits + static_cast<size_t>(y) * page.rowBytes, page.rowBytes, dst);
        /* Bits past the width in the last byte stay clear. */
        if (extra > 0)
            dst[image->rowBytes - 1] &= static_cast<uint8_t>(0xFF << extra);
    }
    return 1;
}

int host_WritePbm(const std::string &path, const HostImage &image)
{
    FILE *f = host_CreateFile(path);
    if (f == nullptr)
        return 0;
    bool ok = fprintf(f, "P4\n%u %u\n", image.width, image.height) > 0 &&
              fwrite(image.bits.data(), 1, image.bits.size(), f) == image.bits.size();
    return fclose(f) == 0 && ok ? 1 : 0;
}

std::string host_PageName(uint32_t n)
{
    char name[32];
    snprintf(name, sizeof name, "page-%03u", n);
    return name;
}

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
