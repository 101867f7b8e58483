/*
** colorstate.cpp: the colour half of the graphics state: its defaults, the
** job-start and page resets, the palette stack and the RGB-to-gray rule.
**
** Palette stack: palettes (one gray byte per entry) sit in 512-byte chunks.
** A palette takes consecutive bytes of the top chunk, or a fresh chunk when
** the top one lacks room; palettes are given back newest first (the stack
** of graphics-state levels sees to that), and a chunk whose bytes are all
** given back is freed, its predecessor becoming the top with the room it had.
*/
#include <array>

#include "gsint.h"
#include "job.h"

ColorState colorState;
Colorimetry colorimetry;
int32_t colorimetryValid = 0;

namespace {

constexpr int32_t PALETTE_CHUNK_BYTES = 512;

struct PaletteChunk {
    int32_t savedFree;       /* this chunk's room when a newer chunk was linked */
    uint8_t *savedWritePos;
    PaletteChunk *prev;
    PaletteChunk *next;
    uint8_t bytes[PALETTE_CHUNK_BYTES];
};

struct PaletteStack {
    PaletteChunk *first;
    PaletteChunk *top;
    int32_t freeRoom;
    uint8_t *writePos;
};
PaletteStack palettes;

void FreeNodeList() {
    DitherNode *node = ditherNodeHead;
    while (node) {
        DitherNode *next = node->next;
        mem_Free(node);
        node = next;
    }
    ditherNodeHead = ditherNodeTail = nullptr;
}

void FreeOwnedMatrix(int kind) {
    DitherBinding *b = gs_Binding(kind);
    if (!*gs_NotOwnedRef(kind) && b->data && b->shareCount == 0) mem_Free(b->data);
    b->data = nullptr;
}

}  // namespace

void gs_DefaultColorState(ColorState *state) {
    *state = ColorState{};
    state->penSourceKind = state->brushSourceKind = SRC_GRAY;
    state->colorSpace = COLOR_SPACE_RGB;
    state->paletteBaseSpace = COLOR_SPACE_RGB;
    state->matrixNotOwned = state->penMatrixNotOwned = state->brushMatrixNotOwned = 1;
    state->plainColorSpace = 1;
    const DitherMatrixDesc device = {256, 16, 16, 32, 1};
    state->matrixDesc = state->penMatrixDesc = state->brushMatrixDesc = device;
}


/* Job start: every record of this subsystem afresh; whatever an earlier job
** left in the stores the pool has already taken back. */
void gs_InitColorState(void) {
    graphicsState = GraphicsState{};
    gsDepth = 0;
    gs_DefaultColorState(&colorState);
    palettes = PaletteStack{};
    ditherNodeHead = ditherNodeTail = nullptr;
    gs_TakeHalftoneCache();
    gs_ForgetDashStore();
    colorimetry = Colorimetry{};
    colorimetryValid = 0;
    ditherOriginSet = 0;
    patternLevelLow = patternLevelHigh = 0;
}

/* Page end, after every level has been popped: the page's palettes, dither
** nodes and matrices go; the pattern cache belongs to the page record (a
** chain it has not taken is freed here). */
void gs_ResetColorState(void) {
    PaletteChunk *chunk = palettes.first;
    while (chunk) {
        PaletteChunk *next = chunk->next;
        mem_Free(chunk);
        chunk = next;
    }
    palettes = PaletteStack{};
    FreeNodeList();
    FreeOwnedMatrix(HT_CURRENT);
    FreeOwnedMatrix(HT_PEN);
    FreeOwnedMatrix(HT_BRUSH);
    gs_FreeBlockChain(gs_TakeHalftoneCache());
    gs_DefaultColorState(&colorState);
    ditherOriginSet = 0;
    patternLevelLow = patternLevelHigh = 0;
}

int gs_PushPaletteChunk(void) {
    PaletteChunk *chunk = static_cast<PaletteChunk *>(mem_Alloc(sizeof(PaletteChunk)));
    if (!chunk) return xl_SetError(ERR_INSUFFICIENT_MEMORY, SUBSYS_KERNEL);
    if (palettes.top) {
        palettes.top->savedFree = palettes.freeRoom;
        palettes.top->savedWritePos = palettes.writePos;
        palettes.top->next = chunk;
    } else {
        palettes.first = chunk;
    }
    chunk->savedFree = 0;
    chunk->savedWritePos = nullptr;
    chunk->prev = palettes.top;
    chunk->next = nullptr;
    palettes.top = chunk;
    palettes.freeRoom = PALETTE_CHUNK_BYTES;
    palettes.writePos = chunk->bytes;
    return 1;
}

/* Takes room for the palette of `count` entries: the bytes, or null after
** recording InsufficientMemory. */
uint8_t *gs_TakePaletteRoom(uint16_t count) {
    if (palettes.freeRoom < count && !gs_PushPaletteChunk()) return nullptr;
    uint8_t *room = palettes.writePos;
    palettes.freeRoom -= count;
    palettes.writePos += count;
    return room;
}

void gs_PopPalette(void) {
    if (!palettes.top || !colorState.palette) return;
    palettes.writePos -= colorState.paletteSize;
    palettes.freeRoom += colorState.paletteSize;
    if (palettes.freeRoom < PALETTE_CHUNK_BYTES) return;
    PaletteChunk *empty = palettes.top;
    palettes.top = empty->prev;
    if (palettes.top) {
        palettes.top->next = nullptr;
        palettes.freeRoom = palettes.top->savedFree;
        palettes.writePos = palettes.top->savedWritePos;
    } else {
        palettes = PaletteStack{};
    }
    mem_Free(empty);
}

void gs_ReleasePalette(void) {
    if (!colorState.palette) return;
    if (colorState.paletteShareCount > 0) colorState.paletteShareCount--;
    else gs_PopPalette();
}

/* ------------------------------------------------------------------------
** RGB to gray: the three weighted components of gs_RgbToGray, each
** 0.3, 0.59 or 0.11 times byte / 255 rounded to single precision as the
** formula rounds them (byte / 255 is never NaN, so the formula's NaN guard
** has nothing to catch).
*/
namespace {

constexpr std::array<std::array<float, 256>, 3> MakeGrayWeights() {
    constexpr float weight[3] = {0.3f, 0.59f, 0.11f};
    std::array<std::array<float, 256>, 3> t{};
    for (int c = 0; c < 3; c++)
        for (int v = 0; v < 256; v++) t[c][v] = weight[c] * (static_cast<float>(v) / 255.0f);
    return t;
}

}  // namespace

constexpr std::array<std::array<float, 256>, 3> gsGrayWeights = MakeGrayWeights();
