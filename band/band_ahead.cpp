/*
** band_ahead.cpp: the worker pool that plays, codes and decodes bands ahead
** of the renderer's thread.
**
** One record holds the pool: its threads, started on the first run of a job
** and stopped at the job's end, and the one active run. Items are claimed in
** order under the pool's lock; item i works in slot i % window, which the
** renderer gives back by taking a later item, so a worker never writes a
** slot the renderer reads. Jobs are serialised by the job lock, so one run
** at a time uses the pool.
**
** Wake-ups are counted: a take wakes one idle worker for each slot it gives
** back, and a worker wakes the renderer only for the item it waits for (or
** when the last busy worker ends while the run is drained), so the
** renderer's thread does not wake every thread at every band.
*/
#include "bandahead.h"

#include "bandint.h"
#include "bandplaylog.h"
#include "displaylist.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

namespace {

/* Slots beyond one a worker: items worked and waiting for the renderer. */
constexpr uint32_t AHEAD_SPARE = 2;

struct AheadPool {
    std::mutex lock;
    std::condition_variable wake;   /* workers: an item to claim, or stop */
    std::condition_variable done;   /* renderer: an item worked */
    std::vector<std::thread> threads;
    std::vector<AheadSlot> slots;   /* the window */
    std::vector<BandPlayLog> logs;  /* the play log of each slot */
    std::vector<int64_t> slotItem;  /* the item a slot's result is of, -1 when none */
    uint32_t setting = 0;           /* threads asked for, 0 = from the hardware */
    bool stopping = false;
    /* the active run */
    AheadWork work = nullptr;
    const void *context = nullptr;
    const uint32_t *items = nullptr;
    uint32_t count = 0;
    uint32_t next = 0;   /* the next item to claim */
    uint32_t taken = 0;  /* the item the renderer holds: no slot of it or later is reused */
    uint32_t busy = 0;   /* items being worked */
    uint32_t idle = 0;   /* workers waiting for an item */
    int64_t awaited = -1; /* the item the renderer waits for, -1 none */
    bool draining = false; /* the renderer waits until no item is in work */
    uint64_t worked = 0; /* items a work function left a result for */

    ~AheadPool() { stop(); }

    uint32_t window() const { return static_cast<uint32_t>(slots.size()); }

    void stop() {
        {
            std::lock_guard<std::mutex> g(lock);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread &t : threads) t.join();
        threads.clear();
        slots.clear();
        slots.shrink_to_fit();
        logs.clear();
        logs.shrink_to_fit();
        slotItem.clear();
        stopping = false;
    }

    /* Ends the claiming of the run's items and waits, under the lock held
    ** in g, until no item is in work. */
    void drain(std::unique_lock<std::mutex> &g) {
        count = next; /* nothing more is claimed */
        draining = true;
        done.wait(g, [&] { return busy == 0; });
        draining = false;
    }

    void workerLoop() {
        /* without a painter of its own a worker leaves every item to the renderer */
        const bool painting = band_AttachPaintScratch() == 1;
        std::unique_lock<std::mutex> g(lock);
        for (;;) {
            idle++;
            wake.wait(g, [&] { return stopping || (work != nullptr && next < count && next < taken + window()); });
            idle--;
            if (stopping) break;
            const uint32_t i = next++;
            busy++;
            AheadSlot &slot = slots[i % window()];
            slotItem[i % window()] = -1;
            const AheadWork w = work;
            const void *c = context;
            const uint32_t item = items[i];
            g.unlock();
            slot.result = 0;
            try {
                if (painting) w(c, item, &slot);
            } catch (const std::bad_alloc &) {
                slot.result = 0; /* the renderer works the item itself */
            }
            g.lock();
            slotItem[i % window()] = i;
            if (slot.result != 0) worked++;
            busy--;
            if (awaited == static_cast<int64_t>(i) || (draining && busy == 0)) done.notify_all();
        }
        g.unlock();
        band_DetachPaintScratch();
    }
};

AheadPool pool;

uint32_t WorkersWanted() {
    uint32_t threads = pool.setting;
    if (threads == 0) {
        if (const char *env = std::getenv("XL_BAND_THREADS")) threads = static_cast<uint32_t>(std::atoi(env));
    }
    if (threads == 0) threads = std::thread::hardware_concurrency();
    if (threads <= 1) return 0;
    return threads - 1 < BAND_AHEAD_MAX ? threads - 1 : BAND_AHEAD_MAX;
}

/* The workers of this run, started on first use (a failed start leaves
** the renderer's thread alone). */
uint32_t StartWorkers() {
    const uint32_t want = WorkersWanted();
    if (want == 0) return 0;
    if (pool.threads.size() == want) return want;
    if (!pool.threads.empty()) pool.stop();
    try {
        pool.slots.resize(want + AHEAD_SPARE);
        pool.logs.resize(want + AHEAD_SPARE);
        pool.slotItem.assign(want + AHEAD_SPARE, -1);
        for (uint32_t t = 0; t < want; t++) pool.threads.emplace_back([] { pool.workerLoop(); });
    } catch (...) {
        pool.stop();
        return 0;
    }
    return want;
}

}  // namespace

BandAheadRun::BandAheadRun(AheadWork work, const void *context, const uint32_t *items, uint32_t count) {
    if (work == nullptr || count < 2 || pool.work != nullptr || StartWorkers() == 0) return;
    {
        std::lock_guard<std::mutex> g(pool.lock);
        pool.work = work;
        pool.context = context;
        pool.items = items;
        pool.count = count;
        pool.next = 0;
        pool.taken = 0;
        for (int64_t &s : pool.slotItem) s = -1;
    }
    pool.wake.notify_all();
    active_ = 1;
}

BandAheadRun::~BandAheadRun() {
    if (!active_) return;
    std::unique_lock<std::mutex> g(pool.lock);
    pool.drain(g);
    pool.work = nullptr;
    pool.context = nullptr;
    pool.items = nullptr;
    pool.count = pool.next = pool.taken = 0;
    for (int64_t &s : pool.slotItem) s = -1;
}

AheadSlot *band_AheadTake(uint32_t index) {
    std::unique_lock<std::mutex> g(pool.lock);
    if (pool.work == nullptr || index >= pool.count || index < pool.taken) return nullptr;
    if (index > pool.taken) {
        const uint32_t freed = index - pool.taken; /* the slots of earlier items are free again */
        pool.taken = index;
        if (freed >= pool.idle) pool.wake.notify_all();
        else
            for (uint32_t k = 0; k < freed; k++) pool.wake.notify_one();
    }
    const uint32_t s = index % pool.window();
    pool.awaited = index;
    pool.done.wait(g, [&] { return pool.slotItem[s] == static_cast<int64_t>(index); });
    pool.awaited = -1;
    return &pool.slots[s];
}

void band_AheadHold(void) {
    std::unique_lock<std::mutex> g(pool.lock);
    if (pool.work == nullptr) return;
    pool.drain(g);
}

/* The slots and logs change only while no worker lives, and a slot is read
** by the one worker that works it or, once worked, by the renderer. */
BandPlayLog *band_AheadSlotLog(const AheadSlot *slot) {
    return &pool.logs[static_cast<size_t>(slot - pool.slots.data())];
}

void band_SetAheadThreads(uint32_t threads) { pool.setting = threads; }

uint32_t band_AheadWorkers(void) { return WorkersWanted(); }

uint32_t band_AheadThreadsAlive(void) {
    std::lock_guard<std::mutex> g(pool.lock);
    return static_cast<uint32_t>(pool.threads.size());
}

uint64_t band_AheadItemsWorked(void) {
    std::lock_guard<std::mutex> g(pool.lock);
    return pool.worked;
}

void band_StopAhead(void) {
    if (pool.work == nullptr) pool.stop();
}
