/*
** host_pages.h: page images out of the printer stream, as files.
**
** A page of the stand-in formatter holds the strip bits as they are: two bit
** columns per device pixel. A page file has one pixel per device pixel, ink
** where either of its two bit columns is ink; the raw form keeps the bits.
** Pages are written as binary PBM (here) and as 1-bit gray PNG at 600 dpi
** (host_png.h).
*/
#ifndef XL_HOST_PAGES_H
#define XL_HOST_PAGES_H

#include <cstdint>
#include <string>
#include <vector>

#include "host_options.h"
#include "printstream.h"

constexpr uint32_t HOST_PNG_PIXELS_PER_METRE = 23622; /* 600 dpi */

/* A 1-bit image, 1 = ink, rows of rowBytes, the left-most pixel in the most
** significant bit. */
struct HostImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowBytes = 0;
    std::vector<uint8_t> bits;
};

/* The page at one pixel per device pixel (raw: the bits as they are). The
** image's buffer is reused when it is large enough. */
int host_PageImage(const PsPage &page, bool raw, HostImage *image);
int host_WritePbm(const std::string &path, const HostImage &image);
/* "page-NNN" for page n counted from 1 (three digits at least). */
std::string host_PageName(uint32_t n);
/* Removes page-NNN.pbm and page-NNN.png of a former run from page n on:
** through page `through` whatever is there, then up to the first number
** with neither file, so the folder holds this job's pages only. */
void host_RemovePagesFrom(const std::string &dir, uint32_t n, uint32_t through = 0);
/* Removes the files of pages 1 .. n in the formats (HOST_FORMAT_ bits) that
** this run does not write. */
void host_RemoveOtherFormats(const std::string &dir, uint32_t n, unsigned formats);

#endif
