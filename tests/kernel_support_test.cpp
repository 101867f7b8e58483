// The kernel's services: 16.16 arithmetic, the memory pool, the readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "job.h"
#include "kernel.h"
#include "kernint.h"

namespace {

// Truncates toward zero, so F(0.3) is 19660 and not 19661. The argument must stay from -32768 up
// to below 32768; beyond that the conversion is undefined.
constexpr Fixed F(double v) { return static_cast<Fixed>(v * 65536.0); }

// ------------------------------------------------------------------------
// Fixed point.

struct FixCase {
    const char *what;
    Fixed (*fn)(Fixed, Fixed);
    Fixed a, b, expected;
};

TEST(FixedPoint, RoundsHalfAwayFromZeroAndSaturates) {
    // Raw numbers behind some rows: 1.5 x 1.5 is 98304 x 98304 / 65536 = 147456, which is 2.25,
    // and -32768 x 1 / 65536 is -0.5, which goes to -1. 2 / 3 is 43690.67, so 43691. A zero
    // divisor gives the limit on the dividend's side, with zero counted as positive.
    const FixCase cases[] = {
        {"1.5 x 1.5", xl_FixMul, F(1.5), F(1.5), F(2.25)},
        {"-0.5 x one unit rounds away from zero", xl_FixMul, F(-0.5), 1, -1},
        {"0.5 x one unit rounds up", xl_FixMul, F(0.5), 1, 1},
        {"0.25 x one unit rounds down", xl_FixMul, F(0.25), 1, 0},
        {"32767 x 2 saturates", xl_FixMul, F(32767.0), F(2.0), INT32_MAX},
        {"-32767 x 2 saturates negative", xl_FixMul, F(-32767.0), F(2.0), INT32_MIN},
        {"most negative x 1", xl_FixMul, INT32_MIN, F(1.0), INT32_MIN},
        {"most negative x -1 saturates", xl_FixMul, INT32_MIN, F(-1.0), INT32_MAX},
        {"zero operand", xl_FixMul, 0, INT32_MIN, 0},
        {"1 / 3", xl_FixDiv, F(1.0), F(3.0), 21845},
        {"-1 / 3", xl_FixDiv, F(-1.0), F(3.0), -21845},
        {"1 / 2", xl_FixDiv, F(1.0), F(2.0), 0x8000},
        {"2 / 3 rounds up", xl_FixDiv, F(2.0), F(3.0), 43691},
        {"one unit / 2 rounds half up", xl_FixDiv, 1, F(2.0), 1},
        {"one unit / 3 rounds to 0", xl_FixDiv, 1, F(3.0), 0},
        {"over zero", xl_FixDiv, F(5.0), 0, INT32_MAX},
        {"negative over zero", xl_FixDiv, F(-5.0), 0, INT32_MIN},
        {"zero over zero", xl_FixDiv, 0, 0, INT32_MAX},
        {"zero over a value", xl_FixDiv, 0, F(7.0), 0},
        {"quotient too large", xl_FixDiv, F(30000.0), F(0.5), INT32_MAX},
        {"quotient just fits", xl_FixDiv, F(16383.0), F(0.5), F(32766.0)},
    };
    for (const FixCase &c : cases) EXPECT_EQ(c.fn(c.a, c.b), c.expected) << c.what;
}

TEST(FixedPoint, MultiplyMatchesExactProductRounded) {
    // Against a double-precision reference over a spread of magnitudes.
    const double values[] = {0.0000152587890625, 0.3, 1.0, 2.71828, 100.125, 181.02, 4095.9};
    for (double x : values)
        for (double y : values)
            for (int sign = 0; sign < 4; sign++) {
                const Fixed a = F(sign & 1 ? -x : x), b = F(sign & 2 ? -y : y);
                const double exact = static_cast<double>(a) * b / 65536.0;
                const double mag = std::floor(std::fabs(exact) + 0.5);
                const double expected = exact < 0 ? -mag : mag;
                // Products outside the range saturate and are left to the table above; 181.02
                // squared is about 32768.2, just too large. What remains is below 2^47 before the
                // division, so the double holds it exactly.
                if (std::fabs(expected) >= 2147483647.0) continue;
                EXPECT_EQ(xl_FixMul(a, b), static_cast<Fixed>(expected)) << x << " x " << y;
            }
}

TEST(ZeroFill, ClearsExactlyTheBytesGiven) {
    // Twenty offsets start the fill at every position relative to a 16-byte boundary, and most
    // counts lie around one and two times 16. The furthest byte cleared is 19 + 100 - 1 = 118, so
    // untouched bytes remain behind it in the 160.
    for (size_t offset = 0; offset < 20; offset++)
        for (size_t count : {0u, 1u, 15u, 16u, 17u, 33u, 100u}) {
            std::vector<uint8_t> buf(160, 0xAB);
            xl_ZeroFill(buf.data() + offset, count);
            for (size_t i = 0; i < buf.size(); i++)
                ASSERT_EQ(buf[i], (i >= offset && i < offset + count) ? 0 : 0xAB)
                    << "offset " << offset << " count " << count << " byte " << i;
        }
}

// ------------------------------------------------------------------------
// The pool.

class Pool : public ::testing::Test {
protected:
    void SetUp() override {
        mem_ClearLowMemoryHandlers();
        xl_FreeArrayBlocks();  // an earlier test's: the pool starts empty
        mem_ReleaseAll();
        mem_InitPool();
    }
    void TearDown() override {
        mem_ClearLowMemoryHandlers();
        mem_ReleaseAll();
        mem_InitPool();
    }
};

// The cost is the request plus 4, rounded up to a multiple of 24: 20 + 4 fits one granule, 21 + 4
// = 25 takes two, and 496 + 4 = 500 becomes 504.
TEST_F(Pool, ChargesWholeGranules) {
    const struct {
        uint32_t request, cost;
    } cases[] = {{1, 24}, {20, 24}, {21, 48}, {44, 48}, {45, 72}, {496, 504}};
    for (auto c : cases) {
        EXPECT_EQ(mem_BlockCost(c.request), c.cost) << c.request;
        const int32_t before = memBudget;
        void *p = mem_Alloc(c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(before - memBudget, static_cast<int32_t>(c.cost)) << c.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << "blocks keep 16-byte alignment";
        std::memset(p, 0x5A, c.request);
        mem_Free(p);
        EXPECT_EQ(memBudget, before) << c.request;
    }
    EXPECT_EQ(mem_Alloc(0), nullptr);
    EXPECT_EQ(memFailed, 0) << "a request of 0 marks nothing";
}

TEST_F(Pool, RefusesRequestsWhoseRoundingWouldOverflow) {
    // Adding 4 to 0xFFFFFFFF wraps to 3, which would round to a cheap 24, so the size has to be
    // refused before the rounding. 0x80000000 doesn't wrap, but its cost is too large for the
    // signed 32-bit budget.
    for (uint32_t size : {0xFFFFFFFFu, 0xFFFFFFF0u, 0x80000000u}) {
        memFailed = 0;
        EXPECT_EQ(mem_Alloc(size), nullptr) << size;
        EXPECT_EQ(memFailed, 1);
    }
    EXPECT_EQ(memBudget, MEM_BUDGET);
}

int handlerRuns = 0;
// Block held by a test to use up the budget. It is null once FreeReserve has given it back, which
// keeps a second run from freeing it twice.
void *reserve = nullptr;
void FreeReserve() {
    handlerRuns++;
    if (reserve) mem_Free(reserve);
    reserve = nullptr;
}
void FreeNothing() { handlerRuns++; }

TEST_F(Pool, BudgetIsAHardCeilingThatTheHandlersCanLift) {
    // At most 4092 bytes are left after the block's own overhead, so the request for 1 MiB below
    // fails unless a handler frees something.
    reserve = mem_Alloc(MEM_BUDGET - 4096);  // nearly the whole budget
    ASSERT_NE(reserve, nullptr);
    ASSERT_TRUE(mem_RegisterLowMemoryHandler(FreeReserve));
    handlerRuns = 0;
    void *big = mem_Alloc(1 << 20);
    EXPECT_NE(big, nullptr) << "the handler gave back enough";
    EXPECT_EQ(handlerRuns, 1);
    EXPECT_EQ(memFailed, 0);
    mem_Free(big);

    reserve = mem_Alloc(MEM_BUDGET - 4096);
    // FreeReserve would lift the budget again, so it is replaced by a handler that gives nothing
    // back and the refusal stands.
    mem_ClearLowMemoryHandlers();
    ASSERT_TRUE(mem_RegisterLowMemoryHandler(FreeNothing));
    handlerRuns = 0;
    EXPECT_EQ(mem_Alloc(1 << 20), nullptr);
    EXPECT_EQ(handlerRuns, 1) << "handlers run once per refusal";
    EXPECT_EQ(memFailed, 1);
    mem_Free(reserve);
    reserve = nullptr;
}

// Recycled blocks are accounted exactly as plain ones, through the same
// refusal and handlers; only their memory comes back.
TEST_F(Pool, RecycledBlocksKeepTheRulesAndReuseTheirMemory) {
    const uint32_t band = 450560;
    void *first = mem_AllocRecycled(band);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(memBudget, MEM_BUDGET - static_cast<int32_t>(mem_BlockCost(band)));
    EXPECT_EQ(mem_LiveBlocks(), 1);
    mem_FreeRecycled(first);
    EXPECT_EQ(memBudget, MEM_BUDGET);
    // A block given back no longer counts as live or charged, though its memory is kept for the
    // next request of the same size.
    EXPECT_EQ(mem_LiveBlocks(), 0);
    void *again = mem_AllocRecycled(band);
    EXPECT_EQ(again, first) << "the memory of the block given back";
    void *other = mem_AllocRecycled(1000);  // another size: from the heap
    ASSERT_NE(other, nullptr);
    mem_FreeRecycled(other);
    mem_Free(again);  // either free takes it
    EXPECT_EQ(memBudget, MEM_BUDGET);

    // the budget refuses a recycled block as it refuses a plain one
    reserve = mem_Alloc(MEM_BUDGET - 4096);
    ASSERT_NE(reserve, nullptr);
    ASSERT_TRUE(mem_RegisterLowMemoryHandler(FreeNothing));
    for (const bool recycled : {false, true}) {
        handlerRuns = 0;
        memFailed = 0;
        EXPECT_EQ(recycled ? mem_AllocRecycled(band) : mem_Alloc(band), nullptr);
        EXPECT_EQ(handlerRuns, 1);
        EXPECT_EQ(memFailed, 1);
    }
    mem_ClearLowMemoryHandlers();
    ASSERT_TRUE(mem_RegisterLowMemoryHandler(FreeReserve));
    handlerRuns = 0;
    void *lifted = mem_AllocRecycled(band);
    EXPECT_NE(lifted, nullptr) << "the handler gave back enough";
    EXPECT_EQ(handlerRuns, 1);
    mem_FreeRecycled(lifted);
    EXPECT_EQ(memBudget, MEM_BUDGET);
}

// Every N gives a separate function, which the table test needs because a handler already
// registered isn't added again.
template <int N>
void NoOp() {}
template <int... N>
constexpr std::array<LowMemoryHandler, sizeof...(N)> Handlers(std::integer_sequence<int, N...>) {
    return {NoOp<N>...};
}

TEST_F(Pool, HandlerTableHoldsFortyAndSkipsRepeats) {
    constexpr auto handlers = Handlers(std::make_integer_sequence<int, 41>{});
    for (int i = 0; i < 40; i++) EXPECT_EQ(mem_RegisterLowMemoryHandler(handlers[i]), 1) << i;
    EXPECT_EQ(mem_RegisterLowMemoryHandler(handlers[40]), 0) << "the 41st is refused";
    // The table is full here, yet the repeat returns 1: the search for an equal entry has to win
    // over the refusal for lack of room.
    EXPECT_EQ(mem_RegisterLowMemoryHandler(handlers[3]), 1) << "a repeat is already there";
}

TEST_F(Pool, ReleaseAllGivesBackEveryBlock) {
    for (int i = 0; i < 10; i++) mem_Alloc(100 + i);
    EXPECT_EQ(mem_ReleaseAll(), 10);
    EXPECT_EQ(memBudget, MEM_BUDGET);
    EXPECT_EQ(mem_LiveBlocks(), 0);
}

// ------------------------------------------------------------------------
// The readers, on the host-callback road with a host that serves pieces.

struct Source {
    std::vector<std::vector<uint8_t>> pieces;
    size_t next = 0;
    int calls = 0;
};
// Global because the host callback gets a buffer, a size and a count but no pointer to the
// caller's state.
Source source;

BOOL ServePiece(void *buffer, DWORD size, DWORD *delivered) {
    source.calls++;
    *delivered = 0;
    // Success with nothing delivered is how this host says that the data are over. calls has
    // already counted the request, so a test can see whether the reader asks once or again.
    if (source.next >= source.pieces.size()) return TRUE;
    const auto &p = source.pieces[source.next++];
    const DWORD n = static_cast<DWORD>(std::min<size_t>(p.size(), size));
    std::memcpy(buffer, p.data(), n);
    *delivered = n;
    return TRUE;
}

class Readers : public ::testing::Test {
protected:
    // first is the data in hand at job start, rest is what the host serves afterwards. Some tests
    // call Start twice, so the reader is reset before the new bytes go in.
    void Start(const std::vector<uint8_t> &first, std::vector<std::vector<uint8_t>> rest) {
        source = Source{};
        source.pieces = std::move(rest);
        callbackMode = 1;
        hostReadCallback = ServePiece;
        xl_ResetInputBuffer();
        xl_PreloadInput(first.data(), static_cast<uint32_t>(first.size()));
        xl_InstallJobInput();
    }
    void TearDown() override {
        hostReadCallback = nullptr;
        callbackMode = 0;
        xl_ResetInputBuffer();
    }
};

TEST_F(Readers, FirstBufferComesBeforeTheHostIsAsked) {
    Start({1, 2, 3}, {{4, 5}});
    EXPECT_EQ(xl_ReadByte(), 1);
    EXPECT_EQ(xl_ReadByte(), 2);
    EXPECT_EQ(xl_ReadByte(), 3);
    EXPECT_EQ(source.calls, 0);
    EXPECT_EQ(xl_ReadByte(), 4);
    EXPECT_EQ(source.calls, 1);
    EXPECT_EQ(xl_ReadByte(), 5);
    // The first of these reads gets an empty answer from the host, which is call 2; the other four
    // yield the end byte without a call.
    for (int i = 0; i < 5; i++) EXPECT_EQ(xl_ReadByte(), INPUT_END_BYTE);
    EXPECT_EQ(source.calls, 2) << "a source that ran dry is not asked again";
}

TEST_F(Readers, PeeksDeliverTheSameBytesOnce) {
    Start({10, 11, 12, 13, 14, 15, 16, 17}, {});
    EXPECT_EQ(xl_PeekByte(), 10);
    EXPECT_EQ(xl_PeekByte(), 10);
    EXPECT_EQ(xl_ReadByte(), 10);
    uint8_t four[4];
    EXPECT_EQ(xl_PeekBytes(four, 4), 4u);
    EXPECT_EQ(std::vector<uint8_t>(four, four + 4), (std::vector<uint8_t>{11, 12, 13, 14}));
    EXPECT_EQ(xl_ReadByte(), 11);
    // One byte was read since the last peek, so 12, 13 and 14 are still in the look-ahead and only
    // 15 is new.
    EXPECT_EQ(xl_PeekBytes(four, 4), 4u);
    EXPECT_EQ(std::vector<uint8_t>(four, four + 4), (std::vector<uint8_t>{12, 13, 14, 15}));
    uint8_t got[6];
    // The first four bytes were already peeked and 16 and 17 were not, so the read has to join
    // look-ahead and input without a gap.
    xl_ReadBytes(got, 6);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 6), (std::vector<uint8_t>{12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(xl_PeekBytes(four, 0), 0u);
}

TEST_F(Readers, LookaheadStaysBoundedUnderRepeatedPeeks) {
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i);
    Start(data, {});
    uint8_t buf[LOOKAHEAD_SIZE + 50];
    // After the first peek, each round reads one byte and peeks one new one, so seven stay over.
    // The look-ahead has to reuse the room of bytes already read, or its fill would grow with
    // every round.
    for (size_t i = 0; i < 600; i++) {
        ASSERT_EQ(xl_PeekBytes(buf, 8), 8u);
        ASSERT_EQ(buf[7], static_cast<uint8_t>(i + 7));
        ASSERT_EQ(xl_ReadByte(), static_cast<uint8_t>(i));
    }
    EXPECT_EQ(xl_PeekBytes(buf, sizeof buf), LOOKAHEAD_SIZE) << "peeks stop at the look-ahead";
}

TEST_F(Readers, SkipsAndReadsPastTheEndDeliverEndBytes) {
    Start({1, 2, 3}, {});
    xl_SkipBytes(1000000);
    EXPECT_EQ(xl_ReadByte(), INPUT_END_BYTE);
    Start({7, 8}, {});
    uint8_t buf[6];
    xl_ReadBytes(buf, 6);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 6), (std::vector<uint8_t>{7, 8, 0x42, 0x42, 0x42, 0x42}));
}

// Hosts that answer a read with a count they can't have delivered: more
// than asked (failing or not) ends the data there; a count within the
// request that the host never wrote shows no byte of an earlier job.
DWORD claimed = 0;
BOOL claimResult = FALSE;
int claimCalls = 0;
// Leaves the buffer untouched, so whatever the reader then delivers was there before or is its own
// fill.
BOOL ClaimWithoutWriting(void *, DWORD, DWORD *delivered) {
    claimCalls++;
    *delivered = claimed;
    return claimResult;
}

TEST_F(Readers, ACountBeyondTheRequestEndsTheData) {
    const struct {
        DWORD claim;
        BOOL result;
    } cases[] = {{0xFFFFFFFFu, FALSE}, {0xFFFFFFFFu, TRUE}, {INPUT_BUFFER_SIZE + 1, FALSE}, {INPUT_BUFFER_SIZE + 1, TRUE}};
    for (const auto &c : cases) {
        const std::vector<uint8_t> previous(4096, 0x43);  // an earlier job's bytes in the buffer
        Start(previous, {});
        std::vector<uint8_t> got(previous.size());
        xl_ReadBytes(got.data(), static_cast<uint32_t>(got.size()));
        Start({1, 2}, {});
        hostReadCallback = ClaimWithoutWriting;
        claimed = c.claim;
        claimResult = c.result;
        claimCalls = 0;
        EXPECT_EQ(xl_ReadByte(), 1);
        EXPECT_EQ(xl_ReadByte(), 2);
        int stale = 0;
        // 5000 reads go past all 4096 earlier bytes; the comparison adds 1 for each byte that
        // isn't the end byte.
        for (int i = 0; i < 5000; i++) stale += xl_ReadByte() != INPUT_END_BYTE;
        EXPECT_EQ(stale, 0) << "claim " << c.claim << (c.result ? " (TRUE)" : " (FALSE)");
        EXPECT_EQ(claimCalls, 1) << "the data ended at that read";
    }
}

TEST_F(Readers, AJobNeverSeesTheBytesOfTheJobBefore) {
    const std::vector<uint8_t> previous(4096, 0x43);
    Start(previous, {});
    std::vector<uint8_t> got(previous.size());
    xl_ReadBytes(got.data(), static_cast<uint32_t>(got.size()));
    Start({}, {});
    hostReadCallback = ClaimWithoutWriting;
    // This count lies within the request, unlike the claims above, so nothing in it shows that the
    // host wrote no bytes. The test demands only that none of the earlier job's 0x43 comes out.
    claimed = 3000;
    claimResult = TRUE;
    xl_ReadBytes(got.data(), 3000);
    EXPECT_EQ(std::count(got.begin(), got.begin() + 3000, 0x43), 0) << "the input buffer is cleared at job start";
}

// Whether the job's own data hold bytes not yet read: look-ahead bytes
// count, the end-of-data fill a peek put there does not; the host is asked
// when the buffer is used up.
TEST_F(Readers, DataLeftCountsRealBytesOnly) {
    Start({1, 2}, {{3}});
    EXPECT_TRUE(xl_JobDataLeft());
    uint8_t four[4];
    xl_ReadBytes(four, 2);
    EXPECT_EQ(source.calls, 0);
    // The first buffer is used up, so the question can be answered only by asking the host; the
    // piece it gives is kept for the reads that follow.
    EXPECT_TRUE(xl_JobDataLeft()) << "the host's next piece";
    EXPECT_EQ(source.calls, 1);
    EXPECT_EQ(xl_PeekBytes(four, 3), 3u);
    // The peek reaches past the last real byte and leaves 3 and two end bytes in the look-ahead,
    // so the number of bytes waiting there isn't enough to tell whether data are left.
    EXPECT_EQ(std::vector<uint8_t>(four, four + 3), (std::vector<uint8_t>{3, 0x42, 0x42}));
    EXPECT_TRUE(xl_JobDataLeft()) << "3 is still to be read";
    EXPECT_EQ(xl_ReadByte(), 3);
    EXPECT_FALSE(xl_JobDataLeft()) << "only the fill is left";
    EXPECT_EQ(xl_ReadByte(), 0x42);
    EXPECT_FALSE(xl_JobDataLeft());
}

TEST_F(Readers, FirstBufferLargerThanTheInputBufferIsServedWhole) {
    std::vector<uint8_t> big(INPUT_BUFFER_SIZE + 3000);
    // As 7 is odd, any 256 neighbouring bytes all differ, so a piece skipped, repeated or moved
    // shows up unless the shift is a multiple of 256.
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<uint8_t>(i * 7);
    Start(big, {{0xEE}});
    std::vector<uint8_t> got(big.size());
    xl_ReadBytes(got.data(), static_cast<uint32_t>(got.size()));
    EXPECT_EQ(got, big);
    EXPECT_EQ(source.calls, 0);
    EXPECT_EQ(xl_ReadByte(), 0xEE);
}

}  // namespace
