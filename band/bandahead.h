/*
** bandahead.h: bands worked ahead on a few worker threads while the
** renderer's thread takes their results in order.
**
** A run names a sequence of items (band numbers) and a work function. The
** workers claim the items in order, at most a window of them ahead of the
** item the renderer holds, and each works in a slot of its own. The renderer
** takes item i with band_AheadTake, which waits for its slot; taking an item
** ends the renderer's use of every earlier one. The run ends when its record
** goes out of scope: the items in work are waited for, the rest dropped.
**
** The work function runs off the renderer's thread: it never calls the pool
** (mem_*) and reads only what the renderer's thread does not change while
** the run lasts; what a band's play would ask of the pool it notes in its
** slot's log (the band module's own, bandint.h) for the renderer's thread to
** do. Its slot's buffers are the workers' private memory, kept from run to
** run and freed, with the threads, at the job's end.
**
** Page output (control) runs each page's bands through it; the pool's
** settings and counts are the band module's own (bandint.h).
*/
#ifndef XL_BAND_BANDAHEAD_H
#define XL_BAND_BANDAHEAD_H

#include <cstdint>
#include <vector>

/* What one item's work leaves for the renderer. */
struct AheadSlot {
    int32_t result = 0;            /* the work function's word: 0 = nothing done */
    int32_t played = 0;            /* the band player's result */
    uint32_t codedLength = 0;      /* the coder's result */
    std::vector<uint32_t> bitmap;  /* the band's bits, where the work keeps them */
    std::vector<uint8_t> coded;    /* its coded stream (or the output bytes) */
};

/* Works `item` into `slot` off the renderer's thread. */
using AheadWork = void (*)(const void *context, uint32_t item, AheadSlot *slot);

class BandAheadRun {
public:
    /* A run of `count` items; nothing is worked ahead when the pool has no
    ** workers (one thread: today's path) or count is below 2. `items` and
    ** `context` must outlive the run. */
    BandAheadRun(AheadWork work, const void *context, const uint32_t *items, uint32_t count);
    ~BandAheadRun();
    BandAheadRun(const BandAheadRun &) = delete;
    BandAheadRun &operator=(const BandAheadRun &) = delete;
    /* 1 when the workers take part. */
    int active() const { return active_; }

private:
    int active_ = 0;
};

/* Item `index` of the active run, once worked: null without an active run
** or when index is past the run or before an item already taken. */
AheadSlot *band_AheadTake(uint32_t index);
/* Stops the workers and frees their slots: at the job's end (and at unload). */
void band_StopAhead(void);

#endif
