// The 256 raster operations, ropTable and the polarity turn of a ROP3.
#include <gtest/gtest.h>

#include <random>

#include "bandint.h"
#include "displaylist.h"

namespace {

// The ROP3 bit rule itself: bit 4P + 2S + D of the code, per bit position.
uint32_t RuleOf(uint32_t code, uint32_t s, uint32_t d, uint32_t p) {
    uint32_t out = 0;
    for (int b = 0; b < 32; b++) {
        // P, S and D form a number from 0 to 7 that picks one bit of the code. Code 0xC0 has bits
        // 6 and 7 set, the two cases where P and S are both 1, so it means P & S.
        uint32_t i = ((p >> b) & 1) << 2 | ((s >> b) & 1) << 1 | ((d >> b) & 1);
        out |= ((code >> i) & 1u) << b;
    }
    return out;
}

TEST(RasterOps, CanonicalInputsGiveEachCodeBack) {
    // With these three inputs bit position b has P, S and D equal to the three low bits of b. Each
    // byte of the result thus lists the code's own bits 0 to 7.
    ropPatternWord = 0xF0F0F0F0u;
    for (uint32_t code = 0; code < 256; code++) {
        uint32_t r = ropTable[code](0xCCCCCCCCu, 0xAAAAAAAAu);
        EXPECT_EQ(r, code * 0x01010101u) << "code " << code;
    }
}

TEST(RasterOps, EveryMemberObeysTheBitRule) {
    std::mt19937 rng(7);
    for (uint32_t code = 0; code < 256; code++) {
        for (int trial = 0; trial < 64; trial++) {
            uint32_t s = rng(), d = rng(), p = rng();
            ropPatternWord = p;
            ASSERT_EQ(ropTable[code](s, d), RuleOf(code, s, d, p)) << "code " << code;
        }
    }
}

TEST(RasterOps, MembersWhoseCodeIgnoresAnInputIgnoreIt) {
    std::mt19937 rng(11);
    for (uint32_t code = 0; code < 256; code++) {
        // The high four bits of a code are its results for P = 1, the low four those for P = 0, so
        // equal halves mean P plays no part. In the loop, i ^ 2 flips S and i ^ 1 flips D in the
        // same way.
        bool usesP = (code >> 4) != (code & 15);
        bool usesS = false, usesD = false;
        for (int i = 0; i < 8; i++) {
            usesS |= ((code >> i) & 1) != ((code >> (i ^ 2)) & 1);
            usesD |= ((code >> i) & 1) != ((code >> (i ^ 1)) & 1);
        }
        for (int trial = 0; trial < 16; trial++) {
            uint32_t s = rng(), d = rng(), p = rng();
            ropPatternWord = p;
            uint32_t r = ropTable[code](s, d);
            if (!usesP) {
                ropPatternWord = ~p;
                EXPECT_EQ(ropTable[code](s, d), r) << "code " << code << " reads P";
                // The pattern is put back so that a wrong read of P is not also counted against S
                // or D.
                ropPatternWord = p;
            }
            if (!usesS) {
                EXPECT_EQ(ropTable[code](~s, d), r) << "code " << code;
            }
            if (!usesD) {
                EXPECT_EQ(ropTable[code](s, ~d), r) << "code " << code;
            }
        }
    }
}

TEST(RasterOps, NamedCodesDoWhatTheySay) {
    const uint32_t s = 0x0F0F1234u, d = 0x33CC5678u, p = 0x5555AAAAu;
    // P reaches the functions through this global and not as an argument, so it must be set before
    // the calls.
    ropPatternWord = p;
    struct Case {
        uint32_t code, expected;
    } cases[] = {
        {0x00, 0}, {0xFF, 0xFFFFFFFFu}, {0xAA, d}, {0x55, ~d}, {0xCC, s}, {0x33, ~s}, {0xF0, p}, {0x0F, ~p},
        {0xC0, p & s}, {0x88, s & d}, {0xEE, s | d}, {0x66, s ^ d}, {0x5A, p ^ d}, {0xFA, p | d},
        {0xE2, (s & p) | (~s & d)}, {0xB8, (s & d) | (~s & p)},
    };
    for (const Case &c : cases) EXPECT_EQ(ropTable[c.code](s, d), c.expected) << std::hex << c.code;
}

TEST(RasterOps, PolarityTurnComplementsAndReversesTheCode) {
    // 252 is 11111100; its complement 00000011 read backwards is 11000000, or 0xC0. Inverting all
    // inputs turns index i into 7 - i, which reverses the code, and inverting the result
    // complements it. Doing both twice gives the code back.
    EXPECT_EQ(rop_ToInkPolarity(252), 0xC0);
    EXPECT_EQ(rop_ToInkPolarity(0xCC), 0xCC);
    EXPECT_EQ(rop_ToInkPolarity(0xF0), 0xF0);
    EXPECT_EQ(rop_ToInkPolarity(0x00), 0xFF);
    EXPECT_EQ(rop_ToInkPolarity(0x88), 0xEE);
    // In white-is-1 terms the ink form on inverted words gives the inverted
    // white-form result, for every code and input.
    std::mt19937 rng(3);
    for (uint32_t code = 0; code < 256; code++) {
        uint32_t ink = rop_ToInkPolarity(static_cast<uint8_t>(code));
        EXPECT_EQ(rop_ToInkPolarity(static_cast<uint8_t>(ink)), code);
        uint32_t s = rng(), d = rng(), p = rng();
        EXPECT_EQ(RuleOf(ink, ~s, ~d, ~p), ~RuleOf(code, s, d, p)) << "code " << code;
    }
}

TEST(RasterOps, SetRopKeepsCodeAndFunctionTogether) {
    band_SetRop(0x5A);
    EXPECT_EQ(bandRopCode, 0x5Au);
    EXPECT_EQ(bandRopFunction, ropTable[0x5A]);
    // 0x1C0 & 0xFF is 0xC0. The cut must come before the lookup, as ropTable has 256 entries.
    band_SetRop(0x1C0);  // only the 8 bits of the code count
    EXPECT_EQ(bandRopCode, 0xC0u);
    EXPECT_EQ(bandRopFunction, ropTable[0xC0]);
}

}  // namespace
