/*
** fixed.cpp: 16.16 fixed-point multiply and divide, their forms for wide
** operands, the saturations back to 32 bits, and the zero fill.
**
** Results are rounded to the nearest unit with halves away from zero (the
** magnitude is rounded half up and the sign applied afterwards), and
** saturate to 0x7FFFFFFF, or 0x80000000 when exactly one operand is
** negative. The arithmetic is done on 64-bit magnitudes, which gives the
** results of the 16-bit partial-product and long-division forms exactly;
** the wide forms, for the emitters and shape fillers that work sums and
** differences of coordinates in 64 bits, do the same on 128-bit magnitudes.
*/
#include <cmath>
#include <cstring>

#include "kernel.h"
#include "kernint.h"

namespace {

constexpr uint64_t MAGNITUDE_LIMIT = 0x80000000ull;  /* 2^31 */

uint64_t Magnitude(int32_t v) {
    return v < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(v)) : static_cast<uint64_t>(v);
}

Fixed Saturate(bool negative) { return negative ? INT32_MIN : INT32_MAX; }

Fixed Signed(uint64_t magnitude, bool negative) {
    if (magnitude >= MAGNITUDE_LIMIT) return Saturate(negative);
    const int32_t m = static_cast<int32_t>(magnitude);
    return negative ? -m : m;
}

}  // namespace

Fixed xl_FixMul(Fixed a, Fixed b) {
    if (a == 0 || b == 0) return 0;
    const bool negative = (a < 0) != (b < 0);
    const uint64_t p = Magnitude(a) * Magnitude(b);   /* at most 2^62 */
    const uint64_t r = (p >> 16) + ((p >> 15) & 1u);  /* round half up */
    return Signed(r, negative);
}

Fixed xl_FixDiv(Fixed a, Fixed b) {
    const bool negative = (a < 0) != (b < 0);
    if (b == 0) return Saturate(negative);
    if (a == 0) return 0;
    /* One quotient bit beyond the unit, then halve rounding half up. */
    const uint64_t q2 = (Magnitude(a) << 17) / Magnitude(b);
    return Signed((q2 + 1) >> 1, negative);
}

int32_t xl_RoundSaturate32(double v) {
    return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(std::lround(v));
}

/* ------------------------------------------------------------------------
** Wide operands.
*/
namespace {

int32_t SignedWide(unsigned __int128 magnitude, bool negative) {
    if (negative) return magnitude > static_cast<unsigned __int128>(INT32_MAX) + 1 ? INT32_MIN
                                                                                   : static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}

unsigned __int128 MagnitudeWide(int64_t v) {
    return v < 0 ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
}

}  // namespace

int32_t xl_FixDivWide(int64_t a, int64_t b) {
    if (a >= INT32_MIN && a <= INT32_MAX && b >= INT32_MIN && b <= INT32_MAX)
        return xl_FixDiv(static_cast<Fixed>(a), static_cast<Fixed>(b));
    const bool negative = (a < 0) != (b < 0);
    if (b == 0) return negative ? INT32_MIN : INT32_MAX;
    if (a == 0) return 0;
    unsigned __int128 q2 = (MagnitudeWide(a) << 17) / MagnitudeWide(b);
    return SignedWide((q2 + 1) >> 1, negative);
}

void xl_ZeroFill(void *address, size_t count) {
    if (address && count) std::memset(address, 0, count);
}
