/*
** paintsource.cpp: SetPenSource and SetBrushSource: a gray, an RGB colour,
** a primary array, the null paint or a raster pattern becomes the pen's or
** the brush's gray byte and source kind, and the paint takes its own binding
** to the current halftone (with a private copy of a downloaded matrix, so a
** later SetHalftoneMethod leaves the paint's screen alone).
*/
#include <cmath>
#include <cstring>

#include "gsattr.h"
#include "gsint.h"
#include "image.h"

namespace {

// Each value is at once an index into RULES, an index into the array of found entries and, through
// Bit, a bit of the mask that gs_SetPaintSource tests. The rows of RULES must therefore stay in
// this order, and A_COUNT must stay last and at most 32 for the mask to fit.
enum {
    A_NULL_BRUSH, A_NULL_PEN, A_PATTERN_ID, A_GRAY, A_RGB, A_ORIGIN, A_DEST_SIZE, A_PRIMARY,
    A_PRIMARY_DEPTH, A_COUNT
};

const GsAttrRule RULES[A_COUNT] = {
    {ATTR_NULL_BRUSH, {DT_UBYTE}, SUBSYS_KERNEL},
    {ATTR_NULL_PEN, {DT_UBYTE}, SUBSYS_KERNEL},
    {ATTR_PATTERN_SELECT_ID, {DT_SINT16}, SUBSYS_KERNEL},
    {ATTR_GRAY_LEVEL, {DT_UBYTE, DT_REAL32}, SUBSYS_KERNEL},
    {ATTR_RGB_COLOR, {DT_UBYTE_ARRAY, DT_REAL32_ARRAY}, SUBSYS_KERNEL},
    {ATTR_PATTERN_ORIGIN, {DT_SINT16_XY}, SUBSYS_KERNEL},
    {ATTR_NEW_DESTINATION_SIZE, {DT_UINT16_XY}, SUBSYS_KERNEL},
    {ATTR_PRIMARY_ARRAY, {DT_UBYTE_ARRAY, DT_REAL32_ARRAY}, SUBSYS_KERNEL},
    {ATTR_PRIMARY_DEPTH, {DT_UBYTE}, SUBSYS_KERNEL},
};

constexpr uint8_t DETAIL_PATTERN_CTM = 22;

uint32_t Bit(int a) { return 1u << a; }

bool IsReal(const AttributeEntry *e) { return xl_TagType(e->tag) == ATTR_TYPE_REAL32; }

/* A real component: not finite counts as 0, and it must lie in 0..1. */
int RealComponent(const AttributeEntry *e, uint32_t i, float *out) {
    float v = xl_AttrReal(e, i);
    if (!std::isfinite(v)) v = 0.0f;
    if (v < 0.0f || v > 1.0f) return gs_BadValue(SUBSYS_STATE);
    *out = v;
    return 1;
}

/* trunc(v) of a bounded gray computation, keeping the low 8 bits. */
uint8_t LowByte(float v) {
    if (!(v >= 0.0f)) v = 0.0f;
    if (v > 65535.0f) v = 65535.0f;
    return static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xFF);
}

int GrayFromLevel(const AttributeEntry *e, int32_t space, uint8_t *gray) {
    if (space != COLOR_SPACE_GRAY) return xl_SetError(ERR_COLOR_SPACE_MISMATCH, SUBSYS_STATE);
    if (!IsReal(e)) {
        *gray = static_cast<uint8_t>(xl_AttrUInt(e, 0));
        return 1;
    }
    float v = 0.0f;
    if (!RealComponent(e, 0, &v)) return 0;
    *gray = LowByte(v * 255.0f);
    return 1;
}

int GrayFromRgb(const AttributeEntry *e, int32_t space, uint8_t *gray) {
    if (space != COLOR_SPACE_RGB) return xl_SetError(ERR_COLOR_SPACE_MISMATCH, SUBSYS_STATE);
    if (!IsReal(e)) {
        *gray = gs_RgbToGray(static_cast<uint8_t>(xl_AttrUInt(e, 0)), static_cast<uint8_t>(xl_AttrUInt(e, 1)),
                             static_cast<uint8_t>(xl_AttrUInt(e, 2)));
        return 1;
    }
    // All three components are checked before *gray is written. Pure red (1, 0, 0) gives 0.3 x 255
    // = 76.5, stored as 76.
    float r = 0.0f, g = 0.0f, b = 0.0f;
    if (!RealComponent(e, 0, &r) || !RealComponent(e, 1, &g) || !RealComponent(e, 2, &b)) return 0;
    *gray = LowByte((0.3f * r + 0.59f * g + 0.11f * b) * 255.0f);
    return 1;
}

/* A primary array of up to three components; a missing second component
** counts as 12 and a missing third as 9. */
int GrayFromPrimaries(const AttributeEntry *e, const AttributeEntry *depth, int32_t space,
                      uint8_t *gray) {
    if (xl_AttrUInt(depth, 0) != 2) return gs_BadValue(SUBSYS_STATE);
    const uint32_t n = e->count;
    const bool real = IsReal(e);
    float v[3] = {0.0f, 12.0f, 9.0f};
    for (uint32_t i = 0; i < n; i++) {
        if (real) {
            if (!RealComponent(e, i, &v[i])) return 0;
        } else {
            v[i] = static_cast<float>(xl_AttrUInt(e, i));
        }
    }
    switch (space) {
    case 1:
        if (n == 0) *gray = 14;
        else *gray = real ? LowByte(v[0] * 255.0f) : static_cast<uint8_t>(v[0]);
        return 1;
    case 3:
        return gs_BadValue(SUBSYS_STATE);
    case 4:
        if (n == 0) {
            *gray = 219;
        } else {
            // The value is read as a percentage of ink, so the gray is inverted: a ubyte 30
            // becomes 76 in gs_PercentToGray and 255 - 76 = 179 here, and 100 gives 0.
            const uint8_t percent = real ? LowByte(v[0] * 255.0f) : static_cast<uint8_t>(v[0]);
            *gray = static_cast<uint8_t>(255 - gs_PercentToGray(percent));
        }
        return 1;
    default: /* 2, 5, 6 */
        // A single component has its own formula, with a constant 8 in place of the other two
        // terms; 0.03137255 is that 8 divided by 255. Both forms agree at full scale: ubyte 255
        // and real 1.0 each give 84.5, stored as 84.
        if (n == 0) {
            *gray = 6;
        } else if (n == 1) {
            *gray = real ? LowByte((0.3f * v[0] + 0.03137255f) * 255.0f)
                         : LowByte((0.3f * v[0] + 8.0f) / 255.0f * 255.0f);
        } else if (real) {
            *gray = LowByte((0.3f * v[0] + 0.59f * v[1] + 0.11f * v[2]) * 255.0f);
        } else {
            *gray = gs_RgbToGray(static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]),
                                 static_cast<uint8_t>(v[2]));
        }
        return 1;
    }
}

// The tolerance absorbs the rounding left by a rotation, where a cosine that should be 0 comes out
// as a tiny number.
bool NearZero(float v) { return std::fabs(v) <= 0.0001f; }

/* Patterns are placed on an axis-aligned or quarter-turned page only. */
int PatternCtmAllowed() {
    const float *m = graphicsState.ctm;
    if (NearZero(m[0]) && NearZero(m[3])) return 1;
    return NearZero(m[1]) && NearZero(m[2]) && !(NearZero(m[0]) && !NearZero(m[3]));
}

// The page matrix is tested before the pattern manager is called. The given flags let an origin of
// (0, 0) be told from an absent one, as both leave zeros in the selection.
int SelectPattern(int forPen, const AttributeEntry *const *a, PatternSelection *sel) {
    if (!PatternCtmAllowed())
        return xl_SetErrorInfo(ERR_INTERNAL_ERROR, SUBSYS_IMAGE, DETAIL_PATTERN_CTM, nullptr, 0,
                               nullptr, 0);
    const int16_t id = static_cast<int16_t>(xl_AttrSInt(a[A_PATTERN_ID], 0));
    if (pat_SelectPattern(id, forPen) != 1)
        return xl_SetError(ERR_RASTER_PATTERN_UNDEFINED, SUBSYS_PATMGR);
    *sel = PatternSelection{};
    sel->id = id;
    if (a[A_ORIGIN]) {
        sel->originX = static_cast<int16_t>(xl_AttrSInt(a[A_ORIGIN], 0));
        sel->originY = static_cast<int16_t>(xl_AttrSInt(a[A_ORIGIN], 1));
        sel->given |= PATSEL_ORIGIN;
    }
    if (a[A_DEST_SIZE]) {
        sel->destWidth = static_cast<int16_t>(xl_AttrUInt(a[A_DEST_SIZE], 0));
        sel->destHeight = static_cast<int16_t>(xl_AttrUInt(a[A_DEST_SIZE], 1));
        sel->given |= PATSEL_DEST_SIZE;
    }
    return pat_PreparePatternSource(forPen, sel);
}

/* The paint's own binding to the current halftone. */
int BindHalftone(int forPen, uint8_t gray, int32_t kind, const PatternSelection *sel) {
    ColorState &cs = colorState;
    const int ht = forPen ? HT_PEN : HT_BRUSH;
    const bool downloaded = !cs.matrixNotOwned && cs.matrix.data;
    uint8_t *copy = nullptr;
    // The copy is made before any state changes, so running out of memory leaves the former paint
    // and its screen whole.
    if (downloaded) {
        copy = static_cast<uint8_t *>(mem_Alloc(cs.matrixDesc.dataBytes));
        if (!copy) return xl_NoMemoryFlagPage();
        std::memcpy(copy, cs.matrix.data, cs.matrixDesc.dataBytes);
    }
    if (forPen) {
        cs.penGray = gray;
        cs.penSourceKind = kind;
        if (sel) cs.penPatternSelection = *sel;
    } else {
        cs.brushGray = gray;
        cs.brushSourceKind = kind;
        if (sel) cs.brushPatternSelection = *sel;
    }
    DitherNode **node = gs_NodeRef(ht);
    // Only a paint that owns its screen gives back its node and matrix. This must happen before
    // the flag, node and binding are overwritten, or the old ones could no longer be reached.
    if (!*gs_NotOwnedRef(ht)) {
        gs_ReleaseDitherNode(*node);
        gs_ReleaseMatrixData(ht);
    }
    *node = nullptr;
    *gs_NotOwnedRef(ht) = cs.matrixNotOwned;
    // The dither node is shared with the current halftone, unlike the matrix bytes, so the paint
    // counts itself as one more holder.
    if (downloaded && cs.ditherNode) {
        cs.ditherNode->refCount++;
        *node = cs.ditherNode;
    }
    DitherBinding *binding = gs_Binding(ht);
    *binding = cs.matrix;
    *gs_MatrixDesc(ht) = cs.matrixDesc;
    // The structure copy above also copied the current halftone's data pointer. It is replaced by
    // the private copy, which starts with no sharers; otherwise two bindings would claim to own
    // the same block.
    if (downloaded) {
        binding->data = copy;
        binding->shareCount = 0;
    }
    // The effective ROP depends on whether the brush is null, so it is recomputed once
    // brushSourceKind is set. The pen has no part in it.
    if (!forPen) gs_UpdateEffectiveRop();
    return 1;
}

}  // namespace

uint8_t gs_PercentToGray(uint8_t value) {
    // Folds any byte into 0..100 so that the scaled result fits 0..255: 101..200 become 0..99, and
    // 201..255 become 0..54 through the wrap at 256. For example 150 becomes 49, which gives 124.
    uint32_t v = value;
    if (v >= 201) v = (v + 55) & 0xFF;
    else if (v >= 101) v -= 101;
    return static_cast<uint8_t>(static_cast<float>(v) / 100.0f * 255.0f);
}

int gs_SetPaintSource(int forPen) {
    if (attrCount <= 0) return xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
    // A local copy is needed because one rule is changed per call, while RULES is constant and
    // serves both paints.
    GsAttrRule rules[A_COUNT];
    for (int i = 0; i < A_COUNT; i++) rules[i] = RULES[i];
    rules[forPen ? A_NULL_BRUSH : A_NULL_PEN].id = 0xFFFF;  /* the other paint's null */
    const AttributeEntry *a[A_COUNT];
    if (!gs_WalkAttrs(rules, A_COUNT, a)) return 0;

    const AttributeEntry *nullPaint = a[forPen ? A_NULL_PEN : A_NULL_BRUSH];
    if (nullPaint && xl_AttrUInt(nullPaint, 0) != 0) return gs_BadValue(SUBSYS_STATE);
    if (a[A_RGB] && a[A_RGB]->count != 3) return xl_SetError(ERR_ILLEGAL_DATA_LENGTH, SUBSYS_KERNEL);
    // This bound protects the three-element array in GrayFromPrimaries.
    if (a[A_PRIMARY] && a[A_PRIMARY]->count > 3) return gs_BadValue(SUBSYS_KERNEL);

    // The mask is compared whole below, so a surplus attribute is refused as firmly as a missing
    // one: gray alone is 0x08, but gray with RGB is 0x18, matches no branch and ends as an illegal
    // combination.
    uint32_t given = 0;
    for (int i = 0; i < A_COUNT; i++)
        if (a[i]) given |= Bit(i);

    // With an indexed colour space, a directly given colour is judged against the space of the
    // palette's entries.
    const int32_t space =
        colorState.colorSpace == COLOR_SPACE_INDEXED ? colorState.paletteBaseSpace : colorState.colorSpace;
    uint8_t gray = 0;
    if (given == Bit(A_GRAY)) {
        if (!GrayFromLevel(a[A_GRAY], space, &gray)) return 0;
        return BindHalftone(forPen, gray, SRC_GRAY, nullptr);
    }
    if (given == Bit(A_RGB)) {
        if (!GrayFromRgb(a[A_RGB], space, &gray)) return 0;
        return BindHalftone(forPen, gray, SRC_GRAY, nullptr);
    }
    if (given == Bit(forPen ? A_NULL_PEN : A_NULL_BRUSH)) return BindHalftone(forPen, 0, SRC_NULL, nullptr);
    if (given == (Bit(A_PRIMARY) | Bit(A_PRIMARY_DEPTH))) {
        if (!GrayFromPrimaries(a[A_PRIMARY], a[A_PRIMARY_DEPTH], space, &gray)) return 0;
        return BindHalftone(forPen, gray, SRC_GRAY, nullptr);
    }
    // The pattern id is required, while origin and destination size are optional in any mix; any
    // other bit makes the test fail.
    if ((given & Bit(A_PATTERN_ID)) &&
        (given & ~(Bit(A_PATTERN_ID) | Bit(A_ORIGIN) | Bit(A_DEST_SIZE))) == 0) {
        PatternSelection sel;
        if (!SelectPattern(forPen, a, &sel)) return 0;
        return BindHalftone(forPen, 0, SRC_PATTERN, &sel);
    }
    return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL);
}

int gs_SetPenSource(void) { return gs_SetPaintSource(1); }

int gs_SetBrushSource(void) { return gs_SetPaintSource(0); }
