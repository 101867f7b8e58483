/*
** band_fixed.cpp: 16.16 products and quotients of operands of any size, for
** the emitters and the shape fillers, which work differences and sums of
** coordinates in 64 bits. They round as xl_FixMul and xl_FixDiv round (the
** magnitude, half up) and saturate to the 32-bit range.
*/
#include "bandint.h"
#include "kernel.h"

namespace {

int32_t signedResult(unsigned __int128 magnitude, bool negative) {
    if (negative) return magnitude > static_cast<unsigned __int128>(INT32_MAX) + 1 ? INT32_MIN
                                                                                   : static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}

unsigned __int128 magnitudeOf(int64_t v) {
    return v < 0 ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
}

}  // namespace

int32_t band_FixMul(int64_t a, int64_t b) {
    if (a == 0 || b == 0) return 0;
    if (a >= INT32_MIN && a <= INT32_MAX && b >= INT32_MIN && b <= INT32_MAX)
        return xl_FixMul(static_cast<Fixed>(a), static_cast<Fixed>(b));
    unsigned __int128 p = magnitudeOf(a) * magnitudeOf(b);
    return signedResult((p >> 16) + ((p >> 15) & 1u), (a < 0) != (b < 0));
}

int32_t band_FixDiv(int64_t a, int64_t b) {
    if (a >= INT32_MIN && a <= INT32_MAX && b >= INT32_MIN && b <= INT32_MAX)
        return xl_FixDiv(static_cast<Fixed>(a), static_cast<Fixed>(b));
    const bool negative = (a < 0) != (b < 0);
    if (b == 0) return negative ? INT32_MIN : INT32_MAX;
    if (a == 0) return 0;
    unsigned __int128 q2 = (magnitudeOf(a) << 17) / magnitudeOf(b);
    return signedResult((q2 + 1) >> 1, negative);
}

