/*
** strokeint.h: what the stroker's files share: the one stroke state record,
** the dash run state, the area primitives, the pen-dot stamp and the
** deferred stroke list's recording members.
**
** Geometry is 16.16 device pixels. Sums of a point and an offset are formed
** in 64 bits and saturated back, so corners near the 16.16 limits stay put
** instead of wrapping.
*/
#ifndef XL_VECTOR_STROKEINT_H
#define XL_VECTOR_STROKEINT_H

#include <cstdint>

#include "path.h"
#include "vecint.h"

struct FixedVec {
    Fixed x, y;
};

inline FixedVec vec_Add(FixedVec a, FixedVec b) {
    return {xl_Saturate32(static_cast<int64_t>(a.x) + b.x), xl_Saturate32(static_cast<int64_t>(a.y) + b.y)};
}
inline FixedVec vec_Sub(FixedVec a, FixedVec b) {
    return {xl_Saturate32(static_cast<int64_t>(a.x) - b.x), xl_Saturate32(static_cast<int64_t>(a.y) - b.y)};
}
inline FixedVec vec_Neg(FixedVec a) { return vec_Sub(FixedVec{0, 0}, a); }
inline FixedVec vec_Twice(FixedVec a) { return vec_Add(a, a); }
/* a / b in 16.16 from 64-bit operands, saturated; 0 over 0 is 0. */
Fixed vec_DivSat(int64_t a, int64_t b);

enum : int32_t { CAP_BUTT = 0, CAP_ROUND = 1, CAP_SQUARE = 2, CAP_TRIANGLE = 3 };
enum : int32_t { JOIN_MITER = 0, JOIN_ROUND = 1, JOIN_BEVEL = 2, JOIN_NONE = 3 };
enum : uint32_t { CAP_AT_START = 1, CAP_AT_END = 2 };

constexpr Fixed FIXED_PI = 205887;
constexpr Fixed FIXED_HALF_PI = 102943;
constexpr Fixed DIRECTION_LENGTH = 136533;  /* 2.0833 pixels */
constexpr int DIRECTION_ENTRIES = 129;

struct StrokeState {
    /* The set-up's caches. */
    float ctmTerms[4];            /* m11, m12, m21, m22 as last seen */
    int32_t ctmValid;
    int32_t penMatrix[4];         /* the same x 65536 */
    double inverse[4];            /* the inverse pen matrix (non-conformal) */
    int32_t singular;             /* non-conformal with determinant 0 */
    int32_t conformal;
    float scale;
    float width;                  /* user units, after the widening */
    Fixed ratio;                  /* the half width the direction cache is scaled to */
    int32_t exactWidth;
    FixedVec directions[DIRECTION_ENTRIES];
    uint8_t directionValid[DIRECTION_ENTRIES];
    int32_t thin, solid, joinsOn, capsAtVertices, roundPen;
    Fixed miterThreshold;
    int32_t miterLimitUsed;
    int32_t cap, join;            /* the line's; join may be overridden on curves */
    int32_t setUp;                /* a stroke is set up for the paint */

    /* The current segment and the one before it. */
    FixedVec v;                   /* device vector P -> Q */
    double penX, penY;            /* the vector in pen space (non-conformal) */
    FixedVec n, e;
    Fixed angle;
    FixedVec prevE;
    Fixed prevAngle;
    FixedVec S1, S2, E1, E2;
    int32_t fromFineCurve;        /* the segment is a piece of a curve flattened at 0.2 */

    /* The subpath. */
    FixedVec start, firstEnd, firstN, firstE;
    int32_t noSegment;
    int32_t dashAtVertex;         /* the last dash boundary fell on the segment's end */

    SegmentFn lineTo, closePath;
    int32_t failed;               /* a piece was refused a display-list block */
};
extern StrokeState strokeState;

/* Dash run state: lengths in 16.16 of pixels (conformal CTM) or of user
** units in pen space, 64 bits wide so no pattern or segment overflows. */
struct DashRun {
    int64_t lengths[256];
    int32_t count;
    int64_t total;
    int32_t startIndex, startOn;
    int64_t startRemaining;
    int32_t index, on;
    int64_t remaining;
    int32_t onAtSubpathStart;
};
extern DashRun dashRun;

/* Stroker internals. */
void vec_SetHalfWidth(void);
void vec_SegmentAngle(FixedVec v);
void vec_DrawSegmentBody(FixedVec p, FixedVec q, uint32_t flags);
void vec_DrawJoin(FixedVec vertex);
void vec_VertexCaps(FixedVec vertex);
void vec_DrawThinPiece(FixedVec p, FixedVec q);
void vec_StartDash(void);
void vec_RestartDash(void);
void vec_DrawDashedSegment(uint32_t flags);
/* Length of the current segment in the dash units (16.16). */
int64_t vec_DashSegmentLength(void);

/* Area primitives: 1, or 0 when a sink or an emitter failed. */
int vec_FillRectClipped(FixedVec a, FixedVec b);
int vec_EmitParallelogram(FixedVec w, FixedVec v, FixedVec base);
int vec_FillQuad(FixedVec p0, FixedVec p1, FixedVec p2, FixedVec p3);
int vec_FillQuadPoints(FixedVec p0, FixedVec p1, FixedVec p2, FixedVec p3);
int vec_EmitTriangle(FixedVec p0, FixedVec p1, FixedVec p2);
int vec_FillTriangle(FixedVec p0, FixedVec p1, FixedVec p2);

/* Pen dots. */
void vec_StampPenDot(Fixed x, Fixed y);
void vec_GetPenDot(void);
void vec_MarkPenChanged(void);
void vec_ForgetPenDots(void);
/* Test seams: the current pen dot (null when none is ready), the cached
** dots, the entries of the deferred list. */
const PenDot *vec_CurrentPenDot(void);
int vec_PenDotCount(void);
uint32_t vec_StrokePieceCount(void);
/* Set while a pen dot's circle is flattened: curves then keep 1 pixel. */
extern int32_t penDotFlattening;

/* The deferred stroke list's entries. */
int vec_RecordStroke(const uint32_t *words, uint32_t n);
int vec_RecordStrokeTrapezoid(int32_t yTop, int32_t yBottom, const Trapezoid *t);
int vec_RecordStrokeRect(const RectRecord *piece);

#endif
