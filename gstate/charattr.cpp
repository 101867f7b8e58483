/*
** charattr.cpp: the simple setters of the graphics state: character angle,
** scale, shear, bold value, substitution mode and writing mode with the
** order of the character transforms; fill mode, clip mode, pen width; and
** Comment, which takes its data and does nothing.
**
** Character values reach float-to-int conversions in the text code, so a
** value that is not a finite number is refused like one out of range.
*/
#include <cmath>

#include "gsattr.h"
#include "gsint.h"
#include "gstate.h"

/* Moves a transform code behind the others: each code is held once, in the
** order of the last setting. */
static void MoveTransformToEnd(uint8_t code) {
    uint8_t *order = graphicsState.charTransformOrder;
    int n = 0;
    while (n < 4 && order[n] != 0) n++;
    int at = 0;
    while (at < n && order[at] != code) at++;
    if (at < n) {
        for (int i = at; i + 1 < n; i++) order[i] = order[i + 1];
        order[n - 1] = code;
    } else if (n < 3) {
        order[n] = code;
    }
}

int gs_SetCharAngle(void) {
    const AttributeEntry *e =
        gs_SingleAttr({ATTR_CHAR_ANGLE, {DT_UINT16, DT_SINT16, DT_REAL32}, SUBSYS_KERNEL});
    if (!e) return 0;
    const float angle = xl_AttrReal(e, 0);
    if (!std::isfinite(angle) || angle > 360.0f || angle < -360.0f) return gs_BadValue(SUBSYS_TEXT);
    graphicsState.charAngle = angle;
    MoveTransformToEnd(CHAR_XFORM_ANGLE);
    return 1;
}

/* The xy pair of a character setter, refused when not finite. */
static int CharPair(const AttributeEntry *e, float *x, float *y) {
    *x = xl_AttrReal(e, 0);
    *y = xl_AttrReal(e, 1);
    if (!std::isfinite(*x) || !std::isfinite(*y)) return gs_BadValue(SUBSYS_TEXT);
    return 1;
}

int gs_SetCharScale(void) {
    const AttributeEntry *e =
        gs_SingleAttr({ATTR_CHAR_SCALE, {DT_UBYTE_XY, DT_UINT16_XY, DT_REAL32_XY}, SUBSYS_TEXT});
    float x, y;
    if (!e || !CharPair(e, &x, &y)) return 0;
    graphicsState.charScaleX = x;
    graphicsState.charScaleY = y;
    MoveTransformToEnd(CHAR_XFORM_SCALE);
    return 1;
}

int gs_SetCharShear(void) {
    const AttributeEntry *e = gs_SingleAttr(
        {ATTR_CHAR_SHEAR, {DT_UBYTE_XY, DT_UINT16_XY, DT_SINT16_XY, DT_REAL32_XY}, SUBSYS_TEXT});
    float x, y;
    if (!e || !CharPair(e, &x, &y)) return 0;
    graphicsState.charShearX = x;
    graphicsState.charShearY = y;
    MoveTransformToEnd(CHAR_XFORM_SHEAR);
    return 1;
}

int gs_SetCharBoldValue(void) {
    const AttributeEntry *e = gs_SingleAttr({ATTR_CHAR_BOLD_VALUE, {DT_REAL32}, SUBSYS_TEXT});
    if (!e) return 0;
    const float bold = xl_AttrReal(e, 0);
    if (!std::isfinite(bold)) return gs_BadValue(SUBSYS_TEXT);
    graphicsState.charBoldValue = bold;
    return 1;
}

int gs_SetCharSubMode(void) {
    const AttributeEntry *e =
        gs_SingleAttr({ATTR_CHAR_SUB_MODE_ARRAY, {DT_UBYTE_ARRAY}, SUBSYS_TEXT});
    if (!e) return 0;
    if (e->count == 0) return xl_SetError(ERR_ILLEGAL_ARRAY_SIZE, SUBSYS_TEXT);
    if (e->count > 1) return gs_BadValue(SUBSYS_TEXT);
    graphicsState.charSubMode = static_cast<uint8_t>(xl_AttrUInt(e, 0));
    return 1;
}

int gs_SetCharAttributes(void) {
    const AttributeEntry *e = gs_SingleAttr({ATTR_WRITING_MODE, {DT_UBYTE}, SUBSYS_KERNEL});
    if (!e) return 0;
    const uint32_t mode = xl_AttrUInt(e, 0);
    if (mode > 1) return gs_BadValue(SUBSYS_TEXT);
    graphicsState.writingMode = static_cast<uint8_t>(mode);
    return 1;
}

/* A ubyte rule of 0 or 1 (fill and clip modes). */
static int RuleSetter(uint16_t id, uint8_t *field) {
    const AttributeEntry *e = gs_SingleAttr({id, {DT_UBYTE}, SUBSYS_KERNEL});
    if (!e) return 0;
    const uint32_t rule = xl_AttrUInt(e, 0);
    if (rule > 1) return gs_BadValue(SUBSYS_STATE);
    *field = static_cast<uint8_t>(rule);
    return 1;
}

int gs_SetFillMode(void) { return RuleSetter(ATTR_FILL_MODE, &graphicsState.fillMode); }

int gs_SetClipMode(void) { return RuleSetter(ATTR_CLIP_MODE, &graphicsState.clipMode); }

int gs_SetPenWidth(void) {
    const AttributeEntry *e = gs_SingleAttr({ATTR_PEN_WIDTH, {DT_UBYTE, DT_UINT16}, SUBSYS_KERNEL});
    if (!e) return 0;
    graphicsState.penWidth = static_cast<uint16_t>(xl_AttrUInt(e, 0));
    return 1;
}

int gs_Comment(void) {
    const GsAttrRule rule = {ATTR_COMMENT_DATA, {DT_UBYTE_ARRAY, DT_UINT16_ARRAY}, SUBSYS_KERNEL};
    const AttributeEntry *e = nullptr;
    return gs_WalkAttrs(&rule, 1, &e);
}
