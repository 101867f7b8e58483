/*
** path.h: paths, clipping and painting: the path store and the path
** operators, the range clip, clip preparation, trapezoid clipping and its
** sinks, curve flattening, the scan-conversion fill and the painting
** operators.
**
** Paths live in device space: every point is mapped through the CTM once,
** when it enters the store, and kept as a float pair in device pixels. Below
** the store everything is 16.16 fixed point in device pixels: the fill turns
** a path into trapezoids, the clippers cut them to the clip box, rectangles
** or region, and the sinks hand the pieces to the display-list emitters.
**
** The state in it that crosses folders:
** - pathState: the current path and cursor; Text and TextPath (text) move
**   the cursor and append glyph outlines, images (image) read the cursor.
** - imageActive, scanActive: set by the image and scan-line operators
**   (image) while they paint, read by the clip and paint code here.
** - trapezoidSink: where the fill sends its trapezoids; the clip operators
**   and the region build here, the bitmap emitters (band) and the image
**   strips and scan lines (image) point it at their own sinks and back.
** PushGS and PopGS (gstate) save and restore the path state through
** vec_SavePathState and vec_RestorePathState; the band memory control calls
** the pen-dot cache's serials and reclaim.
*/
#ifndef XL_VECTOR_PATH_H
#define XL_VECTOR_PATH_H

#include <cstdint>

#include "displaylist.h"
#include "kernel.h"

/* A cached pen-dot mask: raw rows of (width + 31) / 32 words, bit 31 the
** left-most pixel, or the bitmap run stream of scm_EncodeBitmapRuns. */
struct PenDot {
    int32_t m11, m12, m21, m22; /* pen matrix key, x 65536 */
    float penWidth;
    uint16_t width, height;     /* mask size in pixels (odd) */
    int32_t runCoded;           /* 1: the mask is a run stream */
    int32_t inUse;
    PenDot *next, *prev;
    uint32_t pageSerial;
    uint32_t maskBytes;         /* bytes of the mask or stream that follow */
    uint32_t *mask() { return reinterpret_cast<uint32_t *>(this + 1); }
    const uint32_t *mask() const { return reinterpret_cast<const uint32_t *>(this + 1); }
};

/* The pen-dot cache's page serial and its low-memory reclaim (the band
** memory control calls these). */
void vec_ResetPenDotSerial(void);
void vec_AdvancePenDotSerial(void);
void vec_FreeIdlePenDots(void);
/* A page's lists were handed over or dropped: every dot's in-use flag is
** cleared, so that the reclaim may free the dots no later page uses. */
void vec_ClearPenDotUse(void);

void vec_InitPathState(void);
/* Job start of the stroker: the deferred stroke list and the pen-dot cache
** emptied, the stroke caches forgotten. */
void vec_InitStroke(void);
void vec_ResetPathState(void);

/* ========================================================================
** The path store
*/
enum : int32_t { PT_MOVE = 0, PT_LINE = 1, PT_CURVE = 2, PT_CLOSE = 3, PT_ARC = 4 };

struct PathPoint {
    int32_t type;
    float x, y;   /* device pixels */
};
static_assert(sizeof(PathPoint) == 12, "a path point is 12 bytes");

/* A block of path points; the points follow the header. refCount counts the
** extra holders of the whole chain on its first chunk (0: one owner). */
struct PathChunk {
    int32_t refCount;
    int32_t capacity;
    PathChunk *prev, *next;
};

enum : uint32_t {
    PF_RECTANGLE = 0x2,      /* one axis-aligned rectangle */
    PF_SINGLE_SUBPATH = 0x4,
    PF_CLOSED = 0x8,
    PF_INTERSECTED = 0x10,   /* a clip made of the pieces of an intersection */
    PF_PAGE = 0x20,          /* the page clip rectangle */
};

struct Path {
    PathChunk *firstChunk, *lastChunk;
    uint32_t lastCount;      /* points used in lastChunk */
    uint32_t pointCount;     /* 0: empty, no current point */
    uint32_t flags;
    float minX, minY, maxX, maxY;
};

enum : uint8_t { CF_EVEN_ODD = 0x1, CF_EXTERIOR = 0x2 };

struct ClipRegion;

struct PathState {
    Path curPath;
    Path clipPath;
    PathChunk *subpathChunk;  /* holds the point where curPath's subpath starts */
    uint32_t subpathIndex;
    ClipRegion *clipRegion;
    uint8_t clipFlags;
};

/* What a saved graphics-state level keeps of the path and clip state. */
struct PathSaveArea {
    uint64_t words[16];
};
static_assert(sizeof(PathState) <= sizeof(PathSaveArea), "the path state fits a saved level");

extern PathState pathState;

/* Appends one device-space point; only curPath gets the subpath bookkeeping
** and the static chunk. 0 (with memFailed and pageMemFailed) when the pool
** refuses; the path keeps every point it had. Every append clears
** PF_RECTANGLE: the callers that build a rectangle set it afterwards. */
int vec_AppendPoint(Path *path, float x, float y, int32_t type);
int vec_UnsharePath(Path *path);
/* PushGS saves the path and clip state into a level (adding the holders the
** store counts); PopGS restores it from there. */
void vec_SavePathState(PathSaveArea *area);
void vec_RestorePathState(const PathSaveArea *area);
/* The point of a path's last entry (the path must not be empty). */
const PathPoint *vec_LastPoint(const Path *path);

/* ========================================================================
** Trapezoids, the clip kinds and the sinks
*/
typedef int (*TrapezoidSinkFn)(int32_t yTop, int32_t yBottom, Trapezoid *t);

extern TrapezoidSinkFn trapezoidSink;

/* Set while an image or a scan line is drawn: thin slabs are kept. */
extern int32_t imageActive, scanActive;

/* Whole pixel (floor) of a 16.16 value. */
inline Fixed fill_WholePixel(Fixed v) { return static_cast<Fixed>(static_cast<uint32_t>(v) & 0xFFFF0000u); }

int fill_EmitTrapezoid(int32_t yTop, int32_t yBottom, Trapezoid *t);

/* ========================================================================
** The clip region
**
** Its record is the module's own (vecint.h); other folders hold it only by
** pointer.
*/
/* Job end: the current region's record goes back with its blocks. */
void clip_FreeRegion(void);
/* The region's trapezoids that meet the box, each clipped to it by
** fill_ClipTrapezoid into trapezoidSink: the rectangle fill under a region,
** and the region walk of bitmaps, image strips and scan lines. */
int clip_PaintBoxInRegion(Fixed minX, Fixed minY, Fixed maxX, Fixed maxY);

/* ========================================================================
** Clip preparation, the clip operators and painting
*/
int scm_PrepareClip(void);
/* SetClipToPage; BeginPage calls it with attrCount 0. */
int clip_SetClipToPage(void);
int clip_SetClipReplace(void);
int clip_SetClipIntersect(void);
int clip_SetClipRectangle(void);
int clip_SetPathToClip(void);

/* ========================================================================
** Operator handlers
*/
int vec_NewPath(void);
int vec_SetCursor(void);
int vec_SetCursorRel(void);
int vec_CloseSubPath(void);
int vec_LinePath(void);
int vec_LineRelPath(void);
int vec_BezierPath(void);
int vec_BezierRelPath(void);
int vec_RectanglePath(void);
int vec_PaintPath(void);
int vec_Rectangle(void);
int vec_ArcPath(void);
int vec_ChordPath(void);
int vec_PiePath(void);
int vec_EllipsePath(void);
int vec_RoundRectanglePath(void);
int vec_Chord(void);
int vec_Pie(void);
int vec_Ellipse(void);
int vec_RoundRectangle(void);

#endif
