/*
** band_trapezoid.cpp: the DL_TRAPEZOID executor: a parallelogram given by
** its top corner P0 and two edge vectors U and V (0 <= uy <= vy), painted
** line by line into the band.
**
** Wide rule (U at least 1.5 lines high, and every clipped shape): the two
** chains of edges from P0 to the bottom corner P3 are followed by a 16.16
** value per line, the left chain giving the leftmost point of its edge
** within the line and the right chain the rightmost, so each line spans all
** of the shape that passes through it. A chain restarts at the end of its
** first edge with the other edge's slope.
**
** Thin rule (flatter U, one band): the shape is a strip along V at most a
** line or two high; it is painted between two lines parallel to V, each
** line's span cut to the shape's columns and joined to the spans around it
** so that the strip stays connected however steep or flat it is.
**
** A shape that crosses a band seam is painted in each band on that band's
** lines only, its edges taken at the band's first line from their vertices
** (xl_FixMul of the distance), not from values stepped in the band above.
*/
#include <utility>

#include "bandint.h"

namespace {

struct Shape {
    int64_t px, py, ux, uy, vx, vy;
    int64_t su, sv;       /* x change per line of U and V */
    int64_t T, Y1, Y2, B; /* lines of P0, P1, P2, P3 */
    bool uLeft;           /* the chain that begins with U is the left one */
};

/* One edge of a chain: from vertex (x, y), slope k. */
struct Edge {
    int64_t x, y, k;
};

/* The value of a chain's edge on line `line`: the leftmost (left chain) or
** rightmost (right chain) point of the edge within the line. An edge that
** starts above the first line walked (`from`) is taken there from its vertex. */
int64_t EdgeValue(const Edge &e, bool left, int64_t line, int64_t from) {
    const int64_t start = e.y >> 16;
    const bool outward = left ? e.k < 0 : e.k > 0;
    if (start >= from) {
        const int64_t n = line - start;
        const int64_t x0 = e.x - xl_FixMulWide(e.y & 0xFFFF, e.k); /* the edge at the top of its first line */
        if (outward) return x0 + (n + 1) * e.k;
        return n == 0 ? e.x : x0 + n * e.k;
    }
    const int64_t top = e.x + xl_FixMulWide((from << 16) - e.y, e.k) + (line - from) * e.k;
    return outward ? top + e.k : top;
}

Edge UChain(const Shape &s, int64_t line) {
    return line < s.Y1 ? Edge{s.px, s.py, s.su} : Edge{s.px + s.ux, s.py + s.uy, s.sv};
}
Edge VChain(const Shape &s, int64_t line) {
    return line < s.Y2 ? Edge{s.px, s.py, s.sv} : Edge{s.px + s.vx, s.py + s.vy, s.su};
}

/* The wide rule on lines from..to. */
void WalkWide(const Shape &s, int64_t from, int64_t to, int clipped) {
    from = band_Max(from, s.T);
    to = band_Min(to, s.B);
    const int64_t p3 = (s.px + s.ux + s.vx) >> 16;
    for (int64_t line = from; line <= to; line++) {
        const Edge u = UChain(s, line), v = VChain(s, line);
        const Edge &leftEdge = s.uLeft ? u : v;
        const Edge &rightEdge = s.uLeft ? v : u;
        int64_t l, r;
        if (line == s.B) {
            l = s.uLeft ? p3 : EdgeValue(leftEdge, true, line, from) >> 16;
            r = s.uLeft ? EdgeValue(rightEdge, false, line, from) >> 16 : p3;
        } else {
            l = EdgeValue(leftEdge, true, line, from) >> 16;
            r = EdgeValue(rightEdge, false, line, from) >> 16;
        }
        band_PaintPixels(line, l, r, clipped);
    }
}

/* The columns of the thin rule: one pixel beyond the corners on each side,
** not left of the page. */
void ThinColumns(const Shape &s, int64_t *xl, int64_t *xr) {
    const int64_t c[4] = {s.px, s.px + s.ux, s.px + s.vx, s.px + s.ux + s.vx};
    int64_t lo = c[0] >> 16, hi = c[0] >> 16;
    for (int64_t v : c) {
        lo = band_Min(lo, v >> 16);
        hi = band_Max(hi, v >> 16);
    }
    *xl = band_Max(lo - 1, 0);
    *xr = hi + 1;
}

/* The two lines parallel to V through P0 and through P1 moved back along V
** to P0's height, at the top of line T. */
void ThinLines(const Shape &s, int64_t *lo, int64_t *hi, bool *uRight) {
    const int64_t a0 = s.px, a1 = s.px + s.ux - xl_FixMulWide(s.uy, s.sv);
    const int64_t up = xl_FixMulWide(s.py & 0xFFFF, s.sv);
    *lo = band_Min(a0, a1) - up;
    *hi = band_Max(a0, a1) - up;
    *uRight = a1 > a0;
}

/* The ends painted one and two lines up, for the joins. */
struct Joins {
    int64_t left1, right1, left2, right2;
    void start() {
        left1 = left2 = 0;           /* no raise of a right end */
        right1 = right2 = 0x8000;    /* no lowering of a left end */
    }
    void push(int64_t l, int64_t r) {
        left2 = left1;
        right2 = right1;
        left1 = l;
        right1 = r;
    }
};

/* Cuts a span to the columns and joins it to the span two lines up. */
void ThinJoin(int64_t *left, int64_t *right, int64_t xl, int64_t xr, int64_t sv, const Joins &j) {
    *left = band_Max(*left, xl);
    *right = band_Min(*right, xr);
    if (*left > *right) {
        if (*right < xl) *right = *left;
        else *left = *right;
    }
    if (sv > 0) *left = band_Min(*left, j.right2);
    else *right = band_Max(*right, j.left2);
}

int64_t MeanDown(int64_t a, int64_t b) { return xl_FloorDiv(a + b, 2); }

/* The thin rule of a shape inside one band. */
void WalkThinOneBand(const Shape &s) {
    int64_t xl, xr;
    ThinColumns(s, &xl, &xr);
    const int64_t h = s.B - s.T;
    if (h < 3) {
        const int64_t mid = MeanDown(xl, xr);
        band_PaintPixels(s.T, xl, mid, 0);
        if (h == 0) return;
        for (int64_t line = s.T + 1; line < s.B; line++) band_PaintPixels(line, xl, xr, 0);
        band_PaintPixels(s.B, mid, xr, 0);
        return;
    }
    int64_t lo, hi;
    bool uRight;
    ThinLines(s, &lo, &hi, &uRight);
    const int64_t p1x = s.px + s.ux;
    const int64_t p3 = (s.px + s.ux + s.vx) >> 16;
    Joins joins;
    joins.start();
    int64_t above_l = 0, above_r = 0;
    for (int64_t line = s.T; line <= s.B; line++) {
        int64_t left, right;
        if (line == s.T) {
            if (uRight) {
                left = lo >> 16;
                right = band_Max(left, xl_FloorDiv(lo + p1x, 2) >> 16);
            } else {
                right = hi >> 16;
                left = band_Min(xl_FloorDiv(hi + p1x, 2) >> 16, right);
            }
        } else if (line == s.B) {
            if (uRight) {
                left = p3;
                if (s.sv < 0 && p3 > above_l) left = MeanDown(p3, above_l);
                right = band_Max(left, MeanDown(above_r, p3));
            } else {
                right = p3;
                left = band_Min(right, MeanDown(p3, above_l));
            }
        } else {
            left = band_Min(lo >> 16, above_r);
            right = hi >> 16;
        }
        if (line == s.B - 1) {
            if (s.sv > 0 && xr - right > 5) right = xr;
            if (s.sv <= 0 && left - xl > 5) left = xl;
            if (h == 3) {
                if (s.sv > 0 && left - xl > 5) left = xl;
                if (s.sv <= 0 && xr - right > 5) right = xr;
            }
        }
        ThinJoin(&left, &right, xl, xr, s.sv, joins);
        band_PaintPixels(line, left, right, 0);
        joins.push(left, right);
        above_l = left;
        above_r = right;
        lo += s.sv;
        hi += s.sv;
    }
}

/* The thin rule of a shape that crosses band seams, on this band's lines. */
void WalkThinBands(const Shape &s) {
    const BandPlayer &pl = bandPlayer;
    int64_t xl, xr;
    ThinColumns(s, &xl, &xr);
    int64_t lo, hi;
    bool uRight;
    ThinLines(s, &lo, &hi, &uRight);
    const int64_t from = band_Max(s.T, pl.firstRow), to = band_Min(s.B, pl.lastRow);
    lo += (from - s.T) * s.sv;
    hi += (from - s.T) * s.sv;
    Joins joins;
    joins.start();
    for (int64_t line = from; line <= to; line++) {
        int64_t left = lo >> 16, right = hi >> 16;
        ThinJoin(&left, &right, xl, xr, s.sv, joins);
        band_PaintPixels(line, left, right, 0);
        joins.push(left, right);
        lo += s.sv;
        hi += s.sv;
    }
}

/* A flat U (uy 0) in one band inside a pattern group: the strip between the
** lines along V through P0 and P1, taken at the top of line T (at its bottom
** when V leans right), lines T to B - 1. */
void WalkFlatU(const Shape &s) {
    int64_t a = s.px - xl_FixMulWide(s.py & 0xFFFF, s.sv), b = a + s.ux;
    if (s.sv > 0) {
        a += s.sv;
        b += s.sv;
    }
    int64_t left = s.ux < 0 ? b : a, right = s.ux < 0 ? a : b;
    for (int64_t line = s.T; line < s.B; line++) {
        band_PaintPixels(line, left >> 16, right >> 16, 0);
        left += s.sv;
        right += s.sv;
    }
}

void PlayTrapezoid(uint32_t word, bool group) {
    BandPlayer &pl = bandPlayer;
    int32_t w[6];
    for (int32_t &v : w) v = static_cast<int32_t>(dl_ReadWord(&pl.reader));
    if (pl.reader.ended) return;
    Shape s{};
    s.px = w[0];
    s.py = w[1];
    s.ux = w[2];
    s.uy = w[3];
    s.vx = w[4];
    s.vy = w[5];
    /* the recording side gives 0 <= uy <= vy; the parallelogram is the same
    ** with its vectors exchanged, and other shapes are not painted */
    if (s.uy > s.vy) {
        std::swap(s.ux, s.vx);
        std::swap(s.uy, s.vy);
    }
    if (s.uy < 0 || s.vy <= 0) return;
    s.su = s.uy == 0 ? 0 : xl_FixDivWide(s.ux, s.uy);
    s.sv = xl_FixDivWide(s.vx, s.vy);
    s.T = s.py >> 16;
    s.Y1 = (s.py + s.uy) >> 16;
    s.Y2 = (s.py + s.vy) >> 16;
    s.B = (s.py + s.uy + s.vy) >> 16;
    /* a flat U lies on the side it points to */
    s.uLeft = s.uy == 0 ? s.ux < 0 : s.su <= s.sv;
    const bool wide = s.uy >= 0x18000;

    if (dl_LowField(word) != DL_CLIP_NONE) {
        WalkWide(s, band_Max(pl.clipTop, pl.firstRow), band_Min(pl.clipBottom, pl.lastRow), 1);
    } else if (group) {
        /* the wide rule for every height, a flat U of one band along V */
        if (s.uy == 0 && s.T / DL_BAND_LINES == s.B / DL_BAND_LINES) WalkFlatU(s);
        else WalkWide(s, band_Max(s.T, pl.firstRow), band_Min(s.B, pl.lastRow), 0);
    } else if (s.T / DL_BAND_LINES == s.B / DL_BAND_LINES) {
        if (wide) WalkWide(s, s.T, s.B, 0);
        else WalkThinOneBand(s);
    } else if (wide) {
        WalkWide(s, band_Max(s.T, pl.firstRow), band_Min(s.B, pl.lastRow), 0);
    } else {
        WalkThinBands(s);
    }
}

}  // namespace

void band_PlayTrapezoid(uint32_t word) { PlayTrapezoid(word, false); }

void band_PaintGroupTrapezoid(uint32_t word) { PlayTrapezoid(word, true); }
