/*
** band_tileset.cpp: the five built-in halftone tile sets and their gray
** tables.
**
** Each set is a clustered-dot screen: a Euclidean dot on a 45-degree lattice
** whose period divides the tile, laid out in band positions (two positions a
** device pixel, so a dot is twice as wide in positions as in rows). Every
** position of the tile gets a rank: by its spot value (distance from the dot
** centre, then from the hole centre past 50 per cent), then by a scrambled
** order of the dots, so that the dots of a tile take their next position in
** turn. Tile k inks the positions ranked below its ink count; the ink counts
** follow the set's table of levels, interpolated by a monotone cubic. So a
** darker level's ink contains the lighter one's in every set, and a gray ramp
** darkens by single positions spread over the dots.
**
** The tiles are made the first time their set is used; the data is built-in
** and outside the job's pool.
*/
#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <vector>

#include "displaylist.h"
#include "job.h"

namespace {

constexpr int LEVEL_POINTS = 5;
constexpr std::array<double, LEVEL_POINTS> LEVEL_AT = {1, 64, 128, 192, 254};

struct TileSetInfo {
    int32_t widthBits; /* positions of a row */
    int32_t rows;
    int32_t cellStep;  /* device pixels between dot centres along x and y */
    std::array<double, LEVEL_POINTS> inkPercent;
};

/* A, B, C, D, E in the order of the TILE_SET_ codes. */
constexpr std::array<TileSetInfo, TILE_SET_COUNT> SETS = {{
    {288, 72, 6, {99.3, 85.0, 66.4, 34.3, 4.2}},
    {288, 72, 6, {95.6, 61.3, 40.0, 22.2, 0.2}},
    {32, 32, 4, {97.3, 61.7, 40.2, 21.9, 2.7}},
    {96, 16, 4, {96.6, 54.9, 37.5, 18.0, 0.3}},
    {288, 72, 6, {97.5, 66.7, 43.8, 17.4, 0.2}},
}};

template <int WORDS>
struct BuiltinTile {
    HalftoneTile head;
    uint32_t rows[WORDS];
};
static_assert(sizeof(BuiltinTile<32>) == sizeof(HalftoneTile) + 32 * 4, "tile rows follow the header");

BuiltinTile<9 * 72> tilesA[254], tilesB[254], tilesE[254];
BuiltinTile<3 * 16> tilesD[254];
BuiltinTile<1 * 32> tilesC[254];
std::array<std::array<uint32_t, 255>, TILE_SET_COUNT> inkCounts;
std::once_flag setMade[TILE_SET_COUNT];

HalftoneTile *tileOf(int32_t set, int32_t level) {
    int32_t i = level - 1;
    switch (set) {
    case TILE_SET_A: return &tilesA[i].head;
    case TILE_SET_B: return &tilesB[i].head;
    case TILE_SET_C: return &tilesC[i].head;
    case TILE_SET_D: return &tilesD[i].head;
    default: return &tilesE[i].head;
    }
}

/* Monotone cubic (Fritsch-Carlson) through the set's points. */
double inkShareAt(const TileSetInfo &info, double level) {
    const auto &x = LEVEL_AT;
    const auto &y = info.inkPercent;
    std::array<double, LEVEL_POINTS - 1> slope{};
    for (int i = 0; i < LEVEL_POINTS - 1; i++) slope[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
    std::array<double, LEVEL_POINTS> tangent{};
    tangent[0] = slope[0];
    tangent[LEVEL_POINTS - 1] = slope[LEVEL_POINTS - 2];
    for (int i = 1; i < LEVEL_POINTS - 1; i++) {
        if (slope[i - 1] * slope[i] <= 0) {
            tangent[i] = 0;
        } else {
            double w1 = 2 * (x[i + 1] - x[i]) + (x[i] - x[i - 1]);
            double w2 = (x[i + 1] - x[i]) + 2 * (x[i] - x[i - 1]);
            tangent[i] = (w1 + w2) / (w1 / slope[i - 1] + w2 / slope[i]);
        }
    }
    int i = 0;
    while (i < LEVEL_POINTS - 2 && level > x[i + 1]) i++;
    double h = x[i + 1] - x[i];
    double t = (level - x[i]) / h;
    double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * y[i] + (t3 - 2 * t2 + t) * h * tangent[i] + (-2 * t3 + 3 * t2) * y[i + 1] +
           (t3 - t2) * h * tangent[i + 1];
}

uint32_t scramble(uint32_t v) {
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    v ^= v >> 16;
    return v;
}

int64_t floorMod(int64_t a, int64_t m) { return ((a % m) + m) % m; }

void makeSet(int32_t set) {
    const TileSetInfo &info = SETS[set];
    const int32_t width = info.widthBits, rows = info.rows, words = width / 32;
    const int64_t period = 8 * info.cellStep; /* lattice period in the rotated coordinates */
    const int64_t half = period / 2;
    const int64_t classU = 4 * width / period, classV = 8 * rows / period;
    const uint32_t cells = static_cast<uint32_t>(width) * rows;

    /* rank every position */
    struct Key {
        int64_t spot;
        uint32_t order;
        uint32_t index;
    };
    std::vector<Key> keys(cells);
    for (int32_t by = 0; by < rows; by++) {
        for (int32_t bx = 0; bx < width; bx++) {
            /* position centre in units of a quarter device pixel */
            int64_t px = 2 * bx + 1, py = 4 * by + 2;
            int64_t a = px + py, b = py - px;
            int64_t da = floorMod(a, period), db = floorMod(b, period);
            if (da >= half) da -= period;
            if (db >= half) db -= period;
            int64_t ax = da < 0 ? -da : da, ay = db < 0 ? -db : db;
            int64_t spot = ax + ay <= half ? ax * ax + ay * ay
                                           : 2 * half * half - ((half - ax) * (half - ax) + (half - ay) * (half - ay));
            int64_t ia = (a - da) / period, ib = (b - db) / period;
            uint32_t u = static_cast<uint32_t>(floorMod(ia - ib, classU));
            uint32_t v = static_cast<uint32_t>(floorMod(ia + ib, classV));
            uint32_t index = static_cast<uint32_t>(by * width + bx);
            keys[index] = Key{spot, scramble(u * 131u + v * 7919u + static_cast<uint32_t>(set)), index};
        }
    }
    std::sort(keys.begin(), keys.end(), [](const Key &l, const Key &r) {
        if (l.spot != r.spot) return l.spot < r.spot;
        if (l.order != r.order) return l.order < r.order;
        return l.index < r.index;
    });
    std::vector<uint32_t> rank(cells);
    for (uint32_t r = 0; r < cells; r++) rank[keys[r].index] = r;

    /* ink counts, never rising with the level */
    uint32_t previous = cells;
    for (int32_t level = 1; level <= 254; level++) {
        double share = inkShareAt(info, level) / 100.0;
        share = std::clamp(share, 0.0, 1.0);
        uint32_t count = static_cast<uint32_t>(std::lround(share * cells));
        if (count > previous) count = previous;
        inkCounts[set][level] = count;
        previous = count;
    }

    for (int32_t level = 1; level <= 254; level++) {
        HalftoneTile *tile = tileOf(set, level);
        tile->form = HALFTONE_FORM_WORD;
        tile->wordsPerRow = words;
        tile->rows = rows;
        tile->width = width;
        uint32_t *data = tile->rowData();
        uint32_t count = inkCounts[set][level];
        for (int32_t by = 0; by < rows; by++) {
            for (int32_t w = 0; w < words; w++) {
                uint32_t word = 0;
                for (int32_t bit = 0; bit < 32; bit++) {
                    uint32_t index = static_cast<uint32_t>(by * width + w * 32 + bit);
                    if (rank[index] < count) word |= 0x80000000u >> bit;
                }
                data[by * words + w] = word;
            }
        }
        grayTileTables[set][level] = GrayTileEntry{reinterpret_cast<uintptr_t>(tile), static_cast<uint64_t>(level)};
    }
    grayTileTables[set][0] = GrayTileEntry{HALFTONE_BLACK_MARKER, 0};
    grayTileTables[set][255] = GrayTileEntry{HALFTONE_WHITE_MARKER, 0};
}

void ensureSet(int32_t set) { std::call_once(setMade[set], makeSet, set); }

constexpr std::array<uint8_t, 256> makeDarkness() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; i++) t[i] = static_cast<uint8_t>(255 - i);
    return t;
}

} // namespace

GrayTileEntry grayTileTables[TILE_SET_COUNT][256];
constexpr std::array<uint8_t, 256> grayDarknessMap = makeDarkness();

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
    ensureSet(set);
    return grayTileTables[set];
}

const HalftoneTile *scm_BuiltinTile(int32_t set, int32_t level) {
    if (set < 0 || set >= TILE_SET_COUNT || level < 1 || level > 254) return nullptr;
    ensureSet(set);
    return tileOf(set, level);
}

uint32_t scm_BuiltinInkCount(int32_t set, int32_t level) {
    if (set < 0 || set >= TILE_SET_COUNT || level < 1 || level > 254) return 0;
    ensureSet(set);
    return inkCounts[set][level];
}

/* The screen's own tile of a gray level, for a downloaded matrix whose
** pattern cannot be built (the graphics state calls it through its slot). */
int scm_LookupGrayTile(uint8_t level, uintptr_t *tile, uintptr_t *paintId) {
    const GrayTileEntry &entry = scm_GrayTileTable(scm_ChooseTileSet())[level];
    *tile = static_cast<uintptr_t>(entry.tile);
    *paintId = static_cast<uintptr_t>(entry.paintId);
    return 1;
}
