/*
** host_writer_test.cpp: xlrender's page writers: PNG files deflated in
** slices on several threads, and the bound on the rows in flight. Built on
** its own too, for the ThreadSanitizer run of CI.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "host_pages.h"
#include "host_pagewriter.h"
#include "host_png.h"
#include "printstream.h"
#include "support/host_tempdir.h"
#include "support/png_read.h"

namespace {

/* A page of random ink, rows of rowBytes: some rows paper alone. */
std::vector<uint8_t> RandomRows(uint32_t width, uint32_t height, uint32_t rowBytes, uint32_t *seed)
{
    std::vector<uint8_t> bits(static_cast<size_t>(rowBytes) * height, 0);
    for (uint32_t y = 0; y < height; y++) {
        *seed = *seed * 1103515245u + 12345u;
        if ((*seed >> 16) % 4 == 0)
            continue;
        for (uint32_t x = 0; x < width; x++) {
            *seed = *seed * 1103515245u + 12345u;
            if ((*seed >> 16) % 5 == 0)
                bits[static_cast<size_t>(y) * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    return bits;
}

PsPage PageOf(uint32_t width, uint32_t height, uint32_t rowBytes, const std::vector<uint8_t> &bits)
{
    PsPage page{};
    page.width = width;
    page.height = height;
    page.rowBytes = rowBytes;
    page.bits = bits.data();
    return page;
}

/* A PNG deflated in slices of rows is one sound stream: tall pages at
** heights around the slice size read back pixel for pixel; and the writer
** threads, sharing a page's slices, write the very bytes one thread writes. */
TEST(HostWriter, PngSlicesJoinIntoOneImage)
{
    HostTempDir dir;
    uint32_t seed = 4242;
    for (uint32_t height : {1u, HOST_PNG_SLICE_ROWS - 1, HOST_PNG_SLICE_ROWS, HOST_PNG_SLICE_ROWS + 1,
                            13 * HOST_PNG_SLICE_ROWS + 17}) {
        SCOPED_TRACE(height);
        HostImage image;
        image.width = 77;
        image.height = height;
        image.rowBytes = 10;
        image.bits = RandomRows(image.width, height, image.rowBytes, &seed);
        const std::string one = dir.file("one.png");
        ASSERT_EQ(host_WritePng(one, image), 1);
        std::vector<uint8_t> gray;
        uint32_t width = 0, rows = 0;
        std::string error;
        ASSERT_TRUE(test_ReadPngGray(one, &gray, &width, &rows, &error)) << error;
        ASSERT_EQ(width, image.width);
        ASSERT_EQ(rows, height);
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < image.width; x++) {
                const int ink = (image.bits[static_cast<size_t>(y) * image.rowBytes + x / 8] >> (7 - x % 8)) & 1;
                ASSERT_EQ(gray[static_cast<size_t>(y) * image.width + x], ink ? 0 : 255) << x << "," << y;
            }
        {
            HostPageWriter writer(dir.path(), true, HOST_FORMAT_PNG, 3, 3000);
            EXPECT_EQ(writer.put(PageOf(image.width, height, image.rowBytes, image.bits), true), 1);
            std::string failed;
            EXPECT_EQ(writer.finish(&failed), 1u);
        }
        EXPECT_EQ(host_ReadFile(dir.file("page-001.png")), host_ReadFile(one));
    }
}

/* The writers hold no more rows than their budget, however many pages and
** however tall: pages of one slice and of several, under a budget of two
** slices and under one smaller than a slice (each slice then goes alone);
** every file holds its own page although the buffers are refilled straight
** after. */
TEST(HostWriter, TheWritersHoldNoMoreRowsThanTheirBudget)
{
    const size_t slice = static_cast<size_t>(HOST_PNG_SLICE_ROWS) * 4; /* rows of 32 pixels */
    for (size_t budget : {2 * slice, size_t(100)}) {
        SCOPED_TRACE(budget);
        HostTempDir dir;
        const uint32_t pages = 9;
        std::vector<std::vector<uint8_t>> sent;
        uint32_t seed = 5;
        size_t peak = 0;
        {
            HostPageWriter writer(dir.path(), true, HOST_FORMAT_PNG | HOST_FORMAT_PBM, 3, budget);
            for (uint32_t n = 1; n <= pages; n++) {
                const uint32_t height = n % 3 == 0 ? 40 : 300 * n;
                sent.push_back(RandomRows(64, height, 8, &seed));
                ASSERT_EQ(writer.put(PageOf(64, height, 8, sent.back()), false), 1);
            }
            std::string failed;
            EXPECT_EQ(writer.finish(&failed), pages);
            EXPECT_EQ(failed, "");
            peak = writer.peakBytes();
        }
        EXPECT_LE(peak, std::max(budget, slice));
        EXPECT_GT(peak, 0u);
        for (uint32_t n = 1; n <= pages; n++) {
            const uint32_t height = static_cast<uint32_t>(sent[n - 1].size() / 8);
            HostImage expected;
            ASSERT_EQ(host_PageImage(PageOf(64, height, 8, sent[n - 1]), false, &expected), 1);
            std::vector<uint8_t> file = host_ReadFile(dir.file(host_PageName(n) + ".pbm"));
            PsPage back;
            ASSERT_EQ(ps_ParsePbm(file.data(), file.size(), &back), 1) << n;
            EXPECT_EQ(std::vector<uint8_t>(back.bits, back.bits + expected.bits.size()), expected.bits) << n;
            ASSERT_EQ(host_WritePng(dir.file("one.png"), expected), 1);
            EXPECT_EQ(host_ReadFile(dir.file(host_PageName(n) + ".png")), host_ReadFile(dir.file("one.png"))) << n;
        }
    }
}

/* A file that cannot be written ends the reporting there: the pages before
** it are written and reported, none after it, whichever writer meets the
** failure and however far the later pages got; nothing hangs. */
TEST(HostWriter, APageThatCannotBeWrittenStopsTheReporting)
{
    for (unsigned formats : {unsigned(HOST_FORMAT_PNG), unsigned(HOST_FORMAT_PBM), HOST_FORMAT_PNG | HOST_FORMAT_PBM})
        for (const char *blocked : {"page-002.png", "page-002.pbm"}) {
            SCOPED_TRACE(std::to_string(formats) + " " + blocked);
            HostTempDir dir;
            ASSERT_EQ(mkdir(dir.file(blocked).c_str(), 0755), 0); /* a folder where the file goes */
            const bool fails = (std::string(blocked).find(".png") != std::string::npos)
                                   ? (formats & HOST_FORMAT_PNG) != 0
                                   : (formats & HOST_FORMAT_PBM) != 0;
            uint32_t seed = 9;
            std::vector<std::vector<uint8_t>> sent;
            HostPageWriter writer(dir.path(), true, formats, 3, 4 * HOST_PNG_SLICE_ROWS * 4);
            for (uint32_t n = 1; n <= 6; n++) {
                sent.push_back(RandomRows(64, 1500, 8, &seed));
                writer.put(PageOf(64, 1500, 8, sent.back()), false);
            }
            std::string failed;
            uint32_t handedOver = 0;
            const uint32_t written = writer.finish(&failed, &handedOver);
            EXPECT_EQ(written, fails ? 1u : 6u);
            EXPECT_EQ(failed, fails ? dir.file(blocked) : "");
            EXPECT_GE(handedOver, fails ? 2u : 6u);
        }
}

}  // namespace
