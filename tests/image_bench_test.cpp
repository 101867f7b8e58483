// The image benchmark: an image-heavy Letter job through xlrender (a scaled
// 8-bit photo, a 1-bit page at one pixel a sample, the photo as JPEG), pages
// a second and peak memory; and the JPEG decoder against libjpeg-turbo on
// 4000 x 3000 gray and 4:2:0 files, megapixels a second. The figures go to
// the test's output; one run each.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/host_tempdir.h"
#include "support/img_job.h"
#include "support/jpeg_files.h"
#include "support/jpeg_own.h"
#include "support/vec_reference.h"

using namespace xltest;

namespace {

// Wall time from start until the call, on a clock that cannot be set back, so an interval is never
// negative.
double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Builds the whole job in memory. The first and third pages draw the same photo at the same size,
// so they differ only in how the samples are packed.
std::vector<uint8_t> ImageJob() {
    const uint16_t pw = 1200, ph = 900;
    const std::vector<uint8_t> photo = PhotoPixels(pw, ph, 1, 7);
    JpegSpec desc{pw, ph, 1, {1, 1, 1}, {1, 1, 1}, 85};
    const std::vector<uint8_t> jpeg = EncodeJpeg(desc, photo);
    const uint16_t bw = 4800, bh = 6200;
    std::vector<uint8_t> bits(static_cast<size_t>(bw / 8) * bh);
    // i / 600 is the row, so the pattern changes every 32 rows: rows 0 to 31 hold 0x0F, rows 32 to
    // 63 hold 0xC3, then it repeats.
    for (size_t i = 0; i < bits.size(); i++) bits[i] = static_cast<uint8_t>((i / (bw / 8)) % 64 < 32 ? 0x0F : 0xC3);

    JobWriter w;
    w.beginSession().openDataSource();
    // Sets the color space and brush anew on each page, so no page relies on what an earlier one
    // left behind.
    auto page = [&w](const std::function<void()> &draw) {
        w.beginPage();
        w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
        w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE);
        draw();
        w.endPage();
    };
    page([&] {
        w.s16xy(200, 300).attr(ATTR_POINT).op(OP_SET_CURSOR);
        BeginImage(w, ImageSpec{2, 0, pw, ph, 4 * pw, 4 * ph});
        // Nine strips of 100 rows, each run-length encoded by itself. The height must stay a
        // multiple of 100, or the last strip would read past the end of the photo.
        for (uint16_t y = 0; y < ph; y += 100)
            ReadImage(w, y, 100, 1, RleEncode(std::vector<uint8_t>(photo.begin() + static_cast<long>(y) * pw,
                                                                   photo.begin() + static_cast<long>(y + 100) * pw)));
        w.op(OP_END_IMAGE);
    });
    page([&] { PlaceImage(w, 100, 100, ImageSpec{0, 0, bw, bh}, bits); });
    page([&] {
        w.s16xy(200, 300).attr(ATTR_POINT).op(OP_SET_CURSOR);
        BeginImage(w, ImageSpec{2, 0, pw, ph, 4 * pw, 4 * ph});
        // The JPEG file goes in one read that covers all 900 rows.
        ReadImage(w, 0, ph, 2, jpeg);
        w.op(OP_END_IMAGE);
    });
    return w.closeDataSource().endSession().bytes();
}

TEST(ImageBenchmark, ImagePagesEndToEndThroughXlrender) {
    ASSERT_FALSE(FindProgram(XlrenderPath()).empty()) << "xlrender is not built at " << XlrenderPath();
    HostTempDir dir;
    const std::string job = dir.file("images.pxl");
    ASSERT_TRUE(host_WriteFile(job, ImageJob()));
    const auto start = std::chrono::steady_clock::now();
    // The timed span is the whole child process: startup, parsing, rendering and writing the
    // files.
    const CommandResult run = RunCommand({XlrenderPath(), job, "-q", "-o", dir.file("out")});
    const double seconds = Seconds(start);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(host_FileExists(dir.file("out/page-003.png")));
    rusage usage{};
    // Gives the peak of the largest child waited for so far, so a bigger child run earlier in this
    // process would show here instead.
    getrusage(RUSAGE_CHILDREN, &usage);
    std::printf("[ figures  ] 3 image pages (scaled photo, 1-bit page, JPEG photo) through xlrender: %.2f pages a "
                "second, peak resident %ld KiB (largest child)\n",
                3 / seconds, usage.ru_maxrss);
}

TEST(ImageBenchmark, JpegDecoderAgainstLibjpeg) {
    for (const int components : {1, 3}) {
        JpegSpec desc{4000, 3000, components, {2, 1, 1}, {2, 1, 1}, 85};
        // Gray takes one block per MCU; color keeps the 2x2 luma sampling of 4:2:0.
        if (components == 1) desc.h[0] = desc.v[0] = 1;
        const std::vector<uint8_t> file = EncodeJpeg(desc, PhotoPixels(4000, 3000, components, 3));
        auto start = std::chrono::steady_clock::now();
        const OwnDecode own = DecodeWithRenderer(file, 4000, 3000);
        // Read before the checks, so only the decoding is timed.
        const double ownSeconds = Seconds(start);
        ASSERT_TRUE(own.ok);
        start = std::chrono::steady_clock::now();
        const std::vector<uint8_t> reference = ReferenceDecode(file);
        const double refSeconds = Seconds(start);
        ASSERT_EQ(reference.size(), own.pixels.size());
        // 4000 x 3000 is 12 megapixels: 0.10 s against 0.05 s prints 120, 240 and ratio 0.50.
        // Above 1, this decoder is the faster.
        std::printf("[ figures  ] JPEG 4000 x 3000 %s: decoder %.1f MP/s, libjpeg-turbo %.1f MP/s, ratio %.2f\n",
                    components == 1 ? "gray" : "4:2:0", 12.0 / ownSeconds, 12.0 / refSeconds, refSeconds / ownSeconds);
    }
}

}  // namespace
