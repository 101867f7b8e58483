/*
** img_rows.cpp: row data of images and raster patterns: the embedded data
** blocks, the run-length reader and the expansion of every pixel form to one
** gray byte (0 black, 255 white).
**
** Run-length data is one stream through a block: a run may pass the end of
** a row, and its rest opens the next row. Rows are written only within
** their own bytes.
*/
#include <algorithm>
#include <array>
#include <cstring>

#include "gstate.h"
#include "imgint.h"

/* ------------------------------------------------------------------------
** Data blocks.
*/
int img_ReadBlockLength(uint32_t *length) {
    *length = 0;
    // Input failure is tested before the result, so a failed stream returns 0 without raising
    // ERR_MISSING_DATA here; that error is kept for input that still reads but holds no length.
    const int ok = xl_ReadEmbeddedLength(length);
    if (inputFailed) return 0;
    if (!ok) return xl_SetError(ERR_MISSING_DATA, SUBSYS_KERNEL);
    return 1;
}

void img_FreeBigBlock(void) {
    if (imageState.bigBlock != nullptr) mem_Free(imageState.bigBlock);
    imageState.bigBlock = nullptr;
    imageState.bigBlockSize = 0;
}

uint8_t *img_ReadBlockData(uint32_t length) {
    ImageState &im = imageState;
    uint8_t *buffer;
    if (length < IMG_DATA_BLOCK_SIZE) {
        if (im.dataBlock == nullptr) im.dataBlock = static_cast<uint8_t *>(mem_Alloc(IMG_DATA_BLOCK_SIZE + 1));
        buffer = im.dataBlock;
    } else {
        if (im.bigBlock == nullptr || im.bigBlockSize < length) {
            img_FreeBigBlock();
            /* a length past what the job may still take is refused unread */
            if (static_cast<int64_t>(length) + 1 <= static_cast<int64_t>(memBudget) && length < MEM_MAX_REQUEST)
                im.bigBlock = static_cast<uint8_t *>(mem_Alloc(length + 1));
            if (im.bigBlock != nullptr) im.bigBlockSize = length;
        }
        buffer = im.bigBlock;
    }
    if (buffer == nullptr) {
        xl_NoMemoryFlagMemAndPage();
        return nullptr;
    }
    pReadBytes(buffer, length);
    if (inputFailed) return nullptr;
    buffer[length] = 0;
    return buffer;
}

/* ------------------------------------------------------------------------
** Run-length rows.
*/
void img_StartRle(RleReader *reader, const uint8_t *data, uint32_t length) {
    *reader = RleReader{data, length, 0, 0, 0, 0};
}

// Fills one row and returns 1, or 0 when the data ends or a 128 byte is met first; the bytes
// already written then stay and the rest of the row is untouched. The pending fields carry an
// unfinished run to the next call.
int img_DecodeRleRow(RleReader *r, uint8_t *row, uint32_t rowBytes) {
    uint32_t filled = 0;
    while (filled < rowBytes) {
        if (r->pendingCount == 0) {
            if (r->pos >= r->length) return 0;
            const uint8_t c = r->data[r->pos++];
            if (c == 128) return 0;
            if (c < 128) {
                r->pendingRepeat = 0;
                // A count byte below 128 opens a literal run: 5 means the next 6 bytes are copied.
                r->pendingCount = c + 1u;
            } else {
                if (r->pos >= r->length) return 0;
                r->pendingRepeat = 1;
                // Above 128 the following byte is repeated: 254 gives 257 - 254 = 3 copies.
                r->pendingCount = 257u - c;
                r->pendingByte = r->data[r->pos++];
            }
        }
        // With rows of 10 bytes, a run of 12 writes 10 here and leaves 2 pending for the next row.
        const uint32_t n = std::min(r->pendingCount, rowBytes - filled);
        if (r->pendingRepeat) {
            std::memset(row + filled, r->pendingByte, n);
        } else {
            if (n > r->length - r->pos) return 0;
            std::memcpy(row + filled, r->data + r->pos, n);
            r->pos += n;
        }
        filled += n;
        r->pendingCount -= n;
    }
    return 1;
}

/* ------------------------------------------------------------------------
** Pixel expansion.
*/
PixelFormat img_PixelFormat(uint8_t depth, uint8_t indexed) {
    const ColorState &cs = colorState;
    PixelFormat f{};
    f.depth = depth;
    f.indexed = indexed;
    f.palette = indexed ? cs.palette : nullptr;
    f.paletteSize = indexed && cs.palette ? cs.paletteSize : 0;
    const int32_t space = cs.colorSpace == COLOR_SPACE_INDEXED ? cs.paletteBaseSpace : cs.colorSpace;
    f.rgb = !indexed && depth == 2 && gs_IsThreeComponentSpace(space);
    f.invert = !indexed && space == COLOR_SPACE_CMY;
    return f;
}

// Rows are rounded up to whole bytes, with no further padding: width 11 takes 2 bytes at depth 0,
// 6 at depth 1, and 33 as RGB. The sum is 64-bit so that a large width cannot wrap.
uint64_t img_RawRowBytes(uint32_t width, const PixelFormat &f) {
    if (f.depth == 0) return (static_cast<uint64_t>(width) + 7) / 8;
    if (f.depth == 1) return (static_cast<uint64_t>(width) + 1) / 2;
    return static_cast<uint64_t>(width) * (f.rgb ? 3 : 1);
}

/* ------------------------------------------------------------------------
** Expansion by tables. A pixel value turns into its gray through a table
** made once a row: the palette padded with 0 past its end for indexed
** values, v x 17 for direct 4-bit ones, 255 and 0 (or the palette's two
** entries) for one-bit ones, where a table of byte masks spreads a source
** byte's bits over eight gray bytes at once. 8-bit and RGB rows are read
** with a memo of the last value: screenshots hold long runs of one colour,
** so an 8-bit row is compared eight bytes at a time with the last byte
** repeated, and an RGB pixel equal to the one before takes its gray.
*/
namespace {

/* The eight bytes of source byte b in memory order, 0xFF for each set bit
** from the most significant on. */
constexpr std::array<std::array<uint8_t, 8>, 256> MakeBitMasks() {
    std::array<std::array<uint8_t, 8>, 256> t{};
    for (int b = 0; b < 256; b++)
        for (int k = 0; k < 8; k++) t[b][k] = (b >> (7 - k)) & 1 ? 0xFF : 0x00;
    return t;
}
constexpr std::array<std::array<uint8_t, 8>, 256> kBitMasks = MakeBitMasks();

constexpr uint64_t Repeated(uint8_t v) { return 0x0101010101010101ull * v; }

inline uint64_t Load8(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

/* The gray of pixel value v under format f, as the tables hold it. */
inline uint8_t Mapped(const PixelFormat &f, uint32_t v) {
    if (!f.indexed) return static_cast<uint8_t>(v);
    return v < f.paletteSize ? f.palette[v] : 0;
}

void ExpandBits(const uint8_t *src, uint8_t *dst, uint32_t width, const PixelFormat &f) {
    const uint8_t zero = f.indexed ? Mapped(f, 0) : 0x00, one = f.indexed ? Mapped(f, 1) : 0xFF;
    /* from the last pixel back, so that dst may hold src at its start: the
    ** pixels of a part byte first, then whole bytes, each read before its
    ** eight gray bytes are written */
    uint32_t whole = width >> 3;
    for (uint32_t i = width; i-- > whole * 8;) dst[i] = (src[i >> 3] >> (7 - (i & 7))) & 1 ? one : zero;
    const uint64_t ink = Repeated(one), paper = Repeated(zero);
    while (whole-- > 0) {
        const uint64_t mask = Load8(kBitMasks[src[whole]].data());
        const uint64_t v = (mask & ink) | (~mask & paper);
        std::memcpy(dst + 8 * static_cast<size_t>(whole), &v, 8);
    }
}

void ExpandNibbles(const uint8_t *src, uint8_t *dst, uint32_t width, const PixelFormat &f) {
    uint8_t map[16];
    for (uint32_t v = 0; v < 16; v++) map[v] = f.indexed ? Mapped(f, v) : static_cast<uint8_t>(v * 17);
    /* from the last pixel back, as the bits above */
    uint32_t whole = width >> 1;
    if (width & 1) dst[width - 1] = map[src[whole] >> 4];
    while (whole-- > 0) {
        const uint8_t b = src[whole];
        dst[2 * static_cast<size_t>(whole)] = map[b >> 4];
        dst[2 * static_cast<size_t>(whole) + 1] = map[b & 0x0F];
    }
}

/* Eight bytes at a time, two words a step: a word that repeats the last
** byte of the word before repeats its gray; any other goes byte by byte
** through the map. The source bytes are read before their gray bytes are
** written (dst may be src). */
void ExpandIndexed(const uint8_t *src, uint8_t *dst, uint32_t width, const PixelFormat &f) {
    uint8_t padded[256];
    const uint8_t *map = f.palette;
    if (f.paletteSize < 256) {
        if (f.paletteSize > 0) std::memcpy(padded, f.palette, f.paletteSize);
        std::memset(padded + f.paletteSize, 0, 256 - f.paletteSize);
        map = padded;
    }
    if (width == 0) return;
    uint64_t lastSource = Repeated(src[0]), lastGray = Repeated(map[src[0]]);
    auto word = [&](const uint8_t *b, uint8_t *out) {
        if (Load8(b) == lastSource) {
            std::memcpy(out, &lastGray, 8);
            return;
        }
        for (int k = 0; k < 8; k++) out[k] = map[b[k]];
        lastSource = Repeated(b[7]);
        lastGray = Repeated(map[b[7]]);
    };
    uint32_t i = 0;
    for (; i + 16 <= width; i += 16) {
        uint8_t b[16];
        std::memcpy(b, src + i, 16);
        if (Load8(b) == lastSource && Load8(b + 8) == lastSource) {
            std::memcpy(dst + i, &lastGray, 8);
            std::memcpy(dst + i + 8, &lastGray, 8);
            continue;
        }
        word(b, dst + i);
        word(b + 8, dst + i + 8);
    }
    if (i + 8 <= width) {
        uint8_t b[8];
        std::memcpy(b, src + i, 8);
        word(b, dst + i);
        i += 8;
    }
    for (; i < width; i++) dst[i] = map[src[i]];
}

/* A pixel equal to the one before takes its gray; eight pixels at a time,
** three words that repeat the last pixel of the eight before take its gray
** at once. A step's 24 source bytes are read before its eight gray bytes
** are written, and those lie below every byte still to read (dst may be
** src). */
void ExpandRgb(const uint8_t *src, uint8_t *dst, uint32_t width, const PixelFormat &f) {
    uint32_t last = 0xFFFFFFFFu;  /* no colour's key */
    uint8_t gray = 0;
    const uint8_t flip = f.invert ? 0xFF : 0x00;
    auto pixel = [&](const uint8_t *p) {
        const uint32_t key = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
        if (key != last) {
            last = key;
            gray = static_cast<uint8_t>(gs_RgbToGray(p[0], p[1], p[2]) ^ flip);
        }
        return gray;
    };
    uint64_t repeated[3] = {0, 0, 0}, grays = 0;
    bool haveRepeated = false;
    uint32_t i = 0;
    for (; i + 8 <= width; i += 8) {
        uint8_t b[24];
        std::memcpy(b, src + 3 * static_cast<size_t>(i), 24);
        if (haveRepeated && Load8(b) == repeated[0] && Load8(b + 8) == repeated[1] && Load8(b + 16) == repeated[2]) {
            std::memcpy(dst + i, &grays, 8);
            continue;
        }
        for (int k = 0; k < 8; k++) dst[i + k] = pixel(b + 3 * k);
        uint8_t t[24];
        for (int k = 0; k < 8; k++) std::memcpy(t + 3 * k, b + 21, 3);
        repeated[0] = Load8(t);
        repeated[1] = Load8(t + 8);
        repeated[2] = Load8(t + 16);
        grays = Repeated(gray);
        haveRepeated = true;
    }
    for (; i < width; i++) dst[i] = pixel(src + 3 * static_cast<size_t>(i));
}

}  // namespace

void img_ExpandRow(const uint8_t *src, uint8_t *dst, uint32_t width, const PixelFormat &f) {
    if (f.depth == 0) return ExpandBits(src, dst, width, f);
    if (f.depth == 1) return ExpandNibbles(src, dst, width, f);
    if (f.rgb) return ExpandRgb(src, dst, width, f);
    if (f.indexed) return ExpandIndexed(src, dst, width, f);
    if (dst != src && width > 0) std::memmove(dst, src, width);
}
