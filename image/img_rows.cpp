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
#include <cstring>

#include "gstate.h"
#include "imgint.h"

/* ------------------------------------------------------------------------
** Data blocks.
*/
int img_ReadBlockLength(uint32_t *length) {
    *length = 0;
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
        memFailed = 1;
        pageMemFailed = 1;
        xl_SetError(ERR_INSUFFICIENT_MEMORY, SUBSYS_KERNEL);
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

int img_DecodeRleRow(RleReader *r, uint8_t *row, uint32_t rowBytes) {
    uint32_t filled = 0;
    while (filled < rowBytes) {
        if (r->pendingCount == 0) {
            if (r->pos >= r->length) return 0;
            const uint8_t c = r->data[r->pos++];
            if (c == 128) return 0;
            if (c < 128) {
                r->pendingRepeat = 0;
                r->pendingCount = c + 1u;
            } else {
                if (r->pos >= r->length) return 0;
                r->pendingRepeat = 1;
                r->pendingCount = 257u - c;
                r->pendingByte = r->data[r->pos++];
            }
        }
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

uint64_t img_RawRowBytes(uint32_t width, const PixelFormat &f) {
    if (f.depth == 0) return (static_cast<uint64_t>(width) + 7) / 8;
    if (f.depth == 1) return (static_cast<uint64_t>(width) + 1) / 2;
    return static_cast<uint64_t>(width) * (f.rgb ? 3 : 1);
}

namespace {

inline uint8_t Mapped(const PixelFormat &f, uint32_t v) {
    if (!f.indexed) return static_cast<uint8_t>(v);
    return v < f.paletteSize ? f.palette[v] : 0;
}

}  // namespace

void img_ExpandRow(const uint8_t *src, uint8_t *dst, uint32_t width, const PixelFormat &f) {
    if (f.depth == 0) {
        /* from the last pixel back, so that dst may hold src at its start */
        for (uint32_t i = width; i-- > 0;) {
            const uint32_t bit = (src[i >> 3] >> (7 - (i & 7))) & 1;
            dst[i] = f.indexed ? Mapped(f, bit) : (bit ? 0xFF : 0x00);
        }
        return;
    }
    if (f.depth == 1) {
        for (uint32_t i = width; i-- > 0;) {
            const uint32_t nibble = (i & 1) ? src[i >> 1] & 0x0F : src[i >> 1] >> 4;
            dst[i] = f.indexed ? Mapped(f, nibble) : static_cast<uint8_t>(nibble * 17);
        }
        return;
    }
    if (f.rgb) {
        for (uint32_t i = 0; i < width; i++) {
            const uint8_t r = src[3 * i], g = src[3 * i + 1], b = src[3 * i + 2];
            uint8_t v;
            if (r == 255 && g == 255 && b == 255) v = 255;
            else if (r == 0 && g == 0 && b == 0) v = 0;
            else v = gs_RgbToGray(r, g, b);
            dst[i] = f.invert ? static_cast<uint8_t>(255 - v) : v;
        }
        return;
    }
    if (f.indexed) {
        for (uint32_t i = 0; i < width; i++) dst[i] = Mapped(f, src[i]);
    } else if (dst != src) {
        std::memmove(dst, src, width);
    }
}
