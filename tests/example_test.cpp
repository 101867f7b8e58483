// The example job shipped in examples/ is the one the job maker writes, and
// it renders without an error.
#include <gtest/gtest.h>

#include <string>

#include "support/host_run.h"
#include "support/host_tempdir.h"

namespace {

TEST(Example, ShippedJobIsTheMakersAndRenders) {
    HostTempDir dir;
    const std::string maker = std::string(XL_BIN_DIR) + "/xl_mkjobs " + dir.path();
    ASSERT_EQ(std::system(maker.c_str()), 0);
    const std::string shipped = std::string(XL_SOURCE_DIR) + "/examples/example.pxl";
    EXPECT_EQ(host_ReadFile(dir.file("example.pxl")), host_ReadFile(shipped))
        << "examples/example.pxl is out of date: regenerate it with xl_mkjobs";
    HostRunResult r = host_RunProgram({shipped, "-o", dir.file("out"), "-q"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(host_FileExists(dir.file("out/page-001.png")));
}

}  // namespace
