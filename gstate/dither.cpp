/*
** dither.cpp: downloaded dither matrices: the dither nodes that keep one
** built pattern per gray level, the page's halftone pattern cache, the
** turning of a matrix by the page's halftone rotation, and the building of
** a level's pattern.
**
** Building a pattern: pixel x of row r is ink when the level is below the
** threshold at (r, x mod width). A row of the pattern holds lcm(width, 32)
** pixels in width / gcd(width, 32) words, so it repeats whole words. The
** fast builder makes each word from another one: the words start at pixel
** offsets that are the multiples of g = gcd(width, 32) modulo the width, and
** the word that starts g pixels further is the previous word shifted left by
** g with g new pixels; stepping through the offsets in that order touches
** each matrix column once per row. Every level between the nearest
** thresholds below and above gives the same pattern, and all their slots
** take it.
*/
#include <cstring>

#include "gsint.h"
#include "job.h"

DitherNode *ditherNodeHead = nullptr, *ditherNodeTail = nullptr;
HalftoneCacheBlock *halftoneCacheFirst = nullptr, *halftoneCacheLast = nullptr;
int32_t ditherOriginSet = 0;
uint8_t patternLevelLow = 0, patternLevelHigh = 0;
GrayTileLookupFn pGrayTileLookup = nullptr;

namespace {

struct CacheCursor {
    uint8_t *freePos;
    uint64_t freeRoom;
};
CacheCursor cache;

uint32_t Gcd(uint32_t a, uint32_t b) {
    while (b) {
        const uint32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

int LinkCacheBlock(uint64_t patternBytes) {
    const uint64_t count =
        patternBytes < HT_SMALL_PATTERN_BYTES ? HT_SMALL_PATTERN_BYTES / patternBytes : 1;
    const uint64_t bytes = sizeof(HalftoneCacheBlock) + count * patternBytes;
    if (bytes > MEM_MAX_REQUEST) return 0;
    HalftoneCacheBlock *block = static_cast<HalftoneCacheBlock *>(mem_Alloc(static_cast<uint32_t>(bytes)));
    if (!block) return 0;
    block->next = nullptr;
    if (halftoneCacheLast) halftoneCacheLast->next = block; else halftoneCacheFirst = block;
    halftoneCacheLast = block;
    cache.freePos = reinterpret_cast<uint8_t *>(block + 1);
    cache.freeRoom = count * patternBytes;
    return 1;
}

/* A level whose pattern cannot be had takes the screen's own tile. */
void FallBack(uint8_t level, DitherSlot *slot) {
    uintptr_t tile = 0, id = 0;
    if (pGrayTileLookup && pGrayTileLookup(level, &tile, &id)) {
        slot->pattern = tile;
        slot->paintId = id;
    } else {
        slot->pattern = level < 128 ? GS_BLACK_MARKER : GS_WHITE_MARKER;
        slot->paintId = 0;
    }
    patternLevelLow = patternLevelHigh = level;
}

uint32_t PlainWord(uint8_t level, const uint8_t *thresholds, uint32_t f, uint32_t start) {
    uint32_t word = 0;
    for (uint32_t bit = 0; bit < 32; bit++)
        if (level < thresholds[(start + bit) % f]) word |= 0x80000000u >> bit;
    return word;
}

}  // namespace

/* ------------------------------------------------------------------------
** The three halftones by kind.
*/
DitherBinding *gs_Binding(int kind) {
    return kind == HT_PEN ? &colorState.penMatrix
         : kind == HT_BRUSH ? &colorState.brushMatrix : &colorState.matrix;
}

DitherMatrixDesc *gs_MatrixDesc(int kind) {
    return kind == HT_PEN ? &colorState.penMatrixDesc
         : kind == HT_BRUSH ? &colorState.brushMatrixDesc : &colorState.matrixDesc;
}

DitherNode **gs_NodeRef(int kind) {
    return kind == HT_PEN ? &colorState.penDitherNode
         : kind == HT_BRUSH ? &colorState.brushDitherNode : &colorState.ditherNode;
}

int32_t *gs_NotOwnedRef(int kind) {
    return kind == HT_PEN ? &colorState.penMatrixNotOwned
         : kind == HT_BRUSH ? &colorState.brushMatrixNotOwned : &colorState.matrixNotOwned;
}

void gs_ReleaseMatrixData(int kind) {
    DitherBinding *b = gs_Binding(kind);
    if (*gs_NotOwnedRef(kind) || !b->data) return;
    if (b->shareCount > 0) b->shareCount--;
    else mem_Free(b->data);
}

/* ------------------------------------------------------------------------
** Dither nodes.
*/
int gs_NewDitherNode(void) {
    DitherNode *current = colorState.ditherNode;
    if (current && current->refCount == 0) {
        std::memset(current->slots, 0, sizeof current->slots);
        return 1;
    }
    /* A node a saved level or a paint source still holds loses the
    ** current state's hold. */
    gs_ReleaseDitherNode(current);
    colorState.ditherNode = nullptr;
    DitherNode *node = static_cast<DitherNode *>(mem_Alloc(sizeof(DitherNode)));
    if (!node) {
        pageMemFailed = 1;
        return 0;
    }
    std::memset(node, 0, sizeof *node);
    node->next = ditherNodeHead;
    if (ditherNodeHead) ditherNodeHead->prev = node; else ditherNodeTail = node;
    ditherNodeHead = node;
    colorState.ditherNode = node;
    return 1;
}

void gs_ReleaseDitherNode(DitherNode *node) {
    if (!node) return;
    if (node->refCount > 0) {
        node->refCount--;
        return;
    }
    if (node->prev) node->prev->next = node->next; else ditherNodeHead = node->next;
    if (node->next) node->next->prev = node->prev; else ditherNodeTail = node->prev;
    mem_Free(node);
}

/* ------------------------------------------------------------------------
** The page's pattern cache.
*/
HalftoneCacheBlock *gs_TakeHalftoneCache(void) {
    HalftoneCacheBlock *chain = halftoneCacheFirst;
    halftoneCacheFirst = halftoneCacheLast = nullptr;
    cache = CacheCursor{};
    return chain;
}

void gs_FreeBlockChain(HalftoneCacheBlock *chain) {
    while (chain) {
        HalftoneCacheBlock *next = chain->next;
        mem_Free(chain);
        chain = next;
    }
}

/* ------------------------------------------------------------------------
** Turning a matrix.
*/
void gs_TurnMatrix(const uint8_t *src, uint8_t *dst, uint32_t w, uint32_t h, int turns) {
    const size_t n = static_cast<size_t>(w) * h;
    switch (turns & 3) {
    case 1:  /* new (i, j) = old (h - 1 - j, i), new width h */
        for (uint32_t i = 0; i < w; i++)
            for (uint32_t j = 0; j < h; j++)
                dst[static_cast<size_t>(i) * h + j] = src[static_cast<size_t>(h - 1 - j) * w + i];
        break;
    case 2:
        for (size_t k = 0; k < n; k++) dst[k] = src[n - 1 - k];
        break;
    case 3:  /* new (w - 1 - k, i) = old (i, k), new width h */
        for (uint32_t i = 0; i < h; i++)
            for (uint32_t k = 0; k < w; k++)
                dst[static_cast<size_t>(w - 1 - k) * h + i] = src[static_cast<size_t>(i) * w + k];
        break;
    default:
        std::memcpy(dst, src, n);
        break;
    }
}

int gs_RotateDitherMatrix(DitherBinding *binding, uint8_t *data) {
    const int turns = halftoneRotation & 3;
    if (turns == 0 || !data) return 1;
    const uint64_t n = static_cast<uint64_t>(binding->width) * binding->height;
    const uint64_t room = (n + 3) & ~static_cast<uint64_t>(3);
    uint8_t *work =
        room <= MEM_MAX_REQUEST ? static_cast<uint8_t *>(mem_Alloc(static_cast<uint32_t>(room))) : nullptr;
    if (!work) {
        pageMemFailed = 1;
        return 0;
    }
    std::memcpy(work, data, static_cast<size_t>(n));
    gs_TurnMatrix(work, data, binding->width, binding->height, turns);
    mem_Free(work);
    if (turns != 2) {
        const uint32_t w = binding->width;
        binding->width = binding->height;
        binding->height = w;
    }
    return 1;
}

/* ------------------------------------------------------------------------
** Building a level's pattern.
*/
void gs_FillPatternRows(uint8_t level, const uint8_t *data, const DitherMatrixDesc *desc,
                        uint32_t *rows, int fast) {
    const uint32_t f = desc->width, d = desc->height, e = desc->wordsPerRow;
    const uint32_t g = Gcd(f, 32);
    /* The word that starts g pixels after word k is word (k + step) mod e. */
    uint32_t step = 0;
    if (fast && g < 32)
        while (step < e && (32ull * step) % f != g % f) step++;
    const bool shifting = fast && g < 32 && step < e;
    for (uint32_t r = 0; r < d; r++) {
        const uint8_t *t = data + static_cast<size_t>(r) * f;
        uint32_t *row = rows + static_cast<size_t>(r) * e;
        if (!shifting) {
            for (uint32_t k = 0; k < e; k++) row[k] = PlainWord(level, t, f, (32 * k) % f);
            continue;
        }
        uint32_t k = 0, offset = 0;
        uint32_t word = PlainWord(level, t, f, 0);
        row[0] = word;
        for (uint32_t m = 1; m < e; m++) {
            uint32_t fresh = 0;
            for (uint32_t j = 0; j < g; j++)
                if (level < t[(offset + 32 + j) % f]) fresh |= 1u << (g - 1 - j);
            word = (word << g) | fresh;
            offset = (offset + g) % f;
            k = (k + step) % e;
            row[k] = word;
        }
    }
}

int gs_BuildHalftonePattern(uint8_t level, DitherSlot *slot, int kind) {
    if (!slot) return 0;
    if (level == 255) {
        slot->pattern = GS_WHITE_MARKER;
        return 1;
    }
    if (level == 0) {
        slot->pattern = GS_BLACK_MARKER;
        return 1;
    }
    const DitherMatrixDesc *desc = gs_MatrixDesc(kind);
    const uint8_t *data = gs_Binding(kind)->data;
    const uint32_t f = desc->width, d = desc->height, e = desc->wordsPerRow;
    const uint64_t s = 16 + 4ull * d * e;
    if (!data || f == 0 || d == 0 || e == 0 || s > HT_MAX_PATTERN_BYTES) {
        FallBack(level, slot);
        return 0;
    }
    if (cache.freeRoom < s && !LinkCacheBlock(s)) {
        pageMemFailed = 1;
        FallBack(level, slot);
        return 0;
    }
    uint32_t *pattern = reinterpret_cast<uint32_t *>(cache.freePos);
    pattern[0] = s < HT_SMALL_PATTERN_BYTES ? 1 : 2;
    pattern[1] = e;
    pattern[2] = d;
    pattern[3] = f;
    gs_FillPatternRows(level, data, desc, pattern + 4, s < HT_SMALL_PATTERN_BYTES);
    cache.freePos += s;
    cache.freeRoom -= s;

    int low = 1, high = 255, haveLow = 0, haveHigh = 0;
    const size_t n = static_cast<size_t>(f) * d;
    for (size_t i = 0; i < n; i++) {
        const int t = data[i];
        if (t <= level) {
            if (!haveLow || t > low) low = t;
            haveLow = 1;
        } else if (!haveHigh || t < high) {
            high = t;
            haveHigh = 1;
        }
    }
    patternLevelLow = static_cast<uint8_t>(low);
    patternLevelHigh = static_cast<uint8_t>(high);
    DitherNode *node = *gs_NodeRef(kind);
    const bool inNode = node && slot >= node->slots && slot < node->slots + GRAY_LEVELS;
    if (!inNode || low == high) {
        slot->pattern = reinterpret_cast<uintptr_t>(pattern);
        slot->paintId = 0;
        return 1;
    }
    for (int lv = low; lv < high; lv++) {
        node->slots[lv].pattern = reinterpret_cast<uintptr_t>(pattern);
        node->slots[lv].paintId = 0;
    }
    return 1;
}
