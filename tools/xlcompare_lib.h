/*
** xlcompare_lib.h: comparing a page xlrender printed with a reference
** rendering of the same page.
**
** Solid ink is compared by its edges: a page agrees when almost every ink
** pixel of each image has ink of the other within one pixel (its 3 x 3
** neighbourhood). Gray areas are not compared pixel by pixel, since the two
** renderers halftone differently: the share of ink in the printed strip bits
** over a whole number of halftone tile periods is compared with the share
** of the tile the renderer uses for that gray.
*/
#ifndef XL_TOOLS_XLCOMPARE_LIB_H
#define XL_TOOLS_XLCOMPARE_LIB_H

#include <cstdint>
#include <string>
#include <vector>

/* A 1-bit image, 1 = ink; rows of 64-bit words, pixel x in bit 63 - x % 64
** of word x / 64. */
struct XlcBitmap {
    uint32_t width = 0, height = 0;
    uint32_t words = 0;            /* words a row */
    std::vector<uint64_t> bits;
    uint64_t *Row(uint32_t y) { return bits.data() + static_cast<size_t>(y) * words; }
    const uint64_t *Row(uint32_t y) const { return bits.data() + static_cast<size_t>(y) * words; }
    bool At(uint32_t x, uint32_t y) const {
        return x < width && y < height && (Row(y)[x / 64] >> (63 - x % 64) & 1);
    }
};

/* Reads a binary (P4) or plain (P1) PBM; the first image of a file. */
bool xlc_ReadPbm(const std::string &path, XlcBitmap *image, std::string *error);
bool xlc_ParsePbm(const uint8_t *data, size_t length, XlcBitmap *image, std::string *error);
XlcBitmap xlc_Blank(uint32_t width, uint32_t height);
void xlc_Set(XlcBitmap *image, uint32_t x, uint32_t y);
/* The image turned a quarter turn counterclockwise (a landscape reference
** in the portrait frame of the printed page). */
XlcBitmap xlc_TurnCounterclockwise(const XlcBitmap &image);

struct XlcBox {
    int32_t x0, y0, x1, y1;   /* pixels x0 .. x1 - 1, rows y0 .. y1 - 1 */
};

/* Where the two pages are compared: from the origin to the given width and
** height (the parts the renderer means to leave blank are outside), less the
** excluded boxes (gray areas). */
struct XlcRegion {
    uint32_t width, height;
    std::vector<XlcBox> excluded;
};

struct XlcSolidFigures {
    uint64_t referenceInk = 0, candidateInk = 0;
    uint64_t referenceMatched = 0;  /* reference ink with candidate ink within a pixel */
    uint64_t candidateMatched = 0;
    double ReferenceShare() const { return referenceInk ? static_cast<double>(referenceMatched) / referenceInk : 1.0; }
    double CandidateShare() const { return candidateInk ? static_cast<double>(candidateMatched) / candidateInk : 1.0; }
    bool Agree(double least) const { return ReferenceShare() >= least && CandidateShare() >= least; }
};
XlcSolidFigures xlc_CompareSolid(const XlcBitmap &reference, const XlcBitmap &candidate, const XlcRegion &region);

/* Ink share of raw strip bits (two bit columns a pixel) inside a box given
** in pixels, over the largest window of whole tile periods (tileWidth in bit
** columns, tileHeight in rows) that fits in the box less a margin. */
struct XlcShare {
    bool windowFits = false;
    XlcBox window{};               /* in bit columns and rows */
    uint64_t ink = 0, total = 0;
    double Share() const { return total ? static_cast<double>(ink) / total : 0.0; }
};
XlcShare xlc_InkShare(const XlcBitmap &raw, const XlcBox &pixels, uint32_t tileWidth, uint32_t tileHeight,
                      uint32_t marginPixels);

/* Halftoned areas against each other: the ink share of every whole block of
** block x block pixels inside the box, in both images, and the correlation
** of the two sets of shares (1 when they rise and fall together). */
struct XlcBlockFigures {
    uint64_t blocks = 0;
    double correlation = 0;
    double referenceMean = 0, candidateMean = 0;
};
XlcBlockFigures xlc_CompareBlocks(const XlcBitmap &reference, const XlcBitmap &candidate, const XlcBox &box,
                                  uint32_t block);

#endif
