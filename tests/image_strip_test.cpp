// The image strip store and the gray runs as the band lists hold them: the
// strip commands and their costs, the whole-band copy, early renders, region
// strips, compression at a low budget, the clip box's tolerance, the gray
// run paints (solid levels, economy, the four-slot cache) and an exterior
// clip cutting a run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bandint.h"
#include "gstate.h"
#include "imgint.h"
#include "job.h"
#include "path.h"
#include "vecint.h"
#include "support/img_job.h"
#include "support/record_page.h"
#include "support/vec_run.h"

using namespace xltest;

namespace {

// Drives the image operators through global state: At sets the current point, ClipTo or
// ClipTriangle the clip, and Image runs a whole image; the tests then read the band lists and
// storedBands, or the printed pixels through Output. The point and the clip must be set before
// Image, which starts from whatever paths it finds. The globals outlive a test object, so SetUp
// fills them and TearDown frees and resets them.
class ImageStrips : public RecordFixture {
protected:
    void SetUp() override {
        RecordFixture::SetUp();
        xl_InitArrayBlocks();
        xl_ClearError();
        xl_ClearAttrList();
        vec_InitPathState();
        gs_InitColorState();
        colorState.colorSpace = 1;
        colorState.brushSourceKind = SRC_GRAY;
        colorState.brushGray = 0;
        static constexpr float IDENTITY[6] = {1, 0, 0, 1, 0, 0};
        for (int i = 0; i < 6; i++) graphicsState.ctm[i] = IDENTITY[i];
        // A band is 256 lines, so bottom is the number of the page's last line: 26 bands give
        // 6655. ClipTo below reads this rectangle, so it has to be filled first.
        pageClipRect = ClipRect{0, 0, static_cast<int32_t>(wordsPerRow * 16), static_cast<int32_t>(pageBandCount * 256 - 1)};
        curOrientation = pageOrientation = 0;
        rotatedFeed = 0;
        dataSourceOpen = 1;
        dataLowByteFirst = 1;
        SetRop(0xCC);
        img_InitImage();
        img_InitStripStore();
        ClipTo({0, 0, static_cast<float>(pageClipRect.right), static_cast<float>(pageClipRect.bottom)});
    }
    void TearDown() override {
        img_FreeJob();
        clip_ReleaseRegion();
        /* the region's record is kept for the next build: the test's own */
        if (curClipRegion != nullptr) mem_Free(curClipRegion);
        // The pointer outlives the test object; left set, it would hand the next test a freed
        // record.
        curClipRegion = nullptr;
        vec_EmptyPath(&pathState.curPath);
        vec_EmptyPath(&pathState.clipPath);
        pathState.clipFlags = 0;
        xl_FreeArrayBlocks();
        imageActive = 0;
        // TearDown also runs after a failed ASSERT, so a test that stops with economy on does not
        // pass it to the next one.
        printJobInfo.economyMode = 0;
        RecordFixture::TearDown();
    }
    // The clip path: a polygon (a rectangle when four corners are given in
    // order l, t, r, b).
    void ClipTo(std::vector<float> ltrb) {
        // The four values are read by index, so the list must hold at least four. The points are
        // appended by hand, so the flags that describe them are set by hand as well.
        Path &clip = pathState.clipPath;
        vec_EmptyPath(&clip);
        const float l = ltrb[0], t = ltrb[1], r = ltrb[2], b = ltrb[3];
        vec_AppendPoint(&clip, l, t, PT_MOVE);
        vec_AppendPoint(&clip, l, b, PT_LINE);
        vec_AppendPoint(&clip, r, b, PT_LINE);
        vec_AppendPoint(&clip, r, t, PT_LINE);
        vec_AppendPoint(&clip, l, t, PT_CLOSE);
        clip.flags |= PF_RECTANGLE | PF_SINGLE_SUBPATH | PF_CLOSED;
    }
    void ClipTriangle() {
        // The flags leave out PF_RECTANGLE, so images under this clip become region strips. The
        // left edge is the diagonal from (100, 100) to (900, 700), x = 100 + (y - 100) * 4 / 3,
        // which gives 233.3 on row 200 and 766.7 on row 600.
        Path &clip = pathState.clipPath;
        vec_EmptyPath(&clip);
        vec_AppendPoint(&clip, 100, 100, PT_MOVE);
        vec_AppendPoint(&clip, 900, 100, PT_LINE);
        vec_AppendPoint(&clip, 900, 700, PT_LINE);
        vec_AppendPoint(&clip, 100, 100, PT_CLOSE);
        clip.flags = PF_SINGLE_SUBPATH | PF_CLOSED;
    }
    void At(float x, float y) {
        // Emptying first leaves the move as the path's only point, so an earlier position cannot
        // linger.
        vec_EmptyPath(&pathState.curPath);
        vec_AppendPoint(&pathState.curPath, x, y, PT_MOVE);
    }
    // One image in one block; 1 when every operator went through.
    int Image(const ImageSpec &desc, const std::vector<uint8_t> &rows, uint8_t mode = 0) {
        JobWriter w;
        BeginImage(w, desc);
        // One ReadImage brings the whole image, so rows must hold desc.height rows, each padded to
        // a multiple of 4 bytes.
        ReadImage(w, 0, desc.height, mode, rows);
        w.op(OP_END_IMAGE);
        return RunOperators(w.bytes());
    }
};

TEST_F(ImageStrips, AOneRowStripCostsSixAndGoesAtTheHeadOfTheStoredBands) {
    At(0, 10);
    ASSERT_TRUE(Image(ImageSpec{2, 0, 520, 1}, std::vector<uint8_t>(520, 0)));
    EXPECT_EQ(bandTable[0].cost, 6);
    EXPECT_EQ(CodesOf(0), (std::vector<uint32_t>{DL_SET_ROP, DL_RASTER}));
    ASSERT_NE(storedBands, nullptr);
    EXPECT_EQ(storedBands->kind, STORED_KIND_STRIP);
    // 520 pixels at 16 pixels a word are 32.5 words, rounded up to 33.
    EXPECT_EQ(storedBands->rowWords, 33u);
    EXPECT_EQ(storedBands->rows, 1);
    At(0, 20);
    ASSERT_TRUE(Image(ImageSpec{2, 0, 520, 1}, std::vector<uint8_t>(520, 0)));
    EXPECT_EQ(storedBands->firstLine, 20);  // the newest strip first
    const PageImage page = Output();
    EXPECT_EQ(page.Runs(10), "0-519");
    EXPECT_EQ(page.Runs(20), "0-519");
}

TEST_F(ImageStrips, ABandWideStripCopiesTheBandUnlessItIsShort) {
    const uint16_t width = static_cast<uint16_t>(wordsPerRow * 16);
    const uint32_t rowBytes = (width + 7) / 8;
    for (uint16_t rows : {256, 255}) {
        // Both passes use the same page, so the first pass's commands have to go before CodesOf
        // can show the second's alone.
        scm_DiscardPageBands();
        scm_ResetPage();
        SetRop(0xCC);
        At(0, 0);
        ASSERT_TRUE(Image(ImageSpec{0, 0, width, rows}, PadRows(std::vector<uint8_t>(rowBytes * rows, 0x55), rowBytes, rows)));
        // 256 rows cover the band completely, so nothing set earlier matters and the copy stands
        // alone. 255 rows leave the last line uncovered, and the rop command stays in front.
        if (rows == 256) EXPECT_EQ(CodesOf(0), (std::vector<uint32_t>{DL_STORED_BAND}));
        else EXPECT_EQ(CodesOf(0), (std::vector<uint32_t>{DL_SET_ROP, DL_STORED_BAND}));
    }
    const PageImage page = Output();
    // 0x55 is 01010101, so the even pixels are 0 bits and print black. The page holds the second
    // pass, the strip of 255 rows.
    EXPECT_EQ(page.Runs(0).substr(0, 11), "0-0 2-2 4-4");  // bit 1 is white
}

TEST_F(ImageStrips, The401stImageOfAPageRendersTheBandsEarly) {
    for (int i = 0; i < 401; i++) {
        // Forty images a row, 3 pixels apart, leave one white column between neighbours. The last
        // one, i = 400, starts at (10, 40), so all of them stay in band 0 and fill a single list.
        At(static_cast<float>(10 + (i % 40) * 3), static_cast<float>(10 + i / 40 * 3));
        // Eight bytes for 2 x 2 pixels: each row of 2 bytes is padded to 4.
        ASSERT_TRUE(Image(ImageSpec{2, 0, 2, 2}, std::vector<uint8_t>(8, 0)));
        if (i == 399) { EXPECT_GT(bandTable[0].count, 400); }
    }
    EXPECT_EQ(CodesOf(0), (std::vector<uint32_t>{DL_STORED_BAND}));
    EXPECT_EQ(pageImageCount, 0);
    const PageImage page = Output();
    // Row 10 was drawn by the first images, so their pixels must have survived the early render.
    EXPECT_EQ(page.Runs(10).substr(0, 11), "10-11 13-14");
}

TEST_F(ImageStrips, RegionStripsPrintInsideTheRegionAndKeepTheirCommandWithoutTrapezoids) {
    ClipTriangle();
    // below the triangle's diagonal: no trapezoid of the band meets the strip
    At(110, 600);
    ASSERT_TRUE(Image(ImageSpec{2, 0, 64, 64}, std::vector<uint8_t>(64 * 64, 0)));
    const std::vector<ListCommand> list = ListOf(2);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back().code, DL_RASTER_TRAPS);
    EXPECT_EQ(dl_LowField(list.back().words[0]), 0u);  // no records
    EXPECT_EQ(bandTable[2].cost, 6);
    // across the diagonal (x = 233.3 on row 200)
    At(200, 200);
    ASSERT_TRUE(Image(ImageSpec{2, 0, 64, 64}, std::vector<uint8_t>(64 * 64, 0)));
    const PageImage page = Output();
    const std::string runs = page.Runs(200);
    ASSERT_FALSE(runs.empty());
    // stoi stops at the hyphen and yields the first run's start. The comparison from the first
    // hyphen to the end of the text also proves that the row has one run only, ending at 200 + 64
    // - 1 = 263.
    const int first = std::stoi(runs);
    EXPECT_GE(first, 232);
    EXPECT_LE(first, 235);
    EXPECT_EQ(runs.substr(runs.find('-')), "-263");
}

TEST_F(ImageStrips, StripsCompressedAtALowBudgetPrintTheSame) {
    std::vector<uint8_t> gray;
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 300; x++) {
            // black and white bands, which code well, between halftoned ones
            const int g = (x * 7 + y * 3) % 256;
            gray.push_back(static_cast<uint8_t>(x < 100 ? 0 : x < 200 ? g : 255));
        }
    At(50, 50);
    ASSERT_TRUE(Image(ImageSpec{2, 0, 300, 600}, gray));
    const PageImage plain = Output();
    scm_ResetPage();
    const int32_t saved = memBudget;
    memBudget = 900000;
    At(50, 50);
    ASSERT_TRUE(Image(ImageSpec{2, 0, 300, 600}, gray));
    int compressed = 0;
    for (StoredBand *n = storedBands; n != nullptr; n = n->next) compressed += n->compressedSize != 0;
    // Put back before the checks and before Output, so that the low budget covers only the
    // building of the strips.
    memBudget = saved;
    // Without this check the comparison below could pass with no strip compressed at all.
    EXPECT_GT(compressed, 0);
    const PageImage squeezed = Output();
    for (int y = 40; y < 660; y += 7) EXPECT_EQ(squeezed.Runs(y), plain.Runs(y)) << y;
}

TEST_F(ImageStrips, TheBoxMayLieUpToNineTenthsOfAPixelOutsideTheClip) {
    ClipTo({100, 100, 200, 200});
    At(200.95f, 150);
    ASSERT_TRUE(Image(ImageSpec{2, 0, 8, 8}, std::vector<uint8_t>(64, 0)));
    // 200.95 is more than 0.9 beyond the clip's right edge at 200: the operators succeed but
    // nothing is stored. 200.85 is within the tolerance, and the box is cut to the single column
    // 200.
    EXPECT_EQ(storedBands, nullptr);
    EXPECT_TRUE(CodesOf(0).empty());
    At(200.85f, 150);
    ASSERT_TRUE(Image(ImageSpec{2, 0, 8, 8}, std::vector<uint8_t>(64, 0)));
    ASSERT_NE(storedBands, nullptr);
    EXPECT_EQ(imageState.boxLeft >> 16, 200);
    EXPECT_EQ(imageState.boxRight >> 16, 200);
}

TEST_F(ImageStrips, AnExteriorClipRectangleCutsARun) {
    ClipTo({120, 0, 140, 300});
    // The clip now keeps what lies outside 120..140, so the run 100-159 loses 120-139. The four
    // source rows are spread over eight lines, 100 to 107, and row 102 is one of them.
    pathState.clipFlags = CF_EXTERIOR;
    At(100, 100);
    ASSERT_TRUE(Image(ImageSpec{2, 0, 60, 4, 60, 8}, std::vector<uint8_t>(240, 0)));
    const PageImage page = Output();
    EXPECT_EQ(page.Runs(102), "100-119 140-159");
}

TEST_F(ImageStrips, OnePixelPlacementTakesTheDirectPathAndOneWiderTheRuns) {
    const std::vector<uint8_t> bits = PadRows(std::vector<uint8_t>(40 * 8, 0x0F), 40, 8);
    At(64, 64);
    JobWriter w;
    BeginImage(w, ImageSpec{0, 0, 320, 8});
    // The job is cut after BeginImage because the path is already chosen there; the open image
    // carries over to the next RunOperators call, which brings the rows. A destination of 321 for
    // 320 source pixels is enough to change the choice.
    ASSERT_TRUE(RunOperators(w.bytes()));
    EXPECT_EQ(imageState.path, IMG_PATH_DIRECT);
    JobWriter rest;
    ReadImage(rest, 0, 8, 0, bits).op(OP_END_IMAGE);
    ASSERT_TRUE(RunOperators(rest.bytes()));
    JobWriter wider;
    At(64, 64);
    BeginImage(wider, ImageSpec{0, 0, 320, 8, 321, 8});
    ASSERT_TRUE(RunOperators(wider.bytes()));
    EXPECT_EQ(imageState.path, IMG_PATH_RUNS);
    JobWriter rest2;
    ReadImage(rest2, 0, 8, 0, bits).op(OP_END_IMAGE);
    ASSERT_TRUE(RunOperators(rest2.bytes()));
}

// Gray runs into the list as boxes of an image-run group.
class GrayRuns : public ImageStrips {
protected:
    // Renders one row of grays at (100, 300) as list runs; the run paints.
    std::vector<uint32_t> RunPaints(const std::vector<uint8_t> &row) {
        ImageState &im = imageState;
        im.sourceWidth = static_cast<uint16_t>(row.size());
        im.sourceHeight = 1;
        im.xStepX = FIXED_ONE * 64;
        im.yStepY = FIXED_ONE;
        im.xStepY = im.yStepX = 0;
        im.originX = Fx(100);
        im.originY = Fx(300);
        im.rowCoord = im.originY;
        im.boxLeft = Fx(100);
        im.boxRight = Fx(100 + 64 * row.size() - 1);
        im.boxTop = im.boxBottom = Fx(300);
        im.visibility = IMG_VISIBLE_RECT;
        im.useStripStore = 0;
        im.useGrayCache = 1;
        im.linesDone = 1;
        // The row is borrowed, not copied, so it must stay alive until img_RenderGrayRow returns.
        im.curRow = row.data();
        curPaintId = DL_PAINT_BLACK;
        EXPECT_TRUE(scm_OpenImageRunGroup(im.boxLeft, im.boxTop, im.boxRight, im.boxBottom));
        // The group has to be open before the row is rendered, and run mode is on only for that
        // call.
        imageRunMode = 1;
        EXPECT_TRUE(img_RenderGrayRow(0, 1));
        imageRunMode = 0;
        std::vector<uint32_t> paints;
        for (const ListCommand &c : ListOf(1))
            if (c.code == DL_IMAGE_RUNS)
                for (size_t i = 3; i < c.words.size(); i += 3) paints.push_back(dl_Operand(c.words[i]));
        return paints;
    }
};

TEST_F(GrayRuns, SolidLevelsNeedNoTileAndEconomyHalftonesBlackOnce) {
    EXPECT_EQ(RunPaints({0, 255, 128}), (std::vector<uint32_t>{DL_PAINT_BLACK, DL_PAINT_WHITE, 128}));
    scm_DiscardPageBands();
    scm_ResetPage();
    printJobInfo.economyMode = 1;
    // The cache may hold paints made with economy off, so it is cleared at each change of the
    // mode.
    img_ClearGrayCache();
    // darkness 255 x 0.7 = 179: level 76, which the player takes as it is
    EXPECT_EQ(RunPaints({0, 255}), (std::vector<uint32_t>{76, DL_PAINT_WHITE}));
    const PageImage economy = Output();
    printJobInfo.economyMode = 0;
    img_ClearGrayCache();
    EXPECT_EQ(RunPaints({76}), (std::vector<uint32_t>{76}));
    const PageImage plain = Output();
    // Economy black and plain gray 76 print the same row, so the level was lightened once and not
    // a second time in the player. The next check rules out two empty rows matching.
    EXPECT_EQ(economy.Runs(300), plain.Runs(300));
    EXPECT_FALSE(plain.Runs(300).empty());
}

TEST_F(GrayRuns, FiveLevelsShareFourCacheSlotsRoundRobin) {
    img_ClearGrayCache();
    EXPECT_EQ(RunPaints({10, 20, 30, 40, 50}), (std::vector<uint32_t>{10, 20, 30, 40, 50}));
    // Levels 10 to 40 fill slots 0 to 3; 50 replaces 10 in slot 0 and the next slot to replace
    // becomes 1.
    EXPECT_EQ(imageState.grayCache[0].level, 50);
    EXPECT_EQ(imageState.grayCache[1].level, 20);
    EXPECT_EQ(imageState.grayCache[3].level, 40);
    EXPECT_EQ(imageState.grayCacheNext, 1);
}

}  // namespace
