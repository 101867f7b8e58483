/*
** colorspace.cpp: SetColorSpace: a plain colour space, a palette over a
** base space (converted to gray bytes as it arrives), or the colorimetric
** form, whose values are kept but enter no conversion.
*/
#include <cmath>
#include <cstring>

#include "gsattr.h"
#include "gsint.h"

namespace {

// These values index both RULES and the array of found attributes, so the two orders must match.
// A_COLORIMETRIC to A_GAMMA must stay adjacent, since gs_SetColorSpace counts that range to
// recognise the colorimetric form.
enum {
    A_DEPTH, A_SPACE, A_DATA, A_COLORIMETRIC, A_CHROMA, A_WHITE, A_MINMAX, A_GAMMA, A_COUNT
};

const GsAttrRule RULES[A_COUNT] = {
    {ATTR_PALETTE_DEPTH, {DT_UBYTE}, SUBSYS_KERNEL},
    {ATTR_COLOR_SPACE, {DT_UBYTE}, SUBSYS_KERNEL},
    {ATTR_PALETTE_DATA, {DT_UBYTE_ARRAY}, SUBSYS_KERNEL},
    {ATTR_COLORIMETRIC_COLOR_SPACE, {DT_UBYTE}, SUBSYS_KERNEL},
    {ATTR_XY_CHROMATICITIES, {DT_REAL32_ARRAY}, SUBSYS_KERNEL},
    {ATTR_WHITE_REFERENCE_POINT, {DT_REAL32_ARRAY}, SUBSYS_KERNEL},
    {ATTR_CRGB_MIN_MAX, {DT_REAL32_ARRAY}, SUBSYS_KERNEL},
    {ATTR_GAMMA_GAIN, {DT_REAL32_ARRAY}, SUBSYS_KERNEL},
};

constexpr uint8_t DETAIL_SPACE_5 = 121;
constexpr uint8_t DETAIL_SHORT_PALETTE = 137;

/* A colorimetric real: not finite is 0, then limited to lo..hi. */
float Limited(float v, float lo, float hi) {
    // A NaN fails both comparisons below and would pass through unchanged; an infinity becomes 0
    // here too, not the nearer limit.
    if (!std::isfinite(v)) v = 0.0f;
    return v < lo ? lo : (v > hi ? hi : v);
}

void StoreReals(const AttributeEntry *e, float *dest, int n, int gammaGain) {
    for (int i = 0; i < n; i++) {
        // With gammaGain set, even positions are limited to 3 and odd ones to 2, so a pair 3.5,
        // 2.5 is stored as 3, 2.
        const float hi = gammaGain ? (i % 2 == 0 ? 3.0f : 2.0f) : 1.0f;
        dest[i] = Limited(xl_AttrReal(e, static_cast<uint32_t>(i)), 0.0f, hi);
    }
}

/* The plain ColorSpace value: gray to sRGB, and CRGB is not supported. */
int CheckPlainSpace(uint32_t v) {
    if (v < COLOR_SPACE_GRAY || v > COLOR_SPACE_SRGB) return gs_BadValue(SUBSYS_STATE);
    // Only the plain form refuses this space; the colorimetric form does its own range check and
    // accepts it.
    if (v == COLOR_SPACE_CRGB)
        return xl_SetErrorInfo(ERR_INTERNAL_ERROR, SUBSYS_KERNEL, DETAIL_SPACE_5, nullptr, 0, nullptr, 0);
    return 1;
}

// Makes a palette over base space v, with plain telling which form asked for it. The length checks
// precede the release of the old palette, so a refused length leaves that palette in place.
int BuildPalette(int32_t v, const AttributeEntry *depth, const AttributeEntry *data, int32_t plain) {
    ColorState &cs = colorState;
    if (xl_AttrUInt(depth, 0) != 2) return gs_BadValue(SUBSYS_STATE);
    const uint32_t length = data->count;
    cs.plainColorSpace = plain;
    // An empty array selects v directly instead of an indexed space, and takes no palette room.
    if (length == 0) {
        cs.colorSpace = v;
        cs.paletteValid = 1;
        return 1;
    }
    uint32_t entries = length;
    // Space 1 has one byte per entry, the other spaces three: 12 bytes make 12 entries or 4.
    if (v != 1) {
        if (length < 3)
            return xl_SetErrorInfo(ERR_INTERNAL_ERROR, SUBSYS_GSMGR, DETAIL_SHORT_PALETTE, nullptr, 0,
                                   nullptr, 0);
        if (length % 3 != 0) return xl_SetError(ERR_ILLEGAL_ARRAY_SIZE, SUBSYS_GSMGR);
        entries = length / 3;
    }
    // Too many entries is no error: 900 bytes in a three-byte space give 300 entries, so the
    // palette is marked not valid and its first 256 are kept.
    const int32_t valid = entries <= 256;
    if (entries > 256) entries = 256;

    /* The old palette goes first, so the new one may take its room. When
    ** no room can be had the state is left with no palette at all. */
    gs_ReleasePalette();
    // The release needs the old pointer and size, so they are cleared only after it. A palette
    // still shared has merely lost one share and stays in the store.
    cs.palette = nullptr;
    cs.paletteSize = 0;
    cs.paletteShareCount = 0;
    cs.paletteValid = valid;
    uint8_t *gray = gs_TakePaletteRoom(static_cast<uint16_t>(entries));
    if (!gray) {
        // Without room the space becomes v, so the state never says indexed while holding no
        // palette.
        cs.colorSpace = v;
        return 0;
    }
    cs.colorSpace = COLOR_SPACE_INDEXED;
    cs.paletteBaseSpace = v;
    cs.palette = gray;
    // gs_PopPalette gives back exactly this many bytes, so it must equal the room taken.
    cs.paletteSize = static_cast<uint16_t>(entries);

    const uint8_t *in = xl_AttrData(data);
    if (v == 1) {
        std::memcpy(gray, in, entries);
    } else if (v == 4) {
        std::memset(gray, 0, entries);  /* no conversion from this space */
    } else {
        for (uint32_t i = 0; i < entries; i++) {
            const uint8_t g = gs_RgbToGray(in[3 * i], in[3 * i + 1], in[3 * i + 2]);
            // Space 3 is stored inverted: a computed gray of 200 becomes 55.
            gray[i] = v == 3 ? static_cast<uint8_t>(255 - g) : g;
        }
    }
    return 1;
}

}  // namespace

int gs_SetColorSpace(void) {
    if (attrCount <= 0) return xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
    const AttributeEntry *a[A_COUNT];
    if (!gs_WalkAttrs(RULES, A_COUNT, a)) return 0;
    const struct { int index; uint16_t count; } lengths[] = {
        {A_CHROMA, 6}, {A_WHITE, 2}, {A_MINMAX, 6}, {A_GAMMA, 6}};
    // Checked before either form is chosen, so StoreReals can read its fixed counts without
    // running past an array.
    for (const auto &l : lengths)
        if (a[l.index] && a[l.index]->count != l.count)
            return xl_SetError(ERR_ILLEGAL_ARRAY_SIZE, SUBSYS_KERNEL);

    int colorimetric = 0;
    for (int i = A_COLORIMETRIC; i <= A_GAMMA; i++) colorimetric += a[i] != nullptr;
    const bool hasPalette = a[A_DEPTH] && a[A_DATA];
    // With just one of depth and data present, both flags are false, and either form ends in an
    // illegal combination.
    const bool paletteAlone = !a[A_DEPTH] && !a[A_DATA];

    // The colorimetric form needs all five of its attributes and no plain ColorSpace; one to four
    // of them are refused below as missing.
    if (colorimetric == 5) {
        if (a[A_SPACE]) return xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_STATE);
        const uint32_t v = xl_AttrUInt(a[A_COLORIMETRIC], 0);
        if (v < COLOR_SPACE_GRAY || v > COLOR_SPACE_SRGB) return gs_BadValue(SUBSYS_STATE);
        colorState.plainColorSpace = 0;
        StoreReals(a[A_CHROMA], colorimetry.xyChromaticities, 6, 0);
        StoreReals(a[A_WHITE], colorimetry.whiteReferencePoint, 2, 0);
        StoreReals(a[A_MINMAX], colorimetry.crgbMinMax, 6, 0);
        StoreReals(a[A_GAMMA], colorimetry.gammaGain, 6, 1);
        if (paletteAlone) {
            colorState.colorSpace = static_cast<int32_t>(v);
            return 1;
        }
        if (hasPalette) return BuildPalette(static_cast<int32_t>(v), a[A_DEPTH], a[A_DATA], 0);
        return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL);
    }
    if (colorimetric > 0) return xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_STATE);

    if (!a[A_SPACE] || !(hasPalette || paletteAlone))
        return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL);
    const uint32_t v = xl_AttrUInt(a[A_SPACE], 0);
    if (!CheckPlainSpace(v)) return 0;
    if (hasPalette) return BuildPalette(static_cast<int32_t>(v), a[A_DEPTH], a[A_DATA], 1);
    // A palette already held is not released here; only the selected space changes.
    colorState.colorSpace = static_cast<int32_t>(v);
    colorState.plainColorSpace = 1;
    return 1;
}
