/*
** pagexform.cpp: the page transform operators: SetPageDefaultCTM rebuilds
** the page's matrix from its set-up, SetPageOrigin moves the origin (with
** the printer's 95-unit margin and, on some trays, a wider page clip),
** SetPageRotation turns the page and SetPageScale scales it.
**
** Beside the CTM they keep the text page matrix: while the page's scaling is
** even, quarter turns are only counted (textQuarterTurns) for the text code
** to apply to its glyphs; once it is uneven they are applied to the matrix.
*/
#include <cmath>

#include "control.h"
#include "gstate.h"
#include "job.h"

uint8_t pageOrientationFolded = 0;

namespace {

constexpr float PI_APPROX = 3.1415926f;
constexpr int32_t MARGIN_UNITS = 95;

int BadValue() { return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_STATE); }

/* The one attribute of an operator, of one of the tags given. */
const AttributeEntry *OnlyAttr(uint16_t id, std::initializer_list<uint8_t> tags) {
    if (attrCount <= 0) {
        xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
        return nullptr;
    }
    const AttributeEntry *found = nullptr;
    for (int i = attrCount - 1; i >= 0; i--) {
        const AttributeEntry &e = attrList[i];
        if (e.id != id) {
            xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
            return nullptr;
        }
        bool typeOk = false;
        for (uint8_t t : tags) typeOk = typeOk || e.tag == t;
        if (!typeOk) {
            xl_SetError(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL);
            return nullptr;
        }
        found = &e;
    }
    return found;
}

/* The a, b, c, d of a matrix turned by quarter turns: the CTM one way,
** (a, b, c, d) := (-c, -d, a, b); the text matrix the other way round,
** (A, B, C, D) := (C, D, -A, -B). */
void QuarterTurns(float *m, int turns, int textMatrix) {
    for (int i = 0; i < turns; i++) {
        const float a = m[0], b = m[1], c = m[2], d = m[3];
        if (!textMatrix) {
            m[0] = -c; m[1] = -d; m[2] = a; m[3] = b;
        } else {
            m[0] = c; m[1] = d; m[2] = -a; m[3] = -b;
        }
    }
}

/* A device-pixel size as an int, clamped first. */
int32_t PixelInt(float v) {
    if (!(v > 0.0f)) return 0;
    return v > 1.0e9f ? 1000000000 : static_cast<int32_t>(v);
}

/* The a, b, c, d of a matrix turned by an angle whose sine and cosine are
** given. */
void Turn(float *m, float s, float k) {
    const float a = m[0], b = m[1], c = m[2], d = m[3];
    m[0] = a * k - c * s;
    m[1] = b * k - d * s;
    m[2] = c * k + a * s;
    m[3] = d * k + b * s;
}

/* Units per measure expressed in the session's measure. */
float InSessionMeasure(float units, uint32_t measure) {
    switch (sessionMeasure) {
    case 0: return measure == 1 ? units * 25.4f : measure == 2 ? units * 254.0f : units;
    case 1: return measure == 2 ? units * 10.0f : measure == 0 ? units / 25.4f : units;
    default: return measure == 1 ? units / 10.0f : measure == 0 ? units / 254.0f : units;
    }
}

}  // namespace

int job_SetPageDefaultCTM(void) {
    if (attrCount > 0) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
    GraphicsState &g = graphicsState;
    job_OrientationCtm(pageOrientation, g.ctm);
    curOrientation = pageOrientation;
    for (int i = 0; i < 6; i++) g.textPageMatrix[i] = g.pageCtm[i];
    g.textPageMatrix[0] = g.pageCtm[3];
    g.pageScaleUneven = 0;
    g.textQuarterTurns = 0;
    return 1;
}

int job_SetPageOrigin(void) {
    const AttributeEntry *e = OnlyAttr(ATTR_PAGE_ORIGIN, {DT_UBYTE_XY, DT_UINT16_XY, DT_SINT16_XY});
    if (!e) return 0;
    float x = xl_AttrReal(e, 0), y = xl_AttrReal(e, 1);
    if (e->tag == DT_SINT16_XY) {
        const int32_t res = xl_ResolutionCode();
        const int16_t *off = pageTrayOffset;
        const int32_t margin = MARGIN_UNITS * res;
        if (pageOriginCount != 0 && pageOpen && printJobInfo.originClipFix != 0 &&
            (off[0] > 0 || off[1] > 0 || off[2] > margin || off[3] > margin)) {
            float w = 0.0f, h = 0.0f;
            job_PageSizePx(&w, &h);
            if (off[0] > 0) pageClipRect.left = 0;
            if (off[2] > margin) pageClipRect.right = PixelInt(w) - 2 * margin;
            if (off[1] > 0) pageClipRect.top = 0;
            if (off[3] > margin) pageClipRect.bottom = PixelInt(h) - 2 * margin;
        }
        static const int8_t normal[4][2] = {{-1, -1}, {0, -1}, {0, 0}, {-1, 0}};
        static const int8_t turned[4][2] = {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
        const int8_t *shift = (rotatedFeed ? turned : normal)[curOrientation & 3];
        x += static_cast<float>(shift[0] * MARGIN_UNITS);
        y += static_cast<float>(shift[1] * MARGIN_UNITS);
        if (printJobInfo.orientationFold == 2 && pageOrientationFolded) {
            x -= MARGIN_UNITS;
            y -= MARGIN_UNITS;
        }
    }
    pageOriginCount++;
    float *m = graphicsState.ctm;
    m[4] += m[0] * x + m[2] * y;
    m[5] += m[1] * x + m[3] * y;
    return 1;
}

int job_SetPageRotation(void) {
    const AttributeEntry *e = OnlyAttr(ATTR_PAGE_ANGLE, {DT_UINT16, DT_SINT16});
    if (!e) return 0;
    const int32_t angle = xl_AttrSInt(e, 0);
    if (angle + 360 < 0 || angle + 360 > 720) return BadValue();
    const int32_t reduced = ((angle % 360) + 360) % 360;
    if (reduced == 0) return 1;
    GraphicsState &g = graphicsState;
    if (reduced % 90 == 0) {
        const int turns = reduced / 90;
        QuarterTurns(g.ctm, turns, 0);
        curOrientation = static_cast<uint8_t>((curOrientation + turns) % 4);
        if (g.pageScaleUneven) QuarterTurns(g.textPageMatrix, turns, 1);
        else g.textQuarterTurns = static_cast<uint8_t>(g.textQuarterTurns + turns);
        return 1;
    }
    const float theta = static_cast<float>(reduced) * PI_APPROX / 180.0f;
    const float phi = static_cast<float>(360 - reduced) * PI_APPROX / 180.0f;
    Turn(g.ctm, std::sin(theta), std::cos(theta));
    Turn(g.textPageMatrix, std::sin(phi), std::cos(phi));
    g.pageScaleUneven = 1;
    curOrientation = pageOrientation;
    return 1;
}

int job_SetPageScale(void) {
    const AttributeEntry *scale = nullptr, *measure = nullptr, *units = nullptr;
    for (int i = attrCount - 1; i >= 0; i--) {
        const AttributeEntry &e = attrList[i];
        bool typeOk;
        switch (e.id) {
        case ATTR_PAGE_SCALE:
            typeOk = e.tag == DT_UBYTE_XY || e.tag == DT_UINT16_XY || e.tag == DT_REAL32_XY;
            scale = &e;
            break;
        case ATTR_MEASURE:
            typeOk = e.tag == DT_UBYTE;
            measure = &e;
            break;
        case ATTR_UNITS_PER_MEASURE:
            typeOk = e.tag == DT_UINT16_XY || e.tag == DT_REAL32_XY;
            units = &e;
            break;
        default:
            return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
        }
        if (!typeOk) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL);
    }
    if (scale && (measure || units)) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE_COMBINATION, SUBSYS_KERNEL);
    if (!scale && !(measure && units)) return xl_SetError(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);

    float sx, sy;
    if (scale) {
        sx = xl_AttrReal(scale, 0);
        sy = xl_AttrReal(scale, 1);
        /* A scale that is not a finite number would spoil the matrices. */
        if (!std::isfinite(sx) || !std::isfinite(sy) || sx > 32767.0f || sy > 32767.0f) return BadValue();
    } else {
        const uint32_t m = xl_AttrUInt(measure, 0);
        const float ux = xl_AttrReal(units, 0), uy = xl_AttrReal(units, 1);
        if (!job_ValidMeasureUnits(m, units)) return BadValue();
        sx = unitsPerMeasure[0] / InSessionMeasure(ux, m);
        sy = unitsPerMeasure[1] / InSessionMeasure(uy, m);
        if (!std::isfinite(sx) || !std::isfinite(sy)) return BadValue();  /* as a PageScale would be */
    }
    GraphicsState &g = graphicsState;
    g.ctm[0] *= sx;
    g.ctm[1] *= sx;
    g.ctm[2] *= sy;
    g.ctm[3] *= sy;
    g.textPageMatrix[0] *= sx;
    g.textPageMatrix[1] *= sx;
    g.textPageMatrix[2] *= sy;
    g.textPageMatrix[3] *= sy;
    g.pageScaleUneven = 1;
    return 1;
}
