/*
** band_paint.cpp: paint selection: the pen or brush of a drawing operation
** as the paint id, tile reference and tile phase the emitters write, or the
** start of a pattern's recording.
**
** A gray under the device's own screen is painted with its level's built-in
** tile, whose paint id is the level itself. A gray under a downloaded dither
** matrix is painted with the pattern its dither node builds for the level;
** the first time a pattern is used on the page it is appended to the tile
** list, and its paint id (or, from the 4094th entry on, the address of its
** entry) is kept in the node's slots of every level that shares it. The
** effective ROP and the solid levels 0 and 255 come first: they paint paper
** or ink without a tile.
*/
#include "bandint.h"
#include "gstate.h"
#include "image.h"

RealizedPattern *curPatternObject = nullptr;

namespace {

/* The tile phase of a halftone source, each axis within its tile. */
uint32_t PhaseOf(int32_t source, uintptr_t tile) {
    const DitherBinding *binding = gs_Binding(source);
    uint32_t x = binding->originX, y = binding->originY;
    const HalftoneTile *t = reinterpret_cast<const HalftoneTile *>(tile);
    if (t != nullptr) {
        const uint32_t length = t->form == HALFTONE_FORM_WORD ? 32u * static_cast<uint32_t>(t->wordsPerRow)
                                                              : static_cast<uint32_t>(t->width);
        if (length > 0) x %= length;
        if (t->rows > 0) y %= static_cast<uint32_t>(t->rows);
    }
    return dl_PhaseWord(x, y);
}

/* The id of a pattern just appended as the tile list's last entry. */
uintptr_t AppendedId(void) {
    if (tileCount >= static_cast<int32_t>(DL_PAINT_PTR)) return reinterpret_cast<uintptr_t>(tileSlot);
    return static_cast<uintptr_t>(tileCount);
}

}  // namespace

int scm_SelectPaint(int32_t kind, uint8_t level, const PatternSelection *pattern, int32_t source) {
    patternRecording = 0;
    if (kind == SRC_NULL) return 1;
    if (kind == SRC_PATTERN) {
        if (!pat_RealizePattern(pattern)) return 0;
        patternRecording = 1;
        for (uint32_t b = 0; b < DL_BAND_COUNT; b++) {
            groupHeads[b] = DlPosition{nullptr, 0};
            scanGroupSlots[b] = ScanGroupSlot{nullptr, nullptr, 0};
        }
        return 1;
    }
    if (source < HT_CURRENT || source > HT_BRUSH) source = HT_CURRENT;

    /* the tile (or marker) and id of the level */
    const bool builtin = *gs_NotOwnedRef(source) != 0 || *gs_NodeRef(source) == nullptr;
    uintptr_t tile = 0, id = 0;
    DitherSlot *slot = nullptr;
    if (builtin) {
        scm_LookupGrayTile(level, &tile, &id);
    } else if (level == 255) {
        tile = GS_WHITE_MARKER;
    } else if (level == 0) {
        tile = GS_BLACK_MARKER;
    } else {
        slot = &(*gs_NodeRef(source))->slots[level];
        if (slot->pattern == 0) gs_BuildHalftonePattern(level, slot, source);
        tile = slot->pattern;
        id = slot->paintId;
    }

    const uint8_t rop = graphicsState.effectiveRop;
    if (rop == 0x00 || tile == GS_WHITE_MARKER) {
        curPaintId = rop == 0xFF ? DL_PAINT_BLACK : DL_PAINT_WHITE;
        return 1;
    }
    if (rop == 0xFF || tile == GS_BLACK_MARKER || tile == 0) {
        curPaintId = DL_PAINT_BLACK;
        return 1;
    }

    /* A downloaded matrix always takes its source's phase; the device's
    ** screen takes it while a dither origin was given. */
    curPhaseWord = (!builtin || ditherOriginSet) ? PhaseOf(source, tile) : dl_PhaseWord(0, 0);
    if (tileList == nullptr) scm_BuildHalftoneTiles();

    if (id == 0) {
        if (!scm_AppendTile(reinterpret_cast<HalftoneTile *>(tile))) return 0;
        id = AppendedId();
        /* every level that shares the pattern finds it from now on */
        DitherNode *node = *gs_NodeRef(source);
        if (slot != nullptr) slot->paintId = id;
        if (node != nullptr && slot != nullptr) {
            const int low = patternLevelLow, high = patternLevelHigh > patternLevelLow ? patternLevelHigh : low + 1;
            for (int lv = low; lv < high && lv < GRAY_LEVELS; lv++)
                if (node->slots[lv].pattern == tile) node->slots[lv].paintId = id;
        }
    }
    if (id < DL_PAINT_PTR) {
        curPaintId = static_cast<uint32_t>(id);
    } else {
        curPaintId = DL_PAINT_PTR;
        curPaintTile = reinterpret_cast<HalftoneTile **>(id);
    }
    return 1;
}
