/*
** band_tileset.cpp: the five built-in halftone tile sets and their gray
** tables.
**
** The tiles are built-in data (band_tiledata.h, generated at build time);
** a set's gray table, which points at its tiles, is filled the first time
** the set is used.
*/
#include <array>
#include <mutex>

#include "band_tiledata.h"
#include "bandint.h"
#include "displaylist.h"
#include "job.h"

namespace {

std::once_flag setMade[TILE_SET_COUNT];

const HalftoneTile *TileOf(int32_t set, int32_t level) {
    int32_t i = level - 1;
    switch (set) {
    case TILE_SET_A: return &builtinTilesA[i].head;
    case TILE_SET_B: return &builtinTilesB[i].head;
    case TILE_SET_C: return &builtinTilesC[i].head;
    case TILE_SET_D: return &builtinTilesD[i].head;
    default: return &builtinTilesE[i].head;
    }
}

void MakeSet(int32_t set) {
    for (int32_t level = 1; level <= 254; level++)
        grayTileTables[set][level] =
            GrayTileEntry{reinterpret_cast<uintptr_t>(TileOf(set, level)), static_cast<uint64_t>(level)};
    grayTileTables[set][0] = GrayTileEntry{HALFTONE_BLACK_MARKER, 0};
    grayTileTables[set][255] = GrayTileEntry{HALFTONE_WHITE_MARKER, 0};
}

void EnsureSet(int32_t set) { std::call_once(setMade[set], MakeSet, set); }

constexpr std::array<uint8_t, 256> MakeDarkness() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; i++) t[i] = static_cast<uint8_t>(255 - i);
    return t;
}

} // namespace

GrayTileEntry grayTileTables[TILE_SET_COUNT][256];
constexpr std::array<uint8_t, 256> grayDarknessMap = MakeDarkness();

int32_t scm_ChooseTileSet(void) {
    if (xl_ResolutionCode() == 2) return TILE_SET_C;
    int8_t choice = static_cast<int8_t>(printJobInfo.tileSetChoice);
    if (choice == 2) return TILE_SET_D;
    if (choice == 3) return TILE_SET_E;
    if ((choice == 0 || choice == 1) && printJobInfo.halftoneChoice == 1) return TILE_SET_A;
    return TILE_SET_B;
}

const GrayTileEntry *scm_GrayTileTable(int32_t set) {
    if (set < 0 || set >= TILE_SET_COUNT) set = TILE_SET_B;
    EnsureSet(set);
    return grayTileTables[set];
}

const HalftoneTile *scm_BuiltinTile(int32_t set, int32_t level) {
    if (set < 0 || set >= TILE_SET_COUNT || level < 1 || level > 254) return nullptr;
    return TileOf(set, level);
}

uint32_t scm_BuiltinInkCount(int32_t set, int32_t level) {
    if (set < 0 || set >= TILE_SET_COUNT || level < 1 || level > 254) return 0;
    return builtinInkCounts[set][level];
}

/* The screen's own tile of a gray level, for a downloaded matrix whose
** pattern cannot be built (the graphics state calls it through its slot). */
int scm_LookupGrayTile(uint8_t level, uintptr_t *tile, uintptr_t *paintId) {
    const GrayTileEntry &entry = scm_GrayTileTable(scm_ChooseTileSet())[level];
    *tile = static_cast<uintptr_t>(entry.tile);
    *paintId = static_cast<uintptr_t>(entry.paintId);
    return 1;
}
