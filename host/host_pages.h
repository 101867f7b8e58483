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

/* The size of the page's file: one pixel per device pixel, or the bits as
** they are (raw). */
void host_PageSize(const PsPage &page, bool raw, uint32_t *width, uint32_t *rowBytes);
/* Rows first .. first + count - 1 of the page's file into dst (rows of the
** file's row bytes; bits past the width clear). */
void host_PageRows(const PsPage &page, bool raw, uint32_t first, uint32_t count, uint8_t *dst);
/* The whole page (host_PageRows of every row). The image's buffer is reused
** when it is large enough. */
int host_PageImage(const PsPage &page, bool raw, HostImage *image);

/* A binary PBM file written a run of rows at a time, in any order (each run
** at its place in the file). */
class HostPbmFile {
public:
    HostPbmFile() = default;
    ~HostPbmFile();
    HostPbmFile(const HostPbmFile &) = delete;
    HostPbmFile &operator=(const HostPbmFile &) = delete;
    /* Creates the file and writes its header. Returns 1, or 0. */
    int open(const std::string &path, uint32_t width, uint32_t height);
    /* Rows first .. first + count - 1, rows of (width + 7) / 8 bytes. May be
    ** called from several threads at once. Returns 1, or 0. */
    int writeRows(uint32_t first, uint32_t count, const uint8_t *rows) const;
    /* Closes the file. Returns 1, or 0 when it could not be written whole. */
    int close();

private:
    int fd_ = -1;
    uint64_t head_ = 0;
    uint32_t rowBytes_ = 0;
};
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
