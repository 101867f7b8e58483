// bench_page.h: the state a benchmark paints a Letter page at 600 dots per
// inch against: a fresh pool, band table and job, the halftone tiles, the
// page's band geometry, the path and colour state, an identity CTM, the page
// clip and ROP 0xFC.
#ifndef XL_BENCH_BENCH_PAGE_H
#define XL_BENCH_BENCH_PAGE_H

#include "control.h"
#include "displaylist.h"
#include "gstate.h"
#include "job.h"
#include "kernel.h"
#include "path.h"

inline void bench_StartPage() {
    mem_InitPool();
    scm_InitBandTable();
    scm_InitJob();
    scm_BuildHalftoneTiles();
    wordsPerRow = 8 * ((5100 * 2 + 255) / 256);
    pageBandCount = 26;
    bytesPerBand = wordsPerRow * 4 * 256;
    bitsPerBandRow = wordsPerRow * 32;
    vec_InitPathState();
    vec_InitStroke();
    gs_InitColorState();
    for (int i = 0; i < 6; i++) graphicsState.ctm[i] = graphicsState.pageCtm[i] = i == 0 || i == 3 ? 1.0f : 0.0f;
    pageClipRect = ClipRect{0, 0, 5100, 6600};
    attrCount = 0;
    clip_SetClipToPage();
    graphicsState.rop3 = 0xFC;
}

/* Commands recorded on the page, and the page's lists dropped. */
inline int64_t bench_DropPage() {
    int64_t commands = 0;
    for (const BandEntry &b : bandTable) commands += b.count;
    scm_DiscardPageBands();
    return commands;
}

#endif
