// font_data.h: downloaded-font data for the tests: font headers with their
// segments and bitmap characters, in the download format (big-endian).
#ifndef XL_TESTS_FONT_DATA_H
#define XL_TESTS_FONT_DATA_H

#include <cstdint>
#include <string>
#include <vector>

namespace xltest {

inline void PutBE16(std::vector<uint8_t> &v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}
inline void PutBE32(std::vector<uint8_t> &v, uint32_t x) {
    PutBE16(v, x >> 16);
    PutBE16(v, x & 0xFFFF);
}

// The fixed part: format 0, orientation, symbol set, technology, characters.
inline std::vector<uint8_t> FontFixedPart(uint8_t technology = 254, uint16_t chars = 256, uint8_t orientation = 0,
                                          uint16_t symbolSet = 277) {
    std::vector<uint8_t> v{0, orientation};
    PutBE16(v, symbolSet);
    v.push_back(technology);
    v.push_back(0);
    PutBE16(v, chars);
    return v;
}

inline void PutSegment(std::vector<uint8_t> &v, const std::string &tag, const std::vector<uint8_t> &body) {
    v.push_back(static_cast<uint8_t>(tag[0]));
    v.push_back(static_cast<uint8_t>(tag[1]));
    PutBE32(v, static_cast<uint32_t>(body.size()));
    v.insert(v.end(), body.begin(), body.end());
}

inline void PutNullSegment(std::vector<uint8_t> &v) {
    v.insert(v.end(), {0xFF, 0xFF, 0, 0, 0, 0});
}

inline std::vector<uint8_t> Resolution(uint16_t x, uint16_t y) {
    std::vector<uint8_t> v;
    PutBE16(v, x);
    PutBE16(v, y);
    return v;
}

// A bitmap font header: the fixed part, 'BR' and the null segment.
inline std::vector<uint8_t> BitmapFontHeader(uint16_t resolution, uint8_t orientation = 0) {
    std::vector<uint8_t> v = FontFixedPart(254, 256, orientation);
    PutSegment(v, "BR", Resolution(resolution, resolution));
    PutNullSegment(v);
    return v;
}

// A bitmap character: format 0, class 0, left, top, width, height, rows of
// (width + 7) / 8 bytes.
inline std::vector<uint8_t> BitmapCharData(int16_t left, int16_t top, uint16_t width, uint16_t height,
                                           const std::vector<uint8_t> &rows) {
    std::vector<uint8_t> v{0, 0};
    PutBE16(v, static_cast<uint16_t>(left));
    PutBE16(v, static_cast<uint16_t>(top));
    PutBE16(v, width);
    PutBE16(v, height);
    v.insert(v.end(), rows.begin(), rows.end());
    return v;
}

// A character whose pixel (c, r) is ink when (c * 7 + r * 3) % 5 < 2: every
// row and column differs, so shifts and turns show.
inline std::vector<uint8_t> PatternRows(uint16_t width, uint16_t height) {
    const uint32_t rowBytes = (width + 7u) / 8u;
    std::vector<uint8_t> rows(rowBytes * height, 0);
    for (uint32_t r = 0; r < height; r++)
        for (uint32_t c = 0; c < width; c++)
            if ((c * 7 + r * 3) % 5 < 2) rows[r * rowBytes + c / 8] |= static_cast<uint8_t>(0x80u >> (c % 8));
    return rows;
}
inline bool PatternInk(int c, int r) { return (c * 7 + r * 3) % 5 < 2; }

}  // namespace xltest

#endif
