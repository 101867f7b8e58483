/*
** host_halve.cpp: halving strip rows and inverting rows, many bytes at a
** time.
**
** Halving by words: a 64-bit word read big-endian holds 32 bit pairs, the
** left-most pixel's pair in the top bits. x | x >> 1 puts the OR of each pair
** in the pair's low bit; masking with 0x5555... keeps those 32 bits, and five
** shift-OR-mask steps (by 1, 2, 4, 8 and 16) gather them, in order, into the
** low half. Two source words give one output word.
**
** Halving with AVX2: each byte's two nibbles are looked up (PSHUFB) in a
** sixteen-entry table of the OR of their two pairs, giving four output bits
** a byte; PMADDUBSW joins each two neighbouring bytes (the first times 16
** plus the second) into a 16-bit lane, and PACKUSWB with a cross-lane
** permute packs 64 source bytes into 32 output bytes.
**
** Both stop before the row's last few bytes, which a 256-entry table of
** pair ORs finishes a byte at a time.
*/
#include "host_halve.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HOST_HALVE_X86 1
#endif

namespace {

/* The OR of each pair of bits of a byte, packed into four bits. */
constexpr uint8_t PairOr(uint8_t b)
{
    uint8_t out = 0;
    for (int pair = 0; pair < 4; pair++)
        if ((b >> (6 - 2 * pair)) & 3)
            out |= static_cast<uint8_t>(0x8 >> pair);
    return out;
}

struct PairTable {
    uint8_t v[256];
    constexpr PairTable() : v()
    {
        for (int i = 0; i < 256; i++)
            v[i] = PairOr(static_cast<uint8_t>(i));
    }
};
constexpr PairTable PAIR_OR;

uint64_t LoadBigEndian(const uint8_t *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

void StoreBigEndian(uint8_t *p, uint64_t v)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    memcpy(p, &v, 8);
}

/* The 32 pair ORs of a word, in order, in the low half. */
uint64_t GatherPairs(uint64_t x)
{
    x = (x | x >> 1) & 0x5555555555555555ull;
    x = (x | x >> 1) & 0x3333333333333333ull;
    x = (x | x >> 2) & 0x0F0F0F0F0F0F0F0Full;
    x = (x | x >> 4) & 0x00FF00FF00FF00FFull;
    x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
    x = (x | x >> 16) & 0x00000000FFFFFFFFull;
    return x;
}

/* Source bytes from i on, a byte pair at a time. */
void HalveTail(const uint8_t *src, size_t srcBytes, size_t i, uint8_t *dst)
{
    for (; i + 2 <= srcBytes; i += 2)
        dst[i / 2] = static_cast<uint8_t>(PAIR_OR.v[src[i]] << 4 | PAIR_OR.v[src[i + 1]]);
    if (i < srcBytes)
        dst[i / 2] = static_cast<uint8_t>(PAIR_OR.v[src[i]] << 4);
}

size_t HalveWords(const uint8_t *src, size_t srcBytes, size_t i, uint8_t *dst)
{
    for (; i + 16 <= srcBytes; i += 16) {
        uint64_t high = GatherPairs(LoadBigEndian(src + i));
        uint64_t low = GatherPairs(LoadBigEndian(src + i + 8));
        StoreBigEndian(dst + i / 2, high << 32 | low);
    }
    return i;
}

size_t InvertWords(const uint8_t *src, size_t n, size_t i, uint8_t *dst)
{
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        memcpy(&v, src + i, 8);
        v = ~v;
        memcpy(dst + i, &v, 8);
    }
    return i;
}

void InvertTail(const uint8_t *src, size_t n, size_t i, uint8_t *dst)
{
    for (; i < n; i++)
        dst[i] = static_cast<uint8_t>(~src[i]);
}

#ifdef HOST_HALVE_X86
/* Four output bits in each byte: the ORs of its four pairs. */
__attribute__((target("avx2"))) __m256i PairOrsAvx2(__m256i v)
{
    /* the OR of the two pairs of a nibble, as two bits */
    const __m256i nibblePairs = _mm256_setr_epi8(0, 1, 1, 1, 2, 3, 3, 3, 2, 3, 3, 3, 2, 3, 3, 3, 0, 1, 1, 1, 2, 3,
                                                 3, 3, 2, 3, 3, 3, 2, 3, 3, 3);
    const __m256i lowNibble = _mm256_set1_epi8(0x0F);
    __m256i high = _mm256_shuffle_epi8(nibblePairs, _mm256_and_si256(_mm256_srli_epi16(v, 4), lowNibble));
    __m256i low = _mm256_shuffle_epi8(nibblePairs, _mm256_and_si256(v, lowNibble));
    return _mm256_or_si256(_mm256_slli_epi16(high, 2), low);
}

__attribute__((target("avx2"))) size_t HalveAvx2(const uint8_t *src, size_t srcBytes, uint8_t *dst)
{
    const __m256i joinWeights = _mm256_set1_epi16(0x0110); /* first byte x16, second x1 */
    size_t i = 0;
    for (; i + 64 <= srcBytes; i += 64) {
        __m256i a = PairOrsAvx2(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i)));
        __m256i b = PairOrsAvx2(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i + 32)));
        __m256i joined = _mm256_packus_epi16(_mm256_maddubs_epi16(a, joinWeights),
                                             _mm256_maddubs_epi16(b, joinWeights));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i / 2), _mm256_permute4x64_epi64(joined, 0xD8));
    }
    return i;
}

__attribute__((target("avx2"))) size_t InvertAvx2(const uint8_t *src, size_t n, uint8_t *dst)
{
    const __m256i ones = _mm256_set1_epi8(-1);
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i),
                            _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i)), ones));
    return i;
}
#endif

bool HaveAvx2()
{
#ifdef HOST_HALVE_X86
    static const bool have = __builtin_cpu_supports("avx2") != 0;
    return have;
#else
    return false;
#endif
}

} // namespace

void host_HalveRow(const uint8_t *src, size_t srcBytes, uint8_t *dst)
{
    size_t i = 0;
#ifdef HOST_HALVE_X86
    if (HaveAvx2())
        i = HalveAvx2(src, srcBytes, dst);
#endif
    i = HalveWords(src, srcBytes, i, dst);
    HalveTail(src, srcBytes, i, dst);
}

void host_InvertRow(const uint8_t *src, size_t n, uint8_t *dst)
{
    size_t i = 0;
#ifdef HOST_HALVE_X86
    if (HaveAvx2())
        i = InvertAvx2(src, n, dst);
#endif
    i = InvertWords(src, n, i, dst);
    InvertTail(src, n, i, dst);
}

void host_HalveRowWords(const uint8_t *src, size_t srcBytes, uint8_t *dst)
{
    HalveTail(src, srcBytes, HalveWords(src, srcBytes, 0, dst), dst);
}

void host_InvertRowWords(const uint8_t *src, size_t n, uint8_t *dst)
{
    InvertTail(src, n, InvertWords(src, n, 0, dst), dst);
}

int host_HalveUsesAvx2(void)
{
    return HaveAvx2() ? 1 : 0;
}
