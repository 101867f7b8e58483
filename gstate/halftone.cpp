/*
** halftone.cpp: SetHalftoneMethod: the built-in device screen, or a dither
** matrix downloaded as embedded data, with its origin in device pixels.
**
** A downloaded matrix is read row by row (rows arrive padded to 4 bytes and
** are kept packed), turned by the page's halftone rotation, and gets a
** fresh dither node whose slots the paint selection fills level by level.
** Its size is bounded so that one level's pattern stays within
** HT_MAX_PATTERN_BYTES; sizes are worked in 64 bits and the matrix is
** allocated from the pool, so it counts against the job's budget.
*/
#include <cmath>
#include <numeric>

#include "gsattr.h"
#include "gsint.h"
#include "job.h"

namespace {

enum { A_DEVICE, A_DATA_TYPE, A_ORIGIN, A_SIZE, A_DEPTH, A_COUNT };

const GsAttrRule RULES[A_COUNT] = {
    {ATTR_DEVICE_MATRIX, {DT_UBYTE}, SUBSYS_KERNEL},
    {ATTR_DITHER_MATRIX_DATA_TYPE, {DT_UBYTE}, SUBSYS_KERNEL},
    {ATTR_DITHER_ORIGIN, {DT_UBYTE_XY, DT_UINT16_XY, DT_SINT16_XY}, SUBSYS_KERNEL},
    {ATTR_DITHER_MATRIX_SIZE, {DT_UINT16_XY}, SUBSYS_KERNEL},
    {ATTR_DITHER_MATRIX_DEPTH, {DT_UBYTE}, SUBSYS_KERNEL},
};

/* v modulo m, made non-negative (m > 0). */
uint32_t PositiveMod(int64_t v, uint32_t m) {
    const int64_t r = v % static_cast<int64_t>(m);
    return static_cast<uint32_t>(r < 0 ? r + m : r);
}

/* A device-pixel origin plus the CTM translation, brought into 0..m-1 by a
** remainder (whatever the size of the translation). */
uint16_t DeviceOrigin(double scaled, float translation, uint32_t m) {
    double v = scaled + static_cast<double>(translation);
    if (!std::isfinite(v)) v = 0.0;
    v = std::fmod(v, static_cast<double>(m));
    if (v < 0) v += m;
    v = std::trunc(v);
    if (!(v >= 0.0) || v > m - 1.0) v = 0.0;
    return static_cast<uint16_t>(v);
}

double Trunc(double v) { return std::isfinite(v) ? std::trunc(v) : 0.0; }

int UseDeviceScreen(const AttributeEntry *origin) {
    ColorState &cs = colorState;
    gs_ReleaseMatrixData(HT_CURRENT);
    uint32_t w, h;
    gs_DeviceScreenSize(&w, &h);
    cs.matrix = DitherBinding{};
    cs.matrix.width = w;
    cs.matrix.height = h;
    if (origin) {
        cs.matrix.originX = static_cast<uint16_t>(PositiveMod(xl_AttrSInt(origin, 0), w));
        cs.matrix.originY = static_cast<uint16_t>(PositiveMod(xl_AttrSInt(origin, 1), h));
        if (cs.matrix.originX || cs.matrix.originY) ditherOriginSet = 1;
    }
    cs.matrixNotOwned = 1;
    cs.matrixDesc.dataBytes = 256;
    return 1;
}

int DownloadMatrix(const AttributeEntry *size, const AttributeEntry *origin) {
    const uint32_t w = xl_AttrUInt(size, 0), h = xl_AttrUInt(size, 1);
    if (w == 0 || h == 0) return gs_BadValue(SUBSYS_IMAGE);
    const bool quarter = halftoneRotation == 1 || halftoneRotation == 3;
    const uint32_t turnedW = quarter ? h : w, turnedH = quarter ? w : h;
    const uint32_t g = std::gcd(turnedW, 32u);
    const uint64_t patternBytes = 16 + 4ull * turnedH * (turnedW / g);
    if (patternBytes > HT_MAX_PATTERN_BYTES) return gs_BadValue(SUBSYS_IMAGE);

    /* The origin: within the matrix, then in device pixels by the page's
    ** orientation, then moved by the CTM translation. */
    uint32_t x = 0, y = 0;
    if (origin) {
        x = PositiveMod(xl_AttrSInt(origin, 0), w);
        y = PositiveMod(xl_AttrSInt(origin, 1), h);
    }
    const float *m = graphicsState.ctm;
    const double a = std::fabs(m[0]), b = std::fabs(m[1]), c = std::fabs(m[2]), d = std::fabs(m[3]);
    double dx, dy;
    switch (pageOrientation) {
    case 1: dx = Trunc(y * b); dy = Trunc((double(w) - x) * c); break;
    case 2: dx = Trunc((double(w) - x) * a); dy = Trunc((double(h) - y) * d); break;
    case 3: dx = Trunc((double(h) - y) * b); dy = Trunc(x * c); break;
    default: dx = Trunc(x * a); dy = Trunc(y * d); break;
    }
    const uint16_t originX = DeviceOrigin(dx, m[4], turnedW);
    const uint16_t originY = DeviceOrigin(dy, m[5], turnedH);

    uint32_t length = 0;
    if (!xl_ReadEmbeddedLength(&length)) return xl_SetError(ERR_MISSING_DATA, SUBSYS_KERNEL);
    if (!dataSourceOpen) return xl_SetError(ERR_DATA_SOURCE_NOT_OPENED, SUBSYS_IMAGE);
    const uint32_t pitch = (w % 4) ? (w + 3) & ~3u : w;
    const uint64_t expected = static_cast<uint64_t>(pitch) * h;
    if (length > expected) return xl_SetError(ERR_EXTRA_DATA, SUBSYS_IMAGE);
    if (length < expected) return xl_SetError(ERR_MISSING_DATA, SUBSYS_IMAGE);

    const uint64_t bytes = static_cast<uint64_t>(w) * h;
    uint8_t *data = static_cast<uint8_t *>(mem_Alloc(static_cast<uint32_t>(bytes)));
    if (!data) return xl_NoMemoryFlagPage();
    for (uint32_t r = 0; r < h; r++) {
        pReadBytes(data + static_cast<size_t>(r) * w, w);
        if (pitch > w) pSkipBytes(pitch - w);
    }
    if (x || y) ditherOriginSet = 1;

    DitherBinding binding = {w, h, originX, originY, 0, data};
    if (halftoneRotation != 0) gs_RotateDitherMatrix(&binding, data);

    ColorState &cs = colorState;
    gs_ReleaseMatrixData(HT_CURRENT);
    cs.matrix = binding;
    cs.matrixNotOwned = 0;
    const uint32_t bg = std::gcd(binding.width, 32u);
    cs.matrixDesc = {static_cast<uint32_t>(bytes), binding.width, binding.height, bg, binding.width / bg};
    if (!gs_NewDitherNode()) return xl_SetError(ERR_INSUFFICIENT_MEMORY, SUBSYS_KERNEL);
    return 1;
}

}  // namespace

void gs_DeviceScreenSize(uint32_t *width, uint32_t *height) {
    if (xl_ResolutionCode() == 2) {
        *width = *height = 32;
    } else if (printJobInfo.tileSetChoice == 2) {
        *width = 96;
        *height = 16;
    } else {
        *width = 288;
        *height = 72;
    }
}

int gs_SetHalftoneMethod(void) {
    if (attrCount <= 0) return xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
    const AttributeEntry *a[A_COUNT];
    if (!gs_WalkAttrs(RULES, A_COUNT, a)) return 0;
    if ((a[A_DEVICE] && xl_AttrUInt(a[A_DEVICE], 0) != 0) ||
        (a[A_DATA_TYPE] && xl_AttrUInt(a[A_DATA_TYPE], 0) != 0) ||
        (a[A_DEPTH] && xl_AttrUInt(a[A_DEPTH], 0) != 2))
        return gs_BadValue(SUBSYS_IMAGE);

    ditherOriginSet = 0;
    const int downloaded = (a[A_DATA_TYPE] != nullptr) + (a[A_SIZE] != nullptr) + (a[A_DEPTH] != nullptr);
    if (a[A_DEVICE] && downloaded == 0) return UseDeviceScreen(a[A_ORIGIN]);
    if (!a[A_DEVICE] && downloaded == 3) return DownloadMatrix(a[A_SIZE], a[A_ORIGIN]);
    if (!a[A_DEVICE] && downloaded > 0) return xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
    return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL);
}
