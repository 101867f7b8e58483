// Font downloads: headers in one or more blocks, their segment checks, the
// character checks and replacement, and the operator order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "font.h"
#include "gstate.h"
#include "kernel.h"
#include "kernint.h"
#include "textint.h"
#include "support/font_data.h"
#include "support/harness.h"
#include "support/jobwriter.h"
#include "support/page_job.h"
#include "support/vec_run.h"

using namespace xltest;

namespace {

// Writes font downloads as operator streams, runs them and checks the font list, the error state
// and the memory blocks left. The FontDownload tests feed bare operators to the operator table
// with no session or page around them, so the fixture resets the interpreter's globals, and tests
// with several cases call SetUp again between runs. The FontScale tests run complete jobs with up
// to 60000 fonts and judge them by the printed ink, the final error and the time taken.
const std::string NAME = "Download 1";

class FontDownload : public ::testing::Test {
protected:
    // Also called in the middle of tests, to start the next case afresh. The expected next
    // operators are cleared because a run that fails between a Begin and its End can leave the
    // order test waiting for an operator the next case doesn't send.
    void SetUp() override {
        VecReset();
        xl_ClearWarnings();
        gsDepth = 0;
        font_InitFonts();
        font_ResetCurrentFont();
        nextOperator = nextOperatorAlt = 0;
    }
    void TearDown() override {
        xl_DropWarnings();
        nextOperator = nextOperatorAlt = 0;
        font_FreeFonts();
        font_FreeGlyphChain(glyphReleaseQueue);
        // The chain was just freed, so the pointer must not reach the next test.
        glyphReleaseQueue = nullptr;
        xl_ResetArrayBlocks();
    }
    // Runs the bytes through the operator table with the byte loop's order
    // test.
    int Run(const JobWriter &w) { return RunOperators(w.bytes()); }
    // Walks the list from its head and compares length and bytes, so a name that is only a prefix
    // doesn't match. Returns null when no font has the name, which the removal tests rely on.
    FontRecord *Font(const std::string &name = NAME) {
        for (FontRecord *f = fontList; f; f = f->next)
            if (std::string(reinterpret_cast<const char *>(font_NameBytes(f)), f->nameLength) == name) return f;
        return nullptr;
    }
};

// Each block becomes a ReadFontHeader of its own, so the same header bytes can be sent whole or
// cut at chosen places.
JobWriter Header(const std::vector<std::vector<uint8_t>> &blocks, bool end = true) {
    JobWriter w;
    w.beginFontHeader(NAME);
    for (const auto &b : blocks) w.readFontHeader(b);
    if (end) w.endFontHeader();
    return w;
}

TEST_F(FontDownload, HeadersInOneOrThreeBlocksMakeTheSameFont) {
    const std::vector<uint8_t> h = BitmapFontHeader(600);
    ASSERT_TRUE(Run(Header({h}))) << errorInfo.code;
    FontRecord *one = Font();
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->flags, FONT_DOWNLOADED | FONT_RES_600);
    EXPECT_EQ(one->symbolSet, 277);
    EXPECT_EQ(one->fixedSet, 1);
    EXPECT_EQ(fontList, one) << "a download stands before the built-in fonts";
    // Kept as a value, because SetUp starts the font list anew before each split run and the
    // record may be gone by then.
    const int32_t flags = one->flags;

    // cuts inside the fixed part, inside the segment header and inside 'BR'
    for (size_t a : {3u, 9u, 12u}) {
        for (size_t b : {16u, 17u, 20u}) {
            if (b <= a) continue;
            SetUp();
            // The three ranges meet without gap or overlap, so joined again they must give h byte
            // for byte.
            std::vector<uint8_t> p1(h.begin(), h.begin() + a), p2(h.begin() + a, h.begin() + b), p3(h.begin() + b, h.end());
            ASSERT_TRUE(Run(Header({p1, p2, p3}))) << a << "/" << b << ": error " << errorInfo.code;
            ASSERT_NE(Font(), nullptr);
            EXPECT_EQ(Font()->flags, flags) << a << "/" << b;
            ASSERT_NE(Font()->header, nullptr);
            EXPECT_EQ(std::vector<uint8_t>(Font()->header->bytes(), Font()->header->bytes() + h.size()), h);
        }
    }
}

TEST_F(FontDownload, HeaderErrors) {
    // Starts from a fixed part and lets the case add its segments. Several cases leave out the
    // null segment and still expect the error of their bad segment, so that error has to be raised
    // before the missing end is noticed.
    auto withSegments = [](uint8_t technology, const std::function<void(std::vector<uint8_t> &)> &segments) {
        std::vector<uint8_t> v = FontFixedPart(technology);
        segments(v);
        return v;
    };
    // A valid body: one range, from 10 to 20. Sent twice, it can only fail for being a duplicate,
    // while the case after it has a range from 9 to 8.
    std::vector<uint8_t> ve;
    PutBE16(ve, 1);
    PutBE16(ve, 10);
    PutBE16(ve, 20);
    struct Case {
        const char *what;
        std::vector<uint8_t> header;
        uint16_t error;
    } cases[] = {
        {"no null segment", withSegments(254, [](auto &v) { PutSegment(v, "BR", Resolution(600, 600)); }),
         ERR_MISSING_REQUIRED_SEGMENT},
        {"BR 300 x 600", withSegments(254, [](auto &v) { PutSegment(v, "BR", Resolution(300, 600)); }),
         ERR_ILLEGAL_BITMAP_RESOLUTION_SEGMENT},
        {"BR of size 6", withSegments(254, [](auto &v) { PutSegment(v, "BR", {2, 0x58, 2, 0x58, 0, 0}); }),
         ERR_ILLEGAL_BITMAP_RESOLUTION_SEGMENT},
        {"BR 400", withSegments(254, [](auto &v) { PutSegment(v, "BR", Resolution(400, 400)); }),
         ERR_ILLEGAL_BITMAP_RESOLUTION_SEGMENT},
        {"second VE", withSegments(1, [&](auto &v) { PutSegment(v, "VE", ve); PutSegment(v, "VE", ve); }),
         ERR_ILLEGAL_VERTICAL_EXCLUDE_SEGMENT},
        {"VE last below first", withSegments(1, [](auto &v) { PutSegment(v, "VE", {0, 1, 0, 9, 0, 8}); }),
         ERR_ILLEGAL_VERTICAL_EXCLUDE_SEGMENT},
        {"null segment with a body", withSegments(254, [](auto &v) { v.insert(v.end(), {0xFF, 0xFF, 0, 0, 0, 1, 7}); }),
         ERR_ILLEGAL_NULL_SEGMENT_SIZE},
        {"unknown tag", withSegments(254, [](auto &v) { PutSegment(v, "ZZ", {1}); PutNullSegment(v); }),
         ERR_ILLEGAL_FONT_SEGMENT},
        {"BR in a TrueType font", withSegments(1, [](auto &v) { PutSegment(v, "BR", Resolution(600, 600)); }),
         ERR_ILLEGAL_FONT_SEGMENT},
        {"empty GC", withSegments(1, [](auto &v) { PutSegment(v, "GC", {}); }), ERR_ILLEGAL_GALLEY_CHARACTER_SEGMENT},
        {"technology 3", FontFixedPart(3), ERR_ILLEGAL_FONT_HEADER_FIELDS},
        {"TrueType turned", FontFixedPart(1, 10, 1), ERR_ILLEGAL_FONT_HEADER_FIELDS},
        {"header under 8 bytes", {0, 0, 1}, ERR_MISSING_REQUIRED_SEGMENT},
        {"segment past the end", withSegments(254, [](auto &v) { v.insert(v.end(), {'V', 'I', 0, 0, 0, 9, 1, 2}); }),
         ERR_MISSING_REQUIRED_SEGMENT},
    };
    for (const Case &c : cases) {
        SetUp();
        EXPECT_FALSE(Run(Header({c.header}))) << c.what;
        EXPECT_EQ(errorInfo.code, c.error) << c.what;
        EXPECT_EQ(errorInfo.kind, SUBSYS_TEXT) << c.what;
    }
}

TEST_F(FontDownload, SplitBodiesAreSteppedOverAndGalleyPairsTurned) {
    // a 'VI' body cut over three blocks, then 'GC' with an odd last byte
    std::vector<uint8_t> h = FontFixedPart(1, 10);
    // The body must be stepped over by its declared size. A parser that took the start of a new
    // block for the start of a segment would read FF FF as the null segment's tag and stop early.
    PutSegment(h, "VI", std::vector<uint8_t>(40, 0xFF));  // bytes that would read as null segments
    PutSegment(h, "GC", {0x12, 0x34, 0x56, 0x78, 0x9A});
    PutNullSegment(h);
    // With 8 bytes of fixed part and 6 of segment header, the body covers bytes 14 to 53. The
    // blocks hold 6, 10 and 24 bytes of it, so the middle block is nothing but body.
    std::vector<uint8_t> a(h.begin(), h.begin() + 20), b(h.begin() + 20, h.begin() + 30), c(h.begin() + 30, h.end());
    ASSERT_TRUE(Run(Header({a, b, c}))) << errorInfo.code;
    FontRecord *f = Font();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->flags, FONT_DOWNLOADED | FONT_TRUETYPE);
    ASSERT_NE(f->galleyData, nullptr);
    uint16_t first, second;
    // Read in the host's own byte order, the pairs must give the big-endian values of the segment:
    // on a little-endian host 12 34 is stored as 34 12. Copying avoids any demand on the pointer's
    // alignment.
    std::memcpy(&first, f->galleyData, 2);
    std::memcpy(&second, f->galleyData + 2, 2);
    EXPECT_EQ(first, 0x1234);
    EXPECT_EQ(second, 0x5678);
    EXPECT_EQ(f->galleyData[4], 0x9A) << "the odd byte stays";
}

TEST_F(FontDownload, CharacterChecksAndReplacement) {
    const std::vector<uint8_t> h = BitmapFontHeader(600);
    // Puts a good header before the one character, so a failure comes from the character data.
    auto job = [&](const std::vector<uint8_t> &data, uint16_t code = 65) {
        JobWriter w = Header({h});
        return w.beginChar(NAME).readChar(code, data).endChar();
    };
    // Ten pixels take 2 bytes a row, so three rows are 6 bytes, and the 10 bytes of format, class
    // and metrics before them make 16.
    const std::vector<uint8_t> good = BitmapCharData(0, 3, 10, 3, PatternRows(10, 3));
    ASSERT_EQ(good.size(), 16u) << "a 10 x 3 character needs 16 bytes";
    // The first five cases change one thing in the good character. Byte 0 is the format and byte 1
    // the class. Format 1 is a known format that belongs to TrueType fonts, so it gives a
    // mismatch, while 7 is no format at all and gets its own error.
    struct Case {
        const char *what;
        std::vector<uint8_t> data;
        uint16_t error;
    } cases[] = {
        {"15 bytes", std::vector<uint8_t>(good.begin(), good.end() - 1), ERR_MISSING_DATA},
        {"17 bytes", [&] { auto v = good; v.push_back(0); return v; }(), ERR_EXTRA_DATA},
        {"class 1", [&] { auto v = good; v[1] = 1; return v; }(), ERR_UNSUPPORTED_CHARACTER_CLASS},
        {"format 1", [&] { auto v = good; v[0] = 1; return v; }(), ERR_FST_MISMATCH},
        {"format 7", [&] { auto v = good; v[0] = 7; return v; }(), ERR_UNSUPPORTED_CHARACTER_FORMAT},
        {"4 bytes", {0, 0, 0, 0}, ERR_MISSING_DATA},
    };
    for (const Case &c : cases) {
        SetUp();
        EXPECT_FALSE(Run(job(c.data))) << c.what;
        EXPECT_EQ(errorInfo.code, c.error) << c.what;
        EXPECT_EQ(errorInfo.kind, SUBSYS_TEXT) << c.what;
    }

    SetUp();
    JobWriter shortBlock = Header({h});
    // Written out by hand so that the declared size and the block can differ: 16 bytes are
    // announced and 14 follow. The kernel finds this while reading the block, before the text
    // checks, hence the other error kind.
    shortBlock.beginChar(NAME).ub(65).attr(ATTR_CHAR_CODE).u16(16).attr(ATTR_CHAR_DATA_SIZE).op(OP_READ_CHAR).data(
        std::vector<uint8_t>(good.begin(), good.end() - 2));
    EXPECT_FALSE(Run(shortBlock));
    EXPECT_EQ(errorInfo.code, ERR_MISSING_DATA);
    EXPECT_EQ(errorInfo.kind, SUBSYS_KERNEL) << "a block shorter than CharDataSize";

    SetUp();
    // Two rows of one byte make 12 bytes in all, against 16 for the first character, so the stored
    // size tells which of the two is in the table.
    const std::vector<uint8_t> other = BitmapCharData(1, 2, 3, 2, {0xE0, 0xA0});
    JobWriter twice = Header({h});
    // Code 66 comes between the two downloads of 65, so the replaced character isn't simply the
    // latest one.
    twice.beginChar(NAME).readChar(65, good).readChar(66, good).readChar(65, other).endChar();
    ASSERT_TRUE(Run(twice)) << errorInfo.code;
    FontRecord *f = Font();
    int count = 0;
    // Follows the whole chain of the slot, since an old character left behind the new one would
    // still be linked here.
    for (BitmapChar *ch = static_cast<BitmapChar *>(f->charTable[65]); ch; ch = ch->link) {
        count++;
        EXPECT_EQ(ch->dataBytes, other.size() - 2) << "code 65 twice replaces";
    }
    EXPECT_EQ(count, 1);
}

TEST_F(FontDownload, OperatorsRefuseBuiltInsMissingFontsAndEmptyFonts) {
    JobWriter builtin;
    // The trailing spaces are part of the built-in font's name, as names are compared in full.
    builtin.beginChar("Courier         ");
    EXPECT_FALSE(Run(builtin));
    EXPECT_EQ(errorInfo.code, ERR_CANNOT_REPLACE_CHARACTER);

    SetUp();
    JobWriter missing;
    missing.beginChar("Nothing");
    EXPECT_FALSE(Run(missing));
    EXPECT_EQ(errorInfo.code, ERR_FONT_UNDEFINED);
    // The error carries the name that wasn't found, with its length, for the message.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(errorInfo.text1), errorInfo.text1Length), "Nothing");

    SetUp();
    // The first download is complete, so the second BeginFontHeader is in order and is refused
    // only for its name.
    JobWriter twice = Header({BitmapFontHeader(300)});
    twice.beginFontHeader(NAME);
    EXPECT_FALSE(Run(twice));
    EXPECT_EQ(errorInfo.code, ERR_FONT_NAME_ALREADY_EXISTS);

    SetUp();
    // A header for no characters, properly closed by a null segment. The header passes its own
    // checks, and the attempt to add a character is what fails.
    std::vector<uint8_t> empty = FontFixedPart(254, 0);
    PutNullSegment(empty);
    JobWriter none = Header({empty});
    none.beginChar(NAME).readChar(65, BitmapCharData(0, 0, 1, 1, {0x80}));
    EXPECT_FALSE(Run(none));
    EXPECT_EQ(errorInfo.code, ERR_INTERNAL_ERROR);
    EXPECT_EQ(errorInfo.detail, 80);

    SetUp();
    JobWriter loose;
    // The block is a complete 1 x 1 character, 10 bytes and one row, so its size gives no cause
    // for refusal and only the missing BeginChar is left.
    loose.ub(65).attr(ATTR_CHAR_CODE).u16(11).attr(ATTR_CHAR_DATA_SIZE).op(OP_READ_CHAR).data(
        BitmapCharData(0, 0, 1, 1, {0x80}));
    EXPECT_FALSE(Run(loose)) << "ReadChar without BeginChar";
}

TEST_F(FontDownload, TrueTypeCharactersNeedTheirMetricsAndGlyphId) {
    std::vector<uint8_t> h = FontFixedPart(1, 10);
    PutNullSegment(h);
    // Makes format 1, the class, the size field and then zeros up to the wanted length. The size
    // counts itself but not format and class, so the two agree when bytes is s + 2. They are
    // separate arguments so that a case can make them differ.
    auto ttChar = [](uint8_t cls, uint16_t s, size_t bytes) {
        std::vector<uint8_t> v{1, cls};
        PutBE16(v, s);
        v.resize(bytes, 0);
        return v;
    };
    // An error of 0 marks a character that must be accepted. Class 0 needs 4 bytes, the size field
    // and the glyph id; class 2 has 6 bytes of metrics besides and needs 10. Each limit is tried
    // with one byte less and with the exact size.
    struct Case {
        const char *what;
        std::vector<uint8_t> data;
        uint16_t error;
    } cases[] = {
        {"class 2, size 9", ttChar(2, 9, 11), ERR_ILLEGAL_CHARACTER_DATA},
        {"class 2, size 10", ttChar(2, 10, 12), 0},
        {"class 0, size 3", ttChar(0, 3, 5), ERR_ILLEGAL_CHARACTER_DATA},
        {"class 0, size 4", ttChar(0, 4, 6), 0},
        {"size and block differ", ttChar(0, 8, 6), ERR_MISSING_DATA},
        {"format 0", [] { std::vector<uint8_t> v{0, 0, 0, 4, 0, 0}; return v; }(), ERR_FST_MISMATCH},
        {"class 3", ttChar(3, 4, 6), ERR_UNSUPPORTED_CHARACTER_CLASS},
    };
    for (const Case &c : cases) {
        SetUp();
        JobWriter w = Header({h});
        w.beginChar(NAME).readChar(65, c.data).endChar();
        EXPECT_EQ(Run(w), c.error == 0) << c.what;
        EXPECT_EQ(errorInfo.code, c.error) << c.what;
    }
    // a replaced character also leaves the glyph-id index
    SetUp();
    JobWriter w = Header({h});
    // The data is zero after the size, so all three characters have glyph id 0 and land in the
    // same index chain. The second 65 replaces the first and 0xFFFF is a code of its own, so two
    // must remain; a third would be the replaced character still linked.
    w.beginChar(NAME).readChar(65, ttChar(0, 4, 6)).readChar(65, ttChar(0, 4, 6)).readChar(0xFFFF, ttChar(0, 4, 6)).endChar();
    ASSERT_TRUE(Run(w)) << errorInfo.code;
    int indexed = 0;
    for (TrueTypeChar *t = Font()->header->glyphIdIndex[0]; t; t = t->idLink) indexed++;
    EXPECT_EQ(indexed, 2);
    // deleting it frees every character once, from both chains
    const int64_t live = mem_LiveBlocks();
    JobWriter remove;
    remove.ubArray(NAME).attr(ATTR_FONT_NAME).op(OP_REMOVE_FONT);
    ASSERT_TRUE(Run(remove));
    EXPECT_EQ(Font(), nullptr);
    EXPECT_EQ(live - mem_LiveBlocks(), 6) << "record, header, index, table, the two characters left";
}

TEST_F(FontDownload, NamesLongerThanTheRecordsNameArrayAreKeptWhole) {
    const std::string longName(70, 'L');
    JobWriter w;
    w.beginFontHeader(longName).readFontHeader(BitmapFontHeader(600)).endFontHeader();
    w.beginChar(longName).readChar(65, BitmapCharData(0, 0, 1, 1, {0x80})).endChar();
    w.setFont(longName, 277);
    ASSERT_TRUE(Run(w)) << errorInfo.code;
    FontRecord *f = Font(longName);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(font_CurrentFont(), f);
    // Reads through the accessor, which has to find elements beyond the end of the record's own
    // array as well.
    for (uint32_t i = 0; i < longName.size(); i++) EXPECT_EQ(font_NameElement(f, i), 'L') << i;
    JobWriter again;
    // The duplicate check must find long names too, not just those that fit in the record.
    again.beginFontHeader(longName);
    EXPECT_FALSE(Run(again));
    EXPECT_EQ(errorInfo.code, ERR_FONT_NAME_ALREADY_EXISTS);
}

TEST_F(FontDownload, RemoveFontDeletesADownloadAndEverySavedLevelForgetsIt) {
    JobWriter w = Header({BitmapFontHeader(600)});
    w.beginChar(NAME).readChar(65, BitmapCharData(0, 0, 1, 1, {0x80})).endChar();
    // The font is current when the state is saved twice, so the current level and two saved ones
    // refer to it when it is removed. The pop then brings back a saved level, which must not hold
    // the freed record.
    w.setFont(NAME, 277).op(OP_PUSH_GS).op(OP_PUSH_GS);
    w.ubArray(NAME).attr(ATTR_FONT_NAME).op(OP_REMOVE_FONT).op(OP_POP_GS);
    ASSERT_TRUE(Run(w)) << errorInfo.code;
    EXPECT_EQ(Font(), nullptr);
    EXPECT_EQ(warningCount, 0);
    EXPECT_EQ(font_CurrentFont(), nullptr) << "the saved level forgot the removed font";
    gsDepth = 0;
    JobWriter text;
    text.op(OP_POP_GS).textAt(10, 10, "A");
    EXPECT_FALSE(Run(text));
    // Text without a current font is an error, unlike SetFont with an unknown name, which warns
    // and substitutes.
    EXPECT_EQ(errorInfo.code, ERR_NO_CURRENT_FONT);
    EXPECT_EQ(errorInfo.kind, SUBSYS_TEXT);
}

TEST_F(FontDownload, NamesAreFoundByTheirKindAndEveryElement) {
    // The same bytes as ubyte and as uint16 elements name two fonts, and so
    // do names of one length and byte sum; a removed name can be downloaded
    // anew, and the others stay found.
    auto begin = [](JobWriter &w, const std::vector<uint16_t> *wide, const std::string &narrow) -> JobWriter & {
        // A null pointer means a ubyte name. The uint16 form spells out the attributes of
        // BeginFontHeader, since the helper takes a string.
        if (wide) w.u16Array(*wide).attr(ATTR_FONT_NAME).ub(0).attr(ATTR_FONT_FORMAT).op(OP_BEGIN_FONT_HEADER);
        else w.beginFontHeader(narrow);
        return w.readFontHeader(BitmapFontHeader(600)).endFontHeader();
    };
    // Selects with the same size and symbol set each time, so the name alone decides which font
    // becomes current.
    auto select = [](JobWriter &w, const std::vector<uint16_t> *wide, const std::string &narrow) -> JobWriter & {
        w.r32(12).attr(ATTR_CHAR_SIZE);
        if (wide) w.u16Array(*wide).attr(ATTR_FONT_NAME);
        else w.ubArray(narrow).attr(ATTR_FONT_NAME);
        return w.u16(277).attr(ATTR_SYMBOL_SET).op(OP_SET_FONT);
    };
    struct Name {
        std::string what;
        std::vector<uint16_t> wide;  // empty: the ubyte name
        std::string narrow;
        FontRecord *font = nullptr;
    };
    // Each name is close to the first. On a little-endian host 0x4241 has the bytes 41 42, the
    // same as AB; A, B as uint16 has the same element values and count; BA has the same length and
    // byte sum; the last has AB as its start. A lookup that skips the kind, the order or the
    // length would confuse two of them.
    std::vector<Name> names = {
        {"ubyte AB", {}, "AB"}, {"uint16 0x4241, AB in its bytes", {0x4241}, ""},
        {"uint16 A, B", {'A', 'B'}, ""}, {"ubyte BA", {}, "BA"}, {"ubyte AB and a space", {}, "AB "},
    };
    auto wideOf = [](const Name &n) { return n.wide.empty() ? nullptr : &n.wide; };
    for (Name &n : names) {
        JobWriter w;
        ASSERT_TRUE(Run(begin(w, wideOf(n), n.narrow))) << n.what << ": error " << errorInfo.code;
        // A download goes to the head of the list, so this is the record just made. It is kept for
        // comparison by address.
        n.font = fontList;
    }
    // A second loop, so that each name is looked up while all the others are present.
    for (const Name &n : names) {
        JobWriter w;
        ASSERT_TRUE(Run(select(w, wideOf(n), n.narrow))) << n.what;
        EXPECT_EQ(font_CurrentFont(), n.font) << n.what;
        EXPECT_EQ(warningCount, 0) << n.what;
    }
    JobWriter remove;
    remove.ubArray("AB").attr(ATTR_FONT_NAME).op(OP_REMOVE_FONT);
    ASSERT_TRUE(Run(remove));
    JobWriter gone;
    // The run succeeds although the name is gone: a substitute is chosen and the warning is the
    // only sign of it.
    ASSERT_TRUE(Run(select(gone, nullptr, "AB")));
    ASSERT_EQ(warningCount, 1);
    EXPECT_EQ(warningList[0].code, ERR_FONT_SUBSTITUTED) << "the removed name is found no more";
    // Starts at 1, as entry 0 is the removed name. The other records must still be found at their
    // old addresses, so taking one name out may not cut off others that share its place in the
    // lookup.
    for (size_t i = 1; i < names.size(); i++) {
        JobWriter w;
        ASSERT_TRUE(Run(select(w, wideOf(names[i]), names[i].narrow)));
        EXPECT_EQ(font_CurrentFont(), names[i].font) << names[i].what;
    }
    JobWriter again;
    ASSERT_TRUE(Run(begin(again, nullptr, "AB"))) << "downloaded anew: error " << errorInfo.code;
    FontRecord *anew = fontList;
    JobWriter found;
    ASSERT_TRUE(Run(select(found, nullptr, "AB")));
    EXPECT_EQ(font_CurrentFont(), anew);
}

}  // namespace

namespace {

// Many downloaded fonts, end to end: each is found by name however many
// the job holds (ctest's limit for FontScale catches a lookup that walks the
// list: 60,000 fonts took seconds that way).
std::string ScaleFontName(int k) { return "Font " + std::to_string(k); }

// Leaves the page open, so that the caller can add text or more downloads before closing page,
// data source and session. The brush is set to gray 0 so that the blocks print solid black. The
// fonts share one header and differ only in name.
JobWriter ManyFonts(int fonts) {
    JobWriter w;
    w.beginSession().openDataSource().beginPage();
    w.ub(1).attr(ATTR_COLOR_SPACE).op(OP_SET_COLOR_SPACE);
    w.ub(0).attr(ATTR_GRAY_LEVEL).op(OP_SET_BRUSH_SOURCE);
    const std::vector<uint8_t> header = BitmapFontHeader(600);
    for (int k = 0; k < fonts; k++) w.beginFontHeader(ScaleFontName(k)).readFontHeader(header).endFontHeader();
    return w;
}

// A solid block of `width` x 20 pixels as character 'A' of a font, printed
// with its top at row y.
JobWriter &BlockText(JobWriter &w, const std::string &font, uint16_t width, int16_t y) {
    // Rounded up to whole bytes: 16 pixels take 2 bytes a row and 80 take 10.
    const uint16_t rowBytes = static_cast<uint16_t>((width + 7) / 8);
    w.beginChar(font).readChar('A', BitmapCharData(0, 20, width, 20, std::vector<uint8_t>(rowBytes * 20u, 0xFF)));
    w.endChar().setFont(font, 277);
    // The character's top offset is 20, so the baseline goes 20 rows below y and the block covers
    // rows y to y + 19.
    return w.textAt(200, static_cast<int16_t>(y + 20), "A");
}

// Counts the ink in the first 1000 columns of a row. Blocks start at column 200 and are at most 80
// wide, so with one block on the row the count is its width.
int RunLength(const PsPage &page, int y) {
    int n = 0;
    for (int x = 0; x < 1000; x++) n += Ink(page, x, y);
    return n;
}

TEST(FontScale, SixtyThousandFontsAreEachFoundByName) {
    constexpr int FONTS = 60000;
    JobWriter w = ManyFonts(FONTS);
    // The first, a middle and the last font downloaded, each with its own
    // block; the middle one removed and downloaded anew with another block.
    const int chosen[] = {0, FONTS / 2, FONTS - 1};
    // Gives widths 16, 32 and 48 with tops at 100, 200 and 300, so both the row and the width tell
    // which font was used.
    for (int i = 0; i < 3; i++)
        BlockText(w, ScaleFontName(chosen[i]), static_cast<uint16_t>(16 * (i + 1)), static_cast<int16_t>(100 + 100 * i));
    // The block at row 200 was printed before its font is removed and must still appear 32 wide,
    // while the new font of the same name prints 80 wide at row 400.
    w.ubArray(ScaleFontName(FONTS / 2)).attr(ATTR_FONT_NAME).op(OP_REMOVE_FONT);
    w.beginFontHeader(ScaleFontName(FONTS / 2)).readFontHeader(BitmapFontHeader(600)).endFontHeader();
    BlockText(w, ScaleFontName(FONTS / 2), 80, 400);
    const JobRun run = RunJob(w.endPage().closeDataSource().endSession().bytes());
    const PsPage &page = OnlyPage(run);
    EXPECT_EQ(run.poolBlocksLeft, 0);
    const int widths[] = {16, 32, 48, 80};
    // Row 110 + 100 * i lies ten rows into each 20-row block, clear of its edges.
    for (int i = 0; i < 4; i++) EXPECT_EQ(RunLength(page, 110 + 100 * i), widths[i]) << "block " << i;

    // A download of a name the job holds is refused, the oldest too.
    JobWriter twice = ManyFonts(FONTS);
    // Font 0 is the farthest from the head of the list, where new downloads go.
    twice.beginFontHeader(ScaleFontName(0));
    const JobRun refused = RunJob(twice.endPage().closeDataSource().endSession().bytes());
    EXPECT_EQ(refused.error.code, ERR_FONT_NAME_ALREADY_EXISTS);
    // A job that ends with an error must give back all its blocks too, with 60000 fonts loaded.
    EXPECT_EQ(refused.poolBlocksLeft, 0);
}

TEST(FontScale, DownloadTimeGrowsAsTheFonts) {
    // Four times the fonts, each found by name when it is downloaded: about
    // four times the time; a walk of the list sixteen times.
    auto seconds = [](int fonts) {
        JobWriter w = ManyFonts(fonts);
        BlockText(w, ScaleFontName(0), 16, 100);
        // The job is built before the clock starts, so only running it is measured.
        const std::vector<uint8_t> job = w.endPage().closeDataSource().endSession().bytes();
        double best = 1e9;
        for (int i = 0; i < 3; i++) {
            const double start = ThreadSeconds();
            const JobRun run = RunJob(job);
            // The best of three runs counts, since other load on the machine can only make a run
            // slower.
            best = std::min(best, ThreadSeconds() - start);
            EXPECT_FALSE(run.hasError);
        }
        return best;
    };
    const double small = seconds(15000), large = seconds(60000);
    // The limit lies between the two growth rates: if the small job takes 0.1 s, the large one
    // should need about 0.4 s, a list walk would need about 1.6 s, and the test fails from 0.8 s
    // on.
    EXPECT_LT(large, 8 * small) << small << " s, then " << large << " s";
}

}  // namespace
