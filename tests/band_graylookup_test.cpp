// The screen tile a downloaded matrix falls back to when its pattern cannot
// be built: the band side answers the graphics state's lookup slot.
#include <gtest/gtest.h>

#include "bandint.h"
#include "displaylist.h"
#include "gstate.h"

namespace {

TEST(GrayTileLookup, JobStartInstallsTheScreensOwnTiles) {
    scm_InitJob();
    ASSERT_EQ(pGrayTileLookup, &scm_LookupGrayTile);
    const int32_t set = scm_ChooseTileSet();
    uintptr_t tile = 0, id = 0;
    ASSERT_TRUE(pGrayTileLookup(100, &tile, &id));
    EXPECT_EQ(id, 100u);
    EXPECT_EQ(tile, reinterpret_cast<uintptr_t>(scm_BuiltinTile(set, 100)));
    ASSERT_TRUE(pGrayTileLookup(0, &tile, &id));
    EXPECT_EQ(tile, GS_BLACK_MARKER);
    ASSERT_TRUE(pGrayTileLookup(255, &tile, &id));
    EXPECT_EQ(tile, GS_WHITE_MARKER);
}

}  // namespace
