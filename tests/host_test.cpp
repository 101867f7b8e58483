/*
** host_test.cpp: the xlrender host program: its options and the record it
** makes of them, the PJL and stream-header stripping, the page files, and
** whole runs of the program on small jobs (those wait for the renderer's
** exports and are skipped while the library lacks them).
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <png.h>
#include <set>
#include <sys/resource.h>
#include <string>
#include <vector>

#include "host_files.h"
#include "host_options.h"
#include "host_pages.h"
#include "host_halve.h"
#include "host_png.h"
#include "host_preamble.h"
#include "printstream.h"
#include "support/host_run.h"
#include "support/host_tempdir.h"
#include "support/jobwriter.h"
#include "support/png_read.h"

namespace {

// Checks the host from its parts up to the finished program. The parts are called directly: parse
// turns arguments into HostOptions, host_FillJobInfo turns those into a record that is read back
// by byte offset, and hand-built byte strings go through the preamble finder, the stream reader
// and the page writers. The HostProgramRun tests then run the program on small jobs in a temporary
// folder and judge it by exit status, messages and files. The same readers tested here, ps_Parse
// and ps_ParsePbm, serve there to read the program's output, so a break in them shows up in both
// places.
HostOptions parse(std::vector<const char *> args, bool *ok, std::string *error)
{
    // The program's name takes the place of argv[0], so the tests can list the arguments alone.
    args.insert(args.begin(), "xlrender");
    HostOptions options;
    *ok = host_ParseOptions(static_cast<int>(args.size()), args.data(), &options, error) == 1;
    return options;
}

// The view points into the record itself, so it holds only while the record lives. Reading an
// object through a byte pointer is allowed whatever its type.
const uint8_t *bytesOf(const PrintJobInfo &record)
{
    return reinterpret_cast<const uint8_t *>(&record);
}

// Copying the four bytes avoids a cast to int32_t*, which would need an aligned offset and break
// the aliasing rules. The value is read in the machine's own byte order.
int32_t int32At(const PrintJobInfo &record, size_t offset)
{
    int32_t v;
    memcpy(&v, bytesOf(record) + offset, 4);
    return v;
}

/* ---- options ---- */

TEST(HostOptions, EveryOptionInBothForms)
{
    bool ok;
    std::string error;
    HostOptions o = parse({"job.pxl", "-o", "out", "--paper", "A4", "--copies=3", "--collate",
                           "--economy", "--halftone", "7", "--road=callback", "--raw", "-q", "--format=both",
                           "--printer-out"},
                          &ok, &error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(o.jobPath, "job.pxl");
    EXPECT_EQ(o.outDir, "out");
    // The argument was A4: the option keeps the name in lower case, the spelling the paper list
    // uses.
    EXPECT_EQ(o.paper, "a4");
    EXPECT_EQ(o.copies, 3);
    EXPECT_TRUE(o.collate);
    EXPECT_TRUE(o.economy);
    EXPECT_EQ(o.halftone, 7);
    EXPECT_EQ(o.road, HOST_ROAD_CALLBACK);
    EXPECT_TRUE(o.raw);
    EXPECT_TRUE(o.quiet);
    // The formats are bits of one set, so "both" is the two joined and a single format leaves the
    // other bit clear.
    EXPECT_EQ(o.formats, HOST_FORMAT_PNG | HOST_FORMAT_PBM);
    EXPECT_TRUE(o.printerStream);
    EXPECT_EQ(parse({"j", "--format", "pbm"}, &ok, &error).formats, HOST_FORMAT_PBM);
    EXPECT_EQ(parse({"j", "--format", "png"}, &ok, &error).formats, HOST_FORMAT_PNG);

    // Behind "--" an argument with a leading dash is a job name and not an option. This call sets
    // nothing but quiet and the name, so it also serves to check the defaults.
    o = parse({"-q", "--", "-odd-name.pxl"}, &ok, &error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(o.jobPath, "-odd-name.pxl");
    EXPECT_EQ(o.outDir, ".");
    EXPECT_EQ(o.paper, "letter");
    EXPECT_EQ(o.copies, 1);
    EXPECT_EQ(o.road, HOST_ROAD_SPOOL);
    EXPECT_EQ(o.formats, HOST_FORMAT_PNG) << "PNG pages alone by default";
    EXPECT_FALSE(o.printerStream) << "no printer.out unless asked";

    // Help is accepted without a job, although an empty argument list is refused in the next test.
    o = parse({"--help"}, &ok, &error);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(o.help);
}

TEST(HostOptions, BadOptionsAreRefusedWithAReason)
{
    // reasonPart is a piece of the message that must come back, so each case checks that it failed
    // for its own reason and not merely that it failed.
    struct Case {
        std::vector<const char *> args;
        const char *reasonPart;
    };
    // The number cases cover both sides of the range and the text itself: 0 and 10000 copies are
    // out of range, and "2x" is refused whole instead of being read as 2. A switch such as
    // --collate refuses a value given with "=".
    const Case cases[] = {
        {{}, "no job"},
        {{"a.pxl", "b.pxl"}, "more than one job"},
        {{"a.pxl", "--paper", "tabloid"}, "unknown paper"},
        {{"a.pxl", "--paper"}, "needs a value"},
        {{"a.pxl", "--copies", "0"}, "--copies"},
        {{"a.pxl", "--copies", "10000"}, "--copies"},
        {{"a.pxl", "--copies", "2x"}, "--copies"},
        {{"a.pxl", "--copies", "-1"}, "--copies"},
        {{"a.pxl", "--halftone", "256"}, "--halftone"},
        {{"a.pxl", "--road", "fax"}, "--road"},
        {{"a.pxl", "--collate=yes"}, "takes no value"},
        {{"a.pxl", "--printer-out=x"}, "takes no value"},
        {{"a.pxl", "--format", "tiff"}, "--format"},
        {{"a.pxl", "--format"}, "needs a value"},
        {{"a.pxl", "--verbose"}, "unknown option"},
        {{"a.pxl", "-o", ""}, "-o"},
        {{""}, "empty job name"},
    };
    for (const Case &c : cases) {
        bool ok;
        std::string error;
        parse(c.args, &ok, &error);
        EXPECT_FALSE(ok) << c.reasonPart;
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
    }
}

TEST(HostOptions, HelpNamesEveryOption)
{
    // The option list is written out by hand, so a new option has to be added here too. The papers
    // come from host_Papers, so a new paper is checked against the usage text without a change to
    // this test.
    std::string usage = host_Usage();
    for (const char *option : {"-o DIR", "--paper", "--copies", "--collate", "--economy", "--halftone",
                               "--road", "--raw", "-q", "--help", "--format", "--printer-out", "printer.out"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    for (const HostPaper &p : host_Papers())
        EXPECT_NE(usage.find(p.name), std::string::npos) << p.name;
}

/* ---- the record ---- */

TEST(HostRecord, PaperIsAHostCodeOnTheCallbackRoadAndAFormatterCodeOnTheSpoolRoad)
{
    /* The renderer's paper table for host codes, which the callback road
    ** applies: every host code must land on the same formatter code the spool
    ** road passes unmapped. */
    const std::vector<std::pair<int32_t, int32_t>> paperTable = {
        {1, 4}, {5, 7}, {6, 8}, {7, 5}, {9, 1}, {11, 3}, {13, 2}, {14, 6},
        {20, 9}, {27, 12}, {28, 11}, {31, 15}, {37, 10}, {43, 13}, {82, 14}};
    // A host code outside the table gives 0, and no entry maps to 0, so an unknown code can't pass
    // for a match below.
    auto mapped = [&](int32_t host) {
        for (auto [h, f] : paperTable)
            if (h == host)
                return f;
        return 0;
    };
    /* The media list's paper codes by name. */
    const std::vector<std::pair<std::string, int32_t>> mediaCodes = {
        {"letter", 4}, {"legal", 7}, {"executive", 5}, {"a4", 1}, {"b5", 2},
        {"a5", 3}, {"dl", 12}, {"c5", 11}, {"com10", 9}, {"monarch", 10}};
    // The equal counts make this test fail when a paper is added to the host without its formatter
    // code being added here.
    ASSERT_EQ(host_Papers().size(), mediaCodes.size());
    for (auto [name, code] : mediaCodes) {
        SCOPED_TRACE(name);
        bool ok;
        std::string error;
        HostOptions spool = parse({"j", "--paper", name.c_str()}, &ok, &error);
        HostOptions callback = parse({"j", "--paper", name.c_str(), "--road", "callback"}, &ok, &error);
        PrintJobInfo a, b;
        host_FillJobInfo(spool, "xlrender", 5, &a);
        host_FillJobInfo(callback, "xlrender", 5, &b);
        // Offset 12 holds the paper code. For letter the spool record carries 4 itself, while the
        // callback record carries 1, which the table turns into 4.
        EXPECT_EQ(int32At(a, 12), code);
        EXPECT_EQ(mapped(int32At(b, 12)), code);
        // None of the ten papers has the same number in both lists, so this catches a callback
        // record filled with formatter codes.
        EXPECT_NE(int32At(b, 12), code); /* the roads differ in the code they carry */
    }
}

TEST(HostRecord, OptionsLandAtTheirOffsets)
{
    bool ok;
    std::string error;
    HostOptions o = parse({"j", "--copies", "4", "--collate", "--economy", "--halftone", "3"}, &ok, &error);
    ASSERT_TRUE(ok);
    PrintJobInfo r;
    // The four bytes of 0x01020304 all differ, so a number stored a byte off its place or in the
    // wrong order can't read back the same.
    host_FillJobInfo(o, "xlrender", 0x01020304, &r);
    const uint8_t *b = bytesOf(r);
    // The numbers are byte offsets in the record, used in place of field names so that a field
    // that moves in the struct is noticed: 24 copies, 28 collate, 1112 halftone, 1660 economy,
    // 1664 the job number and 1668 the printer name.
    EXPECT_EQ(int32At(r, 24), 4);
    EXPECT_EQ(int32At(r, 28), 1);
    EXPECT_EQ(b[1660], 1);
    EXPECT_EQ(b[1112], 3);
    EXPECT_EQ(int32At(r, 1664), 0x01020304);
    EXPECT_STREQ(reinterpret_cast<const char *>(b + 1668), "xlrender");
    EXPECT_EQ(int32At(r, 16), 1); /* media: the formatter's code for plain paper */
    o.road = HOST_ROAD_CALLBACK;
    host_FillJobInfo(o, std::string(700, 'n').c_str(), 1, &r);
    EXPECT_EQ(int32At(r, 16), 0); /* the host's code, mapped by the renderer */
    // A name of 700 characters is cut to leave room for its end mark. Without that mark strnlen
    // would return the full field size and not one less.
    EXPECT_EQ(strnlen(r.printerName, PJI_PRINTER_NAME_SIZE), PJI_PRINTER_NAME_SIZE - 1);
    // The same record is filled again from plain options. Collate and economy were 1 in it, so
    // reading 0 shows that filling overwrites what an earlier call left behind.
    o = parse({"j"}, &ok, &error);
    host_FillJobInfo(o, "xlrender", 1, &r);
    EXPECT_EQ(int32At(r, 28), 0);
    EXPECT_EQ(bytesOf(r)[1660], 0);
}

TEST(HostRecord, TheCallbackHeadIsTheRecordFromByteFiveOn)
{
    bool ok;
    std::string error;
    HostOptions o = parse({"j", "--road", "callback", "--copies", "2"}, &ok, &error);
    PrintJobInfo r;
    host_FillJobInfo(o, "xlrender", 9, &r);
    std::vector<uint8_t> head = host_CallbackHead(r);
    // The head starts at record byte 5 and its 2183 bytes reach up to byte 2188. An offset in the
    // record is therefore five less in the head: the copies at 24 are found at 19.
    ASSERT_EQ(head.size(), 2183u);
    EXPECT_EQ(0, memcmp(head.data(), bytesOf(r) + 5, head.size()));
    EXPECT_EQ(head[24 - 5], 2);
}

/* ---- the job's preamble ---- */

std::vector<uint8_t> bytes(const std::string &s)
{
    // Takes a std::string so that zero bytes pass through. A literal that holds one must be given
    // with its length, since otherwise the string ends at the zero.
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(HostPreamble, FindsTheDataBehindPjlAndTheStreamHeader)
{
    // The length 5 is needed because the second byte is zero.
    const std::string data = std::string("\xC0\x00\xF8\x86\x41", 5);
    const std::string header = ") HP-PCL XL;2;0;Comment made by a test\n";
    const std::string uel = "\x1B%-12345X";
    struct Case {
        std::string name, job;
    };
    const Case cases[] = {
        {"data alone", data},
        {"stream header", header + data},
        {"PJL", uel + "@PJL JOB NAME=\"x\"\r\n@PJL SET RESOLUTION=600\r\n" +
                    "@PJL ENTER LANGUAGE=PCLXL\r\n" + header + data},
        {"PJL lower case, blank lines, a second exit",
         uel + "@pjl comment\n\r\n  \n" + uel + "@PJL ENTER LANGUAGE=PCLXL\n" + header + data},
        {"header right behind the exit", uel + header + data},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> job = bytes(c.job);
        // Set to a wrong value first, so that the call has to store the start even where it is 0,
        // as for the job that is data alone.
        size_t start = 99;
        std::string error;
        ASSERT_EQ(host_FindJobData(job.data(), job.size(), &start, &error), 1) << c.name << ": " << error;
        EXPECT_EQ(std::string(job.begin() + static_cast<long>(start), job.end()), data) << c.name;
    }
    // An empty job with a null pointer is not an error here: it succeeds, and the 7 must be
    // replaced by 0.
    size_t start = 7;
    std::string error;
    EXPECT_EQ(host_FindJobData(nullptr, 0, &start, &error), 1);
    EXPECT_EQ(start, 0u);
}

TEST(HostPreamble, OtherBindingsAndBrokenHeadersAreRefused)
{
    const std::string uel = "\x1B%-12345X";
    struct Case {
        std::string job;
        const char *reasonPart;
    };
    // Data straight behind ENTER LANGUAGE is refused for want of a stream header, while the test
    // above accepts bare data when no PJL comes before it. PJL that ends without any data is
    // refused too.
    const Case cases[] = {
        {"( HP-PCL XL;2;0\n\x41", "big-endian"},
        {uel + "@PJL ENTER LANGUAGE=PCLXL\n( HP-PCL XL;2;0\n\x41", "big-endian"},
        {uel + "@PJL ENTER LANGUAGE=PCLXL\n' HP-PCL XL;2;0\n\x41", "ASCII"},
        {") HP-PCL XL;2;0", "no end"},
        {uel + "@PJL ENTER LANGUAGE=PCLXL\n\xC0\x00\xF8\x86\x41", "stream header"},
        {uel + "@PJL EOJ\r\n", "no PCL XL data"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> job = bytes(c.job);
        size_t start;
        std::string error;
        EXPECT_EQ(host_FindJobData(job.data(), job.size(), &start, &error), 0) << c.reasonPart;
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
    }
}

/* ---- the printer-stream reader ---- */

std::vector<uint8_t> record(uint8_t kind, const std::string &payload)
{
    // A record is an eight-byte head, then the payload: three fixed bytes, the kind, and the
    // payload's length in four bytes, low byte first. "hello" gives the length bytes 05 00 00 00
    // and 13 bytes in all.
    std::vector<uint8_t> r = {0x1B, 'D', 'M', kind};
    uint32_t n = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; i++)
        r.push_back(static_cast<uint8_t>(n >> (8 * i)));
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

TEST(HostPrintStream, RecordsKeepAlivesAndStrays)
{
    // The pieces are chosen so that each count below has its own cause: two keep-alives of
    // different form, one bad page, and two stray runs, one in the middle and one at the end.
    std::vector<uint8_t> s;
    auto add = [&](const std::vector<uint8_t> &b) { s.insert(s.end(), b.begin(), b.end()); };
    add(record(PS_KIND_JOB_HEADER, "hello"));
    add(std::vector<uint8_t>(PS_KEEPALIVE, PS_KEEPALIVE + 8));
    add(record(PS_KIND_PAGE, std::string("P4\n8 2\n\x81\x42", 9)));
    add(record(PS_KIND_KEEPALIVE, "xyz")); /* a keep-alive with a payload is skipped whole */
    add(record(5, ""));                    /* no such kind: not a record */
    add(record(PS_KIND_PAGE, "P5\n1 1\n\x00")); /* not a binary PBM */
    add(record(PS_KIND_JOB_TAIL, ""));
    add({0x1B, 'D', 'M'});                 /* a head cut short at the end */
    PsStream out;
    // The result is 0 since the stream holds strays and a bad page, yet the sound records around
    // them are still delivered.
    EXPECT_EQ(ps_Parse(s.data(), s.size(), &out), 0);
    // The page that isn't a binary PBM still counts as a record. It is missing from the pages
    // only, which makes four records, one page and one bad page.
    ASSERT_EQ(out.records.size(), 4u);
    EXPECT_EQ(out.records[0].kind, PS_KIND_JOB_HEADER);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.records[0].payload), out.records[0].length),
              "hello");
    // The header record takes 8 + 5 = 13 bytes and the keep-alive 8, so the page's record starts
    // at byte 21. Offsets count skipped bytes too.
    EXPECT_EQ(out.records[1].offset, 13u + 8u);
    EXPECT_EQ(out.records[3].kind, PS_KIND_JOB_TAIL);
    EXPECT_EQ(out.keepAlives, 2u);
    EXPECT_EQ(out.badPages, 1u);
    ASSERT_EQ(out.pages.size(), 1u);
    // Pixels run from the high bit down: 0x81 has columns 0 and 7 set, and 0x42 in the second row
    // has columns 1 and 6. Column 8 is past the width and reads as paper.
    EXPECT_EQ(ps_PagePixel(out.pages[0], 0, 0), 1);
    EXPECT_EQ(ps_PagePixel(out.pages[0], 7, 0), 1);
    EXPECT_EQ(ps_PagePixel(out.pages[0], 1, 1), 1);
    EXPECT_EQ(ps_PagePixel(out.pages[0], 2, 1), 0);
    EXPECT_EQ(ps_PagePixel(out.pages[0], 8, 0), 0); /* outside */
    ASSERT_EQ(out.strays.size(), 2u);
    // The eight bytes of the unknown kind come back as one run, not as eight strays of one byte.
    EXPECT_EQ(out.strays[0].length, 8u);
    EXPECT_EQ(out.strays[1].length, 3u);
    EXPECT_EQ(out.strays[1].offset + 3, s.size());
    // A null stream counts as empty whatever its length says, and the records of the earlier parse
    // must be cleared from the result.
    EXPECT_EQ(ps_Parse(nullptr, 5, &out), 1);
    EXPECT_TRUE(out.records.empty());
}

/* The scanner fed a stream in pieces finds what ps_Parse finds in the whole:
** streams of records, keep-alives, damaged heads, cut-off records and stray
** bytes, fed in pieces from one byte to all of it. */
TEST(HostPrintStream, TheScannerFedInPiecesFindsWhatTheParserFinds)
{
    // Holds copies of the payloads, because the pieces they were fed from are gone by the time the
    // results are compared.
    struct Seen {
        std::vector<std::pair<uint8_t, uint64_t>> records; /* kind, offset */
        std::vector<std::vector<uint8_t>> payloads;
        std::vector<std::pair<uint32_t, uint32_t>> pages;
    };
    // The lambda captures nothing, so it can serve as a plain function pointer, and its state
    // comes through the context. The page is null for a record that isn't a sound page.
    auto take = [](void *context, const PsRecord &r, const PsPage *page) {
        Seen *seen = static_cast<Seen *>(context);
        seen->records.push_back({r.kind, r.offset});
        seen->payloads.emplace_back(r.payload, r.payload + r.length);
        if (page != nullptr)
            seen->pages.push_back({page->width, page->height});
    };
    // The fixed seed makes each run use the same streams, so a failing trial number can be
    // repeated. The low eight bits of the generator are dropped because they repeat after short
    // periods. The argument must not be 0, as it is the divisor.
    uint32_t seed = 7;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int trial = 0; trial < 300; trial++) {
        std::vector<uint8_t> s;
        auto add = [&](const std::vector<uint8_t> &b) { s.insert(s.end(), b.begin(), b.end()); };
        int pieces = 1 + static_cast<int>(next(8));
        for (int k = 0; k < pieces; k++) {
            // A bare head carries no length, so the bytes of whatever piece comes next are read as
            // one. The page of 9 by 9 needs two bytes a row, 18 in all, and has none.
            switch (next(7)) {
            case 0: add(record(PS_KIND_JOB_HEADER, std::string(next(20), 'h'))); break;
            case 1: add(std::vector<uint8_t>(PS_KEEPALIVE, PS_KEEPALIVE + 8)); break;
            case 2: add(record(PS_KIND_PAGE, std::string("P4\n8 2\n\x81\x42", 9))); break;
            case 3: add(record(PS_KIND_PAGE, "P4\n9 9\n")); break; /* rows missing */
            case 4: add({0x1B, 'D', 'M', static_cast<uint8_t>(next(6))}); break; /* a bare head */
            case 5: add(std::vector<uint8_t>(next(5), static_cast<uint8_t>(next(256)))); break;
            default: add(record(PS_KIND_JOB_TAIL, "")); break;
            }
        }
        // The new size is below the old one, so at least one byte goes. The check for an empty
        // stream keeps next from dividing by zero.
        if (next(3) == 0 && !s.empty())
            s.resize(next(static_cast<uint32_t>(s.size()))); /* cut off anywhere */
        PsStream whole;
        ps_Parse(s.data(), s.size(), &whole);
        uint64_t strayBytes = 0;
        for (const PsStray &st : whole.strays)
            strayBytes += st.length;

        Seen seen;
        PsScanner scanner;
        scanner.onRecord = take;
        scanner.context = &seen;
        for (size_t at = 0; at < s.size();) {
            // Every third trial feeds the stream at once, the others in pieces of 1 to 12 bytes. A
            // record can then be split within its head or its payload and has to be put together
            // over several calls.
            size_t n = std::min<size_t>(s.size() - at, trial % 3 == 0 ? s.size() : 1 + next(12));
            std::vector<uint8_t> piece(s.begin() + at, s.begin() + at + n); /* gone after the call */
            ps_ScanFeed(&scanner, piece.data(), piece.size());
            at += n;
        }
        // Bytes that might still begin a record can't be judged while more may follow. The end of
        // the stream settles them, so the counts are compared after this call and nothing may be
        // left pending.
        ps_ScanFinish(&scanner);
        SCOPED_TRACE("trial " + std::to_string(trial));
        ASSERT_EQ(seen.records.size(), whole.records.size());
        for (size_t i = 0; i < whole.records.size(); i++) {
            EXPECT_EQ(seen.records[i].first, whole.records[i].kind);
            // Offsets count from the start of the stream, not from the piece that was fed, or they
            // would differ from those of the whole parse.
            EXPECT_EQ(seen.records[i].second, whole.records[i].offset);
            EXPECT_EQ(seen.payloads[i], std::vector<uint8_t>(whole.records[i].payload,
                                                             whole.records[i].payload + whole.records[i].length));
        }
        ASSERT_EQ(seen.pages.size(), whole.pages.size());
        EXPECT_EQ(scanner.keepAlives, whole.keepAlives);
        EXPECT_EQ(scanner.badPages, whole.badPages);
        EXPECT_EQ(scanner.strayBytes, strayBytes);
        EXPECT_EQ(scanner.strayRuns, whole.strays.size());
        EXPECT_TRUE(scanner.pending.empty());
    }
}

TEST(HostPrintStream, PbmImagesMustBeWholeAndSound)
{
    struct Case {
        std::string pbm;
        bool sound;
    };
    // The sound image with a comment is 9 wide, so a row takes two bytes and two rows take four.
    // The size 4294967295 tests the arithmetic: in 32 bits adding 7 wraps to 6, which would make a
    // row of no bytes and let an empty image pass.
    const Case cases[] = {
        {std::string("P4\n8 1\n\xFF", 8), true},
        {std::string("P4 # a comment\n 9\t2\n\xFF\x80\x01\x00", 24), true},
        {std::string("P4\n8 1\n", 7), false},             /* the row is missing */
        {std::string("P4\n8 1\n\xFF\x00", 9), false},    /* a byte too many */
        {std::string("P4\n0 1\n", 7), false},
        {std::string("P4\n8 0\n", 7), false},
        {std::string("P4\n8\n\xFF", 6), false},
        {std::string("P4\n4294967295 4294967295\n", 26), false},
        {std::string("P4\n1234567890 1\n", 17), false},
        {std::string("P1\n1 1\n1", 8), false},
        {std::string("P4", 2), false},
    };
    for (const Case &c : cases) {
        PsPage page;
        std::vector<uint8_t> data(c.pbm.begin(), c.pbm.end());
        EXPECT_EQ(ps_ParsePbm(data.data(), data.size(), &page), c.sound ? 1 : 0) << c.pbm;
    }
}

/* ---- page files ---- */

/* A strip-bit page: each device pixel two bit columns. */
struct RawPage {
    // The width counts bit columns, so it is twice the page's width in pixels.
    uint32_t width, height, rowBytes;
    std::vector<uint8_t> bits;
    // The result points into bits, so this object must outlive it and its bits must not be resized
    // meanwhile.
    PsPage page() const
    {
        PsPage p{};
        p.width = width;
        p.height = height;
        p.rowBytes = rowBytes;
        p.bits = bits.data();
        return p;
    }
    // The high bit of a byte is its leftmost column: column 38 is byte 4 of its row with the mask
    // 0x80 >> 6 = 0x02. Neither x nor y is checked against the page.
    void setBit(uint32_t x, uint32_t y)
    {
        bits[static_cast<size_t>(y) * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
};

int pixel(const HostImage &image, uint32_t x, uint32_t y)
{
    return (image.bits[static_cast<size_t>(y) * image.rowBytes + x / 8] >> (7 - x % 8)) & 1;
}

TEST(HostPages, APixelIsInkWhereEitherOfItsBitColumnsIs)
{
    // 40 columns take 5 bytes a row and halve to 20 pixels in 3 bytes. Columns 38 and 39 are set
    // in different rows, so each half of pixel 19 has to count by itself.
    RawPage raw{40, 3, 5, std::vector<uint8_t>(15, 0)};
    raw.setBit(0, 0);  /* pixel 0, left column */
    raw.setBit(3, 0);  /* pixel 1, right column */
    raw.setBit(38, 1); /* pixel 19 */
    raw.setBit(39, 2); /* pixel 19 */
    raw.setBit(17, 2); /* pixel 8 */
    HostImage image;
    ASSERT_EQ(host_PageImage(raw.page(), false, &image), 1);
    EXPECT_EQ(image.width, 20u);
    EXPECT_EQ(image.height, 3u);
    EXPECT_EQ(image.rowBytes, 3u);
    std::vector<std::pair<uint32_t, uint32_t>> ink = {{0, 0}, {1, 0}, {19, 1}, {19, 2}, {8, 2}};
    for (uint32_t y = 0; y < 3; y++)
        for (uint32_t x = 0; x < 20; x++) {
            bool expected = std::find(ink.begin(), ink.end(), std::make_pair(x, y)) != ink.end();
            EXPECT_EQ(pixel(image, x, y), expected ? 1 : 0) << x << "," << y;
        }
    // 20 pixels fill two bytes and the upper half of the third, so the low four bits of that byte
    // are padding.
    for (uint32_t y = 0; y < 3; y++) /* padding past the width stays clear */
        EXPECT_EQ(image.bits[y * 3 + 2] & 0x0F, 0);
    // With true the columns are passed on unhalved, so size and bits equal the input.
    ASSERT_EQ(host_PageImage(raw.page(), true, &image), 1);
    EXPECT_EQ(image.width, 40u);
    EXPECT_EQ(image.bits, raw.bits);
}

TEST(HostPages, HalvingAgreesWithThePixelRuleAtEveryRowLength)
{
    /* rows long and short, odd and even byte counts, whole eight-byte words
    ** and their tails, with random bits */
    uint32_t seed = 12345;
    for (uint32_t width : {1u, 7u, 8u, 15u, 16u, 63u, 64u, 65u, 120u, 127u, 128u, 129u, 511u, 512u, 513u, 1000u,
                           1023u, 1024u, 1025u, 10201u, 10240u}) {
        const uint32_t rowBytes = (width + 7) / 8;
        const uint32_t height = 3;
        RawPage raw{width, height, rowBytes, std::vector<uint8_t>(static_cast<size_t>(rowBytes) * height, 0)};
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++) {
                // A fixed generator, so the bits are the same on each run. About a third of the
                // columns get ink, which leaves pixels of every mix: both halves, either half, or
                // none.
                seed = seed * 1103515245u + 12345u;
                if ((seed >> 16) % 3 == 0)
                    raw.setBit(x, y);
            }
        HostImage image;
        ASSERT_EQ(host_PageImage(raw.page(), false, &image), 1) << width;
        // An odd width rounds up: 7 columns make 4 pixels, the last of which has a left column
        // alone.
        ASSERT_EQ(image.width, (width + 1) / 2) << width;
        for (uint32_t y = 0; y < height; y++) {
            const uint8_t *row = raw.bits.data() + static_cast<size_t>(y) * rowBytes;
            // The rule written out bit by bit, to compare with the faster code. A column past the
            // width reads as paper, which is what the last pixel of an odd width needs.
            auto bit = [&](uint32_t x) { return x < width ? (row[x / 8] >> (7 - x % 8)) & 1 : 0; };
            for (uint32_t x = 0; x < image.width; x++)
                ASSERT_EQ(pixel(image, x, y), bit(2 * x) | bit(2 * x + 1)) << width << ": " << x << "," << y;
            for (uint32_t x = image.width; x < image.rowBytes * 8; x++)
                ASSERT_EQ(pixel(image, x, y), 0) << width << ": padding " << x;
        }
    }
}

/* The kernels the pages use (AVX2 where the processor has it) and the
** 64-bit word kernels every processor runs give the bytes of the one-byte
** rule, at every length around their block sizes (16 and 64 bytes). */
TEST(HostPages, TheRowKernelsAgreeWithTheByteRule)
{
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<uint8_t>(seed >> 24);
    };
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 200; n++)
        lengths.push_back(n);
    for (size_t n : {255u, 256u, 257u, 639u, 640u, 641u, 1279u, 1280u, 1281u})
        lengths.push_back(n);
    for (size_t n : lengths) {
        // The extra byte lies past the n bytes that the kernels are given. It has a random value,
        // so with an odd n a kernel that pairs the last byte with it, where the rule takes paper,
        // gives a different result.
        std::vector<uint8_t> src(n + 1);
        for (uint8_t &b : src)
            b = next() % 3 == 0 ? 0 : next(); /* paper among the ink */
        const size_t half = (n + 1) / 2;
        // One byte more than the output needs, filled with 0xA5 in all three. As whole vectors are
        // compared, a kernel that writes past its half length changes that byte and fails.
        std::vector<uint8_t> expected(half + 1, 0xA5), best(half + 1, 0xA5), words(half + 1, 0xA5);
        for (size_t i = 0; i < half; i++) {
            uint8_t out = 0;
            for (int k = 0; k < 8; k++) {
                // Output byte i takes the 16 columns from 16 * i on. For the input 0x30 0x00,
                // columns 2 and 3 are set, both belong to pixel 1, and the output is 0x40.
                const size_t bit = 16 * i + 2 * k; /* the pixel's left bit column */
                const int a = bit < 8 * n ? (src[bit / 8] >> (7 - bit % 8)) & 1 : 0;
                const int b = bit + 1 < 8 * n ? (src[(bit + 1) / 8] >> (7 - (bit + 1) % 8)) & 1 : 0;
                if (a | b)
                    out |= static_cast<uint8_t>(0x80 >> k);
            }
            expected[i] = out;
        }
        host_HalveRow(src.data(), n, best.data());
        host_HalveRowWords(src.data(), n, words.data());
        ASSERT_EQ(best, expected) << "halving " << n << " bytes";
        ASSERT_EQ(words, expected) << "halving " << n << " bytes by words";

        // Inverting keeps the length, so the guard byte sits at index n here. The loop below
        // leaves it alone in the expected row too.
        std::vector<uint8_t> inverted(n + 1, 0x5A), invertedWords(n + 1, 0x5A), flipped(n + 1, 0x5A);
        for (size_t i = 0; i < n; i++)
            flipped[i] = static_cast<uint8_t>(~src[i]);
        host_InvertRow(src.data(), n, inverted.data());
        host_InvertRowWords(src.data(), n, invertedWords.data());
        ASSERT_EQ(inverted, flipped) << "inverting " << n << " bytes";
        ASSERT_EQ(invertedWords, flipped) << "inverting " << n << " bytes by words";
    }
    std::printf("[ figures  ] the row kernels %s AVX2 here\n", host_HalveUsesAvx2() ? "use" : "do not use");
}

TEST(HostPages, PbmAndPngFilesHoldThePageAt600Dpi)
{
    HostTempDir dir;
    HostImage image;
    image.width = 21;
    image.height = 5;
    image.rowBytes = 3;
    image.bits.assign(15, 0);
    // The first and the last pixel of the page, so a wrong row length or bit order puts at least
    // one elsewhere. Pixel 20 is bit 4 of the third byte, 0x80 >> 4 = 0x08.
    image.bits[0] = 0x80;       /* (0, 0) */
    image.bits[3 * 4 + 2] = 0x08; /* (20, 4) */
    std::string pbmPath = dir.file("p.pbm"), pngPath = dir.file("p.png");
    ASSERT_EQ(host_WritePbm(pbmPath, image), 1);
    ASSERT_EQ(host_WritePng(pngPath, image), 1);
    std::vector<uint8_t> pbmBytes = host_ReadFile(pbmPath);
    PsPage back;
    ASSERT_EQ(ps_ParsePbm(pbmBytes.data(), pbmBytes.size(), &back), 1);
    EXPECT_EQ(back.width, 21u);
    EXPECT_EQ(ps_PagePixel(back, 0, 0), 1);
    EXPECT_EQ(ps_PagePixel(back, 20, 4), 1);
    EXPECT_EQ(ps_PagePixel(back, 1, 0), 0);

    /* The PNG: 1-bit gray, 23622 pixels per metre, ink black. */
    std::vector<uint8_t> png = host_ReadFile(pngPath);
    // 33 bytes are the 8-byte signature and the whole first chunk, so the fixed offsets below are
    // within the file. Its data start at 16 with width and height, which puts the bit depth at 24.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png[24], 1);       /* bit depth */
    EXPECT_EQ(png[25], 0);       /* gray */
    bool sawPhys = false;
    // Chunks follow the signature. Each is a length with the high byte first, a four-byte type,
    // the data and a four-byte checksum, so the next one is 12 + length bytes on.
    for (size_t at = 8; at + 12 <= png.size();) {
        uint32_t length = static_cast<uint32_t>(png[at]) << 24 | static_cast<uint32_t>(png[at + 1]) << 16 |
                          static_cast<uint32_t>(png[at + 2]) << 8 | png[at + 3];
        if (memcmp(&png[at + 4], "pHYs", 4) == 0) {
            // 0x5C46 is 23622, which is 600 dots an inch divided by 0.0254 metres, given across
            // and down. The last byte, 1, names the metre as the unit.
            const uint8_t expected[9] = {0, 0, 0x5C, 0x46, 0, 0, 0x5C, 0x46, 1};
            EXPECT_EQ(0, memcmp(&png[at + 8], expected, 9));
            sawPhys = true;
        }
        at += 12 + length;
    }
    EXPECT_TRUE(sawPhys);
    png_image read;
    // libpng's simple reading calls need the structure cleared and its version set before the
    // first of them.
    memset(&read, 0, sizeof read);
    read.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&read, pngPath.c_str()));
    read.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> gray(PNG_IMAGE_SIZE(read));
    ASSERT_TRUE(png_image_finish_read(&read, nullptr, gray.data(), 0, nullptr));
    EXPECT_EQ(read.width, 21u);
    EXPECT_EQ(read.height, 5u);
    // The values are turned round between the formats: ink is 1 in the PBM and 0, black, in the
    // gray PNG, and paper is 255.
    EXPECT_EQ(gray[0], 0);
    EXPECT_EQ(gray[4 * 21 + 20], 0);
    EXPECT_EQ(gray[1], 255);
}

TEST(HostPages, FilesOfAFormerRunAreRemovedAndLinksNeverFollowed)
{
    HostTempDir dir;
    for (uint32_t n : {1u, 2u, 3u, 4u}) {
        host_WriteFile(dir.file(host_PageName(n) + ".pbm"), {1});
        host_WriteFile(dir.file(host_PageName(n) + ".png"), {1});
    }
    // Removal starts at the given page and takes both formats, so page 2 stays while 3 and 4 go.
    host_RemovePagesFrom(dir.path(), 3);
    EXPECT_TRUE(host_FileExists(dir.file("page-002.png")));
    EXPECT_FALSE(host_FileExists(dir.file("page-003.pbm")));
    EXPECT_FALSE(host_FileExists(dir.file("page-004.png")));
    // Page numbers are filled up to three digits, and a longer number is written in full instead
    // of being cut.
    EXPECT_EQ(host_PageName(1234), "page-1234");

    std::string target = dir.file("elsewhere");
    host_WriteFile(target, {7});
    // A link stands where the page file should go. The write has to fail, and the file it points
    // to must keep its one byte 7.
    ASSERT_EQ(symlink(target.c_str(), dir.file("page-009.pbm").c_str()), 0);
    HostImage image;
    image.width = image.height = 1;
    image.rowBytes = 1;
    image.bits = {0x80};
    EXPECT_EQ(host_WritePbm(dir.file("page-009.pbm"), image), 0);
    EXPECT_EQ(host_ReadFile(target), std::vector<uint8_t>{7});
}

TEST(HostFiles, LoadAndMakeFolder)
{
    HostTempDir dir;
    std::string nested = dir.file("a/b/c");
    EXPECT_EQ(host_MakeFolder(nested), 1);
    // A folder that is already there counts as made, so a second run into the same place works. A
    // plain file of that name is a failure.
    EXPECT_EQ(host_MakeFolder(nested), 1);
    host_WriteFile(dir.file("f"), {1, 2, 3});
    EXPECT_EQ(host_MakeFolder(dir.file("f")), 0);
    std::vector<uint8_t> data;
    std::string error;
    EXPECT_EQ(host_LoadFile(dir.file("f"), 100, &data, &error), 1);
    EXPECT_EQ(data, (std::vector<uint8_t>{1, 2, 3}));
    // The second argument is the largest size accepted: three bytes pass a limit of 100 and are
    // refused at 2.
    EXPECT_EQ(host_LoadFile(dir.file("f"), 2, &data, &error), 0);
    EXPECT_NE(error.find("too large"), std::string::npos);
    EXPECT_EQ(host_LoadFile(dir.file("missing"), 100, &data, &error), 0);
    EXPECT_EQ(host_LoadFile(nested, 100, &data, &error), 0);
}

/* ---- the program ---- */

TEST(HostProgram, BadInputEndsWithStatusTwoBeforeAnyJob)
{
    // A plain TEST without the fixture, so these runs take place even where the renderer's exports
    // are missing and HostProgramRun skips.
    HostTempDir dir;
    HostRunResult r = host_RunProgram({});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("no job"), std::string::npos);
    r = host_RunProgram({dir.file("missing.pxl")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("missing.pxl"), std::string::npos);
    host_WriteFile(dir.file("be.pxl"), bytes("( HP-PCL XL;2;0\n\x41"));
    r = host_RunProgram({dir.file("be.pxl"), "-o", dir.file("out")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("big-endian"), std::string::npos) << r.err;
    r = host_RunProgram({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("--road"), std::string::npos);
}

/* Hand-made jobs for the whole runs: a session with one Letter page. */
/* BeginSession (Measure inch, UnitsPerMeasure 600 x 600, ErrorReport 0),
** OpenDataSource (SourceType 0, DataOrg 1). */
const std::string SESSION_OPEN = std::string("\xC0\x00\xF8\x86" "\xD1\x58\x02\x58\x02\xF8\x89"
                                             "\xC0\x00\xF8\x8F" "\x41"
                                             "\xC0\x00\xF8\x88" "\xC0\x01\xF8\x82" "\x48", 25);
const std::string SESSION_CLOSE = "\x49\x42";
// The length 10 keeps the zero bytes, at which a bare literal would end. SESSION_CLOSE holds none
// and needs no length.
const std::string LETTER_PAGE = std::string("\xC0\x00\xF8\x28" "\xC0\x00\xF8\x25" "\x43" "\x44", 10);

class HostProgramRun : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test's body from running, so each test of this fixture is
    // spared the check.
    void SetUp() override
    {
        if (!host_RendererHasExports())
            GTEST_SKIP() << "the renderer library does not export the job entry points yet";
    }
    // Writes the content into the test's own folder and returns the full path, ready to be passed
    // to the program.
    std::string job(const std::string &name, const std::string &content)
    {
        std::string path = dir.file(name);
        host_WriteFile(path, bytes(content));
        return path;
    }
    // googletest makes a new fixture object for each test, so no files carry over from one to the
    // next.
    HostTempDir dir;
};

TEST_F(HostProgramRun, AnEmptySessionRunsAndPrintsNoPage)
{
    std::string path = job("empty.pxl", SESSION_OPEN + SESSION_CLOSE);
    HostRunResult r = host_RunProgram({path, "-o", dir.file("out"), "--printer-out"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("no pages"), std::string::npos) << r.err;
    std::vector<uint8_t> stream = host_ReadFile(dir.file("out/printer.out"));
    PsStream s;
    EXPECT_EQ(ps_Parse(stream.data(), stream.size(), &s), 1);
    // A job without pages still sends a complete stream, with its header and tail and nothing
    // between them.
    ASSERT_EQ(s.records.size(), 2u);
    EXPECT_EQ(s.records[0].kind, PS_KIND_JOB_HEADER);
    EXPECT_EQ(s.records[1].kind, PS_KIND_JOB_TAIL);
}

TEST_F(HostProgramRun, AStrayByteIsReportedAsIllegalTagWithStatusOne)
{
    std::string path = job("stray.pxl", SESSION_OPEN + "\x45" + SESSION_CLOSE);
    HostRunResult r = host_RunProgram({path, "-o", dir.file("out"), "-q"});
    // Status 1 is for a job that started and met an error, unlike the 2 given above for input
    // refused beforehand. The renderer's report has to reach the error output even with -q.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("IllegalTag"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("KERNEL"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("operator"), std::string::npos) << r.err;
}

TEST_F(HostProgramRun, BothRoadsGiveTheSamePageBehindPjl)
{
    std::string content = "\x1B%-12345X@PJL ENTER LANGUAGE=PCLXL\r\n) HP-PCL XL;2;0\n" + SESSION_OPEN +
                          LETTER_PAGE + SESSION_CLOSE;
    std::string path = job("page.pxl", content);
    std::vector<std::vector<uint8_t>> pages;
    for (const char *road : {"spool", "callback"}) {
        std::string out = dir.file(road);
        HostRunResult r = host_RunProgram({path, "-o", out, "--road", road, "--format", "both"});
        EXPECT_EQ(r.exitCode, 0) << road << ": " << r.err;
        EXPECT_NE(r.err.find("page 1"), std::string::npos) << r.err;
        EXPECT_TRUE(host_FileExists(out + "/page-001.png"));
        EXPECT_FALSE(host_FileExists(out + "/page-002.pbm"));
        pages.push_back(host_ReadFile(out + "/page-001.pbm"));
        PsPage page;
        ASSERT_EQ(ps_ParsePbm(pages.back().data(), pages.back().size(), &page), 1);
        // Letter at 600 dots an inch is 5100 by 6600. The height must match exactly, while the
        // width may be larger, since the strips can be wider than the paper.
        EXPECT_EQ(page.height, 6600u);
        EXPECT_GE(page.width, 5100u);
    }
    // The two roads must give the same file byte for byte, not just the same size.
    EXPECT_EQ(pages[0], pages[1]);
}

TEST_F(HostProgramRun, NothingItIsFedCrashesIt)
{
    // Empty, one zero byte, a session left open, and a page without its last byte are among the
    // jobs. The single zero is built by count, as a literal would give an empty string.
    std::vector<std::string> jobs = {"", std::string(1, '\0'), "\x41\x41\x41", SESSION_OPEN,
                                     SESSION_OPEN + LETTER_PAGE.substr(0, 9), std::string(300, '\xF8'),
                                     std::string("\xC2\xFF\xFF\xFF\xFF\xF8\x86\x41", 8)};
    for (size_t i = 0; i < jobs.size(); i++) {
        std::string path = job("bad" + std::to_string(i) + ".pxl", jobs[i]);
        for (const char *road : {"spool", "callback"}) {
            HostRunResult r = host_RunProgram({path, "-q", "-o", dir.file("out"), "--road", road});
            // Either a quiet end or a reported job error will do. Status 2 fails the test, for
            // these jobs have to get past the checks made before the renderer starts.
            EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1)
                << "job " << i << " " << road << ": " << r.exitCode << " " << r.err;
        }
    }
}

/* The page files are those asked for, PNG alone by default, and the printer
** stream is a file only with --printer-out; a former run's files that this
** run does not write are gone. What is written agrees: the PNG's pixels are
** the PBM's, and the PBM is the halved page of the printer stream. */
TEST_F(HostProgramRun, TheFormatsAskedForAreWrittenAndNothingElse)
{
    /* a page with a gray and a black box, then a blank one */
    xltest::JobWriter w;
    w.beginSession().openDataSource().beginPage();
    w.ub(1).attr(ATTR_COLOR_SPACE).op(xltest::OP_SET_COLOR_SPACE);
    w.ub(128).attr(ATTR_GRAY_LEVEL).op(xltest::OP_SET_BRUSH_SOURCE);
    w.u16box(300, 300, 2000, 1500).attr(ATTR_BOUNDING_BOX).op(xltest::OP_RECTANGLE);
    w.ub(0).attr(ATTR_GRAY_LEVEL).op(xltest::OP_SET_BRUSH_SOURCE);
    w.u16box(1001, 2001, 3333, 4444).attr(ATTR_BOUNDING_BOX).op(xltest::OP_RECTANGLE);
    w.endPage().beginPage().endPage().closeDataSource().endSession();
    std::string path = dir.file("two.pxl");
    host_WriteFile(path, w.bytes());
    struct Case {
        std::vector<std::string> args;
        bool png, pbm, stream;
    };
    const Case cases[] = {
        {{}, true, false, false},
        {{"--format", "pbm"}, false, true, false},
        {{"--format", "png"}, true, false, false},
        {{"--format", "both", "--printer-out"}, true, true, true},
    };
    for (const char *road : {"spool", "callback"})
        for (const Case &c : cases) {
            std::string out = dir.file(std::string("out-") + road);
            SCOPED_TRACE(std::string(road) + " with " + std::to_string(c.args.size()) + " options");
            ASSERT_EQ(host_MakeFolder(out), 1);
            // Files of three bytes stand in for a former run, and are put back for each case
            // because the cases share a folder for each road. The job has two pages, so the files
            // of page 3 must go in every case.
            for (const char *stale : {"page-001.pbm", "page-001.png", "page-002.pbm", "page-002.png", "page-003.png",
                                      "page-003.pbm", "printer.out"})
                host_WriteFile(out + "/" + stale, {1, 2, 3});
            std::vector<std::string> args = {path, "-q", "-o", out, "--road", road};
            args.insert(args.end(), c.args.begin(), c.args.end());
            HostRunResult r = host_RunProgram(args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            for (const char *page : {"/page-001", "/page-002"}) {
                EXPECT_EQ(host_FileExists(out + page + ".png"), c.png) << page;
                EXPECT_EQ(host_FileExists(out + page + ".pbm"), c.pbm) << page;
            }
            EXPECT_FALSE(host_FileExists(out + "/page-003.png"));
            EXPECT_FALSE(host_FileExists(out + "/page-003.pbm"));
            EXPECT_EQ(host_FileExists(out + "/printer.out"), c.stream);
            // The contents can be compared only where both page formats were written. That is the
            // last case, which also has the printer stream.
            if (!c.png || !c.pbm)
                continue;
            std::vector<uint8_t> pbm = host_ReadFile(out + "/page-001.pbm");
            PsPage page;
            ASSERT_EQ(ps_ParsePbm(pbm.data(), pbm.size(), &page), 1);
            std::vector<uint8_t> gray;
            uint32_t width = 0, height = 0;
            std::string error;
            ASSERT_TRUE(test_ReadPngGray(out + "/page-001.png", &gray, &width, &height, &error)) << error;
            // These stop the test on a mismatch, because the loop below indexes the gray pixels
            // with the PBM's width and height.
            ASSERT_EQ(width, page.width);
            ASSERT_EQ(height, page.height);
            uint64_t ink = 0, differ = 0;
            for (uint32_t y = 0; y < page.height; y++)
                for (uint32_t x = 0; x < page.width; x++) {
                    const int black = ps_PagePixel(page, x, y);
                    ink += black;
                    // Counts the pixels on which the files disagree, where gray 0 and PBM 1 both
                    // mean ink. Counting them gives one failure message in place of millions.
                    differ += (gray[static_cast<size_t>(y) * page.width + x] == 0) != (black == 1);
                }
            // A floor that keeps the comparison from passing on two blank pages.
            EXPECT_GT(ink, 10000u) << "the rectangle is on the page";
            EXPECT_EQ(differ, 0u);
            std::vector<uint8_t> stream = host_ReadFile(out + "/printer.out");
            PsStream parsed;
            EXPECT_EQ(ps_Parse(stream.data(), stream.size(), &parsed), 1);
            ASSERT_EQ(parsed.pages.size(), 2u);
            // The stream's page has two columns a pixel and the PBM one, so the first is halved by
            // the same rule before the bits are compared.
            HostImage halved;
            ASSERT_EQ(host_PageImage(parsed.pages[0], false, &halved), 1);
            EXPECT_EQ(std::vector<uint8_t>(page.bits, page.bits + halved.bits.size()), halved.bits);
        }
}

/* A page that cannot be written ends the run with status 2 naming the file;
** the pages before it are reported, none after it, on both roads. */
TEST_F(HostProgramRun, APageThatCannotBeWrittenEndsTheRunWithStatusTwo)
{
    std::string path = job("four.pxl", SESSION_OPEN + LETTER_PAGE + LETTER_PAGE + LETTER_PAGE + LETTER_PAGE +
                                           SESSION_CLOSE);
    for (const char *road : {"spool", "callback"}) {
        std::string out = dir.file(road);
        // A folder can't be opened for writing as a file, so page 2 fails whatever rights the user
        // has.
        ASSERT_EQ(host_MakeFolder(out + "/page-002.png"), 1); /* a folder where the file goes */
        HostRunResult r = host_RunProgram({path, "-o", out, "--road", road, "--format", "both"});
        EXPECT_EQ(r.exitCode, 2) << road << ": " << r.err;
        EXPECT_NE(r.err.find("can't write " + out + "/page-002.png"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("page 1:"), std::string::npos) << r.err;
        // The colon belongs to the line that reports a finished page. Page 2 failed, so it must
        // not be reported as done either.
        for (const char *later : {"page 2:", "page 3:", "page 4:"})
            EXPECT_EQ(r.err.find(later), std::string::npos) << r.err;
        EXPECT_TRUE(host_FileExists(out + "/page-001.png"));
        EXPECT_FALSE(host_FileExists(out + "/page-003.pbm"));
        EXPECT_FALSE(host_FileExists(out + "/page-004.png"));
    }
}

/* A page that fails keeps its files in the format asked for, as far as they
** were written, but a former run's file of the other format goes for it too,
** as for every page before and after it. */
TEST_F(HostProgramRun, AFailedPageKeepsNoFileOfTheOtherFormatFromAFormerRun)
{
    std::string path = job("three.pxl", SESSION_OPEN + LETTER_PAGE + LETTER_PAGE + LETTER_PAGE + SESSION_CLOSE);
    for (const char *format : {"png", "pbm"}) {
        const std::string out = dir.file(std::string("out-") + format);
        // The extension asked for and its opposite: asking for .png makes .pbm the leftover to be
        // cleared, and the other way round.
        const std::string asked = std::string(".") + format, other = asked == ".png" ? ".pbm" : ".png";
        ASSERT_EQ(host_MakeFolder(out + "/page-002" + asked), 1); /* a folder where the file goes */
        for (const char *page : {"/page-001", "/page-002", "/page-003"})
            host_WriteFile(out + page + other, {1, 2, 3});
        HostRunResult r = host_RunProgram({path, "-q", "-o", out, "--format", format});
        EXPECT_EQ(r.exitCode, 2) << format << ": " << r.err;
        EXPECT_NE(r.err.find("can't write " + out + "/page-002" + asked), std::string::npos) << r.err;
        EXPECT_TRUE(host_FileExists(out + "/page-001" + asked)) << format;
        // Page 3 comes after the failure, and its old file must be gone all the same.
        for (const char *page : {"/page-001", "/page-002", "/page-003"})
            EXPECT_FALSE(host_FileExists(out + page + other)) << page << other;
    }
}

/* The host keeps no more than the pages in flight: a job of many pages peaks
** at the memory of a job of few. */
TEST_F(HostProgramRun, MemoryDoesNotGrowWithThePages)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer holds freed memory back: resident memory says nothing here";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    // The feature test has a nested condition of its own, since a compiler without __has_feature
    // could not read the call even behind a defined() in the same line.
    GTEST_SKIP() << "AddressSanitizer holds freed memory back: resident memory says nothing here";
#endif
#endif
    auto peakOf = [&](int pages, const char *road) {
        std::string body;
        for (int i = 0; i < pages; i++)
            body += LETTER_PAGE;
        std::string path = job("pages" + std::to_string(pages) + ".pxl", SESSION_OPEN + body + SESSION_CLOSE);
        HostRunResult r = host_RunProgram({path, "-q", "-o", dir.file("out"), "--road", road});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The last page's file shows that the whole job was printed, so the peak is not that of a
        // run that stopped early.
        EXPECT_TRUE(host_FileExists(dir.file("out/" + host_PageName(static_cast<uint32_t>(pages)) + ".png")));
        struct rusage usage;
        // This figure is the largest of the children so far and can't fall. The short job must
        // therefore run before the long one, or its peak would already include the other's. Linux
        // gives it in KiB, hence the division.
        getrusage(RUSAGE_CHILDREN, &usage); /* the largest child waited for so far */
        return usage.ru_maxrss / 1024.0;    /* MiB */
    };
    for (const char *road : {"spool", "callback"}) {
        // The two are initialised from left to right, which gives the order that peakOf needs.
        double few = peakOf(3, road), many = peakOf(24, road);
        /* The pages in flight are bounded (a few of 4 MiB each, which a
        ** short job may not fill); holding every page would take 8 MiB more
        ** a page, 170 MiB more here. */
        EXPECT_LT(many, few + 40) << road << ": " << few << " MiB for 3 pages, " << many << " for 24";
    }
}

} // namespace
