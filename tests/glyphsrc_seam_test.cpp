// The glyph source's seam: the renderer sees FreeType nowhere, and a build
// whose glyph source has no tables and no scaler still runs every job,
// drawing nothing for the built-in fonts and downloaded bitmap fonts as
// ever. The second half runs twice: as it is, and (a test of its own in
// tests/CMakeLists.txt) against the glyph source built without glyphs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "glyphsrc/glyphsrc_scaler.h"
#include "support/font_data.h"
#include "support/harness.h"
#include "support/jobwriter.h"
#include "support/vec_reference.h"

using namespace xltest;

namespace {

// Presence of the variable is what counts, so an empty value also selects the build without
// glyphs.
bool WithoutGlyphSource() { return std::getenv("XL_EXPECT_NO_GLYPH_SOURCE") != nullptr; }

// Adds up ps_PagePixel over a half-open box. The x bounds are doubled and the y bounds are not,
// because a unit of x spans two stored pixels: x from 250 to 800 reads columns 500 to 1599.
int InkIn(const PsPage &page, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = 2 * x0; x < 2 * x1; x++) n += ps_PagePixel(page, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    return n;
}

TEST(GlyphSourceSeam, BuiltInFontsNeedTheGlyphSourceDownloadsDoNot) {
    const bool none = WithoutGlyphSource();
    // The three probes must agree with the environment variable before anything is drawn. A run
    // pointed at the wrong library stops matching here, not in the ink counts.
    EXPECT_EQ(scaler_Available() == 0, none);
    EXPECT_EQ(gsrc_BitmapFontTable(0xFFFE) == nullptr, none);
    EXPECT_EQ(gsrc_SymbolSetMapBlock(0) == nullptr, none);
    JobWriter w;
    w.beginSession().openDataSource().beginPage();
    w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
    w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE);
    w.setFont("Courier         ", 14, 200).textAt(300, 600, "HHH", 120);
    w.setFont("Line Printer  0N", 14, 100).textAt(300, 1200, "HHH", 60);
    w.beginFontHeader("Bitmaps").readFontHeader(BitmapFontHeader(600)).endFontHeader();
    w.beginChar("Bitmaps").readChar('A', BitmapCharData(0, 40, 40, 40, PatternRows(40, 40))).endChar();
    w.setFont("Bitmaps", 277).textAt(300, 1800, "AAA", 60);
    w.endPage().closeDataSource().endSession();
    const JobRun run = RunJob(w.bytes());
    ASSERT_FALSE(run.hasError) << (run.error.name ? run.error.name : "");
    ASSERT_EQ(run.stream.pages.size(), 1u);
    const PsPage &page = run.stream.pages[0];
    // Compared with !none, so the check works both ways: ink must appear with glyphs, and the box
    // must stay empty without them.
    EXPECT_EQ(InkIn(page, 250, 400, 800, 700) > 0, !none) << "scalable built-in";
    EXPECT_EQ(InkIn(page, 250, 1100, 800, 1300) > 0, !none) << "Line Printer";
    // The same bound holds in both builds, since these glyphs come from the job itself.
    EXPECT_GT(InkIn(page, 250, 1700, 800, 1900), 1000) << "downloaded bitmap font";
    EXPECT_EQ(run.poolBlocksLeft, 0);
}

TEST(GlyphSourceSeam, OnlyTheGlyphSourceSeesFreeType) {
    namespace fs = std::filesystem;
    // A directory missing from the tree makes the iterator throw, which fails the test instead of
    // passing over it.
    for (const char *dir : {"kernel", "job", "gstate", "band", "vector", "text", "image", "platform", "host"}) {
        for (const auto &e : fs::recursive_directory_iterator(fs::path(XL_SOURCE_DIR) / dir)) {
            if (!e.is_regular_file()) continue;
            std::ifstream in(e.path());
            std::stringstream text;
            text << in.rdbuf();
            // A plain text search, so even a mention in a comment counts.
            EXPECT_EQ(text.str().find("ft2build"), std::string::npos) << e.path();
            EXPECT_EQ(text.str().find("FT_FREETYPE_H"), std::string::npos) << e.path();
        }
    }
    // Skipping here keeps the failures the source scan has already recorded.
    if (FindProgram("readelf").empty()) GTEST_SKIP() << "no readelf";
    const std::string lib = std::string(XL_LIB_DIR) + "/libxlrender.so";
    const CommandResult renderer = RunCommand({"readelf", "-d", lib});
    ASSERT_EQ(renderer.exitCode, 0) << renderer.err;
    // readelf -d lists direct dependencies, so FreeType reached through the glyph source does not
    // show up in the renderer's own list.
    EXPECT_NE(renderer.out.find("[libxlglyphsrc.so]"), std::string::npos);
    EXPECT_EQ(renderer.out.find("libfreetype"), std::string::npos) << "the renderer links no FreeType";
    const CommandResult source = RunCommand({"readelf", "-d", std::string(XL_LIB_DIR) + "/libxlglyphsrc.so"});
    ASSERT_EQ(source.exitCode, 0) << source.err;
    // The build without a scaler is held to nothing here.
    if (scaler_Available()) {
        EXPECT_NE(source.out.find("libfreetype"), std::string::npos);
    }
}

}  // namespace
