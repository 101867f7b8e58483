/*
** gsstack.cpp: the current graphics state and the stack of 30 saved levels
** (PushGS, PopGS, pop-all at page and session end), and the page reset of
** the simple fields.
**
** A level keeps a copy of GraphicsState, of the dash and colour records (as
** they were before the save added its holders) and of the path and clip
** state. The objects those records name are shared: the save adds a holder
** to each, and the pop drops the current state's holds before it restores
** the level's copy.
*/
#include "gsint.h"
#include "image.h"
#include "path.h"

GraphicsState graphicsState;
int32_t gsDepth = 0;
std::array<GraphicsState, MAX_GS_DEPTH> gsSavedStates;
std::array<GsSaveLevel, MAX_GS_DEPTH> gsSaveLevels;

static void AddMatrixHolder(const DitherBinding &binding, int32_t notOwned, int32_t *shareCount) {
    if (!notOwned && binding.data) (*shareCount)++;
}

int gs_PushGS(void) {
    if (attrCount > 0) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
    if (gsDepth >= MAX_GS_DEPTH) return xl_SetError(ERR_MAX_GS_LEVEL_EXCEEDED, SUBSYS_GSMGR);
    GsSaveLevel &level = gsSaveLevels[gsDepth];
    gsSavedStates[gsDepth] = graphicsState;
    vec_SavePathState(&level.path);
    level.color = colorState;

    ColorState &cs = colorState;
    if (cs.ditherNode) cs.ditherNode->refCount++;
    if (cs.palette) cs.paletteShareCount++;
    AddMatrixHolder(cs.matrix, cs.matrixNotOwned, &cs.matrix.shareCount);
    if (cs.penDitherNode) cs.penDitherNode->refCount++;
    AddMatrixHolder(cs.penMatrix, cs.penMatrixNotOwned, &cs.penMatrix.shareCount);
    if (cs.brushDitherNode) cs.brushDitherNode->refCount++;
    AddMatrixHolder(cs.brushMatrix, cs.brushMatrixNotOwned, &cs.brushMatrix.shareCount);

    /* The level keeps the dash with the holders of its own time; the
    ** current record counts the level as a holder. */
    level.dash = dashState;
    if (dashState.count != 0) dashState.shareCount++;
    gsDepth++;
    return 1;
}

int gs_PopGS(void) {
    if (attrCount > 0) return xl_SetError(ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL);
    if (gsDepth <= 0) return 1;
    const int32_t d = --gsDepth;
    GsSaveLevel &level = gsSaveLevels[d];
    graphicsState = gsSavedStates[d];
    vec_RestorePathState(&level.path);

    gs_ReleaseDitherNode(colorState.ditherNode);
    gs_ReleasePalette();
    gs_ReleaseMatrixData(HT_CURRENT);
    gs_ReleaseDitherNode(colorState.penDitherNode);
    gs_ReleaseMatrixData(HT_PEN);
    gs_ReleaseDitherNode(colorState.brushDitherNode);
    gs_ReleaseMatrixData(HT_BRUSH);
    colorState = level.color;

    if (dashState.count != 0 && dashState.shareCount == 0) gs_ReleaseDash();
    dashState = level.dash;

    pat_PopGSLevel(d);
    return 1;
}

static void PopAll(void) {
    const int32_t saved = attrCount;
    attrCount = 0;
    while (gsDepth > 0) gs_PopGS();
    attrCount = saved;
}

void gs_PopAllGS(void) { PopAll(); }

void gs_PopAllGSForSession(void) { PopAll(); }

void gs_ResetPageAttributes(void) {
    GraphicsState &g = graphicsState;
    g.charAngle = 0.0f;
    g.charScaleX = g.charScaleY = 1.0f;
    g.charShearX = g.charShearY = 0.0f;
    g.charBoldValue = 0.0f;
    g.charSubMode = 0;
    g.writingMode = 0;
    for (uint8_t &code : g.charTransformOrder) code = 0;
    g.fillMode = 0;
    g.penWidth = 1;
    g.clipMode = 0;
}
