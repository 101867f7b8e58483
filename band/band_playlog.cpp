/*
** band_playlog.cpp: the band player's pool seam and the log of a band
** played ahead (bandplaylog.h).
**
** On the renderer's thread the seam is the pool itself. On a worker each
** allocation is a heap block outside the pool, noted with its size, and
** each free notes the allocation it gives back; the log follows the pool
** cost its live blocks would hold and keeps the highest. The renderer's
** thread makes the noted calls in order: allocations of the same sizes
** (their blocks stand in for the worker's scratch and are never read), the
** frees of those blocks, and the frees of the pasted nodes.
*/
#include "bandplaylog.h"

#include <cstdlib>
#include <new>

#include "image.h"

XL_PLAYER_TLS BandPlayLog *bandPlayLog = nullptr;

void BandPlayLog::reset() {
    for (const Live &l : live) std::free(l.block);
    live.clear();
    events.clear();
    allocs = 0;
    peakCost = 0;
    liveCost = 0;
    refused = false;
}

namespace {

/* Notes a free or a page change. It is called from destructors too, so it
** does not throw: a log that cannot grow drops the play at its end. */
void NoteEvent(BandPlayLog *log, const PlayEvent &event) {
    try {
        log->events.push_back(event);
    } catch (const std::bad_alloc &) {
        log->refused = true;
    }
}

}  // namespace

void band_PlayRefuse(void) {
    if (bandPlayLog == nullptr) return;
    bandPlayLog->refused = true;
    throw PlayRefused{};
}

void *band_PlayAlloc(uint32_t size) {
    BandPlayLog *log = bandPlayLog;
    if (log == nullptr) return mem_Alloc(size);
    if (size == 0) return nullptr; /* as the pool answers, with nothing changed */
    const uint32_t cost = mem_BlockCost(size);
    if (cost == 0) band_PlayRefuse(); /* the pool refuses it and notes the failure */
    void *block = std::malloc(size);
    if (block == nullptr) band_PlayRefuse();
    try {
        log->live.push_back(BandPlayLog::Live{block, log->allocs, cost});
        log->events.push_back(PlayEvent{PLAY_ALLOC, size, nullptr});
    } catch (const std::bad_alloc &) {
        std::free(block);
        band_PlayRefuse();
    }
    log->allocs++;
    log->liveCost += cost;
    if (log->liveCost > log->peakCost) log->peakCost = log->liveCost;
    return block;
}

void band_PlayFree(void *block) {
    BandPlayLog *log = bandPlayLog;
    if (log == nullptr) {
        mem_Free(block);
        return;
    }
    if (block == nullptr) return;
    for (size_t i = log->live.size(); i-- > 0;) {
        if (log->live[i].block != block) continue;
        const BandPlayLog::Live l = log->live[i];
        log->live.erase(log->live.begin() + static_cast<std::ptrdiff_t>(i));
        std::free(block);
        log->liveCost -= l.cost;
        NoteEvent(log, PlayEvent{PLAY_FREE, l.number, nullptr});
        return;
    }
    log->refused = true; /* not a block of this play: nothing to stand in for it */
}

void band_PlayUnlinkNode(StoredBand *node) {
    if (bandPlayLog == nullptr) scm_UnlinkStoredBand(node);
}

void band_PlayFreeNode(StoredBand *node) {
    BandPlayLog *log = bandPlayLog;
    if (log == nullptr) {
        scm_FreeStoredBand(node);
        return;
    }
    NoteEvent(log, PlayEvent{PLAY_FREE_NODE, 0, node});
}

void band_PlayCountDown(RealizedPattern *pattern) {
    BandPlayLog *log = bandPlayLog;
    if (log == nullptr) {
        pattern->useCount--;
        return;
    }
    NoteEvent(log, PlayEvent{PLAY_COUNT_DOWN, 0, pattern});
}

/* ------------------------------------------------------------------------
** The calls made on the renderer's thread
*/
int band_MakePlayCalls(const BandPlayLog *log) {
    if (log == nullptr || log->events.empty()) return 1;
    /* Allocation k finds the budget at (the budget now) - (the blocks live
    ** before it) + (the nodes freed so far) and needs its own cost: the
    ** budget now covering the play's peak covers every one of them. */
    if (log->peakCost > static_cast<int64_t>(memBudget)) return 0;
    static std::vector<void *> blocks;
    try {
        blocks.assign(log->allocs, nullptr);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    int result = 1;
    uint32_t next = 0;
    for (const PlayEvent &e : log->events) {
        switch (e.kind) {
        case PLAY_ALLOC: {
            void *block = mem_Alloc(e.size);
            if (block == nullptr) {
                pageMemFailed = 1;
                result = -1;
            }
            blocks[next++] = block;
            break;
        }
        case PLAY_FREE:
            if (e.size < blocks.size()) {
                mem_Free(blocks[e.size]);
                blocks[e.size] = nullptr;
            }
            break;
        case PLAY_FREE_NODE: {
            StoredBand *node = static_cast<StoredBand *>(e.object);
            scm_UnlinkStoredBand(node);
            scm_FreeStoredBand(node);
            break;
        }
        case PLAY_COUNT_DOWN: static_cast<RealizedPattern *>(e.object)->useCount--; break;
        default: break;
        }
    }
    return result;
}
