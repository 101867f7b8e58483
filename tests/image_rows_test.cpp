// Image rows to gray bytes, checked against the plain per-pixel forms: the
// RGB rule on every one of the 2^24 colours (direct and inverted, through
// the row expansion too), every other pixel form on rows of runs and noise
// at every width to past two words, in place and apart; the run finder of
// the run renderer on the same rows, and its white and black spans into a
// strip row bit by bit.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "gstate.h"
#include "imgint.h"

namespace {

// The RGB rule as written: each component as byte / 255, the weighted sum
// in single precision and in this order, cut to 0..1 and scaled.
uint8_t PlainRgbToGray(uint8_t r, uint8_t g, uint8_t b) {
    const float fr = static_cast<float>(r) / 255.0f;
    const float fg = static_cast<float>(g) / 255.0f;
    const float fb = static_cast<float>(b) / 255.0f;
    float sum = 0.3f * fr + 0.59f * fg + 0.11f * fb;
    if (!(sum > 0.0f)) sum = 0.0f;
    if (sum > 1.0f) sum = 1.0f;
    return static_cast<uint8_t>(255.0f * sum);
}

// One pixel of a row under a format, pixel by pixel: white and black RGB
// as they are, other colours by the rule; palette values past its end 0.
uint8_t PlainPixel(const std::vector<uint8_t> &src, uint32_t i, const PixelFormat &f) {
    auto mapped = [&f](uint32_t v) -> uint8_t {
        if (!f.indexed) return static_cast<uint8_t>(v);
        return v < f.paletteSize ? f.palette[v] : 0;
    };
    if (f.depth == 0) {
        const uint32_t bit = (src[i >> 3] >> (7 - (i & 7))) & 1;
        return f.indexed ? mapped(bit) : (bit ? 0xFF : 0x00);
    }
    if (f.depth == 1) {
        const uint32_t nibble = (i & 1) ? src[i >> 1] & 0x0F : src[i >> 1] >> 4;
        return f.indexed ? mapped(nibble) : static_cast<uint8_t>(nibble * 17);
    }
    if (f.rgb) {
        const uint8_t r = src[3 * i], g = src[3 * i + 1], b = src[3 * i + 2];
        uint8_t v;
        if (r == 255 && g == 255 && b == 255) v = 255;
        else if (r == 0 && g == 0 && b == 0) v = 0;
        else v = PlainRgbToGray(r, g, b);
        return f.invert ? static_cast<uint8_t>(255 - v) : v;
    }
    return mapped(src[i]);
}

PixelFormat Format(uint8_t depth, uint8_t indexed, uint8_t rgb, uint8_t invert, const std::vector<uint8_t> *palette) {
    PixelFormat f{};
    f.depth = depth;
    f.indexed = indexed;
    f.rgb = rgb;
    f.invert = invert;
    f.palette = palette != nullptr && !palette->empty() ? palette->data() : nullptr;
    f.paletteSize = palette != nullptr ? static_cast<uint16_t>(palette->size()) : 0;
    return f;
}

TEST(ImageRows, EveryRgbColourGivesThePlainRulesGray) {
    std::vector<uint8_t> row(3 * 65536), out(65536), inverted(65536);
    const PixelFormat direct = Format(2, 0, 1, 0, nullptr), flipped = Format(2, 0, 1, 1, nullptr);
    for (uint32_t r = 0; r < 256; r++) {
        for (uint32_t gb = 0; gb < 65536; gb++) {
            row[3 * gb] = static_cast<uint8_t>(r);
            row[3 * gb + 1] = static_cast<uint8_t>(gb >> 8);
            row[3 * gb + 2] = static_cast<uint8_t>(gb);
        }
        img_ExpandRow(row.data(), out.data(), 65536, direct);
        img_ExpandRow(row.data(), inverted.data(), 65536, flipped);
        for (uint32_t gb = 0; gb < 65536; gb++) {
            const uint8_t g = static_cast<uint8_t>(gb >> 8), b = static_cast<uint8_t>(gb);
            const uint8_t want = PlainRgbToGray(static_cast<uint8_t>(r), g, b);
            ASSERT_EQ(gs_RgbToGray(static_cast<uint8_t>(r), g, b), want) << r << " " << +g << " " << +b;
            const uint8_t row0 = PlainPixel(row, gb, direct), row1 = PlainPixel(row, gb, flipped);
            ASSERT_EQ(out[gb], row0) << r << " " << +g << " " << +b;
            ASSERT_EQ(inverted[gb], row1) << r << " " << +g << " " << +b;
        }
    }
}

// Rows that mix long runs of one value (the memo's case) with noise (every
// value after the last a new one), so that runs start and end at every
// offset of a word.
std::vector<uint8_t> RunsAndNoise(std::mt19937 &rng, size_t bytes, uint32_t values) {
    std::vector<uint8_t> v;
    while (v.size() < bytes) {
        const uint32_t length = 1 + rng() % 23;
        const bool run = rng() % 2 == 0;
        const uint8_t value = static_cast<uint8_t>(rng() % values);
        for (uint32_t k = 0; k < length && v.size() < bytes; k++)
            v.push_back(run ? value : static_cast<uint8_t>(rng() % values));
    }
    return v;
}

struct FormCase {
    const char *what;
    uint8_t depth, indexed, rgb, invert;
    int paletteSize;  /* -1 none */
    uint32_t values;  /* source bytes drawn from 0..values-1 */
};

TEST(ImageRows, EveryFormExpandsAsPixelByPixel) {
    const std::vector<FormCase> cases = {
        {"1 bit", 0, 0, 0, 0, -1, 256},
        {"1 bit, two entries", 0, 1, 0, 0, 2, 256},
        {"1 bit, one entry", 0, 1, 0, 0, 1, 256},
        {"1 bit, no palette", 0, 1, 0, 0, 0, 256},
        {"4 bits", 1, 0, 0, 0, -1, 256},
        {"4 bits, 16 entries", 1, 1, 0, 0, 16, 256},
        {"4 bits, 5 entries", 1, 1, 0, 0, 5, 256},
        {"8 bits", 2, 0, 0, 0, -1, 256},
        {"8 bits, 256 entries", 2, 1, 0, 0, 256, 256},
        {"8 bits, 300 entries", 2, 1, 0, 0, 300, 256},
        {"8 bits, 255 entries", 2, 1, 0, 0, 255, 256},
        {"8 bits, 3 entries, values to 5", 2, 1, 0, 0, 3, 5},
        {"8 bits, no palette", 2, 1, 0, 0, 0, 4},
        {"RGB", 2, 0, 1, 0, -1, 256},
        {"RGB of few levels", 2, 0, 1, 0, -1, 2},
        {"CMY", 2, 0, 1, 1, -1, 3},
    };
    std::mt19937 rng(21);
    for (const FormCase &c : cases) {
        std::vector<uint8_t> palette;
        if (c.paletteSize >= 0)
            for (int k = 0; k < c.paletteSize; k++) palette.push_back(static_cast<uint8_t>(rng()));
        const PixelFormat f = Format(c.depth, c.indexed, c.rgb, c.invert, c.paletteSize >= 0 ? &palette : nullptr);
        for (uint32_t width = 0; width <= 70; width++) {
            for (int trial = 0; trial < 6; trial++) {
                const size_t bytes = static_cast<size_t>(img_RawRowBytes(width, f));
                std::vector<uint8_t> src = RunsAndNoise(rng, bytes, c.values);
                std::vector<uint8_t> want(width);
                for (uint32_t i = 0; i < width; i++) want[i] = PlainPixel(src, i, f);
                /* apart, into a row of guards */
                std::vector<uint8_t> out(width + 8, 0xA5);
                img_ExpandRow(src.data(), out.data(), width, f);
                ASSERT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + width), want) << c.what << ", width " << width;
                ASSERT_EQ(std::vector<uint8_t>(out.begin() + width, out.end()), std::vector<uint8_t>(8, 0xA5))
                    << c.what << ", width " << width;
                /* in place: the source at the start of the row */
                std::vector<uint8_t> place(std::max<size_t>(bytes, width));
                if (bytes > 0) std::memcpy(place.data(), src.data(), bytes);
                img_ExpandRow(place.data(), place.data(), width, f);
                ASSERT_EQ(std::vector<uint8_t>(place.begin(), place.begin() + width), want)
                    << c.what << " in place, width " << width;
            }
        }
    }
}

TEST(ImageRows, RunEndsAreTheFirstDifferentByte) {
    std::mt19937 rng(6);
    for (uint32_t values : {2u, 3u, 256u}) {
        for (uint32_t width = 1; width <= 80; width++) {
            const std::vector<uint8_t> row = RunsAndNoise(rng, width, values);
            for (uint32_t i = 0; i < width; i++) {
                uint32_t j = i + 1;
                while (j < width && row[j] == row[i]) j++;
                ASSERT_EQ(img_GrayRunEnd(row.data(), i, width), j) << "width " << width << " from " << i;
            }
        }
        /* runs that end on each byte of a word, and at the row's end */
        for (uint32_t length = 1; length <= 40; length++) {
            std::vector<uint8_t> row(48, 7);
            if (length < row.size()) row[length] = 9;
            ASSERT_EQ(img_GrayRunEnd(row.data(), 0, static_cast<uint32_t>(row.size())),
                      length < row.size() ? length : row.size());
        }
    }
}

TEST(ImageRows, SolidSpansOverwriteExactlyTheirPositions) {
    std::mt19937 rng(3);
    const SpanPaint saved = imgSpanPaint;
    for (int32_t state : {SPAN_PAINT_WHITE, SPAN_PAINT_BLACK}) {
        imgSpanPaint = SpanPaint{state, nullptr, 0};
        for (int trial = 0; trial < 2000; trial++) {
            const int32_t a = static_cast<int32_t>(rng() % 200);
            const int32_t b = a + static_cast<int32_t>(rng() % (trial < 1000 ? 40 : 200));
            std::vector<uint32_t> row(16), want;
            for (uint32_t &w : row) w = rng();
            want = row;
            for (int32_t pos = a; pos <= b; pos++) {
                const uint32_t bit = 0x80000000u >> (pos & 31);
                want[pos / 32] = state == SPAN_PAINT_BLACK ? want[pos / 32] | bit : want[pos / 32] & ~bit;
            }
            img_FillSpanWithPaint(row.data() + a / 32, a, b, 0);
            ASSERT_EQ(row, want) << "state " << state << " span " << a << ".." << b;
        }
    }
    imgSpanPaint = saved;
}

}  // namespace
