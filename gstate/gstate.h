/*
** gstate.h: the graphics state: the one current GraphicsState, its colour
** part, the dash pattern and the stack of 30 saved levels.
*/
#ifndef XL_GSTATE_GSTATE_H
#define XL_GSTATE_GSTATE_H

#include <cstdint>

#include "kernel.h"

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
    uint8_t charTransformOrder[4];
    uint8_t fillMode;
    uint16_t penWidth;
    uint8_t clipMode;
    float ctm[6];            /* a, b, c, d, tx, ty: x' = a x + c y + tx, y' = b x + d y + ty */
    float pageCtm[6];
    float textPageMatrix[6];
    uint8_t paintTxMode, sourceTxMode, rop3, effectiveRop;
};

extern GraphicsState graphicsState;
extern int32_t gsDepth;
constexpr int MAX_GS_DEPTH = 30;

/* Page and session resets the job side calls. */
void gs_PopAllGS(void);
void gs_PopAllGSForSession(void);
void gs_ResetPageAttributes(void);
void gs_ResetRop(void);
void gs_InitColorState(void);
void gs_ResetColorState(void);
void gs_ResetLineStyle(void);
/* The page's halftone cache chain and the blocks it holds. */
void gs_FreeBlockChain(struct HalftoneCacheBlock *chain);
/* Hands over the page's halftone cache chain and empties it (the page record
** takes it at EndPage; a dropped page frees it). */
struct HalftoneCacheBlock *gs_TakePageHalftoneCache(void);

#endif
