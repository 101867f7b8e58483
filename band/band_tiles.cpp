/*
** band_tiles.cpp: the page's halftone tile list.
**
** Position p of the list holds the tile of paint id p + 1: positions 0 to 253
** are the built-in tiles of gray levels 1 to 254 of the page's set, later
** positions the tiles appended during the page. The list is a chain of
** chunks of 254 tile addresses; the first chunk also carries the page's
** phase values for the band players.
*/
#include <cstring>

#include "bandint.h"
#include "displaylist.h"
#include "job.h"

TileChunk *tileList = nullptr;
TileChunk *tileListTail = nullptr;
HalftoneTile **tileSlot = nullptr;
int32_t tileCount = 0;

static TileChunk *tile_NewChunk(void) {
    TileChunk *chunk = static_cast<TileChunk *>(mem_Alloc(sizeof(TileChunk)));
    if (chunk == nullptr) {
        pageMemFailed = 1;
        return nullptr;
    }
    std::memset(chunk, 0, sizeof(*chunk));
    return chunk;
}

void scm_BuildHalftoneTiles(void) {
    if (tileList != nullptr) return;
    TileChunk *chunk = tile_NewChunk();
    if (chunk == nullptr) return;
    chunk->secondPhaseY = static_cast<uint16_t>(feedPhaseWords[0]);
    chunk->phaseX = static_cast<uint16_t>(feedPhaseWords[1]);
    chunk->phaseY = static_cast<uint16_t>(feedPhaseWords[2]);
    chunk->phaseXAgain = static_cast<uint16_t>(feedPhaseWords[3]);
    chunk->phaseXWide = feedPhaseWords[4];
    int32_t set = scm_ChooseTileSet();
    for (int32_t level = 1; level <= 254; level++)
        chunk->tiles[level - 1] = const_cast<HalftoneTile *>(scm_BuiltinTile(set, level));
    tileList = tileListTail = chunk;
    tileCount = 254;
    tileSlot = &chunk->tiles[253];
}

int scm_AppendTile(HalftoneTile *tile) {
    if (tileList == nullptr) {
        scm_BuildHalftoneTiles();
        if (tileList == nullptr) return 0;
    }
    HalftoneTile **next = tileSlot + 1;
    if (next == tileListTail->tiles + TILE_CHUNK_ENTRIES) {
        TileChunk *chunk = tile_NewChunk();
        if (chunk == nullptr) return 0;
        tileListTail->link = chunk;
        tileListTail = chunk;
        next = chunk->tiles;
    }
    *next = tile;
    tileSlot = next;
    tileCount += 1;
    return 1;
}

HalftoneTile *scm_TileAt(const TileChunk *list, uint32_t position) {
    const TileChunk *chunk = list;
    for (uint32_t skip = position / TILE_CHUNK_ENTRIES; chunk != nullptr && skip > 0; skip--) chunk = chunk->link;
    return chunk != nullptr ? chunk->tiles[position % TILE_CHUNK_ENTRIES] : nullptr;
}

void scm_FreeTileList(TileChunk *list) {
    while (list != nullptr) {
        TileChunk *next = list->link;
        mem_Free(list);
        list = next;
    }
}
