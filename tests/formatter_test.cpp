/*
** formatter_test.cpp: the stand-in formatter library driven directly, as the
** renderer drives it: the records it writes, the page image it makes of the
** strips, the doubling option, refusals of bad sizes and calls out of order,
** and the recording build's record of the calls.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernel/xlrender.h"
#include "printstream.h"
#include "support/fmt_library.h"
#include "support/fmt_recorder.h"

namespace {

/* A job-information record whose job block and doubling byte the formatter
** gets, as the renderer hands them out. */
struct Record {
    // All bytes start at 0, so doubling is off until a test sets bytes 1116 and 56 itself.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(PJI_SIZE, 0);
    // Both pointers lead into the live vector, so a byte changed between calls is seen by the next
    // call that reads it.
    const uint8_t *jobBlock() const { return bytes.data() + PJI_JOB_BLOCK_OFFSET; }
    // The level byte is reached backwards from this pointer: 1116 - 1060 = 56. That works only
    // while the pointer lies inside a whole record.
    const uint8_t *doubling() const { return bytes.data() + 1116; }
};

/* Strip rows with a pattern of their own: byte (row, i) of the page. */
uint8_t patternByte(uint32_t row, uint32_t i)
{
    // The row >> 3 term keeps the pattern from repeating every 256 rows. Row 256 starts with (0 +
    // 32) ^ 0x5A = 0x7A where row 0 starts with 0x5A, so a second strip laid over the first one's
    // place shows up.
    return static_cast<uint8_t>((row * 31 + i * 7 + (row >> 3)) ^ 0x5A);
}

// firstRow is a row of the page, not of the strip, so strips made for rows 0 and 256 continue one
// pattern when laid end to end.
std::vector<uint8_t> patternStrip(uint32_t firstRow, uint32_t lines, uint32_t rowBytes)
{
    // The product is taken in size_t, so it cannot wrap at 32 bits.
    std::vector<uint8_t> strip(static_cast<size_t>(lines) * rowBytes);
    for (uint32_t r = 0; r < lines; r++)
        for (uint32_t i = 0; i < rowBytes; i++)
            strip[static_cast<size_t>(r) * rowBytes + i] = patternByte(firstRow + r, i);
    return strip;
}

// Builds a binary PBM: a text head, then packed rows in which a 1 bit is black. Width counts image
// bits, so 256 by 300 gives the 11 characters of "P4\n256 300\n" and then 256 / 8 * 300 = 9600
// bytes, which the caller must supply in full.
std::vector<uint8_t> pbm(uint32_t width, uint32_t height, const std::vector<uint8_t> &bits)
{
    std::string head = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    std::vector<uint8_t> out(head.begin(), head.end());
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}

// The fixture is made anew for each test, so no document, captured write or record byte passes
// from one test to the next. Tests begin with startDoc(), then pair startPage() with ZEndPage, and
// call parsed() once the document is ended.
class FormatterTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test calls into a library that
    // did not load.
    void SetUp() override { ASSERT_TRUE(lib.ok()) << lib.error(); }
    // Returns void because the ASSERT macros need it. A failure inside leaves only this helper,
    // and the calling test goes on to its next line.
    void startDoc()
    {
        ASSERT_EQ(lib.ZStartJob(), 1);
        // The job header goes out during this call, so the output function must already be willing
        // to accept writes.
        ASSERT_EQ(lib.ZStartDoc(&FmtCapture::output, record.jobBlock()), 1);
    }
    // Fixes the arguments the image tests do not vary: paper 4, media 1, one copy. The result is
    // handed back unchecked, so tests can also expect a refusal.
    uint16_t startPage(uint32_t width, uint16_t length)
    {
        return lib.ZStartPage(width, length, 4, 1, 0, 0, record.doubling(), 1, 0, 0);
    }
    /* The records of the capture, each write checked to be one record. */
    PsStream parsed()
    {
        // Each write is parsed alone first. Parsing only the joined stream would not show a record
        // split over two writes or two records sent in one.
        for (const FmtWrite &w : capture.writes) {
            PsStream one;
            EXPECT_EQ(ps_Parse(w.bytes.data(), w.bytes.size(), &one), 1);
            EXPECT_EQ(one.records.size() + one.keepAlives, 1u) << "a write holds one record";
        }
        // The stream is kept in the fixture because the result is read through raw pointers
        // (payload, pbm, bits) after this method returns. A second call replaces it, so finish
        // with one result before asking for the next.
        all = capture.stream();
        PsStream s;
        EXPECT_EQ(ps_Parse(all.data(), all.size(), &s), 1);
        return s;
    }
    FmtLibrary lib;
    FmtCapture capture;
    Record record;
    std::vector<uint8_t> all;
};

// Follows one page through the whole order of calls and compares the output byte for byte, head
// included.
TEST_F(FormatterTest, APageOfKnownStripsGivesTheExactImage)
{
    startDoc();
    /* Width 128 pixels: 32 bytes a strip row, 256 bits an image row. Length
    ** 300: a strip of 256 lines and one of 10, the last 34 rows stay white. */
    const uint32_t width = 128, rowBytes = 32, length = 300;
    // A pixel takes two bits: 128 pixels are 256 bits, or 32 bytes a row.
    ASSERT_EQ(startPage(width, length), 1);
    std::vector<uint8_t> first = patternStrip(0, 256, rowBytes), second = patternStrip(256, 10, rowBytes);
    EXPECT_EQ(lib.ZOutputStrip(first.data(), 0, 256, 0), 1);
    EXPECT_EQ(lib.ZOutputStrip(second.data(), 256, 10, 0), 1);
    EXPECT_EQ(lib.ZEndPage(), 1);
    EXPECT_EQ(lib.ZEndDoc(), 1);
    EXPECT_EQ(lib.ZEndJob(), 1);
    EXPECT_EQ(lib.ZGetLastError(), 0u);

    // One write for the header, one for the whole page and one for the tail. The two strips cause
    // no write of their own, as the page is gathered first and sent when it ends.
    ASSERT_EQ(capture.writes.size(), 3u);
    EXPECT_EQ(capture.writes[0].kind, WRITE_JOB_HEADER);
    EXPECT_EQ(capture.writes[1].kind, WRITE_DATA);
    EXPECT_EQ(capture.writes[2].kind, WRITE_JOB_TAIL);
    PsStream s = parsed();
    ASSERT_EQ(s.records.size(), 3u);
    EXPECT_EQ(s.records[0].kind, PS_KIND_JOB_HEADER);
    // The header is only searched for two strings, so the rest of its text is free to change.
    std::string header(reinterpret_cast<const char *>(s.records[0].payload), s.records[0].length);
    EXPECT_NE(header.find("pbtz4cgn"), std::string::npos) << header;
    EXPECT_NE(header.find("2128"), std::string::npos) << header;
    EXPECT_EQ(s.records[2].kind, PS_KIND_JOB_TAIL);
    ASSERT_EQ(s.pages.size(), 1u);

    // The strips fill 266 rows, 8512 bytes. The resize adds 34 rows of 32 zero bytes, which are
    // white, to reach 9600.
    std::vector<uint8_t> bits = first;
    bits.insert(bits.end(), second.begin(), second.end());
    bits.resize(static_cast<size_t>(length) * rowBytes, 0);
    // The PBM width is twice the width given to ZStartPage, since each pixel became two image
    // bits.
    std::vector<uint8_t> expected = pbm(2 * width, length, bits);
    const PsRecord &page = s.records[1];
    EXPECT_EQ(std::vector<uint8_t>(page.payload, page.payload + page.length), expected);
    EXPECT_EQ(s.pages[0].width, 256u);
    EXPECT_EQ(s.pages[0].height, 300u);
}

TEST_F(FormatterTest, KeepAliveCommandsBetweenRecordsAreSkippedAndDamageIsReported)
{
    startDoc();
    for (int p = 0; p < 2; p++) {
        ASSERT_EQ(startPage(128, 40), 1);
        // The second page's pattern begins one row later, so the two pages differ and a swap or a
        // repeat would be noticed.
        std::vector<uint8_t> strip = patternStrip(static_cast<uint32_t>(p), 40, 32);
        ASSERT_EQ(lib.ZOutputStrip(strip.data(), 0, 40, 0), 1);
        ASSERT_EQ(lib.ZEndPage(), 1);
    }
    ASSERT_EQ(lib.ZEndDoc(), 1);
    std::vector<uint8_t> clean = capture.stream(), mixed;
    const std::vector<uint8_t> keepAlive(PS_KEEPALIVE, PS_KEEPALIVE + 8);
    // One command goes before the first record and two after each write, so n writes give 1 + 2n
    // commands. This covers the start, the end and two commands in a row.
    mixed = keepAlive;
    for (const FmtWrite &w : capture.writes) {
        mixed.insert(mixed.end(), w.bytes.begin(), w.bytes.end());
        mixed.insert(mixed.end(), keepAlive.begin(), keepAlive.end());
        mixed.insert(mixed.end(), keepAlive.begin(), keepAlive.end());
    }
    PsStream a, b;
    ASSERT_EQ(ps_Parse(clean.data(), clean.size(), &a), 1);
    ASSERT_EQ(ps_Parse(mixed.data(), mixed.size(), &b), 1);
    EXPECT_EQ(b.keepAlives, 1u + 2 * capture.writes.size());
    ASSERT_EQ(b.pages.size(), 2u);
    for (size_t i = 0; i < 2; i++)
        EXPECT_EQ(0, memcmp(a.pages[i].pbm, b.pages[i].pbm, a.pages[i].pbmLength));

    /* Stray bytes before a record and a record cut short are reported, and
    ** the pages around them still come out. */
    std::vector<uint8_t> damaged = {'x', 'y', 0x1B};
    // The last of the three stray bytes, 0x1B, is also the byte that opens a record. The parser
    // must give it up as stray when no record follows from it, and still find what comes right
    // after.
    damaged.insert(damaged.end(), mixed.begin(), mixed.end());
    // These ten bytes open like a record but end before its payload is complete. All ten are
    // expected back as one stray piece.
    damaged.insert(damaged.end(), {0x1B, 'D', 'M', 3, 0xFF, 0, 0, 0, 1, 2});
    PsStream c;
    // The result 0 reports the damage, yet the stream is still filled in: callers can use the
    // pages found even when the parse fails.
    EXPECT_EQ(ps_Parse(damaged.data(), damaged.size(), &c), 0);
    EXPECT_EQ(c.pages.size(), 2u);
    ASSERT_EQ(c.strays.size(), 2u);
    EXPECT_EQ(c.strays[0].offset, 0u);
    EXPECT_EQ(c.strays[0].length, 3u);
    EXPECT_EQ(c.strays[1].length, 10u);
}

// A page is doubled only when byte 1116 is exactly 1 and byte 56, taken as signed, is above zero.
TEST_F(FormatterTest, DoublingFollowsTheTwoRecordBytes)
{
    struct Case {
        uint8_t option;  /* byte 1116 */
        uint8_t level;   /* byte 56, signed */
        bool doubled;
    };
    // 127 is the largest positive level. 0xFF and 0x80 are -1 and -128 as signed bytes, so an
    // unsigned comparison would wrongly double them. Option 2 shows that nonzero is not enough.
    const Case cases[] = {{1, 1, true}, {1, 127, true}, {1, 0, false}, {1, 0xFF, false},
                          {1, 0x80, false}, {0, 1, false}, {2, 1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE("option " + std::to_string(c.option) + " level " + std::to_string(c.level));
        // The same library and capture serve every round, so the earlier round's writes must go or
        // parsed() would return its page as well.
        capture.writes.clear();
        record.bytes[1116] = c.option;
        record.bytes[56] = c.level;
        // The round before ended its document but not its job, so from the second round on this
        // also starts a job over one still begun.
        startDoc();
        const uint32_t width = 128, length = 300;
        ASSERT_EQ(startPage(width, length), 1);
        // For 128 by 300, doubling turns 32 bytes and 300 rows into 64 bytes and 600 rows. The
        // caller must supply strips already at the doubled size.
        uint32_t factor = c.doubled ? 2 : 1, rowBytes = width / 4 * factor, rows = length * factor;
        uint32_t firstLines = 256 * factor;
        std::vector<uint8_t> strip = patternStrip(0, firstLines, rowBytes);
        EXPECT_EQ(lib.ZOutputStrip(strip.data(), 0, firstLines, 0), 1);
        ASSERT_EQ(lib.ZEndPage(), 1);
        ASSERT_EQ(lib.ZEndDoc(), 1);
        PsStream s = parsed();
        ASSERT_EQ(s.pages.size(), 1u);
        EXPECT_EQ(s.pages[0].width, rowBytes * 8);
        EXPECT_EQ(s.pages[0].height, rows);
        // The strip covers 256 rows or 512 when doubled. The 44 or 88 rows after it must be white.
        strip.resize(static_cast<size_t>(rows) * rowBytes, 0);
        EXPECT_EQ(0, memcmp(s.pages[0].bits, strip.data(), strip.size()));
    }
}

TEST_F(FormatterTest, ADoublingByteOutsideTheRecordIsNeverReadAround)
{
    /* A lone byte set to 1: nothing lies 1060 bytes before it to read, so
    ** the page is taken as undoubled (an address checker would flag a read). */
    startDoc();
    // A vector of one byte is its own heap block, so any read before it leaves the allocation.
    std::vector<uint8_t> lone(1, 1);
    ASSERT_EQ(lib.ZStartPage(128, 10, 4, 1, 0, 0, lone.data(), 1, 0, 0), 1);
    std::vector<uint8_t> strip = patternStrip(0, 10, 32);
    EXPECT_EQ(lib.ZOutputStrip(strip.data(), 0, 10, 0), 1);
    EXPECT_EQ(lib.ZOutputStrip(strip.data(), 10, 1, 0), 0); /* the page is 10 rows */
    ASSERT_EQ(lib.ZEndPage(), 1);
    // A null doubling pointer is accepted too and does not make the page fail.
    ASSERT_EQ(lib.ZStartPage(128, 10, 4, 1, 0, 0, nullptr, 1, 0, 0), 1);
    ASSERT_EQ(lib.ZEndPage(), 1);
    ASSERT_EQ(lib.ZEndDoc(), 1);
    PsStream s = parsed();
    ASSERT_EQ(s.pages.size(), 2u);
    // 256 bits is the undoubled width of 128 pixels; a doubled page would show 512.
    EXPECT_EQ(s.pages[0].width, 256u);
}

TEST_F(FormatterTest, StripsThatWouldOverflowThePageAreRefusedWhole)
{
    startDoc();
    ASSERT_EQ(startPage(128, 300), 1);
    std::vector<uint8_t> strip = patternStrip(0, 256, 32);
    EXPECT_EQ(lib.ZOutputStrip(strip.data(), 0, 256, 0), 1);
    // The strip is refused outright, not trimmed to the 44 rows that would fit.
    EXPECT_EQ(lib.ZOutputStrip(strip.data(), 256, 45, 0), 0); /* 44 rows left */
    EXPECT_NE(lib.ZGetLastError(), 0u);
    // 256 + 0xFFFFFFFF wraps to 255 in 32 bits, which would look like a fit on a page of 300 rows.
    // The line count has to be compared with the rows left instead.
    EXPECT_EQ(lib.ZOutputStrip(strip.data(), 256, 0xFFFFFFFFu, 0), 0);
    // A null pointer fails only when there are lines to copy; with a count of 0, as in the next
    // call, it is never needed.
    EXPECT_EQ(lib.ZOutputStrip(nullptr, 256, 1, 0), 0);
    EXPECT_EQ(lib.ZOutputStrip(nullptr, 256, 0, 0), 1); /* nothing to take */
    EXPECT_EQ(lib.ZOutputStrip(strip.data(), 256, 44, 0), 1); /* exactly the rest */
    // The page is now full, so even one line more is refused.
    EXPECT_EQ(lib.ZOutputStrip(strip.data(), 300, 1, 0), 0);
    ASSERT_EQ(lib.ZEndPage(), 1);
    ASSERT_EQ(lib.ZEndDoc(), 1);
    PsStream s = parsed();
    ASSERT_EQ(s.pages.size(), 1u);
    /* The refused strips left nothing: rows 256 to 299 are the last strip's first 44. */
    EXPECT_EQ(0, memcmp(s.pages[0].bits + 256 * 32, strip.data(), 44 * 32));
}

TEST_F(FormatterTest, AbsurdPageSizesAndCallsOutOfOrderFailCleanly)
{
    /* Before any document: no output function to write through. */
    EXPECT_EQ(startPage(128, 10), 0);
    EXPECT_EQ(lib.ZOutputStrip(nullptr, 0, 1, 0), 0);
    EXPECT_EQ(lib.ZEndPage(), 0);
    EXPECT_EQ(lib.ZEndDoc(), 0);
    // A document without an output function is refused, and the refusal does not stop the proper
    // start that follows.
    EXPECT_EQ(lib.ZStartDoc(nullptr, record.jobBlock()), 0);
    startDoc();
    struct Size {
        uint32_t width;
        uint16_t length;
    };
    // Zero sizes fail, as do widths 3 and 130, which are no multiples of 4 and so give no whole
    // byte count a row. 0xFFFFFFFC is a multiple of 4 but far too wide, and 65536 by 65535 would
    // take 16384 * 65535 bytes, nearly 1 GiB.
    for (Size s : {Size{0, 10}, Size{128, 0}, Size{3, 10}, Size{130, 10}, Size{0xFFFFFFFCu, 10},
                   Size{65540, 10}, Size{65536, 65535}}) {
        EXPECT_EQ(startPage(s.width, s.length), 0) << s.width << " x " << s.length;
        // A refused size must leave no page open, so ending one fails as well.
        EXPECT_EQ(lib.ZEndPage(), 0);
    }
    EXPECT_EQ(startPage(4, 1), 1); /* the smallest page: one byte a row */
    EXPECT_EQ(lib.ZEndPage(), 1);
    EXPECT_EQ(lib.ZEndPage(), 0); /* no page open */
    EXPECT_EQ(lib.ZQueryPrintStatus(), 1u);
    EXPECT_EQ(lib.ZAbortJob(), 1);
    EXPECT_EQ(lib.ZEndDoc(), 0); /* the abort closed the document */
}

TEST_F(FormatterTest, AnOutputThatRefusesFailsTheCallThatWrote)
{
    // answer is what the output function returns to the formatter; 0 makes it refuse the write.
    capture.answer = 0;
    EXPECT_EQ(lib.ZStartDoc(&FmtCapture::output, record.jobBlock()), 0);
    EXPECT_EQ(lib.ZGetLastError(), 4u);
    capture.answer = 1;
    // The failed start left nothing behind that would block a new job and document.
    startDoc();
    ASSERT_EQ(startPage(128, 4), 1);
    // Set only now because the page is written at ZEndPage. Refusing earlier would not have
    // reached the page's write.
    capture.answer = 0;
    EXPECT_EQ(lib.ZEndPage(), 0);
    EXPECT_EQ(lib.ZEndDoc(), 0);
    capture.answer = 1;
    // Refused writes are not kept by the capture, so the first header, the page and whatever
    // ZEndDoc tried to write are absent.
    EXPECT_EQ(capture.writes.size(), 1u); /* the header only */
}

TEST_F(FormatterTest, APageLeftOpenIsDroppedAndTheNextJobStartsClean)
{
    startDoc();
    ASSERT_EQ(startPage(128, 300), 1);
    std::vector<uint8_t> strip = patternStrip(0, 256, 32);
    ASSERT_EQ(lib.ZOutputStrip(strip.data(), 0, 256, 0), 1);
    ASSERT_EQ(lib.ZEndDoc(), 1); /* no ZEndPage: the page is not printed */
    EXPECT_EQ(lib.ZEndJob(), 1);
    EXPECT_EQ(lib.ZOutputStrip(strip.data(), 0, 1, 0), 0);
    PsStream s = parsed();
    EXPECT_EQ(s.pages.size(), 0u);
    std::string tail(reinterpret_cast<const char *>(s.records.back().payload), s.records.back().length);
    // The tail counts pages that were printed, not pages that were begun.
    EXPECT_EQ(tail, "pages 0\n");
    /* A second job: a page begun, then the job ended without ZEndDoc. */
    startDoc();
    ASSERT_EQ(startPage(128, 300), 1);
    // Ending the job succeeds with a document and a page still open, and takes both down: the
    // ZEndPage after it finds no page.
    EXPECT_EQ(lib.ZEndJob(), 1);
    EXPECT_EQ(lib.ZEndPage(), 0);
}

/* The block of a page is kept for the next page of its size: each page
** still starts white, whether the page before it was printed, dropped or of
** another size. */
TEST_F(FormatterTest, EveryPageStartsWhiteInTheBlockItReuses)
{
    startDoc();
    const uint32_t rowBytes = 32, length = 300;
    // full and rest together cover all 300 rows, so any row left over from an earlier page has ink
    // to show.
    std::vector<uint8_t> full = patternStrip(0, 256, rowBytes), rest = patternStrip(256, 44, rowBytes);
    std::vector<uint8_t> few = patternStrip(0, 10, rowBytes);
    // An ASSERT that fails in here returns from the lambda only. The page is left open on purpose:
    // each use decides whether it is printed or dropped.
    auto inkedPage = [&] {
        ASSERT_EQ(startPage(128, length), 1);
        ASSERT_EQ(lib.ZOutputStrip(full.data(), 0, 256, 0), 1);
        ASSERT_EQ(lib.ZOutputStrip(rest.data(), 256, 44, 0), 1);
    };
    inkedPage();
    ASSERT_EQ(lib.ZEndPage(), 1);
    // The block has just held a fully inked page that was printed; if it were not wiped, that ink
    // would come out again.
    ASSERT_EQ(startPage(128, length), 1); /* no strips: all white */
    ASSERT_EQ(lib.ZEndPage(), 1);
    inkedPage(); /* left open: dropped by the next page */
    ASSERT_EQ(startPage(128, length), 1);
    ASSERT_EQ(lib.ZOutputStrip(few.data(), 0, 10, 0), 1);
    ASSERT_EQ(lib.ZEndPage(), 1);
    inkedPage();
    ASSERT_EQ(lib.ZEndPage(), 1);
    // 64 pixels give 16 bytes a row and an image 128 wide. Going back to 128 by 300 afterwards
    // checks the change of size in both directions.
    ASSERT_EQ(startPage(64, 40), 1); /* another size */
    ASSERT_EQ(lib.ZEndPage(), 1);
    ASSERT_EQ(startPage(128, length), 1);
    ASSERT_EQ(lib.ZEndPage(), 1);
    EXPECT_EQ(lib.ZEndDoc(), 1);
    EXPECT_EQ(lib.ZEndJob(), 1);

    std::vector<uint8_t> inked = full;
    inked.insert(inked.end(), rest.begin(), rest.end());
    std::vector<uint8_t> white(static_cast<size_t>(length) * rowBytes, 0), tenRows = few;
    tenRows.resize(white.size(), 0);
    // Seven pages were begun at this size or the smaller one and one of them was dropped, which is
    // why the order here skips the inked page before the ten-row one.
    const std::vector<std::vector<uint8_t>> expected = {
        pbm(256, length, inked), pbm(256, length, white),   pbm(256, length, tenRows),
        pbm(256, length, inked), pbm(128, 40, std::vector<uint8_t>(16 * 40, 0)), pbm(256, length, white)};
    PsStream s = parsed();
    ASSERT_EQ(s.pages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(std::vector<uint8_t>(s.pages[i].pbm, s.pages[i].pbm + s.pages[i].pbmLength), expected[i])
            << "page " << i + 1;
}

TEST_F(FormatterTest, ArbitraryCallSequencesNeverCrash)
{
    // The fixed seed lets a failing run be repeated.
    std::mt19937 rng(12345);
    // The widest regular page is 32 * 128 = 4096 pixels, 2048 bytes a row when doubled. The usual
    // limit of 512 lines then needs 1 MiB, half of this buffer.
    std::vector<uint8_t> strip(2048 * 1024, 0xA5);
    for (int i = 0; i < 3000; i++) {
        switch (rng() % 9) {
        case 0: lib.ZStartJob(); break;
        case 1:
            lib.ZStartDoc(rng() % 4 ? &FmtCapture::output : nullptr,
                          rng() % 3 ? record.jobBlock() : nullptr);
            break;
        case 2: {
            // Options 0 to 2 with any level byte cover both sides of the doubling rule; one width
            // in five is an arbitrary 32-bit number.
            record.bytes[1116] = static_cast<uint8_t>(rng() % 3);
            record.bytes[56] = static_cast<uint8_t>(rng());
            uint32_t width = rng() % 5 ? (rng() % 33) * 128 : static_cast<uint32_t>(rng());
            lib.ZStartPage(width, static_cast<uint16_t>(rng() % 700), 0, 0, 0, 0,
                           rng() % 4 ? record.doubling() : nullptr, 1, 0, 0);
            break;
        }
        case 3:
        case 4: {
            /* lines x rows fit the strip buffer for widths up to 4096 doubled */
            uint32_t lines = rng() % 3 ? rng() % 513 : static_cast<uint32_t>(rng());
            lib.ZOutputStrip(rng() % 8 ? strip.data() : nullptr, static_cast<uint16_t>(rng()), lines, 0);
            break;
        }
        case 5: lib.ZEndPage(); break;
        case 6: lib.ZEndDoc(); break;
        case 7: lib.ZEndJob(); break;
        // Clearing the captures here also keeps their memory from growing through all 3000 steps,
        // since every printed page is held whole.
        default: lib.ZAbortJob(); capture.writes.clear(); break;
        }
    }
    lib.ZEndJob();
    SUCCEED();
}

/* ---- the recording build ---- */

class RecordingFormatterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(recorder.ok()) << recorder.error();
        ASSERT_TRUE(lib.ok()) << lib.error();
        // The record of calls outlives a library handle, so calls and forced results from an
        // earlier test have to be dropped first.
        recorder.reset();
    }
    FmtRecorder recorder;
    // Declared after the recorder and so destroyed before it: the recorder is still there when
    // this handle closes.
    FmtLibrary lib{std::string(XL_TEST_DIR) + "/pbtz4cgn.DLL"};
    FmtCapture capture;
    Record record;
};

TEST_F(RecordingFormatterTest, EveryCallIsRecordedWithItsArguments)
{
    record.bytes[1116] = 1;
    record.bytes[56] = 3;
    // A marker inside the job block; finding it at index 5 of the recorded copy shows that the
    // copy starts at the right byte.
    record.bytes[PJI_JOB_BLOCK_OFFSET + 5] = 0x77;
    lib.ZStartJob();
    lib.ZStartDoc(&FmtCapture::output, record.jobBlock());
    // The arguments checked below mostly have different values, so two of them exchanged in the
    // record would be noticed.
    lib.ZStartPage(128, 300, 4, 2, 5, 6, record.doubling(), 3, 0x1234, 0x5678);
    std::vector<uint8_t> strip = patternStrip(0, 512, 64);
    // The page is doubled, 600 rows of 64 bytes. After these 512 rows 88 are left, so the next
    // strip of 89 must fail.
    lib.ZOutputStrip(strip.data(), 0, 512, 0);
    lib.ZOutputStrip(strip.data(), 512, 89, 9); /* one more than the page has left */
    lib.ZEndPage();
    lib.ZEndDoc();
    lib.ZEndJob();
    EXPECT_EQ(recorder.names(),
              (std::vector<std::string>{"ZStartJob", "ZStartDoc", "ZStartPage", "ZOutputStrip",
                                        "ZOutputStrip", "ZEndPage", "ZEndDoc", "ZEndJob"}));
    // Calls are numbered from 0 in the order made: 1 is ZStartDoc, 2 ZStartPage, 3 and 4 the
    // strips, 5 ZEndPage.
    RecCall doc = recorder.call(1);
    EXPECT_EQ(doc.result, 1u);
    EXPECT_EQ(doc.outputResult, 1);
    EXPECT_EQ(doc.outputGiven, 1);
    std::vector<uint8_t> block = recorder.jobBlock(1);
    ASSERT_EQ(block.size(), PJI_JOB_BLOCK_SIZE);
    EXPECT_EQ(block[5], 0x77);
    RecCall page = recorder.call(2);
    EXPECT_EQ(page.function, REC_ZSTARTPAGE);
    EXPECT_EQ(page.width, 128u);
    EXPECT_EQ(page.length, 300u);
    EXPECT_EQ(page.paper, 4);
    EXPECT_EQ(page.media, 2);
    EXPECT_EQ(page.arg5, 5);
    EXPECT_EQ(page.arg6, 6);
    EXPECT_EQ(page.copies, 3);
    EXPECT_EQ(page.arg9, 0x1234);
    EXPECT_EQ(page.arg10, 0x5678);
    EXPECT_EQ(page.doublingGiven, 1);
    EXPECT_EQ(page.doublingValue, 1);
    EXPECT_EQ(page.doublingLevelKnown, 1);
    EXPECT_EQ(page.doublingLevel, 3);
    EXPECT_EQ(page.doubled, 1);
    RecCall s1 = recorder.call(3), s2 = recorder.call(4);
    EXPECT_EQ(s1.result, 1u);
    EXPECT_EQ(s1.lines, 512u);
    EXPECT_EQ(s1.stripBytes, 512u * 64);
    EXPECT_EQ(s1.stripKept, 1);
    EXPECT_EQ(recorder.strip(3), strip);
    // Counted afresh from the strip's bytes, so the recorder's own count is checked against an
    // independent one.
    uint64_t ink = 0;
    for (uint8_t b : strip)
        ink += static_cast<uint64_t>(__builtin_popcount(b));
    EXPECT_EQ(s1.inkBits, ink);
    EXPECT_EQ(s2.result, 0u);
    EXPECT_EQ(s2.firstLine, 512u);
    EXPECT_EQ(s2.lines, 89u);
    EXPECT_EQ(s2.reserved, 9u);
    // A refused strip is still recorded with its arguments, but no bytes are counted for it.
    EXPECT_EQ(s2.stripBytes, 0u);
    EXPECT_EQ(recorder.call(5).outputResult, 1);
}

TEST_F(RecordingFormatterTest, ForcedResultsAndTheirReset)
{
    EXPECT_TRUE(recorder.setResult("ZStartPage", 0));
    // Not every function's result can be forced: ZEndPage and a null name are turned down.
    EXPECT_FALSE(recorder.setResult("ZEndPage", 0));
    EXPECT_FALSE(recorder.setResult(nullptr, 0));
    lib.ZStartJob();
    lib.ZStartDoc(&FmtCapture::output, record.jobBlock());
    EXPECT_EQ(lib.ZStartPage(128, 10, 0, 0, 0, 0, record.doubling(), 1, 0, 0), 0);
    std::vector<uint8_t> strip = patternStrip(0, 10, 32);
    // The forced failure replaced the page start, so the strip and the page end fail by the
    // ordinary rules.
    EXPECT_EQ(lib.ZOutputStrip(strip.data(), 0, 10, 0), 0); /* no page was begun */
    EXPECT_EQ(lib.ZEndPage(), 0);
    EXPECT_TRUE(recorder.setResult("ZEndDoc", 0));
    EXPECT_EQ(lib.ZEndDoc(), 0);
    EXPECT_EQ(capture.writes.size(), 1u); /* the header; the failing ZEndDoc wrote nothing */
    EXPECT_TRUE(recorder.setResult("ZStartJob", 0));
    EXPECT_EQ(lib.ZStartJob(), 0);
    // Forced calls are recorded like others, with the forced value as their result.
    EXPECT_EQ(recorder.call(recorder.count() - 1).result, 0u);
    // Drops the recorded calls and the forced results together, but leaves the formatter's own
    // state alone, as the last check here relies on.
    recorder.reset();
    EXPECT_EQ(recorder.count(), 0);
    EXPECT_EQ(lib.ZStartJob(), 1);
    EXPECT_EQ(lib.ZEndDoc(), 1); /* the document is still open: its forced failure did nothing */
}

TEST_F(RecordingFormatterTest, TheRecordingOutlivesAnotherHandlesUnloadAndCoversBothFolders)
{
    std::string third = std::string(XL_TEST_DIR) + "/3/pbtz4cgn.DLL";
    {
        FmtLibrary other(third);
        ASSERT_TRUE(other.ok()) << other.error();
        other.ZStartJob();
    } /* closes its handle, as the renderer's FreeLibrary does */
    lib.ZStartJob();
    // No line here calls ZEndJob: it is recorded as other goes out of scope. Both handles write to
    // one record although their libraries lie in different folders.
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{"ZStartJob", "ZEndJob", "ZStartJob"}));
}

TEST_F(RecordingFormatterTest, StripCopiesStopAtTheBudgetButHashesGoOn)
{
    // 640 bytes, exactly the first strip of 20 rows at 32 bytes, so the second strip finds nothing
    // left.
    recorder.setStripBudget(32 * 20);
    lib.ZStartJob();
    lib.ZStartDoc(&FmtCapture::output, record.jobBlock());
    lib.ZStartPage(128, 40, 0, 0, 0, 0, nullptr, 1, 0, 0);
    std::vector<uint8_t> strip = patternStrip(0, 20, 32);
    lib.ZOutputStrip(strip.data(), 0, 20, 0);
    // The same bytes are sent again, so an equal hash proves that the strip was still read after
    // copying stopped.
    lib.ZOutputStrip(strip.data(), 20, 20, 0);
    RecCall a = recorder.call(3), b = recorder.call(4);
    EXPECT_EQ(a.stripKept, 1);
    EXPECT_EQ(b.stripKept, 0);
    EXPECT_EQ(a.stripHash, b.stripHash);
    EXPECT_NE(a.stripHash, 0u);
    EXPECT_TRUE(recorder.strip(4).empty());
}

} // namespace
