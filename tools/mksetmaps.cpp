// mksetmaps: writes the glyph source's symbol-set map blocks (a C++ source
// file) from the C library's character-set converter. Run once; its output,
// glyphsrc/ft_maps.cpp, is checked in:
//
//   build/bin/xl_mksetmaps > glyphsrc/ft_maps.cpp
//
// Each set maps its codes 32-255 to Unicode values (0 where the set has no
// character); the symbol sets map each code to itself, the face's own code.
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct SetSpec {
    const char *tag;      // two letters, as the renderer's tag table holds them
    const char *name;     // the PCL name of the set
    const char *charset;  // the converter's name; null: the face's own codes
    uint16_t first, last;
};

// The text sets, then the two symbol sets (those only in the TrueType-kind
// block: Symbol and Wingdings are TrueType-kind built-ins).
const SetSpec kSets[] = {
    {"US", "0U", "ASCII", 32, 126},
    {"E1", "0N", "ISO-8859-1", 32, 255},
    {"E2", "2N", "ISO-8859-2", 32, 255},
    {"E5", "5N", "ISO-8859-9", 32, 255},
    {"R8", "8U", "HP-ROMAN8", 32, 255},
    {"PC", "10U", "IBM437", 32, 255},
    {"PM", "12U", "IBM850", 32, 255},
    {"W1", "19U", "CP1252", 32, 255},
    {"SY", "19M", nullptr, 32, 255},
    {"WD", "579L", nullptr, 32, 255},
};
constexpr int kTextSets = 8;

uint16_t Convert(iconv_t cd, unsigned code) {
    char in[1] = {static_cast<char>(code)};
    unsigned char out[8] = {};
    char *inp = in, *outp = reinterpret_cast<char *>(out);
    size_t inLeft = 1, outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || outLeft != 6)
        return 0;
    unsigned u = static_cast<unsigned>(out[0]) << 8 | out[1];
    if (u < 0x20 || (u >= 0x7F && u < 0xA0)) return 0;  // controls have no glyph
    return static_cast<uint16_t>(u);
}

std::vector<uint8_t> Block(int from, int to) {
    const int count = to - from;
    std::vector<uint8_t> b(8 + 16 * count, 0);
    auto put16 = [&](size_t at, unsigned v) { b[at] = v >> 8; b[at + 1] = v & 0xFF; };
    auto put32 = [&](size_t at, unsigned v) { put16(at, v >> 16); put16(at + 2, v & 0xFFFF); };
    put16(4, count);
    put16(6, 16);
    for (int i = from; i < to; ++i) {
        const SetSpec &s = kSets[i];
        size_t e = 8 + 16 * (i - from);
        b[e] = s.tag[0];
        b[e + 1] = s.tag[1];
        put16(e + 8, s.first);
        put16(e + 10, s.last - s.first + 1);
        put32(e + 12, static_cast<unsigned>(b.size()));
        iconv_t cd = s.charset ? iconv_open("UCS-2BE", s.charset) : nullptr;
        if (s.charset && cd == reinterpret_cast<iconv_t>(-1)) {
            std::fprintf(stderr, "no converter for %s\n", s.charset);
            std::exit(1);
        }
        for (unsigned c = s.first; c <= s.last; ++c) {
            uint16_t v = cd ? Convert(cd, c) : static_cast<uint16_t>(c);
            b.push_back(v >> 8);
            b.push_back(v & 0xFF);
        }
        if (cd) iconv_close(cd);
    }
    put32(0, static_cast<unsigned>(b.size()));
    return b;
}

void Emit(const char *name, const std::vector<uint8_t> &b) {
    std::printf("const uint8_t %s[%zu] = {", name, b.size());
    for (size_t i = 0; i < b.size(); ++i)
        std::printf("%s0x%02X,", i % 16 ? " " : "\n    ", b[i]);
    std::printf("\n};\n\n");
}

}  // namespace

int main() {
    std::printf("/*\n** ft_maps.cpp: the symbol-set map blocks of the scaler's built-in fonts,\n"
                "** written by tools/mksetmaps.cpp from the C library's character-set\n"
                "** converter. Do not edit; run the tool again.\n**\n"
                "** Sets:");
    for (const SetSpec &s : kSets) std::printf(" %s (%s)", s.name, s.tag);
    std::printf(".\n*/\n#include \"ft_maps.h\"\n\n");
    Emit("scalerMapsTrueType", Block(0, static_cast<int>(sizeof kSets / sizeof kSets[0])));
    Emit("scalerMapsScalable", Block(0, kTextSets));
    std::printf("const uint32_t scalerMapsTrueTypeLength = sizeof scalerMapsTrueType;\n"
                "const uint32_t scalerMapsScalableLength = sizeof scalerMapsScalable;\n");
    return 0;
}
