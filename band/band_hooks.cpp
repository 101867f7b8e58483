// Stand-ins for what later work builds, so that the recording side and the
// band player stand on their own until then; each goes when its real
// definition lands.
#include "displaylist.h"

// Pattern groups (the player of their content): read past, so that the rest
// of a band's list plays in step.
int band_PlayTileGroup(const void *, int32_t, int32_t, int32_t, int32_t, uint32_t wordCount, const ClipBoxChunk *,
                       const TileChunk *) {
    dl_SkipGroupContent(&bandPlayer.reader, wordCount);
    return 1;
}

// The realised pattern's record (raster patterns): no tile made ahead, no
// band range kept.
int32_t scm_PatternTileReady(const RealizedPattern *) { return 0; }
void scm_NotePatternBands(RealizedPattern *, int32_t, int32_t, int32_t) {}

// Flags of the painting side and of Text that the emitters read.
int32_t glyphPlacing = 0;
