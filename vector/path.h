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
inline PathPoint *vec_ChunkPoints(PathChunk *chunk) { return reinterpret_cast<PathPoint *>(chunk + 1); }
inline const PathPoint *vec_ChunkPoints(const PathChunk *chunk) {
    return reinterpret_cast<const PathPoint *>(chunk + 1);
}

constexpr int32_t STATIC_CHUNK_POINTS = 339; /* the current path's own block */
constexpr int32_t PATH_CHUNK_POINTS = 30;    /* every new block of another path */
constexpr uint32_t MERGE_GROWTH = 270;       /* growth between two merges */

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
extern Path intersectPath;

/* Appends one device-space point; only curPath gets the subpath bookkeeping
** and the static chunk. 0 (with memFailed and pageMemFailed) when the pool
** refuses; the path keeps every point it had. Every append clears
** PF_RECTANGLE: the callers that build a rectangle set it afterwards. */
int vec_AppendPoint(Path *path, float x, float y, int32_t type);
/* Moves the last point of a private path (the range clip folds runs of
** points along one border of its square). */
void vec_ReplaceLastPoint(Path *path, float x, float y);
int vec_FlushStaticChunk(void);
int vec_MergeChunks(Path *path);
void vec_FreeChunks(PathChunk *chunk);
int vec_UnsharePath(Path *path);
/* A shared chain loses one holder, a private one is freed; the header is
** left for the caller to empty. */
void vec_ReleasePath(Path *path);
/* Releases the path and zeroes its header. */
void vec_EmptyPath(Path *path);
/* PushGS saves the path and clip state into a level (adding the holders the
** store counts); PopGS restores it from there. */
void vec_SavePathState(PathSaveArea *area);
void vec_RestorePathState(const PathSaveArea *area);
/* The point of a path's last entry (the path must not be empty). */
const PathPoint *vec_LastPoint(const Path *path);
/* The start of curPath's current subpath: the point at subpathChunk and
** subpathIndex, or, when those do not name a point of curPath, its last
** move. 0 when curPath is empty. */
int vec_SubpathStart(float *x, float *y);

/* Walks a path's points in order. */
struct PathCursor {
    const PathChunk *chunk;
    uint32_t index;
    uint32_t remaining;
};
void vec_StartCursor(PathCursor *cursor, const Path *path);
const PathPoint *vec_NextPoint(PathCursor *cursor);

/* ========================================================================
** Transforms and coordinate conversion
*/
struct FPoint {
    float x, y;
};
/* User space to device pixels through graphicsState.ctm, with the pull-back
** of coordinates that single precision rounded up to a whole pixel. */
FPoint vec_TransformPoint(float x, float y);
/* A user-space offset, each component clamped to -30000..30000. */
FPoint vec_TransformVector(float dx, float dy);
/* 1 when the CTM keeps rectangles axis-aligned. */
int vec_CtmKeepsAxes(void);
int vec_MarkRectanglePath(Path *path);

/* The one conversion from float device pixels to 16.16: truncates toward
** zero and saturates; NaN gives 0. */
Fixed vec_ToFixed(double pixels);
/* A float to a whole number, truncated and saturated to int32 (NaN 0). */
int32_t vec_ToInt(double value);
/* 1 when a coordinate lies within 32767 pixels (16.16 can hold it). */
inline int vec_InFixedRange(float v) { return v >= -32767.0f && v <= 32767.0f; }

/* ========================================================================
** Range clip of the current path
*/
constexpr float PATH_RANGE_LIMIT = 13170.0f;       /* 600 dots per inch and below */
constexpr float PATH_RANGE_LIMIT_HIGH = 18170.0f;  /* resolution code 2 */
float vec_RangeLimit(void);
/* 1 when the path's box leaves the guard square on any side. */
int vec_BoxLeavesRange(const Path *path);
int vec_ClipPathToRange(void);
/* Rebuilds src into the empty path dst with every coordinate inside the
** guard square; src is left as it is. 0 after a refused append. */
int vec_RangeClipInto(const Path *src, Path *dst);
/* Cuts the segment p0-p1 to the guard square; 0 when nothing is inside. */
int vec_ClipSegmentToRange(double p0[2], double p1[2]);

/* ========================================================================
** Curve flattening
*/
struct CurveRegisters {
    Fixed x0, y0, x1, y1, x2, y2, x3, y3;
};
struct WalkPoints {
    Fixed prevX, prevY;  /* the walk's previous point */
    Fixed curX, curY;    /* its current point: a segment's end */
};
extern CurveRegisters curveRegs;
extern WalkPoints walkPoints;
extern float flattenTolerance;   /* pixels */

typedef void (*SegmentFn)(void);
/* Flattens the curve in curveRegs, calling back once per straight piece with
** the piece's end in walkPoints.cur. */
void vec_FlattenBezier(SegmentFn callback);

/* ========================================================================
** Trapezoids, the clip kinds and the sinks
*/
/* Trapezoid, the clip kinds, clipBox and clipRects are the display list's
** (displaylist.h): the clip preparation fills them, the emitters read them. */

/* A one-pixel-wide line piece. */
struct RectRecord {
    Fixed x0, y0, x1, y1;
    Fixed slope;
};

typedef int (*TrapezoidSinkFn)(int32_t yTop, int32_t yBottom, Trapezoid *t);
typedef int (*RectRecordSinkFn)(const RectRecord *piece);
typedef int (*BoxSinkFn)(Fixed x0, Fixed y0, Fixed x1, Fixed y1);

extern TrapezoidSinkFn trapezoidSink;
extern RectRecordSinkFn rectRecordSink;
extern BoxSinkFn boxSink;

enum : int32_t { PM_STROKE_ONLY = 0, PM_FILL_AND_STROKE = 1, PM_FILL_ONLY = 2 };
extern int32_t paintMode;
extern ClipRegion *curClipRegion;
/* Set while an image or a scan line is drawn: thin slabs are kept. */
extern int32_t imageActive, scanActive;
/* Set while the deferred stroke list takes the pieces. */
extern int32_t strokeRecording;

/* Whole pixel (floor) and the event step of a 16.16 value: two y values are
** one event row when their event steps agree (1/256 pixel). */
inline Fixed fill_WholePixel(Fixed v) { return static_cast<Fixed>(static_cast<uint32_t>(v) & 0xFFFF0000u); }
inline int32_t fill_EventStep(Fixed v) {
    const int64_t r = v < 0 ? static_cast<int64_t>(v) - 0x8000 : static_cast<int64_t>(v) + 0x8000;
    return static_cast<int32_t>(r >> 8);
}
inline int fill_SameEvent(Fixed a, Fixed b) { return fill_EventStep(a) == fill_EventStep(b); }

int fill_ClipTrapezoid(const Trapezoid *t, int32_t yTop, int32_t yBottom, Fixed boxLeft, Fixed boxRight,
                       Fixed boxTop, Fixed boxBottom);
int fill_ClipToRects(int32_t yTop, int32_t yBottom, Trapezoid *t);
int fill_ClipToRegion(int32_t yTop, int32_t yBottom, Trapezoid *t);
int fill_ClipRectToBox(const RectRecord *piece, Fixed left, Fixed right, Fixed top, Fixed bottom);

int fill_EmitTrapezoid(int32_t yTop, int32_t yBottom, Trapezoid *t);
int fill_EmitRectRecord(const RectRecord *piece);
int fill_EmitBox(Fixed x0, Fixed y0, Fixed x1, Fixed y1);
int fill_RecordBox(Fixed x0, Fixed y0, Fixed x1, Fixed y1);
int clip_TrapezoidToPath(int32_t yTop, int32_t yBottom, Trapezoid *t);

/* ========================================================================
** Scan-conversion fill
*/
enum : int32_t { FILL_RULE_NONZERO = -1, FILL_RULE_EVEN_ODD = 1 };
extern int32_t exteriorFill;
/* The exterior form's first edge y and stop y, for the region builder. */
extern int32_t fillExteriorTopY, fillExteriorStopY;

/* Fills a path (its header) under a rule into a trapezoid sink. 1 also when
** the path yields no edge; 0 when the edge store was refused or a sink call
** failed. */
int fill_FillPath(const Path *path, int32_t rule, TrapezoidSinkFn sink);
void fill_AddEdge(void);

/* ========================================================================
** The stroker
*/
/* PaintPath's stroke set-up (paintMode becomes PM_FILL_AND_STROKE). */
void vec_SetupStroke(void);
/* Walks a path through the stroke callbacks (in the combined walk also
** adding the fill's edges). 0 when a piece was refused a display-list
** block outside the deferred list. */
int vec_WalkPath(const Path *path);
/* The fast stroke of curPath as a one-subpath axis-aligned rectangle with
** a solid line. */
int vec_StrokeRectangle(void);
/* The set-up's pen width in user units; 0 while no stroke is set up. */
float vec_StrokeSetupWidth(void);
/* 1 when the set-up's line has no dashes. */
int vec_StrokeSolid(void);
/* How far a stroke reaches beyond its path in device pixels: the line
** width, or with miter joins on a general path (miter limit + 1) times it. */
float vec_StrokeMargin(int generalPath);

/* The deferred stroke list. */
int vec_NewStrokeChunk(void);
void vec_ReplayStrokeList(void);
void vec_FreeStrokeList(void);

/* ========================================================================
** The clip region
**
** A clip path that is no rectangle, scan-converted into trapezoids and filed
** by 256-line band. Bands form a circular list through the sentinel inside
** the record (next goes downward: the sentinel's next is the top band); a
** band's trapezoids are sorted by left bound. Every walk ends when it comes
** back to the sentinel, in either direction.
*/
struct RegionTrapezoid {
    Trapezoid t;
    int32_t yTop, yBottom;
    RegionTrapezoid *next;
};

struct ClipBand {
    int32_t yEnd, yStart;        /* 16.16 */
    RegionTrapezoid *first;
    ClipBand *next, *prev;
};

struct ClipRegion {
    int32_t holders;             /* 1: one holder; each saved level adds 1 */
    void *blocks;                /* newest memory block first */
    uint8_t *bump;               /* next free byte in the newest block */
    int32_t freeBytes;           /* -1: no block yet */
    uint32_t handedOut;          /* bytes handed out */
    void *mark;                  /* the block chain when the build began */
    uint8_t *savedBump;
    int32_t savedFree;
    uint32_t savedHandedOut;
    ClipBand sentinel;
    ClipBand *cursor;            /* where the next walk starts; null: not built */
};

/* Builds curClipRegion from clipPath unless it is built (perBand 1: one band
** node per 256 lines; 0: one node over the whole range). 0 when the pool
** refuses; the partial build is undone. */
int clip_BuildRegion(int perBand);
void clip_ReleaseRegion(void);
void clip_RestoreRegion(ClipRegion *leaving, int clipShared);
/* One more holder of a region, for a saved level. */
void clip_HoldRegion(ClipRegion *region);
/* Job end: the current region's record goes back with its blocks. */
void clip_FreeRegion(void);
/* The building steps, open for the tests. */
int clip_AddRegionBands(Fixed yTop, Fixed yBottom, int perBand);
int clip_AddRegionTrapezoid(int32_t yTop, int32_t yBottom, Trapezoid *t);
int clip_AddBoundedTrapezoid(int32_t yTop, int32_t yBottom, Trapezoid *t);
void clip_InsertRegionTrapezoid(ClipBand *band, RegionTrapezoid *r);
void *clip_AllocRegionBytes(uint32_t n);
/* The first band of the current region whose end is not above y (whole
** pixels), moving the cursor there; null when the region is not built or no
** band reaches y. */
ClipBand *clip_BandAt(Fixed y);
/* The region's trapezoids that meet the box, each clipped to it by
** fill_ClipTrapezoid into trapezoidSink: the rectangle fill under a region,
** and the region walk of bitmaps, image strips and scan lines. */
int clip_PaintBoxInRegion(Fixed minX, Fixed minY, Fixed maxX, Fixed maxY);
/* Thin-line pieces against the region, one region trapezoid and a box. */
int fill_ClipRectRecordToRegion(const RectRecord *piece);
int fill_ClipRectToTrapezoid(const RectRecord *piece, const RegionTrapezoid *r, int32_t yTop, int32_t yBottom);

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
/* Makes curPath the page rectangle when it lies wholly far off the page and
** surrounds it. 0 after a refused append. */
int clip_LimitClipPath(void);
/* SetClipIntersect's path members: each piece becomes a closed subpath of
** four corners in intersectPath. */
int clip_RectRecordToPath(const RectRecord *piece);
int clip_BoxToPath(Fixed x0, Fixed y0, Fixed x1, Fixed y1);

/* 1 nothing can be visible, 2 the path box lies in the clip box, 3 partly. */
int vec_ClassifyPathBox(const Path *path, const Path *clip);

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
