/*
** text.cpp: the Text and TextPath operators.
**
** Text works out the character matrix (the glyph cache's key and, for
** scalable fonts, the scaler's matrix), then draws each code of the string
** at the text cursor and moves the cursor by the spacing arrays: in whole
** pixels along the page's axes when the CTM keeps them, else through the
** CTM. The glyphs go to the band lists as bitmap references (placement is
** in textplace.cpp). At the end the cursor becomes the current point.
*/
#include <cmath>
#include <cstring>

#include "displaylist.h"
#include "font.h"
#include "gsattr.h"
#include "gstate.h"
#include "job.h"
#include "path.h"
#include "textint.h"

// Rows a b / c d, applied to row vectors. ScalableMatrix or BitmapMatrix must fill it before a
// string's first glyph is asked for.
float charMatrix[4] = {1, 0, 0, 1};
// The whole-pixel cursor that txt_PlaceGlyph reads. Cursor::Sync rewrites it after each move, so a
// value stored here by hand does not last.
int32_t textCursor[2] = {0, 0};

namespace {

// Bounds both cursor coordinates, which keeps the conversion to int32_t in range.
constexpr float CURSOR_LIMIT = 131700.0f;

struct TextArgs {
    const AttributeEntry *text, *xSpacing, *ySpacing;
    uint32_t count;
};

int Fail(uint16_t code, uint8_t kind) { return xl_SetError(code, kind); }

// On success the text entry is set, while either spacing entry may be null, which Spacing takes as
// zero movement.
int ReadArgs(TextArgs *a) {
    static const GsAttrRule RULES[] = {
        {ATTR_TEXT_DATA, {DT_UBYTE_ARRAY, DT_UINT16_ARRAY}, SUBSYS_KERNEL},
        {ATTR_X_SPACING_DATA, {DT_UBYTE_ARRAY, DT_UINT16_ARRAY, DT_SINT16_ARRAY}, SUBSYS_KERNEL},
        {ATTR_Y_SPACING_DATA, {DT_UBYTE_ARRAY, DT_UINT16_ARRAY, DT_SINT16_ARRAY}, SUBSYS_KERNEL},
    };
    const AttributeEntry *found[3];
    if (!gs_WalkAttrs(RULES, 3, found)) return 0;
    if (!found[0]) return Fail(ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL);
    a->text = found[0];
    a->xSpacing = found[1];
    a->ySpacing = found[2];
    a->count = found[0]->count;
    // Spacing is indexed with the character's own index, so an array of another length would be
    // read past its end or leave elements over.
    if ((a->xSpacing && a->xSpacing->count != a->count) || (a->ySpacing && a->ySpacing->count != a->count))
        return Fail(ERR_ILLEGAL_ARRAY_SIZE, SUBSYS_TEXT);
    if (!font_CurrentFont()) return Fail(ERR_NO_CURRENT_FONT, SUBSYS_TEXT);
    return 1;
}

int32_t Spacing(const AttributeEntry *e, uint32_t i) {
    if (!e) return 0;
    return e->tag == DT_SINT16_ARRAY ? xl_AttrSInt(e, i) : static_cast<int32_t>(xl_AttrUInt(e, i));
}

bool Scalable(int32_t flags) { return flags & (FONT_TRUETYPE | FONT_SCALABLE | FONT_ALT_SCALABLE); }

/* 2 x 2 products, rows a b / c d. */
void Multiply(const float l[4], const float r[4], float out[4]) {
    // All four terms are worked out before any is stored, so out may be the same array as l or r.
    const float a = l[0] * r[0] + l[1] * r[2], b = l[0] * r[1] + l[1] * r[3];
    const float c = l[2] * r[0] + l[3] * r[2], d = l[2] * r[1] + l[3] * r[3];
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
}

// Starts from the identity and multiplies each listed step on the right, so the first entry acts
// on the glyph first. Scale 2 by 1 followed by a 90 degree angle gives 0 2 / -1 0.
void CharTransform(float t[4]) {
    const GraphicsState &gs = graphicsState;
    t[0] = 1;
    t[1] = 0;
    t[2] = 0;
    t[3] = 1;
    for (uint8_t code : gs.charTransformOrder) {
        float m[4];
        if (code == CHAR_XFORM_ANGLE) {
            const float a = gs.charAngle;
            float c, s;
            // Quarter turns get exact zeros and ones. The cosine of a rounded 90 degrees is a tiny
            // nonzero number, which would give the matrix, and so the cache key, a different
            // value.
            if (a == 0) c = 1, s = 0;
            else if (a == 90) c = 0, s = 1;
            else if (a == 180) c = -1, s = 0;
            else if (a == 270) c = 0, s = -1;
            else {
                const double r = a * 3.1415926 / 180.0;
                c = static_cast<float>(std::cos(r));
                s = static_cast<float>(std::sin(r));
            }
            m[0] = c, m[1] = s, m[2] = -s, m[3] = c;
        } else if (code == CHAR_XFORM_SCALE) {
            m[0] = gs.charScaleX, m[1] = 0, m[2] = 0, m[3] = gs.charScaleY;
        } else if (code == CHAR_XFORM_SHEAR) {
            m[0] = 1, m[1] = gs.charShearY, m[2] = gs.charShearX, m[3] = 1;
        } else {
            // An unknown code ends the list: the steps before it stay in effect and those after it
            // are ignored.
            break;
        }
        float out[4];
        Multiply(t, m, out);
        std::memcpy(t, out, sizeof out);
    }
}

// A rotated feed counts as three more quarter turns. Orientation 2 with rotated feed and no text
// turn gives 5 % 4 = 1.
uint32_t PageTurns() { return (pageOrientation + (rotatedFeed ? 3u : 0u) + graphicsState.textQuarterTurns) % 4; }

/* The character matrix of a scalable font. */
void ScalableMatrix(int32_t flags, bool textPath) {
    float s = graphicsState.curCharSize;
    if (!std::isfinite(s)) s = 0;
    // The size is cut to whole steps of 600/1152, so nearly equal sizes share one matrix: 100
    // gives n = 192 and stays 100, while 50.3 gives 96.576, n = 96 and becomes 50. A size too
    // small for one step keeps its own value instead of becoming zero. The limits keep the cast to
    // an integer defined.
    const double scaled = std::fmax(std::fmin(static_cast<double>(s) * 1152.0 / 600.0, 2e9), -2e9);
    const int64_t n = static_cast<int64_t>(scaled);
    const float w = n == 0 ? s : static_cast<float>(n * 600.0 / 1152.0);
    float k = w * 8.0f;
    if (flags & FONT_SCALABLE) k = w * 65536.0f / 8782.0f;
    if (n == 0 && textPath && (flags & FONT_ALT_SCALABLE) && !(flags & (FONT_TRUETYPE | FONT_SCALABLE))) k = w * 8.0f;
    const float *p = graphicsState.textPageMatrix;
    const float fontScale[4] = {k, 0, 0, k};
    float nmat[4];
    const float page[4] = {p[0], p[1], p[2], p[3]};
    Multiply(fontScale, page, nmat);
    float t[4], x[4];
    CharTransform(t);
    Multiply(nmat, t, x);
    // The turn is applied last, by swapping and negating terms, so it adds no rounding. One turn
    // makes the row 3 5 into -5 3.
    switch (PageTurns()) {
    case 0: charMatrix[0] = x[0], charMatrix[1] = x[1], charMatrix[2] = x[2], charMatrix[3] = x[3]; break;
    case 1: charMatrix[0] = -x[1], charMatrix[1] = x[0], charMatrix[2] = -x[3], charMatrix[3] = x[2]; break;
    case 2: charMatrix[0] = -x[0], charMatrix[1] = -x[1], charMatrix[2] = -x[2], charMatrix[3] = -x[3]; break;
    default: charMatrix[0] = x[1], charMatrix[1] = -x[0], charMatrix[2] = x[3], charMatrix[3] = -x[2]; break;
    }
}

/* The unit matrix of a bitmap font's turn; IllegalFontData when the
** character attributes ask for more than quarter turns of the page. */
int BitmapMatrix(const FontRecord *font) {
    const GraphicsState &gs = graphicsState;
    if (gs.charAngle != 0 || gs.charScaleX != 1 || gs.charScaleY != 1 || gs.charShearX != 0 || gs.charShearY != 0)
        return Fail(ERR_ILLEGAL_FONT_DATA, SUBSYS_TEXT);
    const float a = gs.textPageMatrix[0], b = gs.textPageMatrix[1];
    // Only signs count here, not the size of the page matrix. A positive a is no turn and a
    // negative one two; with a zero, b chooses between one and three.
    const uint32_t e = a != 0 ? (a > 0 ? 0 : 2) : (b > 0 ? 1 : 3);
    uint32_t q = (e + PageTurns()) % 4;
    // The turn in header byte 1 is taken off the wanted one, so q = 0 with a byte of 1 gives 3.
    // The length test comes first because a header may be too short to hold that byte.
    if ((font->flags & FONT_DOWNLOADED) && font->header && font->header->headerBytes > 1)
        q = (q + 4 - font->header->bytes()[1] % 4) % 4;
    glyphQuarterTurns = static_cast<uint8_t>(q);
    static const float UNIT[4][4] = {{1, 0, 0, 1}, {0, 1, -1, 0}, {-1, 0, 0, -1}, {0, -1, 1, 0}};
    const float k = (font->flags & (FONT_RES_600 | FONT_RES_1200)) ? 1.0f : 2.0f;
    for (int i = 0; i < 4; i++) charMatrix[i] = UNIT[q][i] * k;
    return 1;
}

// Modes 0 to 3 are the exact unit quarter turns, which Advance handles without multiplying. Any
// scale or skew, however slight, gives mode 4.
int EscapementMode() {
    const float *m = graphicsState.ctm;
    if (m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1) return 0;
    if (m[0] == 0 && m[1] == -1 && m[2] == 1 && m[3] == 0) return 1;
    if (m[0] == -1 && m[1] == 0 && m[2] == 0 && m[3] == -1) return 2;
    if (m[0] == 0 && m[1] == 1 && m[2] == -1 && m[3] == 0) return 3;
    return 4;
}

// NaN is the one value unequal to itself. It must be caught first, because fmin and fmax would
// turn it into a limit instead of 0.
float Clamp(float v) { return v != v ? 0.0f : std::fmax(-CURSOR_LIMIT, std::fmin(CURSOR_LIMIT, v)); }

/* The cursor, float and whole, moved by one character's spacing. */
struct Cursor {
    // The fractions are kept here so that truncation does not add up. With a CTM scale of 0.5 and
    // spacings of 5, a cursor from 0 reaches 2.5, 5 and 7.5, giving pixels 2, 5 and 7; adding
    // truncated steps would give 2, 4 and 6.
    float fx, fy;
    void Sync() {
        fx = Clamp(fx);
        fy = Clamp(fy);
        // The cast truncates toward zero, so -0.5 becomes pixel 0. It must follow the clamping.
        textCursor[0] = static_cast<int32_t>(fx);
        textCursor[1] = static_cast<int32_t>(fy);
    }
    void Advance(int mode, int32_t dx, int32_t dy) {
        const float *m = graphicsState.ctm;
        switch (mode) {
        case 0: fx += dx, fy += dy; break;
        // Each case is the default formula with that mode's matrix filled in. In mode 1, a spacing
        // of 10, 3 moves the cursor by 3, -10.
        case 1: fx += dy, fy -= dx; break;
        case 2: fx -= dx, fy -= dy; break;
        case 3: fx -= dy, fy += dx; break;
        default: fx += dx * m[0] + dy * m[2], fy += dx * m[1] + dy * m[3]; break;
        }
        Sync();
    }
};

int StartCursor(Cursor *c) {
    Path &cur = pathState.curPath;
    // A path whose chunks are shared gets its own copy first, since the outlines and the closing
    // move are appended to it in place.
    if (cur.firstChunk && cur.firstChunk->refCount > 0 && !vec_UnsharePath(&cur))
        return Fail(ERR_INSUFFICIENT_MEMORY, SUBSYS_KERNEL);
    const PathPoint *p = vec_LastPoint(&cur);
    c->fx = p ? p->x : 0;
    c->fy = p ? p->y : 0;
    c->Sync();
    return 1;
}

int EndWithMove(const Cursor &c) {
    // The fractional position is stored, not textCursor, so a following string continues without
    // losing part of a pixel.
    if (!vec_AppendPoint(&pathState.curPath, c.fx, c.fy, PT_MOVE)) return Fail(ERR_INSUFFICIENT_MEMORY, SUBSYS_TEXT);
    return 1;
}

/* Glyphs are not drawn into an empty or thinner than half-pixel clip. */
bool ClipAllowsGlyphs() {
    const Path &clip = pathState.clipPath;
    if (clip.pointCount == 0) return false;
    // An exterior clip paints outside its path, so a thin box does not rule glyphs out.
    if (pathState.clipFlags & CF_EXTERIOR) return true;
    return clip.maxX - clip.minX >= 0.5f && clip.maxY - clip.minY >= 0.5f;
}

/* Built-in fonts draw no glyph for the space; downloaded ones draw every
** code they have. */
bool DrawsCode(uint16_t flags, uint16_t code) {
    // The whole flag word is compared, not single bits, so a combination missing from the list
    // draws nothing, though txt_Text still moves the cursor for it.
    switch (flags) {
    case FONT_KIND_BITMAP:
    case FONT_TRUETYPE:
    case FONT_SCALABLE:
    case FONT_ALT_SCALABLE: return code != 32;
    case FONT_DOWNLOADED:
    case FONT_DOWNLOADED | FONT_TRUETYPE:
    case FONT_DOWNLOADED | FONT_TRUETYPE | FONT_VERTICAL:
    case FONT_DOWNLOADED | FONT_RES_600:
    case FONT_DOWNLOADED | FONT_RES_1200: return true;
    default: return false;
    }
}

}  // namespace

// Placement runs only on a result of 1; other results are passed back. txt_Text judges failure by
// errorInfo, so a character without a glyph does not stop the string.
int txt_DrawChar(uint16_t code) {
    const int r = font_GetGlyph(code);
    if (r != 1) return r;
    glyphPlacing = 1;
    txt_PlaceGlyph();
    glyphPlacing = 0;
    return 1;
}

int txt_Text(void) {
    TextArgs a;
    if (!ReadArgs(&a)) return 0;
    FontRecord *font = font_CurrentFont();
    const int32_t flags = font->flags;
    if (Scalable(flags)) ScalableMatrix(flags, false);
    else if (!BitmapMatrix(font)) return 0;
    if (pathState.curPath.pointCount == 0) return Fail(ERR_CURRENT_CURSOR_UNDEFINED, SUBSYS_IMAGE);

    const uint16_t ff = graphicsState.curFontFlags;
    const bool scalableRequest = !(ff == FONT_KIND_BITMAP || font_IsDownloadedBitmap(ff));
    if (scalableRequest) font_SetupScalerRequest(0);
    // A clip that bars glyphs skips the paint setup and the drawing, but the loop still runs,
    // because the string must move the current point all the same.
    const bool clipOk = ClipAllowsGlyphs();
    if (clipOk) {
        if (!scm_PrepareClip()) return Fail(ERR_INSUFFICIENT_MEMORY, SUBSYS_KERNEL);
        emitMode = EMIT_GLYPH;
        curRopWord = dl_RopWord(gs_GetTextRop());
        if (!scm_SelectPaint(colorState.brushSourceKind, colorState.brushGray, &colorState.brushPatternSelection, 2))
            return Fail(ERR_INSUFFICIENT_MEMORY, SUBSYS_KERNEL);
    }
    Cursor c;
    if (!StartCursor(&c)) return 0;
    const int mode = EscapementMode();
    // A null brush with ROP 0xAA, which keeps the destination, would change nothing on the page,
    // so the glyphs are left out.
    const bool draws = clipOk && !(colorState.brushSourceKind == SRC_NULL && graphicsState.effectiveRop == 0xAA);

    for (uint32_t i = 0; i < a.count; i++) {
        const uint16_t code = static_cast<uint16_t>(xl_AttrUInt(a.text, i));
        if (draws && DrawsCode(ff, code)) {
            // Remembers whether an error was already recorded, so that only a shortage raised by
            // this character is retried.
            const bool clean = errorInfo.code == ERR_NONE;
            txt_DrawChar(code);
            if (errorInfo.code == ERR_INSUFFICIENT_MEMORY && clean && !fontRetryBlocked) {
                // The old error must go before the second attempt, since the test below reads
                // errorInfo. The request is set up again after its reset, and there is no third
                // attempt.
                xl_ClearError();
                font_FlushScaler();
                font_ResetScalerRequest();
                if (scalableRequest) font_SetupScalerRequest(0);
                txt_DrawChar(code);
            }
            // Leaving here skips the closing move, so the current point stays at the string's
            // start, while glyphs already placed remain in the band lists.
            if (errorInfo.code != ERR_NONE) return 0;
        }
        // Spacing i is applied after character i. From x = 100 with an identity CTM, spacings 10,
        // 20 and 30 draw at 100, 110 and 130 and end at 160.
        c.Advance(mode, Spacing(a.xSpacing, i), Spacing(a.ySpacing, i));
    }
    // A large display list is flattened once the string is done. The band count is tested first,
    // as the last band is the count less one.
    if (dlBytes > 0x150000 && pageBandCount && !scm_FlattenBands(0, pageBandCount - 1))
        return Fail(ERR_INSUFFICIENT_MEMORY, SUBSYS_KERNEL);
    return EndWithMove(c);
}

int txt_TextPath(void) {
    TextArgs a;
    if (!ReadArgs(&a)) return 0;
    FontRecord *font = font_CurrentFont();
    const int32_t flags = font->flags;
    // A font that has only FONT_ALT_SCALABLE is refused along with the bitmap fonts.
    if (!(flags & (FONT_TRUETYPE | FONT_SCALABLE))) return Fail(ERR_ILLEGAL_FONT_DATA, SUBSYS_TEXT);
    ScalableMatrix(flags, true);
    if (pathState.curPath.pointCount == 0) return Fail(ERR_CURRENT_CURSOR_UNDEFINED, SUBSYS_GE);
    font_SetupScalerRequest(1);
    Cursor c;
    if (!StartCursor(&c)) return 0;
    const uint16_t ff = graphicsState.curFontFlags;
    for (uint32_t i = 0; i < a.count; i++) {
        const uint16_t code = static_cast<uint16_t>(xl_AttrUInt(a.text, i));
        // Only fonts with exactly these flags skip the space; a downloaded TrueType font is asked
        // for its outline.
        const bool skip = (ff == FONT_TRUETYPE || ff == FONT_SCALABLE) && code == 32;
        const bool outline = ff == FONT_TRUETYPE || ff == (FONT_DOWNLOADED | FONT_TRUETYPE) || ff == FONT_SCALABLE ||
                             ff == (FONT_DOWNLOADED | FONT_TRUETYPE | FONT_VERTICAL);
        if (!skip && outline) {
            font_GetScaledGlyph(1, code);
            // The return value is not used, because 0 can also mean that there is simply no glyph.
            if (errorInfo.code != ERR_NONE) return 0;
        }
        c.Advance(4, Spacing(a.xSpacing, i), Spacing(a.ySpacing, i));
    }
    // Outlines leave their own points last in the path, so this move is what puts the current
    // point back at the text cursor.
    return EndWithMove(c);
}
