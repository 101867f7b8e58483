// mkjpegs: writes the JPEG fuzzer's seeds into a folder: files libjpeg
// encodes with the tests' JPEG writer (gray and YCbCr, the usual samplings,
// with and without restart intervals), a progressive one, and frames larger
// than their data. Each seed is the fuzzer's input: the frame's width and
// height less one (16 bits each, low byte first), then the file.
//
//   xl_mkjpegs DIR
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/host_tempdir.h"
#include "support/jpeg_files.h"

using xltest::JpegSpec;

namespace {

int WriteSeed(const std::string &dir, const std::string &name, uint32_t width, uint32_t height,
              const std::vector<uint8_t> &file) {
    std::vector<uint8_t> seed(4 + file.size());
    seed[0] = static_cast<uint8_t>(width - 1);
    seed[1] = static_cast<uint8_t>((width - 1) >> 8);
    seed[2] = static_cast<uint8_t>(height - 1);
    seed[3] = static_cast<uint8_t>((height - 1) >> 8);
    std::copy(file.begin(), file.end(), seed.begin() + 4);
    if (host_WriteFile(dir + "/" + name, seed)) return 1;
    std::fprintf(stderr, "xl_mkjpegs: cannot write %s/%s\n", dir.c_str(), name.c_str());
    return 0;
}

std::vector<uint8_t> Encode(const JpegSpec &desc) {
    return xltest::EncodeJpeg(desc, xltest::PhotoPixels(desc.width, desc.height, desc.components));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xl_mkjpegs DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    int ok = 1;

    for (const xltest::JpegSampling &form : xltest::JPEG_SAMPLINGS)
        for (int restart : {0, 2}) {
            const JpegSpec desc = xltest::SampledSpec(form, 37, 21, restart ? 90 : 60, restart);
            const std::string name = std::string("seed-") + form.name + (restart ? "-restart" : "") + ".bin";
            ok &= WriteSeed(dir, name, desc.width, desc.height, Encode(desc));
        }

    JpegSpec progressive{24, 16, 1};
    progressive.progressive = true;
    ok &= WriteSeed(dir, "seed-progressive.bin", 24, 16, Encode(progressive));
    ok &= WriteSeed(dir, "seed-one-pixel.bin", 1, 1, Encode(JpegSpec{1, 1, 1}));
    // Frames larger than their data: the rest decodes from zero bits, and
    // the interval's restart past the data takes the EOI as its marker.
    const std::vector<uint8_t> gray = xltest::WithFrameSize(Encode(JpegSpec{24, 16, 1}), 900, 700);
    ok &= WriteSeed(dir, "seed-gray-past-the-data.bin", 900, 700, gray);
    const JpegSpec color{32, 16, 3, {2, 1, 1}, {2, 1, 1}, 75, 3};
    ok &= WriteSeed(dir, "seed-420-restart-past-the-data.bin", 700, 500, xltest::WithFrameSize(Encode(color), 700, 500));
    // The data ends with the block, without EOI.
    std::vector<uint8_t> open = Encode(JpegSpec{40, 24, 1});
    open.resize(open.size() - 2);
    ok &= WriteSeed(dir, "seed-no-eoi.bin", 40, 24, open);
    return ok ? 0 : 1;
}
