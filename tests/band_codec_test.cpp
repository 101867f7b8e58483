// The raster codec and the bitmap run codec: round trips, the exact
// encodings of the stream format, bounded output and damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bandint.h"
#include "displaylist.h"
#include "path.h"
#include "support/band_fixture.h"

namespace {

using RasterCodec = xltest::BandFixture;
using RunCodec = xltest::BandFixture;

// Contents depend on kind and length alone, because the generator is seeded from both, so a
// failing case repeats exactly. A kind without a branch of its own gets the text-like pattern.
std::vector<uint8_t> Content(const std::string &kind, uint32_t n) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(n * 31 + static_cast<uint32_t>(kind.size()));
    for (uint32_t i = 0; i < n; i++) {
        if (kind == "zero") {
            v[i] = 0;
        } else if (kind == "ramp") {
            v[i] = static_cast<uint8_t>(i);
        } else if (kind == "random") {
            v[i] = static_cast<uint8_t>(rng());
        } else {  // text-like: mostly blank with short bursts of ink bytes
            // Five non-zero bytes, then 32 zeros. For i = 37 to 39 the byte is 0x3C; for 40 and 41
            // bit 3 of i is set and it becomes 0x34.
            v[i] = (i % 37 < 5) ? static_cast<uint8_t>(0x3C ^ (i & 0x18)) : 0;
        }
    }
    return v;
}

// The coder is told of capacity bytes only; the 16 bytes behind them are guards that must keep
// 0xA5. The result is cut to capacity, not to *n, so a caller comparing whole vectors must pass
// the exact coded size as capacity.
std::vector<uint8_t> Code(const std::vector<uint8_t> &in, uint32_t capacity, uint32_t *n) {
    std::vector<uint8_t> out(capacity + 16, 0xA5);
    *n = scm_CompressRaster(out.data(), capacity, in.data(), static_cast<uint32_t>(in.size()), 1);
    // EXPECT rather than ASSERT: the fatal macros return without a value and so cannot stand in a
    // function that returns a vector.
    for (uint32_t i = capacity; i < out.size(); i++) EXPECT_EQ(out[i], 0xA5) << "written past the area";
    out.resize(capacity);
    return out;
}

TEST_F(RasterCodec, RoundTripsOverLengthsAndContents) {
    // 14 and 15 lie on either side of the shortest coded input, 251 to 253 around the 252-byte
    // block, and 505 leaves one byte for a third block.
    const uint32_t lengths[] = {0, 14, 15, 251, 252, 253, 505, 4096, 450560};
    const char *kinds[] = {"zero", "ramp", "random", "text"};
    for (uint32_t length : lengths) {
        for (const char *kind : kinds) {
            std::vector<uint8_t> in = Content(kind, length);
            // A literal run spends one control byte on up to 63 bytes, which length / 50 more than
            // covers; the 64 takes in the 12-byte header and short last runs. For 4096 bytes all
            // in literals: 66 control bytes + 12 + 4096 = 4174, within 4241.
            uint32_t capacity = length + length / 50 + 64;  // room for the worst case
            uint32_t n = 0;
            std::vector<uint8_t> stream = Code(in, capacity, &n);
            if (length <= 14) {
                EXPECT_EQ(n, length) << kind;  // not coded
                continue;
            }
            ASSERT_NE(n, RASTER_NOT_CODED) << kind << " " << length;
            ASSERT_LE(n, capacity);
            EXPECT_EQ(stream[8], 1);  // one channel
            std::vector<uint8_t> back(length + 8, 0x5A);
            EXPECT_EQ(scm_DecompressRaster(back.data(), length, stream.data(), n), length) << kind << length;
            back.resize(length);
            EXPECT_EQ(back, in) << kind << " " << length;
            // Short inputs are left out because the header can outweigh the saving: a ramp of 15
            // bytes codes to 21.
            if (std::string(kind) != "random" && length >= 252) {
                EXPECT_LT(n, length) << kind << " " << length;
            }
        }
    }
}

TEST_F(RasterCodec, ExactEncodings) {
    uint32_t n = 0;
    // 252 zero bytes: four repeat runs of 63
    std::vector<uint8_t> s = Code(std::vector<uint8_t>(252, 0), 400, &n);
    // 12 header bytes and four runs of two bytes each.
    ASSERT_EQ(n, 20u);
    // Total stream size, then decoded size, both as four bytes with the low byte first, then the
    // channel count.
    const uint8_t header[12] = {20, 0, 0, 0, 252, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 12), std::vector<uint8_t>(header, header + 12));
    for (int r = 0; r < 4; r++) {
        // 0x80 marks a repeat run and the low six bits hold its count, 63 here; the repeated byte
        // follows.
        EXPECT_EQ(s[12 + 2 * r], 0xBF);
        EXPECT_EQ(s[13 + 2 * r], 0x00);
    }
    // 10, 11, ..., 24: one difference run
    std::vector<uint8_t> ramp(15);
    for (int i = 0; i < 15; i++) ramp[i] = static_cast<uint8_t>(10 + i);
    s = Code(ramp, 400, &n);
    ASSERT_EQ(n, 21u);
    // 0x40 marks a difference run and the low bits count its data bytes, not the bytes it decodes
    // to: one start byte and seven bytes of two steps each give 8 data bytes for 15 input bytes.
    EXPECT_EQ(s[12], 0x48);
    EXPECT_EQ(s[13], 10);
    // Each nibble is a step plus 8, so a step of +1 is 9 and two of them make 0x99.
    for (int i = 14; i < 21; i++) EXPECT_EQ(s[i], 0x99);
    // 253 bytes: the last one is a one-byte literal of the second block
    std::vector<uint8_t> zeros(253, 0);
    zeros[252] = 0x77;
    s = Code(zeros, 400, &n);
    ASSERT_EQ(n, 22u);
    // The first block's four repeat runs fill bytes 12 to 19, so the second block starts at 20.
    EXPECT_EQ(s[20], 0x01);
    EXPECT_EQ(s[21], 0x77);
    // one repeated byte: repeat runs of 63, then a repeat of three or more or
    // a literal of the last one or two bytes
    struct Uniform {
        uint32_t length;
        std::vector<uint8_t> body;
    } uniform[] = {
        {64, {0xBF, 0x41, 0x01, 0x41}},
        {65, {0xBF, 0x41, 0x02, 0x41, 0x41}},
        {66, {0xBF, 0x41, 0x83, 0x41}},
        {130, {0xBF, 0x41, 0xBF, 0x41, 0x84, 0x41}},
    };
    // All these lengths fit in one block. 130 splits into 63 + 63 + 4 and ends in 0x84, while 65
    // leaves two bytes, too few for a repeat, and ends in the literal 0x02.
    for (const Uniform &u : uniform) {
        s = Code(std::vector<uint8_t>(u.length, 0x41), 400, &n);
        ASSERT_EQ(n, 12 + u.body.size()) << u.length;
        EXPECT_EQ(std::vector<uint8_t>(s.begin() + 12, s.begin() + n), u.body) << u.length;
    }
    // 14 bytes are not coded, 15 are
    EXPECT_EQ(scm_CompressRaster(s.data(), 400, zeros.data(), 14, 1), 14u);
    // Fifteen zeros make one repeat run, 12 + 2 = 14 bytes, so a result of 15 would mean the input
    // was not coded.
    EXPECT_NE(scm_CompressRaster(s.data(), 400, zeros.data(), 15, 1), 15u);
}

TEST_F(RasterCodec, IncompressibleInputNeverPassesTheArea) {
    for (uint32_t length : {15u, 252u, 1000u, 65536u}) {
        std::vector<uint8_t> in = Content("random", length);
        // The small capacities end before the header is complete, right after it, and between a
        // control byte and its data.
        for (uint32_t capacity : {0u, 11u, 12u, 13u, length / 2, length - 1, length}) {
            uint32_t n = 0;
            // The stream is dropped; the guard check inside Code is what matters here.
            Code(in, capacity, &n);
            EXPECT_TRUE(n == RASTER_NOT_CODED || n <= capacity) << length << " " << capacity;
        }
    }
}

TEST_F(RasterCodec, DamagedStreamsStayInsideBothAreas) {
    std::mt19937 rng(99);
    for (int trial = 0; trial < 2000; trial++) {
        // At least 12 bytes, so there is always a whole header to overwrite below.
        uint32_t length = 12 + rng() % 300;
        std::vector<uint8_t> stream(length);
        for (auto &b : stream) b = static_cast<uint8_t>(rng());
        // About half the trials state the true stream size, the others an arbitrary one. The
        // decoded size in bytes 4 to 7 stays random in both.
        uint32_t claimed = rng() % 2 ? length : rng();  // a header that lies
        stream[0] = static_cast<uint8_t>(claimed);
        stream[1] = static_cast<uint8_t>(claimed >> 8);
        stream[2] = static_cast<uint8_t>(claimed >> 16);
        stream[3] = static_cast<uint8_t>(claimed >> 24);
        uint32_t room = rng() % 400;
        std::vector<uint8_t> out(room + 8, 0xEE);
        uint32_t got = scm_DecompressRaster(out.data(), room, stream.data(), length);
        EXPECT_LE(got, room);
        for (uint32_t i = room; i < out.size(); i++) ASSERT_EQ(out[i], 0xEE);
    }
    // With a stream length of zero the result must be 0 without either null pointer being read.
    EXPECT_EQ(scm_DecompressRaster(nullptr, 10, nullptr, 0), 0u);
}

// The run choice, a byte at a time, as the format defines it: a model for
// the coder, which must choose exactly so.
std::vector<uint8_t> ModelCode(const std::vector<uint8_t> &in) {
    // The header is reserved here and filled in at the end, when the total is known. Inputs of 14
    // bytes or fewer are not modelled, so callers must skip them.
    std::vector<uint8_t> out(12, 0);
    auto put = [&](uint8_t control, const uint8_t *data, uint32_t n) {
        out.push_back(control);
        out.insert(out.end(), data, data + n);
    };
    const uint32_t length = static_cast<uint32_t>(in.size());
    // Each block is coded by itself: no run crosses its end and no step is taken from the block
    // before.
    for (uint32_t at = 0; at < length; at += RASTER_BLOCK_BYTES) {
        const uint32_t n = std::min(length - at, RASTER_BLOCK_BYTES);
        const uint8_t *b = in.data() + at;
        // A block of one byte also lands here and becomes a one-byte literal.
        if (std::all_of(b, b + n, [&](uint8_t v) { return v == b[0]; })) {
            uint32_t left = n;
            // 252 equal bytes go as 63 four times and leave nothing; 64 leave one byte for the
            // literal below.
            for (; left >= 3; left -= std::min(left, 63u)) put(static_cast<uint8_t>(0x80 + std::min(left, 63u)), b, 1);
            if (left > 0) put(static_cast<uint8_t>(left), b, left);
            continue;
        }
        // Step from byte i to the next, plus 8, modulo 256. Steps of -8 to +7 give 0 to 15 and fit
        // a nibble, equal bytes give 8, and 255 followed by 0 counts as +1 and gives 9. Valid only
        // while i + 1 < n.
        auto D = [&](uint32_t i) { return static_cast<uint8_t>(b[i + 1] - b[i] + 8); };
        auto small = [](uint32_t d) { return d < 16; };
        auto repeatAt = [&](uint32_t j) { return j + 3 <= n && D(j) == 8 && D(j + 1) == 8; };
        // The first step, D(j), is not tested here; both places that choose a difference run test
        // it themselves. The j + 5 <= n bound comes first so that no step is read past the block.
        auto diffAt = [&](uint32_t j) { return j + 5 <= n && small(D(j + 1)) && small(D(j + 2)) && small(D(j + 3)); };
        // Carried from one run to the next: a run that stops because it saw the next one starting
        // sets the kind, and the choice is then not made again.
        int kind = 0;  // 0 choose, 1 literal, 2 repeat, 3 difference
        uint32_t i = 0;
        while (i < n) {
            // The order matters. The last byte has no step to read, so it is tested first, and
            // three equal bytes may also pass as small steps, so repeat is asked before
            // difference.
            if (kind == 0) kind = (i == n - 1 || !small(D(i))) ? 1 : repeatAt(i) ? 2 : diffAt(i) ? 3 : 1;
            std::vector<uint8_t> data;
            if (kind == 1) {
                // The first byte is taken without a test, so every literal moves forward by at
                // least one byte.
                data.push_back(b[i++]);
                kind = 0;
                while (i < n && data.size() < 63) {
                    // D(i) comes last because only a match on the left proves that byte i + 1 is
                    // inside the block.
                    if ((repeatAt(i) || diffAt(i)) && small(D(i))) {
                        kind = repeatAt(i) ? 2 : 3;
                        break;
                    }
                    data.push_back(b[i++]);
                }
                put(static_cast<uint8_t>(data.size()), data.data(), static_cast<uint32_t>(data.size()));
            } else if (kind == 2) {
                uint8_t value = b[i];
                uint32_t count = 3;
                // The choice has already proved three equal bytes, so counting starts there. D(i -
                // 1) == 8 means byte i equals the one before it.
                for (i += 3; i < n && count < 63 && D(i - 1) == 8; i++) count++;
                put(static_cast<uint8_t>(0x80 + count), &value, 1);
                kind = 0;
            } else {
                // Five bytes become three: the start byte, then four steps, the earlier one in the
                // high nibble. 10, 11, 12, 13, 14 gives 10, 0x99, 0x99.
                data = {b[i], static_cast<uint8_t>(D(i) << 4 | D(i + 1)), static_cast<uint8_t>(D(i + 2) << 4 | D(i + 3))};
                i += 5;
                kind = 0;
                // Every further data byte needs two input bytes; a single one left over goes to a
                // run of its own.
                while (i + 1 < n) {
                    // Asked before the steps are packed, since a flat stretch would otherwise be
                    // swallowed as steps of zero.
                    if (repeatAt(i)) {
                        kind = 2;
                        break;
                    }
                    if (!small(D(i - 1)) || !small(D(i))) break;
                    data.push_back(static_cast<uint8_t>(D(i - 1) << 4 | D(i)));
                    i += 2;
                    // 63 is the most the count bits hold; one more would turn 0x40 into the repeat
                    // mark 0x80. A full run covers 1 + 62 * 2 = 125 bytes.
                    if (data.size() == 63) break;
                }
                put(static_cast<uint8_t>(0x40 + data.size()), data.data(), static_cast<uint32_t>(data.size()));
            }
        }
    }
    const uint32_t total = static_cast<uint32_t>(out.size());
    for (int k = 0; k < 4; k++) out[k] = static_cast<uint8_t>(total >> (8 * k)), out[4 + k] = static_cast<uint8_t>(length >> (8 * k));
    out[8] = 1;
    return out;
}

// Band-like contents: halftoned grays as the tiles lay them, their edges,
// near-ramps of small steps, bursts, noise; and every length around a block.
TEST_F(RasterCodec, CodesExactlyAsTheRunChoiceDefines) {
    std::mt19937 rng(2024);
    std::vector<std::vector<uint8_t>> inputs;
    const HalftoneTile *gray = scm_BuiltinTile(TILE_SET_B, 90), *light = scm_BuiltinTile(TILE_SET_C, 200);
    for (const HalftoneTile *t : {gray, light}) {
        std::vector<uint8_t> band;
        for (int row = 0; row < 24; row++)
            for (int w = 0; w < 60; w++) {
                uint32_t word = t->rowData()[(row % t->rows) * t->wordsPerRow + w % t->wordsPerRow];
                // Outside the gray every fifth row is solid ones and the others are blank.
                if (w < 7 || w > 50) word = row % 5 ? 0 : 0xFFFFFFFFu;  // paper and a rule around the gray
                for (int k = 0; k < 4; k++) band.push_back(static_cast<uint8_t>(word >> (8 * k)));
            }
        inputs.push_back(band);
    }
    for (int trial = 0; trial < 300; trial++) {
        std::vector<uint8_t> v(1 + rng() % 1200);
        uint8_t value = static_cast<uint8_t>(rng());
        for (auto &b : v) {
            // trial % 6 sets the mix: 0 gives one value throughout, 1 adds small steps, 2 adds
            // noise, and higher values add bursts that are zero two times out of three.
            switch (rng() % (1 + trial % 6)) {
            case 0: break;                                                     // repeat
            // -8 to +7, exactly the steps that fit a nibble.
            case 1: value = static_cast<uint8_t>(value + rng() % 16 - 8); break;  // small step
            case 2: value = static_cast<uint8_t>(rng()); break;                // noise
            default: value = rng() % 3 ? 0 : static_cast<uint8_t>(rng()); break;
            }
            b = value;
        }
        inputs.push_back(v);
    }
    for (const std::vector<uint8_t> &in : inputs) {
        if (in.size() <= 14) continue;
        const std::vector<uint8_t> model = ModelCode(in);
        uint32_t n = 0;
        // The area is exactly the model's size, which proves that an exact fit is enough and lets
        // the whole vectors be compared.
        std::vector<uint8_t> stream = Code(in, static_cast<uint32_t>(model.size()), &n);
        ASSERT_EQ(n, model.size()) << in.size();
        EXPECT_EQ(stream, model) << in.size();
        // one byte less of room: the coder gives up, never writing past it
        Code(in, static_cast<uint32_t>(model.size()) - 1, &n);
        EXPECT_EQ(n, RASTER_NOT_CODED);
    }
}

// Decoding with every word's bytes reversed equals decoding, then reversing
// every word the decode reached, over sound and damaged streams, lengths
// that end inside a word and buffers that hold other bytes beforehand.
TEST_F(RasterCodec, SwappedDecodeIsDecodeThenSwap) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 3000; trial++) {
        // Never under 15 bytes, so the input is always coded and n counts a stream with a header
        // and at least one run.
        std::vector<uint8_t> in(15 + rng() % 700);
        for (size_t i = 0; i < in.size(); i++) in[i] = rng() % 4 ? static_cast<uint8_t>(i / 9) : static_cast<uint8_t>(rng());
        std::vector<uint8_t> stream(in.size() * 2 + 64);
        uint32_t n = scm_CompressRaster(stream.data(), static_cast<uint32_t>(stream.size()), in.data(),
                                        static_cast<uint32_t>(in.size()), 1);
        ASSERT_NE(n, RASTER_NOT_CODED);
        stream.resize(n);
        // Keeps 12 to n bytes: the header stays whole but may now state more than is there.
        if (trial % 3 == 1) stream.resize(12 + rng() % (n - 11));             // cut short
        if (trial % 3 == 2) stream[12 + rng() % (n - 12)] = static_cast<uint8_t>(rng());  // a damaged byte
        const uint32_t length = static_cast<uint32_t>(stream.size());
        const uint32_t room = static_cast<uint32_t>(rng() % (in.size() + 8));
        // Room is rounded up to whole words because the swap moves whole words: with room = 5 the
        // second word reaches to byte 8. Eight more bytes show any write beyond.
        std::vector<uint8_t> before((room + 3) / 4 * 4 + 8);
        for (auto &b : before) b = static_cast<uint8_t>(rng());

        // Both buffers start alike, so old bytes that a partly filled last word swaps into place
        // match as well.
        std::vector<uint8_t> plain = before, swapped = before;
        const uint32_t got = scm_DecompressRaster(plain.data(), room, stream.data(), length);
        // got = 5 reverses two words, including the three bytes the decode did not reach.
        for (uint32_t w = 0; w < (got + 3) / 4; w++) std::reverse(plain.begin() + 4 * w, plain.begin() + 4 * w + 4);
        EXPECT_EQ(scm_DecompressRasterSwapped(swapped.data(), room, stream.data(), length), got);
        ASSERT_EQ(swapped, plain) << "trial " << trial;
    }
}

// ------------------------------------------------------------------------
// Bitmap runs

std::vector<uint32_t> Disc(uint32_t w, uint32_t h) {
    uint32_t words = (w + 31) / 32;
    std::vector<uint32_t> bits(static_cast<size_t>(words) * h, 0);
    // An ellipse that fills w by h: the vertical distance is scaled by r * r / (h * h / 4), so a
    // mask of 33 by 7 still touches all four sides.
    double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, r = w / 2.0;
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) * (r * r) / (h * h / 4.0) <= r * r)
                bits[y * words + x / 32] |= 0x80000000u >> (x % 32);
    // The leftmost pixel is the top bit of a word. Bits to the right of w stay zero, and the round
    // trip relies on that when it compares whole words.
    return bits;
}

TEST_F(RunCodec, RoundTripsMasks) {
    std::mt19937 rng(5);
    struct Case {
        uint32_t w, h;
        // 0 is the plain disc, 1 adds ink to about a third of the pixels for many short runs, 2 is
        // blank.
        int kind;
    } cases[] = {{1, 1, 0}, {31, 31, 0}, {33, 7, 1}, {101, 101, 0}, {257, 40, 1}, {64, 64, 2}, {600, 3, 1}};
    for (const Case &c : cases) {
        uint32_t words = (c.w + 31) / 32;
        std::vector<uint32_t> mask = Disc(c.w, c.h);
        if (c.kind == 1)
            for (uint32_t y = 0; y < c.h; y++)
                for (uint32_t x = 0; x < c.w; x++)
                    if (rng() % 3 == 0) mask[y * words + x / 32] |= 0x80000000u >> (x % 32);
        if (c.kind == 2) std::fill(mask.begin(), mask.end(), 0);
        std::vector<uint8_t> stream(1 << 20);
        uint32_t length = 0;
        ASSERT_EQ(scm_EncodeBitmapRuns(c.w, c.h, mask.data(), stream.data(), static_cast<uint32_t>(stream.size()),
                                       &length),
                  1);
        // Filled with ones so that the decoder has to write the white pixels and the padding bits
        // too.
        std::vector<uint32_t> back(mask.size(), 0xFFFFFFFFu);
        ASSERT_EQ(scm_DecodeBitmapRuns(c.w, stream.data(), length, back.data(), 1, c.h), 1) << c.w;
        EXPECT_EQ(back, mask) << c.w << "x" << c.h;
        if (c.h > 2) {  // a window of rows
            std::vector<uint32_t> part(static_cast<size_t>(words) * 2);
            // Rows count from 1 and both ends are included, so 2 to 3 is two rows and starts one
            // row into the mask.
            ASSERT_EQ(scm_DecodeBitmapRuns(c.w, stream.data(), length, part.data(), 2, 3), 1);
            EXPECT_TRUE(std::equal(part.begin(), part.end(), mask.begin() + words));
        }
    }
}

TEST_F(RunCodec, ExactEncodings) {
    std::vector<uint8_t> out(70000);
    uint32_t length = 0;
    // three blank rows, then a row with one black run of 255 pixels
    std::vector<uint32_t> mask(4 * 9, 0);
    for (uint32_t x = 0; x < 255; x++) mask[3 * 9 + x / 32] |= 0x80000000u >> (x % 32);
    ASSERT_EQ(scm_EncodeBitmapRuns(288, 4, mask.data(), out.data(), 100, &length), 1);
    EXPECT_EQ(out[0], 0x30);                    // the repeat record
    // The 33 white pixels after the black run are not counted.
    EXPECT_EQ(out[1], 2);                       // fresh: two runs
    EXPECT_EQ(out[2], 0);                       // white 0
    // A run of 255 takes three bytes: 0xFF, then the length with its low byte first.
    EXPECT_EQ(out[3], 0xFF);                    // black 255
    EXPECT_EQ(out[4], 0xFF);
    EXPECT_EQ(out[5], 0x00);
    // a row of 300 runs
    std::vector<uint32_t> stripes(10, 0);
    for (uint32_t x = 1; x < 300; x += 2) stripes[x / 32] |= 0x80000000u >> (x % 32);
    ASSERT_EQ(scm_EncodeBitmapRuns(320, 1, stripes.data(), out.data(), 1000, &length), 1);
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0x00);
    // 0x012C is 300, low byte first. Pixel 0 is white and black and white then alternate up to
    // pixel 299; the white rest of the row is dropped.
    EXPECT_EQ(out[2], 0x2C);
    EXPECT_EQ(out[3], 0x01);
    // a row that shifts by one pixel is a delta record of one byte
    std::vector<uint32_t> two(2, 0);
    // Pixels 4 to 7, then 5 to 8: both edges of the black run move right by one.
    two[0] = 0x0F000000u;
    two[1] = 0x07800000u;
    ASSERT_EQ(scm_EncodeBitmapRuns(32, 2, two.data(), out.data(), 100, &length), 1);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(out[3], 0x99);
}

TEST_F(RunCodec, SmallAreaIsNotPassedButTheLengthIsReported) {
    std::vector<uint32_t> mask = Disc(101, 101);
    std::vector<uint8_t> big(1 << 16), small(40 + 8, 0xCD);
    uint32_t full = 0, length = 0;
    ASSERT_EQ(scm_EncodeBitmapRuns(101, 101, mask.data(), big.data(), static_cast<uint32_t>(big.size()), &full), 1);
    EXPECT_EQ(scm_EncodeBitmapRuns(101, 101, mask.data(), small.data(), 40, &length), 0);
    // The length needed is reported even on failure, so a caller can size its area from a first
    // try.
    EXPECT_EQ(length, full);
    for (int i = 40; i < 48; i++) EXPECT_EQ(small[i], 0xCD);
}

TEST_F(RunCodec, DamagedStreamsNeverOverrunTheRows) {
    std::mt19937 rng(17);
    for (int trial = 0; trial < 3000; trial++) {
        uint32_t w = 1 + rng() % 200, rows = 1 + rng() % 20, words = (w + 31) / 32;
        std::vector<uint8_t> stream(rng() % 64);
        for (auto &b : stream) b = static_cast<uint8_t>(rng());
        std::vector<uint32_t> out(static_cast<size_t>(words) * rows + 4, 0xABABABABu);
        // The result is ignored, since random bytes may or may not decode; only the guard words
        // behind the last row count.
        scm_DecodeBitmapRuns(w, stream.data(), static_cast<uint32_t>(stream.size()), out.data(), 1, rows);
        for (size_t i = static_cast<size_t>(words) * rows; i < out.size(); i++) ASSERT_EQ(out[i], 0xABABABABu);
    }
}

TEST_F(RunCodec, SplitRowDropsTheTrailingWhiteRun) {
    uint32_t runs[8], n = 0;
    const uint32_t blank[1] = {0};
    ASSERT_EQ(scm_SplitRowRuns(blank, 4, runs, &n, 8), 1);
    // A blank row keeps its one white run, although that run is also the trailing one.
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(runs[0], 32u);
    // Runs start with white, so a row that begins with ink gets a white run of 0 first. Then 4
    // black, 16 white, 4 black; the last 8 white pixels are dropped.
    const uint32_t inkFirst[1] = {0xF0000F00u};
    ASSERT_EQ(scm_SplitRowRuns(inkFirst, 4, runs, &n, 8), 1);
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(runs[0], 0u);
    EXPECT_EQ(runs[1], 4u);
    EXPECT_EQ(runs[2], 16u);
    EXPECT_EQ(runs[3], 4u);
    // Four runs do not fit in room for three, which is reported as 0.
    EXPECT_EQ(scm_SplitRowRuns(inkFirst, 4, runs, &n, 3), 0);
}

TEST_F(RunCodec, RunCodedPenDotUnpacks) {
    std::vector<uint32_t> mask = Disc(41, 41);
    std::vector<uint8_t> stream(8192);
    uint32_t length = 0;
    ASSERT_EQ(scm_EncodeBitmapRuns(41, 41, mask.data(), stream.data(), 8192, &length), 1);
    // The record and its run stream share one block of memory, so the size has to include the
    // coded length.
    std::vector<uint8_t> storage(sizeof(PenDot) + length + 4);
    PenDot *dot = reinterpret_cast<PenDot *>(storage.data());
    *dot = PenDot{};
    dot->width = 41;
    dot->height = 41;
    dot->runCoded = 1;
    // Counts the bytes of the coded stream, not those of the unpacked rows.
    dot->maskBytes = length;
    std::memcpy(dot->mask(), stream.data(), length);
    uint32_t *rows = scm_UnpackBitmapRecord(dot);
    ASSERT_NE(rows, nullptr);
    EXPECT_TRUE(std::equal(mask.begin(), mask.end(), rows));
    // The unpacked rows are a separate allocation that the caller has to free.
    mem_Free(rows);
}

}  // namespace
