/*
** img_begin.cpp: BeginImage and EndImage, and the image state they set up:
** the attribute checks, the device geometry of the image under the CTM
** (steps, origin, destination box cut to the clip), the choice of the
** rendering path, the paint, the buffers and the end of an image.
**
** Three paths: runs of equal gray halftoned into the strip store (or, while
** a pattern brush records with memory short, straight into the list as
** boxes of an image-run group), and for 1-bit images placed one device pixel
** a source pixel, the rows copied straight into the strip store, as they
** are (path 15) or turned a quarter (path 20).
*/
#include <algorithm>
#include <cmath>
#include <cstring>

#include "displaylist.h"
#include "gstate.h"
#include "imgint.h"
#include "job.h"
#include "path.h"

// Prepares an image for its rows and finishes it after them, with everything in between kept in
// the shared imageState. img_BeginImage validates the attributes against the colour state, derives
// steps, origin and clipped box from the CTM, then settles path, paint and buffers in that order,
// since each choice rests on the ones before. It ends by locking the next operator to 0xB1.
// img_EndImage needs blockDone set, flushes the rows still waiting through the callback chosen at
// the start, emits the strips and lifts the lock. The release functions drop buffers and strips
// separately, so error exits that need both call both.
ImageState imageState;

namespace {

constexpr uint8_t DETAIL_SKEWED = 22;
constexpr uint8_t DETAIL_BAD_SPACE = 27;
constexpr uint8_t DETAIL_SPACE_5 = 121;
constexpr Fixed NEAR_CLIP = 0xE666;  /* 0.9 pixel */
constexpr uint32_t ROW_BLOCK_MAX = 0x10000;
constexpr uint32_t ROW_BLOCK_RETRY = 30720;

int BadValue() { return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_IMAGE); }

/* A device coordinate in pixels as 16.16, within the image's range. */
Fixed ToFixedClamped(double pixels) {
    // Clamping comes first, so the scaled value fits the 32-bit cast. The fraction is cut toward
    // zero: 2.75 gives 0x2C000.
    const double v = std::clamp(pixels, -static_cast<double>(IMG_COORD_LIMIT), static_cast<double>(IMG_COORD_LIMIT));
    return static_cast<Fixed>(std::trunc(v * 65536.0));
}

/* The origin coordinate in 16.16, and the whole pixels beyond the range. */
Fixed ClampOrigin(double v, int32_t *overflow) {
    *overflow = 0;
    // An infinite or NaN coordinate is taken as 0, as casting it would be undefined.
    if (!std::isfinite(v)) return 0;
    // A coordinate 100.5 pixels beyond the limit is held at 32767.0 and leaves 100 in overflow;
    // below the negative limit the overflow is negative.
    if (v > IMG_COORD_LIMIT) {
        *overflow = static_cast<int32_t>(std::min(std::trunc(v - IMG_COORD_LIMIT), 2147483647.0));
        return static_cast<Fixed>(0x7FFF0000);
    }
    if (v < -IMG_COORD_LIMIT) {
        *overflow = static_cast<int32_t>(std::max(std::trunc(v + IMG_COORD_LIMIT), -2147483647.0));
        return static_cast<Fixed>(0x80010000);
    }
    return static_cast<Fixed>(std::trunc(v * 65536.0));
}

// The tolerance keeps rounding noise in the CTM of a turned page from counting as skew.
bool NearZero(double v) { return std::fabs(v) <= 0.0001; }

/* The space (or the palette's base space) an image's pixels are read in. */
int32_t PixelSpace() {
    const ColorState &cs = colorState;
    return cs.colorSpace == COLOR_SPACE_INDEXED ? cs.paletteBaseSpace : cs.colorSpace;
}

/* The colour-space rules of a direct or indexed image. */
int CheckColorSpace(ImageState &im) {
    const int32_t space = PixelSpace();
    im.rgbDirect = 0;
    if (space == COLOR_SPACE_CIELAB) return xl_SetErrorInfo(ERR_INTERNAL_ERROR, SUBSYS_IMAGE, DETAIL_BAD_SPACE, nullptr, 0, nullptr, 0);
    if (space == COLOR_SPACE_CRGB && colorState.plainColorSpace)
        return xl_SetErrorInfo(ERR_INTERNAL_ERROR, SUBSYS_KERNEL, DETAIL_SPACE_5, nullptr, 0, nullptr, 0);
    if (gs_IsThreeComponentSpace(space) && im.colorMapping == 0) {
        if (im.colorDepth != 2)
            return xl_SetErrorInfo(ERR_INTERNAL_ERROR, SUBSYS_IMAGE, DETAIL_BAD_SPACE, nullptr, 0, nullptr, 0);
        im.rgbDirect = 1;
    }
    return 1;
}

/* One product of a destination size and a CTM term, as the box takes it. */
double BoxProduct(double size, double term, double origin) {
    double p = size * term;
    if (term == 0.0) return 0.0;
    // A small extent is nudged away from the origin: 0.5 from an origin at 10 becomes 0.51. The
    // mirrored case applies on the negative side of zero.
    if (p > 0 && p <= 0.9 && origin >= 0) p += 0.01;
    if (p < 0 && p >= -0.9 && origin < 0) p -= 0.01;
    // Bounds the product so that origin plus product stays inside the coordinate range.
    const double lo = -IMG_COORD_LIMIT - origin, hi = IMG_COORD_LIMIT - origin;
    return std::clamp(p, lo, hi);
}

/* One axis of the box: from the origin to the far side, one pixel short. */
void BoxAxis(Fixed origin, double far, Fixed *low, Fixed *high) {
    // Both ends of the box are inclusive. Origin 10 with far side 15 gives 10 to 14, and far side
    // 5 gives 6 to 10, five pixels either way.
    const Fixed f = ToFixedClamped(far);
    // When taking off a pixel would cross the origin, the far side is kept as it is: 10 to 10.5
    // stays so. The 64-bit sums can't overflow at the range's ends.
    if (f < origin) {
        *high = origin;
        *low = static_cast<int64_t>(f) + FIXED_ONE > origin ? f : f + FIXED_ONE;
    } else {
        *low = origin;
        *high = static_cast<int64_t>(f) - FIXED_ONE < origin ? f : f - FIXED_ONE;
    }
}

Fixed RoundWhole(Fixed v) {
    // Halves go up: 4.5 gives 5 and 4.25 gives 4. The cap is needed because 32767.5 would round to
    // 32768, which 16.16 can't hold.
    const int64_t r = (static_cast<int64_t>(v) + 0x8000) & ~static_cast<int64_t>(0xFFFF);
    return static_cast<Fixed>(std::min<int64_t>(r, 0x7FFF0000));
}

/* The box cut to the clip box; 0 when nothing of it is visible. */
int ClipBox(ImageState &im) {
    const FixedRect &c = clipBox;
    // A box up to 0.9 pixel outside the clip still counts as visible; the cut below then pulls it
    // to the edge.
    if (static_cast<int64_t>(im.boxLeft) - c.right > NEAR_CLIP || static_cast<int64_t>(c.left) - im.boxRight > NEAR_CLIP ||
        static_cast<int64_t>(im.boxTop) - c.bottom > NEAR_CLIP || static_cast<int64_t>(c.top) - im.boxBottom > NEAR_CLIP)
        return 0;
    auto axis = [](Fixed &low, Fixed &high, Fixed clipLow, Fixed clipHigh) {
        if (low < clipLow) low = clipLow;
        if (high > clipHigh) {
            // The clip's high side is exclusive while the box's is inclusive: a clip ending at
            // 20.0 cuts the box to 19. If that falls below the low side, the clip edge itself is
            // used.
            const Fixed cut = RoundWhole(clipHigh) - FIXED_ONE;
            high = cut >= low ? cut : clipHigh;
        }
        // The cuts can leave the ends crossed. A box starting at 20.5 against a clip ending at
        // 19.75 gets high 19.75, so low is moved back to high's pixel.
        if ((high >> 16) < (low >> 16)) {
            if (high < 0) high = clipLow;
            else low = fill_WholePixel(high);
        }
    };
    axis(im.boxLeft, im.boxRight, c.left, c.right);
    axis(im.boxTop, im.boxBottom, c.top, c.bottom);
    return 1;
}

/* The 1-bit paths for images placed a device pixel a source pixel. */
void ChoosePath(ImageState &im, int64_t cells, double sx, double sxy, double syx, double sy) {
    im.path = IMG_PATH_RUNS;
    im.bitPolarity = POLARITY_UNDECIDED;
    // The row-copying paths need 1-bit data, more than 20 cells and a box wider than one pixel
    // column; otherwise the runs path stays.
    if (im.colorDepth != 0 || cells <= 20 || (im.boxRight >> 16) <= (im.boxLeft >> 16)) return;
    im.useStripStore = 1;
    if (im.colorMapping == 0) {
        im.bitPolarity = POLARITY_ONE_WHITE;
    } else {
        // Copied bits carry no colour, so the palette must be exactly black and white, in either
        // order. Any other pair goes through the runs path.
        const uint8_t *pal = colorState.palette;
        if (pal != nullptr && colorState.paletteSize >= 2 && pal[0] == 0 && pal[1] == 255) im.bitPolarity = POLARITY_ONE_WHITE;
        else if (pal != nullptr && colorState.paletteSize >= 2 && pal[0] == 255 && pal[1] == 0) im.bitPolarity = POLARITY_ONE_BLACK;
        else return;
    }
    // The test is exact: a term of 4 with 150 units over 600 pixels gives 1.0 and qualifies.
    // Mirrored upright images, with a step of -1, stay on the runs path.
    if (sx == 1.0 && sy == 1.0) {
        im.path = IMG_PATH_DIRECT;
        im.rowBlockCallback = img_PutRowsDirect;
    } else if ((sxy == 1.0 && syx == -1.0) || (sxy == -1.0 && syx == 1.0)) {
        im.path = IMG_PATH_ROTATED;
        im.rowBlockCallback = img_PutRowsRotated;
    }
}

/* The row buffer, the 1-bit copy and the row block. */
int SetupBuffers(ImageState &im) {
    // Normally made by img_InitImage; this is a second try after a failure there.
    if (im.dataBlock == nullptr) {
        im.dataBlock = static_cast<uint8_t *>(mem_Alloc(IMG_DATA_BLOCK_SIZE + 1));
        if (im.dataBlock == nullptr) return 0;
    }
    /* the expanded row and, for run-length rows, the decoded source row,
    ** each with its spare byte */
    const uint64_t sourceRow = static_cast<uint64_t>(im.rawRowBytes) * (im.rgbDirect ? 3 : 1) + 4;
    // One gray byte for each bit of the padded row, or the decoded source row if that is larger. A
    // 1-bit row of 100 pixels has 13 bytes, padded to 16, so 128 bytes and the spare one are
    // needed.
    const uint64_t need = std::max<uint64_t>(static_cast<uint64_t>(im.rowBytes) * 8, sourceRow) + 1;
    // A new buffer gets at least a page row's size, so later images of up to that width can use it
    // again.
    const uint64_t first = static_cast<uint64_t>(wordsPerRow) * 32 + 1;
    if (im.rowBuffer == nullptr || im.rowBufferSize < need) {
        const uint64_t size = std::max(need, first);
        // Checked before the old buffer is freed and before the size is narrowed to 32 bits; a
        // negative budget counts as 0.
        if (size > static_cast<uint64_t>(std::max(memBudget, 0))) return 0;
        if (im.rowBuffer != nullptr) mem_Free(im.rowBuffer);
        im.rowBuffer = static_cast<uint8_t *>(mem_Alloc(static_cast<uint32_t>(size)));
        im.rowBufferSize = im.rowBuffer ? static_cast<uint32_t>(size) : 0;
        if (im.rowBuffer == nullptr) return 0;
    }
    if (im.path == IMG_PATH_RUNS && im.colorDepth < 2 && (im.bitRowCopy == nullptr || im.bitRowCopySize < im.rawRowBytes + 1)) {
        if (im.bitRowCopy != nullptr) mem_Free(im.bitRowCopy);
        im.bitRowCopy = static_cast<uint8_t *>(mem_Alloc(im.rawRowBytes + 1));
        im.bitRowCopySize = im.bitRowCopy ? im.rawRowBytes + 1 : 0;
        if (im.bitRowCopy == nullptr) return 0;
    }
    if (im.path != IMG_PATH_RUNS) {
        // A block left from an earlier image is used again if its rows are wide enough, and keeps
        // its own stride and row count.
        if (im.rowBlock != nullptr && im.rowBlockStride >= im.rowBytes) return 1;
        if (im.rowBlock != nullptr) mem_Free(im.rowBlock);
        im.rowBlock = nullptr;
        const uint64_t whole = static_cast<uint64_t>(im.rowBytes) * im.sourceHeight;
        // Rows of 300 bytes and height 1000 would take 300000 bytes; the cap of 65536 holds 218
        // rows, and the retry size 102.
        uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(whole, ROW_BLOCK_MAX));
        im.rowBlock = static_cast<uint8_t *>(mem_Alloc(size));
        if (im.rowBlock == nullptr && size > ROW_BLOCK_RETRY) {
            size = ROW_BLOCK_RETRY;
            im.rowBlock = static_cast<uint8_t *>(mem_Alloc(size));
        }
        if (im.rowBlock == nullptr) return 0;
        im.rowBlockSize = size;
        im.rowBlockStride = im.rowBytes;
        im.rowBlockRows = size / im.rowBytes;
        if (im.rowBlockRows == 0) return 0;
    }
    return 1;
}

// A pointer still null after the scan marks an attribute that was not given.
struct BeginAttrs {
    const AttributeEntry *depth = nullptr, *mapping = nullptr, *dest = nullptr, *height = nullptr, *width = nullptr;
};

int ReadBeginAttrs(BeginAttrs &a) {
    if (attrCount < 1) return xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
    // Going backwards, a repeated attribute ends up with the entry nearest the start of the list.
    for (int i = attrCount - 1; i >= 0; i--) {
        const AttributeEntry *e = &attrList[i];
        switch (e->id) {
        case ATTR_COLOR_DEPTH:
        case ATTR_COLOR_MAPPING:
            if (e->tag != DT_UBYTE) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_IMAGE);
            (e->id == ATTR_COLOR_DEPTH ? a.depth : a.mapping) = e;
            break;
        case ATTR_DESTINATION_SIZE:
            if (e->tag != DT_UINT16_XY) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_IMAGE);
            a.dest = e;
            break;
        case ATTR_SOURCE_HEIGHT:
        case ATTR_SOURCE_WIDTH:
            if (e->tag != DT_UINT16) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_IMAGE);
            (e->id == ATTR_SOURCE_HEIGHT ? a.height : a.width) = e;
            break;
        default:
            return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
        }
    }
    if (!a.depth || !a.mapping || !a.dest || !a.height || !a.width)
        return xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
    return 1;
}

}  // namespace

/* ------------------------------------------------------------------------
** Start-up and release.
*/
void img_InitImage(void) {
    // Overwrites the pointers without freeing them, so buffers of an earlier job must have gone
    // through img_FreeJob.
    imageState = ImageState{};
    imageState.path = IMG_PATH_RUNS;
    img_ClearGrayCache();
    imageState.dataBlock = static_cast<uint8_t *>(mem_Alloc(IMG_DATA_BLOCK_SIZE + 1));
    // No error is recorded here, just the flags.
    if (imageState.dataBlock == nullptr) {
        memFailed = 1;
        pageMemFailed = 1;
    }
}

// Keeps dataBlock, which img_FreeJob frees, and leaves the strips to the caller. Pointers and
// sizes are cleared together, so the size tests in SetupBuffers stay true.
void img_ReleaseImage(void) {
    ImageState &im = imageState;
    img_FreeBigBlock();
    if (im.rowBlock != nullptr) mem_Free(im.rowBlock);
    if (im.bitRowCopy != nullptr) mem_Free(im.bitRowCopy);
    if (im.rowBuffer != nullptr) mem_Free(im.rowBuffer);
    im.rowBlock = im.bitRowCopy = im.rowBuffer = nullptr;
    im.rowBlockSize = im.rowBlockRows = im.rowBlockStride = im.rowBlockUsed = 0;
    im.bitRowCopySize = im.rowBufferSize = 0;
    im.imageOpen = 0;
    im.blockDone = 0;
    imageRunMode = 0;
    imageActive = 0;
    im.path = IMG_PATH_RUNS;
}

void img_FreeJob(void) {
    img_ReleaseImage();
    if (imageState.dataBlock != nullptr) mem_Free(imageState.dataBlock);
    imageState.dataBlock = nullptr;
    img_FreeStripRecords();
    jpeg_FreeTables();
}

/* A page that ends or is dropped with an image open: the image and its
** strips go, and so does the operator lock that held ReadImage. */
void img_ClosePage(void) {
    // With no image open, an operator lock set by something else is left alone.
    if (!imageState.imageOpen) return;
    img_ReleaseStrips();
    img_ReleaseImage();
    nextOperator = 0;
    nextOperatorAlt = 0;
}

/* ------------------------------------------------------------------------
** The destination box.
*/
void img_ComputeDestBox(uint32_t destinationSize) {
    ImageState &im = imageState;
    const float *m = graphicsState.ctm;
    // Width sits in the low 16 bits and height in the high ones: 100 by 50 is passed as 3276900.
    const double W = destinationSize & 0xFFFF, H = destinationSize >> 16;
    const double ox = im.originX / 65536.0, oy = im.originY / 65536.0;
    // Terms 0 and 2 feed x, terms 1 and 3 feed y. After a quarter turn the width therefore spans
    // the y axis.
    const double wa = BoxProduct(W, m[0], ox), hc = BoxProduct(H, m[2], ox);
    const double wb = BoxProduct(W, m[1], oy), hd = BoxProduct(H, m[3], oy);
    /* each product truncated toward zero in 16.16 */
    auto fx = [](double v) { return std::trunc(v * 65536.0) / 65536.0; };
    BoxAxis(im.originX, ox + fx(wa) + fx(hc), &im.boxLeft, &im.boxRight);
    BoxAxis(im.originY, oy + fx(wb) + fx(hd), &im.boxTop, &im.boxBottom);
}

/* ------------------------------------------------------------------------
** BeginImage.
*/
int img_BeginImage(void) {
    BeginAttrs a;
    if (!ReadBeginAttrs(a)) return 0;
    ImageState &im = imageState;
    im.colorDepth = static_cast<uint8_t>(xl_AttrUInt(a.depth, 0));
    im.colorMapping = static_cast<uint8_t>(xl_AttrUInt(a.mapping, 0));
    const uint32_t destW = xl_AttrUInt(a.dest, 0), destH = xl_AttrUInt(a.dest, 1);
    const uint32_t w = xl_AttrUInt(a.width, 0), h = xl_AttrUInt(a.height, 0);
    if (im.colorMapping > 1 || im.colorDepth > 2 || w == 0 || h == 0 || destW == 0 || destH == 0) return BadValue();
    im.sourceWidth = static_cast<uint16_t>(w);
    im.sourceHeight = static_cast<uint16_t>(h);

    const ColorState &cs = colorState;
    if (im.colorMapping == 1 && cs.colorSpace != COLOR_SPACE_INDEXED)
        return xl_SetError(ERR_MISSING_PALETTE, SUBSYS_IMAGE);
    if (!CheckColorSpace(im)) return 0;
    if (im.colorMapping == 1) {
        if (cs.paletteSize == 0 || cs.palette == nullptr) return xl_SetError(ERR_MISSING_PALETTE, SUBSYS_IMAGE);
        static constexpr uint16_t ENTRIES[3] = {2, 16, 256};
        if (cs.paletteSize != ENTRIES[im.colorDepth] || !cs.paletteValid)
            return xl_SetError(ERR_IMAGE_PALETTE_MISMATCH, SUBSYS_IMAGE);
    }
    im.format = img_PixelFormat(im.colorDepth, im.colorMapping);
    im.rawRowBytes = im.colorDepth == 0 ? (w + 7) / 8 : im.colorDepth == 1 ? (w + 1) / 2 : w;
    im.rowBytes = (im.rawRowBytes + 3) & ~3u;

    /* An empty or too narrow clip shows nothing. */
    const float *m = graphicsState.ctm;
    const Path &clip = pathState.clipPath;
    im.visibility = IMG_VISIBLE_RECT;
    if (clip.pointCount == 0) {
        im.visibility = IMG_INVISIBLE;
    } else if (!(pathState.clipFlags & CF_EXTERIOR)) {
        const double across = std::fabs(m[0]) > 0 ? m[0] : m[2];
        const double down = std::fabs(m[1]) > 0 ? m[1] : m[3];
        if (clip.maxX - clip.minX < std::fabs(across) / 2 || clip.maxY - clip.minY < std::fabs(down) / 2)
            im.visibility = IMG_INVISIBLE;
    }
    if (im.visibility != IMG_INVISIBLE && !scm_PrepareClip()) return xl_NoMemoryFlagMemAndPage();

    /* Axis-aligned or a quarter turn. */
    if ((!NearZero(m[0]) || !NearZero(m[3])) && (!NearZero(m[1]) || !NearZero(m[2])))
        return xl_SetErrorInfo(ERR_INTERNAL_ERROR, SUBSYS_IMAGE, DETAIL_SKEWED, nullptr, 0, nullptr, 0);

    /* The steps of a source pixel and of a source row. */
    const double sx = static_cast<double>(m[0]) * destW / w, sxy = static_cast<double>(m[1]) * destW / w;
    const double syx = static_cast<double>(m[2]) * destH / h, sy = static_cast<double>(m[3]) * destH / h;
    im.xStepX = ToFixedClamped(sx);
    im.xStepY = ToFixedClamped(sxy);
    im.yStepX = ToFixedClamped(syx);
    im.yStepY = ToFixedClamped(sy);

    /* The origin: the cursor, moved back a pixel along the axes the
    ** orientation turns. */
    double ox = 0, oy = 0;
    const Path &cur = pathState.curPath;
    im.hasOrigin = cur.pointCount > 0;
    if (im.hasOrigin) {
        const PathPoint *p = vec_LastPoint(&cur);
        ox = p->x;
        oy = p->y;
    }
    const int rotation = curOrientation & 3;
    if (rotatedFeed) {
        if (rotation == 2 || rotation == 3) oy -= 1;
        if (rotation == 3 || rotation == 0) ox -= 1;
    } else {
        auto small = [](double v) { return v != 0 && std::fabs(v) <= 0.5; };
        if (!((small(m[1]) || small(m[3])) && pageOrientation != 0)) {
            if (rotation == 2 || rotation == 3) ox -= 1;
            if (rotation == 1 || rotation == 2) oy -= 1;
        }
    }
    im.originX = ClampOrigin(ox, &im.originOverflowX);
    im.originY = ClampOrigin(oy, &im.originOverflowY);

    /* The box the image covers, cut to the clip box. */
    if (im.visibility != IMG_INVISIBLE) {
        const uint32_t both = PF_RECTANGLE | PF_SINGLE_SUBPATH;
        im.visibility = (clip.flags & both) == both ? IMG_VISIBLE_RECT : IMG_VISIBLE_REGION;
    }
    img_ComputeDestBox(destW | destH << 16);
    if (im.visibility != IMG_INVISIBLE && !ClipBox(im)) {
        im.visibility = IMG_INVISIBLE;
        im.boxLeft = im.boxTop = im.boxRight = im.boxBottom = 0;
    }

    /* The rendering path. */
    const int64_t words = ((im.boxRight >> 16) >> 5) - ((im.boxLeft >> 16) >> 5) + 1;
    const int64_t cells = words * ((static_cast<int64_t>(im.boxBottom >> 16) - (im.boxTop >> 16)) + 1);
    im.cells = cells;
    im.rowBlockCallback = img_RowNoop;
    im.stripFillCallback = img_FillStripRect;
    im.useStripStore = 1;
    ChoosePath(im, cells, sx, sxy, syx, sy);

    /* The paint and the ROP. */
    patternRecording = 0;
    curRopWord = dl_RopWord(graphicsState.effectiveRop);
    if (cs.brushSourceKind == SRC_NULL) {
        curPaintId = DL_PAINT_WHITE;
    } else if (!scm_SelectPaint(cs.brushSourceKind, cs.brushGray, &cs.brushPatternSelection, HT_BRUSH)) {
        return xl_NoMemoryFlagMemAndPage();
    }
    im.columnChunked = 0;
    im.flattenAfter = 0;
    im.wideImage = 0;
    im.clipRectMode = 0;

    if (im.path != IMG_PATH_RUNS) {
        /* The 1-bit paths: a quarter-turned image of more than 32 words is
        ** placed in column chunks, an upright one of more than 80 words as a wide
        ** image. */
        if (im.xStepX == 0 && words > 32) {
            im.columnChunked = 1;
            im.columnLimitLeft = im.boxLeft;
            im.columnLimitRight = im.boxRight;
        } else if (im.xStepX != 0 && words > 80) {
            im.wideImage = 1;
        }
    } else {
        /* The run path: the bands are flattened first when memory is short;
        ** under an exterior clip of rectangles the runs are cut to them; a
        ** large image is placed without the strip store in a pattern, else it
        ** flattens the bands after it. */
        if (memBudget < 0xA0000 && !scm_FlattenBands(0, pageBandCount - 1)) return xl_NoMemoryFlagMemAndPage();
        im.clipRectMode = (pathState.clipFlags & CF_EXTERIOR) && im.visibility == IMG_VISIBLE_RECT;
        if (memBudget < cells / 4 || cells > 0x40000) {
            if (patternRecording) im.useStripStore = 0;
            else im.flattenAfter = 1;
        }
    }
    const bool builtin = colorState.matrixNotOwned != 0 || colorState.ditherNode == nullptr;
    im.useGrayCache = builtin;
    img_ClearGrayCache();
    if (im.useStripStore && im.visibility != IMG_INVISIBLE) {
        /* Through the strip store. */
        if (!im.columnChunked && !img_SetupStrips(cells)) return xl_NoMemoryFlagMemAndPage();
    } else {
        /* Without it: straight into an image-run group. */
        im.useStripStore = 0;
        if (im.visibility != IMG_INVISIBLE) {
            if (!scm_OpenImageRunGroup(im.boxLeft, im.boxTop, im.boxRight, im.boxBottom)) return xl_NoMemoryFlagMemAndPage();
            imageRunMode = 1;
        }
    }
    if (im.visibility == IMG_INVISIBLE) im.useStripStore = 0;

    /* The row counters and buffers. */
    im.linesDone = 0;
    im.rowBlockUsed = 0;
    im.linesRead = 0;
    if (!SetupBuffers(im)) {
        img_ReleaseStrips();
        return xl_NoMemoryFlagMemAndPage();
    }
    im.rowCoord = im.xStepX != 0 ? im.originY : im.originX;

    /* The phases of the span paint; the image is open. */
    imgSpanPaint.phaseY = tileList != nullptr ? tileList->secondPhaseY : 0;
    spanPatternPhaseX = 0;
    if (!builtin) {
        imgSpanPaint.phaseY = -static_cast<int32_t>(colorState.matrix.originY);
        spanPatternPhaseX = colorState.matrix.originX;
    }
    im.imageOpen = 1;
    im.blockDone = 0;
    imageActive = 1;
    nextOperator = 0xB1;
    nextOperatorAlt = 0;
    return 1;
}

/* ------------------------------------------------------------------------
** EndImage.
*/
int img_EndImage(void) {
    ImageState &im = imageState;
    if (!im.blockDone) return xl_SetError(ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL);
    if (attrCount > 0) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
    img_FreeBigBlock();
    if (im.bitRowCopy != nullptr) mem_Free(im.bitRowCopy);
    im.bitRowCopy = nullptr;
    im.bitRowCopySize = 0;
    if (im.rowBlockUsed > 0) {
        if (im.visibility == IMG_INVISIBLE) {
            im.rowBlockUsed = 0;
        } else if (!im.rowBlockCallback()) {
            img_ReleaseStrips();
            img_ReleaseImage();
            return xl_NoMemoryFlagMemAndPage();
        }
    }
    if (im.linesRead < im.sourceHeight) return xl_SetError(ERR_MISSING_DATA, SUBSYS_IMAGE);
    if (im.useStripStore && im.visibility != IMG_INVISIBLE) {
        /* an image without a current point is not placed: its strips go */
        if (!im.hasOrigin) {
            img_ReleaseStrips();
        } else if (!im.columnChunked && !img_EmitStrips()) {
            img_ReleaseStrips();
            img_ReleaseImage();
            return xl_NoMemoryFlagMemAndPage();
        }
    }
    if (im.flattenAfter && pageImageCount != 0 && !scm_FlattenBands(0, pageBandCount - 1)) return xl_NoMemoryFlagMemAndPage();
    imageActive = 0;
    imageRunMode = 0;
    im.blockDone = 0;
    im.imageOpen = 0;
    nextOperator = 0;
    nextOperatorAlt = 0;
    return 1;
}
