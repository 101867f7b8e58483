/*
** band_clipreg.cpp: the clip as a drawing operation holds it, and the page's
** clip-box registry.
**
** Commands that may cross their clip box carry a clip-box id: id k names
** entry k - 1 of the registry, a chain of chunks of 20 boxes in whole
** pixels. Ids grow 1, 2, 3, ... in the order of filing, a box equal to the
** last filed one reuses its id, and from the 4094th box on a command carries
** the pointer id and the entry's address. The registry is page state; the
** band players turn an id back into a clip window.
*/
#include <cstring>

#include "bandint.h"

int32_t clipKind = CLIP_KIND_BOX;
FixedRect clipBox = {0, 0, 0, 0};
FixedRect clipRects[CLIP_RECTS_MAX];
uint16_t clipRectCount = 0;

ClipBoxChunk *clipBoxRegistry = nullptr;
ClipBoxChunk *clipBoxLastChunk = nullptr;
ClipBoxEntry *curClipEntry = nullptr;
int32_t clipBoxCount = 0;
int32_t curClipId = 0;
int32_t clipRegistered = 0;

const ClipBoxEntry *scm_ClipEntryAt(const ClipBoxChunk *registry, uint32_t id) {
    if (id == 0) return nullptr;
    uint32_t k = id - 1;
    const ClipBoxChunk *chunk = registry;
    for (uint32_t skip = k / CLIP_CHUNK_ENTRIES; chunk != nullptr && skip > 0; skip--) chunk = chunk->link;
    return chunk != nullptr ? &chunk->entries[k % CLIP_CHUNK_ENTRIES] : nullptr;
}

void scm_FreeClipRegistry(ClipBoxChunk *registry) {
    while (registry != nullptr) {
        ClipBoxChunk *next = registry->link;
        mem_Free(registry);
        registry = next;
    }
}

void scm_EmptyClipRegistry(void) {
    clipBoxRegistry = nullptr;
    clipBoxLastChunk = nullptr;
    curClipEntry = nullptr;
    clipBoxCount = 0;
    curClipId = 0;
    clipRegistered = 0;
}

/* Whole pixel (floor) of a 16.16 sum worked in 64 bits. */
static int64_t clip_Whole(int64_t v) { return xl_FloorDiv(v, 0x10000); }

/* A chunk cleared, so that no reader ever meets an unfilled entry. */
static ClipBoxChunk *clip_NewChunk(void) {
    ClipBoxChunk *chunk = static_cast<ClipBoxChunk *>(mem_Alloc(sizeof(ClipBoxChunk)));
    if (chunk == nullptr) {
        pageMemFailed = 1;
        return nullptr;
    }
    std::memset(chunk, 0, sizeof(*chunk));
    return chunk;
}

int scm_RegisterClipBox(Fixed left, Fixed top, Fixed right, Fixed bottom, uint32_t *word) {
    int64_t l = clip_Whole(static_cast<int64_t>(left) + 0x8000);
    int64_t t = clip_Whole(static_cast<int64_t>(top) + 0x8000);
    int64_t r = band_Max(l, clip_Whole(static_cast<int64_t>(right) - 0x8000));
    int64_t b = band_Max(t, clip_Whole(static_cast<int64_t>(bottom) - 0x8000));
    ClipBoxEntry box;
    if (r < 0 || b < 0) {
        box = ClipBoxEntry{1, 1, 0, 0}; /* wholly before the page: a window that admits nothing */
    } else {
        auto fit = [](int64_t v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); };
        box = ClipBoxEntry{fit(l), fit(t), fit(r), fit(b)};
    }
    if (clipBoxCount > 0 && curClipEntry != nullptr && curClipEntry->left == box.left &&
        curClipEntry->top == box.top && curClipEntry->right == box.right && curClipEntry->bottom == box.bottom) {
        clipRegistered = 1;
        *word |= static_cast<uint32_t>(curClipId);
        return 1;
    }
    /* entry clipBoxCount: in the last chunk, or first in a fresh one */
    if (clipBoxRegistry == nullptr) {
        clipBoxRegistry = clip_NewChunk();
        if (clipBoxRegistry == nullptr) return 0;
        clipBoxLastChunk = clipBoxRegistry;
        clipBoxCount = 0;
    }
    if (clipBoxLastChunk == nullptr) {
        clipBoxLastChunk = clipBoxRegistry;
        while (clipBoxLastChunk->link != nullptr) clipBoxLastChunk = clipBoxLastChunk->link;
    }
    int32_t at = clipBoxCount % CLIP_CHUNK_ENTRIES;
    if (at == 0 && clipBoxCount > 0) {
        ClipBoxChunk *chunk = clip_NewChunk();
        if (chunk == nullptr) return 0;
        clipBoxLastChunk->link = chunk;
        clipBoxLastChunk = chunk;
    }
    ClipBoxEntry *entry = &clipBoxLastChunk->entries[at];
    *entry = box;
    curClipEntry = entry;
    clipRegistered = 1;
    if (clipBoxCount < INT32_MAX) clipBoxCount += 1;
    curClipId = clipBoxCount < static_cast<int32_t>(DL_CLIP_PTR) ? clipBoxCount : static_cast<int32_t>(DL_CLIP_PTR);
    *word |= static_cast<uint32_t>(curClipId);
    return 1;
}
