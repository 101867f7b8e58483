/*
** pathstore.cpp: the path store: the current path, the clip path and the
** intersection path, their chunk chains, and the sharing of chains with the
** saved graphics-state levels.
**
** A path is a chain of chunks of typed points. The current path keeps its
** newest points in staticChunk, a block of the module's own data that is
** never allocated; before the path is shared, or when the block is full, its
** points move to a pool chunk of exactly their number. Other paths grow by
** chunks of 30 and, each time they have grown by more than 270 points since
** the last merge, their small tail chunks are merged into one.
**
** Sharing: a saved level holds a chain by one count on its first chunk; the
** current state copies the chain before it extends a shared path
** (copy-on-write), and the last release frees it.
*/
#include <cstring>

#include "path.h"
#include "vecint.h"

PathState pathState;
Path intersectPath;

namespace {

/* The point count at the last merge of a path other than the current one. */
uint32_t mergeThreshold = PATH_CHUNK_POINTS;
/* 1 once a move has followed a subpath of curPath that did not end with a
** close (PF_CLOSED is then cleared for good). */
int32_t openSubpathSeen = 0;

struct StaticChunkStore {
    PathChunk header;
    PathPoint points[STATIC_CHUNK_POINTS];
};
static_assert(offsetof(StaticChunkStore, points) == sizeof(PathChunk), "points follow the chunk header");

StaticChunkStore staticStore;
PathChunk *const staticChunk = &staticStore.header;

int MemoryFailed() {
    memFailed = 1;
    pageMemFailed = 1;
    return 0;
}

PathChunk *NewChunk(int32_t capacity) {
    const uint32_t bytes = sizeof(PathChunk) + static_cast<uint32_t>(capacity) * sizeof(PathPoint);
    PathChunk *chunk = static_cast<PathChunk *>(mem_Alloc(bytes));
    if (!chunk) return nullptr;
    chunk->refCount = 0;
    chunk->capacity = capacity;
    chunk->prev = chunk->next = nullptr;
    return chunk;
}

void GrowBox(Path *p, float x, float y) {
    if (x < p->minX) p->minX = x; else if (x > p->maxX) p->maxX = x;
    if (y < p->minY) p->minY = y; else if (y > p->maxY) p->maxY = y;
}

/* Links a fresh pool chunk of 30 after the last chunk of a path other than
** the current one. */
int LinkSmallChunk(Path *p) {
    PathChunk *chunk = NewChunk(PATH_CHUNK_POINTS);
    if (!chunk) return MemoryFailed();
    chunk->prev = p->lastChunk;
    p->lastChunk->next = chunk;
    p->lastChunk = chunk;
    p->lastCount = 0;
    return 1;
}

/* Makes room for one more point at the end of a non-empty path. */
int EnsureRoom(Path *p, bool isCurrent) {
    if (p->lastCount < static_cast<uint32_t>(p->lastChunk->capacity)) return 1;
    if (isCurrent) {
        if (!vec_FlushStaticChunk()) return 0;
        staticChunk->refCount = 0;
        staticChunk->capacity = STATIC_CHUNK_POINTS;
        staticChunk->next = nullptr;
        staticChunk->prev = p->lastChunk;
        p->lastChunk->next = staticChunk;
        p->lastChunk = staticChunk;
        p->lastCount = 0;
        return 1;
    }
    if (p->pointCount > mergeThreshold + MERGE_GROWTH) {
        if (!vec_MergeChunks(p)) return 0;
        if (p->lastCount < static_cast<uint32_t>(p->lastChunk->capacity)) return 1;
        /* Nothing was small enough to merge: grow as usual. */
    }
    return LinkSmallChunk(p);
}

}  // namespace

/* ------------------------------------------------------------------------
** Appending
*/
int vec_AppendPoint(Path *p, float x, float y, int32_t type) {
    const bool isCurrent = p == &pathState.curPath;
    if (p->pointCount == 0) {
        PathChunk *chunk = isCurrent ? staticChunk : NewChunk(PATH_CHUNK_POINTS);
        if (!chunk) return MemoryFailed();
        chunk->refCount = 0;
        chunk->prev = chunk->next = nullptr;
        chunk->capacity = isCurrent ? STATIC_CHUNK_POINTS : PATH_CHUNK_POINTS;
        vec_ChunkPoints(chunk)[0] = PathPoint{type, x, y};
        p->firstChunk = p->lastChunk = chunk;
        p->lastCount = 1;
        p->minX = p->maxX = x;
        p->minY = p->maxY = y;
        p->flags &= ~PF_RECTANGLE;
        if (isCurrent) {
            openSubpathSeen = 0;
            pathState.subpathChunk = chunk;
            pathState.subpathIndex = 0;
            p->flags &= ~PF_CLOSED;
            p->flags |= PF_SINGLE_SUBPATH;
        }
        p->pointCount = 1;
        return 1;
    }

    PathPoint *last = &vec_ChunkPoints(p->lastChunk)[p->lastCount - 1];
    if (last->type == PT_MOVE && type == PT_MOVE) {
        /* A move after a move replaces it; the box keeps the old point
        ** unless it was the only one. */
        if (p->pointCount == 1) {
            p->minX = p->maxX = x;
            p->minY = p->maxY = y;
        } else {
            GrowBox(p, x, y);
        }
        last->x = x;
        last->y = y;
        p->flags &= ~PF_RECTANGLE;
        return 1;
    }

    const int32_t previousType = last->type;
    if (!EnsureRoom(p, isCurrent)) return 0;  /* the path is as it was */
    GrowBox(p, x, y);
    if (isCurrent) {
        if (type == PT_MOVE) {
            if (openSubpathSeen == 0 && previousType != PT_CLOSE) {
                openSubpathSeen = 1;
                p->flags &= ~PF_CLOSED;
            }
            p->flags &= ~PF_SINGLE_SUBPATH;
            pathState.subpathChunk = p->lastChunk;
            pathState.subpathIndex = p->lastCount;
        } else if (type == PT_CLOSE && openSubpathSeen == 0) {
            p->flags |= PF_CLOSED;
        }
    }
    vec_ChunkPoints(p->lastChunk)[p->lastCount++] = PathPoint{type, x, y};
    p->pointCount++;
    p->flags &= ~PF_RECTANGLE;
    return 1;
}

void vec_ReplaceLastPoint(Path *p, float x, float y) {
    if (p->pointCount == 0) return;
    PathPoint *last = &vec_ChunkPoints(p->lastChunk)[p->lastCount - 1];
    GrowBox(p, x, y);
    last->x = x;
    last->y = y;
}

/* ------------------------------------------------------------------------
** Chunks
*/
int vec_FlushStaticChunk(void) {
    Path *p = &pathState.curPath;
    if (p->pointCount == 0 || p->lastChunk != staticChunk) return 1;
    PathChunk *chunk = NewChunk(static_cast<int32_t>(p->lastCount));
    if (!chunk) return MemoryFailed();
    chunk->refCount = staticChunk->refCount;
    chunk->prev = staticChunk->prev;
    std::memcpy(vec_ChunkPoints(chunk), vec_ChunkPoints(staticChunk), p->lastCount * sizeof(PathPoint));
    if (chunk->prev) chunk->prev->next = chunk; else p->firstChunk = chunk;
    p->lastChunk = chunk;
    if (pathState.subpathChunk == staticChunk) pathState.subpathChunk = chunk;
    return 1;
}

int vec_MergeChunks(Path *p) {
    int64_t n = static_cast<int64_t>(p->pointCount) + 1;
    PathChunk *firstSmall = p->firstChunk;
    while (firstSmall && firstSmall->capacity > PATH_CHUNK_POINTS) {
        n -= firstSmall->capacity;
        firstSmall = firstSmall->next;
    }
    if (!firstSmall || n <= 1) return 1;
    mergeThreshold = p->pointCount;
    PathChunk *merged = NewChunk(static_cast<int32_t>(n));
    if (!merged) return 0;  /* the pool has set its own flag */
    PathPoint *out = vec_ChunkPoints(merged);
    uint32_t copied = 0;
    PathChunk *before = firstSmall->prev;
    for (PathChunk *c = firstSmall; c;) {
        const uint32_t used = c == p->lastChunk ? p->lastCount : static_cast<uint32_t>(c->capacity);
        std::memcpy(out + copied, vec_ChunkPoints(c), used * sizeof(PathPoint));
        copied += used;
        PathChunk *next = c->next;
        if (c == p->firstChunk) merged->refCount = c->refCount;
        if (c != staticChunk) mem_Free(c);
        c = next;
    }
    merged->prev = before;
    if (before) before->next = merged; else p->firstChunk = merged;
    p->lastChunk = merged;
    p->lastCount = copied;
    return 1;
}

void vec_FreeChunks(PathChunk *chunk) {
    while (chunk) {
        PathChunk *next = chunk->next;
        if (chunk != staticChunk) mem_Free(chunk);
        chunk = next;
    }
}

void vec_ReleasePath(Path *p) {
    if (p->pointCount == 0) return;
    if (p->firstChunk->refCount > 0) p->firstChunk->refCount--;
    else vec_FreeChunks(p->firstChunk);
}

void vec_EmptyPath(Path *p) {
    vec_ReleasePath(p);
    *p = Path{};
}

/* ------------------------------------------------------------------------
** Copy-on-write
*/
int vec_UnsharePath(Path *p) {
    if (p->pointCount == 0 || p->firstChunk->refCount <= 0) return 1;
    const bool isCurrent = p == &pathState.curPath;
    PathChunk *firstCopy = nullptr, *lastCopy = nullptr, *subpathCopy = nullptr;
    for (PathChunk *c = p->firstChunk; c; c = c->next) {
        PathChunk *copy = NewChunk(c->capacity);
        if (!copy) {
            vec_FreeChunks(firstCopy);
            return MemoryFailed();
        }
        const uint32_t used = c == p->lastChunk ? p->lastCount : static_cast<uint32_t>(c->capacity);
        std::memcpy(vec_ChunkPoints(copy), vec_ChunkPoints(c), used * sizeof(PathPoint));
        copy->prev = lastCopy;
        if (lastCopy) lastCopy->next = copy; else firstCopy = copy;
        lastCopy = copy;
        if (c == pathState.subpathChunk) subpathCopy = copy;
        if (c == p->lastChunk) break;
    }
    p->firstChunk->refCount--;
    p->firstChunk = firstCopy;
    p->lastChunk = lastCopy;
    if (isCurrent && subpathCopy) pathState.subpathChunk = subpathCopy;
    return 1;
}

/* ------------------------------------------------------------------------
** Saved levels
*/
void vec_SavePathState(PathSaveArea *area) {
    if (!area) return;
    PathState saved = pathState;
    if (pathState.curPath.pointCount) {
        if (vec_FlushStaticChunk()) {
            pathState.curPath.firstChunk->refCount++;
            saved = pathState;
        } else {
            /* The points cannot leave staticChunk, which no saved level may
            ** hold: the level keeps an empty path (the page fails on
            ** pageMemFailed). */
            saved.curPath = Path{};
        }
    }
    if (saved.clipPath.pointCount) pathState.clipPath.firstChunk->refCount++;
    if (pathState.clipRegion) clip_HoldRegion(pathState.clipRegion);
    std::memset(area, 0, sizeof(*area));
    std::memcpy(area, &saved, sizeof(saved));
}

void vec_RestorePathState(const PathSaveArea *area) {
    if (!area) return;
    vec_ReleasePath(&pathState.curPath);
    const Path &clip = pathState.clipPath;
    const int clipShared = clip.pointCount && clip.firstChunk->refCount > 0;
    vec_ReleasePath(&pathState.clipPath);
    ClipRegion *leaving = pathState.clipRegion;
    std::memcpy(&pathState, area, sizeof(pathState));
    clip_RestoreRegion(leaving, clipShared);
}

/* ------------------------------------------------------------------------
** Job start and page end
*/
void vec_InitPathState(void) {
    curClipRegion = nullptr;
    exteriorFill = 0;
    mergeThreshold = PATH_CHUNK_POINTS;
    openSubpathSeen = 0;
    pathState = PathState{};
    intersectPath = Path{};
}

void vec_ResetPathState(void) {
    Path &cur = pathState.curPath, &clip = pathState.clipPath;
    PathChunk *curFirst = cur.pointCount ? cur.firstChunk : nullptr;
    PathChunk *clipFirst = clip.pointCount ? clip.firstChunk : nullptr;
    vec_FreeChunks(curFirst);
    if (clipFirst != curFirst) vec_FreeChunks(clipFirst);
    if (intersectPath.pointCount && intersectPath.firstChunk != curFirst &&
        intersectPath.firstChunk != clipFirst)
        vec_FreeChunks(intersectPath.firstChunk);
    clip_ReleaseRegion();
    exteriorFill = 0;
    mergeThreshold = PATH_CHUNK_POINTS;
    openSubpathSeen = 0;
    pathState = PathState{};
    intersectPath = Path{};
}

/* ------------------------------------------------------------------------
** Reading paths
*/
void vec_StartCursor(PathCursor *cursor, const Path *p) {
    cursor->chunk = p->pointCount ? p->firstChunk : nullptr;
    cursor->index = 0;
    cursor->remaining = p->pointCount;
}

const PathPoint *vec_NextPoint(PathCursor *cursor) {
    if (cursor->remaining == 0 || !cursor->chunk) return nullptr;
    if (cursor->index >= static_cast<uint32_t>(cursor->chunk->capacity)) {
        cursor->chunk = cursor->chunk->next;
        cursor->index = 0;
        if (!cursor->chunk) return nullptr;
    }
    cursor->remaining--;
    return &vec_ChunkPoints(cursor->chunk)[cursor->index++];
}

const PathPoint *vec_LastPoint(const Path *p) {
    return &vec_ChunkPoints(p->lastChunk)[p->lastCount - 1];
}

int vec_SubpathStart(float *x, float *y) {
    const Path &cur = pathState.curPath;
    if (cur.pointCount == 0) return 0;
    for (const PathChunk *c = cur.firstChunk; c; c = c->next) {
        const uint32_t used = c == cur.lastChunk ? cur.lastCount : static_cast<uint32_t>(c->capacity);
        if (c == pathState.subpathChunk && pathState.subpathIndex < used) {
            const PathPoint &pt = vec_ChunkPoints(c)[pathState.subpathIndex];
            *x = pt.x;
            *y = pt.y;
            return 1;
        }
        if (c == cur.lastChunk) break;
    }
    /* The bookkeeping names no point of the path: take its last move. */
    PathCursor cursor;
    vec_StartCursor(&cursor, &cur);
    const PathPoint *first = vec_NextPoint(&cursor), *move = first;
    for (const PathPoint *pt = first; pt; pt = vec_NextPoint(&cursor))
        if (pt->type == PT_MOVE) move = pt;
    *x = move->x;
    *y = move->y;
    return 1;
}
