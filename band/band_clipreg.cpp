/*
** band_clipreg.cpp: the page's clip-box registry.
**
** Commands that may cross their clip box carry a clip-box id: id k names
** entry k - 1 of the registry, a chain of chunks of 20 boxes. The registry
** is page state; the band players turn an id back into a clip window.
*/
#include "displaylist.h"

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
