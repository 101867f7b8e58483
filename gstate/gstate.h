/*
** gstate.h: the graphics state: the one current GraphicsState, its colour
** part (ColorState), the dash pattern (DashState) and the stack of 30 saved
** levels; the ROP and transparency modes with the effective ROP; colour
** spaces, palettes and gray conversion; halftones, downloaded dither
** matrices with their per-level patterns, and the pen and brush sources.
**
** Shared objects of the state (dither nodes, palettes, dither-matrix data,
** dash values) are not copied into a saved level: the level shares them and
** each keeps a count of extra holders, in the object (DitherNode) or in the
** current record (palette, matrix data, dash values). A saved copy carries
** the count of its own time, so a level popped later finds its objects with
** the holders they had when it was saved.
**
** The state in it that crosses folders:
** - graphicsState: set by the state operators; the font operators (text)
**   set its font fields; every drawing module and the page reset read it.
** - colorState: set by the colour operators; paint selection in vector,
**   text and image reads it, and the pattern code (image) marks dither data
**   it borrows; dashState is read by the stroker (vector).
** - gsDepth and gsSavedStates: the stack; pattern levels (image) and the
**   font removal (text), which clears a removed font out of saved levels.
** - ditherOriginSet, patternLevelLow, patternLevelHigh: read by the band
**   player's halftone selection (band); pGrayTileLookup is filled by the band
**   store at job start and called by the halftone code.
** PushGS and PopGS call up into vector (vec_SavePathState and
** vec_RestorePathState) and image (pat_PopGSLevel).
*/
#ifndef XL_GSTATE_GSTATE_H
#define XL_GSTATE_GSTATE_H

#include <array>
#include <cstdint>

#include "kernel.h"
#include "path.h"

struct FontRecord;

/* A sentinel in curFont that is no record address: no font selected. */
#define GS_NO_FONT (reinterpret_cast<FontRecord *>(static_cast<uintptr_t>(0xFFFFFFFFu)))

struct GraphicsState {
    uint8_t lineCap;
    uint8_t lineJoin;
    uint16_t miterLimit;
    float charAngle;
    float charScaleX, charScaleY;
    float charShearX, charShearY;
    float charBoldValue;
    uint8_t textQuarterTurns;
    uint8_t charSubMode;
    uint8_t pageScaleUneven;
    FontRecord *curFont;
    uint16_t curSymbolSet;
    uint16_t curFontFlags;
    float curCharSize;
    uint8_t writingMode;
    uint8_t charTransformOrder[4];  /* 1 angle, 2 scale, 3 shear, in order of last setting; 0 ends */
    uint8_t fillMode;
    uint16_t penWidth;
    uint8_t clipMode;
    float ctm[6];            /* a, b, c, d, tx, ty: x' = a x + c y + tx, y' = b x + d y + ty */
    float pageCtm[6];
    float textPageMatrix[6];
    uint8_t paintTxMode, sourceTxMode, rop3, effectiveRop;
};

/* Codes of charTransformOrder. */
enum : uint8_t { CHAR_XFORM_ANGLE = 1, CHAR_XFORM_SCALE = 2, CHAR_XFORM_SHEAR = 3 };

/* ------------------------------------------------------------------------
** Colour state.
*/
enum : int32_t { SRC_GRAY = 1, SRC_NULL = 2, SRC_PATTERN = 3 };
/* The ColorSpace codes of the job (colorSpace, paletteBaseSpace), and the
** code of a space indexed by the palette. */
constexpr int32_t COLOR_SPACE_GRAY = 1;
constexpr int32_t COLOR_SPACE_RGB = 2;
constexpr int32_t COLOR_SPACE_CMY = 3;
constexpr int32_t COLOR_SPACE_CIELAB = 4;
constexpr int32_t COLOR_SPACE_CRGB = 5;
constexpr int32_t COLOR_SPACE_SRGB = 6;
constexpr int32_t COLOR_SPACE_INDEXED = 7;  /* colorSpace: indexed by the palette */
/* The spaces of three components a pixel that images, JPEG data and raster
** patterns take (CIELab, also of three, is refused before this is asked). */
constexpr bool gs_IsThreeComponentSpace(int32_t space) {
    return space == COLOR_SPACE_RGB || space == COLOR_SPACE_CMY || space == COLOR_SPACE_CRGB ||
           space == COLOR_SPACE_SRGB;
}

/* The three halftones of the colour state. */
enum : int { HT_CURRENT = 0, HT_PEN = 1, HT_BRUSH = 2 };

/* Given-flags of a pattern selection. */
enum : uint8_t { PATSEL_ORIGIN = 1, PATSEL_DEST_SIZE = 2 };

struct PatternSelection {
    int16_t id;
    int16_t originX, originY;
    int16_t destWidth, destHeight;
    uint8_t given;
    /* The CTM when the pattern was selected: the signs of a, b, c, d
    ** (-1, 0, 1) and the translation. */
    int8_t unit[4];
    float tx, ty;
};

/* A halftone's binding to its dither matrix. shareCount is the count of
** extra holders of the data (matrixShareCount, penMatrixShareCount and
** brushMatrixShareCount of the three bindings). No data with a built-in
** device screen. */
struct DitherBinding {
    uint32_t width, height;
    uint16_t originX, originY;
    int32_t shareCount;
    uint8_t *data;           /* width x height threshold bytes, row by row */
};

struct DitherMatrixDesc {
    uint32_t dataBytes;
    uint32_t width, height;
    uint32_t widthGcd;       /* gcd(width, 32) */
    uint32_t wordsPerRow;    /* width / gcd(width, 32) */
};

struct DitherNode;

struct ColorState {
    uint8_t penGray, brushGray;
    int32_t penSourceKind, brushSourceKind;
    int32_t colorSpace;          /* 1-6 from the job, 7 indexed by the palette */
    int32_t paletteBaseSpace;
    PatternSelection penPatternSelection;
    PatternSelection brushPatternSelection;
    int32_t paletteShareCount;
    uint16_t paletteSize;
    uint8_t *palette;            /* gray bytes on the palette stack, or null */
    int32_t paletteValid;
    DitherNode *ditherNode, *penDitherNode, *brushDitherNode;
    int32_t matrixNotOwned, penMatrixNotOwned, brushMatrixNotOwned;
    int32_t plainColorSpace;
    DitherBinding matrix, penMatrix, brushMatrix;
    DitherMatrixDesc matrixDesc, penMatrixDesc, brushMatrixDesc;
};

/* ------------------------------------------------------------------------
** Dash pattern and the stack.
*/
struct DashState {
    int32_t shareCount;   /* extra holders in saved levels */
    int32_t count;        /* dash values; 0 is a solid line */
    float offset;
    float *values;        /* in the dash store */
};

constexpr int MAX_GS_DEPTH = 30;

/* ------------------------------------------------------------------------
** Dither nodes and the halftone pattern cache.
**
** A slot's pattern word is a built pattern's address or a marker; its paint
** word belongs to paint selection, which keeps a paint id or the address of
** a tile-list entry in it, so both words are pointer-wide.
*/
constexpr uintptr_t GS_WHITE_MARKER = 0xEEEEEEEEu;
constexpr uintptr_t GS_BLACK_MARKER = 0xFFFFFFFFu;
constexpr int GRAY_LEVELS = 256;

struct DitherSlot {
    uintptr_t pattern;   /* built pattern, marker, or 0 before it is built */
    uintptr_t paintId;
};

struct DitherNode {
    int32_t refCount;    /* extra holders */
    DitherNode *next, *prev;
    DitherSlot slots[GRAY_LEVELS];
};

/* A block of the page's pattern cache: the link, then built patterns. Each
** pattern is a halftone tile: form (1 below 10,240 bytes, else 2), words per
** row, rows, width in pixels, then the rows. */
struct HalftoneCacheBlock {
    HalftoneCacheBlock *next;
};
/* The largest pattern a downloaded matrix may ask for (16 + 4 x rows x
** words per row); larger matrices are refused. */
constexpr uint64_t HT_MAX_PATTERN_BYTES = 1u << 20;

/* The built-in tile of a gray level for the page's screen, looked up by the
** band renderer's gray tables: tile address (or marker) and paint id. The
** renderer installs it; without it a refused pattern falls back to a plain
** black or white marker. */
typedef int (*GrayTileLookupFn)(uint8_t level, uintptr_t *tile, uintptr_t *paintId);
extern GrayTileLookupFn pGrayTileLookup;

/* ------------------------------------------------------------------------
** The live state.
*/
extern GraphicsState graphicsState;
extern int32_t gsDepth;
extern std::array<GraphicsState, MAX_GS_DEPTH> gsSavedStates;
extern ColorState colorState;
extern DashState dashState;
extern int32_t ditherOriginSet;
extern uint8_t patternLevelLow, patternLevelHigh;

/* ------------------------------------------------------------------------
** Operator handlers: no arguments, 1 to go on, 0 after recording an error.
*/
int gs_PushGS(void);
int gs_PopGS(void);
int gs_SetCharAngle(void);
int gs_SetCharScale(void);
int gs_SetCharShear(void);
int gs_SetCharBoldValue(void);
int gs_SetCharSubMode(void);
int gs_SetCharAttributes(void);
int gs_SetFillMode(void);
int gs_SetClipMode(void);
int gs_SetPenWidth(void);
int gs_Comment(void);
int gs_SetLineCap(void);
int gs_SetLineJoin(void);
int gs_SetMiterLimit(void);
int gs_SetLineDash(void);
int gs_SetROP(void);
int gs_SetSourceTxMode(void);
int gs_SetPaintTxMode(void);
int gs_SetColorSpace(void);
int gs_SetHalftoneMethod(void);
int gs_SetPenSource(void);
int gs_SetBrushSource(void);

/* ------------------------------------------------------------------------
** Page and session resets the job side calls.
*/
void gs_PopAllGS(void);
void gs_PopAllGSForSession(void);
void gs_ResetPageAttributes(void);
void gs_ResetRop(void);
void gs_InitColorState(void);
void gs_ResetColorState(void);
void gs_ResetLineStyle(void);
/* Frees a chain of halftone cache blocks (a page record's, after output). */
void gs_FreeBlockChain(HalftoneCacheBlock *chain);
/* Hands the page's cache chain to the page record and empties it here. */
HalftoneCacheBlock *gs_TakeHalftoneCache(void);

/* ------------------------------------------------------------------------
** Services of the state.
*/
/* The effective ROP of Text (its source always transparent), not stored. */
uint8_t gs_GetTextRop(void);

/* 255 x (0.3 R + 0.59 G + 0.11 B) with each component as byte / 255, in
** single precision and in this order (white gives 255, black 0). The
** products are looked up (gsGrayWeights[c][byte]: weight times byte / 255),
** the sums, the scaling and the cut done here; inline, as image rows call it
** for every pixel. */
extern const std::array<std::array<float, 256>, 3> gsGrayWeights;
inline uint8_t gs_RgbToGray(uint8_t r, uint8_t g, uint8_t b) {
    float sum = gsGrayWeights[0][r] + gsGrayWeights[1][g] + gsGrayWeights[2][b];
    if (!(sum > 0.0f)) sum = 0.0f;
    if (sum > 1.0f) sum = 1.0f;
    return static_cast<uint8_t>(255.0f * sum);
}

/* Fills slot (of the node of the given halftone) for gray level, and the
** slots of every level that gives the same pattern. 1 when built, 0 when it
** fell back to the built-in tile (pageMemFailed set). */
int gs_BuildHalftonePattern(uint8_t level, DitherSlot *slot, int kind);

/* The three halftones by kind (HT_CURRENT, HT_PEN, HT_BRUSH). */
DitherBinding *gs_Binding(int kind);
DitherMatrixDesc *gs_MatrixDesc(int kind);
DitherNode **gs_NodeRef(int kind);
int32_t *gs_NotOwnedRef(int kind);

#endif
