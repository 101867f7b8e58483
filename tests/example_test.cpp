// The example job shipped in examples/ is the one the job maker writes; it
// prints its one page without an error or a warning, and every item of the
// page inks the area it was laid out in.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/example_page.h"
#include "support/host_run.h"
#include "support/host_tempdir.h"
#include "tools/xlcompare_lib.h"

namespace {

TEST(Example, ShippedJobIsTheMakersAndRenders) {
    HostTempDir dir;
    const std::string maker = std::string(XL_BIN_DIR) + "/xl_mkjobs " + dir.path();
    ASSERT_EQ(std::system(maker.c_str()), 0);
    const std::string shipped = std::string(XL_SOURCE_DIR) + "/examples/example.pxl";
    EXPECT_EQ(host_ReadFile(dir.file("example.pxl")), host_ReadFile(shipped))
        << "examples/example.pxl is out of date: regenerate it with tools/mkexample.sh";
    HostRunResult r = host_RunProgram({shipped, "-o", dir.file("out"), "-q"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(host_FileExists(dir.file("out/page-001.png")));
}

// The job asks for an error page (ErrorReport 2), so a warning would print
// a second page; an error ends the program with a status other than 0.
TEST(Example, PrintsWithoutWarningAndInksEveryItem) {
    HostTempDir dir;
    const std::string shipped = std::string(XL_SOURCE_DIR) + "/examples/example.pxl";
    HostRunResult r = host_RunProgram({shipped, "-o", dir.file("out"), "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(host_FileExists(dir.file("out/page-002.pbm"))) << "a warning page";
    XlcBitmap page;
    std::string error;
    ASSERT_TRUE(xlc_ReadPbm(dir.file("out/page-001.pbm"), &page, &error)) << error;
    const xltest::ExamplePage example = xltest::MakeExamplePage();
    ASSERT_GE(example.items.size(), 20u);
    for (const xltest::ExampleItem &item : example.items) {
        uint64_t ink = 0;
        for (int32_t y = item.y0; y < item.y1; y++)
            for (int32_t x = item.x0; x < item.x1; x++) ink += page.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        const double area = static_cast<double>(item.x1 - item.x0) * (item.y1 - item.y0);
        EXPECT_GE(ink / area, item.leastInk) << item.name;
        EXPECT_LE(ink / area, item.mostInk) << item.name;
    }
}

}  // namespace
