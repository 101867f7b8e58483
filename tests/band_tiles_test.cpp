// The built-in halftone tile sets, their gray tables and the page's tile
// list.
#include <gtest/gtest.h>

#include <vector>

#include "bandint.h"
#include "displaylist.h"
#include "job.h"
#include "support/band_fixture.h"

namespace {

using BandTiles = xltest::BandFixture;

// Checks the built-in halftone tiles from their bits up to the page list that holds them. The
// first tests read the tiles of each set at levels 1 to 254, where a one bit is ink and level 1 is
// the darkest; gray 0 and 255 have markers in the gray table instead of tiles. The later tests go
// through program globals: job and device settings choose a set, and building the list turns that
// set into 254 entries, which appended tiles then follow.
struct SetCase {
    int32_t set;
    int32_t width, rows;
    double ink[5];  // percent at levels 1, 64, 128, 192, 254
};
// The shares fall from left to right, because a higher level is lighter. Widths are multiples of
// 32, so a row fills whole words and has no padding bits to count as ink.
const SetCase SETS[] = {
    {TILE_SET_A, 288, 72, {99.3, 85.0, 66.4, 34.3, 4.2}},
    {TILE_SET_B, 288, 72, {95.6, 61.3, 40.0, 22.2, 0.2}},
    {TILE_SET_C, 32, 32, {97.3, 61.7, 40.2, 21.9, 2.7}},
    {TILE_SET_D, 96, 16, {96.6, 54.9, 37.5, 18.0, 0.3}},
    {TILE_SET_E, 288, 72, {97.5, 66.7, 43.8, 17.4, 0.2}},
};
const int LEVELS[5] = {1, 64, 128, 192, 254};

uint32_t InkOf(const HalftoneTile *t) {
    uint32_t n = 0;
    for (int i = 0; i < t->rows * t->wordsPerRow; i++) n += __builtin_popcount(t->rowData()[i]);
    return n;
}

TEST_F(BandTiles, SetsHaveTheirSizesAndInkShares) {
    for (const SetCase &c : SETS) {
        double cells = static_cast<double>(c.width) * c.rows;
        for (int level = 1; level <= 254; level++) {
            const HalftoneTile *t = scm_BuiltinTile(c.set, level);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->form, HALFTONE_FORM_WORD);
            EXPECT_EQ(t->width, c.width);
            EXPECT_EQ(t->rows, c.rows);
            EXPECT_EQ(t->wordsPerRow, c.width / 32);
            EXPECT_EQ(InkOf(t), scm_BuiltinInkCount(c.set, level));
        }
        // The tolerance is one cell of the tile. At 288 x 72 there are 20736 cells, so 99.3
        // percent is 20590.8 cells and both 20590 and 20591 pass.
        for (int i = 0; i < 5; i++) {
            double share = 100.0 * InkOf(scm_BuiltinTile(c.set, LEVELS[i])) / cells;
            EXPECT_NEAR(share, c.ink[i], 100.0 / cells + 1e-9) << "set " << c.set << " level " << LEVELS[i];
        }
    }
}

TEST_F(BandTiles, DarkerLevelsContainLighterOnesAndTheRampIsSmooth) {
    for (const SetCase &c : SETS) {
        // Indexed by level, so entry 0 stays unused. The signed type lets a ramp that rises show
        // up as a negative step instead of wrapping.
        std::vector<int64_t> ink(255);
        for (int level = 1; level <= 254; level++) ink[level] = InkOf(scm_BuiltinTile(c.set, level));
        for (int level = 1; level < 254; level++) {
            const HalftoneTile *dark = scm_BuiltinTile(c.set, level), *light = scm_BuiltinTile(c.set, level + 1);
            for (int i = 0; i < dark->rows * dark->wordsPerRow; i++)
                ASSERT_EQ(light->rowData()[i] & ~dark->rowData()[i], 0u) << "set " << c.set << " level " << level;
        }
        // no jumps in the ramp: a step is never more than twice the steps
        // around it (plus a position or two of rounding)
        for (int level = 2; level < 253; level++) {
            int64_t step = ink[level] - ink[level + 1];
            // The mean of three steps, in whole cells. With ink 1000, 990, 975, 970 the middle
            // step is 15, the mean is 10 and the limit is 22. The loop bounds keep level - 1 and
            // level + 2 within 1 to 254.
            int64_t around = (ink[level - 1] - ink[level + 2]) / 3;
            EXPECT_LE(step, 2 * around + 2) << "set " << c.set << " level " << level;
            EXPECT_GE(step, 0);
        }
    }
}

TEST_F(BandTiles, DotsGrowInTurn) {
    // Between neighbouring levels of the 288 x 72 screen the new ink is spread
    // over the tile, not gathered in one corner.
    const HalftoneTile *a = scm_BuiltinTile(TILE_SET_B, 130), *b = scm_BuiltinTile(TILE_SET_B, 120);
    int quarters[4] = {};
    for (int r = 0; r < 72; r++)
        for (int w = 0; w < 9; w++) {
            uint32_t grown = b->rowData()[r * 9 + w] & ~a->rowData()[r * 9 + w];
            // The index is the half of the rows times two, plus the side. Nine words don't halve,
            // so the left side has five words and the right side four.
            quarters[(r / 36) * 2 + (w >= 5)] += __builtin_popcount(grown);
        }
    int total = quarters[0] + quarters[1] + quarters[2] + quarters[3];
    ASSERT_GT(total, 40);
    // Each quarter needs more than half of an even share: of 400 new cells, more than 50.
    for (int q : quarters) EXPECT_GT(q, total / 8);
}

TEST_F(BandTiles, GrayTablesNameTilesByLevel) {
    const GrayTileEntry *table = scm_GrayTileTable(TILE_SET_D);
    EXPECT_EQ(table[0].tile, HALFTONE_BLACK_MARKER);
    EXPECT_EQ(table[255].tile, HALFTONE_WHITE_MARKER);
    EXPECT_EQ(table[0].paintId, 0u);
    for (int k = 1; k <= 254; k++) {
        EXPECT_EQ(table[k].paintId, static_cast<uint64_t>(k));
        EXPECT_EQ(table[k].tile, reinterpret_cast<uintptr_t>(scm_BuiltinTile(TILE_SET_D, k)));
    }
    for (int i = 0; i < 256; i++) EXPECT_EQ(grayDarknessMap[i], 255 - i);
}

TEST_F(BandTiles, SettingsChooseTheSet) {
    struct Case {
        int resolution;
        uint8_t tileSet, choice;
        int32_t expected;
    } cases[] = {
        {2, 3, 1, TILE_SET_C}, {1, 2, 0, TILE_SET_D}, {1, 3, 0, TILE_SET_E}, {1, 0, 1, TILE_SET_A},
        {1, 1, 1, TILE_SET_A}, {1, 1, 0, TILE_SET_B}, {1, 0xFF, 1, TILE_SET_B}, {1, 4, 1, TILE_SET_B},
    };
    DeviceSettings settings{};
    // The global is about to point at a local, so the old pointer must be back before the test
    // returns.
    DeviceSettings *saved = deviceSettings;
    deviceSettings = &settings;
    for (const Case &c : cases) {
        settings.resolutionCode = static_cast<uint8_t>(c.resolution);
        printJobInfo.tileSetChoice = c.tileSet;
        printJobInfo.halftoneChoice = c.choice;
        EXPECT_EQ(scm_ChooseTileSet(), c.expected) << c.resolution << " " << int(c.tileSet) << " " << int(c.choice);
    }
    settings.resolutionCode = 2;
    scm_BuildHalftoneTiles();
    EXPECT_EQ(tileList->tiles[0]->width, 32);
    // A build leaves an existing list alone, so the first list must be freed and its pointer
    // cleared before the second build can pick another set.
    scm_FreeTileList(tileList);
    tileList = nullptr;
    settings.resolutionCode = 1;
    printJobInfo.tileSetChoice = 2;
    scm_BuildHalftoneTiles();
    EXPECT_EQ(tileList->tiles[99]->width, 96);
    // Entry 0 holds level 1, so index 99 is level 100.
    EXPECT_EQ(tileList->tiles[99], scm_BuiltinTile(TILE_SET_D, 100));
    deviceSettings = saved;
}

TEST_F(BandTiles, TileListGrowsByChunks) {
    feedPhaseWords[0] = 3;
    feedPhaseWords[2] = 5;
    feedPhaseWords[3] = 7;
    scm_BuildHalftoneTiles();
    ASSERT_NE(tileList, nullptr);
    EXPECT_EQ(tileCount, 254);
    EXPECT_EQ(tileSlot, &tileList->tiles[253]);
    EXPECT_EQ(tileList->secondPhaseY, 3);
    EXPECT_EQ(tileList->phaseY, 5);
    EXPECT_EQ(tileList->phaseXAgain, 7);
    TileChunk *first = tileList;
    scm_BuildHalftoneTiles();  // a page has one list
    EXPECT_EQ(tileList, first);
    // The list stores the pointer and not a copy, as the address checks below show, so this vector
    // must outlive its use.
    std::vector<uint32_t> tile = {HALFTONE_FORM_WORD, 1, 1, 32, 0x1234};
    for (int i = 0; i < 3840; i++) ASSERT_EQ(scm_AppendTile(reinterpret_cast<HalftoneTile *>(tile.data())), 1);
    EXPECT_EQ(tileCount, 4094);
    EXPECT_EQ(scm_TileAt(tileList, 4093), reinterpret_cast<HalftoneTile *>(tile.data()));
    EXPECT_EQ(*tileSlot, reinterpret_cast<HalftoneTile *>(tile.data()));
    EXPECT_EQ(scm_TileAt(tileList, 99), scm_BuiltinTile(scm_ChooseTileSet(), 100));
    EXPECT_EQ(scm_TileAt(tileList, 5000), nullptr);
    // a refused chunk leaves the list as it was
    int32_t count = tileCount;
    // Fills the last chunk to its final entry, so that the next append has to ask for a new chunk.
    while (tileSlot + 1 != tileListTail->tiles + TILE_CHUNK_ENTRIES)
        ASSERT_EQ(scm_AppendTile(reinterpret_cast<HalftoneTile *>(tile.data())), 1);
    count = tileCount;
    {
        xltest::PoolRefusal refuse;
        EXPECT_EQ(scm_AppendTile(reinterpret_cast<HalftoneTile *>(tile.data())), 0);
    }
    EXPECT_EQ(tileCount, count);
    EXPECT_EQ(pageMemFailed, 1);
}

}  // namespace
