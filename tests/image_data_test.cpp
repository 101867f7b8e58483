// Image operators and row data end to end: the errors of BeginImage,
// ReadImage and EndImage; run-length rows (runs across row ends, repeats
// over several rows, padding); every pixel form to gray (1, 4, 8 bits,
// palettes, RGB, the inverted space); the pool back to its start after an
// image without a current point; a page that ends with an image open.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel.h"
#include "support/img_job.h"
#include "support/jpeg_files.h"
#include "support/pattern_jobs.h"

using namespace xltest;

namespace {

// One faulty page and the error it must end with. draw writes the page's operators into the job;
// the loop in the test runs each case as a job of its own.
struct ErrorCase {
    const char *what;
    std::function<void(JobWriter &)> draw;
    uint16_t code;
    uint8_t kind;
    // 0 means the detail is not compared. The internal-error cases set it, since their code alone
    // does not tell the reasons apart.
    uint8_t detail = 0;
};

const ImageSpec GRAY8{2, 0, 8, 4};
// 8 pixels x 4 rows at a byte each is 32 bytes. A row of 8 is already a multiple of 4, so the same
// data fits with padding to 4 and with padding 1, and one byte more or less is an error under
// both.
const std::vector<uint8_t> ROWS8(32, 0x80);

// Sets the current point and opens the image, then returns the writer, so a case can pass the call
// straight to ReadImage as its first argument.
JobWriter &Begin(JobWriter &w, const ImageSpec &s = GRAY8) {
    w.s16xy(100, 100).attr(ATTR_POINT).op(OP_SET_CURSOR);
    return BeginImage(w, s);
}

TEST(ImageData, ErrorsCarryTheirCodesAndKinds) {
    // Most cases change one thing in an otherwise valid 8 x 4 image. In the run-length case that
    // ends early, control 0xF9 repeats the next byte 257 - 249 = 8 times, which fills one row of
    // the four announced.
    const std::vector<ErrorCase> cases = {
        {"StartLine not the lines read", [](JobWriter &w) { ReadImage(Begin(w), 1, 4, 0, ROWS8); },
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_IMAGE},
        {"lines past SourceHeight", [](JobWriter &w) { ReadImage(Begin(w), 0, 5, 0, ROWS8); },
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_IMAGE},
        {"PadBytesMultiple 0", [](JobWriter &w) { ReadImage(Begin(w), 0, 4, 0, ROWS8, 0); }, ERR_ILLEGAL_ATTRIBUTE_VALUE,
         SUBSYS_IMAGE},
        {"PadBytesMultiple 5", [](JobWriter &w) { ReadImage(Begin(w), 0, 4, 0, ROWS8, 5); }, ERR_ILLEGAL_ATTRIBUTE_VALUE,
         SUBSYS_IMAGE},
        {"CompressMode 3", [](JobWriter &w) { ReadImage(Begin(w), 0, 4, 3, ROWS8); }, ERR_ILLEGAL_ATTRIBUTE_VALUE,
         SUBSYS_IMAGE},
        {"BlockByteLength above the length", [](JobWriter &w) { ReadImage(Begin(w), 0, 4, 0, ROWS8, -1, 33); },
         ERR_MISSING_DATA, SUBSYS_IMAGE},
        {"BlockByteLength below the length", [](JobWriter &w) { ReadImage(Begin(w), 0, 4, 0, ROWS8, -1, 31); },
         ERR_EXTRA_DATA, SUBSYS_IMAGE},
        {"padding 1, a byte short", [](JobWriter &w) { ReadImage(Begin(w), 0, 4, 0, std::vector<uint8_t>(31, 0), 1); },
         ERR_MISSING_DATA, SUBSYS_IMAGE},
        {"padding 1, a byte over", [](JobWriter &w) { ReadImage(Begin(w), 0, 4, 0, std::vector<uint8_t>(33, 0), 1); },
         ERR_EXTRA_DATA, SUBSYS_IMAGE},
        {"default padding, a byte short", [](JobWriter &w) { ReadImage(Begin(w), 0, 4, 0, std::vector<uint8_t>(31, 0)); },
         ERR_MISSING_DATA, SUBSYS_IMAGE},
        {"default padding, a byte over", [](JobWriter &w) { ReadImage(Begin(w), 0, 4, 0, std::vector<uint8_t>(33, 0)); },
         ERR_EXTRA_DATA, SUBSYS_IMAGE},
        {"run-length control 128", [](JobWriter &w) { ReadImage(Begin(w), 0, 4, 1, {0x80, 0, 0, 0}); }, ERR_MISSING_DATA,
         SUBSYS_IMAGE},
        {"run-length block ends early", [](JobWriter &w) { ReadImage(Begin(w), 0, 4, 1, {0xF9, 7}); }, ERR_MISSING_DATA,
         SUBSYS_IMAGE},
        {"EndImage short of SourceHeight",
         [](JobWriter &w) { ReadImage(Begin(w), 0, 2, 0, std::vector<uint8_t>(16, 0)).op(OP_END_IMAGE); },
         ERR_MISSING_DATA, SUBSYS_IMAGE},
        {"EndImage right after BeginImage", [](JobWriter &w) { Begin(w).op(OP_END_IMAGE); },
         ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL},
        {"ReadImage without an image", [](JobWriter &w) { ReadImage(w, 0, 4, 0, ROWS8); },
         ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL},
        {"a data tag not 0xFA or 0xFB",
         [](JobWriter &w) {
             // Written by hand because the bytes after the operator must not start with a data
             // tag. The attributes are the ones a good ReadImage carries, so the tag is the only
             // thing left to object to.
             Begin(w).u16(0).attr(ATTR_START_LINE).u16(4).attr(ATTR_BLOCK_HEIGHT).ub(0).attr(ATTR_COMPRESS_MODE)
                 .op(OP_READ_IMAGE).raw({0xC0, 0x20});
         },
         ERR_MISSING_DATA, SUBSYS_KERNEL},
        {"4 palette entries at depth 1",
         [](JobWriter &w) {
             // ColorDepth 1 means 4-bit pixels, which can index 16 colors, while this gray palette
             // holds 4 entries.
             w.ub(1).attr(ATTR_COLOR_SPACE).ub(2).attr(ATTR_PALETTE_DEPTH).ubArray(std::vector<uint8_t>{0, 80, 160, 255})
                 .attr(ATTR_PALETTE_DATA).op(OP_SET_COLOR_SPACE);
             Begin(w, ImageSpec{1, 1, 8, 4});
         },
         ERR_IMAGE_PALETTE_MISMATCH, SUBSYS_IMAGE},
        {"indexed without a palette", [](JobWriter &w) { Begin(w, ImageSpec{1, 1, 8, 4}); }, ERR_MISSING_PALETTE,
         SUBSYS_IMAGE},
        {"ColorDepth 3", [](JobWriter &w) { Begin(w, ImageSpec{3, 0, 8, 4}); }, ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_IMAGE},
        {"SourceWidth 0", [](JobWriter &w) { Begin(w, ImageSpec{2, 0, 0, 4, 8, 4}); }, ERR_ILLEGAL_ATTRIBUTE_VALUE,
         SUBSYS_IMAGE},
        {"RGB at 4 bits",
         [](JobWriter &w) {
             // Color space 2 is RGB. The depth of 4 bits is accepted for gray and indexed pixels
             // elsewhere in these tests, so the combination is what fails.
             w.ub(2).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
             Begin(w, ImageSpec{1, 0, 8, 4});
         },
         ERR_INTERNAL_ERROR, SUBSYS_IMAGE, 27},
        {"a skewed CTM",
         [](JobWriter &w) {
             // The rotation must come before the image is opened, so that BeginImage meets a
             // matrix turned by 30 degrees. Detail 22 tells this internal error from the 27 of the
             // depth cases.
             w.s16(30).attr(ATTR_PAGE_ANGLE).op(OP_SET_PAGE_ROTATION);
             Begin(w);
         },
         ERR_INTERNAL_ERROR, SUBSYS_IMAGE, 22},
        {"JPEG at ColorDepth 1",
         [](JobWriter &w) { ReadImage(Begin(w, ImageSpec{0, 0, 8, 4}), 0, 4, 2, ROWS8); }, ERR_INTERNAL_ERROR,
         SUBSYS_JPEG, 27},
        {"JPEG of another size",
         [](JobWriter &w) {
             // The JPEG is a good file of 8 x 5 pixels inside an image declared as 8 x 4; the
             // width agrees and only the height is off by one.
             ReadImage(Begin(w), 0, 4, 2, EncodeJpeg(JpegSpec{8, 5}, PhotoPixels(8, 5, 1)));
         },
         ERR_MISSING_DATA, SUBSYS_JPEG},
        {"BeginImage without attributes", [](JobWriter &w) { w.op(OP_BEGIN_IMAGE); }, ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL},
        {"a foreign attribute",
         [](JobWriter &w) { w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_BEGIN_IMAGE); }, ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL},
        {"SourceWidth as a ubyte",
         [](JobWriter &w) {
             // The width goes out with ub where the height goes out with u16. All the attributes
             // are present, so the data type is the one fault in the list.
             w.ub(0).attr(ATTR_COLOR_MAPPING).ub(2).attr(ATTR_COLOR_DEPTH).ub(8).attr(ATTR_SOURCE_WIDTH).u16(4)
                 .attr(ATTR_SOURCE_HEIGHT).u16xy(8, 4).attr(ATTR_DESTINATION_SIZE).op(OP_BEGIN_IMAGE);
         },
         ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_IMAGE},
    };
    for (const ErrorCase &c : cases) {
        const JobRun run = RunJob(OnePage(c.draw));
        EXPECT_EQ(run.error.code, c.code) << c.what << ": " << (run.error.name ? run.error.name : "none");
        EXPECT_EQ(run.error.kind, c.kind) << c.what;
        if (c.detail) { EXPECT_EQ(run.error.detail, c.detail) << c.what; }
        // Checked after every error: a job that stops in the middle of an image must still return
        // its pool blocks.
        EXPECT_EQ(run.poolBlocksLeft, 0) << c.what;
    }
}

// A picture of gray levels read back through the halftone: a block's share
// of ink follows its gray.
constexpr int IW = 64, IH = 64, IX = 200, IY = 300;

// Four vertical bars of one gray each, as the depth's pixels give them.
struct FormCase {
    const char *what;
    // May be null when the case needs no color space of its own; the loop tests it before the
    // call.
    std::function<void(JobWriter &)> setup;
    ImageSpec desc;
    std::vector<uint8_t> rows;  // as sent (padded to 4)
    uint8_t mode;
};

// Ink shares of the four 16-pixel bars.
std::vector<int64_t> BarInk(const PsPage &page) {
    std::vector<int64_t> ink;
    // Bar b spans 16 columns from IX + 16 * b, so bar 2 is 232 up to 248. Over 64 rows a solid bar
    // counts 16 x 64 = 1024 pixels.
    for (int b = 0; b < 4; b++) ink.push_back(PageInkIn(page, IX + 16 * b, IY, IX + 16 * b + 16, IY + IH));
    return ink;
}

// Gives one byte a pixel, 64 x 64 = 4096 in all. levels needs at least four entries, as x / 16
// runs from 0 to 3.
std::vector<uint8_t> Bars8(const std::vector<uint8_t> &levels) {
    std::vector<uint8_t> p;
    for (int y = 0; y < IH; y++)
        for (int x = 0; x < IW; x++) p.push_back(levels[static_cast<size_t>(x / 16)]);
    return p;
}

TEST(ImageData, EveryPixelFormPrintsTheSameBars) {
    // the reference: 8-bit gray bars white, light, dark, black
    const std::vector<uint8_t> levels = {255, 0xCC, 0x44, 0};
    const JobRun ref = RunJob(OnePage([&](JobWriter &w) { PlaceImage(w, IX, IY, ImageSpec{2, 0, IW, IH}, Bars8(levels)); }));
    const std::vector<int64_t> want = BarInk(OnlyPage(ref));
    // The reference is checked before it is used as a measure: no ink for white, full ink for
    // black and the two grays in order between them. Otherwise a blank reference would match blank
    // results.
    EXPECT_EQ(want[0], 0);
    EXPECT_EQ(want[3], 16 * IH);
    EXPECT_GT(want[2], want[1]);
    EXPECT_GT(want[1], 0);

    std::vector<uint8_t> nibbles, rgb, indexed, rgbInverted;
    // A 4-bit sample i stands for the gray i x 17: 15 gives 255, 12 gives 204 (0xCC), 4 gives 68
    // (0x44). The four values therefore hit the reference levels exactly.
    const uint8_t nibble[4] = {15, 12, 4, 0};
    for (int y = 0; y < IH; y++) {
        // Two samples share a byte, so x moves by 2 and a row takes 32 bytes. Bars are 16 pixels
        // wide, so both halves of a byte belong to the same bar.
        for (int x = 0; x < IW; x += 2) nibbles.push_back(static_cast<uint8_t>(nibble[x / 16] << 4 | nibble[x / 16]));
        for (int x = 0; x < IW; x++) {
            const uint8_t g = levels[static_cast<size_t>(x / 16)];
            rgb.insert(rgb.end(), {g, g, g});
            rgbInverted.insert(rgbInverted.end(), {static_cast<uint8_t>(255 - g), static_cast<uint8_t>(255 - g),
                                                   static_cast<uint8_t>(255 - g)});
            // The indexes run 3, 2, 1, 0 from left to right and the palette below is filled in the
            // reverse order, so index 3 finds levels[0] = 255. Indexes taken for grays would print
            // all four bars almost black.
            indexed.push_back(static_cast<uint8_t>(3 - x / 16));
        }
    }
    // 8-bit indexes need all 256 entries; the ones no pixel uses stay 0.
    std::vector<uint8_t> palette(256, 0);
    for (int i = 0; i < 4; i++) palette[static_cast<size_t>(i)] = levels[static_cast<size_t>(3 - i)];
    const std::vector<FormCase> cases = {
        {"4-bit nibbles i x 17", nullptr, ImageSpec{1, 0, IW, IH}, PadRows(nibbles, IW / 2, IH), 0},
        {"8-bit run-length", nullptr, ImageSpec{2, 0, IW, IH}, RleEncode(Bars8(levels)), 1},
        {"RGB direct", [](JobWriter &w) { w.ub(2).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE); },
         ImageSpec{2, 0, IW, IH}, rgb, 0},
        {"RGB under space 3, inverted", [](JobWriter &w) { w.ub(3).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE); },
         ImageSpec{2, 0, IW, IH}, rgbInverted, 0},
        {"8-bit through a 256-entry palette",
         [palette](JobWriter &w) {
             w.ub(1).attr(ATTR_COLOR_SPACE).ub(2).attr(ATTR_PALETTE_DEPTH).ubArray(palette, true).attr(ATTR_PALETTE_DATA)
                 .op(OP_SET_COLOR_SPACE);
         },
         ImageSpec{2, 1, IW, IH}, indexed, 0},
        {"8-bit run-length one stream over the rows", nullptr, ImageSpec{2, 0, IW, IH}, RleEncode(Bars8(levels)), 1},
    };
    for (const FormCase &c : cases) {
        const JobRun run = RunJob(OnePage([&](JobWriter &w) {
            // The color space, and a palette with it, has to be in force before BeginImage, which
            // checks the image against them.
            if (c.setup) c.setup(w);
            w.s16xy(IX, IY).attr(ATTR_POINT).op(OP_SET_CURSOR);
            BeginImage(w, c.desc);
            ReadImage(w, 0, IH, c.mode, c.rows);
            w.op(OP_END_IMAGE);
        }));
        /* RGB grays convert by their weights: within a few pixels a bar */
        const std::vector<int64_t> got = BarInk(OnlyPage(run));
        // 16 pixels of a bar's 1024 are about 1.6 percent.
        for (size_t b = 0; b < want.size(); b++) EXPECT_NEAR(got[b], want[b], 16) << c.what << " bar " << b;
    }
}

// RGB (255, 0, 0) is gray 76, alone and through an RGB palette.
TEST(ImageData, RedIsGray76) {
    // With the common luma weight of 0.299 for red, 255 x 0.299 is 76.2, hence the gray 76 of the
    // reference picture.
    std::vector<uint8_t> red, gray76;
    for (int i = 0; i < IW * IH; i++) red.insert(red.end(), {255, 0, 0}), gray76.push_back(76);
    const JobRun ref = RunJob(OnePage([&](JobWriter &w) { PlaceImage(w, IX, IY, ImageSpec{2, 0, IW, IH}, gray76); }));
    const int64_t want = PageInkIn(OnlyPage(ref), IX, IY, IX + IW, IY + IH);
    // Gray 76 should ink about 1 - 76 / 255, or 70 percent, of the 4096 pixels. Asking for more
    // than half keeps a blank reference from passing.
    EXPECT_GT(want, IW * IH / 2);
    const JobRun direct = RunJob(OnePage([&](JobWriter &w) {
        w.ub(2).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
        PlaceImage(w, IX, IY, ImageSpec{2, 0, IW, IH}, red);
    }));
    // Exact, not near: if red becomes gray 76 and the picture sits at the same place, the halftone
    // must set the same number of pixels.
    EXPECT_EQ(PageInkIn(OnlyPage(direct), IX, IY, IX + IW, IY + IH), want);
    const JobRun palette = RunJob(OnePage([&](JobWriter &w) {
        // Two RGB entries: index 0 is black and index 1 is red. The 1-bit samples are all ones, so
        // every pixel picks red.
        w.ub(2).attr(ATTR_COLOR_SPACE).ub(2).attr(ATTR_PALETTE_DEPTH).ubArray(std::vector<uint8_t>{0, 0, 0, 255, 0, 0})
            .attr(ATTR_PALETTE_DATA).op(OP_SET_COLOR_SPACE);
        std::vector<uint8_t> bits(static_cast<size_t>(4) * IH, 0xFF);
        w.s16xy(IX, IY).attr(ATTR_POINT).op(OP_SET_CURSOR);
        BeginImage(w, ImageSpec{0, 1, IW, IH, IW, IH + 1});  // not one pixel a pixel: gray runs
        ReadImage(w, 0, IH, 0, PadRows(std::vector<uint8_t>(static_cast<size_t>(8) * IH, 0xFF), 8, IH));
        w.op(OP_END_IMAGE);
    }));
    // The 64 rows are stretched over 65 and the count covers the first 64, so the halftone is
    // reached by another path and 3 percent is allowed.
    EXPECT_NEAR(static_cast<double>(PageInkIn(OnlyPage(palette), IX, IY, IX + IW, IY + IH)), want, want * 0.03);
}

// A repeat of 128 in 16-byte rows fills eight rows; a literal run that
// passes a row end goes on in the next row.
TEST(ImageData, RunsCrossRowEnds) {
    // A control byte above 128 repeats the byte after it 257 minus control times: 0x81 is 129,
    // which gives 128.
    std::vector<uint8_t> data = {0x81, 0x00};  // 128 x black: rows 0-7 of 16 bytes
    std::vector<uint8_t> literal;
    for (int i = 0; i < 32; i++) literal.push_back(i % 2 ? 0 : 255);
    // A control byte below 128 is followed by control + 1 literal bytes. With the repeat this
    // makes 128 + 32 = 160 bytes, just the 16 x 10 pixels of the image.
    data.push_back(31);  // 32 literals: rows 8 and 9
    data.insert(data.end(), literal.begin(), literal.end());
    const JobRun run = RunJob(OnePage([&](JobWriter &w) {
        w.s16xy(IX, IY).attr(ATTR_POINT).op(OP_SET_CURSOR);
        BeginImage(w, ImageSpec{2, 0, 16, 10});
        ReadImage(w, 0, 10, 1, data);
        w.op(OP_END_IMAGE);
    }));
    const PsPage &page = OnlyPage(run);
    EXPECT_EQ(PageInkIn(page, IX, IY, IX + 16, IY + 8), 16 * 8);
    // Black and white need no halftone, so these rows can be compared pixel by pixel. A byte lost
    // or added at the row end would swap the odd and even columns of the next row.
    for (int y = 8; y < 10; y++)
        for (int x = 0; x < 16; x++) EXPECT_EQ(PageInk(page, IX + x, IY + y), x % 2 == 1) << x << "," << y;
}

// An image without a current point draws nothing and gives its memory back;
// a page that ends with an image open frees it and the next page prints.
TEST(ImageData, UnplacedImagesAndOpenImagesLeaveNothingBehind) {
    const JobRun unplaced = RunJob(OnePage([](JobWriter &w) {
        BeginImage(w, ImageSpec{2, 0, 64, 64});
        ReadImage(w, 0, 64, 0, std::vector<uint8_t>(64 * 64, 0));
        w.op(OP_END_IMAGE);
    }));
    // Looks at the corner where the black 64 x 64 picture would show if a missing point were taken
    // for the page origin.
    EXPECT_EQ(PageInkIn(OnlyPage(unplaced), 0, 0, 200, 200), 0);
    EXPECT_EQ(unplaced.poolBlocksLeft, 0);

    JobWriter w;
    w.beginSession().openDataSource().beginPage();
    w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
    w.s16xy(IX, IY).attr(ATTR_POINT).op(OP_SET_CURSOR);
    BeginImage(w, ImageSpec{2, 0, 64, 64});
    // Sends 32 of the 64 rows and no EndImage, so the image is still open when the page ends.
    ReadImage(w, 0, 32, 0, std::vector<uint8_t>(64 * 32, 0));
    w.endPage().beginPage();
    w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
    PlaceImage(w, IX, IY, ImageSpec{2, 0, 64, 64}, std::vector<uint8_t>(64 * 64, 0));
    const JobRun open = RunJob(w.endPage().closeDataSource().endSession().bytes());
    EXPECT_FALSE(open.hasError) << (open.error.name ? open.error.name : "");
    // Asserted because the next line indexes the second page.
    ASSERT_EQ(open.stream.pages.size(), 2u);
    // The full black square can only come from the second page's own image, drawn after the
    // unfinished one was dropped.
    EXPECT_EQ(PageInkIn(open.stream.pages[1], IX, IY, IX + 64, IY + 64), 64 * 64);
    EXPECT_EQ(open.poolBlocksLeft, 0);
}

}  // namespace

namespace {

// Under a pattern brush an image's ink prints through the pattern: its
// strips inside the pattern's groups, or, for an image too big for the
// memory the strips may take while a pattern records, its runs as boxes of
// an image-run group.
TEST(ImageData, ImagesUnderAPatternBrushPrintThroughThePattern) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "runs in the list" : "strips");
        JobWriter w = PatternPage();
        DefinePattern(w, CheckerDef(1), CheckerRows());
        // The pattern must be defined before the brush can select it by its number.
        w.s16(1).attr(ATTR_PATTERN_SELECT_ID).op(OP_SET_BRUSH_SOURCE);
        // The same 100 x 100 source becomes 160,000 pixels in the small case and 8,400,000 in the
        // big one, which is what pushes it onto the other path.
        const uint16_t dw = big ? 4000 : 400, dh = big ? 2100 : 400;
        w.s16xy(300, 300).attr(ATTR_POINT).op(OP_SET_CURSOR);
        BeginImage(w, ImageSpec{2, 0, 100, 100, dw, dh});
        // All samples are black, so any white inside the image comes from the pattern.
        ReadImage(w, 0, 100, 0, std::vector<uint8_t>(100 * 100, 0));
        w.op(OP_END_IMAGE).endPage().closeDataSource().endSession();
        const JobRun run = RunJob(w.bytes());
        const PsPage &page = OnlyPage(run);
        // The 200 x 200 sample lies well inside the image in both cases, away from its edges. A
        // checker inks about half of it.
        const double share = static_cast<double>(PageInkIn(page, 400, 400, 600, 600)) / (200 * 200);
        EXPECT_NEAR(share, 0.5, 0.05);
        // A strip of 20 x 20 pixels just right of the image must stay white, so the pattern does
        // not spill past the image's edge.
        EXPECT_EQ(PageInkIn(page, 300 + dw, 300, 320 + dw, 320), 0);
        EXPECT_EQ(run.poolBlocksLeft, 0);
    }
}

}  // namespace

namespace {

// A downloaded dither matrix too big for a word-form tile: its bit-form
// tiles paint the strips, with the ink share a rectangle of the same gray
// gets from the band player.
TEST(ImageData, BitFormDitherTilesPaintStrips) {
    const uint16_t n = 200;
    std::vector<uint8_t> matrix;
    uint32_t seed = 9;
    for (int i = 0; i < n * n; i++) {
        // The fixed seed gives the same matrix on every run, and the unsigned product wraps at 32
        // bits by definition. The top byte is used, and 1 + top % 254 keeps thresholds within 1 to
        // 254: the first step has top byte 61, giving 62.
        seed = seed * 1664525u + 1013904223u;
        matrix.push_back(static_cast<uint8_t>(1 + (seed >> 24) % 254));
    }
    // Both jobs go through this one setup, so the image and the rectangle are dithered with the
    // same matrix and only the way of painting differs.
    auto job = [&](const std::function<void(JobWriter &)> &draw) {
        return RunJob(OnePage([&](JobWriter &w) {
            w.ub(0).attr(ATTR_DITHER_MATRIX_DATA_TYPE).u16xy(n, n).attr(ATTR_DITHER_MATRIX_SIZE).ub(2)
                .attr(ATTR_DITHER_MATRIX_DEPTH).op(OP_SET_HALFTONE_METHOD).dataLong(matrix);
            w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
            draw(w);
        }));
    };
    // 40 x 40 samples enlarged 20 times cover 400 up to 1200 each way, the same square as the
    // rectangle below.
    const JobRun image = job([](JobWriter &w) { PlaceImage(w, 400, 400, ImageSpec{2, 0, 40, 40, 800, 800}, std::vector<uint8_t>(1600, 128)); });
    const JobRun box = job([](JobWriter &w) {
        w.ub(128).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE);
        w.u16box(400, 400, 1200, 1200).attr(ATTR_BOUNDING_BOX).op(OP_RECTANGLE);
    });
    // The inner 600 x 600 square holds three whole periods of a 200-pixel matrix each way, so each
    // threshold counts equally wherever the tile starts.
    const double inImage = PageInkIn(OnlyPage(image), 500, 500, 1100, 1100) / 360000.0;
    const double inBox = PageInkIn(OnlyPage(box), 500, 500, 1100, 1100) / 360000.0;
    // Two blank pages would agree with each other, so the image must show real ink first.
    EXPECT_GT(inImage, 0.3);
    EXPECT_NEAR(inImage, inBox, 0.03);
}

}  // namespace

namespace {

// A block of length 0 counts its lines and draws nothing: the rows of the
// next block are the first drawn, from the image's origin.
TEST(ImageData, AnEmptyBlockCountsItsLinesAndDrawsNothing) {
    const JobRun run = RunJob(OnePage([](JobWriter &w) {
        w.s16xy(IX, IY).attr(ATTR_POINT).op(OP_SET_CURSOR);
        BeginImage(w, ImageSpec{2, 0, 16, 8});
        ReadImage(w, 0, 4, 0, {});
        // StartLine 4 is accepted only if the empty block counted its four lines; a StartLine that
        // differs from the lines read is an error. Together the blocks reach the 8 lines that
        // EndImage asks for.
        ReadImage(w, 4, 4, 0, std::vector<uint8_t>(64, 0));
        w.op(OP_END_IMAGE);
    }));
    const PsPage &page = OnlyPage(run);
    // The 64 black pixels are the second block's 16 x 4, found in the top rows. The lower half
    // stays white because the empty block's lines move nothing down.
    EXPECT_EQ(PageInkIn(page, IX, IY, IX + 16, IY + 4), 64);
    EXPECT_EQ(PageInkIn(page, IX, IY + 4, IX + 16, IY + 8), 0);
    EXPECT_EQ(run.poolBlocksLeft, 0);
}

}  // namespace
