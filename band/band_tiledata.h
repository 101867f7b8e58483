/*
** band_tiledata.h: the built-in halftone tile sets, as data.
**
** The tiles and their ink counts are generated at build time by
** band/gen/gen_tiles.py (the screens and their ranking are described there)
** into band_tiledata.cpp in the build folder; they are read-only and outside
** the job's pool.
*/
#ifndef XL_BAND_TILEDATA_H
#define XL_BAND_TILEDATA_H

#include "bandint.h"
#include "displaylist.h"

/* A tile with its rows right after the header. */
template <int WORDS>
struct BuiltinTile {
    HalftoneTile head;
    uint32_t rows[WORDS];
};
static_assert(sizeof(BuiltinTile<32>) == sizeof(HalftoneTile) + 32 * 4, "tile rows follow the header");

/* Tile k of a set is entry k - 1: sets A, B, E of 288 x 72 positions, C of
** 32 x 32, D of 96 x 16. */
extern const BuiltinTile<9 * 72> builtinTilesA[254], builtinTilesB[254], builtinTilesE[254];
extern const BuiltinTile<1 * 32> builtinTilesC[254];
extern const BuiltinTile<3 * 16> builtinTilesD[254];
/* Inked positions of tile k of each set (entry 0 unused). */
extern const uint32_t builtinInkCounts[TILE_SET_COUNT][255];

#endif
