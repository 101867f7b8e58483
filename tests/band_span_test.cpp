// The span primitives: edge masks, bit doubling, tile rows and their phase,
// shifted sources, and every member against a word-by-word walk of the
// span rule for every raster operation.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "bandint.h"
#include "displaylist.h"

namespace {

// ------------------------------------------------------------------------
// Tables

TEST(SpanTables, EdgeMasksAndBitDoubling) {
    // Position 0 is the most significant bit, so a left mask keeps positions i to 31 and a right
    // mask keeps positions 0 to i. A span 30 to 33 uses 0x00000003 in its first word and
    // 0xC0000000 in its second.
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(bandLeftEdgeMask[i], 0xFFFFFFFFu >> i);
        EXPECT_EQ(__builtin_popcount(bandRightEdgeMask[i]), i + 1);
        EXPECT_EQ(bandRightEdgeMask[i] & 0x80000000u, 0x80000000u);
    }
    EXPECT_EQ(bandRightEdgeMask[0], 0x80000000u);
    EXPECT_EQ(bandRightEdgeMask[31], 0xFFFFFFFFu);
    EXPECT_EQ(bandLeftEdgeMask[31], 0x00000001u);
    EXPECT_EQ(bitDoublingTable[0x01], 0x0003);
    // Bit k of the index becomes bits 2k and 2k + 1 of the entry: bit 7 of 0x80 fills bits 14 and
    // 15.
    EXPECT_EQ(bitDoublingTable[0x80], 0xC000);
    EXPECT_EQ(bitDoublingTable[0xFF], 0xFFFF);
    for (int v = 0; v < 256; v++)
        for (int k = 0; k < 8; k++)
            EXPECT_EQ((bitDoublingTable[v] >> (2 * k)) & 3, (v >> k) & 1 ? 3 : 0) << v;
}

TEST(SpanTables, WideningDoublesEveryPixel) {
    const uint32_t src[2] = {0x80000001u, 0xF0000000u};
    uint32_t out[4] = {};
    // Each source word becomes two output words, high half first: 0x80000001 splits into 0x8000
    // and 0x0001, which double to 0xC0000000 and 0x00000003.
    band_ExpandMaskRows(1, 64, src, out, 2);
    EXPECT_EQ(out[0], 0xC0000000u);
    EXPECT_EQ(out[1], 0x00000003u);
    EXPECT_EQ(out[2], 0xFF000000u);
    EXPECT_EQ(out[3], 0u);
}

// ------------------------------------------------------------------------
// A plain walk of the span rule, one word and one member call at a time.

struct Ref {
    // INK gives a source of all ones and CONST the constant field. ROW takes srcRow counted from
    // the span's first word, not from the start of the row, and SHIFTED joins neighbouring words
    // of srcRow moved right by s.
    enum Src { INK, CONST, ROW, SHIFTED } src = INK;
    // CURRENT leaves ropPatternWord as the caller set it. The other three overwrite it word by
    // word, so it has to be set again before any later call that relies on it.
    enum Pat { CURRENT, TILE, BITS, GROUP } pat = CURRENT;
    uint32_t constant = 0;
    const uint32_t *srcRow = nullptr;
    // s runs from 0 to 31. noLast keeps the last word from reading its own source word; withPrev
    // makes the first word read srcRow[-1], which must then exist.
    int s = 0, noLast = 0, withPrev = 0;
    const uint32_t *tile = nullptr;
    int n = 1, width = 32;
    uint32_t phase = 0;
};

// Builds word w of the endlessly repeated row one bit at a time. With n = 1, phase 33 and a tile
// of 0x80000000, p is 1, so bit 1 takes position 0 and the word is 0x40000000.
uint32_t RotatedWordTile(const uint32_t *row, int n, uint32_t phase, uint32_t w) {
    // position j of the rotated row holds position (j - p) mod 32n
    uint32_t length = 32u * n, p = phase % length, out = 0;
    for (int bit = 0; bit < 32; bit++) {
        uint32_t j = ((w % n) * 32 + bit);
        // The length is added before p is taken away because the values are unsigned: a wrap past
        // zero is modulo 2^32, which is no multiple of 96 for a three-word row.
        uint32_t from = (j + length - p) % length;
        if ((row[from / 32] >> (31 - from % 32)) & 1) out |= 0x80000000u >> bit;
    }
    return out;
}

// The period here is width bits and need not end on a word boundary, so the position comes from
// the full bit index and not from w modulo a word count. At width 24, word 1 starts at 32 mod 24 =
// 8.
uint32_t BitFormWord(const uint32_t *row, int width, uint32_t phase, uint32_t w) {
    uint32_t t = width, p = phase % t, out = 0;
    for (int bit = 0; bit < 32; bit++) {
        uint32_t q = (32ull * w + bit) % t;  // position of the rotated row
        uint32_t from = (q + t - p) % t;
        if ((row[from / 32] >> (31 - from % 32)) & 1) out |= 0x80000000u >> bit;
    }
    return out;
}

// Takes the start of the whole row and finds the span's first word itself, while the members are
// handed a pointer already moved there. Both a and b are inside the span, and k counts words from
// the span's first one.
void RefWalk(uint32_t *row, int a, int b, const Ref &r) {
    uint32_t first = a / 32, last = b / 32 - first;
    for (uint32_t k = 0; k <= last; k++) {
        uint32_t w = first + k;
        uint32_t S = 0xFFFFFFFFu;
        if (r.src == Ref::CONST) S = r.constant;
        if (r.src == Ref::ROW) S = r.srcRow[k];
        if (r.src == Ref::SHIFTED) {
            const uint32_t *src = r.srcRow;
            if (k == 0) {
                // In a span of one word the first word is also the last, so noLast drops src[0]
                // here and all source bits come from src[-1].
                S = (last == 0 && r.noLast) ? 0 : src[0] >> r.s;
                // The test on s keeps a zero shift from becoming a shift by 32, which is undefined
                // for a 32-bit value.
                if (r.withPrev && r.s) S |= src[-1] << (32 - r.s);
            } else {
                // Later words take their top s bits from the end of the previous source word and
                // the rest from their own. With s = 8, the low byte of src[k - 1] lands in
                // positions 0 to 7.
                S = r.s ? src[k - 1] << (32 - r.s) : 0;
                if (!(k == last && r.noLast)) S |= src[k] >> r.s;
            }
        }
        // The operation takes only S and the destination as arguments, so the pattern has to be in
        // ropPatternWord before the call below.
        if (r.pat == Ref::TILE) ropPatternWord = RotatedWordTile(r.tile, r.n, r.phase, w);
        if (r.pat == Ref::BITS) ropPatternWord = BitFormWord(r.tile, r.width, r.phase, w);
        if (r.pat == Ref::GROUP) {
            if (bandGroupTile.repeats) ropPatternWord = r.tile[w % r.n];
            else {
                // A group tile that does not repeat covers n words from leftWord and is 0
                // elsewhere. The signed difference lets words to the left come out negative: word
                // 3 with leftWord 5 gives -2.
                int64_t i = static_cast<int64_t>(w) - bandGroupTile.leftWord;
                ropPatternWord = (i >= 0 && i < r.n) ? r.tile[i] : 0;
            }
        }
        uint32_t m = 0xFFFFFFFFu;
        // Both masks apply when the span lies in one word: positions 5 to 5 give 0x07FFFFFF &
        // 0xFC000000 = 0x04000000.
        if (k == 0) m &= bandLeftEdgeMask[a % 32];
        if (k == last) m &= bandRightEdgeMask[b % 32];
        uint32_t res = bandRopFunction(S, row[w]);
        row[w] = (m & res) | (~m & row[w]);
    }
}

// ------------------------------------------------------------------------
// Cases of the span rule

TEST(SpanPrimitives, SpanEdgesTouchOnlyTheirPositions) {
    // 0xC0 is S and P; with an ink source the result is just the pattern, so all ones in
    // ropPatternWord makes the span's own shape visible.
    band_SetRop(0xC0);
    ropPatternWord = 0xFFFFFFFFu;
    uint32_t row[4] = {};
    band_RopSpanInk(row, 30, 33);
    EXPECT_EQ(row[0], 0x00000003u);
    EXPECT_EQ(row[1], 0xC0000000u);
    EXPECT_EQ(row[2], 0u);
    uint32_t one[2] = {};
    band_RopSpanInk(one, 5, 5);
    EXPECT_EQ(one[0], 0x04000000u);
    uint32_t whole[2] = {};
    band_RopSpanInk(whole, 0, 31);
    EXPECT_EQ(whole[0], 0xFFFFFFFFu);
    EXPECT_EQ(whole[1], 0u);
    // white paint through 0xC0 clears existing ink; 0x55 inverts only the span
    ropPatternWord = 0;
    band_RopSpanInk(whole, 4, 7);
    EXPECT_EQ(whole[0], 0xF0FFFFFFu);
    band_SetRop(0x55);
    band_RopSpanInk(whole, 0, 3);
    EXPECT_EQ(whole[0], 0x00FFFFFFu);
    band_SetRop(0xC0);
}

TEST(SpanPrimitives, WordFormTilePatternFollowsWordIndexAndPhase) {
    band_SetRop(0xF0);  // P copied
    const uint32_t tile3[3] = {0x11111111u, 0x22222222u, 0x33333333u};
    bandPhaseX = 0;
    std::vector<uint32_t> row(16, 0);
    // The pointer starts at word 5 but the tile word follows from a, not from the pointer: 160 /
    // 32 = 5, and 5 mod 3 = 2 picks 0x33333333.
    band_RopSpanInkTile(row.data() + 5, 5 * 32, 9 * 32 + 31, tile3, 3);
    EXPECT_EQ(row[7], 0x22222222u);  // word 7 takes tile word 7 mod 3
    EXPECT_EQ(row[5], 0x33333333u);
    const uint32_t one = 0x80000000u;
    // A one-word row repeats every 32 positions, so phases 1 and 33 must give the same rotation.
    for (uint32_t phase : {1u, 33u}) {
        bandPhaseX = phase;
        uint32_t w[1] = {};
        band_RopSpanInkTile(w, 0, 31, &one, 1);
        EXPECT_EQ(w[0], 0x40000000u) << phase;
    }
    const uint32_t two[2] = {0xAAAAAAAAu, 0x55555555u};
    // A phase of 32 turns the two-word row by exactly one word and swaps them; 64 is a full turn
    // and brings the first order back.
    bandPhaseX = 32;
    uint32_t w2[2] = {};
    band_RopSpanInkTile(w2, 0, 63, two, 2);
    EXPECT_EQ(w2[0], 0x55555555u);
    EXPECT_EQ(w2[1], 0xAAAAAAAAu);
    bandPhaseX = 64;
    band_RopSpanInkTile(w2, 0, 63, two, 2);
    EXPECT_EQ(w2[0], 0xAAAAAAAAu);
    EXPECT_EQ(w2[1], 0x55555555u);
    bandPhaseX = 0;
    band_SetRop(0xC0);
}

TEST(SpanPrimitives, BitFormTileRepeatsEveryWidthPositions) {
    band_SetRop(0xF0);
    bandPhaseX = 0;
    // width 48: positions 0-31 word 0, 32-47 in word 1
    const uint32_t row48[2] = {0x12345678u, 0x9ABC0000u};
    uint32_t w[4] = {};
    band_RopSpanInkTileBits(w, 0, 127, row48, 48);
    EXPECT_EQ(w[0], 0x12345678u);
    EXPECT_EQ(w[1], 0x9ABC1234u);  // 32-47, then 0-15
    EXPECT_EQ(w[2], 0x56789ABCu);  // q = 64 mod 48 = 16: positions 16-47
    EXPECT_EQ(w[3], 0x12345678u);  // q = 96 mod 48 = 0: positions 0-31 again
    // width 24: positions 0-7 ink, 8-23 paper
    const uint32_t row24 = 0xFF000000u;
    uint32_t v[2] = {};
    // Word 0 ends with positions 0 to 7 of the second repeat, hence its last ink byte. Word 1 goes
    // on from position 8: sixteen paper bits, eight ink, eight paper.
    band_RopSpanInkTileBits(v, 0, 63, &row24, 24);
    EXPECT_EQ(v[0], 0xFF0000FFu);
    EXPECT_EQ(v[1], 0x0000FF00u);
    band_SetRop(0xC0);
}

TEST(SpanPrimitives, ShiftByZeroCopiesTheSource) {
    band_SetRop(0xCC);
    const uint32_t src[3] = {0xDEADBEEFu, 0x01234567u, 0x89ABCDEFu};
    uint32_t row[3] = {};
    // With no shift there is nothing to carry between words, so each source word must arrive
    // whole; 0xCC makes the result equal to S.
    band_RopSpanShifted(row, 0, 95, 0, src, 0, 0);
    EXPECT_EQ(row[0], src[0]);
    EXPECT_EQ(row[1], src[1]);
    EXPECT_EQ(row[2], src[2]);
    band_SetRop(0xC0);
}

TEST(SpanPrimitives, OverwritingMembersReplaceOnlyTheSpan) {
    uint32_t row[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    const uint32_t pat = 0x0F0F0F0Fu;
    // The overwriting members take their phase from spanPatternPhaseX, not bandPhaseX. Turning
    // 0x0F0F0F0F by 4 gives 0xF0F0F0F0, of which positions 8 to 71 are stored.
    spanPatternPhaseX = 4;
    band_FillSpanPatternWord(row, 8, 71, &pat);
    EXPECT_EQ(row[0], 0xFFF0F0F0u);
    EXPECT_EQ(row[1], 0xF0F0F0F0u);
    EXPECT_EQ(row[2], 0xF0FFFFFFu);
    spanPatternPhaseX = 0;
}

// The overwriting tile members (image runs fill strips with them) put the
// rotated tile's bits over exactly the span, for rows of one to five words,
// every phase class and spans of every length from one position on.
TEST(SpanPrimitives, OverwritingTileMembersPutTheRotatedTileOverTheSpan) {
    std::mt19937 rng(77);
    for (int n = 1; n <= 5; n++) {
        std::vector<uint32_t> tile(static_cast<size_t>(n));
        for (auto &w : tile) w = rng();
        for (int trial = 0; trial < 300; trial++) {
            const uint32_t phase = rng() % 4096;
            // The first hundred trials stay within 40 positions, so many begin and end in the same
            // or adjoining words. The highest b is 319 + 319 = 638, in word 19 of the 24.
            const int a = static_cast<int>(rng() % 320), b = a + static_cast<int>(rng() % (trial < 100 ? 40 : 320));
            std::vector<uint32_t> row(24), want(24);
            for (auto &w : row) w = rng();
            want = row;
            // The expected row is made position by position, without edge masks, so it does not
            // lean on the tables the members may use.
            for (int pos = a; pos <= b; pos++) {
                const uint32_t bit = 0x80000000u >> (pos & 31);
                const bool ink = RotatedWordTile(tile.data(), n, phase, static_cast<uint32_t>(pos / 32)) & bit;
                want[pos / 32] = ink ? want[pos / 32] | bit : want[pos / 32] & ~bit;
            }
            spanPatternPhaseX = phase;
            uint32_t *dst = row.data() + a / 32;
            // One-word tiles alternate between the two members, so the single-word form and the
            // row form with n = 1 both meet the same expectation.
            if (n == 1 && trial % 2) band_FillSpanPatternWord(dst, a, b, tile.data());
            else band_FillSpanPatternRow(dst, a, b, tile.data(), n);
            spanPatternPhaseX = 0;
            ASSERT_EQ(row, want) << "words " << n << " phase " << phase << " span " << a << ".." << b;
        }
    }
}

// ------------------------------------------------------------------------
// Every member against the plain walk

class SpanEquivalence : public ::testing::Test {
protected:
    std::mt19937 rng{1234};
    std::vector<uint32_t> Random(size_t n) {
        std::vector<uint32_t> v(n);
        for (auto &x : v) x = rng();
        return v;
    }
};

TEST_F(SpanEquivalence, EveryMemberMatchesTheWordWalkForEveryCode) {
    const int W = 24;
    for (uint32_t code = 0; code < 256; code++) {
        band_SetRop(code);
        for (int trial = 0; trial < 12; trial++) {
            // b lies between a and the last position of the row, so a span is at least one
            // position long. Trial 0 then replaces both to cover the whole row.
            int a = rng() % (W * 32), b = a + rng() % (W * 32 - a);
            if (trial == 0) a = 0, b = W * 32 - 1;
            std::vector<uint32_t> base = Random(W);
            // The shifted source starts two words in, which leaves src[-1] readable. The farthest
            // read, src[23], is index 25 of the 28 words.
            std::vector<uint32_t> srcStore = Random(W + 4);
            // Nine words are enough for the largest n, 9, and the largest width, 288 bits.
            std::vector<uint32_t> tile = Random(9);
            int n = 1 + rng() % 9;
            int width = 1 + rng() % (9 * 32);
            uint32_t phase = rng() % 4096;
            // Odd trials use an all-ink pattern, trials 2, 6 and 10 paper, and trials 0, 4 and 8
            // random bits.
            uint32_t p = (trial & 1) ? 0xFFFFFFFFu : (trial & 2) ? 0 : rng();
            int s = rng() % 32;
            int first = a / 32;
            // The flags follow from the span: if b's place in its word is below s, the last word
            // needs nothing from its own source word; if a's place is below s, the first word
            // needs bits of src[-1]. With s = 8 and a at place 3, places 3 to 7 come from there.
            int noLast = (b % 32) < s, withPrev = (a % 32) < s;
            const uint32_t *shiftedSrc = srcStore.data() + 2;
            uint32_t cword = rng();
            bandGroupTile.repeats = trial & 4 ? 1 : 0;
            bandGroupTile.leftWord = rng() % 8;

            struct Member {
                const char *name;
                // run gets the start of the row and adds first itself. The lambdas capture this
                // trial's locals by reference, so the members must not outlive the loop body.
                std::function<void(uint32_t *)> run;
                Ref ref;
            };
            bandPhaseX = phase;
            // Fills in every field but the constant; RefWalk then reads just those that the two
            // chosen modes need.
            auto mk = [&](Ref::Src src, Ref::Pat pat) {
                Ref r;
                r.src = src;
                r.pat = pat;
                r.srcRow = src == Ref::SHIFTED ? shiftedSrc : srcStore.data();
                r.s = s;
                r.noLast = noLast;
                r.withPrev = withPrev;
                r.tile = tile.data();
                r.n = n;
                r.width = width;
                r.phase = phase;
                return r;
            };
            std::vector<Member> members = {
                {"Ink", [&](uint32_t *d) { band_RopSpanInk(d + first, a, b); }, mk(Ref::INK, Ref::CURRENT)},
                {"InkTile", [&](uint32_t *d) { band_RopSpanInkTile(d + first, a, b, tile.data(), n); },
                 mk(Ref::INK, Ref::TILE)},
                {"InkTileBits", [&](uint32_t *d) { band_RopSpanInkTileBits(d + first, a, b, tile.data(), width); },
                 mk(Ref::INK, Ref::BITS)},
                {"Shifted",
                 [&](uint32_t *d) { band_RopSpanShifted(d + first, a, b, s, shiftedSrc, noLast, withPrev); },
                 mk(Ref::SHIFTED, Ref::CURRENT)},
                {"ShiftedTile",
                 [&](uint32_t *d) {
                     // The tile row comes before the two flags and the word count comes last. All
                     // three closing arguments are plain integers, so a swapped order would still
                     // compile.
                     band_RopSpanShiftedTile(d + first, a, b, s, shiftedSrc, tile.data(), noLast, withPrev, n);
                 },
                 mk(Ref::SHIFTED, Ref::TILE)},
                {"ShiftedTileBits",
                 [&](uint32_t *d) {
                     band_RopSpanShiftedTileBits(d + first, a, b, s, shiftedSrc, tile.data(), noLast, withPrev,
                                                 width);
                 },
                 mk(Ref::SHIFTED, Ref::BITS)},
                {"RowTile", [&](uint32_t *d) { band_RopSpanRowTile(d + first, a, b, srcStore.data(), tile.data(), n); },
                 mk(Ref::ROW, Ref::TILE)},
                {"Row", [&](uint32_t *d) { band_RopSpanRow(d + first, a, b, srcStore.data()); },
                 mk(Ref::ROW, Ref::CURRENT)},
                {"ShiftedGroup",
                 [&](uint32_t *d) {
                     band_RopSpanShiftedGroup(d + first, a, b, s, shiftedSrc, tile.data(), noLast, withPrev, n);
                 },
                 mk(Ref::SHIFTED, Ref::GROUP)},
                {"InkGroup", [&](uint32_t *d) { band_RopSpanInkGroup(d + first, a, b, tile.data(), n); },
                 mk(Ref::INK, Ref::GROUP)},
                {"RowGroup",
                 [&](uint32_t *d) { band_RopSpanRowGroup(d + first, a, b, srcStore.data(), tile.data(), n); },
                 mk(Ref::ROW, Ref::GROUP)},
            };
            Ref wordTile = mk(Ref::CONST, Ref::TILE);
            wordTile.constant = cword;
            members.push_back({"WordTile",
                               [&](uint32_t *d) { band_RopSpanWordTile(d + first, a, b, &cword, tile.data(), n); },
                               wordTile});
            Ref constTile = mk(Ref::CONST, Ref::TILE);
            constTile.constant = (trial & 1) ? 0xFFFFFFFFu : 0;
            // The member takes -1 or 0 where the walk takes a full word: -1 stands for 0xFFFFFFFF.
            int constArg = (trial & 1) ? -1 : 0;
            members.push_back({"ConstTile",
                               [&](uint32_t *d) { band_RopSpanConstTile(d + first, a, b, constArg, tile.data(), n); },
                               constTile});
            Ref constGroup = mk(Ref::CONST, Ref::GROUP);
            constGroup.constant = constTile.constant;
            members.push_back({"ConstGroup",
                               [&](uint32_t *d) { band_RopSpanConstGroup(d + first, a, b, constArg, tile.data(), n); },
                               constGroup});
            Ref word = mk(Ref::CONST, Ref::CURRENT);
            word.constant = cword;
            members.push_back({"Word", [&](uint32_t *d) { band_RopSpanWord(d + first, a, b, &cword); }, word});

            for (const Member &m : members) {
                std::vector<uint32_t> got = base, want = base;
                // Set before each of the two runs because tile walks leave their last pattern word
                // behind, which would change the outcome of the members that use the current one.
                ropPatternWord = p;
                m.run(got.data());
                ropPatternWord = p;
                RefWalk(want.data(), a, b, m.ref);
                // The whole row is compared, so a changed bit outside a to b fails as well.
                ASSERT_EQ(got, want) << m.name << " code " << code << " a " << a << " b " << b << " s " << s
                                     << " n " << n << " width " << width << " phase " << phase;
            }
        }
    }
    bandPhaseX = 0;
    band_SetRop(0xC0);
}

}  // namespace

namespace {

// Brush spans set up once paint what the members paint span by span: solid
// and tile brushes (word form of several widths, bit form), phases, every
// raster operation, spans long and short coming back to the same lines in
// any order, and ropPatternWord left as the members leave it.
TEST(BrushPainter, PaintsAsTheMembersAcrossManySpans) {
    std::mt19937 rng(77);
    const int W = 90, ROWS = 40;
    struct Shape {
        int16_t kind;
        int32_t form, words, rows, width;
    };
    const Shape shapes[] = {
        {BRUSH_INK, 0, 0, 0, 0},           {BRUSH_WHITE, 0, 0, 0, 0},
        {BRUSH_TILE, HALFTONE_FORM_WORD, 9, 72, 288}, {BRUSH_TILE, HALFTONE_FORM_WORD, 1, 32, 32},
        {BRUSH_TILE, HALFTONE_FORM_WORD, 3, 16, 96}, {BRUSH_TILE, HALFTONE_FORM_BITS, 10, 12, 300},
        {BRUSH_TILE, HALFTONE_FORM_BITS, 2, 7, 48},
    };
    // The step depends on the code and visits 0, 1, 3, 7, 8, 10, 14 and so on: the codes that
    // leave 0, 1 or 3 when divided by 7.
    for (uint32_t code = 0; code < 256; code += 1 + code % 7) {
        band_SetRop(code);
        for (const Shape &shape : shapes) {
            std::vector<uint32_t> tile(static_cast<size_t>(shape.words > 0 ? shape.words : 1) * (shape.rows > 0 ? shape.rows : 1));
            for (auto &w : tile) w = rng();
            BandBrush brush{shape.kind, shape.form, shape.words, shape.rows, shape.width, shape.kind == BRUSH_TILE ? tile.data() : nullptr, 0};
            bandPhaseX = rng() % 3 == 0 ? 0 : rng() % 4096;
            // The player's word count is either the row's width or 0, and the painted result has
            // to be the same in both cases.
            bandPlayer.words = rng() % 2 ? W : 0;
            const uint32_t pattern = rng() % 3 == 0 ? 0xFFFFFFFFu : rng() % 2 ? 0u : static_cast<uint32_t>(rng());
            std::vector<uint32_t> painted(static_cast<size_t>(W) * ROWS), walked;
            for (auto &w : painted) w = rng();
            walked = painted;
            // Brush, tile, phase and operation have all changed by now, so whatever the painter
            // kept from the previous case is dropped before the first span.
            band_ForgetBrushPainter();
            // Both sides share the one global pattern word, so each keeps its own copy, put in
            // before its call and taken out after it. This carries the value from span to span as
            // if each ran alone.
            uint32_t patternPainted = pattern, patternWalked = pattern;
            for (int span = 0; span < 60; span++) {
                const int row = static_cast<int>(rng() % ROWS);
                const int width = rng() % 4 == 0 ? W * 32 : rng() % 2 ? 64 : 900;
                const int a = static_cast<int>(rng() % (W * 32));
                const int b = std::min(W * 32 - 1, a + static_cast<int>(rng() % width));
                // The tile line follows the row modulo the tile's rows; solid shapes have 0 rows,
                // and the test on kind keeps them away from that division.
                const uint32_t *tileRow = shape.kind == BRUSH_TILE ? tile.data() + (row % shape.rows) * shape.words : nullptr;
                ropPatternWord = patternPainted;
                band_PaintBrushSpan(&brush, painted.data() + row * W + a / 32, a, b, tileRow);
                patternPainted = ropPatternWord;
                ropPatternWord = patternWalked;
                uint32_t *d = walked.data() + row * W + a / 32;
                if (shape.kind != BRUSH_TILE) band_RopSpanInk(d, a, b);
                else if (shape.form == HALFTONE_FORM_WORD) band_RopSpanInkTile(d, a, b, tileRow, shape.words);
                else band_RopSpanInkTileBits(d, a, b, tileRow, shape.width);
                patternWalked = ropPatternWord;
                ASSERT_EQ(painted, walked) << "code " << code << " form " << shape.form << " words " << shape.words
                                           << " span " << span << " " << a << ".." << b;
                ASSERT_EQ(patternPainted, patternWalked) << "code " << code << " span " << span;
            }
        }
    }
    band_SetRop(ROP_BAND_DEFAULT);
    bandPhaseX = 0;
    bandPlayer.words = 0;
}

}  // namespace
