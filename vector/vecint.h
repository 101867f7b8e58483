/*
** vecint.h: what the path, clip and painting modules share among themselves:
** attribute type tests, the common steps before an append and the reading of
** embedded point data; the path store's chunks, the transforms, the range
** clip, curve flattening, the trapezoid clippers and sinks, the fill, the
** stroker, the clip region and the clip preparation. No other folder
** includes it.
*/
#ifndef XL_VECTOR_VECINT_H
#define XL_VECTOR_VECINT_H

#include <cstdint>

#include "displaylist.h"
#include "kernel.h"
#include "path.h"

/* The bands of the rows from y0's to y1's (16.16), within the band table. */
void vec_CloseRunsOfRows(Fixed y0, Fixed y1);

/* ========================================================================
** The path store
*/
inline PathPoint *vec_ChunkPoints(PathChunk *chunk) { return reinterpret_cast<PathPoint *>(chunk + 1); }
inline const PathPoint *vec_ChunkPoints(const PathChunk *chunk) {
    return reinterpret_cast<const PathPoint *>(chunk + 1);
}

constexpr int32_t STATIC_CHUNK_POINTS = 339; /* the current path's own block */
constexpr int32_t PATH_CHUNK_POINTS = 30;    /* every new block of another path */
constexpr uint32_t MERGE_GROWTH = 270;       /* growth between two merges */
extern Path intersectPath;
/* Moves the last point of a private path (the range clip folds runs of
** points along one border of its square). */
void vec_ReplaceLastPoint(Path *path, float x, float y);
int vec_FlushStaticChunk(void);
int vec_MergeChunks(Path *path);
void vec_FreeChunks(PathChunk *chunk);
/* A shared chain loses one holder, a private one is freed; the header is
** left for the caller to empty. */
void vec_ReleasePath(Path *path);
/* Releases the path and zeroes its header. */
void vec_EmptyPath(Path *path);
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
typedef int (*RectRecordSinkFn)(const RectRecord *piece);
typedef int (*BoxSinkFn)(Fixed x0, Fixed y0, Fixed x1, Fixed y1);
extern RectRecordSinkFn rectRecordSink;
extern BoxSinkFn boxSink;

enum : int32_t { PM_STROKE_ONLY = 0, PM_FILL_AND_STROKE = 1, PM_FILL_ONLY = 2 };
extern int32_t paintMode;
extern ClipRegion *curClipRegion;
/* Set while the deferred stroke list takes the pieces. */
extern int32_t strokeRecording;
/* The event step of a 16.16 value: two y values are one event row when
** their event steps agree (1/256 pixel). */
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
/* The building steps, open for the tests. */
int clip_AddRegionBands(Fixed yTop, Fixed yBottom, int perBand);
int clip_AddRegionTrapezoid(int32_t yTop, int32_t yBottom, Trapezoid *t);
int clip_AddBoundedTrapezoid(int32_t yTop, int32_t yBottom, Trapezoid *t);
/* Files r in a band while a build runs; the build sorts each band's list by
** left bound when it ends (equal bounds in their order of arrival). */
void clip_InsertRegionTrapezoid(ClipBand *band, RegionTrapezoid *r);
void *clip_AllocRegionBytes(uint32_t n);
/* The first band of the current region whose end is not above y (whole
** pixels), moving the cursor there; null when the region is not built or no
** band reaches y. */
ClipBand *clip_BandAt(Fixed y);
/* Thin-line pieces against the region, one region trapezoid and a box. */
int fill_ClipRectRecordToRegion(const RectRecord *piece);
int fill_ClipRectToTrapezoid(const RectRecord *piece, const RegionTrapezoid *r, int32_t yTop, int32_t yBottom);

/* ========================================================================
** Clip preparation, the clip operators and painting
*/
/* Makes curPath the page rectangle when it lies wholly far off the page and
** surrounds it. 0 after a refused append. */
int clip_LimitClipPath(void);
/* SetClipIntersect's path members: each piece becomes a closed subpath of
** four corners in intersectPath. */
int clip_RectRecordToPath(const RectRecord *piece);
int clip_BoxToPath(Fixed x0, Fixed y0, Fixed x1, Fixed y1);

/* 1 nothing can be visible, 2 the path box lies in the clip box, 3 partly. */
int vec_ClassifyPathBox(const Path *path, const Path *clip);

/* Attribute data types the path operators take. */
inline int vec_IsPointTag(uint8_t tag) { return tag == DT_UBYTE_XY || tag == DT_UINT16_XY || tag == DT_SINT16_XY; }
inline int vec_IsBoxTag(uint8_t tag) { return tag == DT_UBYTE_BOX || tag == DT_UINT16_BOX || tag == DT_SINT16_BOX; }

int vec_NoMemory(void);            /* InsufficientMemory under SUBSYS_KERNEL; 0 */
/* At 1200 dots per inch a user coordinate of -32767 stands for -16383.5. */
float vec_HalveAtHighResolution(float v);

/* Before an append to curPath: copy a shared chain; and, with reopen, start
** a new subpath with a move at the point of a closing entry. 0 after
** recording InsufficientMemory. */
int vec_PrepareAppend(int reopen);
/* Appends to curPath; a refusal records InsufficientMemory. */
int vec_AppendCurrent(float x, float y, int32_t type);

/* Embedded point data after an operator: NumberOfPoints points of a
** PointType (0 ubyte, 1 sbyte, 2 uint16, 3 sint16 for each of x and y). */
struct PointBlock {
    uint32_t count;
    uint32_t pointType;
    uint32_t pointBytes;  /* 2 or 4 */
    uint32_t length;      /* the block's bytes, equal to count x pointBytes */
};
/* When the data source must be open: never, after the tag (BezierPath), or
** after the length is checked (LinePath, LineRelPath). */
enum : int { POINT_SOURCE_ANY = 0, POINT_SOURCE_BEFORE_LENGTH = 1, POINT_SOURCE_AFTER_LENGTH = 2 };
/* Reads the block's tag and length and checks them; missingTagKind is the
** subsystem kind of MissingData for a wrong tag. 0 after recording the error
** (or after a reader failure). */
int vec_OpenPointBlock(PointBlock *block, uint32_t count, uint32_t pointType, uint8_t missingTagKind,
                       int sourceCheck);
/* Reads n bytes of the block; 0 on a reader failure. */
int vec_ReadBlockBytes(uint8_t *dest, uint32_t n);
/* Point i of raw block data as floats, in the data source's byte order. */
void vec_DecodePoint(const uint8_t *data, uint32_t i, uint32_t pointType, float *x, float *y);

/* Runs an emitter with the page's shortage flag cleared and reports whether
** this call was refused (InsufficientMemory recorded); the flag is then set
** again as before. */
template <typename Emit>
int vec_Recorded(Emit emit) {
    const int32_t before = pageMemFailed;
    pageMemFailed = 0;
    emit();
    const int32_t failed = pageMemFailed;
    pageMemFailed = before | failed;
    return failed ? xl_SetError(ERR_INSUFFICIENT_MEMORY, SUBSYS_KERNEL) : 1;
}

#endif
