/*
** xlcompare_lib.cpp: PBM reading and the two page comparisons.
**
** Algorithm of the solid comparison: each image is dilated by one pixel
** (a row OR its neighbours, shifted one column either way, then three rows
** ORed), and the ink of the other image inside the compared region is
** counted where the dilation has ink, 64 pixels a word.
*/
#include "tools/xlcompare_lib.h"

#include <algorithm>
#include <cmath>
#include <bit>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

// Reads PBM files into bitmaps of 64-bit words and computes the figures for solid ink, gray tiles
// and halftoned blocks. The solid comparison cuts or pads both pages to one size, builds a mask of
// that size, and counts bits over whole words; this needs equal dimensions and no stray ink in a
// row's padding bits. The gray and block figures read single pixels through At instead, which
// gives no ink outside an image. Parsing failures return false through a helper that stores the
// message if the caller wants one.
bool Fail(std::string *error, const std::string &what) {
    if (error) *error = what;
    return false;
}

/* Skips white space and comments of a PBM header. */
size_t SkipSpace(const uint8_t *d, size_t n, size_t at) {
    while (at < n) {
        if (d[at] == '#') {
            while (at < n && d[at] != '\n') at++;
        } else if (d[at] == ' ' || d[at] == '\t' || d[at] == '\r' || d[at] == '\n') {
            at++;
        } else {
            break;
        }
    }
    return at;
}

// Leaves the position just after the last digit read, so the caller can step over the single
// separator before binary data. Nine digits at most keep the value below 2^32; no digit at all is
// a failure.
bool Number(const uint8_t *d, size_t n, size_t *at, uint32_t *value) {
    *at = SkipSpace(d, n, *at);
    uint64_t v = 0;
    size_t digits = 0;
    while (*at < n && d[*at] >= '0' && d[*at] <= '9' && digits < 9) {
        v = v * 10 + (d[*at] - '0');
        (*at)++;
        digits++;
    }
    *value = static_cast<uint32_t>(v);
    return digits > 0;
}

// The input and output must be different rows: in[i - 1] is read after out[i - 1] has been
// written. Ink crosses word borders both ways: pixel 63, bit 0 of word 0, also sets pixel 64, bit
// 63 of word 1.
void DilateRow(const uint64_t *in, uint64_t *out, uint32_t words) {
    for (uint32_t i = 0; i < words; i++) {
        const uint64_t w = in[i];
        const uint64_t fromLeft = i > 0 ? in[i - 1] << 63 : 0;       /* the previous pixel moves right */
        const uint64_t fromRight = i + 1 < words ? in[i + 1] >> 63 : 0;
        out[i] = w | (w >> 1) | fromLeft | (w << 1) | fromRight;
    }
}

// The vertical pass reads the rows of one copy and writes to another. Done in place, row y would
// already hold ink from y - 1 and pass it on to y + 1, spreading it more than one pixel. Bits that
// spread into the padding past the width are dropped when the caller ANDs with the mask.
XlcBitmap Dilate(const XlcBitmap &image) {
    XlcBitmap across = image, out = image;
    for (uint32_t y = 0; y < image.height; y++) DilateRow(image.Row(y), across.Row(y), image.words);
    for (uint32_t y = 0; y < image.height; y++)
        for (uint32_t i = 0; i < image.words; i++) {
            uint64_t w = across.Row(y)[i];
            if (y > 0) w |= across.Row(y - 1)[i];
            if (y + 1 < image.height) w |= across.Row(y + 1)[i];
            out.Row(y)[i] = w;
        }
    return out;
}

/* The compared region as a mask of the given size. */
XlcBitmap Mask(const XlcRegion &region, uint32_t width, uint32_t height) {
    XlcBitmap m = xlc_Blank(width, height);
    const uint32_t w = std::min(region.width, width), h = std::min(region.height, height);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) xlc_Set(&m, x, y);
    // Boxes may overlap or reach outside the region; the loops clamp them to it, and clearing a
    // bit twice changes nothing.
    for (const XlcBox &b : region.excluded)
        for (int32_t y = std::max(b.y0, 0); y < b.y1 && y < static_cast<int32_t>(h); y++)
            for (int32_t x = std::max(b.x0, 0); x < b.x1 && x < static_cast<int32_t>(w); x++)
                m.Row(y)[x / 64] &= ~(uint64_t{1} << (63 - x % 64));
    return m;
}

/* The image in the frame of another size (cut or padded with no ink). */
XlcBitmap Framed(const XlcBitmap &image, uint32_t width, uint32_t height) {
    XlcBitmap out = xlc_Blank(width, height);
    const uint32_t words = std::min(image.words, out.words);
    for (uint32_t y = 0; y < height && y < image.height; y++)
        std::copy(image.Row(y), image.Row(y) + words, out.Row(y));
    // Clears the columns past the width in the last word, which the whole-word copy may have
    // filled. For width 70 the shift is 58, keeping the top 6 bits. A multiple of 64 has no
    // padding, and would ask for an undefined shift by 64.
    if (width % 64)
        for (uint32_t y = 0; y < height; y++) out.Row(y)[out.words - 1] &= ~uint64_t{0} << (64 - width % 64);
    return out;
}

// The bitmaps must have the same dimensions, since one index runs through all three word arrays.
uint64_t CountAnd(const XlcBitmap &a, const XlcBitmap &b, const XlcBitmap &c) {
    uint64_t n = 0;
    for (size_t i = 0; i < a.bits.size(); i++) n += std::popcount(a.bits[i] & b.bits[i] & c.bits[i]);
    return n;
}

uint64_t CountAnd(const XlcBitmap &a, const XlcBitmap &b) {
    uint64_t n = 0;
    for (size_t i = 0; i < a.bits.size(); i++) n += std::popcount(a.bits[i] & b.bits[i]);
    return n;
}

}  // namespace

// Pixel (x, y) goes to (y, width - 1 - x), so the top right corner becomes the top left one and
// the sides change places.
XlcBitmap xlc_TurnCounterclockwise(const XlcBitmap &image) {
    XlcBitmap out = xlc_Blank(image.height, image.width);
    for (uint32_t y = 0; y < image.height; y++)
        for (uint32_t x = 0; x < image.width; x++)
            if (image.At(x, y)) xlc_Set(&out, y, image.width - 1 - x);
    return out;
}

XlcBitmap xlc_Blank(uint32_t width, uint32_t height) {
    XlcBitmap b;
    b.width = width;
    b.height = height;
    b.words = (width + 63) / 64;
    b.bits.assign(static_cast<size_t>(b.words) * height, 0);
    return b;
}

// A pixel outside the image is ignored.
void xlc_Set(XlcBitmap *image, uint32_t x, uint32_t y) {
    if (x < image->width && y < image->height) image->Row(y)[x / 64] |= uint64_t{1} << (63 - x % 64);
}

bool xlc_ParsePbm(const uint8_t *d, size_t n, XlcBitmap *image, std::string *error) {
    if (n < 2 || d[0] != 'P' || (d[1] != '4' && d[1] != '1')) return Fail(error, "not a PBM image");
    const bool plain = d[1] == '1';
    size_t at = 2;
    uint32_t width = 0, height = 0;
    if (!Number(d, n, &at, &width) || !Number(d, n, &at, &height) || width == 0 || height == 0 ||
        width > 200000 || height > 200000)
        return Fail(error, "bad PBM size");
    *image = xlc_Blank(width, height);
    if (plain) {
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++) {
                // Plain digits need no white space between them, so it is skipped before each
                // pixel and one character is taken; anything but '1' counts as no ink.
                at = SkipSpace(d, n, at);
                if (at >= n) return Fail(error, "PBM data cut short");
                if (d[at++] == '1') xlc_Set(image, x, y);
            }
        return true;
    }
    // Besides catching a missing raster, this keeps at no greater than n after the step below, so
    // that the unsigned n - at cannot wrap.
    if (at >= n) return Fail(error, "PBM data cut short");
    at++;  /* the single white-space byte after the height */
    const size_t rowBytes = (width + 7) / 8;
    if (n - at < rowBytes * height) return Fail(error, "PBM data cut short");
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t *src = d + at + rowBytes * y;
        uint64_t *row = image->Row(y);
        // The first byte of a row goes to the top of its word, to match the order of pixels: byte
        // 0 is shifted by 56, byte 7 by 0, and byte 9 lands in word 1 shifted by 48.
        for (size_t i = 0; i < rowBytes; i++) row[i / 8] |= static_cast<uint64_t>(src[i]) << (56 - 8 * (i % 8));
        // The file's padding bits may hold anything, so they are cleared to keep them out of the
        // bit counts.
        if (width % 64) row[image->words - 1] &= ~uint64_t{0} << (64 - width % 64);
    }
    return true;
}

bool xlc_ReadPbm(const std::string &path, XlcBitmap *image, std::string *error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return Fail(error, "can't read " + path);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!xlc_ParsePbm(data.data(), data.size(), image, error)) {
        if (error) *error = path + ": " + *error;
        return false;
    }
    return true;
}

// Ink past the frame is cut before the dilation and cannot match a pixel at the edge. The excluded
// boxes are applied through the mask alone, so ink inside a box can still match ink just outside
// it. Where one page is smaller than the frame, the other's ink there has nothing to match.
XlcSolidFigures xlc_CompareSolid(const XlcBitmap &reference, const XlcBitmap &candidate, const XlcRegion &region) {
    const uint32_t width = std::min(region.width, std::max(reference.width, candidate.width));
    const uint32_t height = std::min(region.height, std::max(reference.height, candidate.height));
    const XlcBitmap ref = Framed(reference, width, height), cand = Framed(candidate, width, height);
    const XlcBitmap mask = Mask(region, width, height);
    XlcSolidFigures f;
    f.referenceInk = CountAnd(ref, mask);
    f.candidateInk = CountAnd(cand, mask);
    f.referenceMatched = CountAnd(ref, mask, Dilate(cand));
    f.candidateMatched = CountAnd(cand, mask, Dilate(ref));
    return f;
}

XlcShare xlc_InkShare(const XlcBitmap &raw, const XlcBox &pixels, uint32_t tileWidth, uint32_t tileHeight,
                      uint32_t margin) {
    XlcShare s;
    // The horizontal limits are doubled because a pixel is two bit columns; the rows are not. A
    // box from x 100 to 500 with margin 2 gives columns 204 to 996, which hold two periods of 288,
    // so the window ends at 780.
    const int64_t left = 2 * (static_cast<int64_t>(pixels.x0) + margin), right = 2 * (static_cast<int64_t>(pixels.x1) - margin);
    const int64_t top = static_cast<int64_t>(pixels.y0) + margin, bottom = static_cast<int64_t>(pixels.y1) - margin;
    if (tileWidth == 0 || tileHeight == 0 || right <= left || bottom <= top) return s;
    const int64_t across = (right - left) / tileWidth, down = (bottom - top) / tileHeight;
    if (across == 0 || down == 0) return s;
    s.windowFits = true;
    s.window = XlcBox{static_cast<int32_t>(left), static_cast<int32_t>(top),
                      static_cast<int32_t>(left + across * tileWidth), static_cast<int32_t>(top + down * tileHeight)};
    for (int32_t y = s.window.y0; y < s.window.y1; y++)
        for (int32_t x = s.window.x0; x < s.window.x1; x++) {
            s.total++;
            if (raw.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y))) s.ink++;
        }
    return s;
}

XlcBlockFigures xlc_CompareBlocks(const XlcBitmap &reference, const XlcBitmap &candidate, const XlcBox &box,
                                  uint32_t block) {
    XlcBlockFigures f;
    if (block == 0 || box.x1 <= box.x0 || box.y1 <= box.y0) return f;
    // Whole blocks are counted from the box's top left corner and the rest is left out: a box 20
    // pixels wide with blocks of 8 has two across, and its last 4 columns are not read.
    const int64_t across = (static_cast<int64_t>(box.x1) - box.x0) / block;
    const int64_t down = (static_cast<int64_t>(box.y1) - box.y0) / block;
    double sr = 0, sc = 0, srr = 0, scc = 0, src = 0;
    for (int64_t j = 0; j < down; j++)
        for (int64_t i = 0; i < across; i++) {
            uint32_t r = 0, c = 0;
            for (uint32_t dy = 0; dy < block; dy++)
                for (uint32_t dx = 0; dx < block; dx++) {
                    const uint32_t x = static_cast<uint32_t>(box.x0 + i * block + dx);
                    const uint32_t y = static_cast<uint32_t>(box.y0 + j * block + dy);
                    r += reference.At(x, y);
                    c += candidate.At(x, y);
                }
            const double a = static_cast<double>(r) / (block * block), b = static_cast<double>(c) / (block * block);
            sr += a, sc += b, srr += a * a, scc += b * b, src += a * b;
            f.blocks++;
        }
    if (f.blocks == 0) return f;
    const double n = static_cast<double>(f.blocks);
    f.referenceMean = sr / n;
    f.candidateMean = sc / n;
    // Covariance and variances come from the running sums, as the mean of the products less the
    // product of the means, so no block shares need to be stored.
    const double cov = src / n - f.referenceMean * f.candidateMean;
    const double vr = srr / n - f.referenceMean * f.referenceMean, vc = scc / n - f.candidateMean * f.candidateMean;
    // A correlation is undefined when a side has no variance. Two blank areas, both with variance
    // 0, then count as 1; a varying area against a blank one counts as 0.
    f.correlation = vr > 0 && vc > 0 ? cov / std::sqrt(vr * vc) : (vr == vc ? 1.0 : 0.0);
    return f;
}
