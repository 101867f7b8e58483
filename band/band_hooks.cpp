// The shape fillers and pattern groups are not built yet: their commands
// are read past so that the rest of a band's list plays in step.
#include "displaylist.h"

void band_PlayTrapezoid(uint32_t) { dl_SkipWords(&bandPlayer.reader, 6); }
void band_PlayTriangle(uint32_t) { dl_SkipWords(&bandPlayer.reader, 3); }
void band_PlayRaster(uint32_t) { dl_SkipWords(&bandPlayer.reader, 2); }
void band_PlayRasterTraps(uint32_t word) { dl_SkipWords(&bandPlayer.reader, 2 + 3ull * dl_LowField(word)); }
int band_PlayTileGroup(const void *, int32_t, int32_t, int32_t, int32_t, uint32_t wordCount, const ClipBoxChunk *,
                       const TileChunk *) {
    dl_SkipGroupContent(&bandPlayer.reader, wordCount);
    return 1;
}
