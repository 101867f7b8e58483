/*
** mem.cpp: the job's budgeted memory pool.
**
** Every block of the interpreter and the renderer comes from here. A request
** of n bytes costs 24 x ceil((n + 4) / 24) bytes of the job's budget (the
** cost of a block with a 4-byte size header in 24-byte granules); modules
** compare the remaining budget with their own thresholds to render bands
** early. The budget is also a hard ceiling: a request the remaining budget
** cannot cover is treated like a refusal of the heap, so the pool first frees
** what it can (glyph caches, then the registered low-memory handlers, which
** render and compress bands) and fails only when that does not help. A job
** therefore never holds more than its budget, whatever its data ask for.
**
** Physically a block carries a 32-byte header, so the caller's address keeps
** the heap's 16-byte alignment; the header holds the block's cost and links
** the block into the list of live blocks, which the job's end releases, so
** nothing a job took outlives it.
**
** Recycling: blocks of one size taken and given back again and again (band
** bitmaps, several each page) keep their memory on a free list of a few
** blocks instead of going back to the heap, which would hand out fresh pages
** to be faulted in again. The list is outside the budget, as the heap is,
** and is emptied at the job's end.
*/
#include <cstdlib>
#include <cstring>

#include "font.h"
#include "kernel.h"
#include "kernint.h"

int32_t memBudget = MEM_BUDGET;
int32_t memFailed = 0;
int32_t pageMemFailed = 0;
int64_t jobLeftoverBlocks = 0;

namespace {

constexpr size_t HEADER_BYTES = 32;
constexpr uint32_t BLOCK_MAGIC = 0x584C4D42u; /* "XLMB" */

struct BlockHeader {
    uint32_t cost;
    uint32_t magic;
    BlockHeader *prev;
    BlockHeader *next;
    uint64_t pad;
};
static_assert(sizeof(BlockHeader) == HEADER_BYTES, "block header keeps 16-byte alignment");

constexpr int MEM_MAX_HANDLERS = 40;
constexpr int RECYCLE_KEPT = 2; /* blocks the free list keeps */

struct Pool {
    LowMemoryHandler handlers[MEM_MAX_HANDLERS];
    int16_t handlerCount;
    int32_t inHandlers;     /* set while the handlers run */
    int64_t liveBlocks;
    BlockHeader *live;      /* every block handed out and not given back */
    BlockHeader *kept[RECYCLE_KEPT]; /* the free list: blocks of keptSize bytes */
    int keptCount;
    uint32_t keptSize;
};
Pool pool;

void Link(BlockHeader *b) {
    b->prev = nullptr;
    b->next = pool.live;
    if (pool.live) pool.live->prev = b;
    pool.live = b;
}

void Unlink(BlockHeader *b) {
    if (b->prev) b->prev->next = b->next; else pool.live = b->next;
    if (b->next) b->next->prev = b->prev;
}

/* One attempt: the budget must cover the block and the heap (or, for a
** recycled size, the free list) must give it. */
BlockHeader *TryTake(uint32_t cost, uint32_t size, bool recycled) {
    if (static_cast<int64_t>(memBudget) - cost < 0) return nullptr;
    if (recycled && pool.keptCount > 0 && pool.keptSize == size) return pool.kept[--pool.keptCount];
    return static_cast<BlockHeader *>(std::malloc(HEADER_BYTES + size));
}

void DropKept(void) {
    while (pool.keptCount > 0) std::free(pool.kept[--pool.keptCount]);
}

void *Take(uint32_t size, bool recycled) {
    if (size == 0) return nullptr;
    const uint32_t cost = mem_BlockCost(size);
    if (cost == 0) {  /* too large to account for: refuse */
        memFailed = 1;
        return nullptr;
    }
    BlockHeader *block = TryTake(cost, size, recycled);
    if (!block) {
        font_PurgeGlyphCaches();
        block = TryTake(cost, size, recycled);
    }
    if (!block && !pool.inHandlers) {
        pool.inHandlers = 1;
        for (int i = 0; i < pool.handlerCount; i++) pool.handlers[i]();
        pool.inHandlers = 0;
        block = TryTake(cost, size, recycled);
    }
    if (!block) {
        memFailed = 1;
        return nullptr;
    }
    memBudget -= static_cast<int32_t>(cost);
    block->cost = cost;
    block->magic = BLOCK_MAGIC;
    block->pad = size;
    Link(block);
    pool.liveBlocks++;
    return reinterpret_cast<uint8_t *>(block) + HEADER_BYTES;
}

void Give(void *address, bool recycled) {
    if (!address) return;
    BlockHeader *block =
        reinterpret_cast<BlockHeader *>(static_cast<uint8_t *>(address) - HEADER_BYTES);
    if (block->magic != BLOCK_MAGIC) std::abort(); /* not a pool block: a program fault */
    block->magic = 0;
    Unlink(block);
    memBudget += static_cast<int32_t>(block->cost);
    pool.liveBlocks--;
    const uint32_t size = static_cast<uint32_t>(block->pad);
    if (recycled && (pool.keptCount == 0 || pool.keptSize == size) && pool.keptCount < RECYCLE_KEPT) {
        pool.keptSize = size;
        pool.kept[pool.keptCount++] = block;
        return;
    }
    std::free(block);
}

}  // namespace

uint32_t mem_BlockCost(uint32_t size) {
    if (size == 0 || size > MEM_MAX_REQUEST) return 0;
    return MEM_GRANULE * ((size + 4 + MEM_GRANULE - 1) / MEM_GRANULE);
}

void mem_InitPool(void) {
    memBudget = MEM_BUDGET;
    memFailed = 0;
    pageMemFailed = 0;
    pool.inHandlers = 0;
}

/*
** Allocation: try; purge the glyph caches and try again; run the low-memory
** handlers once (never from inside a handler) and try a last time.
*/
void *mem_Alloc(uint32_t size) { return Take(size, false); }
void mem_Free(void *address) { Give(address, false); }
void *mem_AllocRecycled(uint32_t size) { return Take(size, true); }
void mem_FreeRecycled(void *address) { Give(address, true); }

/* A handler already registered is not added again: every job start
** registers the band reclaim anew, and it must run once per failure. */
int mem_RegisterLowMemoryHandler(LowMemoryHandler handler) {
    if (!handler) return 0;
    for (int i = 0; i < pool.handlerCount; i++)
        if (pool.handlers[i] == handler) return 1;
    if (pool.handlerCount >= MEM_MAX_HANDLERS) return 0;
    pool.handlers[pool.handlerCount++] = handler;
    return 1;
}

void mem_ClearLowMemoryHandlers(void) { pool.handlerCount = 0; }

int64_t mem_LiveBlocks(void) { return pool.liveBlocks; }

int64_t mem_ReleaseAll(void) {
    int64_t released = 0;
    while (BlockHeader *b = pool.live) {
        Unlink(b);
        b->magic = 0;
        memBudget += static_cast<int32_t>(b->cost);
        std::free(b);
        released++;
    }
    pool.liveBlocks = 0;
    DropKept();
    return released;
}
