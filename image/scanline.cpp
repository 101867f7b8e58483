/*
** scanline.cpp: BeginScan, ScanLineRel and EndScan: horizontal runs given
** in user space as (gap, length) pairs, painted with the current brush.
**
** Each scan line is mapped through the CTM (axis-aligned or a quarter turn)
** and covers one row step across; each run covers [start, start + length)
** along the line. Runs are cut to the clip (its box, the rectangles around
** an excluded one, or the clip region) and recorded as boxes. Runs one pixel
** wide or high wait as the pending run, so that the one-pixel runs of
** successive lines under a quarter turn, each a column left of the last,
** become one box.
**
** The data block is read through the input readers in pieces of a buffer of
** 2048 bytes, never past the block's end, so any block length is taken
** without memory of its size.
*/
#include <cmath>
#include <cstring>

#include "displaylist.h"
#include "gstate.h"
#include "image.h"
#include "job.h"
#include "path.h"

namespace {

constexpr uint32_t SCAN_BUFFER_BYTES = 2048;
constexpr uint8_t DETAIL_SCAN_CTM = 22;
constexpr int64_t SCAN_PIXEL_LIMIT = 32767;

enum : int32_t { VISIBLE_RECT = 1, VISIBLE_REGION = 2, VISIBLE_NONE = 3 };

/* A run in whole device pixels, both ends included. */
struct PixelBox {
    int64_t left, top, right, bottom;
};

struct ScanState {
    int32_t scanOpen;
    int32_t linesDone;
    int32_t visibility;
    int32_t exterior;
    PixelBox bounds;      /* the clip box, or the excluded rectangle of an exterior clip */
    int32_t brushNull;
    int32_t pending;      /* a run waits in pendingRun */
    PixelBox pendingRun;
    int32_t mergeCount;
    uint8_t *dataBuffer;
};
ScanState scan;

int Fail(uint16_t code, uint8_t kind) { return xl_SetError(code, kind); }

Fixed ToFixed(double v) {
    if (!(v == v)) return 0;
    if (v > 32767.0) v = 32767.0;
    if (v < -32768.0) v = -32768.0;
    return static_cast<Fixed>(std::floor(v * 65536.0));
}

/* A 16.16 rectangle's pixels: [left, right) x [top, bottom). */
PixelBox PixelsOf(const FixedRect &r) { return PixelBox{r.left >> 16, r.top >> 16, (r.right >> 16) - 1, (r.bottom >> 16) - 1}; }

bool Intersect(const PixelBox &a, const PixelBox &b, PixelBox *out) {
    *out = PixelBox{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
                    a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
    return out->left <= out->right && out->top <= out->bottom;
}

/* The 16.16 corners of a run: columns left..right, rows top..bottom. */
Fixed Whole(int64_t v) { return static_cast<Fixed>(v * 65536); }

int EmitRunBox(const PixelBox &b) { return scm_EmitBox(Whole(b.left), Whole(b.top), Whole(b.right + 1), Whole(b.bottom + 1)); }

int FlushPending() {
    if (!scan.pending) return 1;
    scan.pending = 0;
    const PixelBox &p = scan.pendingRun;
    if (scan.mergeCount == 0) return scm_EmitRectangle(Whole(p.left), Whole(p.top), Whole(p.right), Whole(p.bottom));
    scan.mergeCount = 0;
    return EmitRunBox(p);
}

/* One visible piece: widens the pattern's group, then merges or records. */
int RecordPiece(const PixelBox &b) {
    if (scan.brushNull) return 1;
    if (patternRecording &&
        !scm_ExtendPatternGroup(Whole(b.left), Whole(b.top), Whole(b.right + 1), Whole(b.bottom + 1)))
        return pageMemFailed ? 0 : 1;
    const bool thin = b.left == b.right || b.top == b.bottom;
    if (!thin) return EmitRunBox(b);
    PixelBox &p = scan.pendingRun;
    if (scan.pending && b.left == b.right && b.right == p.left - 1 && b.top == p.top && b.bottom == p.bottom) {
        scan.mergeCount++;
        p.left = b.left;
        return 1;
    }
    if (!FlushPending()) return 0;
    scan.pending = 1;
    scan.pendingRun = b;
    return 1;
}

/* One run through the clip. */
int ClipRun(const PixelBox &run) {
    PixelBox piece;
    switch (scan.visibility) {
    case VISIBLE_RECT:
        if (!scan.exterior) return Intersect(run, scan.bounds, &piece) ? RecordPiece(piece) : 1;
        if (run.left >= scan.bounds.left && run.right <= scan.bounds.right && run.top >= scan.bounds.top &&
            run.bottom <= scan.bounds.bottom)
            return 1;
        if (clipKind != CLIP_KIND_RECTS) return RecordPiece(run);
        for (int i = 0; i < clipRectCount && i < CLIP_RECTS_MAX; i++)
            if (Intersect(run, PixelsOf(clipRects[i]), &piece) && !RecordPiece(piece)) return 0;
        return 1;
    case VISIBLE_REGION:
        if (scan.brushNull) return 1;
        if (patternRecording &&
            !scm_ExtendPatternGroup(Whole(run.left), Whole(run.top), Whole(run.right + 1), Whole(run.bottom + 1)))
            return pageMemFailed ? 0 : 1;
        emitMode = EMIT_FILL;
        trapezoidSink = fill_EmitTrapezoid;
        vec_CloseBandRuns(0, DL_BAND_COUNT - 1);
        return clip_PaintBoxInRegion(Whole(run.left), Whole(run.top), Whole(run.right + 1), Whole(run.bottom + 1));
    default:
        return 1;
    }
}

/* The block's bytes in pieces through the buffer. */
struct ScanInput {
    uint32_t left;      /* bytes of the block not yet taken into the buffer */
    uint32_t have, at;  /* bytes in the buffer, next one */
    int short_;         /* the block ended before a field */
    bool take(uint8_t *dest, uint32_t n) {
        for (uint32_t i = 0; i < n; i++) {
            if (at == have) {
                if (left == 0) {
                    short_ = 1;
                    return false;
                }
                have = left < SCAN_BUFFER_BYTES ? left : SCAN_BUFFER_BYTES;
                pReadBytes(scan.dataBuffer, have);
                left -= have;
                at = 0;
            }
            dest[i] = scan.dataBuffer[at++];
        }
        return true;
    }
    bool u8(uint32_t *v) {
        uint8_t b;
        if (!take(&b, 1)) return false;
        *v = b;
        return true;
    }
    bool i16(int32_t *v) {
        uint8_t b[2];
        if (!take(b, 2)) return false;
        const uint16_t u = dataLowByteFirst ? static_cast<uint16_t>(b[0] | b[1] << 8) : static_cast<uint16_t>(b[0] << 8 | b[1]);
        *v = static_cast<int16_t>(u);
        return true;
    }
    bool pending() const { return left > 0 || at < have; }
};

int CtmAllowed(const float *m) {
    auto zero = [](float v) { return std::fabs(v) <= 0.0001f; };
    if (zero(m[0]) && zero(m[3])) return 1;
    return zero(m[1]) && zero(m[2]) && !(zero(m[0]) && !zero(m[3]));
}

}  // namespace

int scan_BeginScan(void) {
    if (attrCount > 0) return Fail(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
    scan.mergeCount = 0;
    const Path &clip = pathState.clipPath;
    scan.exterior = (pathState.clipFlags & CF_EXTERIOR) != 0;
    if (clip.pointCount == 0 || (!scan.exterior && (clip.maxX - clip.minX < 1.0f || clip.maxY - clip.minY < 1.0f))) {
        scan.visibility = VISIBLE_NONE;
    } else {
        if (!scm_PrepareClip()) return xl_NoMemoryFlagPage();
        const uint32_t both = PF_RECTANGLE | PF_SINGLE_SUBPATH;
        scan.visibility = (pathState.clipPath.flags & both) == both ? VISIBLE_RECT : VISIBLE_REGION;
    }
    if (!CtmAllowed(graphicsState.ctm))
        return xl_SetErrorInfo(ERR_INTERNAL_ERROR, SUBSYS_SCANLINE, DETAIL_SCAN_CTM, nullptr, 0, nullptr, 0);
    if (scan.visibility == VISIBLE_RECT && scan.exterior)
        scan.bounds = PixelsOf(FixedRect{ToFixed(clip.minX), ToFixed(clip.minY), ToFixed(clip.maxX), ToFixed(clip.maxY)});
    else
        scan.bounds = PixelsOf(clipBox);
    const ColorState &cs = colorState;
    scan.brushNull = cs.brushSourceKind == SRC_NULL;
    if (scan.visibility != VISIBLE_NONE && !scan.brushNull &&
        !scm_SelectPaint(cs.brushSourceKind, cs.brushGray, &cs.brushPatternSelection, HT_BRUSH))
        return xl_NoMemoryFlagPage();
    if (scan.dataBuffer == nullptr) {
        scan.dataBuffer = static_cast<uint8_t *>(mem_Alloc(SCAN_BUFFER_BYTES));
        if (scan.dataBuffer == nullptr) return xl_NoMemoryFlagPage();
    }
    scan.scanOpen = 1;
    scanActive = 1;
    scan.linesDone = 0;
    scan.pending = 0;
    curRopWord = dl_RopWord(graphicsState.effectiveRop);
    nextOperator = 0xB9;
    nextOperatorAlt = 0;
    return 1;
}

int scan_ScanLineRel(void) {
    if (!scan.scanOpen) return Fail(ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL);
    uint32_t lines = 1;
    for (int i = attrCount - 1; i >= 0; i--) {
        const AttributeEntry &e = attrList[i];
        if (e.id != ATTR_NUMBER_OF_SCAN_LINES) return Fail(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
        if (e.tag != DT_UINT16) return Fail(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_SCANLINE);
        lines = xl_AttrUInt(&e, 0);
    }
    uint32_t length = 0;
    if (!xl_ReadEmbeddedLength(&length)) return inputFailed ? 0 : Fail(ERR_MISSING_DATA, SUBSYS_KERNEL);
    if (inputFailed) return 0;
    if (!dataSourceOpen) return Fail(ERR_DATA_SOURCE_NOT_OPENED, SUBSYS_IMAGE);
    if (length > 0) {
        ScanInput in{length, 0, 0, 0};
        uint32_t format = 0;
        in.u8(&format);
        if (format != 3) return Fail(ERR_ILLEGAL_DATA_VALUE, SUBSYS_IMAGE);
        const float *m = graphicsState.ctm;
        const bool quarter = std::fabs(m[0]) <= 0.0001f;
        /* the steps of one unit along the line and of one row across it */
        const int64_t along = static_cast<int64_t>(static_cast<double>(quarter ? m[1] : m[0]) * 65536.0);
        const int64_t step = static_cast<int64_t>(static_cast<double>(quarter ? m[2] : m[3]) * 65536.0);
        for (uint32_t line = 0; line < lines; line++) {
            int32_t x, y;
            uint32_t pairs, type;
            int32_t p0, p1;
            if (!in.i16(&x) || !in.i16(&y) || !in.i16(&p0) || !in.u8(&type)) break;
            pairs = static_cast<uint16_t>(p0);
            if (type != 0 && type != 2) return Fail(ERR_ILLEGAL_DATA_VALUE, SUBSYS_IMAGE);
            double dx = x * static_cast<double>(m[0]) + y * static_cast<double>(m[2]) + m[4];
            double dy = x * static_cast<double>(m[1]) + y * static_cast<double>(m[3]) + m[5];
            if (x == -32768 || y == -32768) {
                dx = std::trunc(dx);
                dy = std::trunc(dy);
            }
            const int64_t fx = ToFixed(dx), fy = ToFixed(dy);
            /* across: one row step from the line's row r, the row of r itself
            ** included: r to r + f less a pixel, or r + f and a pixel to r */
            const int64_t r = quarter ? fx : fy;
            int64_t rowFirst, rowLast;
            if (step > 0) {
                rowFirst = r >> 16;
                rowLast = ((r + step + 0xFFFF) >> 16) - 1;
            } else {
                rowFirst = ((r + step) >> 16) + 1;
                rowLast = r >> 16;
            }
            if (rowLast < rowFirst) rowFirst = rowLast = r >> 16;
            int64_t position = quarter ? fy : fx;
            for (uint32_t k = 0; k < pairs; k++) {
                int64_t gap, runLength;
                if (type == 0) {
                    uint32_t g, l;
                    if (!in.u8(&g) || !in.u8(&l)) break;
                    gap = g, runLength = l;
                } else {
                    if (!in.i16(&p0) || !in.i16(&p1)) break;
                    gap = p0, runLength = p1;
                }
                const int64_t start = position + gap * along;
                const int64_t end = start + runLength * along;
                position = end;
                const int64_t lo = start < end ? start : end, hi = start < end ? end : start;
                int64_t first = ((lo) >> 16), last = ((hi + 0xFFFF) >> 16) - 1;
                if (last < first) continue; /* no length */
                if (first < -SCAN_PIXEL_LIMIT || last > SCAN_PIXEL_LIMIT || rowFirst < -SCAN_PIXEL_LIMIT ||
                    rowLast > SCAN_PIXEL_LIMIT)
                    continue;
                const PixelBox run = quarter ? PixelBox{rowFirst, first, rowLast, last}
                                             : PixelBox{first, rowFirst, last, rowLast};
                if (!ClipRun(run)) return errorInfo.code ? 0 : xl_NoMemoryFlagPage();
            }
            if (in.short_) break;
        }
        if (in.short_) return Fail(ERR_MISSING_DATA, SUBSYS_KERNEL);
        if (in.pending()) {
            pSkipBytes(in.left);
            return Fail(ERR_EXTRA_DATA, SUBSYS_KERNEL);
        }
        if (pageMemFailed) return xl_NoMemoryFlagPage();
    }
    scan.linesDone = 1;
    nextOperator = 0xB9;
    nextOperatorAlt = 0xB8;
    return 1;
}

int scan_EndScan(void) {
    if (!scan.linesDone) return Fail(ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL);
    if (attrCount > 0) return Fail(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
    const int ok = FlushPending();
    scan_ClosePage();
    vec_NewPath();
    if (!ok || pageMemFailed) return xl_NoMemoryFlagPage();
    return 1;
}

void scan_ClosePage(void) {
    if (scan.scanOpen) {
        nextOperator = 0;
        nextOperatorAlt = 0;
    }
    scan.scanOpen = 0;
    scan.linesDone = 0;
    scan.pending = 0;
    scan.mergeCount = 0;
    scanActive = 0;
}

void scan_InitScan(void) { scan = ScanState{}; }

void scan_ReleaseScan(void) {
    scan_ClosePage();
    if (scan.dataBuffer != nullptr) mem_Free(scan.dataBuffer);
    scan.dataBuffer = nullptr;
}
