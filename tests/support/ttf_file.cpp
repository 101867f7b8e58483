// ttf_file.cpp: a small TrueType file reader for download tests.
#include "support/ttf_file.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace xltest {

// Reads a TrueType file into memory and answers questions about it straight from the bytes,
// without building any tables of its own. Each query finds its table again through the directory,
// and character lookup, glyph data and component lists build on one another in that order. Load
// must succeed first; globalTables then packs chosen tables into a smaller font for a download
// header.
bool TtfFile::load(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    uint32_t o, l;
    return bytes_.size() > 12 && table("head", &o, &l) && table("glyf", &o, &l) && table("loca", &o, &l);
}

// Big-endian; a read past the end gives 0, so callers walk offsets from the file without checking
// each one.
uint32_t TtfFile::u16(size_t at) const {
    return at + 2 <= bytes_.size() ? (uint32_t{bytes_[at]} << 8 | bytes_[at + 1]) : 0;
}
uint32_t TtfFile::u32(size_t at) const { return u16(at) << 16 | u16(at + 2); }

bool TtfFile::table(const char *tag, uint32_t *offset, uint32_t *length) const {
    const uint32_t n = u16(4);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = 12 + 16 * i;
        // The directory starts at byte 12 with 16 bytes an entry: the tag, a checksum, the offset
        // and the length.
        if (e + 16 <= bytes_.size() && std::memcmp(&bytes_[e], tag, 4) == 0) {
            *offset = u32(e + 8);
            *length = u32(e + 12);
            // Added in 64 bits, since a large offset and length could wrap in 32 and seem to fit.
            return static_cast<uint64_t>(*offset) + *length <= bytes_.size();
        }
    }
    return false;
}

uint32_t TtfFile::unitsPerEm() const {
    uint32_t o, l;
    return table("head", &o, &l) ? u16(o + 18) : 0;
}

uint32_t TtfFile::glyphOf(uint32_t unicode) const {
    uint32_t o, l;
    if (!table("cmap", &o, &l)) return 0;
    const uint32_t n = u16(o + 2);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t platform = u16(o + 4 + 8 * i), encoding = u16(o + 6 + 8 * i);
        const size_t sub = o + u32(o + 8 + 8 * i);
        // Only the Windows Unicode BMP subtable in format 4 is used; a font without one gives
        // glyph 0 for every character.
        if (platform != 3 || encoding != 1 || u16(sub) != 4) continue;
        const uint32_t segs = u16(sub + 6) / 2;
        // The extra 2 skips a padding word after the end codes. With 3 segments the arrays start
        // at 14, 22, 28 and 34 from the subtable.
        const size_t ends = sub + 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs,
                     ranges = deltas + 2 * segs;
        for (uint32_t s = 0; s < segs; ++s) {
            const uint32_t end = u16(ends + 2 * s), start = u16(starts + 2 * s);
            // Segments are sorted by end code, so the first one that ends at or after the
            // character is the only one that can hold it.
            if (unicode > end) continue;
            if (unicode < start) return 0;
            const uint32_t delta = u16(deltas + 2 * s), range = u16(ranges + 2 * s);
            // The delta works modulo 65536: 0x41 with delta 0xFFE3 gives 0x10024, so glyph 0x24.
            if (range == 0) return (unicode + delta) & 0xFFFF;
            // The range offset counts from its own position in the file, not from the start of the
            // array.
            const uint32_t g = u16(ranges + 2 * s + range + 2 * (unicode - start));
            return g ? (g + delta) & 0xFFFF : 0;
        }
    }
    return 0;
}

std::vector<uint8_t> TtfFile::glyphData(uint32_t glyphId) const {
    uint32_t ho, hl, lo, ll, go, gl;
    if (!table("head", &ho, &hl) || !table("loca", &lo, &ll) || !table("glyf", &go, &gl)) return {};
    const bool longOffsets = u16(ho + 50) != 0;
    uint32_t from, to;
    if (longOffsets) {
        from = u32(lo + 4 * glyphId);
        to = u32(lo + 4 * glyphId + 4);
    } else {
        // The short format stores offsets halved.
        from = 2 * u16(lo + 2 * glyphId);
        to = 2 * u16(lo + 2 * glyphId + 2);
    }
    // Equal offsets mean a glyph without an outline, such as a space.
    if (to <= from || to > gl) return {};
    return std::vector<uint8_t>(bytes_.begin() + go + from, bytes_.begin() + go + to);
}

std::vector<uint32_t> TtfFile::components(uint32_t glyphId) const {
    std::vector<uint8_t> g = glyphData(glyphId);
    std::vector<uint32_t> out;
    // A negative contour count marks a composite; simple glyphs have no components.
    if (g.size() < 10 || static_cast<int16_t>(g[0] << 8 | g[1]) >= 0) return out;
    size_t at = 10;
    for (;;) {
        if (at + 4 > g.size()) break;
        const uint32_t flags = g[at] << 8 | g[at + 1];
        out.push_back(g[at + 2] << 8 | g[at + 3]);
        // Bit 0 makes the two arguments words instead of bytes, and a scale adds 2, 4 or 8 bytes.
        // Flags 0x0029 advance by 4 + 4 + 2 = 10, and bit 5 announces another component.
        at += 4 + ((flags & 0x0001) ? 4 : 2);
        if (flags & 0x0008) at += 2;
        else if (flags & 0x0040) at += 4;
        else if (flags & 0x0080) at += 8;
        if (!(flags & 0x0020)) break;
    }
    return out;
}

std::vector<uint8_t> TtfFile::globalTables(const std::vector<std::string> &tags) const {
    static const std::vector<std::string> kTags = {"cvt ", "fpgm", "head", "hhea", "hmtx", "maxp", "prep"};
    std::vector<std::pair<const char *, std::pair<uint32_t, uint32_t>>> found;
    for (const std::string &tag : tags.empty() ? kTags : tags) {
        uint32_t o, l;
        // Tables the file lacks are left out, so the directory is sized from those found.
        if (tag.size() == 4 && table(tag.c_str(), &o, &l)) found.push_back({tag.c_str(), {o, l}});
    }
    std::vector<uint8_t> out(12 + 16 * found.size(), 0);
    auto put16 = [&](size_t at, uint32_t v) { out[at] = v >> 8; out[at + 1] = v & 0xFF; };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, v >> 16); put16(at + 2, v & 0xFFFF); };
    put32(0, 0x00010000);
    put16(4, static_cast<uint32_t>(found.size()));
    for (size_t i = 0; i < found.size(); ++i) {
        const size_t e = 12 + 16 * i;
        std::memcpy(&out[e], found[i].first, 4);
        // Offsets are multiples of four because the directory is and each table is padded after
        // copying: with seven tables the first starts at 124, and if it has 54 bytes the next
        // starts at 180. The entry keeps the unpadded length, and its checksum stays zero.
        put32(e + 8, static_cast<uint32_t>(out.size()));
        put32(e + 12, found[i].second.second);
        out.insert(out.end(), bytes_.begin() + found[i].second.first,
                   bytes_.begin() + found[i].second.first + found[i].second.second);
        while (out.size() % 4) out.push_back(0);
    }
    return out;
}

}  // namespace xltest
