// The page comparison of the real-job check: solid edges within a pixel,
// the margins the renderer leaves blank, gray shares over tile periods, and
// the program's figures and exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host_tempdir.h"
#include "support/vec_reference.h"
#include "tools/xlcompare_lib.h"

using namespace xltest;

namespace {

XlcBitmap Page(uint32_t w, uint32_t h) { return xlc_Blank(w, h); }

void FillBox(XlcBitmap *b, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) xlc_Set(b, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

// Tests each pixel's centre, at +0.5, against the radius. The centre may therefore be fractional,
// and a disc overlapping the border is cut off because only pixels of the page are visited.
void FillDisc(XlcBitmap *b, double cx, double cy, double r) {
    for (int y = 0; y < static_cast<int>(b->height); y++)
        for (int x = 0; x < static_cast<int>(b->width); x++)
            if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= r * r)
                xlc_Set(b, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

// Serializes a bitmap as a binary P4 file, used both to feed the parser directly and to write the
// program's input files.
std::vector<uint8_t> Pbm(const XlcBitmap &b) {
    std::string head = "P4\n" + std::to_string(b.width) + " " + std::to_string(b.height) + "\n";
    std::vector<uint8_t> out(head.begin(), head.end());
    // P4 pads each row to a whole byte: a width of 70 takes 9 bytes, the last 2 bits being
    // padding.
    const uint32_t rowBytes = (b.width + 7) / 8;
    // A row is held in 64-bit words with the leftmost pixel in the top bit. Byte 0 is word 0
    // shifted by 56, byte 7 is word 0 shifted by 0, and byte 8 starts word 1 at 56 again.
    for (uint32_t y = 0; y < b.height; y++)
        for (uint32_t i = 0; i < rowBytes; i++) out.push_back(static_cast<uint8_t>(b.Row(y)[i / 8] >> (56 - 8 * (i % 8))));
    return out;
}

TEST(XlCompare, SolidShapesAgreeWithinAPixel) {
    XlcBitmap ref = Page(300, 200), same = Page(300, 200), shifted = Page(300, 200), thin = Page(300, 200),
              thinFar = Page(300, 200);
    for (XlcBitmap *b : {&ref, &same}) FillDisc(b, 100, 100, 40);
    // The disc moves right and up while the line below moves right and down, so the tolerance is
    // tried in both vertical directions.
    FillDisc(&shifted, 101, 99, 40);
    FillBox(&ref, 200, 20, 202, 180);
    FillBox(&same, 200, 20, 202, 180);
    FillBox(&shifted, 201, 21, 203, 181);
    // This page has the line but no disc, so it serves as the page with a missing shape and, with
    // the roles swapped, as the reference that lacks the candidate's extra ink.
    FillBox(&thin, 200, 20, 202, 180);
    // Columns 203 and 204 against 200 and 201: even the nearest pair is two apart, beyond the
    // one-pixel tolerance.
    FillBox(&thinFar, 203, 20, 205, 180);
    const XlcRegion all{300, 200, {}};

    struct Case {
        const char *what;
        const XlcBitmap &a, &b;
        bool agree;
    } cases[] = {
        {"the same page", ref, same, true},
        {"every edge one pixel off", ref, shifted, true},
        {"a shape missing", ref, thin, false},
        {"a line three pixels off", thin, thinFar, false},
        {"extra ink in the candidate", thin, ref, false},
    };
    for (const Case &c : cases) {
        const XlcSolidFigures f = xlc_CompareSolid(c.a, c.b, all);
        EXPECT_EQ(f.Agree(0.99), c.agree) << c.what << ": " << f.ReferenceShare() << " " << f.CandidateShare();
    }
    const XlcSolidFigures f = xlc_CompareSolid(ref, same, all);
    EXPECT_EQ(f.referenceInk, f.candidateInk);
    EXPECT_EQ(f.referenceMatched, f.referenceInk);
    // With no reference ink there is nothing to match, so a single stray dot has to fail on the
    // candidate's side alone.
    XlcBitmap dot = Page(300, 200);
    xlc_Set(&dot, 150, 150);
    EXPECT_FALSE(xlc_CompareSolid(Page(300, 200), dot, all).Agree(0.99)) << "ink on a blank reference";
}

TEST(XlCompare, MarginsAndExcludedBoxesAreLeftOut) {
    XlcBitmap ref = Page(200, 300), cand = Page(200, 300);
    FillBox(&ref, 0, 0, 200, 300);    // the reference inks to the edges
    FillBox(&cand, 0, 0, 105, 110);   // the candidate stops at the clip and the last line sent
    FillBox(&ref, 150, 150, 160, 160);
    // Both pages are fully inked inside the 105 by 110 region, and the reference's ink beyond it
    // must not count.
    EXPECT_TRUE(xlc_CompareSolid(ref, cand, XlcRegion{105, 110, {}}).Agree(0.99));
    // Widening the region to 120 brings in columns 105 to 119, which only the reference inks.
    // Column 105 is within a pixel of candidate ink, but the other 14 are not, about 12% of the
    // reference ink there.
    EXPECT_FALSE(xlc_CompareSolid(ref, cand, XlcRegion{120, 110, {}}).Agree(0.99));
    XlcBitmap gray = Page(200, 300), none = Page(200, 300);
    for (int y = 10; y < 90; y += 2)
        for (int x = 10; x < 90; x += 3) xlc_Set(&gray, x, y);
    EXPECT_FALSE(xlc_CompareSolid(gray, none, XlcRegion{200, 300, {}}).Agree(0.99));
    // The excluded box, 5 to 95 both ways, covers every dot drawn from 10 to 88, leaving two blank
    // pages that must agree.
    EXPECT_TRUE(xlc_CompareSolid(gray, none, XlcRegion{200, 300, {{5, 5, 95, 95}}}).Agree(0.99));
}

TEST(XlCompare, GrayShareIsTakenOverWholeTilePeriods) {
    // Raw strip bits: two bit columns a pixel; a tile of 8 x 4 bits with 5 of
    // its 32 bits set, repeated, at an odd phase.
    XlcBitmap raw = Page(400, 100);
    const int tile[4][8] = {{1, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 1}};
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 400; x++)
            if (tile[(y + 3) % 4][(x + 5) % 8]) xlc_Set(&raw, x, y);
    // The box is in page pixels, and the final 2 converts across: columns 10 to 190 are raw bits
    // 20 to 380 of 400.
    const XlcShare s = xlc_InkShare(raw, XlcBox{10, 10, 190, 90}, 8, 4, 2);
    ASSERT_TRUE(s.windowFits);
    EXPECT_EQ((s.window.x1 - s.window.x0) % 8, 0);
    EXPECT_EQ((s.window.y1 - s.window.y0) % 4, 0);
    // A window of whole periods holds each tile cell equally often, so the share is 5/32 = 0.15625
    // wherever it starts.
    EXPECT_DOUBLE_EQ(s.Share(), 5.0 / 32.0) << "whatever the phase";
    EXPECT_FALSE(xlc_InkShare(raw, XlcBox{10, 10, 14, 90}, 8, 4, 2).windowFits) << "narrower than a period";
}

TEST(XlCompare, ReadsBothPbmForms) {
    XlcBitmap b;
    std::string error;
    const std::string plain = "P1\n# a comment\n3 2\n1 0 1\n0 1 0\n";
    ASSERT_TRUE(xlc_ParsePbm(reinterpret_cast<const uint8_t *>(plain.data()), plain.size(), &b, &error)) << error;
    EXPECT_TRUE(b.At(0, 0));
    EXPECT_FALSE(b.At(1, 0));
    EXPECT_TRUE(b.At(1, 1));
    // Width 70 spills into a second word. Pixels 63 and 64 sit on either side of the word
    // boundary, and 69 is the last before the padding.
    XlcBitmap wide = Page(70, 3);
    xlc_Set(&wide, 69, 2);
    xlc_Set(&wide, 63, 1);
    xlc_Set(&wide, 64, 1);
    const std::vector<uint8_t> p4 = Pbm(wide);
    ASSERT_TRUE(xlc_ParsePbm(p4.data(), p4.size(), &b, &error)) << error;
    EXPECT_EQ(b.bits, wide.bits);
    // In order: an unsupported magic number, a zero width, 2 data bytes where 8 by 4 needs 4, and
    // a header that ends before the height.
    for (const std::string bad : {"P5\n1 1\n\x01", "P4\n0 1\n", "P4\n8 4\nab", "P4\n8"})
        EXPECT_FALSE(xlc_ParsePbm(reinterpret_cast<const uint8_t *>(bad.data()), bad.size(), &b, &error)) << bad;
}

TEST(XlCompare, ProgramPrintsItsFiguresAndSaysWhetherPagesAgree) {
    HostTempDir dir;
    XlcBitmap ref = Page(400, 400), cand = Page(400, 400), raw = Page(800, 400);
    FillDisc(&ref, 150, 150, 60);
    FillDisc(&cand, 150.6, 150.4, 60);
    // The raw strip has two bit columns a pixel, so bits 400 to 760 are page columns 200 to 380,
    // the box given to --gray. One bit in four is set, hence the share 0.25. The discs do not
    // reach this box.
    for (int y = 200; y < 380; y++)
        for (int x = 400; x < 760; x++)
            if ((x + y) % 4 == 0) xlc_Set(&raw, x, y);
    ASSERT_TRUE(host_WriteFile(dir.file("ref.pbm"), Pbm(ref)));
    ASSERT_TRUE(host_WriteFile(dir.file("cand.pbm"), Pbm(cand)));
    ASSERT_TRUE(host_WriteFile(dir.file("raw.pbm"), Pbm(raw)));
    ASSERT_TRUE(host_WriteFile(dir.file("blank.pbm"), Pbm(Page(400, 400))));

    CommandResult r = RunCommand({XlcomparePath(), dir.file("ref.pbm"), dir.file("cand.pbm"), "--right-margin", "0",
                                  "--bottom-margin", "0", "--raw", dir.file("raw.pbm"), "--gray",
                                  "200,200,380,380,0.25", "--tile", "8,4", "--label", "page 1"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("page 1: solid ink"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ink share 0.2500"), std::string::npos) << r.out;

    r = RunCommand({XlcomparePath(), dir.file("ref.pbm"), dir.file("blank.pbm")});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("DIFFER"), std::string::npos);
    // The same raw strip still measures 0.25, so expecting 0.5 must turn the status to 1.
    r = RunCommand({XlcomparePath(), dir.file("ref.pbm"), dir.file("cand.pbm"), "--raw", dir.file("raw.pbm"),
                    "--gray", "200,200,380,380,0.5", "--tile", "8,4"});
    EXPECT_EQ(r.exitCode, 1) << "a gray share off its tile's";
    // No step writes missing.pbm. Status 2 keeps unreadable input distinct from pages that differ,
    // which give 1.
    r = RunCommand({XlcomparePath(), dir.file("ref.pbm"), dir.file("missing.pbm")});
    EXPECT_EQ(r.exitCode, 2) << "bad input";
}

// A halftoned area: two dither patterns of the same ramp rise and fall
// together block by block; a ramp against its mirror does not.
TEST(XlCompare, HalftonedAreasAgreeByTheirBlockCorrelation) {
    HostTempDir dir;
    XlcBitmap ref = Page(320, 160), cand = Page(320, 160), mirror = Page(320, 160);
    for (int y = 0; y < 160; y++)
        for (int x = 0; x < 320; x++) {
            // Level rises from 0 at the left edge to 63 at the right, one step every 5 columns.
            const int level = x * 64 / 320;  // ink in level of 64 cells
            if ((x * 7 + y * 13) % 64 < level) xlc_Set(&ref, x, y);
            // Different multipliers put the dots in other places than in the reference while
            // keeping nearly the same local density, so only a comparison by area can agree.
            if ((x * 11 + y * 5) % 64 < level) xlc_Set(&cand, x, y);
            // Uses the candidate's pattern with the ramp reversed, from 63 at the left to 0 at the
            // right, so the direction of the ramp is what makes it fail.
            if ((x * 11 + y * 5) % 64 < 63 - level) xlc_Set(&mirror, x, y);
        }
    ASSERT_TRUE(host_WriteFile(dir.file("ref.pbm"), Pbm(ref)));
    ASSERT_TRUE(host_WriteFile(dir.file("cand.pbm"), Pbm(cand)));
    ASSERT_TRUE(host_WriteFile(dir.file("mirror.pbm"), Pbm(mirror)));
    CommandResult r = RunCommand({XlcomparePath(), dir.file("ref.pbm"), dir.file("cand.pbm"), "--right-margin", "0",
                                  "--bottom-margin", "0", "--halftoned", "0,0,320,160"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // 320 by 160 pixels in 800 blocks is 64 pixels a block; a change of block size changes this
    // count.
    EXPECT_NE(r.out.find("halftoned (0,0)-(320,160): 800 blocks"), std::string::npos) << r.out;
    r = RunCommand({XlcomparePath(), dir.file("ref.pbm"), dir.file("mirror.pbm"), "--right-margin", "0",
                    "--bottom-margin", "0", "--halftoned", "0,0,320,160"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
}

}  // namespace
