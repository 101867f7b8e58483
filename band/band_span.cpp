/*
** band_span.cpp: the span primitives: every bit the band renderer draws goes
** through one of them.
**
** A span is the bit positions a to b of one band row. The raster-operation
** members combine a source S, the band word D and a pattern P word by word
** through the current raster operation; the first and last word are merged
** through the edge masks. Sources are an ink area, a constant, a row, or a
** 1-bit row shifted into line; patterns the current brush word, a word-form
** tile row (rotated by the band's x phase), a bit-form tile row (repeating
** every `width` positions) or a pattern group's tile.
**
** Span walk: the edge words call bandRopFunction; the words between are
** worked in chunks by a kernel that evaluates the same ROP3 bit rule from
** bandRopCode as whole-word AND/OR/XOR, so long rows run at memory speed.
** Both give the same bits (the members obey the bit rule exactly).
*/
#include <array>
#include <cstring>
#include <new>
#include <numeric>

#include "bandint.h"
#include "displaylist.h"

/* ------------------------------------------------------------------------
** Tables
*/
static constexpr std::array<uint32_t, 32> MakeLeftMasks() {
    std::array<uint32_t, 32> t{};
    for (int i = 0; i < 32; i++) t[i] = 0xFFFFFFFFu >> i;
    return t;
}
static constexpr std::array<uint32_t, 32> MakeRightMasks() {
    std::array<uint32_t, 32> t{};
    for (int i = 0; i < 32; i++) t[i] = ~(0x7FFFFFFFu >> i);
    return t;
}
static constexpr std::array<uint16_t, 256> MakeDoubling() {
    std::array<uint16_t, 256> t{};
    for (int v = 0; v < 256; v++) {
        uint16_t d = 0;
        for (int k = 0; k < 8; k++)
            if (v & (1 << k)) d = static_cast<uint16_t>(d | (3u << (2 * k)));
        t[v] = d;
    }
    return t;
}
constexpr std::array<uint32_t, 32> bandLeftEdgeMask = MakeLeftMasks();
constexpr std::array<uint32_t, 32> bandRightEdgeMask = MakeRightMasks();
constexpr std::array<uint16_t, 256> bitDoublingTable = MakeDoubling();

XL_PLAYER_TLS uint32_t bandPhaseX = 0;
uint32_t spanPatternPhaseX = 0;
XL_PLAYER_TLS BandGroupTile bandGroupTile;

/* ------------------------------------------------------------------------
** Word sources and patterns
*/
enum SourceKind { SOURCE_INK, SOURCE_CONST, SOURCE_ROW, SOURCE_SHIFTED };
enum PatternKind { PATTERN_CURRENT, PATTERN_TILE, PATTERN_TILE_BITS, PATTERN_GROUP };

struct SpanSource {
    SourceKind kind;
    uint32_t constant;
    const uint32_t *src;
    uint32_t shift;
    int32_t noLast;
    int32_t withPrevious;
};

struct SpanPattern {
    PatternKind kind;
    const uint32_t *row;
    uint32_t n;     /* words of a word-form row */
    uint32_t width; /* positions of a bit-form row */
    uint32_t phase; /* rotation, reduced to the row's length */
};

/* Source word k of a span whose last word index is `last`. */
static inline uint32_t span_SourceWord(const SpanSource &s, uint32_t k, uint32_t last) {
    switch (s.kind) {
    case SOURCE_INK:
        return 0xFFFFFFFFu;
    case SOURCE_CONST:
        return s.constant;
    case SOURCE_ROW:
        return s.src[k];
    case SOURCE_SHIFTED:
    default: {
        uint32_t left = 0, right = 0;
        if (k == 0) {
            if (s.withPrevious && s.shift != 0) left = s.src[-1] << (32 - s.shift);
        } else if (s.shift != 0) {
            left = s.src[k - 1] << (32 - s.shift);
        }
        if (!(k == last && s.noLast)) right = s.src[k] >> s.shift;
        return left | right;
    }
    }
}

/* 32 positions of a bit-form row of `width` positions, from `start` on,
** taken cyclically. */
static uint32_t span_BitWindow(const uint32_t *row, uint32_t width, uint32_t start) {
    uint32_t out = 0;
    uint32_t got = 0;
    uint32_t pos = start;
    while (got < 32) {
        uint32_t take = width - pos;
        if (take > 32 - got) take = 32 - got;
        uint32_t word = pos >> 5, bit = pos & 31;
        uint64_t window = static_cast<uint64_t>(row[word]) << 32;
        if (bit + take > 32) window |= row[word + 1];
        uint32_t bits = static_cast<uint32_t>((window << bit) >> (64 - take));
        out |= take == 32 ? bits : bits << (32 - got - take);
        got += take;
        pos += take;
        if (pos >= width) pos = 0;
    }
    return out;
}

/* Pattern word of row word w. */
static inline uint32_t span_PatternWord(const SpanPattern &p, uint32_t w) {
    switch (p.kind) {
    case PATTERN_CURRENT:
        return ropPatternWord;
    case PATTERN_TILE: {
        uint32_t q = p.phase >> 5, r = p.phase & 31;
        uint32_t j = (w % p.n + p.n - q % p.n) % p.n;
        uint32_t word = p.row[j] >> r;
        if (r != 0) word |= p.row[(j + p.n - 1) % p.n] << (32 - r);
        return word;
    }
    case PATTERN_TILE_BITS: {
        uint64_t start = (static_cast<uint64_t>(w) * 32 % p.width + p.width - p.phase) % p.width;
        return span_BitWindow(p.row, p.width, static_cast<uint32_t>(start));
    }
    case PATTERN_GROUP:
    default: {
        if (bandGroupTile.repeats) return p.row[w % p.n];
        int64_t index = static_cast<int64_t>(w) - bandGroupTile.leftWord;
        return (index >= 0 && index < p.n) ? p.row[index] : 0;
    }
    }
}

/* ------------------------------------------------------------------------
** Kernels for the words between the edges
*/
struct RopMasks {
    uint32_t c[8]; /* bit i of the code as a whole word */
};
static inline RopMasks span_Masks(uint32_t code) {
    RopMasks m;
    for (int i = 0; i < 8; i++) m.c[i] = 0u - ((code >> i) & 1u);
    return m;
}
static inline uint32_t Mux(uint32_t x, uint32_t a, uint32_t b) { return b ^ (x & (a ^ b)); }

/* The ROP3 bit rule over whole words: index 4P + 2S + D. */
static inline uint32_t span_Rule(const RopMasks &m, uint32_t s, uint32_t d, uint32_t p) {
    uint32_t p1 = Mux(s, Mux(d, m.c[7], m.c[6]), Mux(d, m.c[5], m.c[4]));
    uint32_t p0 = Mux(s, Mux(d, m.c[3], m.c[2]), Mux(d, m.c[1], m.c[0]));
    return Mux(p, p1, p0);
}

/* The rule with one of S and P fixed: a function of the other input X and
** D, held as four masks (X, D) = 00, 01, 10, 11; bit by bit, so a fixed word
** need not be uniform. */
struct Rule2 {
    uint32_t t00, t01, t10, t11;
};
static inline Rule2 span_FixS(const RopMasks &m, uint32_t s) {
    return Rule2{span_Rule(m, s, 0, 0), span_Rule(m, s, ~0u, 0), span_Rule(m, s, 0, ~0u), span_Rule(m, s, ~0u, ~0u)};
}
static inline Rule2 span_FixP(const RopMasks &m, uint32_t p) {
    return Rule2{span_Rule(m, 0, 0, p), span_Rule(m, 0, ~0u, p), span_Rule(m, ~0u, 0, p), span_Rule(m, ~0u, ~0u, p)};
}

/* Blocks of 8 words are worked as two 4-word vectors (the compiler's generic
** vector type: the target's vector unit, or plain words without one). */
typedef uint32_t Words4 __attribute__((vector_size(16)));
struct Words8 {
    Words4 lo, hi;
};
static inline Words8 operator^(Words8 a, Words8 b) { return Words8{a.lo ^ b.lo, a.hi ^ b.hi}; }
static inline Words8 operator&(Words8 a, Words8 b) { return Words8{a.lo & b.lo, a.hi & b.hi}; }
static inline Words8 operator|(Words8 a, Words8 b) { return Words8{a.lo | b.lo, a.hi | b.hi}; }
static inline Words8 operator<<(Words8 a, uint32_t n) { return Words8{a.lo << n, a.hi << n}; }
static inline Words8 operator>>(Words8 a, uint32_t n) { return Words8{a.lo >> n, a.hi >> n}; }
static inline Words8 span_Load(const uint32_t *p) {
    Words8 v;
    std::memcpy(&v.lo, p, sizeof v.lo);
    std::memcpy(&v.hi, p + 4, sizeof v.hi);
    return v;
}
static inline void span_Store(uint32_t *p, Words8 v) {
    std::memcpy(p, &v.lo, sizeof v.lo);
    std::memcpy(p + 4, &v.hi, sizeof v.hi);
}
static inline Words8 span_Splat(uint32_t x) { return Words8{Words4{x, x, x, x}, Words4{x, x, x, x}}; }
template <typename T>
static inline T Muxv(T x, T a, T b) { return b ^ (x & (a ^ b)); }

static void span_Kernel2(Rule2 t, uint32_t *__restrict d, const uint32_t *__restrict x, uint32_t n) {
    if (t.t00 == 0 && t.t01 == 0 && t.t10 == 0xFFFFFFFFu && t.t11 == 0xFFFFFFFFu) {
        std::memcpy(d, x, n * sizeof(uint32_t)); /* X copied: a pattern or source copy */
        return;
    }
    const Words8 t00 = span_Splat(t.t00), t01 = span_Splat(t.t01), t10 = span_Splat(t.t10), t11 = span_Splat(t.t11);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        Words8 dv = span_Load(d + i), xv = span_Load(x + i);
        span_Store(d + i, Muxv(xv, Muxv(dv, t11, t10), Muxv(dv, t01, t00)));
    }
    for (; i < n; i++) d[i] = Mux(x[i], Mux(d[i], t.t11, t.t10), Mux(d[i], t.t01, t.t00));
}

static void span_Kernel3(RopMasks m, uint32_t *__restrict d, const uint32_t *__restrict s,
                         const uint32_t *__restrict p, uint32_t n) {
    Words8 c[8];
    for (int k = 0; k < 8; k++) c[k] = span_Splat(m.c[k]);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        Words8 sv = span_Load(s + i), dv = span_Load(d + i), pv = span_Load(p + i);
        Words8 p1 = Muxv(sv, Muxv(dv, c[7], c[6]), Muxv(dv, c[5], c[4]));
        Words8 p0 = Muxv(sv, Muxv(dv, c[3], c[2]), Muxv(dv, c[1], c[0]));
        span_Store(d + i, Muxv(pv, p1, p0));
    }
    for (; i < n; i++) d[i] = span_Rule(m, s[i], d[i], p[i]);
}

/* d := onPaper ^ (d & change): any bitwise function of the band word. */
static void span_KernelD(uint32_t *__restrict d, uint32_t onPaper, uint32_t change, uint32_t n) {
    const Words8 paper = span_Splat(onPaper), flip = span_Splat(change);
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) span_Store(d + i, paper ^ (span_Load(d + i) & flip));
    for (; i < n; i++) d[i] = onPaper ^ (d[i] & change);
}

/* S and P fixed: the result is a bitwise function of D alone. */
static void span_KernelFixed(const RopMasks &m, uint32_t *__restrict d, uint32_t s, uint32_t p, uint32_t n) {
    const uint32_t onPaper = span_Rule(m, s, 0, p);
    const uint32_t onInk = span_Rule(m, s, 0xFFFFFFFFu, p);
    if (onPaper == 0 && onInk == 0) {
        std::memset(d, 0, n * sizeof(uint32_t));
    } else if (onPaper == 0xFFFFFFFFu && onInk == 0xFFFFFFFFu) {
        std::memset(d, 0xFF, n * sizeof(uint32_t));
    } else if (onPaper == 0 && onInk == 0xFFFFFFFFu) {
        /* the band stays */
    } else {
        span_KernelD(d, onPaper, onPaper ^ onInk, n);
    }
}

constexpr uint32_t SPAN_CHUNK = 64;
/* The pattern words of one span's middle, laid out in a row: room for the
** widest band row and a period of up to 128 words. */
constexpr uint32_t SPAN_PATTERN_WORDS = BAND_MAX_WORDS + 128;
/* One per thread that paints: the renderer's is static, a worker's its own. */
struct SpanRows {
    uint32_t patternRow[SPAN_PATTERN_WORDS];
    uint32_t wideRow[BAND_WIDE_ROW_WORDS];
};
SpanRows mainSpanRows;
XL_PLAYER_TLS SpanRows *threadSpanRows = nullptr;

static SpanRows &SpanRowsHere(void) { return threadSpanRows != nullptr ? *threadSpanRows : mainSpanRows; }

uint32_t *band_WideRowBuffer(void) { return SpanRowsHere().wideRow; }

/* The pattern words of row words w0 .. w0 + n - 1 in one place, for patterns
** that repeat every few words (tiles, repeating group tiles); null for
** others. */
static const uint32_t *span_PatternRun(const SpanPattern &pat, uint32_t w0, uint32_t n) {
    uint32_t period = 0;
    if (pat.kind == PATTERN_TILE) period = pat.n;
    if (pat.kind == PATTERN_GROUP && bandGroupTile.repeats) period = pat.n;
    if (pat.kind == PATTERN_TILE_BITS) period = pat.width / std::gcd(pat.width, 32u); /* 32w mod width repeats */
    if (period == 0 || period > 128 || static_cast<uint64_t>(period) + n > SPAN_PATTERN_WORDS) return nullptr;
    uint32_t *out = SpanRowsHere().patternRow;
    if (pat.kind == PATTERN_TILE_BITS) {
        for (uint32_t j = 0; j < period; j++) out[j] = span_PatternWord(pat, j);
    } else if (pat.kind == PATTERN_GROUP) {
        std::memcpy(out, pat.row, period * sizeof(uint32_t));
    } else {
        /* the row rotated right by the phase: word j holds words j - q and
        ** j - q - 1 of the row, shifted by r */
        const uint32_t q = (pat.phase >> 5) % period, r = pat.phase & 31;
        uint32_t from = (period - q) % period;
        for (uint32_t j = 0; j < period; j++) {
            uint32_t before = from == 0 ? period - 1 : from - 1;
            out[j] = r ? (pat.row[from] >> r | pat.row[before] << (32 - r)) : pat.row[from];
            if (++from == period) from = 0;
        }
    }
    const uint32_t start = w0 % period, need = start + n;
    for (uint32_t have = period; have < need; have *= 2) {
        uint32_t copy = have < need - have ? have : need - have;
        std::memcpy(out + have, out, copy * sizeof(uint32_t));
    }
    return out + start;
}

/* Words first+1 .. last-1 of a span (k = 1 .. last-1 relative). */
static void span_Middle(uint32_t *dst, uint32_t firstWord, uint32_t last, const SpanSource &src,
                        const SpanPattern &pat) {
    const RopMasks m = span_Masks(bandRopCode);
    const bool sFixed = src.kind == SOURCE_INK || src.kind == SOURCE_CONST;
    const bool pFixed = pat.kind == PATTERN_CURRENT;
    const uint32_t s0 = src.kind == SOURCE_INK ? 0xFFFFFFFFu : src.constant;
    const uint32_t p0 = ropPatternWord;
    const uint32_t count = last - 1;
    if (sFixed && pFixed) {
        span_KernelFixed(m, dst + 1, s0, p0, count);
        return;
    }
    const uint32_t *run = pFixed ? nullptr : span_PatternRun(pat, firstWord + 1, count);
    const Rule2 withS = sFixed ? span_FixS(m, s0) : Rule2{};
    const Rule2 withP = pFixed ? span_FixP(m, p0) : Rule2{};
    const bool sDirect = !sFixed && (src.kind == SOURCE_ROW || src.shift == 0);
    if (run != nullptr && (sFixed || sDirect)) {
        if (sFixed) span_Kernel2(withS, dst + 1, run, count);
        else span_Kernel3(m, dst + 1, src.src + 1, run, count);
        return;
    }
    if (pFixed && sDirect) {
        span_Kernel2(withP, dst + 1, src.src + 1, count);
        return;
    }
    uint32_t sBuf[SPAN_CHUNK], pBuf[SPAN_CHUNK];
    for (uint32_t k = 1; k < last;) {
        uint32_t n = last - k < SPAN_CHUNK ? last - k : SPAN_CHUNK;
        const uint32_t *pp = nullptr;
        if (!pFixed) {
            if (run != nullptr) {
                pp = run + (k - 1);
            } else {
                for (uint32_t i = 0; i < n; i++) pBuf[i] = span_PatternWord(pat, firstWord + k + i);
                pp = pBuf;
            }
        }
        const uint32_t *sp = nullptr;
        if (!sFixed) {
            if (sDirect) {
                sp = src.src + k;
            } else {
                const uint32_t sh = src.shift;
                const uint32_t *from = src.src + k, *before = src.src + k - 1;
                uint32_t i = 0;
                for (; i + 8 <= n; i += 8)
                    span_Store(sBuf + i, span_Load(before + i) << (32 - sh) | span_Load(from + i) >> sh);
                for (; i < n; i++) sBuf[i] = before[i] << (32 - sh) | from[i] >> sh;
                sp = sBuf;
            }
        }
        uint32_t *d = dst + k;
        if (sFixed) span_Kernel2(withS, d, pp, n);
        else if (pFixed) span_Kernel2(withP, d, sp, n);
        else span_Kernel3(m, d, sp, pp, n);
        k += n;
    }
}

/* One edge word through the current member. */
static inline void span_Edge(uint32_t *d, uint32_t mask, uint32_t s, const SpanPattern &pat, uint32_t w) {
    if (pat.kind != PATTERN_CURRENT) ropPatternWord = span_PatternWord(pat, w);
    uint32_t result = bandRopFunction(s, *d);
    *d = (mask & result) | (~mask & *d);
}

static void span_Walk(uint32_t *dst, int32_t a, int32_t b, const SpanSource &src, const SpanPattern &pat) {
    if (a < 0 || b < a) return;
    uint32_t firstWord = static_cast<uint32_t>(a) >> 5;
    uint32_t last = (static_cast<uint32_t>(b) >> 5) - firstWord;
    uint32_t m1 = bandLeftEdgeMask[a & 31], m2 = bandRightEdgeMask[b & 31];
    if (last == 0) {
        span_Edge(dst, m1 & m2, span_SourceWord(src, 0, 0), pat, firstWord);
        return;
    }
    span_Edge(dst, m1, span_SourceWord(src, 0, last), pat, firstWord);
    if (last > 1) span_Middle(dst, firstWord, last, src, pat);
    span_Edge(dst + last, m2, span_SourceWord(src, last, last), pat, firstWord + last);
}

/* ------------------------------------------------------------------------
** Pattern set-up
*/
static SpanPattern span_Current(void) { return SpanPattern{PATTERN_CURRENT, nullptr, 1, 32, 0}; }

static SpanPattern span_Tile(const uint32_t *row, int32_t n, uint32_t phase) {
    uint32_t words = n > 0 ? static_cast<uint32_t>(n) : 1;
    return SpanPattern{PATTERN_TILE, row, words, 32 * words, static_cast<uint32_t>(phase % (32ull * words))};
}

static SpanPattern span_TileBits(const uint32_t *row, int32_t width, uint32_t phase) {
    uint32_t t = width > 0 ? static_cast<uint32_t>(width) : 1;
    return SpanPattern{PATTERN_TILE_BITS, row, (t + 31) / 32, t, phase % t};
}

static SpanPattern span_Group(const uint32_t *row, int32_t n) {
    return SpanPattern{PATTERN_GROUP, row, n > 0 ? static_cast<uint32_t>(n) : 1, 0, 0};
}

static SpanSource span_Ink(void) { return SpanSource{SOURCE_INK, 0xFFFFFFFFu, nullptr, 0, 0, 0}; }
static SpanSource span_Const(uint32_t c) { return SpanSource{SOURCE_CONST, c, nullptr, 0, 0, 0}; }
static SpanSource span_Row(const uint32_t *row) { return SpanSource{SOURCE_ROW, 0, row, 0, 0, 0}; }
static SpanSource span_Shifted(int32_t s, const uint32_t *src, int32_t noLast, int32_t withPrevious) {
    return SpanSource{SOURCE_SHIFTED, 0, src, static_cast<uint32_t>(s) & 31, noLast, withPrevious};
}

/* ------------------------------------------------------------------------
** Raster-operation members
*/
/* A solid area span (S all ones, P fixed): the words between the edges are a
** function of the band word alone, worked out once from the member itself.
** The executors paint solid spans through the brush painter
** (band_PaintBrushSpan), which keeps that function from span to span; this
** member is kept as the plain form the painter's tests and benchmarks check
** it against. */
void band_RopSpanInk(uint32_t *dst, int32_t a, int32_t b) {
    if (a < 0 || b < a) return;
    const uint32_t last = (static_cast<uint32_t>(b) >> 5) - (static_cast<uint32_t>(a) >> 5);
    const uint32_t m1 = bandLeftEdgeMask[a & 31], m2 = bandRightEdgeMask[b & 31];
    const RopFunction f = bandRopFunction;
    if (last == 0) {
        const uint32_t m = m1 & m2;
        dst[0] = (m & f(0xFFFFFFFFu, dst[0])) | (~m & dst[0]);
        return;
    }
    dst[0] = (m1 & f(0xFFFFFFFFu, dst[0])) | (~m1 & dst[0]);
    if (last > 1) {
        const uint32_t onPaper = f(0xFFFFFFFFu, 0), onInk = f(0xFFFFFFFFu, 0xFFFFFFFFu);
        uint32_t *d = dst + 1;
        const uint32_t n = last - 1;
        if (onPaper == 0 && onInk == 0) {
            std::memset(d, 0, n * sizeof(uint32_t));
        } else if (onPaper == 0xFFFFFFFFu && onInk == 0xFFFFFFFFu) {
            std::memset(d, 0xFF, n * sizeof(uint32_t));
        } else if (onPaper != 0 || onInk != 0xFFFFFFFFu) {
            span_KernelD(d, onPaper, onPaper ^ onInk, n);
        }
    }
    dst[last] = (m2 & f(0xFFFFFFFFu, dst[last])) | (~m2 & dst[last]);
}

void band_RopSpanInkTile(uint32_t *dst, int32_t a, int32_t b, const uint32_t *tileRow, int32_t n) {
    span_Walk(dst, a, b, span_Ink(), span_Tile(tileRow, n, bandPhaseX));
}

void band_RopSpanInkTileBits(uint32_t *dst, int32_t a, int32_t b, const uint32_t *tileRow, int32_t width) {
    span_Walk(dst, a, b, span_Ink(), span_TileBits(tileRow, width, bandPhaseX));
}

void band_RopSpanShifted(uint32_t *dst, int32_t a, int32_t b, int32_t s, const uint32_t *src, int32_t noLast,
                         int32_t withPrevious) {
    span_Walk(dst, a, b, span_Shifted(s, src, noLast, withPrevious), span_Current());
}

void band_RopSpanShiftedTile(uint32_t *dst, int32_t a, int32_t b, int32_t s, const uint32_t *src,
                             const uint32_t *tileRow, int32_t noLast, int32_t withPrevious, int32_t n) {
    span_Walk(dst, a, b, span_Shifted(s, src, noLast, withPrevious), span_Tile(tileRow, n, bandPhaseX));
}

void band_RopSpanShiftedTileBits(uint32_t *dst, int32_t a, int32_t b, int32_t s, const uint32_t *src,
                                 const uint32_t *tileRow, int32_t noLast, int32_t withPrevious, int32_t width) {
    span_Walk(dst, a, b, span_Shifted(s, src, noLast, withPrevious), span_TileBits(tileRow, width, bandPhaseX));
}

void band_RopSpanWordTile(uint32_t *dst, int32_t a, int32_t b, const uint32_t *srcWord, const uint32_t *tileRow,
                          int32_t n) {
    span_Walk(dst, a, b, span_Const(*srcWord), span_Tile(tileRow, n, bandPhaseX));
}

void band_RopSpanRowTile(uint32_t *dst, int32_t a, int32_t b, const uint32_t *srcRow, const uint32_t *tileRow,
                         int32_t n) {
    span_Walk(dst, a, b, span_Row(srcRow), span_Tile(tileRow, n, bandPhaseX));
}

void band_RopSpanConstTile(uint32_t *dst, int32_t a, int32_t b, int32_t constant, const uint32_t *tileRow,
                           int32_t n) {
    span_Walk(dst, a, b, span_Const(constant == -1 ? 0xFFFFFFFFu : 0u), span_Tile(tileRow, n, bandPhaseX));
}

void band_RopSpanWord(uint32_t *dst, int32_t a, int32_t b, const uint32_t *srcWord) {
    span_Walk(dst, a, b, span_Const(*srcWord), span_Current());
}

void band_RopSpanRow(uint32_t *dst, int32_t a, int32_t b, const uint32_t *srcRow) {
    span_Walk(dst, a, b, span_Row(srcRow), span_Current());
}

void band_RopSpanShiftedGroup(uint32_t *dst, int32_t a, int32_t b, int32_t s, const uint32_t *src,
                              const uint32_t *groupRow, int32_t noLast, int32_t withPrevious, int32_t n) {
    span_Walk(dst, a, b, span_Shifted(s, src, noLast, withPrevious), span_Group(groupRow, n));
}

void band_RopSpanInkGroup(uint32_t *dst, int32_t a, int32_t b, const uint32_t *groupRow, int32_t n) {
    span_Walk(dst, a, b, span_Ink(), span_Group(groupRow, n));
}

void band_RopSpanRowGroup(uint32_t *dst, int32_t a, int32_t b, const uint32_t *srcRow, const uint32_t *groupRow,
                          int32_t n) {
    span_Walk(dst, a, b, span_Row(srcRow), span_Group(groupRow, n));
}

void band_RopSpanConstGroup(uint32_t *dst, int32_t a, int32_t b, int32_t constant, const uint32_t *groupRow,
                            int32_t n) {
    span_Walk(dst, a, b, span_Const(constant == -1 ? 0xFFFFFFFFu : 0u), span_Group(groupRow, n));
}

/* ------------------------------------------------------------------------
** Brush spans, set up once
**
** An area painted with a brush takes many spans in a row with the same
** brush, raster operation and phase: the painter works out once what the
** rule makes of them (S is all ones) and keeps it while they stay. A solid
** brush is then a function of the band word alone (onPaper, onInk); a
** word-form or bit-form tile adds the pattern word, so the rule is held as
** the four words of (P, D) and the copying rules become a plain overwrite
** of the pattern. Each tile row is rotated by the phase once, into a slot of
** its own, and laid out again after itself as far as the spans reach, so a
** span's middle is one contiguous run for the vector kernels; short middles
** step through the row. The bits are those of band_RopSpanInk,
** band_RopSpanInkTile and band_RopSpanInkTileBits, whose members obey the
** same bit rule; like them a tile span leaves ropPatternWord at its last
** word's pattern.
*/
namespace {

constexpr uint32_t PAINTER_PERIOD_WORDS = 128;   /* longest pattern period taken */
constexpr uint32_t PAINTER_STORE_WORDS = 1u << 16; /* the rows' slots */
constexpr uint32_t PAINTER_ROWS = 1024;          /* tile rows with slots of their own */
constexpr uint32_t PAINTER_SHORT_MIDDLE = 16;    /* shorter middles step word by word */

struct PainterRow {
    const uint32_t *row; /* the tile row the slot holds, or null */
    uint32_t laidOut;    /* words of the slot filled */
};

struct BrushPainter {
    bool ready = false;
    /* what it was set up for */
    int16_t kind;
    int32_t form, wordsPerRow, width, rows;
    const uint32_t *rowData;
    uint32_t rop, phase, patternWord;
    /* the rule */
    bool copies;              /* a tile whose rule is D := P */
    bool usable;              /* the tile's period fits a slot */
    bool unturned;            /* a word-form tile at phase 0: its rows as they are */
    uint32_t onPaper, change; /* solid: D := onPaper ^ (D & change) */
    Rule2 rule;               /* tile: of (P, D) */
    SpanPattern pattern;
    uint32_t period;
    /* the slots: pattern word of row word w at w % period, laid out on */
    uint32_t slotWords;
    bool slotEach;            /* every tile row has its own slot, else all share slot 0 */
    PainterRow slots[PAINTER_ROWS];
    uint32_t store[PAINTER_STORE_WORDS];
};
/* The renderer's thread paints with the static painter; a worker thread
** that plays bands with one of its own (band_AttachPaintScratch). */
BrushPainter mainPainter;
XL_PLAYER_TLS BrushPainter *threadPainter = nullptr;
inline BrushPainter &PainterHere() { return threadPainter != nullptr ? *threadPainter : mainPainter; }

inline uint32_t RuleOf(const Rule2 &t, uint32_t p, uint32_t d) { return Mux(p, Mux(d, t.t11, t.t10), Mux(d, t.t01, t.t00)); }

void PainterSetUp(const BandBrush *brush) {
    BrushPainter &pt = PainterHere();
    pt.ready = true;
    pt.kind = brush->kind;
    pt.form = brush->form;
    pt.wordsPerRow = brush->wordsPerRow;
    pt.width = brush->width;
    pt.rows = brush->rows;
    pt.rowData = brush->rowData;
    pt.rop = bandRopCode;
    pt.phase = bandPhaseX;
    pt.patternWord = ropPatternWord;
    const RopMasks m = span_Masks(bandRopCode);
    if (brush->kind != BRUSH_TILE) {
        pt.onPaper = span_Rule(m, 0xFFFFFFFFu, 0, ropPatternWord);
        pt.change = pt.onPaper ^ span_Rule(m, 0xFFFFFFFFu, 0xFFFFFFFFu, ropPatternWord);
        return;
    }
    pt.rule = span_FixS(m, 0xFFFFFFFFu);
    pt.copies = pt.rule.t00 == 0 && pt.rule.t01 == 0 && pt.rule.t10 == 0xFFFFFFFFu && pt.rule.t11 == 0xFFFFFFFFu;
    if (brush->form == HALFTONE_FORM_WORD) {
        pt.pattern = span_Tile(nullptr, brush->wordsPerRow, bandPhaseX);
        pt.period = pt.pattern.n;
    } else {
        pt.pattern = span_TileBits(nullptr, brush->width, bandPhaseX);
        pt.period = pt.pattern.width / std::gcd(pt.pattern.width, 32u);
    }
    pt.usable = pt.period <= PAINTER_PERIOD_WORDS;
    pt.unturned = brush->form == HALFTONE_FORM_WORD && pt.pattern.phase == 0;
    /* a slot reaches from the period's start to past the widest row */
    const uint32_t reach = pt.period + static_cast<uint32_t>(bandPlayer.words > 0 ? bandPlayer.words : BAND_MAX_WORDS);
    const uint32_t rows = static_cast<uint32_t>(brush->rows > 0 ? brush->rows : 1);
    pt.slotEach = rows <= PAINTER_ROWS && static_cast<uint64_t>(rows) * reach <= PAINTER_STORE_WORDS;
    pt.slotWords = pt.slotEach ? reach : PAINTER_STORE_WORDS;
    const uint32_t used = pt.slotEach ? rows : 1;
    for (uint32_t i = 0; i < used; i++) pt.slots[i] = PainterRow{nullptr, 0};
}

/* The painter for this brush now, set up anew when anything it depends on
** has changed. */
BrushPainter &PainterFor(const BandBrush *brush) {
    BrushPainter &pt = PainterHere();
    if (!pt.ready || pt.kind != brush->kind || pt.rop != bandRopCode ||
        (brush->kind == BRUSH_TILE
             ? pt.rowData != brush->rowData || pt.phase != bandPhaseX || pt.form != brush->form ||
                   pt.wordsPerRow != brush->wordsPerRow || pt.width != brush->width || pt.rows != brush->rows
             : pt.patternWord != ropPatternWord))
        PainterSetUp(brush);
    return pt;
}

/* The slot of a tile row, its row rotated by the phase the first time. */
uint32_t *PainterSlot(BrushPainter &pt, const uint32_t *tileRow, PainterRow **info) {
    uint32_t index = 0;
    if (pt.slotEach) {
        const ptrdiff_t at = tileRow - pt.rowData;
        const ptrdiff_t words = pt.wordsPerRow;
        if (at >= 0 && at % words == 0 && at / words < pt.rows) index = static_cast<uint32_t>(at / words);
        else pt.slotEach = false, pt.slotWords = PAINTER_STORE_WORDS, pt.slots[0] = PainterRow{nullptr, 0};
    }
    PainterRow &slot = pt.slots[index];
    uint32_t *out = pt.store + static_cast<size_t>(index) * pt.slotWords;
    *info = &slot;
    if (slot.row == tileRow) return out;
    slot.row = tileRow;
    slot.laidOut = pt.period;
    const uint32_t period = pt.period;
    pt.pattern.row = tileRow;
    if (pt.pattern.kind != PATTERN_TILE) {
        for (uint32_t j = 0; j < period; j++) out[j] = span_PatternWord(pt.pattern, j);
        return out;
    }
    /* word j holds words j - q and j - q - 1 of the row, shifted by r */
    const uint32_t q = (pt.pattern.phase >> 5) % period, r = pt.pattern.phase & 31;
    if (r == 0) {
        std::memcpy(out + q, tileRow, (period - q) * sizeof(uint32_t));
        std::memcpy(out, tileRow + (period - q), q * sizeof(uint32_t));
        return out;
    }
    uint32_t from = (period - q) % period;
    for (uint32_t j = 0; j < period; j++) {
        const uint32_t before = from == 0 ? period - 1 : from - 1;
        out[j] = tileRow[from] >> r | tileRow[before] << (32 - r);
        if (++from == period) from = 0;
    }
    return out;
}

/* The slot laid out to `need` words (need within the slot): word i is word
** i - period, copied from whole periods back. */
void PainterLayOut(uint32_t *slot, PainterRow &info, uint32_t period, uint32_t need) {
    while (info.laidOut < need) {
        const uint32_t back = info.laidOut / period * period;
        const uint32_t copy = back < need - info.laidOut ? back : need - info.laidOut;
        std::memcpy(slot + info.laidOut, slot + info.laidOut - back, copy * sizeof(uint32_t));
        info.laidOut += copy;
    }
}

}  // namespace

void band_ForgetBrushPainter(void) { PainterHere().ready = false; }

int band_AttachPaintScratch(void) {
    if (threadPainter != nullptr) return 1;
    BrushPainter *pt = new (std::nothrow) BrushPainter;
    SpanRows *rows = new (std::nothrow) SpanRows();
    if (pt == nullptr || rows == nullptr) {
        delete pt;
        delete rows;
        return 0;
    }
    threadPainter = pt;
    threadSpanRows = rows;
    return 1;
}

void band_DetachPaintScratch(void) {
    delete threadPainter;
    delete threadSpanRows;
    threadPainter = nullptr;
    threadSpanRows = nullptr;
}

namespace {

/* One span of a solid or tile brush with the painter set up for it. */
inline void PaintSpan(BrushPainter &pt, const BandBrush *brush, uint32_t *dst, int32_t a, int32_t b,
                      const uint32_t *tileRow) {
    const uint32_t firstWord = static_cast<uint32_t>(a) >> 5;
    const uint32_t last = (static_cast<uint32_t>(b) >> 5) - firstWord;
    const uint32_t m1 = bandLeftEdgeMask[a & 31], m2 = bandRightEdgeMask[b & 31];
    if (brush->kind != BRUSH_TILE) {
        const uint32_t onPaper = pt.onPaper, change = pt.change;
        if (last == 0) {
            const uint32_t m = m1 & m2;
            dst[0] = (m & (onPaper ^ (dst[0] & change))) | (~m & dst[0]);
            return;
        }
        dst[0] = (m1 & (onPaper ^ (dst[0] & change))) | (~m1 & dst[0]);
        uint32_t *d = dst + 1;
        const uint32_t n = last - 1;
        if (change == 0 && (onPaper == 0 || onPaper == 0xFFFFFFFFu))
            std::memset(d, static_cast<int>(onPaper & 0xFF), n * sizeof(uint32_t)); /* ink or paper */
        else if (onPaper != 0 || change != 0xFFFFFFFFu)
            span_KernelD(d, onPaper, change, n); /* else the band stays */
        dst[last] = (m2 & (onPaper ^ (dst[last] & change))) | (~m2 & dst[last]);
        return;
    }
    if (!pt.usable) {
        if (brush->form == HALFTONE_FORM_WORD) band_RopSpanInkTile(dst, a, b, tileRow, brush->wordsPerRow);
        else band_RopSpanInkTileBits(dst, a, b, tileRow, brush->width);
        return;
    }
    const uint32_t period = pt.period;
    const uint32_t middle = last - 1;
    const bool laidOut = last > 1 && middle >= PAINTER_SHORT_MIDDLE;
    PainterRow *info = nullptr;
    const uint32_t *rot = pt.unturned && !laidOut ? tileRow : PainterSlot(pt, tileRow, &info);
    uint32_t j = firstWord % period;
    const Rule2 rule = pt.rule;
    if (last == 0) {
        const uint32_t m = m1 & m2, p = rot[j];
        dst[0] = (m & RuleOf(rule, p, dst[0])) | (~m & dst[0]);
        ropPatternWord = p;
        return;
    }
    dst[0] = (m1 & RuleOf(rule, rot[j], dst[0])) | (~m1 & dst[0]);
    if (++j == period) j = 0;
    if (laidOut && static_cast<uint64_t>(j) + middle <= pt.slotWords) {
        PainterLayOut(const_cast<uint32_t *>(rot), *info, period, j + middle);
        span_Kernel2(rule, dst + 1, rot + j, middle);
        j = static_cast<uint32_t>((static_cast<uint64_t>(j) + middle) % period);
    } else if (pt.copies) {
        for (uint32_t k = 1; k < last; k++) {
            dst[k] = rot[j];
            if (++j == period) j = 0;
        }
    } else {
        for (uint32_t k = 1; k < last; k++) {
            dst[k] = RuleOf(rule, rot[j], dst[k]);
            if (++j == period) j = 0;
        }
    }
    const uint32_t p = rot[j];
    dst[last] = (m2 & RuleOf(rule, p, dst[last])) | (~m2 & dst[last]);
    ropPatternWord = p;
}

}  // namespace

void band_PaintBrushSpan(const BandBrush *brush, uint32_t *dst, int32_t a, int32_t b, const uint32_t *tileRow) {
    if (a < 0 || b < a) return;
    if (brush->kind == BRUSH_GROUP) {
        band_RopSpanInkGroup(dst, a, b, tileRow, brush->wordsPerRow);
        return;
    }
    PaintSpan(PainterFor(brush), brush, dst, a, b, tileRow);
}

/* Painting a span changes nothing the painter is set up by (a tile span
** sets ropPatternWord, which only a solid brush's set-up reads), so one
** look at the set-up serves every span. */
void band_PaintBrushSpans(const BandBrush *brush, const BrushSpan *spans, uint32_t count) {
    if (count == 0) return;
    if (brush->kind == BRUSH_GROUP) {
        for (uint32_t k = 0; k < count; k++) band_PaintBrushSpan(brush, spans[k].dst, spans[k].a, spans[k].b, spans[k].tileRow);
        return;
    }
    BrushPainter &pt = PainterFor(brush);
    for (uint32_t k = 0; k < count; k++) {
        const BrushSpan &s = spans[k];
        if (s.a < 0 || s.b < s.a) continue;
        PaintSpan(pt, brush, s.dst, s.a, s.b, s.tileRow);
    }
}

/* ------------------------------------------------------------------------
** Overwriting members
*/
/* A word-form tile (span_Tile) over positions a..b: the pattern words of
** span_PatternWord's tile case, their tile index stepped along the row
** instead of reduced for every word (the phase is below 32 n, so its word
** q is below n and one remainder finds the first index). */
static void span_Overwrite(uint32_t *dst, int32_t a, int32_t b, const SpanPattern &pat) {
    if (a < 0 || b < a) return;
    const uint32_t firstWord = static_cast<uint32_t>(a) >> 5;
    const uint32_t last = (static_cast<uint32_t>(b) >> 5) - firstWord;
    const uint32_t n = pat.n, q = pat.phase >> 5, r = pat.phase & 31;
    uint32_t j = firstWord % n + n - q;
    if (j >= n) j -= n;
    uint32_t before = j == 0 ? n - 1 : j - 1;
    for (uint32_t k = 0; k <= last; k++) {
        uint32_t mask = 0xFFFFFFFFu;
        if (k == 0) mask &= bandLeftEdgeMask[a & 31];
        if (k == last) mask &= bandRightEdgeMask[b & 31];
        uint32_t p = pat.row[j] >> r;
        if (r != 0) p |= pat.row[before] << (32 - r);
        dst[k] = (dst[k] & ~mask) | (p & mask);
        before = j;
        j = j + 1 == n ? 0 : j + 1;
    }
}

void band_FillSpanPatternWord(uint32_t *dst, int32_t a, int32_t b, const uint32_t *word) {
    span_Overwrite(dst, a, b, span_Tile(word, 1, spanPatternPhaseX));
}

void band_FillSpanPatternRow(uint32_t *dst, int32_t a, int32_t b, const uint32_t *row, int32_t n) {
    span_Overwrite(dst, a, b, span_Tile(row, n, spanPatternPhaseX));
}

/* ------------------------------------------------------------------------
** Mask widening: every source bit becomes dotFactor adjacent bits.
*/
void band_ExpandMaskRows(uint32_t rows, uint32_t width, const uint32_t *source, uint32_t *destination,
                         uint32_t dotFactorValue) {
    uint32_t words = (width + 31) / 32;
    for (uint32_t r = 0; r < rows; r++) {
        const uint32_t *src = source + static_cast<size_t>(r) * words;
        if (dotFactorValue != 2) {
            std::memcpy(destination, src, words * sizeof(uint32_t));
            destination += words;
            continue;
        }
        for (uint32_t w = 0; w < words; w++) {
            uint32_t v = src[w];
            *destination++ = static_cast<uint32_t>(bitDoublingTable[v >> 24]) << 16 | bitDoublingTable[(v >> 16) & 0xFF];
            *destination++ = static_cast<uint32_t>(bitDoublingTable[(v >> 8) & 0xFF]) << 16 | bitDoublingTable[v & 0xFF];
        }
    }
}
