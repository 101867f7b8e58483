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

#include "displaylist.h"

/* ------------------------------------------------------------------------
** Tables
*/
static constexpr std::array<uint32_t, 32> makeLeftMasks() {
    std::array<uint32_t, 32> t{};
    for (int i = 0; i < 32; i++) t[i] = 0xFFFFFFFFu >> i;
    return t;
}
static constexpr std::array<uint32_t, 32> makeRightMasks() {
    std::array<uint32_t, 32> t{};
    for (int i = 0; i < 32; i++) t[i] = ~(0x7FFFFFFFu >> i);
    return t;
}
static constexpr std::array<uint16_t, 256> makeDoubling() {
    std::array<uint16_t, 256> t{};
    for (int v = 0; v < 256; v++) {
        uint16_t d = 0;
        for (int k = 0; k < 8; k++)
            if (v & (1 << k)) d = static_cast<uint16_t>(d | (3u << (2 * k)));
        t[v] = d;
    }
    return t;
}
constexpr std::array<uint32_t, 32> bandLeftEdgeMask = makeLeftMasks();
constexpr std::array<uint32_t, 32> bandRightEdgeMask = makeRightMasks();
constexpr std::array<uint16_t, 256> bitDoublingTable = makeDoubling();

uint32_t bandPhaseX = 0;
uint32_t spanPatternPhaseX = 0;
uint32_t spanPaintPhaseX = 0;
BandGroupTile bandGroupTile;
uint32_t bandWideRow[BAND_WIDE_ROW_WORDS];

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
static inline uint32_t mux(uint32_t x, uint32_t a, uint32_t b) { return b ^ (x & (a ^ b)); }

/* The ROP3 bit rule over whole words: index 4P + 2S + D. */
static inline uint32_t span_Rule(const RopMasks &m, uint32_t s, uint32_t d, uint32_t p) {
    uint32_t p1 = mux(s, mux(d, m.c[7], m.c[6]), mux(d, m.c[5], m.c[4]));
    uint32_t p0 = mux(s, mux(d, m.c[3], m.c[2]), mux(d, m.c[1], m.c[0]));
    return mux(p, p1, p0);
}

template <bool S_ROW, bool P_ROW>
static void span_Kernel(const RopMasks &m, uint32_t *d, const uint32_t *s, uint32_t s0, const uint32_t *p,
                        uint32_t p0, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) d[i] = span_Rule(m, S_ROW ? s[i] : s0, d[i], P_ROW ? p[i] : p0);
}

/* S and P fixed: the result is a bitwise function of D alone. */
static void span_KernelFixed(const RopMasks &m, uint32_t *d, uint32_t s, uint32_t p, uint32_t n) {
    uint32_t onPaper = span_Rule(m, s, 0, p);
    uint32_t onInk = span_Rule(m, s, 0xFFFFFFFFu, p);
    if (onPaper == 0 && onInk == 0) {
        std::memset(d, 0, n * sizeof(uint32_t));
    } else if (onPaper == 0xFFFFFFFFu && onInk == 0xFFFFFFFFu) {
        std::memset(d, 0xFF, n * sizeof(uint32_t));
    } else if (onPaper == 0 && onInk == 0xFFFFFFFFu) {
        /* the band stays */
    } else if (onPaper == 0xFFFFFFFFu && onInk == 0) {
        for (uint32_t i = 0; i < n; i++) d[i] = ~d[i];
    } else {
        uint32_t change = onPaper ^ onInk;
        for (uint32_t i = 0; i < n; i++) d[i] = onPaper ^ (d[i] & change);
    }
}

constexpr uint32_t SPAN_CHUNK = 64;

/* Words first+1 .. last-1 of a span (k = 1 .. last-1 relative). */
static void span_Middle(uint32_t *dst, uint32_t firstWord, uint32_t last, const SpanSource &src,
                        const SpanPattern &pat) {
    RopMasks m = span_Masks(bandRopCode);
    bool sFixed = src.kind == SOURCE_INK || src.kind == SOURCE_CONST;
    bool pFixed = pat.kind == PATTERN_CURRENT;
    uint32_t s0 = src.kind == SOURCE_INK ? 0xFFFFFFFFu : src.constant;
    uint32_t p0 = ropPatternWord;
    if (sFixed && pFixed) {
        span_KernelFixed(m, dst + 1, s0, p0, last - 1);
        return;
    }
    uint32_t sBuf[SPAN_CHUNK], pBuf[SPAN_CHUNK];
    for (uint32_t k = 1; k < last;) {
        uint32_t n = last - k < SPAN_CHUNK ? last - k : SPAN_CHUNK;
        if (!sFixed) {
            if (src.kind == SOURCE_ROW) {
                std::memcpy(sBuf, src.src + k, n * sizeof(uint32_t));
            } else if (src.shift == 0) {
                std::memcpy(sBuf, src.src + k, n * sizeof(uint32_t));
            } else {
                uint32_t sh = src.shift;
                for (uint32_t i = 0; i < n; i++)
                    sBuf[i] = src.src[k + i - 1] << (32 - sh) | src.src[k + i] >> sh;
            }
        }
        if (!pFixed) {
            uint32_t w = firstWord + k;
            if (pat.kind == PATTERN_TILE && pat.n == 1) {
                uint32_t word = span_PatternWord(pat, w);
                for (uint32_t i = 0; i < n; i++) pBuf[i] = word;
            } else if (pat.kind == PATTERN_TILE) {
                uint32_t q = pat.phase >> 5, r = pat.phase & 31;
                uint32_t j = (w % pat.n + pat.n - q % pat.n) % pat.n;
                uint32_t prev = (j + pat.n - 1) % pat.n;
                for (uint32_t i = 0; i < n; i++) {
                    pBuf[i] = r ? (pat.row[j] >> r | pat.row[prev] << (32 - r)) : pat.row[j];
                    prev = j;
                    if (++j == pat.n) j = 0;
                }
            } else {
                for (uint32_t i = 0; i < n; i++) pBuf[i] = span_PatternWord(pat, w + i);
            }
        }
        uint32_t *d = dst + k;
        if (sFixed) span_Kernel<false, true>(m, d, sBuf, s0, pBuf, p0, n);
        else if (pFixed) span_Kernel<true, false>(m, d, sBuf, s0, pBuf, p0, n);
        else span_Kernel<true, true>(m, d, sBuf, s0, pBuf, p0, n);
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
void band_RopSpanInk(uint32_t *dst, int32_t a, int32_t b) { span_Walk(dst, a, b, span_Ink(), span_Current()); }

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
** Overwriting members
*/
static void span_Overwrite(uint32_t *dst, int32_t a, int32_t b, const SpanPattern &pat) {
    if (a < 0 || b < a) return;
    uint32_t firstWord = static_cast<uint32_t>(a) >> 5;
    uint32_t last = (static_cast<uint32_t>(b) >> 5) - firstWord;
    for (uint32_t k = 0; k <= last; k++) {
        uint32_t mask = 0xFFFFFFFFu;
        if (k == 0) mask &= bandLeftEdgeMask[a & 31];
        if (k == last) mask &= bandRightEdgeMask[b & 31];
        uint32_t p = span_PatternWord(pat, firstWord + k);
        dst[k] = (dst[k] & ~mask) | (p & mask);
    }
}

void band_FillSpanPatternWord(uint32_t *dst, int32_t a, int32_t b, const uint32_t *word) {
    span_Overwrite(dst, a, b, span_Tile(word, 1, spanPatternPhaseX));
}

void band_FillSpanPatternRow(uint32_t *dst, int32_t a, int32_t b, const uint32_t *row, int32_t n) {
    span_Overwrite(dst, a, b, span_Tile(row, n, spanPatternPhaseX));
}

void band_FillSpanPaintRow(uint32_t *dst, int32_t a, int32_t b, const uint32_t *row, int32_t n) {
    span_Overwrite(dst, a, b, span_Tile(row, n, spanPaintPhaseX));
}

void band_SkipSpanFill(uint32_t *, int32_t, int32_t) {}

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
