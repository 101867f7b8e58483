/*
** gsint.h: what the graphics-state modules share among themselves: the
** colorimetry, the saved levels' extra parts, the dither-node and halftone
** cache chains, the ROP tables and the services the state operators call.
** No other folder includes it.
*/
#ifndef XL_GSTATE_GSINT_H
#define XL_GSTATE_GSINT_H

#include "gstate.h"
#include "gsattr.h"

/* An IllegalAttributeValue under the kind given; returns 0. */
int gs_BadValue(uint8_t kind);

/* ------------------------------------------------------------------------
** Colour state.
*/
/* The colorimetric attributes of SetColorSpace, kept beside the colour
** state and never saved with it. */
struct Colorimetry {
    float xyChromaticities[6];
    float whiteReferencePoint[2];
    float crgbMinMax[6];
    float gammaGain[6];
};

/* ------------------------------------------------------------------------
** Dash pattern and the stack.
*/
constexpr int DASH_MAX_VALUES = 256;

struct GsSaveLevel {
    DashState dash;
    PathSaveArea path;
    ColorState color;
};

/* ------------------------------------------------------------------------
** Dither nodes and the halftone pattern cache.
*/
constexpr uint32_t HT_SMALL_PATTERN_BYTES = 10240;

/* ------------------------------------------------------------------------
** The live state.
*/
extern std::array<GsSaveLevel, MAX_GS_DEPTH> gsSaveLevels;
extern Colorimetry colorimetry;
extern int32_t colorimetryValid;
extern DitherNode *ditherNodeHead, *ditherNodeTail;
extern HalftoneCacheBlock *halftoneCacheFirst, *halftoneCacheLast;

extern const std::array<uint8_t, 2048> ropTxTable;
extern const std::array<uint8_t, 256> bitReverseTable;

/* ------------------------------------------------------------------------
** Services of the state.
*/
void gs_UpdateEffectiveRop(void);
/* The ink-polarity code of a table entry. */
uint8_t gs_InkRop(uint8_t pclRop);

void gs_ReleaseDash(void);

int gs_PushPaletteChunk(void);
void gs_PopPalette(void);
uint8_t gs_PercentToGray(uint8_t value);

/* Paint source of the pen (forPen 1) or the brush (0). */
int gs_SetPaintSource(int forPen);

int gs_NewDitherNode(void);
void gs_ReleaseDitherNode(DitherNode *node);
/* Turns a matrix in place by halftoneRotation; the binding's width and
** height follow. 0 (and pageMemFailed) when the work copy is refused. */
int gs_RotateDitherMatrix(DitherBinding *binding, uint8_t *data);
/* Turns w x h thresholds by quarter turns (1, 2, 3) from src into dst. */
void gs_TurnMatrix(const uint8_t *src, uint8_t *dst, uint32_t w, uint32_t h, int turns);
/* The rows of a pattern (rows x wordsPerRow words) for a level: fast by
** shifting, or pixel by pixel. */
void gs_FillPatternRows(uint8_t level, const uint8_t *data, const DitherMatrixDesc *desc,
                        uint32_t *rows, int fast);

/* Drops the current hold on a halftone's matrix data: a shared block loses
** one holder, an unshared owned block is freed; the binding keeps its
** fields (the caller overwrites or clears them). */
void gs_ReleaseMatrixData(int kind);
/* Drops the current hold on the palette the same way (the bytes go back to
** the palette stack when no saved level holds them). */
void gs_ReleasePalette(void);
/* Job start: the dash store is emptied without freeing (the pool has taken
** back every block of an earlier job). */
void gs_ForgetDashStore(void);
/* Room for a palette of `count` bytes on the palette stack, or null after
** recording InsufficientMemory. */
uint8_t *gs_TakePaletteRoom(uint16_t count);
/* The colour state's defaults (no palette, no nodes, device screens). */
void gs_DefaultColorState(ColorState *state);
/* The built-in device screen's size by resolution and the job's setting. */
void gs_DeviceScreenSize(uint32_t *width, uint32_t *height);
/* The resolution code of the device (1 when no device record is set up). */

#endif
