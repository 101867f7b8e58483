// User-defined streams: recorded pieces of the job played back as if their
// bytes stood in the job.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "job.h"
#include "kernel.h"
#include "kernint.h"
#include "support/harness.h"
#include "support/job_fakes.h"
#include "support/jobwriter.h"

using xlfake::ScopedHandler;
using namespace xltest;

namespace {

// All jobs here take the callback road; the tests vary only the bytes.
JobRun RunBytes(const std::vector<uint8_t> &job) {
    JobOptions o;
    o.callbackRoad = true;
    return xltest::RunJob(job, o);
}

// The name is null when no error was set, and an empty text is printed instead.
const char *ErrorName(const JobRun &run) { return run.error.name ? run.error.name : ""; }

constexpr uint8_t OP_PAGE_RECORDER = 0xAA;  // page class, no handler of its own
constexpr uint8_t OP_SESSION_RECORDER = 0x47;  // Comment: session class

// What a recorder handler saw on one call: the opcode, the attributes as raw bytes, and both
// operator positions.
struct Seen {
    uint8_t opcode;
    std::vector<std::pair<uint16_t, std::string>> attrs;
    uint32_t position, outerPosition;
    // Positions are left out on purpose. The same operator has another position when played from a
    // stream than when it stands in the job, and the comparison of the two must still hold.
    bool operator==(const Seen &o) const { return opcode == o.opcode && attrs == o.attrs; }
};
// Global because the handlers are plain functions without a context argument. The fixture empties
// it before each test.
std::vector<Seen> seen;

// A handler is not told which opcode called it, so the opcode is a template argument and each
// recorded opcode gets its own function.
template <uint8_t OP>
int Record() {
    // The positions are copied now because they move on with the next operator.
    Seen s{OP, {}, errorInfo.position, errorInfo.outerPosition};
    for (int i = 0; i < attrCount; i++) {
        const AttributeEntry &e = attrList[i];
        const uint8_t *p = xl_AttrData(&e);
        // The bytes are copied with an explicit length: values may contain zeros, and the kernel's
        // attribute list is only looked at during the call.
        s.attrs.push_back({e.id, std::string(reinterpret_cast<const char *>(p), xl_AttrByteSize(&e))});
    }
    seen.push_back(s);
    // 1 reports success and lets the job go on to the next operator.
    return 1;
}

class Streams : public ::testing::Test {
protected:
    // A test must not see operators recorded by the one before it.
    void SetUp() override { seen.clear(); }
    // The handlers are members because the test framework builds a new fixture for each test,
    // which ties them to the duration of that test.
    ScopedHandler page{OP_PAGE_RECORDER, Record<OP_PAGE_RECORDER>};
    ScopedHandler session{OP_SESSION_RECORDER, Record<OP_SESSION_RECORDER>};

    // Session and data source are operators 1 and 2; tests that check positions count on from
    // there.
    static JobWriter Start() {
        JobWriter w;
        w.beginSession().openDataSource();
        return w;
    }
    // Writes the name as a ubyte array. The type counts as part of the name, so tests of uint16
    // names write them by hand.
    static JobWriter &Name(JobWriter &w, const std::string &name) { return w.ubArray(name).attr(ATTR_STREAM_NAME); }
    // BeginStream, one ReadStream per piece, EndStream.
    static JobWriter &Define(JobWriter &w, const std::string &name, const std::vector<uint8_t> &body,
                             const std::vector<size_t> &pieces = {}) {
        Name(w, name).op(OP_BEGIN_STREAM);
        size_t at = 0;
        // No pieces means one ReadStream for the whole body. An empty body then gives a length of
        // 0, which the job refuses. Given pieces must not add up to more than the body, since the
        // slices below are cut without a check.
        std::vector<size_t> sizes = pieces.empty() ? std::vector<size_t>{body.size()} : pieces;
        for (size_t n : sizes) {
            std::vector<uint8_t> piece(body.begin() + static_cast<long>(at), body.begin() + static_cast<long>(at + n));
            // The announced length always equals the data block that follows; the error cases
            // write their own operators to make the two differ.
            w.u32(static_cast<uint32_t>(n)).attr(ATTR_STREAM_DATA_LENGTH).op(OP_READ_STREAM).data(piece);
            at += n;
        }
        return w.op(OP_END_STREAM);
    }
    // Only names the stream, so the same definition can be played any number of times.
    static JobWriter &Exec(JobWriter &w, const std::string &name) { return Name(w, name).op(OP_EXEC_STREAM); }
    static JobWriter &Remove(JobWriter &w, const std::string &name) { return Name(w, name).op(OP_REMOVE_STREAM); }
};

// Two operators with attributes: a comment with an array and a page operator with a point.
std::vector<uint8_t> Body(const std::string &comment, uint16_t x) {
    // One play of this body adds two records to seen: the comment at the even index and the page
    // operator after it. Tests find a play's comment at 0, 2 and so on.
    JobWriter b;
    b.ubArray(comment).attr(ATTR_COMMENT_DATA).op(OP_SESSION_RECORDER);
    b.u16xy(x, 7).attr(ATTR_POINT).op(OP_PAGE_RECORDER);
    return b.bytes();
}

// The first job has the body twice inline and serves as the measure. The second defines it once
// and plays it twice, and must give the same operators and the same formatter calls.
TEST_F(Streams, PlayedTwiceAsTheBytesInline) {
    const std::vector<uint8_t> body = Body("hello", 3);
    JobWriter inline_ = Start();
    inline_.beginPage().raw(body).raw(body).endPage().endSession();
    const JobRun a = RunBytes(inline_.bytes());
    ASSERT_EQ(a.error.code, 0);
    // Copied because seen is cleared before the second job. Two bodies of two operators make the
    // four records.
    const std::vector<Seen> expected = seen;
    ASSERT_EQ(expected.size(), 4u);

    seen.clear();
    JobWriter w = Start();
    Define(w, "s", body).beginPage();
    Exec(w, "s");
    Exec(w, "s").endPage().endSession();
    const JobRun b = RunBytes(w.bytes());
    ASSERT_EQ(b.error.code, 0) << ErrorName(b);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(b.names, a.names);
    EXPECT_EQ(b.poolBlocksLeft, 0) << "the definitions are freed at the job's end";
}

TEST_F(Streams, PlayAcrossAChunkSeam) {
    // 1500 bytes, stored in two chunks (1024 + 476), sent in three pieces.
    std::string text(1480, 'x');
    // The running alphabet makes a lost, repeated or shifted byte at a seam visible, which a text
    // of equal letters would hide.
    for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<char>('A' + i % 26);
    JobWriter b;
    b.ubArray(std::vector<uint8_t>(text.begin(), text.end())).attr(ATTR_COMMENT_DATA).op(OP_SESSION_RECORDER);
    std::vector<uint8_t> body = b.bytes();
    while (body.size() < 1500) body.push_back(0x20);  // white space pads it to 1500
    // The pieces below add up to exactly 1500, so the padding loop must not have started from a
    // longer body.
    ASSERT_EQ(body.size(), 1500u);
    JobWriter w = Start();
    // Pieces end at 700 and 1100, so the chunk boundary at 1024 falls inside the second piece: one
    // ReadStream has to fill one chunk and go on in the next.
    Define(w, "long", body, {700, 400, 400}).beginPage();
    Exec(w, "long").endPage().endSession();
    const JobRun run = RunBytes(w.bytes());
    ASSERT_EQ(run.error.code, 0) << ErrorName(run);
    ASSERT_EQ(seen.size(), 1u);
    // Compared as a plain bool, which keeps a failure from printing both long texts.
    EXPECT_TRUE(seen[0].attrs.at(0).second == text);
}

// Definitions of one name stack up. The first play finds "second", removing that uncovers "first",
// and after the second removal the third play fails. The two plays that work give four records.
TEST_F(Streams, NewerDefinitionHidesTheOlderUntilRemoved) {
    JobWriter w = Start();
    Define(w, "s", Body("first", 1));
    Define(w, "s", Body("second", 2));
    w.beginPage();
    Exec(w, "s");
    Remove(w, "s");
    Exec(w, "s");
    Remove(w, "s");
    Exec(w, "s");
    w.endPage().endSession();
    const JobRun run = RunBytes(w.bytes());
    EXPECT_EQ(run.error.code, ERR_STREAM_UNDEFINED) << "the name is gone after both are removed";
    EXPECT_EQ(run.error.kind, SUBSYS_USERSTREAM);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].attrs[0].second, "second");
    EXPECT_EQ(seen[2].attrs[0].second, "first");
}

TEST_F(Streams, NameTypeIsPartOfTheName) {
    JobWriter w = Start();
    Define(w, "ab", Body("ubyte", 1));
    // Spelled out because Define() writes ubyte names only. Stored low byte first, 0x6261 is the
    // bytes 61 62, the same as "ab", so only the type can keep the two definitions apart.
    w.u16Array({0x6261}).attr(ATTR_STREAM_NAME).op(OP_BEGIN_STREAM);  // the same two bytes as uint16
    const std::vector<uint8_t> body = Body("uint16", 2);
    w.u32(static_cast<uint32_t>(body.size())).attr(ATTR_STREAM_DATA_LENGTH).op(OP_READ_STREAM).data(body);
    w.op(OP_END_STREAM).beginPage();
    // The ubyte name is played after the uint16 one was defined; if the type were ignored, this
    // play would find the newer definition.
    Exec(w, "ab");
    w.u16Array({0x6261}).attr(ATTR_STREAM_NAME).op(OP_EXEC_STREAM);
    w.endPage().endSession();
    const JobRun run = RunBytes(w.bytes());
    ASSERT_EQ(run.error.code, 0);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].attrs[0].second, "ubyte");
    EXPECT_EQ(seen[2].attrs[0].second, "uint16");
}

TEST_F(Streams, OperatorPositionsCountInsideTheStreamAndResume) {
    JobWriter b;
    b.op(OP_PAGE_RECORDER).op(OP_PAGE_RECORDER);
    JobWriter w = Start();                      // 1 BeginSession, 2 OpenDataSource
    Define(w, "p", b.bytes()).beginPage();      // 3 BeginStream, 4 ReadStream, 5 EndStream, 6 BeginPage
    Exec(w, "p").op(OP_PAGE_RECORDER);          // 7 ExecStream: 1, 2 inside; then 8
    w.endPage().endSession();
    const JobRun run = RunBytes(w.bytes());
    ASSERT_EQ(run.error.code, 0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].position, 1u);
    // While a stream plays, the outer position holds the number of the ExecStream that started it.
    EXPECT_EQ(seen[0].outerPosition, 7u);
    EXPECT_EQ(seen[1].position, 2u);
    EXPECT_EQ(seen[2].position, 8u);
    // Back in the job the outer position is 0 again, and the count continues at 8 as if the stream
    // had taken a single operator.
    EXPECT_EQ(seen[2].outerPosition, 0u);
}

TEST_F(Streams, StreamBytesJoinTheJobsBytesWithoutAGap) {
    // The stream holds only a value and its id; the operator that takes it
    // comes from the job.
    JobWriter b;
    // No opcode follows, so the value is still waiting when the stream ends and must survive the
    // return to the job.
    b.u16xy(11, 22).attr(ATTR_POINT);
    JobWriter w = Start();
    Define(w, "v", b.bytes()).beginPage();
    Exec(w, "v").op(OP_PAGE_RECORDER).endPage().endSession();
    const JobRun run = RunBytes(w.bytes());
    ASSERT_EQ(run.error.code, 0);
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].attrs.size(), 1u);
    EXPECT_EQ(seen[0].attrs[0].first, ATTR_POINT);
    // 11 and 22 as uint16, low byte first. The length is given because the text contains zero
    // bytes, which would otherwise end it after one character.
    EXPECT_EQ(seen[0].attrs[0].second, std::string("\x0B\x00\x16\x00", 4));
}

TEST_F(Streams, AFailureInsideAStreamKeepsTheJobsPosition) {
    JobWriter b;
    // One good operator and then a byte that is no tag. The error keeps position 1 inside the
    // stream and 7 outside, where ExecStream follows BeginSession, OpenDataSource, three
    // definition operators and BeginPage.
    b.op(OP_PAGE_RECORDER).raw({0x45});
    JobWriter w = Start();
    Define(w, "bad", b.bytes()).beginPage();
    Exec(w, "bad").endPage().endSession();
    const JobRun run = RunBytes(w.bytes());
    EXPECT_EQ(run.error.code, ERR_ILLEGAL_TAG);
    EXPECT_EQ(run.error.position, 1u);
    EXPECT_EQ(run.error.outerPosition, 7u);
    EXPECT_EQ(run.names.back(), "ZEndJob");
}

// The function adds the faulty operators to a job that already has an open page, and the three
// numbers are what the error must then carry.
struct StreamErrorCase {
    const char *what;
    std::function<void(JobWriter &)> body;  // after BeginSession, OpenDataSource and BeginPage
    uint16_t code;
    uint8_t kind;
    uint8_t detail;
};

// The rows separate wrong order and wrong attributes, which are KERNEL errors, from trouble with
// names and data, which belongs to USERSTREAM. Only removing an unknown name has a detail other
// than 0.
TEST_F(Streams, RefusedStreamOperatorsGiveTheirErrors) {
    using S = Streams;
    const std::vector<StreamErrorCase> cases = {
        {"ExecStream of an unknown name", [](JobWriter &w) { S::Exec(w, "nothing"); }, ERR_STREAM_UNDEFINED,
         SUBSYS_USERSTREAM, 0},
        {"BeginStream then EndStream: the lock wants ReadStream",
         [](JobWriter &w) { S::Name(w, "s").op(OP_BEGIN_STREAM).op(OP_END_STREAM); }, ERR_ILLEGAL_OPERATOR_SEQUENCE,
         SUBSYS_KERNEL, 0},
        {"RemoveStream of an unknown name", [](JobWriter &w) { S::Remove(w, "nothing"); }, ERR_INTERNAL_ERROR,
         SUBSYS_USERSTREAM, 253},
        {"ExecStream inside a played stream",
         [](JobWriter &w) {
             // The inner bytes are built first because they are the body of the definition. By the
             // time it plays, "loop" is defined, so the refusal is about nesting and not about an
             // unknown name.
             JobWriter inner;
             S::Exec(inner, "loop");
             S::Define(w, "loop", inner.bytes());
             S::Exec(w, "loop");
         },
         ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL, 0},
        {"RemoveStream inside a played stream",
         [](JobWriter &w) {
             // "self" exists when the removal is met. An unknown name would give
             // ERR_INTERNAL_ERROR instead, so the code shows that the operator itself is refused
             // here.
             JobWriter inner;
             S::Remove(inner, "self");
             S::Define(w, "self", inner.bytes());
             S::Exec(w, "self");
         },
         ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL, 0},
        {"ReadStream without BeginStream",
         [](JobWriter &w) { w.u32(1).attr(ATTR_STREAM_DATA_LENGTH).op(OP_READ_STREAM).data({0x20}); },
         ERR_ILLEGAL_OPERATOR_SEQUENCE, SUBSYS_KERNEL, 0},
        {"EndStream without BeginStream", [](JobWriter &w) { w.op(OP_END_STREAM); }, ERR_ILLEGAL_OPERATOR_SEQUENCE,
         SUBSYS_KERNEL, 0},
        {"ReadStream of length 0",
         [](JobWriter &w) { S::Name(w, "s").op(OP_BEGIN_STREAM).u32(0).attr(ATTR_STREAM_DATA_LENGTH).op(OP_READ_STREAM); },
         ERR_ILLEGAL_ATTRIBUTE_VALUE, SUBSYS_USERSTREAM, 0},
        {"ReadStream with less data than announced",
         [](JobWriter &w) {
             // Four bytes are announced and two are given. The row for extra data is the reverse:
             // one announced, two given.
             S::Name(w, "s").op(OP_BEGIN_STREAM).u32(4).attr(ATTR_STREAM_DATA_LENGTH).op(OP_READ_STREAM).data({1, 2});
         },
         ERR_MISSING_DATA, SUBSYS_USERSTREAM, 0},
        {"ReadStream with more data than announced",
         [](JobWriter &w) {
             S::Name(w, "s").op(OP_BEGIN_STREAM).u32(1).attr(ATTR_STREAM_DATA_LENGTH).op(OP_READ_STREAM).data({1, 2});
         },
         ERR_EXTRA_DATA, SUBSYS_USERSTREAM, 0},
        {"ReadStream without its data block",
         [](JobWriter &w) { S::Name(w, "s").op(OP_BEGIN_STREAM).u32(1).attr(ATTR_STREAM_DATA_LENGTH).op(OP_READ_STREAM).ub(1); },
         ERR_MISSING_DATA, SUBSYS_USERSTREAM, 0},
        {"ReadStream with a uint16 length",
         [](JobWriter &w) { S::Name(w, "s").op(OP_BEGIN_STREAM).u16(1).attr(ATTR_STREAM_DATA_LENGTH).op(OP_READ_STREAM); },
         ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL, 0},
        {"ReadStream without a length", [](JobWriter &w) { S::Name(w, "s").op(OP_BEGIN_STREAM).op(OP_READ_STREAM); },
         ERR_MISSING_ATTRIBUTE, SUBSYS_KERNEL, 0},
        {"EndStream with an attribute",
         [](JobWriter &w) {
             // A valid ReadStream has to come first, since EndStream directly after BeginStream
             // would already fail for its order and hide the attribute error.
             S::Name(w, "s").op(OP_BEGIN_STREAM).u32(1).attr(ATTR_STREAM_DATA_LENGTH).op(OP_READ_STREAM).data({0x20});
             w.ub(1).attr(ATTR_STREAM_NAME).op(OP_END_STREAM);
         },
         ERR_ILLEGAL_ATTRIBUTE, SUBSYS_KERNEL, 0},
        {"BeginStream without a name", [](JobWriter &w) { w.op(OP_BEGIN_STREAM); }, ERR_MISSING_ATTRIBUTE,
         SUBSYS_KERNEL, 0},
        {"BeginStream with an empty name",
         [](JobWriter &w) { w.ubArray(std::vector<uint8_t>{}).attr(ATTR_STREAM_NAME).op(OP_BEGIN_STREAM); },
         ERR_ILLEGAL_ARRAY_SIZE, SUBSYS_KERNEL, 0},
        {"BeginStream with a ubyte name", [](JobWriter &w) { w.ub(1).attr(ATTR_STREAM_NAME).op(OP_BEGIN_STREAM); },
         ERR_ILLEGAL_ATTRIBUTE_DATA_TYPE, SUBSYS_KERNEL, 0},
        {"BeginStream with another attribute",
         [](JobWriter &w) { S::Name(w, "s").ub(1).attr(ATTR_POINT).op(OP_BEGIN_STREAM); }, ERR_ILLEGAL_ATTRIBUTE,
         SUBSYS_KERNEL, 0},
    };
    for (const StreamErrorCase &c : cases) {
        JobWriter w = Start();
        w.beginPage();
        c.body(w);
        // The job is written out to a proper end, but the error stops it earlier. The single
        // ZEndDoc checked below therefore comes from the job's own cleaning up.
        w.endPage().endSession();
        const JobRun run = RunBytes(w.bytes());
        EXPECT_EQ(run.error.code, c.code) << c.what;
        EXPECT_EQ(run.error.kind, c.kind) << c.what;
        EXPECT_EQ(run.error.detail, c.detail) << c.what;
        EXPECT_EQ(run.count("ZEndDoc"), 1) << c.what << ": the session is closed";
        EXPECT_EQ(run.names.back(), "ZEndJob") << c.what;
    }
}

// Starts without Start() because that would open the data source. BeginStream is accepted, and
// ReadStream is the operator that needs the source.
TEST_F(Streams, ReadStreamNeedsAnOpenDataSource) {
    JobWriter w;
    w.beginSession();
    Define(w, "s", {0x20});
    const JobRun run = RunBytes(w.endSession().bytes());
    EXPECT_EQ(run.error.code, ERR_DATA_SOURCE_NOT_OPENED);
    EXPECT_EQ(run.error.kind, SUBSYS_USERSTREAM);
}

TEST_F(Streams, DefinitionsLiveAcrossPages) {
    JobWriter w = Start();
    Define(w, "keep", Body("kept", 5));
    // The source is closed before the first play: recording needs it, playing does not. The
    // definition also has to outlast the end of the first page.
    w.closeDataSource().beginPage();
    Exec(w, "keep").endPage().beginPage();
    Exec(w, "keep").endPage().endSession();
    const JobRun run = RunBytes(w.bytes());
    ASSERT_EQ(run.error.code, 0) << ErrorName(run);
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(run.count("ZStartPage"), 2);
}

TEST_F(Streams, ALargeStreamIsHeldWhole) {
    // 100,000 bytes: many chunks, read back through one long array value.
    std::vector<uint8_t> text(99000);
    // The factor 31 is odd, so the bytes run through all 256 values before they repeat: 0, 31, 62
    // and so on to 248, then 23.
    for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<uint8_t>(i * 31);
    JobWriter c;  // arrays hold up to 65535 elements: two values
    // 60000 bytes go into the first array and the remaining 39000 into the second, both within the
    // limit.
    c.ubArray(std::vector<uint8_t>(text.begin(), text.begin() + 60000)).attr(ATTR_COMMENT_DATA).op(OP_SESSION_RECORDER);
    c.ubArray(std::vector<uint8_t>(text.begin() + 60000, text.end())).attr(ATTR_COMMENT_DATA).op(OP_SESSION_RECORDER);
    JobWriter w = Start();
    // Taking the rest by subtraction keeps the sum exact for an odd size. The cut lies near 49500,
    // inside the first array, so that value is recorded by two ReadStreams.
    Define(w, "big", c.bytes(), {c.size() / 2, c.size() - c.size() / 2}).beginPage();
    Exec(w, "big").endPage().endSession();
    const JobRun run = RunBytes(w.bytes());
    ASSERT_EQ(run.error.code, 0) << ErrorName(run);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].attrs[0].second + seen[1].attrs[0].second == std::string(text.begin(), text.end()));
}

}  // namespace

namespace {

// 50,000 definitions, then 200,000 plays, each of a name defined late: every
// play finds its own definition (the newest of its name), and the lookup
// stays cheap (ctest's limit for the *Scale tests catches one that walks
// every definition).
class StreamScale : public Streams {};

TEST_F(StreamScale, ManyDefinitionsArePlayedByName) {
    constexpr int DEFINITIONS = 50000, PLAYS = 200000;
    auto name = [](int k) { return "s" + std::to_string(k); };
    auto body = [](int k) {
        JobWriter b;
        // The point's x carries the definition's number, up to 49999, which fits in a uint16. Each
        // play thereby shows which definition it found.
        b.u16xy(static_cast<uint16_t>(k), 7).attr(ATTR_POINT).op(OP_PAGE_RECORDER);
        return b.bytes();
    };
    JobWriter w = Start();
    for (int k = 0; k < DEFINITIONS; k++) Define(w, name(k), body(k));
    // The last name now has two definitions, with x 49999 and x 7, and a play must give 7.
    Define(w, name(DEFINITIONS - 1), body(7));  // hides the first of its name
    w.beginPage();
    std::vector<int> expected;
    for (int i = 0; i < PLAYS; i++) {
        // k runs from 49999 down to 49000 and starts again every 1000 plays, so the names played
        // are the ones defined last.
        const int k = DEFINITIONS - 1 - i % 1000;
        Exec(w, name(k));
        expected.push_back(k == DEFINITIONS - 1 ? 7 : k);
    }
    w.endPage().endSession();
    const JobRun run = RunBytes(w.bytes());
    ASSERT_EQ(run.error.code, 0) << ErrorName(run);
    // Each body has one operator, so there is one record per play, and the loop below can compare
    // the two lists by index.
    ASSERT_EQ(seen.size(), expected.size());
    int wrong = 0;
    for (size_t i = 0; i < seen.size(); i++) {
        const std::string &point = seen[i].attrs.at(0).second;
        // Puts x together from its low and high byte. The casts to uint8_t stop bytes from 0x80 up
        // from being widened as negative numbers.
        const int x = static_cast<uint8_t>(point[0]) | static_cast<uint8_t>(point[1]) << 8;
        // Mismatches are counted and checked once, because a check in the loop could print up to
        // 200,000 failures.
        wrong += x != expected[i];
    }
    EXPECT_EQ(wrong, 0) << "plays that found another definition than the newest of their name";
    EXPECT_EQ(run.poolBlocksLeft, 0);
}

}  // namespace
