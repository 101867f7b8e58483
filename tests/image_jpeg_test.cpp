// The JPEG decoder against libjpeg-turbo: files libjpeg encodes (gray and
// YCbCr, every usual sampling, restart intervals, qualities, odd sizes)
// decode within one level of libjpeg's own integer decoding; and the files
// the decoder refuses or takes in its own way, each with its error.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image.h"
#include "imgint.h"
#include "kernel.h"
#include "support/host_tempdir.h"
#include "support/img_job.h"
#include "support/jpeg_files.h"
#include "support/jpeg_own.h"
#include "support/pattern_jobs.h"

using namespace xltest;

namespace {

// The largest error and its spread are kept apart, since an error of one level can be harmless in
// places yet cover the whole picture.
struct Agreement {
    int maxDiff = 0;
    double differing = 0;  // share of pixels off by any amount
};

// Buffers of unequal size, or empty ones, report maxDiff 256, more than two bytes can differ by,
// so a limit of 1 fails instead of passing with nothing compared. differing stays 0 then, so
// callers have to test maxDiff too.
Agreement Compare(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    Agreement r;
    if (a.size() != b.size() || a.empty()) {
        r.maxDiff = 256;
        return r;
    }
    size_t off = 0;
    for (size_t i = 0; i < a.size(); i++) {
        // Both bytes are promoted to int before the subtraction, so 3 - 5 is -2 and counts as 2
        // instead of wrapping round to 254.
        const int d = std::abs(a[i] - b[i]);
        if (d) off++;
        r.maxDiff = std::max(r.maxDiff, d);
    }
    r.differing = static_cast<double>(off) / a.size();
    return r;
}

struct Case {
    const char *what;
    JpegSpec desc;
};

TEST(Jpeg, DecodesWithinOneLevelOfLibjpeg) {
    // The two triples are the components' horizontal and vertical sampling factors, followed by
    // the quality and, where given, the restart interval. Sizes such as 97x61 are no multiple of
    // 8, so the last blocks reach past the picture and have to be cropped.
    const std::vector<Case> cases = {
        {"gray q75 97x61", {97, 61, 1, {1, 1, 1}, {1, 1, 1}, 75}},
        {"gray q50 64x64", {64, 64, 1, {1, 1, 1}, {1, 1, 1}, 50}},
        {"gray q100 33x9", {33, 9, 1, {1, 1, 1}, {1, 1, 1}, 100}},
        {"gray 2x2 sampled 45x37", {45, 37, 1, {2, 1, 1}, {2, 1, 1}, 80}},
        {"4:4:4 q90 130x70", {130, 70, 3, {1, 1, 1}, {1, 1, 1}, 90}},
        {"4:2:0 q75 101x77", {101, 77, 3, {2, 1, 1}, {2, 1, 1}, 75}},
        {"4:2:2 q85 66x40", {66, 40, 3, {2, 1, 1}, {1, 1, 1}, 85}},
        {"Y 1x1 under 2x2 chroma 70x50", {70, 50, 3, {1, 2, 2}, {1, 2, 2}, 75}},
        {"4:2:0 restart 1", {75, 53, 3, {2, 1, 1}, {2, 1, 1}, 75, 1}},
        {"gray restart 3", {75, 53, 1, {1, 1, 1}, {1, 1, 1}, 60, 3}},
        {"4:2:2 restart 7", {99, 41, 3, {2, 1, 1}, {1, 1, 1}, 95, 7}},
        {"one pixel", {1, 1, 1, {1, 1, 1}, {1, 1, 1}, 75}},
    };
    for (const Case &c : cases) {
        const std::vector<uint8_t> file = EncodeJpeg(c.desc, PhotoPixels(c.desc.width, c.desc.height, c.desc.components));
        const OwnDecode own = DecodeWithRenderer(file, c.desc.width, c.desc.height);
        ASSERT_TRUE(own.ok) << c.what << ": error " << own.code << " detail " << int(own.detail);
        const Agreement a = Compare(own.pixels, ReferenceDecode(file));
        EXPECT_LE(a.maxDiff, 1) << c.what;
        // In the one-pixel case a single wrong level is a share of 1, so that picture has to match
        // exactly.
        EXPECT_LE(a.differing, 0.04) << c.what;
    }
}

// A wrong restart number is taken as the next restart.
TEST(Jpeg, RestartMarkersAreTakenWhateverTheirNumber) {
    // 4:2:0 codes units of 16 x 16 pixels, so 80 x 48 holds 5 x 3 = 15 units, and an interval of 2
    // puts a marker after units 2, 4 and so on to 14: seven in all.
    JpegSpec desc{80, 48, 3, {2, 1, 1}, {2, 1, 1}, 75, 2};
    std::vector<uint8_t> file = EncodeJpeg(desc, PhotoPixels(80, 48, 3));
    // Taken before the markers are altered, so the expected pixels do not depend on how libjpeg
    // treats a wrong number.
    const std::vector<uint8_t> reference = ReferenceDecode(file);
    int changed = 0;
    // The search starts at the scan header, past the tables. In coded data a literal 0xFF is
    // followed by a stuffed 0x00, so 0xFF with D0 to D7 is a real restart marker.
    for (size_t i = FindMarker(file, 0xDA); i + 1 < file.size(); i++)
        if (file[i] == 0xFF && file[i + 1] >= 0xD0 && file[i + 1] <= 0xD7) {
            // Adding 3 modulo 8 changes each number and stays within D0 to D7: D0 becomes D3, and
            // D6 becomes D1.
            file[i + 1] = 0xD0 + ((file[i + 1] - 0xD0 + 3) & 7);
            changed++;
        }
    ASSERT_GT(changed, 3);
    const OwnDecode own = DecodeWithRenderer(file, 80, 48);
    ASSERT_TRUE(own.ok);
    EXPECT_LE(Compare(own.pixels, reference).maxDiff, 1);
}

// A 16-bit quantisation table prints its blocks flat; an 8-bit table in the
// same segment after it is read as it stands.
TEST(Jpeg, SixteenBitTablesPrintFlatAndTheNextTableReadsRight) {
    const JpegSpec desc{40, 24, 1, {1, 1, 1}, {1, 1, 1}, 75};
    const std::vector<uint8_t> file = EncodeJpeg(desc, PhotoPixels(40, 24, 1));
    const long dqt = FindMarker(file, 0xDB);
    ASSERT_GE(dqt, 0);
    ASSERT_EQ(file[dqt + 4], 0x00);  // one 8-bit table 0
    const std::vector<uint8_t> table(file.begin() + dqt + 5, file.begin() + dqt + 69);
    // Replaces the file's 69-byte segment by one that holds a 16-bit table numbered wide and then
    // the original 8-bit table numbered narrow. The length is 2 for itself, 1 + 128 and 1 + 64:
    // 196, which still fits the low length byte.
    auto withTables = [&](uint8_t wide, uint8_t narrow) {
        std::vector<uint8_t> segment = {0xFF, 0xDB, 0x00, 2 + 129 + 65, static_cast<uint8_t>(0x10 | wide)};
        segment.insert(segment.end(), 128, 0x01);
        segment.push_back(narrow);
        segment.insert(segment.end(), table.begin(), table.end());
        std::vector<uint8_t> out(file.begin(), file.begin() + dqt);
        out.insert(out.end(), segment.begin(), segment.end());
        out.insert(out.end(), file.begin() + dqt + 69, file.end());
        return out;
    };
    const OwnDecode flat = DecodeWithRenderer(withTables(0, 1), 40, 24);
    ASSERT_TRUE(flat.ok);
    for (uint8_t p : flat.pixels) ASSERT_EQ(p, 128);
    // With the numbers swapped, table 0 is the 8-bit one, which reads right if the decoder steps
    // over all 128 bytes of the wide table before it.
    const OwnDecode plain = DecodeWithRenderer(withTables(1, 0), 40, 24);
    ASSERT_TRUE(plain.ok);
    EXPECT_LE(Compare(plain.pixels, ReferenceDecode(file)).maxDiff, 1);
}

// A hand-made 8x8 file: one DC difference of 3 under a quantisation entry
// of 50 gives the coefficient 150, level 128 + 150 / 8 rounded: 147.
std::vector<uint8_t> TinyFile(const std::vector<uint8_t> &dcCounts, const std::vector<uint8_t> &dcValues,
                              const std::vector<uint8_t> &acCounts, const std::vector<uint8_t> &acValues,
                              const std::vector<uint8_t> &data, uint8_t quant = 50) {
    std::vector<uint8_t> f = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    f.insert(f.end(), 64, quant);
    const std::vector<uint8_t> sof = {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00};
    f.insert(f.end(), sof.begin(), sof.end());
    // counts is a copy, padded to the 16 code lengths. The values are not checked against it,
    // which lets the refusal cases build tables that contradict themselves.
    auto dht = [&f](uint8_t tcth, std::vector<uint8_t> counts, const std::vector<uint8_t> &values) {
        counts.resize(16, 0);
        const size_t len = 2 + 1 + 16 + values.size();
        f.insert(f.end(), {0xFF, 0xC4, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), tcth});
        f.insert(f.end(), counts.begin(), counts.end());
        f.insert(f.end(), values.begin(), values.end());
    };
    dht(0x00, dcCounts, dcValues);
    dht(0x10, acCounts, acValues);
    const std::vector<uint8_t> sos = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
    f.insert(f.end(), sos.begin(), sos.end());
    f.insert(f.end(), data.begin(), data.end());
    f.insert(f.end(), {0xFF, 0xD9});
    return f;
}

// With the DC coefficient alone set, all 64 pixels are equal. Without the multiplication by 50 the
// level would be 128 + 3 / 8, which rounds to 128.
TEST(Jpeg, DequantisesByTheTableEntry) {
    // DC '0' = size 2, bits '11' = 3; AC '0' = end of block; padded with ones
    const OwnDecode d = DecodeWithRenderer(TinyFile({1}, {2}, {1}, {0x00}, {0x6F}), 8, 8);
    ASSERT_TRUE(d.ok) << d.code << " " << int(d.detail);
    for (uint8_t p : d.pixels) ASSERT_EQ(p, 147);
}

struct Refusal {
    const char *what;
    std::vector<uint8_t> file;
    uint32_t width, height;
    uint16_t code;
    uint8_t kind, detail;
    int32_t colorSpace = 1;
};

// Works on its own copy, so one good file serves many cases. There is no bounds check: at and the
// bytes after it have to lie inside the file.
std::vector<uint8_t> Patched(std::vector<uint8_t> f, long at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) f[static_cast<size_t>(at++)] = b;
    return f;
}

TEST(Jpeg, RefusalsCarryTheirErrors) {
    const std::vector<uint8_t> gray = EncodeJpeg(JpegSpec{32, 16, 1}, PhotoPixels(32, 16, 1));
    const std::vector<uint8_t> color = EncodeJpeg(JpegSpec{32, 16, 3}, PhotoPixels(32, 16, 3));
    const std::vector<uint8_t> color420 = EncodeJpeg(JpegSpec{32, 16, 3, {2, 1, 1}, {2, 1, 1}}, PhotoPixels(32, 16, 3));
    JpegSpec progressive{32, 16, 1};
    progressive.progressive = true;
    const long sof = FindMarker(gray, 0xC0), colorSof = FindMarker(color, 0xC0), colorSos = FindMarker(color, 0xDA);
    std::vector<uint8_t> twoAfter = gray;
    twoAfter.insert(twoAfter.end(), {0x00, 0x00});
    // The ids change in the frame and in the scan alike, so the scan still names components of the
    // frame and the ids themselves are what is refused.
    std::vector<uint8_t> ids = Patched(color, colorSof + 13, {4});
    ids = Patched(ids, colorSof + 16, {5});
    ids = Patched(ids, colorSos + 7, {4});
    ids = Patched(ids, colorSos + 9, {5});
    const std::vector<uint8_t> late =
        EncodeJpeg(JpegSpec{32, 16, 1}, PhotoPixels(32, 16, 1), std::vector<uint8_t>(11000, 'x'));
    constexpr uint16_t IE = ERR_INTERNAL_ERROR;
    // In "AC index past 63" the symbol 0xF1 skips 15 coefficients and sets the next, so four of
    // them land on 16, 32, 48 and 64, the last one too far. The over-subscribed table asks for
    // three codes of length 1, where two exist.
    const std::vector<Refusal> cases = {
        {"progressive", EncodeJpeg(progressive, PhotoPixels(32, 16, 1)), 32, 16, ERR_UNSUPPORTED_COMPRESSED_FORMAT, SUBSYS_JPEG, 0},
        {"arithmetic frame skipped: no frame at SOS", Patched(gray, sof + 1, {0xC9}), 32, 16, IE, SUBSYS_JPEG, 26},
        {"DQT past byte 10,240", late, 32, 16, IE, SUBSYS_JPEG, 26},
        {"two bytes after EOI", twoAfter, 32, 16, ERR_MISSING_DATA, SUBSYS_JPEG, 0},
        {"ids 1, 4, 5", ids, 32, 16, ERR_COLOR_SPACE_MISMATCH, SUBSYS_JPEG, 0},
        {"gray file under RGB", gray, 32, 16, ERR_COLOR_SPACE_MISMATCH, SUBSYS_JPEG, 0, 2},
        {"frame of another size", gray, 32, 17, ERR_MISSING_DATA, SUBSYS_JPEG, 0},
        {"no SOI", Patched(gray, 1, {0xD9}), 32, 16, ERR_MISSING_DATA, SUBSYS_JPEG, 0},
        {"precision 12", Patched(gray, sof + 4, {12}), 32, 16, IE, SUBSYS_JPEG, 200},
        {"sampling factor 0", Patched(gray, sof + 11, {0x01}), 32, 16, IE, SUBSYS_JPEG, 200},
        {"sampling factor 5", Patched(gray, sof + 11, {0x51}), 32, 16, IE, SUBSYS_JPEG, 200},
        {"quantisation table 4 in the frame", Patched(gray, sof + 12, {4}), 32, 16, IE, SUBSYS_JPEG, 26},
        {"component 0 not a whole fraction of the largest sampling", Patched(color420, FindMarker(color420, 0xC0) + 14, {0x33}), 32, 16, IE,
         SUBSYS_JPEG, 200},
        {"a scan naming a component twice", Patched(color, colorSos + 7, {1}), 32, 16, IE, SUBSYS_JPEG, 26},
        {"DHT table 4", Patched(gray, FindMarker(gray, 0xC4) + 4, {0x04}), 32, 16, IE, SUBSYS_JPEG, 26},
        {"DQT table 4", Patched(gray, FindMarker(gray, 0xDB) + 4, {0x04}), 32, 16, IE, SUBSYS_JPEG, 26},
        {"over-subscribed code lengths", TinyFile({3}, {0, 1, 2}, {1}, {0x00}, {0x6F}), 8, 8, IE, SUBSYS_JPEG, 200},
        {"code counts above 256", TinyFile({0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255}, std::vector<uint8_t>(200, 0), {1}, {0},
                                           {0x6F}),
         8, 8, IE, SUBSYS_JPEG, 200},
        {"AC index past 63", TinyFile({1}, {0}, {1}, {0xF1}, {0x2A, 0xFF, 0x00}), 8, 8, IE, SUBSYS_JPEG, 200},
        {"DC size 12", TinyFile({1}, {12}, {1}, {0x00}, {0x00, 0x00}), 8, 8, IE, SUBSYS_JPEG, 200},
        {"AC size 11", TinyFile({1}, {0}, {1}, {0x0B}, {0x00, 0x00}), 8, 8, IE, SUBSYS_JPEG, 200},
    };
    for (const Refusal &c : cases) {
        const OwnDecode d = DecodeWithRenderer(c.file, c.width, c.height, c.colorSpace);
        EXPECT_FALSE(d.ok) << c.what;
        EXPECT_EQ(d.code, c.code) << c.what;
        EXPECT_EQ(d.kind, c.kind) << c.what;
        // A detail of 0 in the table means that the detail is not compared.
        if (c.detail) { EXPECT_EQ(d.detail, c.detail) << c.what; }
    }
    // a scan naming table 1, which no DHT defined
    std::vector<uint8_t> undefined = TinyFile({1}, {2}, {1}, {0}, {0x6F});
    // Offset 6 of the scan header holds the table numbers, DC in the high four bits and AC in the
    // low; TinyFile defines table 0 of each kind.
    undefined[static_cast<size_t>(FindMarker(undefined, 0xDA)) + 6] = 0x11;
    const OwnDecode d = DecodeWithRenderer(undefined, 8, 8);
    EXPECT_EQ(d.code, ERR_INTERNAL_ERROR);
    EXPECT_EQ(d.detail, 26);
}

// The JPEG fuzzer's seeds (xl_mkjpegs) are what their names say: read as
// the fuzzer reads its input (width and height less one, then the block),
// each decodes, or is refused with the error its name calls for.
TEST(Jpeg, FuzzerSeedsDecodeAsTheirNamesSay) {
    HostTempDir dir;
    ASSERT_EQ(std::system((std::string(XL_BIN_DIR) + "/xl_mkjpegs " + dir.path()).c_str()), 0);
    const std::vector<std::pair<std::string, uint16_t>> refused = {
        {"seed-progressive.bin", ERR_UNSUPPORTED_COMPRESSED_FORMAT},
        {"seed-no-eoi.bin", ERR_INTERNAL_ERROR},
        {"seed-420-restart-past-the-data.bin", ERR_INTERNAL_ERROR},
    };
    int seeds = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        const std::vector<uint8_t> seed = host_ReadFile(entry.path().string());
        ASSERT_GT(seed.size(), 4u) << name;
        const uint32_t width = 1 + ((seed[0] | seed[1] << 8) & 1023), height = 1 + ((seed[2] | seed[3] << 8) & 1023);
        const OwnDecode d = DecodeWithRenderer(std::vector<uint8_t>(seed.begin() + 4, seed.end()), width, height);
        uint16_t code = 0;
        for (const auto &[refusedName, refusedCode] : refused)
            if (name == refusedName) code = refusedCode;
        EXPECT_EQ(d.code, code) << name;
        EXPECT_EQ(d.pixels.size(), code == ERR_UNSUPPORTED_COMPRESSED_FORMAT ? 0 : size_t{width} * height) << name;
        seeds++;
    }
    EXPECT_EQ(seeds, 21);
}

// ------------------------------------------------------------------------
// Frames larger than their data. Past the end of the entropy data (at a
// marker or the block's end) every block decodes from zero bits, and the
// decoder makes those blocks from the first of them: the pixels and the
// errors are those of decoding each block in full.

// The same bytes decoded both ways.
struct BothWays {
    OwnDecode made, full;
};
BothWays DecodeBothWays(const std::vector<uint8_t> &file, uint32_t width, uint32_t height) {
    BothWays r;
    r.made = DecodeWithRenderer(file, width, height);
    jpegReuseZeroBlocks = 0;
    r.full = DecodeWithRenderer(file, width, height);
    jpegReuseZeroBlocks = 1;
    return r;
}

void ExpectSame(const BothWays &b, const std::string &what) {
    EXPECT_EQ(b.made.ok, b.full.ok) << what;
    EXPECT_EQ(b.made.code, b.full.code) << what;
    EXPECT_EQ(b.made.kind, b.full.kind) << what;
    EXPECT_EQ(b.made.detail, b.full.detail) << what;
    EXPECT_TRUE(b.made.pixels == b.full.pixels) << what << ": the pixels differ";
}

// The ways a block's entropy data can end.
enum class Ending { AtEoi, NoEoi, CutThenEoi, CutNoEoi, BytesAfterEoi };
const std::pair<Ending, const char *> ENDINGS[] = {
    {Ending::AtEoi, "data to EOI"},
    {Ending::NoEoi, "no EOI: the block ends"},
    {Ending::CutThenEoi, "data cut in half, then EOI"},
    {Ending::CutNoEoi, "data cut in half, the block ends"},
    {Ending::BytesAfterEoi, "bytes and markers after EOI"},
};

std::vector<uint8_t> Ended(const std::vector<uint8_t> &file, Ending e) {
    const long sos = FindMarker(file, 0xDA);
    const size_t data = static_cast<size_t>(sos) + 2 + (file[sos + 2] << 8 | file[sos + 3]);
    const size_t eoi = file.size() - 2, cut = data + (eoi - data) / 2;
    std::vector<uint8_t> f(file.begin(), file.begin() + static_cast<long>(e == Ending::CutThenEoi || e == Ending::CutNoEoi ? cut : eoi));
    if (e != Ending::NoEoi && e != Ending::CutNoEoi) f.insert(f.end(), {0xFF, 0xD9});
    if (e == Ending::BytesAfterEoi) f.insert(f.end(), {0x5A, 0xC3, 0xFF, 0xD0, 0x33, 0xFF, 0xD9});
    return f;
}

TEST(JpegPastTheData, BlocksFromZeroBitsAreThoseDecodedInFull) {
    int cases = 0;
    for (const JpegSampling &form : JPEG_SAMPLINGS)
        for (int restart : {0, 1, 3, 10}) {
            const JpegSpec desc = SampledSpec(form, 40, 24, 75, restart);
            const std::vector<uint8_t> file = EncodeJpeg(desc, PhotoPixels(40, 24, form.components, 5));
            for (const auto &[ending, endingName] : ENDINGS)
                for (bool larger : {false, true}) {
                    const uint16_t w = larger ? 203 : 40, h = larger ? 101 : 24;
                    const std::string what = std::string(form.name) + ", restart " + std::to_string(restart) + ", " +
                                             endingName + (larger ? ", frame 203 x 101" : "");
                    ExpectSame(DecodeBothWays(Ended(WithFrameSize(file, w, h), ending), w, h), what);
                    cases++;
                }
        }
    EXPECT_EQ(cases, 320);
}

// Tables of two one-bit codes, whose zero code stands for what libjpeg's
// files never show: no DC difference, one large enough to take the
// prediction to its limit at once, runs of sixteen zeros, the largest AC
// values, and codes that fail (past position 63, DC size 12) at the first
// block past the data. The data holds a few blocks (with restart markers
// between them when the frame has an interval).
TEST(JpegPastTheData, ZeroCodesOfEveryKindDecodeAsInFull) {
    struct TableCase {
        const char *what;
        std::vector<uint8_t> dcValues, acValues;
        uint8_t quant;
        bool decodes;  // to EOI without restarts
    };
    const std::vector<TableCase> cases = {
        {"no DC difference, end of block", {0, 3}, {0x00, 0x01}, 50, true},
        {"DC size 2, one AC value", {2, 0}, {0x01, 0x00}, 50, true},
        {"DC size 11: the prediction at its limit", {11, 1}, {0x00, 0x11}, 255, true},
        {"runs of sixteen zeros", {3, 0}, {0xF0, 0x00}, 7, true},
        {"AC size 10 everywhere", {5, 0}, {0x0A, 0x00}, 255, true},
        {"AC size 1 under quantisation 1", {1, 0}, {0x01, 0x00}, 1, true},
        {"AC past position 63", {0, 0}, {0xF1, 0x00}, 50, false},
        {"DC size 12", {12, 0}, {0x00, 0x01}, 50, false},
    };
    const std::vector<uint8_t> pieces[] = {{0x5A, 0xC3, 0x77}, {0x6E, 0x0F}, {0x91, 0xB4, 0x2D}};
    for (const TableCase &c : cases)
        for (int restart : {0, 2, 7}) {
            std::vector<uint8_t> data;
            for (int i = 0; i < 3; i++) {
                if (restart && i) data.insert(data.end(), {0xFF, static_cast<uint8_t>(0xD0 + i)});
                data.insert(data.end(), pieces[i].begin(), pieces[i].end());
            }
            std::vector<uint8_t> file = TinyFile({2}, c.dcValues, {2}, c.acValues, data, c.quant);
            if (restart)
                file.insert(file.begin() + 2, {0xFF, 0xDD, 0x00, 0x04, 0x00, static_cast<uint8_t>(restart)});
            for (const auto &[ending, endingName] : ENDINGS) {
                const std::string what = std::string(c.what) + ", restart " + std::to_string(restart) + ", " + endingName;
                const BothWays both = DecodeBothWays(Ended(WithFrameSize(file, 77, 45), ending), 77, 45);
                ExpectSame(both, what);
                if (restart == 0 && ending == Ending::AtEoi) { EXPECT_EQ(both.made.ok, c.decodes) << what; }
            }
        }
    // zero bits up to the end of the first piece, and more data in the next
    std::vector<uint8_t> data(12000, 0x00);
    for (const std::vector<uint8_t> &piece : pieces) data.insert(data.end(), piece.begin(), piece.end());
    const std::vector<uint8_t> file = WithFrameSize(TinyFile({2}, {0, 3}, {2}, {0x00, 0x01}, data), 2048, 1600);
    const BothWays both = DecodeBothWays(file, 2048, 1600);
    ExpectSame(both, "zero bits across the end of the first piece");
    EXPECT_TRUE(both.made.ok);
}

// Both callers of the decoder, end to end: an image (ReadImage) and a raster
// pattern (ReadRastPattern) whose frames are larger than their data print
// the same pages both ways, with the restart due past the data taking the
// EOI as its marker (the job then ends with the missing EOI) among them.
TEST(JpegPastTheData, ImagesAndPatternsPrintAsDecodedInFull) {
    const std::vector<uint8_t> gray = EncodeJpeg(JpegSpec{48, 32, 1}, PhotoPixels(48, 32, 1, 9));
    JpegSpec colorDesc{48, 32, 3, {2, 1, 1}, {2, 1, 1}, 80, 5};
    const std::vector<uint8_t> color = EncodeJpeg(colorDesc, PhotoPixels(48, 32, 3, 9));
    auto imageJob = [](const std::vector<uint8_t> &jpeg, uint16_t w, uint16_t h) {
        return OnePage([&](JobWriter &j) {
            j.s16xy(300, 400).attr(ATTR_POINT).op(OP_SET_CURSOR);
            BeginImage(j, ImageSpec{2, 0, w, h, 3000, 2400});
            ReadImage(j, 0, h, 2, WithFrameSize(jpeg, w, h)).op(OP_END_IMAGE);
        });
    };
    auto patternJob = [](const std::vector<uint8_t> &jpeg, uint16_t w, uint16_t h) {
        JobWriter j = PatternPage();
        BeginPattern(j, PatternDef{1, PERSIST_PAGE, w, h, 2, 0, 1500, 1200});
        ReadRows(j, 0, h, 2, WithFrameSize(jpeg, w, h)).op(OP_END_RAST_PATTERN);
        SelectPattern(j, 1);
        j.u16box(300, 300, 4000, 5000).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE);
        return j.endPage().closeDataSource().endSession().bytes();
    };
    struct JobCase {
        const char *what;
        std::vector<uint8_t> job;
        uint16_t code;
    };
    const std::vector<JobCase> cases = {
        {"gray image", imageJob(gray, 1500, 1100), 0},
        {"4:2:0 image, restarts: EOI taken as a restart", imageJob(color, 1500, 1100), ERR_INTERNAL_ERROR},
        {"gray pattern", patternJob(gray, 600, 500), 0},
        {"4:2:0 pattern, restarts: EOI taken as a restart", patternJob(color, 600, 500), ERR_INTERNAL_ERROR},
    };
    for (const JobCase &c : cases) {
        const JobRun made = RunJob(c.job);
        jpegReuseZeroBlocks = 0;
        const JobRun full = RunJob(c.job);
        jpegReuseZeroBlocks = 1;
        EXPECT_EQ(made.error.code, c.code) << c.what;
        EXPECT_EQ(full.error.code, c.code) << c.what;
        if (c.code == 0) { EXPECT_EQ(made.stream.pages.size(), 1u) << c.what; }
        EXPECT_TRUE(made.printer == full.printer) << c.what << ": the printer streams differ";
    }
}

// Frames of 32768 and 65535 pixels square whose entropy data (a 64 x 32
// picture's) ends after a few hundred bytes: the rest of the frame comes
// from zero bits, at the speed of writing its samples (decoded in full the
// three took 7, 30 and 8 seconds in a Release build, minutes under the
// sanitizers). The 4:2:0 frame's restart due past the data takes
// the EOI as its marker, so that job ends with the EOI missing.
TEST(JpegScale, FramesFarLargerThanTheirDataPrintAtMemorySpeed) {
    struct Frame {
        const char *what;
        JpegSpec desc;
        uint16_t size;
        uint16_t code;
    };
    const Frame frames[] = {
        {"gray 32768 x 32768", {64, 32, 1}, 32768, 0},
        {"gray 65535 x 65535", {64, 32, 1}, 65535, 0},
        {"4:2:0 32768 x 32768, restart every 4095 MCUs", {64, 32, 3, {2, 1, 1}, {2, 1, 1}, 75, 4095}, 32768,
         ERR_INTERNAL_ERROR},
    };
    for (const Frame &f : frames) {
        const std::vector<uint8_t> file = EncodeJpeg(f.desc, PhotoPixels(64, 32, f.desc.components));
        const std::vector<uint8_t> job = OnePage([&](JobWriter &w) {
            w.s16xy(300, 400).attr(ATTR_POINT).op(OP_SET_CURSOR);
            BeginImage(w, ImageSpec{2, 0, f.size, f.size, 3000, 3000});
            ReadImage(w, 0, f.size, 2, WithFrameSize(file, f.size, f.size)).op(OP_END_IMAGE);
        });
        const auto start = std::chrono::steady_clock::now();
        const JobRun run = RunJob(job);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(run.error.code, f.code) << f.what;
        if (f.code == 0) { EXPECT_EQ(run.stream.pages.size(), 1u) << f.what; }
        std::printf("[ figures  ] JPEG frame %s from a %zu-byte job: %.2f s\n", f.what, job.size(), seconds);
    }
}

}  // namespace
