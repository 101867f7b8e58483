// The byte loop: byte strings in, handler calls or recorded errors out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "control.h"
#include "job.h"
#include "kernel.h"
#include "kernint.h"
#include "support/jobwriter.h"

using xltest::JobWriter;

namespace {

// ------------------------------------------------------------------------
// A fixture that runs the byte loop over bytes in memory, with recording
// handlers in place of some operators and a formatter of plain functions.

struct Seen {
    uint8_t opcode;
    int32_t attrCount;
    std::vector<AttributeEntry> attrs;  // arrays point into storage freed after the call
    int64_t liveBlocks;
    uint32_t lastElement;               // of the newest attribute, read during the call
    uint32_t lastByteSize;
    std::vector<std::vector<uint32_t>> values;  // each attribute's first elements
};
std::vector<Seen> seen;
std::vector<std::string> formatterCalls;
// What Record returns to the loop: 1 lets it go on to the next operator, 0 makes it stop. Reset
// puts it back to 1.
int handlerResult = 1;

// The handler table holds functions without arguments, so the opcode comes in as a template
// argument and each table entry gets its own instance. Record copies the global attribute list
// during the call, because the array values can't be read once the handler has returned.
template <uint8_t OP>
int Record() {
    Seen s{OP, attrCount, {}, mem_LiveBlocks(), 0, 0, {}};
    if (attrCount > 0) {
        const AttributeEntry &last = attrList[attrCount - 1];
        // An attribute without a value has count 0, and count - 1u would wrap to 4294967295;
        // element 0 is asked for instead.
        s.lastElement = xl_AttrUInt(&last, last.count ? last.count - 1u : 0u);
        s.lastByteSize = xl_AttrByteSize(&last);
    }
    for (int i = 0; i < attrCount; i++) {
        s.attrs.push_back(attrList[i]);
        std::vector<uint32_t> v;
        for (uint32_t k = 0; k < attrList[i].count && k < 16; k++) v.push_back(xl_AttrUInt(&attrList[i], k));
        s.values.push_back(v);
    }
    seen.push_back(s);
    return handlerResult;
}

uint16_t FakeStartJob() { formatterCalls.push_back("ZStartJob"); return 1; }
uint16_t FakeStartDoc(FormatterOutputFn, const uint8_t *) { formatterCalls.push_back("ZStartDoc"); return 1; }
uint16_t FakeEndDoc() { formatterCalls.push_back("ZEndDoc"); return 1; }

class ByteLoop : public ::testing::Test {
protected:
    void SetUp() override {
        savedTable = opHandlerTable;
        savedApi = formatterApi;
        // Initialised here and not in Reset, because some tests call Reset once per case, and a
        // critical section must not be initialised again before it is deleted.
        InitializeCriticalSection(&outputLock);
        Reset();
    }
    // Everything a case needs afresh (the table and the lock stay).
    void Reset() {
        opHandlerTable[0x55] = Record<0x55>;
        opHandlerTable[0x5B] = Record<0x5B>;
        opHandlerTable[0x46] = Record<0x46>;
        formatterApi = FormatterApi{};
        formatterApi.pZStartJob = FakeStartJob;
        formatterApi.pZStartDoc = FakeStartDoc;
        formatterApi.pZEndDoc = FakeEndDoc;
        seen.clear();
        formatterCalls.clear();
        handlerResult = 1;
        jobAborted = 0;
        mem_InitPool();
        ASSERT_TRUE(xl_InitArrayBlocks());
        xl_ClearError();
        xl_ClearAttrList();
        job_InitSessionState();
        // A test can leave nextOperator set, and the loop would then refuse the next case's
        // operators as out of order.
        nextOperator = nextOperatorAlt = 0;
    }
    // Tests with a table of cases call End after each case and TearDown calls it again, so every
    // step must bear being repeated with nothing left to release.
    void End() {
        xl_FreeArrayBlocks();
        mem_ReleaseAll();
        callbackMode = 0;
        xl_ResetInputBuffer();
    }
    void TearDown() override {
        End();
        opHandlerTable = savedTable;
        formatterApi = savedApi;
        DeleteCriticalSection(&outputLock);
    }
    // Runs the loop over the bytes, as a job's data that end there.
    int Run(const std::vector<uint8_t> &bytes) {
        data = bytes;
        callbackMode = 1;
        // Without a host callback the preloaded bytes are all the data there is. After the last
        // one the reader supplies the end byte 0x42, which the loop takes as EndSession.
        hostReadCallback = nullptr;
        xl_ResetInputBuffer();
        xl_PreloadInput(data.data(), static_cast<uint32_t>(data.size()));
        xl_InstallJobInput();
        return xl_RunByteLoop();
    }
    std::vector<uint8_t> data;
    std::array<OperatorHandler, OP_TABLE_SIZE> savedTable;
    FormatterApi savedApi;
};

struct ErrorCase {
    const char *what;
    std::vector<uint8_t> bytes;
    uint16_t code;
    uint8_t kind;
    uint8_t detail;
    // Operators counted up to the error. In a session a refused operator counts itself:
    // BeginSession then 0xA0 gives 2. A byte that is no operator doesn't: BeginSession then 0x45
    // gives 1.
    uint32_t position;
    std::vector<std::string> calls;  // formatter calls
};

TEST_F(ByteLoop, RecordsTheErrorsOfBadBytes) {
    JobWriter session;
    session.beginSession();
    auto with = [&](std::initializer_list<uint8_t> tail) {
        std::vector<uint8_t> v = session.bytes();
        v.insert(v.end(), tail);
        return v;
    };
    std::vector<uint8_t> thirtyFour;
    // Each pair is a ubyte value without an id, which still takes a place in the attribute list.
    // The list holds 33, so the last pair overflows it before 0x55 is reached.
    for (int i = 0; i < 34; i++) thirtyFour.insert(thirtyFour.end(), {0xC0, 1});
    thirtyFour.push_back(0x55);

    // Cases that start with a valid BeginSession expect all three formatter calls, since the loop
    // closes the document after the error too; the others expect none. The white-space case fails
    // only at its end: once the four bytes are gone the reader supplies 0x42, and that EndSession
    // has no session to close.
    const std::vector<ErrorCase> cases = {
        {"stray 0x45 outside a session", {0x45}, ERR_ILLEGAL_TAG, SUBSYS_KERNEL, 0, 0, {}},
        {"stray 0x45 in a session ends it", with({0x45}), ERR_ILLEGAL_TAG, SUBSYS_KERNEL, 0, 1,
         {"ZStartJob", "ZStartDoc", "ZEndDoc"}},
        {"PassThrough 0xBF is no operator", with({0xBF}), ERR_ILLEGAL_TAG, SUBSYS_KERNEL, 0, 1,
         {"ZStartJob", "ZStartDoc", "ZEndDoc"}},
        {"page operator before BeginSession", {0xA0}, ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL,
         0, 0, {}},
        {"session operator before BeginSession", {0x48}, ERR_ILLEGAL_OPERATOR_SEQUENCE,
         SUBSYS_KERNEL, 0, 0, {}},
        {"page operator in a session without a page", with({0xA0}), ERR_ILLEGAL_OPERATOR_SEQUENCE,
         SUBSYS_KERNEL, 0, 2, {"ZStartJob", "ZStartDoc", "ZEndDoc"}},
        {"only white space: EndSession without a session", {0x20, 0x0A, 0x0D, 0x00},
         ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL, 0, 1, {}},
        {"the 34th attribute", thirtyFour, ERR_INTERNAL_ERROR, SUBSYS_KERNEL, 0xFF, 0, {}},
        {"array length tag other than ubyte or uint16", with({0xC8, 0xC2, 1, 0, 0, 0, 7}),
         ERR_INTERNAL_ERROR, SUBSYS_KERNEL, 0x88, 1, {"ZStartJob", "ZStartDoc", "ZEndDoc"}},
        {"nested BeginSession is refused before any formatter call",
         with({0xC0, 0, 0xF8, 0x86, 0xD1, 0x58, 2, 0x58, 2, 0xF8, 0x89, 0x41}),
         ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL, 0, 2, {"ZStartJob", "ZStartDoc", "ZEndDoc"}},
    };
    for (const ErrorCase &c : cases) {
        Reset();
        Run(c.bytes);
        EXPECT_EQ(errorInfo.code, c.code) << c.what;
        EXPECT_EQ(errorInfo.kind, c.kind) << c.what;
        EXPECT_EQ(errorInfo.detail, c.detail) << c.what;
        EXPECT_EQ(errorInfo.position, c.position) << c.what;
        EXPECT_EQ(formatterCalls, c.calls) << c.what;
        EXPECT_EQ(sessionOpen, 0) << c.what;
        End();
    }
}

TEST_F(ByteLoop, CutOffSessionEndsAsIfEndSessionCame) {
    JobWriter w;
    w.beginSession().ub(1).attr(0x4C).op(0x5B);  // no EndSession: the data just stop
    Run(w.bytes());
    EXPECT_EQ(errorInfo.code, 0);
    EXPECT_EQ(formatterCalls, (std::vector<std::string>{"ZStartJob", "ZStartDoc", "ZEndDoc"}));
    EXPECT_EQ(sessionOpen, 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(errorInfo.position, 3u) << "BeginSession, NewPath and the EndSession the end supplies";
}

TEST_F(ByteLoop, HandsValuesAndIdsToTheHandler) {
    JobWriter w;
    w.beginSession()
        .raw({0x00, 0x0A, 0x0D, 0x20})          // white space between operators
        .ub(7).attr(0x4C)                       // a value with its id
        .s32(-5).attr(0x4D)                     // sint32 is read as four bytes
        .attr(0x50)                             // an id without a value
        .u16xy(300, 400)                        // a value without its id
        .op(0x55)
        .ubArray(std::vector<uint8_t>{1, 2, 3}).attr(0x81)
        .u16Array({500, 600}).attr(0x82)
        .u32Array({70000}).attr(0x83)
        .ubArray(std::vector<uint8_t>(5, 9), true).attr(0x84)
        .op(0x5B)
        .endSession();
    Run(w.bytes());
    ASSERT_EQ(errorInfo.code, 0);
    ASSERT_EQ(seen.size(), 2u);
    const Seen &a = seen[0];
    ASSERT_EQ(a.attrCount, 4);
    EXPECT_EQ(a.attrs[0].id, 0x4C);
    // Single values can be read from the saved entry after the run. For the arrays in b the test
    // turns to values, which was copied during the call.
    EXPECT_EQ(xl_AttrUInt(&a.attrs[0], 0), 7u);
    EXPECT_EQ(a.attrs[1].tag, DT_SINT32);
    EXPECT_EQ(xl_AttrSInt(&a.attrs[1], 0), -5);
    EXPECT_EQ(a.attrs[2].id, 0x50);
    EXPECT_EQ(a.attrs[2].tag, 0);
    EXPECT_EQ(a.attrs[3].id, ATTR_ID_PENDING);
    EXPECT_EQ(a.attrs[3].count, 2);
    EXPECT_EQ(xl_AttrUInt(&a.attrs[3], 1), 400u);
    const Seen &b = seen[1];
    ASSERT_EQ(b.attrCount, 4);
    EXPECT_EQ(b.attrs[0].count, 3);
    EXPECT_EQ(b.values[0], (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(b.values[1], (std::vector<uint32_t>{500, 600}));
    EXPECT_EQ(b.values[2], (std::vector<uint32_t>{70000}));
    EXPECT_EQ(b.attrs[3].count, 5) << "uint16 length tag";
    EXPECT_EQ(formatterCalls.back(), "ZEndDoc");
}

TEST_F(ByteLoop, ThirtyThreeAttributesAreAccepted) {
    JobWriter w;
    w.beginSession();
    // Values 0 to 32 with ids 0x10 to 0x30 fill the list exactly. One more is the case of the 34th
    // attribute in the error table.
    for (int i = 0; i < 33; i++) w.ub(static_cast<uint8_t>(i)).attr(static_cast<uint8_t>(0x10 + i));
    w.op(0x55).endSession();
    Run(w.bytes());
    EXPECT_EQ(errorInfo.code, 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].attrCount, 33);
    EXPECT_EQ(seen[0].attrs[32].id, 0x10 + 32);
}

TEST_F(ByteLoop, ArraysPackIntoBlocks) {
    struct Case {
        const char *what;
        std::vector<size_t> sizes;
        int64_t extraBlocks;
    };
    // The first block has room for 496 bytes of array data. 300 + 300 is 600, so the second array
    // needs a new block, while 100 + 200 + 196 is exactly 496 and needs none. The last size is
    // 65535 elements of 4 bytes, 262140.
    const Case cases[] = {
        {"496 bytes fit the first block", {496}, 0},
        {"497 bytes get a block of their own", {497}, 1},
        {"two arrays of 300 take the first and a new block", {300, 300}, 1},
        {"three small arrays share the first block", {100, 200, 196}, 0},
        {"a uint32 array of 65535 elements keeps step", {262140}, 1},
    };
    for (const Case &c : cases) {
        Reset();
        JobWriter w;
        w.beginSession().op(0x5B);  // baseline
        for (size_t i = 0; i < c.sizes.size(); i++) {
            // A uint16 length tag counts at most 65535 elements, so a larger size is written as
            // uint32 elements: 262140 / 4 = 65535. The smaller sizes go out as single bytes.
            if (c.sizes[i] % 4 == 0 && c.sizes[i] > 65535)
                w.u32Array(std::vector<uint32_t>(c.sizes[i] / 4, 0x01020304u));
            else
                w.ubArray(std::vector<uint8_t>(c.sizes[i], 0x33), true);
            w.attr(static_cast<uint8_t>(0x20 + i));
        }
        // 0x5B takes the arrays and 0x55 has none, so the block count seen in 0x55 shows whether
        // the loop released them in between.
        w.op(0x5B).op(0x55).endSession();
        Run(w.bytes());
        ASSERT_EQ(errorInfo.code, 0) << c.what;
        ASSERT_EQ(seen.size(), 3u) << c.what;
        EXPECT_EQ(seen[1].liveBlocks - seen[0].liveBlocks, c.extraBlocks) << c.what;
        EXPECT_EQ(seen[2].liveBlocks, seen[0].liveBlocks) << c.what << ": released after the operator";
        EXPECT_EQ(seen[1].lastByteSize, c.sizes.back()) << c.what;
        // The four bytes of 0x01020304 differ, so an element read one byte off its place would
        // give another number.
        EXPECT_EQ(seen[1].lastElement, c.sizes.back() > 65535 ? 0x01020304u : 0x33u) << c.what;
        End();
    }
}

TEST_F(ByteLoop, IgnoredOperatorsPassTheOrderTest) {
    JobWriter w;
    w.beginSession().op(0x46).endSession();
    Run(w.bytes());
    EXPECT_EQ(errorInfo.code, 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].opcode, 0x46);
}

TEST_F(ByteLoop, FailingHandlerKeepsItsAttributesAndStopsReading) {
    handlerResult = 0;
    JobWriter w;
    w.beginSession().ub(3).attr(0x4C).op(0x55).raw({0x45});  // the 0x45 is never read
    Run(w.bytes());
    EXPECT_EQ(errorInfo.code, 0) << "the handler recorded nothing";
    EXPECT_EQ(attrList[0].id, 0x4C) << "ids of the failed operator are left";
    EXPECT_EQ(formatterCalls.back(), "ZEndDoc") << "the session is still closed";
}

TEST_F(ByteLoop, EscapeEndsTheLoop) {
    JobWriter w;
    // A stray 0x45 records ERR_ILLEGAL_TAG when the loop reads it, so code 0 shows that nothing
    // after the escape was read.
    w.beginSession().raw({0x1B, 0x45});
    Run(w.bytes());
    EXPECT_EQ(errorInfo.code, 0);
    EXPECT_EQ(formatterCalls.back(), "ZEndDoc");
}

TEST_F(ByteLoop, NextOperatorLockRefusesOthers) {
    JobWriter w;
    w.beginSession().op(0x5B).op(0x55);
    data = w.bytes();
    // Plays a handler that fixes what must follow. 0x55 comes next where 0x5C is demanded, so it
    // is refused as the third operator. The replacement lasts because Run doesn't call Reset.
    opHandlerTable[0x5B] = [] { nextOperator = 0x5C; return 1; };
    Run(data);
    EXPECT_EQ(errorInfo.code, ERR_ILLEGAL_OPERATOR_SEQUENCE);
    EXPECT_EQ(errorInfo.position, 3u);
}

// reportNames is one table in three sections: the kinds at 0 to 11, the errors at code + 11 and
// the operators at 68 + opcode, so 0x41 (65) is entry 133. Code 0 would fall on entry 11, which is
// a kind, so it has no name of its own.
TEST(ReportNames, NameErrorsKindsAndOperators) {
    EXPECT_STREQ(reportNames[0], "KERNEL");
    EXPECT_STREQ(reportNames[11], "JPEG");
    EXPECT_STREQ(reportNames[ERR_ILLEGAL_TAG + 11], "IllegalTag ");
    EXPECT_STREQ(reportNames[ERR_FONT_UNDEFINED + 11], "FontUndefined - ");
    EXPECT_STREQ(reportNames[ERR_UNSUPPORTED_COMPRESSED_FORMAT + 11], "UnsupportedCompressedFormat");
    EXPECT_STREQ(reportNames[ERR_FONT_SUBSTITUTED + 11], "substituted for ");
    EXPECT_STREQ(reportNames[ERR_INVALID_FONT_RESOLUTION + 11], "InvalidFontResolution");
    EXPECT_STREQ(reportNames[68 + 0x41], "BeginSession");
    EXPECT_STREQ(reportNames[68 + 0xB9], "ScanLineRel");
    EXPECT_EQ(reportNames[68 + 0x46], nullptr);
    EXPECT_EQ(reportNames[68 + 0x5F], nullptr);
}

TEST(Warnings, ReplaceByCodeKeepSubstitutionsAndDropPastTwelve) {
    mem_InitPool();
    // Texts come from the pool because the warning list takes them over and frees them when an
    // entry is replaced or dropped. They carry no terminator; the length goes along as its own
    // argument.
    auto text = [](const char *s) {
        const uint16_t n = static_cast<uint16_t>(std::strlen(s));
        uint8_t *p = static_cast<uint8_t *>(mem_Alloc(n));
        std::memcpy(p, s, n);
        return p;
    };
    const int64_t before = mem_LiveBlocks();
    xl_ClearWarnings();
    xl_AddWarning(51, text("one"), 3, nullptr, 0);
    xl_AddWarning(51, text("two"), 3, text("x"), 1);
    EXPECT_EQ(warningCount, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(warningList[0].text1), 3), "two");
    EXPECT_EQ(mem_LiveBlocks() - before, 2) << "the first call's text was released";
    xl_AddWarning(55, text("a"), 1, nullptr, 0);
    xl_AddWarning(55, text("b"), 1, nullptr, 0);
    EXPECT_EQ(warningCount, 3);
    // Nine of the twenty find room (12 - 3); the other eleven are refused and both their texts
    // freed. That leaves 2 + 2 + 18 = 22 blocks.
    for (int i = 0; i < 20; i++) xl_AddWarning(55, text("c"), 1, text("d"), 1);
    EXPECT_EQ(warningCount, WARNING_LIST_SIZE);
    EXPECT_EQ(mem_LiveBlocks() - before, 2 + 2 + 2 * (WARNING_LIST_SIZE - 3))
        << "warnings past the twelfth are dropped with their texts";
    xl_DropWarnings();
    EXPECT_EQ(mem_LiveBlocks(), before);
}

}  // namespace
