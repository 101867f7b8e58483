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
*/
#include <cstdlib>
#include <cstring>

#include "font.h"
#include "kernel.h"

int32_t memBudget = MEM_BUDGET;
int32_t memFailed = 0;
int32_t pageMemFailed = 0;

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

struct Pool {
    LowMemoryHandler handlers[MEM_MAX_HANDLERS];
    int16_t handlerCount;
    int32_t inHandlers;     /* set while the handlers run */
    int64_t liveBlocks;
    BlockHeader *live;      /* every block handed out and not given back */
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

/* One attempt: the budget must cover the block and the heap must give it. */
BlockHeader *TryTake(uint32_t cost, uint32_t size) {
    if (static_cast<int64_t>(memBudget) - cost < 0) return nullptr;
    return static_cast<BlockHeader *>(std::malloc(HEADER_BYTES + size));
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
void *mem_Alloc(uint32_t size) {
    if (size == 0) return nullptr;
    const uint32_t cost = mem_BlockCost(size);
    if (cost == 0) {  /* too large to account for: refuse */
        memFailed = 1;
        return nullptr;
    }
    BlockHeader *block = TryTake(cost, size);
    if (!block) {
        font_PurgeGlyphCaches();
        block = TryTake(cost, size);
    }
    if (!block && !pool.inHandlers) {
        pool.inHandlers = 1;
        for (int i = 0; i < pool.handlerCount; i++) pool.handlers[i]();
        pool.inHandlers = 0;
        block = TryTake(cost, size);
    }
    if (!block) {
        memFailed = 1;
        return nullptr;
    }
    memBudget -= static_cast<int32_t>(cost);
    block->cost = cost;
    block->magic = BLOCK_MAGIC;
    block->pad = 0;
    Link(block);
    pool.liveBlocks++;
    return reinterpret_cast<uint8_t *>(block) + HEADER_BYTES;
}

void mem_Free(void *address) {
    if (!address) return;
    BlockHeader *block =
        reinterpret_cast<BlockHeader *>(static_cast<uint8_t *>(address) - HEADER_BYTES);
    if (block->magic != BLOCK_MAGIC) std::abort(); /* not a pool block: a program fault */
    block->magic = 0;
    Unlink(block);
    memBudget += static_cast<int32_t>(block->cost);
    pool.liveBlocks--;
    std::free(block);
}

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
    return released;
}
