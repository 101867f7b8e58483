/*
** bandplaylog.h: what a band's play asks of the pool and of page state, as
** a worker thread plays the band ahead, for the renderer's thread to make
** the same calls in its place.
**
** Playing some commands takes pool memory or changes page state: a coded
** stored bitmap or image strip is unpacked into a scratch block and the
** block freed, a run-coded pen dot is unpacked (with the run decoder's own
** arrays and a widened window of rows), a pasted stored band or strip is
** unlinked and freed while the band is reduced, and a pattern group counts
** its pattern's use down. On the renderer's thread those happen as they
** come. On a worker the play goes through the same seam, which takes
** private scratch from the heap instead of the pool and notes each call in
** the thread's log; nothing of the page is changed. The renderer's thread
** then makes the noted calls in the order noted, where the play would have
** made them, so the pool sees the same sizes in the same order as with one
** thread.
**
** A pool call can fail only when the budget does not cover it (or the heap
** refuses). The log keeps the most that its scratch blocks held at once:
** while the budget covers that, every noted allocation succeeds at its
** first try, as it does with one thread. When it does not, the renderer's
** thread plays the band itself, making each call, failures included, as
** one thread makes them.
*/
#ifndef XL_BAND_BANDPLAYLOG_H
#define XL_BAND_BANDPLAYLOG_H

#include <cstdint>
#include <vector>

#include "bandint.h"

enum : uint32_t {
    PLAY_ALLOC = 0,      /* mem_Alloc of `size` bytes */
    PLAY_FREE = 1,       /* mem_Free of the block of allocation number `size` */
    PLAY_FREE_NODE = 2,  /* a pasted stored band or strip unlinked and freed */
    PLAY_COUNT_DOWN = 3, /* a pattern group's use counted down */
};

struct PlayEvent {
    uint32_t kind;
    uint32_t size; /* PLAY_ALLOC: bytes; PLAY_FREE: the allocation's number, from 0 in order */
    void *object;  /* PLAY_FREE_NODE: the node; PLAY_COUNT_DOWN: the pattern */
};

struct BandPlayLog {
    std::vector<PlayEvent> events;
    uint32_t allocs = 0;
    int64_t peakCost = 0; /* the most pool cost the play's scratch held at once */
    /* The scratch blocks alive now, with their alloc events. */
    struct Live {
        void *block;
        uint32_t number; /* of its allocation */
        uint32_t cost;
    };
    std::vector<Live> live;
    int64_t liveCost = 0;
    /* A play a worker may not make (a pattern tile rendered for the band,
    ** a request the pool could never grant): the renderer's thread plays it. */
    bool refused = false;

    BandPlayLog() = default;
    BandPlayLog(const BandPlayLog &) = delete;
    BandPlayLog &operator=(const BandPlayLog &) = delete;
    BandPlayLog(BandPlayLog &&) = default;
    BandPlayLog &operator=(BandPlayLog &&) = default;
    ~BandPlayLog() { reset(); }
    /* Empties the log and gives back scratch a cut-off play left. */
    void reset();
};

/* The log of the play on this thread, or null: the renderer's thread, whose
** play calls the pool itself. A worker sets it around each play. */
extern XL_PLAYER_TLS BandPlayLog *bandPlayLog;

/* A play on a worker that cannot go on (refused, or no heap for its
** scratch): thrown out of the play, which the renderer's thread then makes. */
struct PlayRefused {};

/* The play's pool calls: mem_Alloc and mem_Free on the renderer's thread,
** noted private scratch on a worker. */
void *band_PlayAlloc(uint32_t size);
void band_PlayFree(void *block);
/* A pasted stored band or strip taken off the page's list, and freed (on a
** worker both are noted as one, made at the free). */
void band_PlayUnlinkNode(StoredBand *node);
void band_PlayFreeNode(StoredBand *node);
/* A pattern group's use of its pattern counted down. */
void band_PlayCountDown(RealizedPattern *pattern);
/* On a worker, throws PlayRefused: the band is left to the renderer. */
void band_PlayRefuse(void);

/* The renderer's thread makes a worker's noted calls, in order. 1 done; 0
** when the budget might not cover them (nothing was called: the caller
** plays the band itself); -1 when the heap refused a block the budget
** covered (the page has failed for memory, pageMemFailed set; every noted
** free was still made). */
int band_MakePlayCalls(const BandPlayLog *log);

#endif
