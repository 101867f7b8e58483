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
** the run lasts; what its work would ask of the pool it notes in the slot's
** log (bandplaylog.h) for the renderer's thread to do. Its slot's buffers
** are the workers' private memory, kept from run to run and freed, with the
** threads, at the job's end.
*/
#ifndef XL_BAND_BANDAHEAD_H
#define XL_BAND_BANDAHEAD_H

#include <cstdint>
#include <vector>

#include "bandplaylog.h"

/* What one item's work leaves for the renderer. */
struct AheadSlot {
    int32_t result = 0;            /* the work function's word: 0 = nothing done */
    int32_t played = 0;            /* the band player's result */
    uint32_t codedLength = 0;      /* the coder's result */
    std::vector<uint32_t> bitmap;  /* the band's bits, where the work keeps them */
    std::vector<uint8_t> coded;    /* its coded stream (or the output bytes) */
    BandPlayLog log;               /* the pool calls and page changes of its play */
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
/* Ends the claiming of items of the active run and waits until no worker
** works one: from then on nothing of the run reads page state (the items
** worked so far can still be taken). Nothing without an active run. */
void band_AheadHold(void);
/* Worker threads of the pool: set before a job (0 = from the hardware,
** 1 = none, the renderer's thread alone; at most BAND_AHEAD_MAX + 1). */
/* Six workers play the 50-page polygon job three times as fast as one
** thread, at about a megabyte each; more add little. */
constexpr uint32_t BAND_AHEAD_MAX = 6;
void band_SetAheadThreads(uint32_t threads);
/* Worker threads a run uses now. */
uint32_t band_AheadWorkers(void);
/* Worker threads alive now, and items worked off the renderer's thread
** since the process started (for the tests). */
uint32_t band_AheadThreadsAlive(void);
uint64_t band_AheadItemsWorked(void);
/* Stops the workers and frees their slots: at the job's end (and at unload). */
void band_StopAhead(void);

#endif
