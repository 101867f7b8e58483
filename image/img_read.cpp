/*
** img_read.cpp: ReadImage, one block of an open image's rows: the block's
** attributes and length, the rows decoded (uncompressed, run-length or
** JPEG) and expanded to gray, and handed to the path BeginImage chose: gray
** rows to the run renderer, 1-bit rows gathered in the row block for the
** strip store's copiers, which the two row-block callbacks here drive.
*/
#include <algorithm>
#include <cstring>

#include "displaylist.h"
#include "imgint.h"
#include "job.h"

namespace {

constexpr uint8_t DETAIL_JPEG_DEPTH = 27;

int BadValue() { return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_IMAGE); }
int Missing() { return xl_SetError(ERR_MISSING_DATA, SUBSYS_IMAGE); }
int Extra() { return xl_SetError(ERR_EXTRA_DATA, SUBSYS_IMAGE); }

/* A row failed to render: strips and image go. */
int RenderFailed() {
    img_ReleaseStrips();
    img_ReleaseImage();
    return xl_NoMemoryFlagMemAndPage();
}

struct ReadAttrs {
    const AttributeEntry *height = nullptr, *mode = nullptr, *start = nullptr, *pad = nullptr, *length = nullptr;
};

// The list is walked from its last entry to its first, so when an attribute id occurs twice the
// earlier entry overwrites the later one and wins. Duplicates are still checked for type, and an
// id outside the five cases fails the operator. Pad multiple and byte length are optional and stay
// null when absent.
int ReadReadAttrs(ReadAttrs &a) {
    if (attrCount < 1) return xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
    for (int i = attrCount - 1; i >= 0; i--) {
        const AttributeEntry *e = &attrList[i];
        uint8_t want;
        const AttributeEntry **slot;
        switch (e->id) {
        case ATTR_BLOCK_HEIGHT: want = DT_UINT16; slot = &a.height; break;
        case ATTR_COMPRESS_MODE: want = DT_UBYTE; slot = &a.mode; break;
        case ATTR_START_LINE: want = DT_UINT16; slot = &a.start; break;
        case ATTR_PAD_BYTES_MULTIPLE: want = DT_UBYTE; slot = &a.pad; break;
        case ATTR_BLOCK_BYTE_LENGTH: want = DT_UINT32; slot = &a.length; break;
        default: return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
        }
        if (e->tag != want) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_IMAGE);
        *slot = e;
    }
    if (a.pad != nullptr) {
        // The pad multiple must be 1 to 4. img_ReadImage divides by it, so zero has to be stopped
        // here, and the upper bound keeps a row's padding within the 3 bytes that ReadRows can
        // pass over.
        const uint32_t p = xl_AttrUInt(a.pad, 0);
        if (p == 0 || p > 4) return BadValue();
    }
    if (!a.height || !a.mode || !a.start) return xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
    return 1;
}

/* The block is done: ReadImage or EndImage may follow. */
int BlockDone() {
    imageState.blockDone = 1;
    nextOperator = 0xB1;
    nextOperatorAlt = 0xB2;
    return 1;
}

/* A JPEG block: the whole image, one MCU row of lines at a time. */
int ReadJpegBlock(uint32_t length) {
    ImageState &im = imageState;
    JpegDecoder *d = &jpegDecoder;
    auto failed = [d]() {
        jpeg_FreeTables();
        jpeg_ReleaseBuffers(JPEG_FREE_OUTPUT, d);
        return 0;
    };
    if (!jpeg_Start(JPEG_ONE_MCU_ROW, length, im.sourceWidth, im.sourceHeight, d, nullptr, JPEG_OUTPUT_ALLOCATED))
        return failed();
    while (!jpeg_Ended(d)) {
        if (!jpeg_ReadScanlines(JPEG_AT_OUTPUT_START, d)) return failed();
        const uint32_t lines = jpeg_LinesDelivered(d);
        const uint8_t *row = jpeg_Output(d);
        for (uint32_t k = 0; k < lines; k++, row += im.sourceWidth) {
            im.linesDone++;
            im.curRow = row;
            if (im.visibility != IMG_INVISIBLE && !img_RenderGrayRow(0, 1)) {
                jpeg_FreeTables();
                jpeg_ReleaseBuffers(JPEG_FREE_OUTPUT, d);
                return RenderFailed();
            }
        }
    }
    jpeg_ReleaseBuffers(JPEG_FREE_OUTPUT, d);
    return BlockDone();
}

/* One source row of a 1-bit path made ready in its row-block row: padding
** cleared, and for path 15 the bits turned to ink polarity and each 4-byte
** group reversed so that a little-endian word read has the left-most pixel
** in bit 31. */
void PrepareBitRow(uint8_t *row) {
    const ImageState &im = imageState;
    // The stride must be at least rawRowBytes, or the unsigned length of this clear would wrap.
    std::memset(row + im.rawRowBytes, 0, im.rowBlockStride - im.rawRowBytes);
    if (im.path != IMG_PATH_DIRECT) return;
    const bool invert = im.bitPolarity == POLARITY_ONE_WHITE;
    // Source bytes 80 00 00 01 are stored as 01 00 00 80, which a little-endian read gives as
    // 0x80000001 with the left-most pixel on top. Inversion also turns the cleared padding inside
    // rowBytes into ones; img_PutRowsDirect passes a right edge no further than the last source
    // column.
    for (uint32_t i = 0; i + 4 <= im.rowBytes; i += 4) {
        uint8_t b0 = row[i], b1 = row[i + 1], b2 = row[i + 2], b3 = row[i + 3];
        if (invert) b0 = ~b0, b1 = ~b1, b2 = ~b2, b3 = ~b3;
        row[i] = b3, row[i + 1] = b2, row[i + 2] = b1, row[i + 3] = b0;
    }
}

/* Hands the pending rows of the row block to the path's callback. */
int FlushRowBlock() {
    ImageState &im = imageState;
    if (im.rowBlockUsed == 0) return 1;
    if (im.visibility == IMG_INVISIBLE) {
        im.rowBlockUsed = 0;
        return 1;
    }
    return im.rowBlockCallback();
}

/* The rows of one uncompressed or run-length block. */
int ReadRows(const uint8_t *block, uint32_t length, uint32_t rows, uint32_t sourceRowBytes, int compressed) {
    ImageState &im = imageState;
    const uint64_t rowSourceBytes = img_RawRowBytes(im.sourceWidth, im.format);
    RleReader rle;
    img_StartRle(&rle, block, length);
    uint32_t offset = 0;
    for (uint32_t r = 0; r < rows; r++) {
        const bool bitPath = im.path != IMG_PATH_RUNS;
        uint8_t *target;
        if (bitPath) {
            if (im.rowBlockUsed >= im.rowBlockRows && !FlushRowBlock()) return RenderFailed();
            target = im.rowBlock + static_cast<size_t>(im.rowBlockUsed) * im.rowBlockStride;
        } else {
            // Run-length bytes of low depths are decoded into bitRowCopy when there is one.
            // Otherwise they land in rowBuffer and are expanded in place, which img_ExpandRow
            // allows because it reads source bytes before overwriting them.
            target = im.colorDepth < 2 && im.bitRowCopy != nullptr ? im.bitRowCopy : im.rowBuffer;
        }
        const uint8_t *source;
        if (compressed) {
            /* the row's own bytes are decoded; its padding is passed over */
            if (!img_DecodeRleRow(&rle, target, static_cast<uint32_t>(rowSourceBytes))) return Missing();
            // Padding is part of the run-length stream, so it must be decoded to keep the reader
            // in step for the next row. It is at most 3 bytes, as with 5 raw bytes padded to 8,
            // and so fits the scratch.
            if (sourceRowBytes > rowSourceBytes) {
                uint8_t scratch[4];
                if (!img_DecodeRleRow(&rle, scratch, static_cast<uint32_t>(sourceRowBytes - rowSourceBytes)))
                    return Missing();
            }
            source = target;
        } else {
            // The sum is made in 64 bits so that a large row size cannot wrap past the length
            // check.
            if (static_cast<uint64_t>(offset) + sourceRowBytes > length) return Missing();
            source = block + offset;
            offset += sourceRowBytes;
        }
        if (bitPath) {
            if (source != target) std::memcpy(target, source, im.rawRowBytes);
            PrepareBitRow(target);
            if (++im.rowBlockUsed == im.rowBlockRows && !FlushRowBlock()) return RenderFailed();
            continue;
        }
        img_ExpandRow(source, im.rowBuffer, im.sourceWidth, im.format);
        im.linesDone++;
        im.curRow = im.rowBuffer;
        if (im.visibility != IMG_INVISIBLE && !img_RenderGrayRow(0, 1)) return RenderFailed();
    }
    const uint32_t consumed = compressed ? rle.pos : offset;
    // A literal run left unfinished means data beyond the last row. The rest of a repeat run is
    // accepted, since its single data byte has already been consumed.
    if (compressed && rle.pendingCount != 0 && !rle.pendingRepeat) return Extra();
    if (consumed < length) return Extra();
    if (consumed > length) return Missing();
    return 1;
}

}  // namespace

int img_ReadImage(void) {
    ImageState &im = imageState;
    if (!im.imageOpen) return xl_SetError(ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL);
    ReadAttrs a;
    if (!ReadReadAttrs(a)) return 0;
    const uint32_t blockHeight = xl_AttrUInt(a.height, 0), mode = xl_AttrUInt(a.mode, 0);
    const uint32_t startLine = xl_AttrUInt(a.start, 0);
    const uint32_t pad = a.pad ? xl_AttrUInt(a.pad, 0) : 4;
    // Blocks must follow one another without gap or overlap: each start line has to equal the rows
    // read so far.
    if (startLine != static_cast<uint32_t>(im.linesRead)) return BadValue();
    im.linesRead += static_cast<int32_t>(blockHeight);
    if (im.linesRead > im.sourceHeight) return BadValue();
    if (mode == 2 && im.colorDepth != 2)
        return xl_SetErrorInfo(ERR_INTERNAL_ERROR, SUBSYS_JPEG, DETAIL_JPEG_DEPTH, nullptr, 0, nullptr, 0);
    if (mode > 2) return BadValue();

    uint32_t length = 0;
    if (!img_ReadBlockLength(&length)) return 0;
    // An empty block succeeds with nothing drawn, yet its height has already been added to
    // linesRead, so the next block must start after it.
    if (length == 0) return BlockDone();
    if (a.length != nullptr) {
        const uint32_t given = xl_AttrUInt(a.length, 0);
        if (given < length) return Extra();
        if (given > length) return Missing();
    }
    // This comes before img_ReadBlockData because the JPEG decoder is given only the length; the
    // block is not buffered here.
    if (mode == 2) return ReadJpegBlock(length);

    const uint8_t *block = img_ReadBlockData(length);
    if (block == nullptr) return 0;
    const uint64_t raw = img_RawRowBytes(im.sourceWidth, im.format);
    // Without a pad attribute rows are rounded up to 4 bytes, so 5 raw bytes take 8; with a
    // multiple of 3 they take 6.
    uint64_t sourceRowBytes = (raw + 3) & ~3ull;
    if (pad < 4) {
        sourceRowBytes = (raw + pad - 1) / pad * pad;
        // Only uncompressed data has a length known from the height, so a mismatch is caught here
        // before any row is drawn. With 4-byte padding ReadRows finds it while going through the
        // rows.
        if (mode != 1) {
            const uint64_t want = sourceRowBytes * blockHeight;
            if (want < length) return Extra();
            if (want > length) return Missing();
        }
    }
    if (!ReadRows(block, length, blockHeight, static_cast<uint32_t>(sourceRowBytes), mode == 1)) return 0;
    return BlockDone();
}

/* ------------------------------------------------------------------------
** The row-block callbacks of the 1-bit paths.
*/
int img_RowNoop(void) {
    // Emptying the block is still needed, or ReadRows would have no room for its next row.
    imageState.rowBlockUsed = 0;
    return 1;
}

int img_PutRowsDirect(void) {
    ImageState &im = imageState;
    const int32_t rows = static_cast<int32_t>(im.rowBlockUsed);
    im.rowBlockUsed = 0;
    const int32_t dir = im.yStepY < 0 ? -1 : 1;
    const int32_t row0 = (im.originY >> 16);
    const int32_t col0 = (im.originX >> 16);
    const int32_t top = im.boxTop >> 16, bottom = im.boxBottom >> 16;
    const int32_t left = std::max<int32_t>(im.boxLeft >> 16, col0);
    const int32_t right = std::min<int32_t>(im.boxRight >> 16, col0 + im.sourceWidth - 1);
    /* the source rows whose device rows lie in the box */
    int32_t first = 0, last = rows - 1;
    // Going down from row 100 with the box top at 103, first becomes 3. Going up from row 100 with
    // a box of 95 to 98, source rows 2 to 5 remain.
    if (dir > 0) {
        first = std::max(first, top - row0);
        last = std::min(last, bottom - row0);
    } else {
        first = std::max(first, row0 - bottom);
        last = std::min(last, row0 - top);
    }
    int ok = 1;
    if (first <= last && left <= right) {
        // Whole 32-pixel groups are skipped by address and the rest by bit: a skip of 37 moves 4
        // bytes and leaves 5 bits.
        const uint32_t skip = static_cast<uint32_t>(left - col0);
        const uint8_t *src = im.rowBlock + static_cast<size_t>(first) * im.rowBlockStride + (skip >> 5) * 4;
        ok = img_StoreRow(src, im.rowBlockStride, skip & 31, row0 + first * dir, last - first + 1, dir, left, right);
    }
    // The origin moves past all rows, including those clipped away, so the next row block lands in
    // the right place. The 64-bit product is clamped so that it saturates instead of wrapping.
    im.originY = static_cast<Fixed>(std::clamp<int64_t>(static_cast<int64_t>(im.originY) + static_cast<int64_t>(rows) * im.yStepY,
                                                       INT32_MIN, INT32_MAX));
    return ok;
}

// Source rows become device columns here: yStepX gives the direction from row to row and xStepY
// the direction along a row. In chunked mode the box is narrowed to this block's columns, strips
// are set up and emitted for them alone, and the saved box is restored on each way out.
int img_PutRowsRotated(void) {
    ImageState &im = imageState;
    const int32_t rows = static_cast<int32_t>(im.rowBlockUsed);
    im.rowBlockUsed = 0;
    const int32_t cdir = im.yStepX < 0 ? -1 : 1, rdir = im.xStepY < 0 ? -1 : 1;
    const int32_t col0 = im.originX >> 16, row0 = im.originY >> 16;
    const Fixed savedLeft = im.boxLeft, savedRight = im.boxRight;
    if (im.columnChunked) {
        /* the strips of this block's columns only */
        const int32_t a = col0, b = col0 + (rows - 1) * cdir;
        const int32_t lo = std::max<int32_t>(std::min(a, b), im.columnLimitLeft >> 16);
        const int32_t hi = std::min<int32_t>(std::max(a, b), im.columnLimitRight >> 16);
        im.boxLeft = std::max(im.columnLimitLeft, static_cast<Fixed>(lo << 16));
        im.boxRight = std::min(im.columnLimitRight, static_cast<Fixed>(hi << 16));
        if (lo > hi) {
            im.originX += rows * im.yStepX;
            im.boxLeft = savedLeft;
            im.boxRight = savedRight;
            return 1;
        }
        // Counts the 32-pixel words touched, both ends included: columns 30 to 33 straddle a
        // boundary and need 2 words per device row.
        const int64_t words = ((im.boxRight >> 16) >> 5) - ((im.boxLeft >> 16) >> 5) + 1;
        img_SetupStrips(words * ((static_cast<int64_t>(im.boxBottom >> 16) - (im.boxTop >> 16)) + 1));
    }
    // The polarity is passed along because PrepareBitRow inverts and reorders bytes only for the
    // direct path.
    int ok = img_StoreRowRotated(im.rowBlock, im.rowBlockStride, static_cast<uint32_t>(rows), im.sourceWidth, col0,
                                 cdir, row0, rdir, im.boxLeft >> 16, im.boxRight >> 16, im.boxTop >> 16,
                                 im.boxBottom >> 16, im.bitPolarity);
    im.originX = static_cast<Fixed>(std::clamp<int64_t>(static_cast<int64_t>(im.originX) + static_cast<int64_t>(rows) * im.yStepX,
                                                       INT32_MIN, INT32_MAX));
    if (im.columnChunked) {
        if (ok && im.hasOrigin) {
            pageImageCount = 0;
            ok = img_EmitStrips();
        } else {
            img_ReleaseStrips();
        }
        // Bands are flattened once the remaining budget falls below 655360 bytes; if that fails,
        // the image is given up as for a failed store.
        if (ok && memBudget < 0xA0000 && !scm_FlattenBands(0, pageBandCount - 1)) ok = 0;
        im.boxLeft = savedLeft;
        im.boxRight = savedRight;
        if (!ok) {
            img_ReleaseStrips();
            img_ReleaseImage();
        }
    }
    return ok;
}
