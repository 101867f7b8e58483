// The path store: appends and their bookkeeping, chunk thresholds, sharing
// with saved levels, the transforms and the rectangle test.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "gstate.h"
#include "kernel.h"
#include "kernint.h"
#include "path.h"
#include "vecint.h"
#include "support/jobwriter.h"
#include "support/vec_run.h"

using namespace xltest;

namespace {

// The tests work on the global pathState. SetUp notes the number of live pool blocks after the
// reset, and TearDown resets the path state again and compares the counts. That second reset
// covers the current path and the clip path, so a test that builds a local Path has to empty it
// itself, or its chunks show up as a leak.
class PathStore : public ::testing::Test {
protected:
    void SetUp() override {
        VecReset();
        baseline = mem_LiveBlocks();
    }
    void TearDown() override {
        vec_ResetPathState();
        EXPECT_EQ(mem_LiveBlocks(), baseline) << "every chunk is given back at page end";
    }
    static Path &Cur() { return pathState.curPath; }
    // ASSERT_TRUE leaves just this helper, so a refused append marks the test as failed while the
    // test body goes on.
    static void Append(Path *p, float x, float y, int32_t type) { ASSERT_TRUE(vec_AppendPoint(p, x, y, type)); }
    static int ChunkCount(const Path &p) {
        int n = 0;
        for (const PathChunk *c = p.pointCount ? p.firstChunk : nullptr; c; c = c->next) n++;
        return n;
    }
    // Lists what the chunks can hold, not what they do hold: after 340 points the current path
    // gives 339 and 339, although its last chunk has one point in it.
    static std::vector<int> Capacities(const Path &p) {
        std::vector<int> caps;
        for (const PathChunk *c = p.pointCount ? p.firstChunk : nullptr; c; c = c->next) caps.push_back(c->capacity);
        return caps;
    }
    int64_t baseline = 0;
};

TEST_F(PathStore, MoveAfterMoveReplacesItAndTheBoxFollows) {
    Append(&Cur(), 10, 20, PT_MOVE);
    Append(&Cur(), 30, 40, PT_MOVE);
    EXPECT_EQ(PathPoints(Cur()), (std::vector<PointRow>{{PT_MOVE, 30, 40}}));
    EXPECT_EQ(Cur().minX, 30);
    EXPECT_EQ(Cur().maxY, 40) << "a replaced only point leaves the box";
    Append(&Cur(), 50, 60, PT_LINE);
    Append(&Cur(), 5, 5, PT_MOVE);
    Append(&Cur(), 70, 80, PT_MOVE);
    EXPECT_EQ(Cur().pointCount, 3u);
    EXPECT_EQ(Cur().minX, 5) << "a replaced move stays inside the box when it was not alone";
    EXPECT_EQ(Cur().maxX, 70);
}

TEST_F(PathStore, SubpathFlagsFollowMovesAndCloses) {
    Append(&Cur(), 0, 0, PT_MOVE);
    EXPECT_EQ(Cur().flags & (PF_SINGLE_SUBPATH | PF_CLOSED), PF_SINGLE_SUBPATH);
    Append(&Cur(), 10, 0, PT_LINE);
    Append(&Cur(), 10, 10, PT_LINE);
    Append(&Cur(), 0, 0, PT_CLOSE);
    EXPECT_TRUE(Cur().flags & PF_CLOSED);
    Append(&Cur(), 20, 20, PT_MOVE);
    Append(&Cur(), 30, 20, PT_LINE);
    EXPECT_FALSE(Cur().flags & PF_SINGLE_SUBPATH);
    EXPECT_TRUE(Cur().flags & PF_CLOSED) << "the first subpath was closed";
    // This move leaves the subpath from (20, 20) open, which costs the path its closed flag.
    // Closing the third subpath below does not bring the flag back.
    Append(&Cur(), 40, 40, PT_MOVE);
    EXPECT_FALSE(Cur().flags & PF_CLOSED) << "a move after an open subpath";
    Append(&Cur(), 50, 40, PT_LINE);
    Append(&Cur(), 40, 40, PT_CLOSE);
    EXPECT_FALSE(Cur().flags & PF_CLOSED) << "cleared for good";
    float x, y;
    ASSERT_TRUE(vec_SubpathStart(&x, &y));
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 40);
}

TEST_F(PathStore, CurrentPathSpillsTheStaticChunkAtTheLimit) {
    Append(&Cur(), 0, 0, PT_MOVE);
    const PathChunk *staticChunk = Cur().firstChunk;
    // The move and 338 lines make 339 points, which fill the static chunk exactly. The next append
    // is the one that crosses the limit.
    for (int i = 1; i < STATIC_CHUNK_POINTS; i++) Append(&Cur(), static_cast<float>(i), 0, PT_LINE);
    EXPECT_EQ(ChunkCount(Cur()), 1);
    EXPECT_EQ(Cur().lastChunk, staticChunk);
    EXPECT_EQ(mem_LiveBlocks(), baseline) << "339 points need no allocation";
    Append(&Cur(), 339, 1, PT_LINE);
    EXPECT_EQ(Capacities(Cur()), (std::vector<int>{339, 339}));
    EXPECT_NE(Cur().firstChunk, staticChunk) << "the first 339 moved into a pool chunk";
    // The static chunk stays at the tail and is filled again, so the first points change their
    // address while new ones go on landing in the same chunk.
    EXPECT_EQ(Cur().lastChunk, staticChunk);
    EXPECT_EQ(Cur().lastCount, 1u);
    EXPECT_EQ(Cur().pointCount, 340u);
    float x, y;
    ASSERT_TRUE(vec_SubpathStart(&x, &y));
    EXPECT_EQ(x, 0) << "the subpath start followed its point into the pool chunk";
    EXPECT_EQ(PathPoints(Cur())[339], (PointRow{PT_LINE, 339, 1}));
}

TEST_F(PathStore, OtherPathsGrowByThirtyAndMerge) {
    Path other{};
    for (int i = 0; i < 330; i++) Append(&other, static_cast<float>(i), 0, i ? PT_LINE : PT_MOVE);
    EXPECT_EQ(Capacities(other), std::vector<int>(11, 30));
    // The merged chunk is cut to the exact count, 330 + 1, so it is full at once and the next
    // append opens a new chunk of 30.
    Append(&other, 330, 0, PT_LINE);
    EXPECT_EQ(Capacities(other), (std::vector<int>{331})) << "the 331st point merges all eleven";
    for (int i = 331; i < 601; i++) Append(&other, static_cast<float>(i), 0, PT_LINE);
    EXPECT_EQ(ChunkCount(other), 10);
    Append(&other, 601, 0, PT_LINE);
    // The 270 points added since then had filled nine chunks of 30. Those are merged with the new
    // point, 9 * 30 + 1 = 271, and the chunk of 331 stays as it was.
    EXPECT_EQ(Capacities(other), (std::vector<int>{331, 271})) << "the 602nd merges the nine behind";
    const std::vector<PointRow> rows = PathPoints(other);
    ASSERT_EQ(rows.size(), 602u);
    for (int i = 0; i < 602; i++) ASSERT_EQ(rows[i].x, static_cast<float>(i));
    vec_EmptyPath(&other);
}

TEST_F(PathStore, SavedLevelKeepsItsPathWhenTheCurrentOneGrows) {
    JobWriter w;
    w.u16xy(10, 10).attr(ATTR_POINT).op(0x6B);
    for (int i = 0; i < 4; i++) w.u16xy(20 + i, 30).attr(ATTR_END_POINT).op(0x9B);
    ASSERT_TRUE(RunOperators(w.bytes()));
    const std::vector<PointRow> before = PathPoints(Cur());
    ASSERT_EQ(before.size(), 5u);

    PathSaveArea level;
    vec_SavePathState(&level);
    EXPECT_EQ(Capacities(Cur()), (std::vector<int>{5})) << "saving moves the points out of the static chunk";
    // refCount counts the holders beyond the first: 1 means that the level and the current path
    // share the chain, 0 that it has a single owner.
    EXPECT_EQ(Cur().firstChunk->refCount, 1);
    const PathChunk *shared = Cur().firstChunk;

    JobWriter more;
    more.u16xy(99, 99).attr(ATTR_END_POINT).op(0x9B);
    ASSERT_TRUE(RunOperators(more.bytes()));
    EXPECT_NE(Cur().firstChunk, shared) << "the shared chain was copied before the append";
    EXPECT_EQ(shared->refCount, 0) << "the copy gave back its holder";
    EXPECT_EQ(PathPoints(Cur()).size(), 6u);

    vec_RestorePathState(&level);
    EXPECT_EQ(PathPoints(Cur()), before);
    EXPECT_EQ(Cur().firstChunk, shared);
}

TEST_F(PathStore, PushGSAndPopGSShareAndRestoreThePath) {
    JobWriter w;
    w.u16xy(10, 10).attr(ATTR_POINT).op(OP_SET_CURSOR).u16xy(20, 10).attr(ATTR_END_POINT).op(OP_LINE_PATH);
    w.op(OP_PUSH_GS).u16xy(20, 40).attr(ATTR_END_POINT).op(OP_LINE_PATH).op(OP_CLOSE_SUB_PATH);
    ASSERT_TRUE(RunOperators(w.bytes())) << errorInfo.code;
    EXPECT_EQ(PathPoints(Cur()).size(), 4u);
    ASSERT_TRUE(RunOperators(JobWriter().op(OP_POP_GS).bytes())) << errorInfo.code;
    EXPECT_EQ(PathPoints(Cur()), (std::vector<PointRow>{{PT_MOVE, 10, 10}, {PT_LINE, 20, 10}}));
    EXPECT_EQ(Cur().firstChunk->refCount, 0);
    ASSERT_TRUE(RunOperators(JobWriter().u16xy(5, 5).attr(ATTR_END_POINT).op(OP_LINE_PATH).bytes()));
    EXPECT_EQ(PathPoints(Cur()).size(), 3u) << "the restored path grows in place";
}

TEST_F(PathStore, RefusedCopyLeavesTheSharedPathAndReportsMemory) {
    Append(&Cur(), 0, 0, PT_MOVE);
    Append(&Cur(), 5, 5, PT_LINE);
    PathSaveArea level;
    vec_SavePathState(&level);
    // A budget of 0 makes the allocation for the copy fail. The old value is kept because the
    // variable is global and has to be put back before the path is used further.
    const int32_t budget = memBudget;
    memBudget = 0;
    JobWriter w;
    w.u16xy(9, 9).attr(ATTR_END_POINT).op(0x9B);
    EXPECT_FALSE(RunOperators(w.bytes()));
    EXPECT_EQ(errorInfo.code, ERR_INSUFFICIENT_MEMORY);
    EXPECT_EQ(errorInfo.kind, SUBSYS_KERNEL);
    EXPECT_EQ(pageMemFailed, 1);
    memBudget = budget;
    // A failed copy must not give up the current path's hold. Had the count dropped here, the
    // restore below would release a hold that no longer exists.
    EXPECT_EQ(Cur().firstChunk->refCount, 1) << "still shared with the level";
    EXPECT_EQ(Cur().pointCount, 2u);
    vec_RestorePathState(&level);
    EXPECT_EQ(Cur().firstChunk->refCount, 0);
}

TEST_F(PathStore, ClipPathIsSharedAndReleasedWithTheLevel) {
    Path &clip = pathState.clipPath;
    Append(&clip, 0, 0, PT_MOVE);
    Append(&clip, 0, 10, PT_LINE);
    PathSaveArea level;
    vec_SavePathState(&level);
    EXPECT_EQ(clip.firstChunk->refCount, 1);
    // Emptying a shared path drops its own hold, and the chain stays alive for the level.
    vec_EmptyPath(&clip);  // a clip operator at the inner level
    PathState saved;
    // The save area starts with the bytes of a PathState, and copying them out gives a view of the
    // saved clip path. The copy is for reading and counts as no holder, so it must not be emptied.
    std::memcpy(&saved, &level, sizeof saved);
    EXPECT_EQ(saved.clipPath.firstChunk->refCount, 0) << "the level is now the chain's one owner";
    vec_RestorePathState(&level);
    EXPECT_EQ(PathPoints(clip).size(), 2u);
}

TEST_F(PathStore, TransformsPullBackAndClamp) {
    // Floats near 3 lie about 2.4e-7 apart, so 3 - 1e-10 rounds to exactly 3.0f. With the expected
    // value a millionth lower, dropping the fraction gives 2, as it does for the exact sum.
    graphicsState.ctm[4] = -1e-10f;
    FPoint p = vec_TransformPoint(3.0f, 0.0f);
    EXPECT_EQ(p.x, 3.0f - 0.000001f) << "a sum just below 3 that single precision made 3";
    graphicsState.ctm[4] = 1e-10f;
    p = vec_TransformPoint(-3.0f, 0.0f);
    EXPECT_EQ(p.x, -3.0f) << "values that are not positive are stored as converted";
    graphicsState.ctm[4] = 0.0f;
    EXPECT_EQ(vec_TransformPoint(2.0f, 7.0f).x, 2.0f);
    EXPECT_EQ(vec_TransformPoint(2.0f, 7.0f).y, 7.0f);

    graphicsState.ctm[0] = 2.0f;
    graphicsState.ctm[3] = -3.0f;
    // 20000 * 2 = 40000 and 15000 * -3 = -45000; both are cut to 30000 with their sign kept.
    const FPoint v = vec_TransformVector(20000.0f, 15000.0f);
    EXPECT_EQ(v.x, 30000.0f);
    EXPECT_EQ(v.y, -30000.0f);

    // A scale that overflows single precision saturates instead of
    // reaching the integer conversions as an infinity or beyond int32.
    graphicsState.ctm[0] = 3e38f;
    graphicsState.ctm[4] = 3e38f;
    p = vec_TransformPoint(30000.0f, 0.0f);
    EXPECT_GT(p.x, 1e38f);
    EXPECT_EQ(vec_ToFixed(p.x), INT32_MAX);
    EXPECT_EQ(vec_ToFixed(-p.x), INT32_MIN);
    // A NaN compares false with both ends of a range, so clamping alone would not catch it.
    EXPECT_EQ(vec_ToFixed(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(vec_ToInt(1e300), INT32_MAX);
}

TEST_F(PathStore, RectangleTestAllowsHalfAPixel) {
    struct Case {
        const char *what;
        std::vector<PointRow> points;
        bool rectangle;
    };
    // The second value exceeds half by 1/65536, which a float still holds exactly, so the two
    // cases lie closely on either side of the limit.
    const float half = 0.5f, over = 0.5f + 1.0f / 65536.0f;
    // The refused rows break one condition at a time: a corner too far off, a line back to the
    // start in place of a close, a sixth point, and slanted sides with the right count and a
    // close.
    const std::vector<Case> cases = {
        {"plain", {{PT_MOVE, 0, 0}, {PT_LINE, 100, 0}, {PT_LINE, 100, 50}, {PT_LINE, 0, 50}, {PT_CLOSE, 0, 0}}, true},
        {"down first", {{PT_MOVE, 0, 0}, {PT_LINE, 0, 50}, {PT_LINE, 100, 50}, {PT_LINE, 100, 0}, {PT_CLOSE, 0, 0}}, true},
        {"half a pixel off", {{PT_MOVE, 0, 0}, {PT_LINE, 100, half}, {PT_LINE, 100, 50}, {PT_LINE, 0, 50}, {PT_CLOSE, 0, 0}}, true},
        {"more than half", {{PT_MOVE, 0, 0}, {PT_LINE, 100, over}, {PT_LINE, 100, 50}, {PT_LINE, 0, 50}, {PT_CLOSE, 0, 0}}, false},
        {"no close", {{PT_MOVE, 0, 0}, {PT_LINE, 100, 0}, {PT_LINE, 100, 50}, {PT_LINE, 0, 50}, {PT_LINE, 0, 0}}, false},
        {"six points", {{PT_MOVE, 0, 0}, {PT_LINE, 100, 0}, {PT_LINE, 100, 50}, {PT_LINE, 0, 50}, {PT_LINE, 0, 0}, {PT_CLOSE, 0, 0}}, false},
        {"a rhombus", {{PT_MOVE, 50, 0}, {PT_LINE, 100, 25}, {PT_LINE, 50, 50}, {PT_LINE, 0, 25}, {PT_CLOSE, 50, 0}}, false},
    };
    for (const Case &c : cases) {
        Path p{};
        for (const PointRow &r : c.points) Append(&p, r.x, r.y, r.type);
        EXPECT_EQ(vec_MarkRectanglePath(&p), c.rectangle ? 1 : 0) << c.what;
        EXPECT_EQ((p.flags & PF_RECTANGLE) != 0, c.rectangle) << c.what;
        vec_EmptyPath(&p);
    }
}

TEST_F(PathStore, ResetFreesSharedAndPrivateChains) {
    for (int i = 0; i < 1000; i++) Append(&Cur(), static_cast<float>(i), 1, i ? PT_LINE : PT_MOVE);
    PathSaveArea level;
    vec_SavePathState(&level);
    Append(&pathState.clipPath, 0, 0, PT_MOVE);
    Append(&pathState.clipPath, 9, 9, PT_LINE);
    EXPECT_GT(mem_LiveBlocks(), baseline);
    // No restore gave back the level's hold, so the current chain still counts two holders here.
    // The reset has to free it regardless, along with the clip chain, which was built after the
    // save and is not shared.
    vec_ResetPathState();  // the level was dropped by the page end's pop
    EXPECT_EQ(mem_LiveBlocks(), baseline);
    EXPECT_EQ(Cur().pointCount, 0u);
    EXPECT_EQ(pathState.clipPath.pointCount, 0u);
}

}  // namespace
